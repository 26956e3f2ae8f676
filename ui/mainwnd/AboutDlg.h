#pragma once

#include "widgets/DialogBase.h"

// The About box: the program's name, version and license.
class CAboutDlg : public CDialogBase
{
    Q_OBJECT

public:
    explicit CAboutDlg(CPrompter& prompter, QWidget* parent = nullptr);
};
