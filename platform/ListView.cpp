/*
 * Sets up a tree view to act as a flat list of whole, selectable rows, drawn from its own model or
 * from one given by the caller. The model must be chosen before columns are inserted, and columns
 * before rows. Selected rows are read back as plain numbers, and the Delete key is turned into a
 * signal, leaving the removal to whoever listens.
 */
#include "platform/ListView.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <algorithm>

CListView::CListView(QWidget* parent) : QTreeView(parent), m_model(this)
{
    setModel(&m_model);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    // Without uniform heights a full refresh grows with the square of the row count.
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
    setSortingEnabled(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTextElideMode(Qt::ElideMiddle);
    header()->setSectionsClickable(false);
    header()->setSectionsMovable(false);
    header()->setStretchLastSection(false);
}

void CListView::SetTextModel(CTextModel* model)
{
    // Headings are kept by the model, so columns inserted before the switch would stay behind in
    // the old one.
    Q_ASSERT(m_pModel->columnCount() == 0);
    m_pModel = model ? model : &m_model;
    QItemSelectionModel* const old = selectionModel();
    setModel(m_pModel);
    delete old; // the view made a new one; nothing else holds the old
}

void CListView::InsertColumn(int column, const QString& heading, int width)
{
    Q_ASSERT(column == m_pModel->columnCount());
    // The column has to exist in the model first, as the header has no section to give a width to
    // until then.
    m_pModel->AddColumn(heading);
    setColumnWidth(column, width);
}

std::vector<int> CListView::GetSelectedRows() const
{
    std::vector<int> rows;
    const QItemSelection selection = selectionModel()->selection();
    for (const QItemSelectionRange& range : selection)
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.push_back(row);
    // Ranges come in no useful order and may repeat a row. The result is ascending and without
    // duplicates, as RemoveRowsSorted needs it.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void CListView::SelectRow(int row, bool add)
{
    const QModelIndex at = m_pModel->index(row, 0);
    selectionModel()->select(
        at, (add ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect) |
                QItemSelectionModel::Rows);
}

void CListView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Delete)
    {
        emit keyDown(event->key());
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}
