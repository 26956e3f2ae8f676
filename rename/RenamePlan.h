#pragma once

#include "platform/StringList.h"
#include "rename/PlanDisk.h"
#include "rules/RenameScope.h"

#include <cstddef>
#include <functional>
#include <stop_token>
#include <vector>

class CRuleList;

enum RenameStatus
{
    StatusOK = 0,
    StatusBadName = 1,
    StatusConflict = 2,
    StatusExisting = 3,
};

struct RenamePlanEntry
{
    RenameStatus m_status;
    CString m_strOldPath;
    CString m_strNewPath;
    // Why the entry is not OK, for the user; for an OK entry, what the user should know of
    // it, or (usually) empty. Shown as the entry's tooltip.
    CString m_strReason;
};

// How a plan is worked out; the defaults suit a caller that waits for it.
struct RenamePlanOptions
{
    int m_nWorkers = 0; // threads, the calling one among them; 0 for one per core
    // Once a stop is requested the plan is given up: it comes back empty.
    std::stop_token m_stop;
    // How many of the files are judged so far. Called on any worker but never twice at
    // once, after every few thousand files and when the last is judged; the workers wait
    // for it, so it should only take the figures.
    std::function<void(std::size_t done, std::size_t total)> m_progress;
    // What the rules make of a file's scope part, where that is known already (a window
    // shows it), so that they are not applied again: true with the text for file `index`,
    // worked out for that same position in the file set.
    // Called on the workers, several at once.
    std::function<bool(std::size_t index, CString& newPart)> m_knownNewPart;
};

// Judges every rename before anything moves, so that a run is not stopped part-way by
// what could be known before: "Bad name" for a name that cannot exist where it is to go or
// a file that cannot be moved (gone, no right to, a file system that renames nothing),
// "Conflict" for entries of the batch that stand in each other's way (also names that differ
// only in case, in a folder that ignores case), "Existing" for something else on disk at
// the new path. Asks the real disk. The entries follow the file
// set, whatever the number of workers; each worker applies a copy of the chain, and the
// caller's own chain is applied on the calling thread.
std::vector<RenamePlanEntry> PlanRenames(const CStringList& files, RenameScope scope,
                                         const CRuleList& rules,
                                         const RenamePlanOptions& options = {});
// The same against a given disk, which the workers ask at the same time.
std::vector<RenamePlanEntry> PlanRenames(const CStringList& files, RenameScope scope,
                                         const CRuleList& rules, CPlanDisk& disk,
                                         const RenamePlanOptions& options = {});
// Non-empty and every entry OK.
bool PlanIsAllOK(const std::vector<RenamePlanEntry>& plan);
