/*
 * Keeps the column headings of a table model and answers Qt's column queries from them, leaving
 * the rows to derived classes.
 */
#include "widgets/TextModel.h"

CTextModel::CTextModel(QObject* parent) : QAbstractTableModel(parent) {}

int CTextModel::columnCount(const QModelIndex& parent) const
{
    // Cells of a table have no children, so a valid parent has no columns.
    return parent.isValid() ? 0 : static_cast<int>(m_headings.size());
}

QVariant CTextModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= static_cast<int>(m_headings.size()))
        return {};
    return m_headings[static_cast<std::size_t>(section)];
}

void CTextModel::AddColumn(const QString& heading)
{
    Q_ASSERT(rowCount() == 0);
    // The new column goes last: after three headings its index is 3.
    const int column = static_cast<int>(m_headings.size());
    beginInsertColumns(QModelIndex(), column, column);
    m_headings.push_back(heading);
    endInsertColumns();
}
