#pragma once

#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

// The editor of a new name in the main window's list: Enter keeps what was typed, Esc drops
// it, and Delete with the whole name selected (as it is when the editor opens) or nothing
// left asks for the rules' name again.
class CNewNameDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;

signals:
    void rulesNameWanted(int row);

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    // The row being edited, followed as rows come and go around it.
    mutable QPersistentModelIndex m_editing;
};
