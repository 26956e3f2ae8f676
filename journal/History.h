#pragma once

#include "journal/JournalReader.h"

#include <cstddef>
#include <string>
#include <vector>

// One batch of the history as the history window lists it. Texts are bytes as the journal
// holds them (names need not be UTF-8).
struct HistoryItem
{
    std::string m_strWhen;       // local time, "2026-12-22 13:15"
    std::string m_strFiles;      // how many; empty for a damaged journal
    std::string m_strFirstNames; // the first new names, "…" when there are more
    std::string m_strState;
    bool m_bCanUndo = false;
    bool m_bLast = false;    // the batch "Undo last rename" takes
    std::string m_strWhyNot; // why it cannot be undone, for the user; empty when it can
};

// The history newest first, as ReadHistory gives it. A rename can be undone when its journal
// is sound, no undo names it, and no newer rename still in effect (one not undone) took part
// in any of its moves: the same path, old or new, or the same file. Undoing it first would
// take names from under the newer rename. A damaged journal cannot say what it moved, so it
// stands in no one's way; the undo plan checks every file against the disk all the same.
// The state of a batch cut short by a crash counts its moves from the disk.
std::vector<HistoryItem> DescribeHistory(const std::vector<JournalBatch>& history);

// The index of the newest batch that is neither an undo nor undone, or npos.
std::size_t LastRename(const std::vector<JournalBatch>& history);

// When the batch began, local time, to the minute; taken from the id when the journal lost
// its time, and the id itself when neither reads.
std::string BatchWhen(const JournalBatch& batch);

// The indexes of the moves the batch made, in order: all of a complete batch, the ones
// before the stop of a stopped or failed one; after a crash those the journal records and
// those the disk shows made.
std::vector<std::size_t> MovesMade(const JournalBatch& batch);
