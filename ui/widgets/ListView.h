#pragma once

#include "widgets/ListModel.h"

#include <QHeaderView>
#include <QTableView>
#include <vector>

// A report-style list: columns with headings, several rows selectable, no sorting. The
// columns share the width of the list in proportion to their widths, and follow it when it
// grows or shrinks; a column the user drags keeps its new share.
// A table, not a tree: a tree lays out and keeps an item for every row it has shown, which
// for a million rows holds the window at each reset and keeps tens of megabytes after.
class CListView : public QTableView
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

    // A column that does not share keeps its width as the list's changes.
    void InsertColumn(int column, const QString& heading, int width, bool shares = true);
    // A sharing column's part of the width, against the others' (their widths at first).
    void SetColumnShare(int column, int share);
    int GetItemCount() const { return m_pModel->rowCount(); }
    // The column headings.
    QHeaderView* header() const { return horizontalHeader(); }
    // Every row has this height.
    int RowHeight() const { return verticalHeader()->defaultSectionSize(); }
    // Every selected row, ascending.
    std::vector<int> GetSelectedRows() const;
    void SelectRow(int row, bool add = true);

signals:
    void keyDown(int key);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void changeEvent(QEvent* event) override;
    void reset() override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    bool viewportEvent(QEvent* event) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;

private:
    // Gives the sharing columns the width the others leave, in proportion to their shares.
    void FitColumns();
    void OnSectionResized(int column, int oldWidth, int newWidth);
    // One line of text a row, as a list has it.
    void FitRowHeight();
    // The hidden heading of the rows keeps room for every row it ever had; an emptied list
    // gets a new one, so that a million rows leave nothing behind.
    void RenewRowHeader();

    CListModel m_model;
    CTextModel* m_pModel = &m_model;
    std::vector<double> m_shares; // one a column; 0: keeps its width
    bool m_bFitting = false;
    // The most rows shown since the heading was made: a big list's is worth giving back.
    int m_nMostRows = 0;
    static constexpr int kRowsWorthGivingBack = 100000;
};
