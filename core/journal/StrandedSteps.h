#pragma once

#include "journal/JournalReader.h"

#include <cstddef>
#include <string>
#include <vector>

// What a move cut short by a crash (or a failure it could not clean up after) left on the
// way, found from the steps its journal took down before making them.
enum StrandedAction
{
    StrandedRemoveClaim, // an empty claim of ours, still as it was made
    StrandedRemoveLink,  // a second name of a file that still has the other
    StrandedMoveBack,    // the file itself, under a private name: it goes back to its old name
    StrandedCannotMend,  // something is there that cannot be put right without a choice
};

struct StrandedItem
{
    StrandedAction m_action = StrandedCannotMend;
    std::string m_strPath;   // what the crash left
    std::string m_strTarget; // where it goes back to (StrandedMoveBack)
    std::string m_strReason; // for the user (StrandedCannotMend)
    // The file of a cycle cut short, under the cycle's private name: the moves of the cycle
    // made since go back first.
    bool m_bCycle = false;
};

// Looks at the disk; a batch that ended, or whose journal is damaged, has nothing stranded.
std::vector<StrandedItem> FindStranded(const JournalBatch& batch);

struct MendResult
{
    std::size_t m_nMended = 0;
    std::vector<std::string> m_problems; // one text for each thing that could not be mended
};

// Puts right what FindStranded finds, judging each again just before it acts: claims and
// second names go, files go back to their old names without replacing anything, and
// whatever cannot be mended is named. Folders the batch made that are still its own and
// empty go too.
MendResult MendStranded(const JournalBatch& batch);

// "1 file left under a private name, 1 leftover name to remove", or empty.
std::string DescribeStranded(const std::vector<StrandedItem>& items);
