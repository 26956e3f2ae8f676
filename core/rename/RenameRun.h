#pragma once

#include "files/Files.h"
#include "rules/RenameScope.h"
#include "text/StringList.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

class CRuleList;
class CRenamePlan;
struct MadeFolder;

struct RenameRunResult
{
    int m_nFailed;      // zero-based index of the failed move, -1 when every move was made
    CString m_strError; // the system's text for the failure; empty after a complete run
    // Stopped on request: m_nFailed is the first move not made, and m_strError is empty.
    bool m_bStopped = false;
    // How many entries are at their new paths. In a plan without an order they are the
    // first m_nMoved; in an ordered one, m_moved says which.
    std::size_t m_nMoved = 0;
    std::vector<bool> m_moved = {}; // for each entry of an ordered plan that did not run through
    // A failure inside a chain or cycle took back the moves of that chain made before it,
    // last first: how many went back.
    std::size_t m_nReversed = 0;
    // Folders of an undo that were to be removed once empty but still hold something.
    std::vector<std::string> m_keptFolders = {};
};

// Entry `index` of the plan is at its new path after the run.
bool WasMoved(const RenameRunResult& result, std::size_t index);

struct RenameRunOptions
{
    // Asked after the progress call before each move: once a stop is requested, no further
    // move starts.
    std::stop_token m_stop;
    // Before each move, on the running thread: the moves made so far, of how many, and the
    // file that moves next. It is called for every file, so it should only take the figures.
    std::function<void(std::size_t done, std::size_t total, const CString& current)> m_progress;
    // After each move that was made, with its index, on the running thread: a journal
    // records it. In an ordered plan also for an entry that travels with its folder, once
    // the folder has moved.
    std::function<void(std::size_t index)> m_moved;
    // After a move of entry `index` was taken back (a chain or cycle that failed part-way),
    // or after a file under a private name went back to its old name.
    std::function<void(std::size_t index)> m_reversed;
    // Before a private name or a claim is made for the move of entry `index`, where the file
    // system refuses RENAME_NOREPLACE, on the running thread: a journal takes them down, so
    // that undo finds them after a crash. False stops that move before them, as a failure.
    std::function<bool(std::size_t index, const MoveStep* steps, std::size_t count)> m_step;
    // Before the run makes a folder of the plan's, on the running thread: a journal takes it
    // down. False stops the move that needed it, as a failure.
    std::function<bool(const std::string& folder)> m_makingFolder;
    // After the run made one, with its identity; a folder that another program made first is
    // used but is not the run's, and is not told.
    std::function<void(const MadeFolder& folder)> m_madeFolder;
};

// Moves each file to its new path from the rules, in file-set order; stops at the first
// failure.
RenameRunResult RunRenames(const CStringList& files, RenameScope scope, const CRuleList& rules);
// Moves each entry of a plan to the plan's new path, in the plan's order, as it stands: the
// plan is for the caller to judge (PlanIsAllOK). Stops at the first failure, or between two
// moves when asked to. A plan with an order (PlanOrder) makes exactly its steps: a cycle
// goes through a private name made just before, recorded by m_step first; a failure inside
// a chain or cycle takes that chain's moves back, last first, so that no file is left under a
// private name; a stop waits for the end of a cycle.
// The plan's folders to make are made just before the first file goes into each, never over
// anything; after the moves, its folders to remove go, deepest first, where each is still the
// one that was made and empty.
RenameRunResult RunRenames(const CRenamePlan& plan, const RenameRunOptions& options = {});
// Removes those folders of the list (outermost first) that are still the ones made and
// empty, deepest first; returns those that stay because they hold something.
std::vector<std::string> RemoveMadeFolders(const std::vector<MadeFolder>& folders);
