#include "platform/QtPrompter.h"

#include "platform/Files.h"
#include "platform/QtText.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>

PromptAnswer CQtPrompter::MessageBox(QWidget* owner, const QString& caption, const QString& text,
                                     PromptIcon icon, PromptButtons buttons)
{
    QMessageBox box(owner);
    box.setWindowTitle(caption);
    box.setText(text);
    switch (icon)
    {
    case PromptInformation:
        box.setIcon(QMessageBox::Information);
        break;
    case PromptQuestion:
        box.setIcon(QMessageBox::Question);
        break;
    case PromptWarning:
        box.setIcon(QMessageBox::Warning);
        break;
    }
    if (buttons == PromptYesNo)
    {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes ? AnswerYes : AnswerNo;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return AnswerOk;
}

bool CQtPrompter::GetOpenFileNames(QWidget* owner, const QString& title, const QString& filter,
                                   CStringList* paths)
{
    const QStringList chosen = QFileDialog::getOpenFileNames(owner, title, QString(), filter);
    if (chosen.isEmpty())
        return false;
    // Qt hands names back as text: a name that is not UTF-8 comes back altered and names
    // no file. Such a file is left out rather than planned under a name it does not have.
    int unreadable = 0;
    for (const QString& path : chosen)
    {
        CString bytes = CString::FromUtf8(path.toUtf8().toStdString());
        if (PathExists(bytes))
            paths->AddTail(std::move(bytes));
        else
            ++unreadable;
    }
    if (unreadable > 0)
        MessageBox(owner, QCoreApplication::applicationName(),
                   QStringLiteral("%1 of the chosen files could not be added: the Open dialog "
                                  "cannot pass on their names. Drop them on the window instead.")
                       .arg(unreadable),
                   PromptWarning, PromptOk);
    return !paths->IsEmpty();
}

bool CQtPrompter::GetSaveFileName(QWidget* owner, const QString& title, const CString& suggested,
                                  const QString& filter, CString* path)
{
    const QString chosen = QFileDialog::getSaveFileName(owner, title, ToQString(suggested), filter);
    if (chosen.isEmpty())
        return false;
    *path = CString::FromUtf8(chosen.toUtf8().toStdString());
    return true;
}

bool CQtPrompter::GetOpenFileName(QWidget* owner, const QString& title, const QString& filter,
                                  const QString& folder, CString* path)
{
    const QString chosen = QFileDialog::getOpenFileName(owner, title, folder, filter);
    if (chosen.isEmpty())
        return false;
    *path = CString::FromUtf8(chosen.toUtf8().toStdString());
    return true;
}
