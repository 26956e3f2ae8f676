/*
 * Moves files one after another and stops at the first failure, returning its index and error
 * text, or -1 when all were moved. Moves already made are not undone.
 */
#include "rename/RenameRun.h"

#include "platform/Files.h"
#include "rename/RenamePlan.h"

RenameRunResult RunRenames(const CStringList& files, RenameScope scope, const CRuleList& rules)
{
    for (int i = 0; i < files.GetCount(); ++i)
    {
        const CString& path = files[i];
        CString error;
        if (!MoveFileNoReplace(path, GetNewPath(path, scope, rules), &error))
            return {i, error};
    }
    return {-1, {}};
}

RenameRunResult RunRenames(const std::vector<RenamePlanEntry>& plan,
                           const RenameRunOptions& options)
{
    for (std::size_t i = 0; i < plan.size(); ++i)
    {
        const RenamePlanEntry& entry = plan[i];
        if (options.m_progress)
            options.m_progress(i, plan.size(), entry.m_strOldPath);
        // Asked after the progress call, so a stop requested there still prevents this move. The
        // index returned equals the number of files already moved.
        if (options.m_stop.stop_requested())
            return {static_cast<int>(i), {}, true};
        CString error;
        if (!MoveFileNoReplace(entry.m_strOldPath, entry.m_strNewPath, &error))
            return {static_cast<int>(i), error};
    }
    return {-1, {}};
}
