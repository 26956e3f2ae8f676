#pragma once

#include "widgets/PlainIconProvider.h"
#include "widgets/Prompter.h"

#include <QFileDialog>
#include <QPointer>

// The real thing: QMessageBox and QFileDialog.
class CQtPrompter : public CPrompter
{
public:
    CQtPrompter() = default;
    CQtPrompter(const CQtPrompter&) = delete;
    CQtPrompter& operator=(const CQtPrompter&) = delete;
    ~CQtPrompter() override;

    PromptAnswer MessageBox(QWidget* owner, const QString& caption, const QString& text,
                            PromptIcon icon, PromptButtons buttons) override;
    bool GetOpenFileNames(QWidget* owner, const QString& title, const QString& filter,
                          CStringList* paths) override;
    bool GetSaveFileName(QWidget* owner, const QString& title, const CString& suggested,
                         const QString& filter, CString* path) override;
    bool GetOpenFileName(QWidget* owner, const QString& title, const QString& filter,
                         const QString& folder, CString* path) override;
    bool GetExistingDirectory(QWidget* owner, const QString& title, CString* path) override;

private:
    // The Open and folder dialogs live as long as their owner and open again where they
    // were: a new dialog reads the folder it last showed once more before it shows another,
    // and a folder of 100,000 files keeps it from answering for seconds.
    QFileDialog* Dialog(QPointer<QFileDialog>& dialog, QWidget* owner, QFileDialog::FileMode mode);
    void StartInFilesFolder(QFileDialog* dialog) const;

    CPlainIconProvider m_iconProvider; // before the dialogs, which use it until they go
    QPointer<QFileDialog> m_pOpenDialog;
    QPointer<QFileDialog> m_pFolderDialog;
    // Where the last files or folder were taken from, by either dialog; empty before.
    QString m_strFilesFolder;
};
