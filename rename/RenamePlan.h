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

std::vector<RenamePlanEntry> PlanRenames(const CStringList& files, RenameScope scope,
                                         const CRuleList& rules,
                                         const std::function<bool(const CString&)>& exists =
                                             PathExists);
// Non-empty and every entry OK.
bool PlanIsAllOK(const std::vector<RenamePlanEntry>& plan);
