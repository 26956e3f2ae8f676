#pragma once

#include "platform/CString.h"
#include "platform/Files.h"
#include "rules/RenameScope.h"

#include <functional>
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
};

// exists tells whether something is at a path; differentFiles whether two paths that differ
// only in letter case name two files (so the target is not the file itself).
std::vector<RenamePlanEntry> PlanRenames(
    const CStringList& files, RenameScope scope, const CRuleList& rules,
    const std::function<bool(const CString&)>& exists = PathExists,
    const std::function<bool(const CString&, const CString&)>& differentFiles = AreDifferentFiles);
// Non-empty and every entry OK.
bool PlanIsAllOK(const std::vector<RenamePlanEntry>& plan);
