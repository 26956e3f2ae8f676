#pragma once

#include "journal/JournalEntry.h"
#include "journal/JournalStep.h"
#include "journal/JournalWriter.h"
#include "rename/RenamePlan.h"

#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

// One batch as its journal tells it.
struct JournalBatch
{
    std::string m_strId;   // the file's name without ".journal"
    std::string m_strTime; // when it began, UTC, ISO 8601
    std::string m_strUndoOf;
    // Every entry when read whole; read as a head, only the first few.
    std::vector<JournalEntry> m_entries;
    std::size_t m_nEntries = 0; // how many entries the journal holds
    JournalOutcome m_outcome = JournalUnfinished;
    std::size_t m_nEndMoved = 0; // as the end line says
    int m_nVersion = 0;
    // Moves the journal records; after a crash fewer than were made, so the disk decides.
    // Before version 4 the moves were made in the order of the entries, and this is one more
    // than the last recorded; from version 4 on, m_recorded says which entries moved (and
    // were not taken back), and this is one more than the highest of them.
    std::size_t m_nRecordedMoves = 0;
    std::vector<bool> m_recorded;
    // The private names and claims of the last move that took any, in the order they were
    // announced: a crash can have left only that move's on the way.
    std::vector<JournalStep> m_steps;
    // The private names of cycles whose file had not come out of them yet (version 4): a
    // crash in the middle of a cycle leaves its file there, and the moves of the cycle made
    // since then.
    std::vector<JournalStep> m_privates;
    // Where an entry's own step took it, inside a folder of the batch that was to take it
    // on to its new path (version 4): after a crash before the folder's move, it is there.
    std::unordered_map<std::size_t, std::string> m_vias;
    // The folders the run made for new paths, outermost first, each with its identity as
    // it was made; a folder announced but never recorded as made is not ours.
    std::vector<MadeFolder> m_madeFolders;
    // Why the journal cannot be trusted (damaged, cut off before its entries, not a file),
    // or empty. A batch with a problem is never undone.
    std::string m_strProblem;
};

enum JournalPart
{
    JournalWhole,
    // Every line is read and checked, but only the first kHeadEntries entries are kept: a
    // list of many big batches holds what it shows, not every file name of each.
    JournalHead,
};

inline constexpr std::size_t kHeadEntries = 3;

// Called with each entry of a journal in turn, as it is read.
using JournalEntryVisit = std::function<void(std::size_t index, const JournalEntry& entry)>;

// Reads one journal as a stream, line by line; a journal is opened only when it is a regular
// file (never through a link, never blocking on a pipe or a device), and a line longer than
// any journal writes makes it damaged, so memory stays bounded whatever is in the folder.
// A journal cut off after its entries (a crash) is sound: only the end is missing, and its
// last, unfinished line is left out.
JournalBatch ReadJournal(const std::string& path, JournalPart part = JournalWhole);
// Reads it as a head, handing every entry to visit instead of keeping it.
JournalBatch ReadJournal(const std::string& path, const JournalEntryVisit& visit);

// The journal of the batch with this id in the folder.
std::string JournalPath(const std::string& folder, const std::string& id);

// Where the history lives: $XDG_STATE_HOME/kelvane, or ~/.local/state/kelvane.
std::string HistoryFolder();
// Every batch in the folder, newest first. A folder that is not there holds none; one that
// cannot be read gives none and says why in *error (left alone otherwise).
std::vector<JournalBatch> ReadHistory(const std::string& folder, JournalPart part = JournalWhole,
                                      std::string* error = nullptr);
// Removes the oldest journals beyond the newest `keep`.
void PruneHistory(const std::string& folder, std::size_t keep = 100);

// The journal says that the move of entry `index` was made (and not taken back); after a
// crash the disk has the last word on the others.
bool RecordedAsMoved(const JournalBatch& batch, std::size_t index);

// The file of the entry is at its new path, and not at its old one: it moved.
bool MovedOnDisk(const JournalEntry& entry);
