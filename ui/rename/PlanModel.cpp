#include "rename/PlanModel.h"

#include "rename/StatusWord.h"
#include "widgets/QtText.h"

CPlanModel::CPlanModel(QObject* parent) : CTextModel(parent) {}

CString CPlanModel::StatusWord(RenameStatus status)
{
    return ::StatusWord(status);
}

int CPlanModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_plan.size());
}

QVariant CPlanModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() ||
        (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    const auto row = static_cast<std::size_t>(index.row());
    if (role == Qt::ToolTipRole)
    {
        const CString reason = m_plan.GetReason(row);
        if (!reason.IsEmpty())
            return ToQString(reason);
        // A move that waits for another, or goes through a temporary name, says so.
        if (const CString note = m_plan.GetNote(row); !note.IsEmpty())
            return ToQString(note);
    }
    return ToQString(GetItemText(index.row(), index.column()));
}

CString CPlanModel::GetItemText(int row, int column) const
{
    if (row < 0 || row >= rowCount())
        return {};
    const auto entry = static_cast<std::size_t>(row);
    switch (column)
    {
    case 0:
        return StatusWord(m_plan.GetStatus(entry));
    case 1:
        return m_plan.GetOldPath(entry);
    case 2:
        return m_plan.GetNewPath(entry);
    default:
        return {};
    }
}

void CPlanModel::AppendPlan(const CRenamePlan& plan)
{
    if (plan.empty())
        return;
    const int first = rowCount();
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(plan.size()) - 1);
    if (m_plan.empty())
        m_plan = plan;
    else
    {
        for (const RenamePlanEntry& entry : plan)
            m_plan.push_back(entry);
    }
    endInsertRows();
}

void CPlanModel::RemoveAllRows()
{
    if (m_plan.empty())
        return;
    beginResetModel();
    m_plan.clear();
    endResetModel();
}
