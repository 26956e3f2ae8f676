#include "rules/RenameScope.h"

#include "rules/RuleList.h"

namespace
{

// Where the parts of a path begin; each part runs up to the next one's beginning.
struct PartStarts
{
    int m_nDir;
    int m_nName;
    int m_nExt;
};

PartStarts FindParts(const CString& path)
{
    const int length = path.GetLength();
    const int dir = length >= 2 && path[1] == U':' ? 2 : 0;
    int name = dir;
    int lastDot = -1;
    for (int i = dir; i < length; ++i)
    {
        const char32_t c = path[i];
        if (c == U'\\' || c == U'/')
            name = i + 1;
        else if (c == U'.')
            lastDot = i;
    }
    return {dir, name, lastDot >= name ? lastDot : length};
}

} // namespace

PathParts SplitPath(const CString& path)
{
    const PartStarts at = FindParts(path);
    return {path.Left(at.m_nDir), path.Mid(at.m_nDir, at.m_nName - at.m_nDir),
            path.Mid(at.m_nName, at.m_nExt - at.m_nName), path.Mid(at.m_nExt)};
}

CString GetScopePart(const CString& path, RenameScope scope)
{
    switch (scope)
    {
    case ScopeName:
    {
        const PartStarts at = FindParts(path);
        return path.Mid(at.m_nName, at.m_nExt - at.m_nName);
    }
    case ScopeNameExt:
        return path.Mid(FindParts(path).m_nName);
    case ScopeFullPath:
        break;
    }
    return path;
}

namespace
{

// A rule can bring two stray bytes together that form a real character on disk; read such
// a path back from its bytes so that the plan compares what the file system will see.
CString AsOnDisk(CString path)
{
    for (char32_t c : path)
        if (CString::IsRawByte(c))
            return CString::FromUtf8(path.ToUtf8());
    return path;
}

} // namespace

CString GetNewPath(const CString& path, RenameScope scope, const CRuleList& rules,
                   std::int64_t position, CString* unusable)
{
    CString reason;
    CString newPath = PutScopePart(
        path, scope, rules.Apply(GetScopePart(path, scope), RuleFile{path, position}, reason));
    if (unusable)
        *unusable = std::move(reason);
    return newPath;
}

CString PutScopePart(const CString& path, RenameScope scope, const CString& newPart)
{
    if (scope == ScopeFullPath)
        return AsOnDisk(newPart);
    const PartStarts at = FindParts(path);
    CString newPath = path.Left(at.m_nName);
    newPath += newPart;
    if (scope == ScopeName)
        newPath += path.Mid(at.m_nExt);
    return AsOnDisk(std::move(newPath));
}
