#pragma once

#include "text/StringList.h"
#include "widgets/TextModel.h"
#include "preview/PreviewRunner.h"
#include "rules/RenameScope.h"
#include "rules/TypedNames.h"

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

// The main window's file list: "Before" is read from the file set when a row is shown, and
// "After" is kept packed in the blocks the workers deliver, so that a million rows cost no
// allocation each. A row whose "After" is not worked out yet shows nothing there, never an
// old result. A row on which a rule gave up for the work it needed has a warning beside
// its "After", and its tooltip says why. A name typed by hand is shown in italics with a pen,
// and can be edited in place.
class CFileListModel : public CTextModel
{
    Q_OBJECT

public:
    // The file set and the typed names belong to the window and outlive the model's rows.
    explicit CFileListModel(const CStringList& files, const CTypedNames* typed = nullptr,
                            QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // "After" can be edited once it is shown; what is typed goes to newNameTyped.
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    // The row's new name was typed by hand.
    bool IsTyped(int row) const;
    CString GetItemText(int row, int column) const override;

    void SetScope(RenameScope scope);
    // Rows for the files of the set that have none yet, their "After" still to come.
    void AddNewRows();
    // Rows ascending, without repeats; the file set has already lost them.
    void RemoveRowsSorted(const std::vector<int>& rows);
    void RemoveAllRows();
    // The file set now stands in this order: row i shows what row order[i] showed, its
    // "After" with it.
    void PermuteRows(const std::vector<std::size_t>& order);
    // Every "After" is to be worked out again.
    void ForgetAfter();
    // "After" of the rows from first on, one text each; unusable: the rows among them
    // (counted from first) that a rule could not name, with why.
    void SetAfter(std::size_t first, CStringList texts,
                  const std::vector<CPreviewRunner::UnusableRow>& unusable = {});
    // Why a rule could not name the row's file (its pattern needed too much work, the file
    // holds no value the rule reads), or empty.
    CString GetUnusableReason(int row) const;

    // The "After" texts shown now, for another thread to read while the rows change: true
    // with the text of the row, false where it is still to come or a rule gave up on it
    // (the plan then learns that by itself).
    std::function<bool(std::size_t row, CString& text)> ShownAfter() const;

    // The first row whose "After" is still to come, or rowCount() when none is.
    int FirstPendingRow() const;
    int GetPendingCount() const { return m_nPending; }

signals:
    void newNameTyped(int row, const CString& text);

private:
    // Where a row's "After" is: a text of one of the blocks.
    struct RowText
    {
        std::uint32_t block = kPending;
        std::uint32_t index = 0;
        std::uint32_t reason = 0; // 1 + its index in m_reasons; 0 for a usable name
    };
    static constexpr std::uint32_t kPending = UINT32_MAX;

    // Packs the texts still in use into fresh blocks once most of what they hold is gone.
    void DropUnusedBlocks();

    const CStringList& m_files;
    const CTypedNames* m_pTyped;
    RenameScope m_scope = ScopeName;
    std::vector<CStringList> m_blocks;
    std::vector<RowText> m_rows;
    // The few texts of why a row is unusable, each kept once.
    std::vector<CString> m_reasons;
    std::unordered_map<CString, std::uint32_t> m_reasonIds;
    int m_nPending = 0;
    std::size_t m_nBlockTexts = 0; // texts the blocks hold, used by a row or not
};
