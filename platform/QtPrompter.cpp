#include "platform/QtPrompter.h"

#include "platform/Files.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>

namespace
{

// How wide a window must be for a window manager to show the whole caption in the title
// bar: they draw it bold, beside an icon and three buttons about as wide as the bar is high.
int CaptionWidth(const QString& caption, const QFont& font)
{
    QFont bold = font;
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    const int bar = metrics.height() + 8;
    return metrics.horizontalAdvance(caption) + 4 * bar + bar / 2;
}

} // namespace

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
    }
    else
        box.setStandardButtons(QMessageBox::Ok);
    // The box fits its text; a short one ("File exists") would leave the window manager
    // too little room for the caption, which it cuts to a few letters. Last, as setting
    // the icon makes the box's layout anew.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(CaptionWidth(caption, box.font()), 0, QSizePolicy::Minimum,
                                      QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    const int result = box.exec();
    if (buttons == PromptYesNo)
        return result == QMessageBox::Yes ? AnswerYes : AnswerNo;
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
