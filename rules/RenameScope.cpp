/*
 * Splits a path into drive, folder, name and extension, and applies the rules to the part the
 * scope selects. The folder keeps its last separator and the extension its dot, so joining the
 * four parts gives the path back unchanged.
 */
#include "rules/RenameScope.h"

#include "rules/RuleList.h"

PathParts SplitPath(const CString& path)
{
    PathParts parts;
    int rest = 0;
    // A second character of ':' is enough to make a drive, whatever the first one is.
    if (path.GetLength() >= 2 && path[1] == U':')
    {
        parts.m_strDrive = path.Left(2);
        rest = 2;
    }
    int afterSeparator = -1;
    int lastDot = -1;
    for (int i = rest; i < path.GetLength(); ++i)
    {
        const char32_t c = path[i];
        if (c == U'\\' || c == U'/')
            afterSeparator = i + 1;
        else if (c == U'.')
            lastDot = i;
    }
    if (afterSeparator >= 0)
    {
        parts.m_strDir = path.Mid(rest, afterSeparator - rest);
        rest = afterSeparator;
    }
    // A dot before the last separator belongs to a folder: in "C:\a.b\file" lastDot is 4 and rest
    // is 7, so there is no extension. ".profile" has an empty name and is all extension.
    if (lastDot >= rest)
    {
        parts.m_strName = path.Mid(rest, lastDot - rest);
        parts.m_strExt = path.Mid(lastDot);
    }
    else
        parts.m_strName = path.Mid(rest);
    return parts;
}

CString GetScopePart(const CString& path, RenameScope scope)
{
    switch (scope)
    {
    case ScopeName:
        return SplitPath(path).m_strName;
    case ScopeNameExt:
    {
        PathParts parts = SplitPath(path);
        return parts.m_strName + parts.m_strExt;
    }
    case ScopeFullPath:
        break;
    }
    return path;
}

CString GetNewPath(const CString& path, RenameScope scope, const CRuleList& rules)
{
    // Here the rules see the drive, separators and extension too, and may change them.
    if (scope == ScopeFullPath)
        return rules.Apply(path);
    const PathParts parts = SplitPath(path);
    CString newPath = parts.m_strDrive + parts.m_strDir;
    if (scope == ScopeName)
        newPath += rules.Apply(parts.m_strName) + parts.m_strExt;
    else
        newPath += rules.Apply(parts.m_strName + parts.m_strExt);
    return newPath;
}
