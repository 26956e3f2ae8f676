/*
 * Builds the dialog from the resource IDD_ABOUTBOX; the base class does the rest.
 */
#include "mainwnd/AboutDlg.h"

#include "res/ResourceIds.h"

CAboutDlg::CAboutDlg(CPrompter& prompter, QWidget* parent)
    : CDialogBase(IDD_ABOUTBOX, prompter, parent)
{
}
