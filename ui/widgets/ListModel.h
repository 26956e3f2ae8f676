#pragma once

#include "widgets/TextModel.h"

#include <vector>

// Text-only rows for a report-style list. Cells are stored flat, row after row, so 100,000
// rows cost no per-row objects; batch operations signal the view once. Cells keep the core's
// text and are converted for display only when the view asks for a row it shows. A row may
// carry a tooltip of its own; until one does, no row pays for them.
class CListModel : public CTextModel
{
    Q_OBJECT

public:
    explicit CListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Appends one row with the text of column 0; the other columns stay empty.
    int AppendRow(const CString& text);
    void AppendRows(const std::vector<CString>& texts);
    // Appends whole rows: cells holds every column of the first row, then the next row.
    // tooltips is empty or holds one text per row; a row without one shows its cell's text.
    void AppendRowCells(std::vector<CString> cells, std::vector<CString> tooltips = {});
    // Rewrites a whole column; texts[i] goes to row i.
    void SetColumnTexts(int column, std::vector<CString> texts);
    CString GetItemText(int row, int column) const override;

    // Rows in ascending order, without repeats.
    void RemoveRowsSorted(const std::vector<int>& rows);
    void RemoveAllRows();

private:
    CString& Cell(int row, int column);
    const CString& Cell(int row, int column) const;

    std::vector<CString> m_cells;
    std::vector<CString> m_tooltips; // empty, or one per row
    int m_nRows = 0;
};
