#pragma once

#include "text/CString.h"

#include <cstdint>

class CRuleList;

// Which part of a path the rules see. The values are those of the Rename menu's order.
enum RenameScope
{
    ScopeFullPath = 0,
    ScopeNameExt = 1,
    ScopeName = 2,
};

// A path split into drive, directory, file name and extension; their concatenation is the
// path again. Both '\' and '/' separate; a drive is two characters ending in a colon.
struct PathParts
{
    CString m_strDrive;
    CString m_strDir;
    CString m_strName;
    CString m_strExt;
};

PathParts SplitPath(const CString& path);

CString GetScopePart(const CString& path, RenameScope scope);
// position: where the file is in the file set, for a rule that numbers the files.
// *unusable, when given: why a rule could not give the file a usable name, or empty.
CString GetNewPath(const CString& path, RenameScope scope, const CRuleList& rules,
                   std::int64_t position = 0, CString* unusable = nullptr);
// The path with the part that the scope selects replaced: where the file goes once the
// rules have made newPart of that part.
CString PutScopePart(const CString& path, RenameScope scope, const CString& newPart);
