/*
 * Keeps the rows of a table as one flat run of texts, with an optional run of tooltips beside it,
 * and hands them to Qt's views as data. The appending methods change the runs and the row count
 * between Qt's begin and end calls, so that the views follow; scattered removal passes its work to
 * RemoveRows as a callable. Columns must be in place before rows, since an append without columns
 * is ignored.
 */
#include "widgets/ListModel.h"

#include "widgets/QtText.h"

#include <algorithm>

CListModel::CListModel(QObject* parent) : CTextModel(parent) {}

int CListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_nRows;
}

QVariant CListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    if (role == Qt::ToolTipRole && !m_tooltips.empty())
    {
        const CString& tooltip = m_tooltips[static_cast<std::size_t>(index.row())];
        if (!tooltip.IsEmpty())
            return ToQString(tooltip);
    }
    return ToQString(Cell(index.row(), index.column()));
}

CString& CListModel::Cell(int row, int column)
{
    // With 3 columns, row 2, column 1 is cell 7. The column count is the stride, so changing it
    // while there are rows would misplace every row after the first.
    return m_cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(columnCount()) +
                   static_cast<std::size_t>(column)];
}

const CString& CListModel::Cell(int row, int column) const
{
    return m_cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(columnCount()) +
                   static_cast<std::size_t>(column)];
}

int CListModel::AppendRow(const CString& text)
{
    AppendRows({text});
    return m_nRows - 1;
}

void CListModel::AppendRows(const std::vector<CString>& texts)
{
    if (texts.empty() || columnCount() == 0)
        return;
    const int first = m_nRows;
    const int count = static_cast<int>(texts.size());
    beginInsertRows(QModelIndex(), first, first + count - 1);
    m_cells.resize(m_cells.size() + texts.size() * static_cast<std::size_t>(columnCount()));
    m_nRows += count;
    // Once some row has brought a tooltip, the new rows need entries too, here empty ones.
    if (!m_tooltips.empty())
        m_tooltips.resize(static_cast<std::size_t>(m_nRows));
    for (int i = 0; i < count; ++i)
        Cell(first + i, 0) = texts[static_cast<std::size_t>(i)];
    endInsertRows();
}

void CListModel::AppendRowCells(std::vector<CString> cells, std::vector<CString> tooltips)
{
    const std::size_t columns = static_cast<std::size_t>(columnCount());
    if (columns == 0 || cells.size() < columns)
        return;
    // An incomplete last row is dropped: 7 cells in 3 columns make 2 rows.
    const int count = static_cast<int>(cells.size() / columns);
    cells.resize(static_cast<std::size_t>(count) * columns);
    beginInsertRows(QModelIndex(), m_nRows, m_nRows + count - 1);
    m_cells.insert(m_cells.end(), std::make_move_iterator(cells.begin()),
                   std::make_move_iterator(cells.end()));
    if (!tooltips.empty() || !m_tooltips.empty())
    {
        // Earlier rows are padded with empty tooltips first, while m_nRows is still the old count,
        // so that the new ones land on their own rows.
        m_tooltips.resize(static_cast<std::size_t>(m_nRows));
        tooltips.resize(static_cast<std::size_t>(count));
        m_tooltips.insert(m_tooltips.end(), std::make_move_iterator(tooltips.begin()),
                          std::make_move_iterator(tooltips.end()));
    }
    m_nRows += count;
    endInsertRows();
}

void CListModel::SetColumnTexts(int column, std::vector<CString> texts)
{
    if (column < 0 || column >= columnCount() || m_nRows == 0)
        return;
    // Surplus texts are ignored, and rows beyond the last text keep what they had.
    const int count = std::min(m_nRows, static_cast<int>(texts.size()));
    for (int row = 0; row < count; ++row)
        Cell(row, column) = std::move(texts[static_cast<std::size_t>(row)]);
    if (count > 0)
        emit dataChanged(index(0, column), index(count - 1, column),
                         {Qt::DisplayRole, Qt::ToolTipRole});
}

CString CListModel::GetItemText(int row, int column) const
{
    if (row < 0 || row >= m_nRows || column < 0 || column >= columnCount())
        return {};
    return Cell(row, column);
}

void CListModel::RemoveRowsSorted(const std::vector<int>& rows)
{
    if (rows.empty())
        return;
    const std::size_t columns = static_cast<std::size_t>(columnCount());
    const bool tooltips = !m_tooltips.empty();
    const auto compact = [&]
    {
        // One pass over the cells, however scattered the rows are.
        std::size_t next = 0;
        std::size_t kept = 0;
        for (int row = 0; row < m_nRows; ++row)
        {
            // Removing rows 1 and 3 of 5 moves row 2 to slot 1 and row 4 to slot 2, and 3 are
            // kept. A repeated or out-of-order index would never match, and those after it would
            // stay too.
            if (next < rows.size() && rows[next] == row)
            {
                ++next;
                continue;
            }
            // Rows ahead of the first removed one are already in place; moving a text onto itself
            // could lose it.
            if (kept != static_cast<std::size_t>(row))
            {
                std::move(m_cells.begin() + static_cast<std::ptrdiff_t>(row * columns),
                          m_cells.begin() + static_cast<std::ptrdiff_t>((row + 1) * columns),
                          m_cells.begin() + static_cast<std::ptrdiff_t>(kept * columns));
                if (tooltips)
                    m_tooltips[kept] = std::move(m_tooltips[static_cast<std::size_t>(row)]);
            }
            ++kept;
        }
        m_cells.resize(kept * columns);
        if (tooltips)
            m_tooltips.resize(kept);
        m_nRows = static_cast<int>(kept);
    };
    RemoveRows(rows, compact);
}

void CListModel::RemoveAllRows()
{
    if (m_nRows == 0)
        return;
    beginResetModel();
    m_cells.clear();
    m_tooltips.clear();
    m_nRows = 0;
    endResetModel();
}
