#pragma once

#include "platform/ListModel.h"

#include <QTreeView>
#include <vector>

// A report-style list: columns with headings, several rows selectable, no sorting.
class CListView : public QTreeView
{
    Q_OBJECT

public:
    explicit CListView(QWidget* parent = nullptr);

    // The list's own rows; what it shows unless SetTextModel gave it other rows.
    CListModel& Model() { return m_model; }
    const CListModel& Model() const { return m_model; }
    // Shows rows kept elsewhere (the caller keeps them alive); before the first column.
    void SetTextModel(CTextModel* model);
    const CTextModel& TextModel() const { return *m_pModel; }

    void InsertColumn(int column, const QString& heading, int width);
    int GetItemCount() const { return m_pModel->rowCount(); }
    // Every selected row, ascending.
    std::vector<int> GetSelectedRows() const;
    void SelectRow(int row, bool add = true);

signals:
    void keyDown(int key);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;

private:
    CListModel m_model;
    CTextModel* m_pModel = &m_model;
};
