#include "mainwnd/RenamerApp.h"

#include "mainwnd/MainDlg.h"
#include "mainwnd/WindowPlacement.h"
#include "widgets/QtPrompter.h"

#include <QTimer>

CRenamerApp::CRenamerApp(std::vector<CString> paths, CString ruleSet)
    : m_paths(std::move(paths)), m_strRuleSet(std::move(ruleSet)),
      m_strPlacementFile(CWindowPlacement::DefaultFile())
{
}

bool CRenamerApp::InitInstance()
{
    CQtPrompter prompter;
    CMainDlg dialog(prompter);
    const CWindowPlacement placement(m_strPlacementFile);
    if (dialog.Create())
        placement.Restore(&dialog);
    // From inside the window's loop, so that its questions have a window to belong to.
    if (!m_paths.empty() || !m_strRuleSet.IsEmpty())
        QTimer::singleShot(0, &dialog, [this, &dialog] { StartWith(dialog); });
    dialog.DoModal();
    placement.Save(&dialog);
    return false;
}

void CRenamerApp::StartWith(CMainDlg& dialog) const
{
    // A rule set that cannot be used is named in a box; the files still come.
    if (!m_strRuleSet.IsEmpty())
        dialog.LoadRuleSet(m_strRuleSet);
    if (!m_paths.empty())
        dialog.OpenPaths(m_paths);
}
