#pragma once

#include "platform/CString.h"

// True when something (a file, a folder, even a dangling link) exists at the path.
bool PathExists(const CString& path);

// Moves a file or folder; never replaces anything at the target. On failure the system's
// error text is put in *error.
bool MoveFileNoReplace(const CString& from, const CString& to, CString* error);
