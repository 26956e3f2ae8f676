/*
 * Feeds a two-column list from a file set it only refers to and from the results it holds itself.
 * The size of m_after is the number of rows; m_ready has the same size, and m_nPending is the
 * count of zeros in it, so the three must change together. AddNewRows makes pending rows, SetAfter
 * fills them, ForgetAfter makes them all pending again, and FirstPendingRow tells where work is
 * still to be done.
 */
#include "mainwnd/FileListModel.h"

#include "platform/QtText.h"

#include <algorithm>

CFileListModel::CFileListModel(const CStringList& files, QObject* parent)
    : CTextModel(parent), m_files(files)
{
}

int CFileListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_after.size());
}

QVariant CFileListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    return ToQString(GetItemText(index.row(), index.column()));
}

CString CFileListModel::GetItemText(int row, int column) const
{
    if (row < 0 || row >= rowCount())
        return {};
    const auto at = static_cast<std::size_t>(row);
    if (column == 0)
        return GetScopePart(m_files[row], m_scope);
    if (column == 1 && m_ready[at])
        return m_after[at].Get();
    return {};
}

void CFileListModel::SetScope(RenameScope scope)
{
    m_scope = scope;
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::DisplayRole, Qt::ToolTipRole});
}

void CFileListModel::AddNewRows()
{
    const int first = rowCount();
    // With 5 files and 3 rows this inserts rows 3 and 4. The files must have been added at the end
    // of the set.
    const int count = m_files.GetCount() - first;
    if (count <= 0)
        return;
    beginInsertRows(QModelIndex(), first, first + count - 1);
    m_after.resize(static_cast<std::size_t>(m_files.GetCount()));
    m_ready.resize(m_after.size(), 0);
    m_nPending += count;
    endInsertRows();
}

void CFileListModel::RemoveRowsSorted(const std::vector<int>& rows)
{
    if (rows.empty())
        return;
    // One pass closes the gaps: removing rows {1, 3} of 5 moves row 2 to 1 and row 4 to 2. kept
    // never passes row, so nothing is overwritten before it is read.
    const auto compact = [&]
    {
        std::size_t next = 0;
        std::size_t kept = 0;
        for (std::size_t row = 0; row < m_after.size(); ++row)
        {
            if (next < rows.size() && rows[next] == static_cast<int>(row))
            {
                ++next;
                // A removed row that was still pending must leave the count as well.
                m_nPending -= m_ready[row] ? 0 : 1;
                continue;
            }
            if (kept != row)
            {
                m_after[kept] = std::move(m_after[row]);
                m_ready[kept] = m_ready[row];
            }
            ++kept;
        }
        m_after.resize(kept);
        m_ready.resize(kept);
    };
    // Counts the unbroken stretches: {2, 3, 4} is one, {2, 3, 7} is two.
    std::size_t runs = 1;
    for (std::size_t i = 1; i < rows.size(); ++i)
        runs += rows[i] != rows[i - 1] + 1 ? 1 : 0;
    if (runs == 1)
    {
        beginRemoveRows(QModelIndex(), rows.front(), rows.back());
        compact();
        endRemoveRows();
        return;
    }
    // Many separate runs would each make the view and its selection walk the rows again.
    beginResetModel();
    compact();
    endResetModel();
}

void CFileListModel::RemoveAllRows()
{
    if (m_after.empty())
        return;
    beginResetModel();
    m_after.clear();
    m_ready.clear();
    m_nPending = 0;
    endResetModel();
}

void CFileListModel::ForgetAfter()
{
    if (m_after.empty())
        return;
    std::fill(m_ready.begin(), m_ready.end(), 0);
    std::vector<CPackedText>(m_after.size()).swap(m_after); // the old texts' memory goes too
    m_nPending = rowCount();
    emit dataChanged(index(0, 1), index(rowCount() - 1, 1), {Qt::DisplayRole, Qt::ToolTipRole});
}

void CFileListModel::SetAfter(std::size_t first, std::vector<CPackedText> texts)
{
    if (first >= m_after.size() || texts.empty())
        return;
    // Texts beyond the last row are dropped: with 10 rows, 5 texts from row 8 fill only rows 8 and
    // 9.
    const std::size_t last = std::min(m_after.size(), first + texts.size());
    for (std::size_t row = first; row < last; ++row)
    {
        // Only a row that was pending lowers the count, so delivering a row twice does no harm to
        // it.
        m_nPending -= m_ready[row] ? 0 : 1;
        m_after[row] = std::move(texts[row - first]);
        m_ready[row] = 1;
    }
    emit dataChanged(index(static_cast<int>(first), 1), index(static_cast<int>(last) - 1, 1),
                     {Qt::DisplayRole, Qt::ToolTipRole});
}

int CFileListModel::FirstPendingRow() const
{
    if (m_nPending == 0)
        return rowCount();
    const auto found = std::find(m_ready.begin(), m_ready.end(), std::uint8_t{0});
    return static_cast<int>(found - m_ready.begin());
}
