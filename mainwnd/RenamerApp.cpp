#include "mainwnd/RenamerApp.h"

#include "mainwnd/MainDlg.h"
#include "platform/QtPrompter.h"

#include <QTimer>

bool CRenamerApp::InitInstance()
{
    CQtPrompter prompter;
    CMainDlg dialog(prompter);
    // From inside the window's loop, so that its questions have a window to belong to.
    if (!m_paths.empty())
        QTimer::singleShot(0, &dialog, [this, &dialog] { dialog.OpenPaths(m_paths); });
    dialog.DoModal();
    return false;
}
