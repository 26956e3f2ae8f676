/*
 * Keeps a table of texts for Qt views in one flat vector, row after row, each row as long as the
 * list of headings. Columns are added first and rows afterwards, since the place of a cell follows
 * from the number of headings. Changes to the cells are paired with the Qt signals that keep views
 * and their selections in step. A text stays a CString here and is made into a QString when a view
 * asks for it.
 */
#include "platform/ListModel.h"

#include "platform/QtText.h"

#include <algorithm>

CListModel::CListModel(QObject* parent) : QAbstractTableModel(parent) {}

int CListModel::rowCount(const QModelIndex& parent) const
{
    // Rows have no children. A tree view asks this with a row as parent, and any other answer
    // would give that row a table of its own beneath it.
    return parent.isValid() ? 0 : m_nRows;
}

int CListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_headings.size());
}

QVariant CListModel::data(const QModelIndex& index, int role) const
{
    // The tooltip is the same text as the cell, so one that is cut short on screen can still be
    // read whole.
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    return ToQString(Cell(index.row(), index.column()));
}

QVariant CListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= static_cast<int>(m_headings.size()))
        return {};
    return m_headings[static_cast<std::size_t>(section)];
}

void CListModel::AddColumn(const QString& heading)
{
    // A new heading widens the step from row to row, so cells stored earlier would be found at the
    // wrong row and column.
    Q_ASSERT(m_nRows == 0);
    const int column = static_cast<int>(m_headings.size());
    beginInsertColumns(QModelIndex(), column, column);
    m_headings.push_back(heading);
    endInsertColumns();
}

CString& CListModel::Cell(int row, int column)
{
    // No range check here; callers make sure of both numbers. With 3 columns, row 2, column 1 is
    // cell 2 * 3 + 1 = 7.
    return m_cells[static_cast<std::size_t>(row) * m_headings.size() +
                   static_cast<std::size_t>(column)];
}

const CString& CListModel::Cell(int row, int column) const
{
    return m_cells[static_cast<std::size_t>(row) * m_headings.size() +
                   static_cast<std::size_t>(column)];
}

int CListModel::AppendRow(const CString& text)
{
    AppendRows({text});
    return m_nRows - 1;
}

void CListModel::AppendRows(const std::vector<CString>& texts)
{
    if (texts.empty() || m_headings.empty())
        return;
    const int first = m_nRows;
    const int count = static_cast<int>(texts.size());
    beginInsertRows(QModelIndex(), first, first + count - 1);
    // The new cells start out empty; the texts go into column 0 and the other columns wait for
    // SetItemText or SetColumnTexts.
    m_cells.resize(m_cells.size() + texts.size() * m_headings.size());
    m_nRows += count;
    for (int i = 0; i < count; ++i)
        Cell(first + i, 0) = texts[static_cast<std::size_t>(i)];
    endInsertRows();
}

void CListModel::AppendRowCells(std::vector<CString> cells)
{
    const std::size_t columns = m_headings.size();
    if (columns == 0 || cells.size() < columns)
        return;
    // Only whole rows are taken: 7 cells in 3 columns make 2 rows, and the seventh cell is dropped
    // so that the vector stays a full rectangle.
    const int count = static_cast<int>(cells.size() / columns);
    cells.resize(static_cast<std::size_t>(count) * columns);
    beginInsertRows(QModelIndex(), m_nRows, m_nRows + count - 1);
    m_cells.insert(m_cells.end(), std::make_move_iterator(cells.begin()),
                   std::make_move_iterator(cells.end()));
    m_nRows += count;
    endInsertRows();
}

void CListModel::SetItemText(int row, int column, const CString& text)
{
    if (row < 0 || row >= m_nRows || column < 0 || column >= columnCount())
        return;
    Cell(row, column) = text;
    const QModelIndex at = index(row, column);
    emit dataChanged(at, at, {Qt::DisplayRole});
}

void CListModel::SetColumnTexts(int column, std::vector<CString> texts)
{
    if (column < 0 || column >= columnCount() || m_nRows == 0)
        return;
    // Texts beyond the last row are ignored, and rows beyond the last text keep what they had.
    const int count = std::min(m_nRows, static_cast<int>(texts.size()));
    for (int row = 0; row < count; ++row)
        Cell(row, column) = std::move(texts[static_cast<std::size_t>(row)]);
    if (count > 0)
        emit dataChanged(index(0, column), index(count - 1, column), {Qt::DisplayRole});
}

CString CListModel::GetItemText(int row, int column) const
{
    if (row < 0 || row >= m_nRows || column < 0 || column >= columnCount())
        return {};
    return Cell(row, column);
}

void CListModel::RemoveRow(int row)
{
    if (row < 0 || row >= m_nRows)
        return;
    RemoveRowsSorted({row});
}

// The row numbers must be ascending and without duplicates; a repeated number would also take the
// row that had moved up into its place. For {1, 2, 5}, row 5 goes first and then rows 1 to 2
// together, so the numbers still to be handled stay valid. A run that reaches outside the table is
// passed over whole.
void CListModel::RemoveRowsSorted(const std::vector<int>& rows)
{
    const auto columns = static_cast<std::ptrdiff_t>(m_headings.size());
    // From the back, one signal per run of neighbouring rows.
    std::size_t end = rows.size();
    while (end > 0)
    {
        std::size_t begin = end - 1;
        while (begin > 0 && rows[begin - 1] == rows[begin] - 1)
            --begin;
        const int first = rows[begin];
        const int last = rows[end - 1];
        if (first >= 0 && last < m_nRows)
        {
            beginRemoveRows(QModelIndex(), first, last);
            m_cells.erase(m_cells.begin() + first * columns,
                          m_cells.begin() + (last + 1) * columns);
            m_nRows -= last - first + 1;
            endRemoveRows();
        }
        end = begin;
    }
}

void CListModel::RemoveAllRows()
{
    if (m_nRows == 0)
        return;
    beginResetModel();
    m_cells.clear();
    m_nRows = 0;
    endResetModel();
}
