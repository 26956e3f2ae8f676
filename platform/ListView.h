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

    CListModel& Model() { return m_model; }
    const CListModel& Model() const { return m_model; }

    void InsertColumn(int column, const QString& heading, int width);
    int GetItemCount() const { return m_model.rowCount(); }
    // Every selected row, ascending.
    std::vector<int> GetSelectedRows() const;
    void SelectRow(int row, bool add = true);

signals:
    void keyDown(int key);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    CListModel m_model;
};
