#pragma once

#include "platform/CString.h"

// True when something (a file, a folder, even a dangling link) exists at the path.
bool PathExists(const CString& path);

// True when both paths name something on disk and not the same file. A name that differs
// from another only in letter case is the same file on a file system that ignores case,
// and another file on one that does not.
bool AreDifferentFiles(const CString& a, const CString& b);

// True when the path names a folder or a link to one.
bool IsFolder(const CString& path);

// The full paths of the entries directly inside a folder, in the order the system lists
// them: names starting with '.' and folders (links followed) are left out. Empty when the
// folder cannot be read.
CStringList ListFolderFiles(const CString& folder);

// Moves a file or folder; never replaces anything at the target. On failure the system's
// error text is put in *error, followed by where the file is when it has left its old name
// all the same.
bool MoveFileNoReplace(const CString& from, const CString& to, CString* error);
