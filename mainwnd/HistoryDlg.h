#pragma once

#include "journal/History.h"
#include "journal/JournalReader.h"
#include "rename/ResizableDlg.h"

#include <functional>
#include <vector>

class CListView;
class QLabel;
class QPushButton;

// The rename history, one row per batch, newest first, with its state. "Undo" is enabled
// for a batch that can be undone and otherwise the window says why not; "Save as…" writes
// the moves a batch made to a tab-separated file. Modeless, but the owner takes no input
// while it is open.
class CHistoryDlg : public CResizableDlg
{
    Q_OBJECT

public:
    // undo runs once this window has closed, with the chosen batch and whether it is the
    // one "Undo last rename" takes.
    using UndoBatch = std::function<void(const JournalBatch& batch, bool last)>;
    // history: newest first, as ReadHistory gives it.
    // The rows are the history's, as DescribeHistory tells them.
    CHistoryDlg(CPrompter& prompter, std::vector<JournalBatch> history,
                std::vector<HistoryItem> items, UndoBatch undo);

    // The selected row, or -1.
    int SelectedRow() const;

    CListView* m_historyListCtrl = nullptr;
    QPushButton* m_undoButton = nullptr;
    QPushButton* m_saveButton = nullptr;
    QLabel* m_noteCtrl = nullptr;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    void OnSelectionChanged();
    void OnSaveAs();

    std::vector<JournalBatch> m_history;
    std::vector<HistoryItem> m_items;
    UndoBatch m_undo;
};
