#pragma once

#include "text/CString.h"

#include <QAbstractTableModel>
#include <QString>
#include <vector>

// A report-style list's rows as the core's texts, with fixed column headings; what a
// CListView shows.
class CTextModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit CTextModel(QObject* parent = nullptr);

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Only before the first row; columns are fixed from then on.
    void AddColumn(const QString& heading);

    virtual CString GetItemText(int row, int column) const = 0;

protected:
    // Removes rows (ascending, without repeats) with compact, which drops them from the
    // model's own storage, and tells the views in the cheapest way.
    template <typename Compact> void RemoveRows(const std::vector<int>& rows, Compact compact)
    {
        if (rows.empty())
            return;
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

private:
    std::vector<QString> m_headings;
};
