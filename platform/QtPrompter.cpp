#include "platform/QtPrompter.h"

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
    for (const QString& path : chosen)
        paths->AddTail(CString::FromUtf8(path.toUtf8().toStdString()));
    return true;
}
