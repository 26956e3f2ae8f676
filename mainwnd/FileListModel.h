#pragma once

#include "platform/PackedText.h"
#include "platform/StringList.h"
#include "platform/TextModel.h"
#include "rules/RenameScope.h"

#include <cstdint>
#include <vector>

// The main window's file list: "Before" is read from the file set when a row is shown, and
// "After" is kept packed, a row at a time as the workers deliver it. A row whose "After"
// is not worked out yet shows nothing there, never an old result.
class CFileListModel : public CTextModel
{
    Q_OBJECT

public:
    // The file set belongs to the window and outlives the model's rows.
    explicit CFileListModel(const CStringList& files, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    CString GetItemText(int row, int column) const override;

    void SetScope(RenameScope scope);
    // Rows for the files of the set that have none yet, their "After" still to come.
    void AddNewRows();
    // Rows ascending, without repeats; the file set has already lost them.
    void RemoveRowsSorted(const std::vector<int>& rows);
    void RemoveAllRows();
    // Every "After" is to be worked out again.
    void ForgetAfter();
    void SetAfter(std::size_t first, std::vector<CPackedText> texts);

    // The first row whose "After" is still to come, or rowCount() when none is.
    int FirstPendingRow() const;
    int GetPendingCount() const { return m_nPending; }

private:
    const CStringList& m_files;
    RenameScope m_scope = ScopeName;
    std::vector<CPackedText> m_after;
    std::vector<std::uint8_t> m_ready; // 1 where m_after holds the row's result
    int m_nPending = 0;
};
