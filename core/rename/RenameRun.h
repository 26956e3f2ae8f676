#pragma once

#include "files/Files.h"
#include "text/StringList.h"
#include "rules/RenameScope.h"

#include <cstddef>
#include <functional>
#include <stop_token>
#include <vector>

class CRuleList;
class CRenamePlan;

struct RenameRunResult
{
    int m_nFailed;      // zero-based index of the failed move, -1 when every move was made
    CString m_strError; // the system's text for the failure; empty after a complete run
    // Stopped on request: m_nFailed is the first move not made, and m_strError is empty.
    bool m_bStopped = false;
};

struct RenameRunOptions
{
    // Asked after the progress call before each move: once a stop is requested, no further
    // move starts.
    std::stop_token m_stop;
    // Before each move, on the running thread: the moves made so far, of how many, and the
    // file that moves next. It is called for every file, so it should only take the figures.
    std::function<void(std::size_t done, std::size_t total, const CString& current)> m_progress;
    // After each move that was made, with its index, on the running thread: a journal
    // records it.
    std::function<void(std::size_t index)> m_moved;
    // Before a private name or a claim is made for the move of entry `index`, where the file
    // system refuses RENAME_NOREPLACE, on the running thread: a journal takes them down, so
    // that undo finds them after a crash. False stops that move before them, as a failure.
    std::function<bool(std::size_t index, const MoveStep* steps, std::size_t count)> m_step;
};

// Moves each file to its new path from the rules, in file-set order; stops at the first
// failure.
RenameRunResult RunRenames(const CStringList& files, RenameScope scope, const CRuleList& rules);
// Moves each entry of a plan to the plan's new path, in the plan's order, as it stands: the
// plan is for the caller to judge (PlanIsAllOK). Stops at the first failure, or between two
// moves when asked to.
RenameRunResult RunRenames(const CRenamePlan& plan, const RenameRunOptions& options = {});
