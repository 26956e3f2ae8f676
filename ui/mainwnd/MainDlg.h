#pragma once

#include "mainwnd/FileListModel.h"
#include "preview/PreviewRunner.h"
#include "rename/RenamePlan.h"
#include "rename/RenameRun.h"
#include "rules/RenameScope.h"
#include "rules/RuleList.h"
#include "session/RenameSession.h"
#include "sort/FileOrder.h"
#include "text/StringList.h"
#include "widgets/ResizableDlg.h"

#include <QIcon>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

class CConfirmDlg;
class CHistoryDlg;
class CListView;
class CNewNameDelegate;
struct JournalBatch;
class QMenu;
class QProgressBar;
class QTimer;

// The main window: the file set with its live preview, the rule chain, the scope menu.
class CMainDlg : public CResizableDlg
{
    Q_OBJECT

public:
    explicit CMainDlg(CPrompter& prompter, QWidget* parent = nullptr);
    ~CMainDlg() override;

    CString GetScopePart(const CString& path) const;
    CString GetNewPath(const CString& path) const;

    // Appends a path to the file set; its row appears at the next UpdateLists, which every
    // caller runs once after its last addition.
    void AddFile(const CString& path);
    // The same for many paths at once.
    void AddFiles(const CStringList& paths);
    // Adds the files directly inside a folder, or the path itself when it is a file. The
    // folder is read aside while the window answers, with its progress after a moment.
    // How many files came; -1 when the folder could not be read (the user is told why) or
    // its reading was stopped.
    int AddFolderFiles(const CString& path);
    // Rewrites both columns of every row from the file set, the scope and the chain. The
    // "After" column is worked out on worker threads and fills in as they finish.
    void UpdateLists();
    // Every "After" is shown.
    bool IsPreviewDone() const { return m_fileModel.GetPendingCount() == 0; }
    // Waits for the workers and shows what they found: for tests and measurements.
    void FinishPreview();
    // Where each batch is recorded before it runs; the user's state folder unless a test
    // gives another.
    void SetHistoryFolder(std::string folder) { m_session.SetHistoryFolder(std::move(folder)); }
    const std::string& GetHistoryFolder() const { return m_session.GetHistoryFolder(); }
    // Where rule sets are offered first, and the file of the recent ones; the user's
    // folders unless a test gives others.
    void SetRuleSetFolders(std::string folder, std::string recentFile)
    {
        m_strRuleSetFolder = std::move(folder);
        m_strRecentRuleSets = std::move(recentFile);
    }
    // Where the confirmation window keeps its choices; the window's settings file unless a
    // test gives another.
    void SetSettingsFile(QString file) { m_strSettingsFile = std::move(file); }
    // How long a folder is read before its progress shows; for tests.
    void SetFolderProgressDelay(int ms) { m_nFolderProgressDelayMs = ms; }
    // The threads that work out "After", from the next change on; 0: one per core.
    void SetPreviewWorkers(int workers) { m_preview.SetWorkers(workers); }

    // Takes ownership of the rule; its description becomes the last row of the rule list.
    void AddRule(std::unique_ptr<CRule> rule);

    const CStringList& Files() const { return m_files; }
    const CRuleList& Rules() const { return m_rules; }
    RenameScope Scope() const { return m_scope; }

    // A click on "Before": by name, then descending, then back to the order of arrival.
    // The file set takes the order shown, for numbering, the plan and the run.
    void OnSortByBefore();
    FileOrder GetFileOrder() const { return m_fileOrder; }

    void OnAddFiles();
    // The files directly inside a folder the user picks, as for a dropped folder.
    void OnAddFolder();
    void OnDropFiles(const std::vector<CString>& paths);
    // The paths the program was started with, taken as a drop of them would be; those that
    // are not found are named together in one message.
    void OpenPaths(const std::vector<CString>& paths);
    void OnClearFiles();
    void OnClearAllFiles();
    void OnRemoveRule();
    void OnClearAllRules();
    void OnFileListKeyDown(int key);
    void OnRuleListKeyDown(int key);
    void OnScopeName();
    void OnScopeNameExt();
    void OnScopeFullPath();
    void OnExit();
    void OnAbout();
    void OnAddRule();
    // Plans every rename and shows the plan in the confirmation window.
    void OnRenameFiles();
    // Carries the plan out; called by the confirmation window while it is open.
    void RenameFiles();
    // Shows how the newest rename not yet undone would be undone, in the confirmation window.
    void OnUndoLastRename();
    // Lists the batches of the history; one of them can be undone from there.
    void OnRenameHistory();
    void OnSaveRules();
    void OnLoadRules();
    // The rule set in the file takes the place of the chain, once the user agrees where the
    // chain has rules; false, with the reason shown, when the file is not a sound rule set,
    // and the chain is as it was. May come before the window is shown.
    bool LoadRuleSet(const CString& path);
    // The recent rule sets, newest first, as the File menu offers them.
    QMenu* RecentMenu() const { return m_pRecentMenu; }
    void UpdateRecentMenu();

    // Names by hand: the current row's new name edited in place (F2); the rules' names again
    // for the selected rows; names read from a list the user picks.
    void OnEditNewName();
    void OnUseRulesName();
    void OnNamesFromList();
    // The menu of the file list's rows.
    QMenu* FileRowMenu() const { return m_pRowMenu; }

    CConfirmDlg* ConfirmDlg() const { return m_pConfirmDlg.get(); }
    CHistoryDlg* HistoryDlg() const { return m_pHistoryDlg.get(); }

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnCommand(int command) override;

    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

    void OnSize(int cx, int cy) override;

private:
    void SetScope(RenameScope scope, int command);
    // Plans every rename, aside, into the open confirmation window, with its choices.
    void PlanIntoConfirmDlg();
    // The files of the folder, read on a worker; *error is its errno, ECANCELED when the
    // user stopped it or closed the window.
    CStringList ReadFolderAside(const CString& path, int* error);
    void FlushNewRows();
    // Shows the rows of files added since and works out their "After".
    void ShowNewFiles();
    // Works out "After" from this row on; whatever was under way stops.
    void StartPreview(int firstRow);
    void OnPreviewChunk(std::uint64_t generation, std::size_t first, CStringList texts,
                        const std::vector<CPreviewRunner::UnusableRow>& unusable);
    void OnPreviewFinished(std::uint64_t generation);
    // Records the batch, then moves it with progress; false when the user chose not to run
    // it without a record.
    bool RunBatch(const CRenamePlan& plan, const std::string& undoOf, QWidget* owner,
                  RenameRunResult* result);
    // Once the confirmation window closes, its plan is of no use; a big one is given back.
    void ReleasePlan();
    // Shows how the batch, given by its head, would be undone, in the confirmation window,
    // worked out aside; last: it is the newest rename not yet undone.
    void UndoBatch(JournalBatch head, bool last);
    // The OK entries of an undo shown in the confirmation window go back.
    void UndoFiles();
    void FreeAside(CRenamePlan plan);
    void UpdatePreviewProgress();
    void PlacePreviewProgress();
    // Rows ascending, without repeats; the files and their rows leave in one batch.
    void RemoveFiles(const std::vector<int>& rows);
    // The header's sort indicator shows the order, or none for an order that is none of
    // those it offers.
    void SetFileOrder(FileOrder order, bool shown);
    void SetRules(CRuleList rules);
    void SetUpNameEditing();
    void OnNewNameTyped(int row, const CString& text);
    // The rows (ascending) show the rules' names again, their typed names gone.
    void ShowRulesNames(const std::vector<int>& rows);
    // The last rule set saved or loaded: the next dialog starts there, and the recent list
    // has it first.
    void RememberRuleSet(const CString& path);
    CString RuleSetDefaultPath();

    CListView* m_ruleListCtrl = nullptr;
    CListView* m_fileListCtrl = nullptr;
    QIcon m_hIcon;
    // The file set, the chain and the scope are the session's; the window shows them and
    // asks the session for the plan, the run, undo and the history.
    CRenameSession m_session{HistoryFolder()};
    CStringList& m_files = m_session.Files();
    // For each file, a number that grows with every file added: the order of arrival,
    // whatever order the set stands in now.
    std::vector<std::uint64_t> m_arrival;
    std::uint64_t m_nNextArrival = 0;
    std::uint64_t m_nFilesChanged = 0; // counts the changes of the file set
    FileOrder m_fileOrder = OrderOfArrival;
    bool m_bSorting = false;
    bool m_bReadingHistory = false;
    CFileListModel m_fileModel{m_files, &m_session.TypedNames()};
    CNewNameDelegate* m_pNameDelegate = nullptr;
    QMenu* m_pRowMenu = nullptr;
    CRuleList& m_rules = m_session.Rules();
    RenameScope& m_scope = m_session.Scope();
    std::unique_ptr<CConfirmDlg> m_pConfirmDlg;
    QString m_strSettingsFile;
    std::stop_source* m_pPlanStop = nullptr; // while a plan for the window is worked out
    bool m_bPlanAgain = false;               // the window's choice changed meanwhile
    std::unique_ptr<CHistoryDlg> m_pHistoryDlg;
    CRenamePlan m_plan;       // what the confirmation window shows
    std::string m_strUndoOf;  // the batch that m_plan undoes; empty for a rename
    bool m_bUndoLast = false; // m_strUndoOf is the newest rename not yet undone
    // Frees a big undo plan off the window's thread once it is done with.
    std::jthread m_freeAside;
    std::string m_strRuleSetFolder;
    std::string m_strRecentRuleSets;
    CString m_strLastRuleSet;
    QMenu* m_pRecentMenu = nullptr;
    // A folder read in less time is done before a progress window could be read.
    int m_nFolderProgressDelayMs = 400;
    std::stop_source* m_pFolderStop = nullptr; // while a folder is read
    bool m_bEnding = false;                    // the window closed while a folder was read
    QProgressBar* m_pPreviewProgress = nullptr;
    QTimer* m_pPreviewProgressDelay = nullptr;
    std::uint64_t m_nPreviewGeneration = 0; // the results that may reach the rows; 0: none
    // Last, so that its workers have stopped before anything they report to goes.
    CPreviewRunner m_preview;
};
