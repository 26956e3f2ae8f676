#pragma once

#include "journal/JournalReader.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// One batch of the history as the history window lists it. Texts are bytes as the journal
// holds them (names need not be UTF-8).
struct HistoryItem
{
    std::optional<std::int64_t> m_when; // seconds since 1970; none when nothing tells
    std::string m_strWhen;              // as HistoryTexts shows m_when, else the batch's id
    std::optional<std::size_t> m_files; // how many; none for a damaged journal
    std::string m_strFirstNames;        // the first new names, "…" when there are more
    std::string m_strState;
    bool m_bCanUndo = false;
    bool m_bLast = false;    // the batch "Undo last rename" takes
    std::string m_strWhyNot; // why it cannot be undone, for the user; empty when it can
};

// How times and counts are written for the user; the window gives its locale's forms.
struct HistoryTexts
{
    std::function<std::string(std::int64_t seconds)> m_time; // local time, to the second
    std::function<std::string(std::size_t count)> m_count;
};
// "2026-12-22 13:15:00" in the local zone, and plain digits.
HistoryTexts PlainHistoryTexts();

// Hands every entry of a batch, given by its head, to visit.
using JournalEntries =
    std::function<void(const JournalBatch& head, const JournalEntryVisit& visit)>;
// The entries of the batches of this folder, streamed from their journals.
JournalEntries FolderEntries(const std::string& folder);

// The history newest first, as ReadHistory gives its heads. A rename can be undone when its
// journal is sound, it is not undone (an undo that put back only some of its files leaves it
// "Undone in part" and undoable while a file of it is still at its new name), and no newer rename
// still in effect (one not undone) took part in any of its moves: the same path, old or new, or the
// same file. Undoing it first would take names from under the newer rename. A damaged journal
// cannot say what it moved, so it stands in no one's way; the undo plan checks every file against
// the disk all the same. The state of a batch cut short by a crash counts its moves from the disk.
// Each batch's entries are streamed through, never held: memory stays small whatever the sizes.
std::vector<HistoryItem> DescribeHistory(const std::vector<JournalBatch>& heads,
                                         const JournalEntries& entries,
                                         const HistoryTexts& texts = PlainHistoryTexts());
// The same for batches read whole.
std::vector<HistoryItem> DescribeHistory(const std::vector<JournalBatch>& history,
                                         const HistoryTexts& texts = PlainHistoryTexts());

// The index of the newest batch that is not an undo and not wholly undone, or npos.
std::size_t LastRename(const std::vector<JournalBatch>& heads, const JournalEntries& entries);
std::size_t LastRename(const std::vector<JournalBatch>& history);

// When the batch began, seconds since 1970; taken from the id when the journal lost its
// time, and none when neither reads.
std::optional<std::int64_t> BatchTime(const JournalBatch& batch);

// The indexes of the moves the batch made, in order: all of a complete batch, the ones
// before the stop of a stopped or failed one; after a crash those the journal records and
// those the disk shows made. The batch is read whole.
std::vector<std::size_t> MovesMade(const JournalBatch& batch);
