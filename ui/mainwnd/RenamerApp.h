#pragma once

#include "text/CString.h"

#include <QString>
#include <vector>

class CMainDlg;

// Starts the program: runs the main window until it closes.
class CRenamerApp
{
public:
    // The rule set and the paths from the command line, taken once the window is up.
    explicit CRenamerApp(std::vector<CString> paths = {}, CString ruleSet = {});

    // Where the window's place is kept between runs; the user's config folder unless a
    // test gives another.
    void SetPlacementFile(QString file) { m_strPlacementFile = std::move(file); }

    // False: the program ends when the main window's loop has ended.
    bool InitInstance();
    // The rule set first, so that the files arrive with their new names.
    void StartWith(CMainDlg& dialog) const;

private:
    std::vector<CString> m_paths;
    CString m_strRuleSet;
    QString m_strPlacementFile;
};
