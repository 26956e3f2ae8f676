#include "widgets/QtPrompter.h"

#include "widgets/DialogBase.h"
#include "files/Files.h"
#include "widgets/QtText.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QRegularExpression>

CQtPrompter::~CQtPrompter()
{
    delete m_pOpenDialog;
    delete m_pFolderDialog;
}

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

// "Rule sets (*.json);;All files (*)" gives "json": the first pattern with a plain extension.
QString DefaultSuffix(const QString& filter)
{
    static const QRegularExpression pattern(QStringLiteral("\\*\\.([A-Za-z0-9_]+)[ );]"));
    const QRegularExpressionMatch match = pattern.match(filter + QLatin1Char(';'));
    return match.hasMatch() ? match.captured(1) : QString();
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
    ActivateOwnerAgain(owner);
    if (buttons == PromptYesNo)
        return result == QMessageBox::Yes ? AnswerYes : AnswerNo;
    return AnswerOk;
}

QFileDialog* CQtPrompter::Dialog(QPointer<QFileDialog>& dialog, QWidget* owner,
                                 QFileDialog::FileMode mode)
{
    if (dialog && dialog->parentWidget() != owner)
        delete dialog;
    if (!dialog)
    {
        dialog = new QFileDialog(owner);
        dialog->setFileMode(mode);
        if (mode == QFileDialog::Directory)
            dialog->setOption(QFileDialog::ShowDirsOnly);
        dialog->setIconProvider(&m_iconProvider);
        // The widgets of Qt's own dialog; a desktop's native dialog has none of them.
        // Every row the same height: the list is laid out without measuring each name.
        if (auto* list = dialog->findChild<QListView*>(QStringLiteral("listView")))
            list->setUniformItemSizes(true);
        // Completions inline: the popup of a folder's names would cover the list after a
        // folder is typed, and Esc would close the popup before the dialog.
        if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            if (QCompleter* completer = edit->completer())
                completer->setCompletionMode(QCompleter::InlineCompletion);
        // A folder typed into the name stays selected, unseen, once the dialog has gone into
        // it: files then added to the selection with Space would make Enter open the folder
        // again instead of choosing them.
        if (auto* list = dialog->findChild<QAbstractItemView*>(QStringLiteral("listView")))
        {
            QItemSelectionModel* selection = list->selectionModel();
            QObject::connect(selection, &QItemSelectionModel::selectionChanged, list,
                             [list, selection]
                             {
                                 const QModelIndex shown = list->rootIndex();
                                 if (shown.isValid() && selection->isSelected(shown))
                                     selection->select(shown, QItemSelectionModel::Deselect |
                                                                  QItemSelectionModel::Rows);
                             });
        }
    }
    // Opened again, nothing is chosen yet: Enter must not add the last choice once more.
    // The name goes first, as the dialog selects whatever a change of it names.
    if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        edit->clear();
    if (auto* list = dialog->findChild<QAbstractItemView*>(QStringLiteral("listView")))
        list->clearSelection();
    return dialog;
}

void CQtPrompter::StartInFilesFolder(QFileDialog* dialog) const
{
    // A new dialog would start where any file dialog was last accepted, the rule sets'
    // folder too; files are looked for where files were last taken from.
    const QString folder = m_strFilesFolder.isEmpty() ? QDir::currentPath() : m_strFilesFolder;
    // Set only when it moves: the same folder set again is read again.
    if (dialog->directory().absolutePath() != folder)
        dialog->setDirectory(folder);
}

bool CQtPrompter::GetOpenFileNames(QWidget* owner, const QString& title, const QString& filter,
                                   CStringList* paths)
{
    QFileDialog* dialog = Dialog(m_pOpenDialog, owner, QFileDialog::ExistingFiles);
    dialog->setWindowTitle(title);
    dialog->setNameFilter(filter);
    StartInFilesFolder(dialog);
    const int result = dialog->exec();
    ActivateOwnerAgain(owner);
    if (result != QDialog::Accepted)
        return false;
    m_strFilesFolder = dialog->directory().absolutePath();
    const QStringList chosen = dialog->selectedFiles();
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
    QFileDialog dialog(owner, title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(filter);
    dialog.setIconProvider(&m_iconProvider);
    // A name typed without an extension gets the first filter's, as desktop programs do;
    // the dialog adds it before it asks about a file that exists, so nothing is replaced
    // unasked. Without it, "Load rules" would hide the file it saved.
    dialog.setDefaultSuffix(DefaultSuffix(filter));
    const QString start = ToQString(suggested);
    const int slash = start.lastIndexOf(QLatin1Char('/'));
    if (slash >= 0)
    {
        dialog.setDirectory(slash == 0 ? QStringLiteral("/") : start.left(slash));
        dialog.selectFile(start.mid(slash + 1));
    }
    else if (!start.isEmpty())
        dialog.selectFile(start);
    const int result = dialog.exec();
    ActivateOwnerAgain(owner);
    if (result != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    *path = CString::FromUtf8(dialog.selectedFiles().constFirst().toUtf8().toStdString());
    return true;
}

bool CQtPrompter::GetOpenFileName(QWidget* owner, const QString& title, const QString& filter,
                                  const QString& folder, CString* path)
{
    const QString chosen = QFileDialog::getOpenFileName(owner, title, folder, filter);
    ActivateOwnerAgain(owner);
    if (chosen.isEmpty())
        return false;
    *path = CString::FromUtf8(chosen.toUtf8().toStdString());
    return true;
}

bool CQtPrompter::GetExistingDirectory(QWidget* owner, const QString& title, CString* path)
{
    QFileDialog* dialog = Dialog(m_pFolderDialog, owner, QFileDialog::Directory);
    dialog->setWindowTitle(title);
    StartInFilesFolder(dialog);
    const int result = dialog->exec();
    ActivateOwnerAgain(owner);
    if (result != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return false;
    m_strFilesFolder = dialog->directory().absolutePath();
    // As with files: a folder whose name is not UTF-8 comes back under a name it does not
    // have.
    CString bytes = CString::FromUtf8(dialog->selectedFiles().constFirst().toUtf8().toStdString());
    if (!IsFolder(bytes))
    {
        MessageBox(owner, QCoreApplication::applicationName(),
                   QStringLiteral("The chosen folder could not be added: the dialog cannot pass "
                                  "on its name. Drop the folder on the window instead."),
                   PromptWarning, PromptOk);
        return false;
    }
    *path = std::move(bytes);
    return true;
}
