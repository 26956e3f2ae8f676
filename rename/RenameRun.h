#pragma once

#include "platform/StringList.h"
#include "rules/RenameScope.h"

class CRuleList;

struct RenameRunResult
{
    int m_nFailed;      // zero-based index of the failed move, -1 when every move was made
    CString m_strError; // the system's text for the failure; empty after a complete run
};

RenameRunResult RunRenames(const CStringList& files, RenameScope scope, const CRuleList& rules);
