#pragma once

#include "rename/PlanModel.h"
#include "rename/RenamePlan.h"
#include "widgets/ResizableDlg.h"

#include <QString>
#include <array>
#include <functional>
#include <vector>

class CListView;
class QProgressBar;
class QPushButton;

// Shows the rename plan before anything on disk changes: one row per file with its status.
// "Rename" is enabled only when every row is OK. Modeless, but the owner takes no input
// while it is open. It grows to show its rows whole, up to most of the screen.
class CConfirmDlg : public CResizableDlg
{
    Q_OBJECT

public:
    // renameFiles carries the renames out; it runs while this window is still open.
    CConfirmDlg(CPrompter& prompter, std::function<void()> renameFiles);

    bool Create(int templateId, QWidget* owner);

    // A reason, given for an entry that is not OK, becomes the tooltip of its row.
    void AddEntry(RenameStatus status, const CString& oldPath, const CString& newPath,
                  const CString& reason = {});
    // The same for a whole plan, in one batch of rows; the rows read the plan, which they
    // share, when they are shown.
    void AddEntries(const CRenamePlan& plan);
    // The rows of a plan, made ready on any thread, for AddRows to show at once: the plan
    // and which of its names are the longest, to measure.
    struct PlanRows
    {
        CRenamePlan m_plan;
        std::array<std::vector<std::size_t>, 2> m_longest; // old names, new names
    };
    static PlanRows MakeRows(const CRenamePlan& plan);
    void AddRows(PlanRows rows);
    void RemoveAllEntries();
    // What the rows show, until the window closes: then they let it go.
    const CRenamePlan& Plan() const { return m_planModel.Plan(); }
    void EnableRename();
    // While the plan is worked out: how many files are judged, on the buttons' line.
    void ShowProgress(int done, int total);
    void HideProgress();

    static CString StatusWord(RenameStatus status);

    // The choice of what the plan does with new names that clash, under the list: for a
    // plan of the file set, not for an undo. It comes from the settings file and is kept
    // there as the user changes it; `changed` is called when the plan is to be made again.
    // A counter pattern is checked as it is typed: while it is refused, the note beside it
    // says why, no plan is made and "Rename" stays disabled.
    void ShowClashChoice(QString settingsFile, std::function<void()> changed);
    // What the plan is to do with clashes, as chosen now.
    PlanClashes GetClashes() const { return m_clashes; }
    const CString& GetCounter() const { return m_strCounter; }
    // Writes the plan as a list of old and new paths, to be edited and read back as new names.
    void OnSaveList();
    // "Make missing folders", shown and kept with the clash choice.
    bool GetMakeFolders() const { return m_bMakeFolders; }

    QPushButton* m_renameButton = nullptr;
    QPushButton* m_saveListButton = nullptr;
    CListView* m_planListCtrl = nullptr;

protected:
    bool OnInitDialog() override;
    void OnSize(int cx, int cy) override;
    void OnOK() override;
    void OnCancel() override;

private:
    void Close();
    void OnClashChoice();
    void OnMakeFolders(bool checked);
    void PlaceProgress();
    // The widths of the widest old and of the widest new name among the rows.
    std::array<int, 2> NameWidths(const PlanRows& rows) const;
    void FitContent(const std::array<int, 2>& nameWidths);

    QProgressBar* m_pProgress = nullptr;
    CPlanModel m_planModel;

    std::function<void()> m_renameFiles;
    QString m_strSettingsFile;
    std::function<void()> m_clashChoiceChanged;
    PlanClashes m_clashes = ClashesMark;
    CString m_strCounter = " (%d)";
    bool m_bCounterRefused = false;
    bool m_bMakeFolders = false;
    bool m_bRenaming = false;
    int m_nBeforeWidth = 0; // what the name columns need for the rows so far
    int m_nAfterWidth = 0;
};
