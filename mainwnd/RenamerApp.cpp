#include "mainwnd/RenamerApp.h"

#include "mainwnd/MainDlg.h"
#include "platform/QtPrompter.h"

#include <QTimer>

bool CRenamerApp::InitInstance()
{
    CQtPrompter prompter;
    CMainDlg dialog(prompter);
    // From inside the window's loop, so that its questions have a window to belong to.
    if (!m_paths.empty() || !m_strRuleSet.IsEmpty())
        QTimer::singleShot(0, &dialog, [this, &dialog] { StartWith(dialog); });
    dialog.DoModal();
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
