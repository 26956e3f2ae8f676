#pragma once

#include "platform/StringList.h"
#include "rename/PlanDisk.h"
#include "rules/RenameScope.h"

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
    CString m_strReason; // why the entry is not OK, for the user; empty when it is
};

// Judges every rename before anything moves, so that a run is not stopped part-way by
// what could be known before: "Bad name" for a name that cannot exist where it is to go,
// "Conflict" for entries of the batch that stand in each other's way, "Existing" for
// something else on disk at the new path. Asks the real disk.
std::vector<RenamePlanEntry> PlanRenames(const CStringList& files, RenameScope scope,
                                         const CRuleList& rules);
// The same against a given disk.
std::vector<RenamePlanEntry> PlanRenames(const CStringList& files, RenameScope scope,
                                         const CRuleList& rules, CPlanDisk& disk);
// Non-empty and every entry OK.
bool PlanIsAllOK(const std::vector<RenamePlanEntry>& plan);
