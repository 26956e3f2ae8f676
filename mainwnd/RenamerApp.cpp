#include "mainwnd/RenamerApp.h"

#include "mainwnd/MainDlg.h"
#include "platform/QtPrompter.h"

bool CRenamerApp::InitInstance()
{
    CQtPrompter prompter;
    CMainDlg dialog(prompter);
    dialog.DoModal();
    return false;
}
