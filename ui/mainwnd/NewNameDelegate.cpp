/*
 * Runs the in-place editing of a name as a Qt item delegate. createEditor notes the index being
 * edited, setEditorData fills in and selects the text, and eventFilter then sees the editor's keys
 * before the editor does, ending the edit on Enter or on a Delete that counts as a reset.
 */
#include "mainwnd/NewNameDelegate.h"

#include <QKeyEvent>
#include <QLineEdit>

QWidget* CNewNameDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                        const QModelIndex& index) const
{
    auto* editor = new QLineEdit(parent);
    editor->setObjectName(QStringLiteral("newNameEditor"));
    editor->setAccessibleName(QStringLiteral("New name"));
    editor->setFrame(false);
    m_editing = index;
    return editor;
}

void CNewNameDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* line = qobject_cast<QLineEdit*>(editor);
    if (!line)
        return;
    line->setText(index.data(Qt::EditRole).toString());
    // With everything selected, typing replaces the whole name, and an immediate Delete passes the
    // test in eventFilter.
    line->selectAll();
}

bool CNewNameDelegate::eventFilter(QObject* object, QEvent* event)
{
    auto* line = qobject_cast<QLineEdit*>(object);
    // Enter keeps the name and goes no further: the window would take it for its default
    // button.
    if (line && event->type() == QEvent::KeyPress &&
        (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return ||
         static_cast<QKeyEvent*>(event)->key() == Qt::Key_Enter))
    {
        emit commitData(line);
        emit closeEditor(line, QAbstractItemDelegate::NoHint);
        return true;
    }
    if (line && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete &&
        static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier &&
        (line->text().isEmpty() || line->selectedText() == line->text()))
    {
        // Copied before the close, since receivers of closeEditor may move or remove rows; the
        // request goes out last, and only if the row still exists.
        const QPersistentModelIndex editing = m_editing;
        emit closeEditor(line, QAbstractItemDelegate::RevertModelCache);
        if (editing.isValid())
            emit rulesNameWanted(editing.row());
        return true;
    }
    return QStyledItemDelegate::eventFilter(object, event);
}
