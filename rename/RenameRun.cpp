#include "rename/RenameRun.h"

#include "platform/Files.h"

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
