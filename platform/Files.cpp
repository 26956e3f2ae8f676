#include "platform/Files.h"

bool PathExists(const CString&) { return false; }
bool MoveFileNoReplace(const CString&, const CString&, CString*) { return false; }
