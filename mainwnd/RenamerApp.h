#pragma once

#include "platform/CString.h"

#include <vector>

class CMainDlg;

// Starts the program: runs the main window until it closes.
class CRenamerApp
{
public:
    // The rule set and the paths from the command line, taken once the window is up.
    explicit CRenamerApp(std::vector<CString> paths = {}, CString ruleSet = {})
        : m_paths(std::move(paths)), m_strRuleSet(std::move(ruleSet))
    {
    }

    // False: the program ends when the main window's loop has ended.
    bool InitInstance();
    // The rule set first, so that the files arrive with their new names.
    void StartWith(CMainDlg& dialog) const;

private:
    std::vector<CString> m_paths;
    CString m_strRuleSet;
};
