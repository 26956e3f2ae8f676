#pragma once

#include "journal/JournalEntry.h"
#include "journal/JournalStep.h"
#include "journal/JournalWriter.h"

#include <cstddef>
#include <string>
#include <vector>

// One batch as its journal tells it.
struct JournalBatch
{
    std::string m_strId;   // the file's name without ".journal"
    std::string m_strTime; // when it began, UTC, ISO 8601
    std::string m_strUndoOf;
    std::vector<JournalEntry> m_entries;
    JournalOutcome m_outcome = JournalUnfinished;
    std::size_t m_nEndMoved = 0; // as the end line says
    // Moves the journal records; after a crash fewer than were made, so the disk decides.
    std::size_t m_nRecordedMoves = 0;
    // The private names and claims of the last move that took any, in the order they were
    // announced: a crash can have left only that move's on the way.
    std::vector<JournalStep> m_steps;
    // Why the journal cannot be trusted (damaged, cut off before its entries), or empty.
    // A batch with a problem is never undone.
    std::string m_strProblem;
};

enum JournalPart
{
    JournalWhole,
    // Only what comes before the entries: the id, the time and what the batch undoes; enough
    // to find a batch among many without reading every file name of each.
    JournalHead,
};

// Reads one journal. A journal cut off after its entries (a crash) is sound: only the end is
// missing, and its last, unfinished line is left out.
JournalBatch ReadJournal(const std::string& path, JournalPart part = JournalWhole);

// The journal of the batch with this id in the folder.
std::string JournalPath(const std::string& folder, const std::string& id);

// Where the history lives: $XDG_STATE_HOME/kelvane, or ~/.local/state/kelvane.
std::string HistoryFolder();
// Every batch in the folder, newest first.
std::vector<JournalBatch> ReadHistory(const std::string& folder, JournalPart part = JournalWhole);
// Removes the oldest journals beyond the newest `keep`.
void PruneHistory(const std::string& folder, std::size_t keep = 100);

// The file of the entry is at its new path, and not at its old one: it moved.
bool MovedOnDisk(const JournalEntry& entry);
