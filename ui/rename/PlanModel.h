#pragma once

#include "widgets/TextModel.h"
#include "rename/RenamePlan.h"

// The confirmation window's rows: status, old and new path, read from the plan when a row
// is shown, so that a million rows cost nothing beside the plan. An entry with a reason has
// it as its tooltip.
class CPlanModel : public CTextModel
{
    Q_OBJECT

public:
    explicit CPlanModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    CString GetItemText(int row, int column) const override;

    // Rows for the plan's entries after those shown so far; the plan is shared, not copied.
    void AppendPlan(const CRenamePlan& plan);
    void RemoveAllRows();
    const CRenamePlan& Plan() const { return m_plan; }

    static CString StatusWord(RenameStatus status);

private:
    CRenamePlan m_plan;
};
