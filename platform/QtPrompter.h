/*
 * Asks the user through modal Qt dialogs, and adds to the caller's list just those chosen files
 * found under the name Qt returns.
 */
#pragma once

#include "platform/Prompter.h"

// The real thing: QMessageBox and QFileDialog.
class CQtPrompter : public CPrompter
{
public:
    PromptAnswer MessageBox(QWidget* owner, const QString& caption, const QString& text,
                            PromptIcon icon, PromptButtons buttons) override;
    bool GetOpenFileNames(QWidget* owner, const QString& title, const QString& filter,
                          CStringList* paths) override;
};
