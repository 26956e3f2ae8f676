#pragma once

#include "journal/History.h"
#include "journal/JournalReader.h"
#include "text/CString.h"
#include "widgets/ResizableDlg.h"

#include <QString>
#include <functional>
#include <string>
#include <vector>

class CListView;
class QLabel;
class QPushButton;

// The rename history, one row per batch, newest first, with its state. "Undo" is enabled
// for a batch that can be undone and otherwise the window says why not; "Save as…" writes
// the moves a batch made to a tab-separated file. Modeless, but the owner takes no input
// while it is open. It holds the journals' heads only; a batch is read whole when needed.
class CHistoryDlg : public CResizableDlg
{
    Q_OBJECT

public:
    // undo runs once this window has closed, with the chosen batch's head and whether it is
    // the one "Undo last rename" takes.
    using UndoBatch = std::function<void(const JournalBatch& head, bool last)>;
    // heads: newest first, as ReadHistory gives them from folder; the rows are theirs, as
    // DescribeHistory tells them. folderError: why the folder could not be read, or empty.
    CHistoryDlg(CPrompter& prompter, std::string folder, std::vector<JournalBatch> heads,
                std::vector<HistoryItem> items, std::string folderError, UndoBatch undo);

    // Times to the second and counts as the user's locale writes them.
    static HistoryTexts LocaleTexts();
    static QString TimeText(std::int64_t seconds);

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
    void FitColumns(const std::vector<CString>& cells);
    // What the note says with no row selected.
    QString EmptyNote() const;

    std::string m_strFolder;
    std::vector<JournalBatch> m_heads;
    std::vector<HistoryItem> m_items;
    std::string m_strFolderError;
    UndoBatch m_undo;
};
