/*
 * Runs the main window: a set of files, a list of rules, and each name before and after the rules.
 * m_files and m_rules hold the data and the two list controls mirror them row by row, so a change
 * must reach both sides. AddFile only extends m_files; FlushNewRows adds the missing rows and
 * UpdateLists writes the texts again. Renaming starts in OnRenameFiles, which shows the plan in a
 * confirmation window, and goes on in RenameFiles, which is handed to that window as its callback.
 */
#include "mainwnd/MainDlg.h"

#include "mainwnd/AboutDlg.h"
#include "platform/Files.h"
#include "platform/ListView.h"
#include "platform/Prompter.h"
#include "platform/QtText.h"
#include "platform/UriList.h"
#include "rename/ConfirmDlg.h"
#include "rename/RenamePlan.h"
#include "rename/RenameRun.h"
#include "res/ResourceIds.h"
#include "res/Resources.h"
#include "ruleedit/CasePage.h"
#include "ruleedit/CropPage.h"
#include "ruleedit/ReplacePage.h"
#include "ruleedit/RuleDlg.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QPushButton>
#include <numeric>

namespace
{

const QString kUriListMime = QStringLiteral("text/uri-list");

// The box after a run that stopped: what failed, then what became of the batch.
QString RunStoppedText(const CString& oldPath, const CString& newPath, const CString& error,
                       int moved, int total)
{
    // One arg() call puts in all three texts, so a "%2" inside a file name is not taken for a
    // placeholder.
    const QString failure = QStringLiteral("Could not rename \"%1\" to \"%2\": %3.")
                                .arg(ToQString(oldPath), ToQString(newPath), ToQString(error));
    const int left = total - moved;
    QString batch;
    // A single file that stopped the run cannot have been moved, so moved is not looked at.
    // Otherwise 1 of 3 gives "was renamed; the other 2 are", and 2 of 3 gives "were renamed; the
    // other one is".
    if (total == 1)
        batch = QStringLiteral("The file was not renamed; it is still in the list.");
    else if (moved == 0)
        batch = QStringLiteral("None of the %1 files were renamed; they are all still in the list.")
                    .arg(total);
    else
        batch = QStringLiteral("%1 of %2 files %3 renamed; the other %4 still in the list.")
                    .arg(QString::number(moved), QString::number(total),
                         moved == 1 ? QStringLiteral("was") : QStringLiteral("were"),
                         left == 1 ? QStringLiteral("one is") : QStringLiteral("%1 are").arg(left));
    return failure + QLatin1Char('\n') + batch;
}

} // namespace

CMainDlg::CMainDlg(CPrompter& prompter, QWidget* parent)
    : CResizableDlg(IDD_MAIN, prompter, parent), m_hIcon(LoadAppIcon())
{
    // Only the file list and its group grow in height. Everything below them moves down instead,
    // so the two lists never overlap when the window is resized.
    RegisterControl(IDC_TOPLINE, AnchorSizeX);
    RegisterControl(IDC_FILESGROUP, AnchorSizeX | AnchorSizeY);
    RegisterControl(IDC_FILELIST, AnchorSizeX | AnchorSizeY);
    RegisterControl(IDC_ADDFILES, AnchorMoveY);
    RegisterControl(IDC_CLEARALLFILES, AnchorMoveY);
    RegisterControl(IDC_CLEARFILES, AnchorMoveY);
    RegisterControl(IDC_RULESGROUP, AnchorSizeX | AnchorMoveY);
    RegisterControl(IDC_RULELIST, AnchorSizeX | AnchorMoveY);
    RegisterControl(IDC_ADDRULE, AnchorMoveY);
    RegisterControl(IDC_REMOVERULE, AnchorMoveY);
    RegisterControl(IDC_CLEARALLRULES, AnchorMoveY);
    RegisterControl(IDC_RENAMEFILES, AnchorMoveX | AnchorMoveY);
}

CMainDlg::~CMainDlg() = default;

bool CMainDlg::OnInitDialog()
{
    CResizableDlg::OnInitDialog();
    m_ruleListCtrl = GetItem<CListView>(IDC_RULELIST);
    m_fileListCtrl = GetItem<CListView>(IDC_FILELIST);
    setWindowIcon(m_hIcon);

    m_fileListCtrl->InsertColumn(0, QStringLiteral("Before"), 260);
    m_fileListCtrl->InsertColumn(1, QStringLiteral("After"), 260);
    m_ruleListCtrl->InsertColumn(0, QStringLiteral("Rule"), 520);
    CheckMenuRadioItem(ID_SCOPE_NAME, ID_SCOPE_FULLPATH, ID_SCOPE_NAME);

    connect(m_fileListCtrl, &CListView::keyDown, this, &CMainDlg::OnFileListKeyDown);
    connect(m_ruleListCtrl, &CListView::keyDown, this, &CMainDlg::OnRuleListKeyDown);
    // Every handler here takes no arguments and returns nothing, so one loop can connect them all.
    const std::pair<int, void (CMainDlg::*)()> buttons[] = {
        {IDC_ADDRULE, &CMainDlg::OnAddRule},
        {IDC_RENAMEFILES, &CMainDlg::OnRenameFiles},
        {IDC_ADDFILES, &CMainDlg::OnAddFiles},
        {IDC_CLEARFILES, &CMainDlg::OnClearFiles},
        {IDC_REMOVERULE, &CMainDlg::OnRemoveRule},
        {IDC_CLEARALLRULES, &CMainDlg::OnClearAllRules},
        {IDC_CLEARALLFILES, &CMainDlg::OnClearAllFiles},
    };
    for (const auto& [id, handler] : buttons)
        connect(GetItem<QPushButton>(id), &QPushButton::clicked, this, handler);
    return true;
}

CString CMainDlg::GetScopePart(const CString& path) const
{
    // The :: is needed: inside the class the plain name finds this member, which does not take a
    // scope.
    return ::GetScopePart(path, m_scope);
}

CString CMainDlg::GetNewPath(const CString& path) const
{
    return ::GetNewPath(path, m_scope, m_rules);
}

void CMainDlg::AddFile(const CString& path)
{
    // No row is made here, so a caller can add many files and pay for one refresh at the end.
    m_files.AddTail(path);
}

void CMainDlg::FlushNewRows()
{
    // New files go to the end, so the missing rows are the last ones: 10 files with 7 rows shown
    // need 3 more.
    if (m_nRowsShown == m_files.GetCount())
        return;
    // Empty rows: the refresh that follows writes both columns.
    const std::vector<CString> rows(static_cast<std::size_t>(m_files.GetCount() - m_nRowsShown));
    m_fileListCtrl->Model().AppendRows(rows);
    m_nRowsShown = m_files.GetCount();
}

void CMainDlg::UpdateLists()
{
    // First, so that there is a row for every text set below.
    FlushNewRows();
    std::vector<CString> before;
    std::vector<CString> after;
    before.reserve(static_cast<std::size_t>(m_files.GetCount()));
    after.reserve(static_cast<std::size_t>(m_files.GetCount()));
    for (const CString& path : m_files)
    {
        before.push_back(GetScopePart(path));
        // The rules see only the part of the path that the scope selects, the same text that
        // "Before" shows.
        after.push_back(m_rules.Apply(before.back()));
    }
    m_fileListCtrl->Model().SetColumnTexts(0, std::move(before));
    m_fileListCtrl->Model().SetColumnTexts(1, std::move(after));
}

void CMainDlg::AddRule(std::unique_ptr<CRule> rule)
{
    // The description is taken before the rule is moved away; after the move the pointer is null.
    m_ruleListCtrl->Model().AppendRow(rule->Describe());
    m_rules.Add(std::move(rule));
}

void CMainDlg::AddFolderFiles(const CString& path)
{
    // Takes a plain file as well as a folder, and passes over a path that does not exist. The
    // caller refreshes the lists.
    if (!PathExists(path))
        return;
    if (!IsFolder(path))
    {
        AddFile(path);
        return;
    }
    for (const CString& file : ListFolderFiles(path))
        AddFile(file);
}

void CMainDlg::OnAddFiles()
{
    CStringList chosen;
    if (!Prompter().GetOpenFileNames(this, QStringLiteral("Select files"),
                                     QStringLiteral("Files to rename (*)"), &chosen))
        return;
    for (const CString& path : chosen)
        AddFile(path);
    UpdateLists();
}

void CMainDlg::OnDropFiles(const std::vector<CString>& paths)
{
    for (const CString& path : paths)
    {
        if (!PathExists(path))
            continue;
        if (IsFolder(path))
        {
            // Each folder gets its own question, and a "no" skips that folder alone.
            const QString question = LoadResString(IDS_FOLDER_QUESTION).arg(ToQString(path));
            if (Prompter().MessageBox(this, QCoreApplication::applicationName(), question,
                                      PromptQuestion, PromptYesNo) == AnswerYes)
                AddFolderFiles(path);
            continue;
        }
        AddFile(path);
    }
    UpdateLists();
}

void CMainDlg::OnClearFiles()
{
    RemoveFiles(m_fileListCtrl->GetSelectedRows());
}

void CMainDlg::RemoveFiles(const std::vector<int>& rows)
{
    // Files added without a refresh have no rows yet. The rows must match the set before the same
    // indexes are removed from both.
    FlushNewRows();
    if (rows.empty())
        return;
    // The selection would otherwise be carried along through every removed row.
    m_fileListCtrl->clearSelection();
    m_fileListCtrl->Model().RemoveRowsSorted(rows);
    m_files.RemoveSorted(rows);
    m_nRowsShown = m_files.GetCount();
}

void CMainDlg::OnClearAllFiles()
{
    m_files.RemoveAll();
    m_fileListCtrl->Model().RemoveAllRows();
    // Must go back to 0 with the rows, or FlushNewRows would work out the wrong number of rows to
    // add.
    m_nRowsShown = 0;
}

void CMainDlg::OnRemoveRule()
{
    const std::vector<int> rows = m_ruleListCtrl->GetSelectedRows();
    m_ruleListCtrl->Model().RemoveRowsSorted(rows);
    // From the last to the first, so that the indexes still to come stay right: for {1, 3},
    // removing 1 first would turn rule 3 into rule 2.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        m_rules.RemoveAt(*it);
    UpdateLists();
}

void CMainDlg::OnClearAllRules()
{
    m_rules.RemoveAll();
    m_ruleListCtrl->Model().RemoveAllRows();
    UpdateLists();
}

void CMainDlg::OnFileListKeyDown(int key)
{
    if (key == Qt::Key_Delete)
        OnClearFiles();
}

void CMainDlg::OnRuleListKeyDown(int key)
{
    if (key == Qt::Key_Delete)
        OnRemoveRule();
}

void CMainDlg::SetScope(RenameScope scope, int command)
{
    // Set before the refresh, which reads it through GetScopePart.
    m_scope = scope;
    UpdateLists();
    CheckMenuRadioItem(ID_SCOPE_NAME, ID_SCOPE_FULLPATH, command);
}

void CMainDlg::OnScopeName()
{
    SetScope(ScopeName, ID_SCOPE_NAME);
}

void CMainDlg::OnScopeNameExt()
{
    SetScope(ScopeNameExt, ID_SCOPE_NAMEEXT);
}

void CMainDlg::OnScopeFullPath()
{
    SetScope(ScopeFullPath, ID_SCOPE_FULLPATH);
}

void CMainDlg::OnExit()
{
    EndDialog(QDialog::Rejected);
}

void CMainDlg::OnAbout()
{
    CAboutDlg about(Prompter(), this);
    about.DoModal();
}

void CMainDlg::OnAddRule()
{
    CRuleDlg dialog(Prompter(), this);
    CCropPage cropPage(Prompter());
    CReplacePage replacePage(Prompter());
    CCasePage casePage(Prompter());
    // The dialog gets the addresses of these local pages, so they have to live until DoModal has
    // returned.
    dialog.AddPage("Replace", &replacePage, IDD_REPLACEPAGE);
    dialog.AddPage("Crop", &cropPage, IDD_CROPPAGE);
    dialog.AddPage("Case", &casePage, IDD_CASEPAGE);
    // The sample is the last file's name after the present rules, which is what a rule added at
    // the end will be given to work on.
    if (!m_files.IsEmpty())
        dialog.SetSampleName(m_rules.Apply(GetScopePart(m_files[m_files.GetCount() - 1])));
    // The dialog ends with this method, so the list gets a copy of the rule that it can own.
    if (dialog.DoModal() == QDialog::Accepted && dialog.GetRule())
        AddRule(dialog.GetRule()->Clone());
    UpdateLists();
}

void CMainDlg::OnRenameFiles()
{
    FlushNewRows();
    // An earlier confirmation window is destroyed by this assignment. The callback may hold this,
    // as the window belongs to this object.
    m_pConfirmDlg = std::make_unique<CConfirmDlg>(Prompter(), [this] { RenameFiles(); });
    if (!m_pConfirmDlg->Create(IDD_CONFIRM, this))
    {
        // Without the window there is no plan to accept; the main window stays usable.
        m_pConfirmDlg.reset();
        return;
    }
    m_pConfirmDlg->show();
    // With no files the window stays open and empty, and EnableRename is not called.
    if (m_files.IsEmpty())
        return;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const std::vector<RenamePlanEntry> plan = PlanRenames(m_files, m_scope, m_rules);
    m_pConfirmDlg->AddEntries(plan);
    QGuiApplication::restoreOverrideCursor();
    // One entry that is not OK is enough to keep the whole batch from being started.
    if (PlanIsAllOK(plan))
        m_pConfirmDlg->EnableRename();
}

void CMainDlg::RenameFiles()
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // The run is given the files, scope and rules and not the plan that was shown, so these must
    // not change while the confirmation window is open.
    const RenameRunResult result = RunRenames(m_files, m_scope, m_rules);
    QGuiApplication::restoreOverrideCursor();
    // The confirmation window owns the box, so nothing else can start meanwhile.
    QWidget* owner = m_pConfirmDlg ? static_cast<QWidget*>(m_pConfirmDlg.get()) : this;
    // The index of the file that failed, negative when none did. The files before it have been
    // moved, so it is also the number of moves made.
    if (result.m_nFailed >= 0)
    {
        // A reference into m_files: the text must be made before RemoveFiles changes the set.
        const CString& failed = m_files[result.m_nFailed];
        const QString text = RunStoppedText(failed, GetNewPath(failed), result.m_strError,
                                            result.m_nFailed, m_files.GetCount());
        // The moved files are gone from their old names; what is left can be run again.
        std::vector<int> moved(static_cast<std::size_t>(result.m_nFailed));
        // The rows 0 to m_nFailed - 1: after a failure at 2, rows 0 and 1 go and the failed file
        // becomes row 0.
        std::iota(moved.begin(), moved.end(), 0);
        RemoveFiles(moved);
        Prompter().MessageBox(owner, QStringLiteral("Error moving file"), text, PromptInformation,
                              PromptOk);
        return;
    }
    // Every file has moved, so the old paths in the list no longer lead to them.
    OnClearAllFiles();
    Prompter().MessageBox(owner, QCoreApplication::applicationName(),
                          QStringLiteral("All files renamed..."), PromptInformation, PromptOk);
}

void CMainDlg::OnOK()
{
    // Enter never starts a command here.
}

void CMainDlg::OnCancel()
{
    // Closing the window takes the same way out as the Exit command.
    OnExit();
}

void CMainDlg::OnCommand(int command)
{
    switch (command)
    {
    case ID_APP_EXIT:
        OnExit();
        break;
    case ID_APP_ABOUT:
        OnAbout();
        break;
    case ID_SCOPE_NAME:
        OnScopeName();
        break;
    case ID_SCOPE_NAMEEXT:
        OnScopeNameExt();
        break;
    case ID_SCOPE_FULLPATH:
        OnScopeFullPath();
        break;
    // Commands that are not known here are ignored.
    default:
        break;
    }
}

void CMainDlg::dragEnterEvent(QDragEnterEvent* event)
{
    // Without this acceptance Qt sends no drop, so data other than a list of URLs never reaches
    // dropEvent.
    if (event->mimeData()->hasFormat(kUriListMime))
        event->acceptProposedAction();
}

void CMainDlg::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasFormat(kUriListMime))
        event->acceptProposedAction();
}

void CMainDlg::dropEvent(QDropEvent* event)
{
    // The raw bytes of the URLs: QUrl would decode names that are not UTF-8 lossily.
    const QByteArray data = event->mimeData()->data(kUriListMime);
    // The paths are copied out of the event, which is gone by the time the queued call runs.
    std::vector<CString> paths;
    for (const std::string& path :
         ParseUriList(std::string_view(data.constData(), static_cast<std::size_t>(data.size()))))
        paths.push_back(CString::FromUtf8(path));
    event->acceptProposedAction();
    // The file manager waits for the drop to end; the folder questions come after it.
    QMetaObject::invokeMethod(
        this, [this, paths = std::move(paths)] { OnDropFiles(paths); }, Qt::QueuedConnection);
}
