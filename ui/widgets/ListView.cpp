#include "widgets/ListView.h"

#include "parallel/FreeMemory.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QScopedValueRollback>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <algorithm>
#include <cmath>

CListView::CListView(QWidget* parent) : QTableView(parent), m_model(this)
{
    setModel(&m_model);
    setShowGrid(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    // Tab leaves the list, as it does any other control.
    setTabKeyNavigation(false);
    RenewRowHeader();
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSortingEnabled(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTextElideMode(Qt::ElideMiddle);
    header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header()->setHighlightSections(false);
    header()->setSectionsClickable(false);
    header()->setSectionsMovable(false);
    header()->setStretchLastSection(false);
    connect(header(), &QHeaderView::sectionResized, this, &CListView::OnSectionResized);
}

void CListView::FitRowHeight()
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.text = QStringLiteral("Xg");
    option.features |= QStyleOptionViewItem::HasDisplay;
    const int height =
        style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), this).height();
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(std::max(height, fontMetrics().height() + 2));
}

void CListView::RenewRowHeader()
{
    auto* rows = new QHeaderView(Qt::Vertical, this);
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    setVerticalHeader(rows); // deletes the old one, which the view made or this did
    FitRowHeight();
    // The emptied list's memory goes back to the system, as the window's own does.
    if (m_nMostRows >= kRowsWorthGivingBack)
        GiveBackFreeMemory();
    m_nMostRows = 0;
}

void CListView::rowsInserted(const QModelIndex& parent, int start, int end)
{
    QTableView::rowsInserted(parent, start, end);
    m_nMostRows = std::max(m_nMostRows, model()->rowCount());
}

void CListView::reset()
{
    QTableView::reset();
    if (model())
        m_nMostRows = std::max(m_nMostRows, model()->rowCount());
    // After the reset has reached every view of the model, not during it.
    if (model() && model()->rowCount() == 0)
        QMetaObject::invokeMethod(
            this,
            [this]
            {
                if (model() && model()->rowCount() == 0)
                    RenewRowHeader();
            },
            Qt::QueuedConnection);
}

void CListView::changeEvent(QEvent* event)
{
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        FitRowHeight();
}

QModelIndex CListView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    // Home and End go to the first and last row, as in any list, not along the row.
    if (action == MoveHome || action == MoveEnd)
        modifiers |= Qt::ControlModifier;
    return QTableView::moveCursor(action, modifiers);
}

void CListView::SetTextModel(CTextModel* model)
{
    Q_ASSERT(m_pModel->columnCount() == 0);
    m_pModel = model ? model : &m_model;
    QItemSelectionModel* const old = selectionModel();
    setModel(m_pModel);
    delete old; // the view made a new one; nothing else holds the old
}

void CListView::InsertColumn(int column, const QString& heading, int width, bool shares)
{
    Q_ASSERT(column == m_pModel->columnCount());
    m_pModel->AddColumn(heading);
    m_shares.push_back(shares ? std::max(1, width) : 0.0);
    {
        const QScopedValueRollback fitting(m_bFitting, true);
        setColumnWidth(column, width);
    }
    FitColumns();
}

void CListView::SetColumnShare(int column, int share)
{
    if (column < 0 || column >= static_cast<int>(m_shares.size()) ||
        m_shares[static_cast<std::size_t>(column)] <= 0)
        return;
    m_shares[static_cast<std::size_t>(column)] = std::max(1, share);
    FitColumns();
}

void CListView::OnSectionResized(int column, int, int newWidth)
{
    if (m_bFitting || column < 0 || column >= static_cast<int>(m_shares.size()))
        return;
    // Dragged by the user: the column's share from now on.
    double& share = m_shares[static_cast<std::size_t>(column)];
    if (share > 0)
        share = std::max(1, newWidth);
}

void CListView::FitColumns()
{
    int available = viewport()->width();
    double total = 0;
    for (std::size_t column = 0; column < m_shares.size(); ++column)
    {
        if (m_shares[column] > 0)
            total += m_shares[column];
        else
            available -= columnWidth(static_cast<int>(column));
    }
    if (total <= 0 || available <= 0)
        return;
    // Each column ends where its share of the running total ends, so that the widths add
    // up to the list's exactly.
    const QScopedValueRollback fitting(m_bFitting, true);
    double before = 0;
    int used = 0;
    for (std::size_t column = 0; column < m_shares.size(); ++column)
    {
        if (m_shares[column] <= 0)
            continue;
        before += m_shares[column];
        const int end = static_cast<int>(std::lround(available * before / total));
        setColumnWidth(static_cast<int>(column), end - used);
        used = end;
    }
}

bool CListView::viewportEvent(QEvent* event)
{
    const bool handled = QTableView::viewportEvent(event);
    if (event->type() == QEvent::Resize)
        FitColumns();
    return handled;
}

std::vector<int> CListView::GetSelectedRows() const
{
    std::vector<int> rows;
    const QItemSelection selection = selectionModel()->selection();
    for (const QItemSelectionRange& range : selection)
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.push_back(row);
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

void CListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                            const QList<int>& roles)
{
    // The base class walks every row of the range to find what to repaint, which for a
    // change to a million rows holds up the window for a fifth of a second; rows off screen
    // are read afresh when they scroll into view anyway.
    const QModelIndex top = indexAt(QPoint(0, 0));
    if (!top.isValid() || topLeft.parent().isValid() || topLeft.row() == bottomRight.row())
    {
        QTableView::dataChanged(topLeft, bottomRight, roles);
        return;
    }
    const QModelIndex bottom = indexAt(QPoint(0, viewport()->height() - 1));
    const int lastShown = bottom.isValid() ? bottom.row() : model()->rowCount() - 1;
    const int first = std::max(topLeft.row(), top.row());
    const int last = std::min(bottomRight.row(), lastShown);
    if (first > last)
        return;
    QTableView::dataChanged(model()->index(first, topLeft.column()),
                            model()->index(last, bottomRight.column()), roles);
}

void CListView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Delete)
    {
        emit keyDown(event->key());
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}
