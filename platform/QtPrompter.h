#pragma once

#include "platform/Prompter.h"

class QFont;

// The real thing: QMessageBox and QFileDialog.
class CQtPrompter : public CPrompter
{
public:
    PromptAnswer MessageBox(QWidget* owner, const QString& caption, const QString& text,
                            PromptIcon icon, PromptButtons buttons) override;
    bool GetOpenFileNames(QWidget* owner, const QString& title, const QString& filter,
                          CStringList* paths) override;

    // How wide a window must be for a window manager to show the whole caption in the
    // title bar: the text in a bold font, and the bar's icon and buttons.
    static int CaptionWidth(const QString& caption, const QFont& font);
};
