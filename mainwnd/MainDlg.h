#pragma once

#include "platform/StringList.h"
#include "rename/ResizableDlg.h"
#include "rules/RenameScope.h"
#include "rules/RuleList.h"

#include <QIcon>
#include <memory>
#include <vector>

class CConfirmDlg;
class CListView;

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
    // Adds the files directly inside a folder, or the path itself when it is a file.
    void AddFolderFiles(const CString& path);
    // Rewrites both columns of every row from the file set, the scope and the chain.
    void UpdateLists();

    // Takes ownership of the rule; its description becomes the last row of the rule list.
    void AddRule(std::unique_ptr<CRule> rule);

    const CStringList& Files() const { return m_files; }
    const CRuleList& Rules() const { return m_rules; }
    RenameScope Scope() const { return m_scope; }

    void OnAddFiles();
    void OnDropFiles(const std::vector<CString>& paths);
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

    CConfirmDlg* ConfirmDlg() const { return m_pConfirmDlg.get(); }

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnCommand(int command) override;

    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void SetScope(RenameScope scope, int command);
    void FlushNewRows();
    // Rows ascending, without repeats; the files and their rows leave in one batch.
    void RemoveFiles(const std::vector<int>& rows);

    CListView* m_ruleListCtrl = nullptr;
    CListView* m_fileListCtrl = nullptr;
    QIcon m_hIcon;
    CStringList m_files;
    CRuleList m_rules;
    RenameScope m_scope = ScopeName;
    std::unique_ptr<CConfirmDlg> m_pConfirmDlg;
    int m_nRowsShown = 0; // rows of m_files already in the file list
};
