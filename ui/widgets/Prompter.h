#pragma once

#include "text/StringList.h"

#include <QString>

class QWidget;

enum PromptIcon
{
    PromptInformation,
    PromptQuestion,
    PromptWarning,
};

enum PromptButtons
{
    PromptOk,
    PromptYesNo,
};

enum PromptAnswer
{
    AnswerOk,
    AnswerYes,
    AnswerNo,
};

// Every question and message to the user, and the Open and Save dialogs, go through this, so
// that a window can be driven by a test that gives the answers.
class CPrompter
{
public:
    virtual ~CPrompter() = default;

    virtual PromptAnswer MessageBox(QWidget* owner, const QString& caption, const QString& text,
                                    PromptIcon icon, PromptButtons buttons) = 0;
    // False when the user cancelled; otherwise the chosen paths, in the dialog's order.
    virtual bool GetOpenFileNames(QWidget* owner, const QString& title, const QString& filter,
                                  CStringList* paths) = 0;
    // False when the user cancelled; otherwise the chosen path. The dialog starts at
    // suggested and asks before a file that exists is chosen; a name typed without an
    // extension gets that of the filter's first pattern.
    virtual bool GetSaveFileName(QWidget* owner, const QString& title, const CString& suggested,
                                 const QString& filter, CString* path) = 0;
    // False when the user cancelled; otherwise the one file chosen, the dialog starting in
    // the folder.
    virtual bool GetOpenFileName(QWidget* owner, const QString& title, const QString& filter,
                                 const QString& folder, CString* path) = 0;
    // False when the user cancelled; otherwise the chosen folder.
    virtual bool GetExistingDirectory(QWidget* owner, const QString& title, CString* path) = 0;
};
