#pragma once

#include "platform/CString.h"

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

private:
    std::vector<QString> m_headings;
};
