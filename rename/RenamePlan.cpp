#include "rename/RenamePlan.h"

std::vector<RenamePlanEntry> PlanRenames(const CStringList&, RenameScope, const CRuleList&,
                                         const std::function<bool(const CString&)>&)
{
    return {};
}
bool PlanIsAllOK(const std::vector<RenamePlanEntry>&) { return false; }
