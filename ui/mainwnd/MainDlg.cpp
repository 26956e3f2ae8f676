/*
 * Keeps the files to rename, the chain of rules and the two lists on screen in step, and turns
 * them into a plan the user confirms before a file moves. Changes to files, rules or scope lead to
 * a background preview whose results come back as queued calls marked with a generation number.
 * Long work goes through RunAside, which runs a nested event loop, so handlers can be entered
 * again meanwhile and flags such as m_bSorting and m_bReadingHistory guard against it. Rename and
 * undo share m_plan, the confirmation window and RunBatch; a non-empty m_strUndoOf marks the plan
 * as an undo.
 */
#include "mainwnd/MainDlg.h"

#include "files/Files.h"
#include "files/SaveFile.h"
#include "files/UriList.h"
#include "journal/BatchEntries.h"
#include "journal/History.h"
#include "journal/JournalReader.h"
#include "journal/JournalWriter.h"
#include "journal/StrandedSteps.h"
#include "journal/UndoPlan.h"
#include "mainwnd/AboutDlg.h"
#include "mainwnd/HistoryDlg.h"
#include "mainwnd/NewNameDelegate.h"
#include "mainwnd/WindowPlacement.h"
#include "names/NameList.h"
#include "parallel/FreeMemory.h"
#include "rename/ConfirmDlg.h"
#include "rename/RenamePlan.h"
#include "rename/RenameRun.h"
#include "res/ResourceIds.h"
#include "res/Resources.h"
#include "ruleedit/CasePage.h"
#include "ruleedit/CharactersPage.h"
#include "ruleedit/CropPage.h"
#include "ruleedit/MetadataPage.h"
#include "ruleedit/NumberPage.h"
#include "ruleedit/ReplacePage.h"
#include "ruleedit/RuleDlg.h"
#include "rules/RecentRuleSets.h"
#include "rules/RuleSet.h"
#include "widgets/InputBlock.h"
#include "widgets/ListView.h"
#include "widgets/Prompter.h"
#include "widgets/QtText.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <numeric>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>

namespace
{

const QString kUriListMime = QStringLiteral("text/uri-list");

// What became of the batch after a run that stopped part-way.
QString BatchText(int moved, int total)
{
    // With 3 of 5 moved, left is 2 and the text ends "the other 2 are still in the list"; with 4
    // of 5 it ends "the other one is still in the list". Callers come here only when a run names a
    // failed entry.
    const int left = total - moved;
    // A batch of one is told apart before moved is looked at, so that it does not read "None of
    // the 1 files".
    if (total == 1)
        return QStringLiteral("The file was not renamed; it is still in the list.");
    if (moved == 0)
        return QStringLiteral("None of the %1 files were renamed; they are all still in the list.")
            .arg(total);
    return QStringLiteral("%1 of %2 files %3 renamed; the other %4 still in the list.")
        .arg(QString::number(moved), QString::number(total),
             moved == 1 ? QStringLiteral("was") : QStringLiteral("were"),
             left == 1 ? QStringLiteral("one is") : QStringLiteral("%1 are").arg(left));
}

// The box after a run that stopped: what failed, then what became of the batch.
QString RunStoppedText(const CString& oldPath, const CString& newPath, const CString& error,
                       int moved, int total)
{
    // The three texts go into one arg() call, which replaces all markers in a single pass. With
    // chained calls a path that itself contains "%2" would have the next text put into it.
    const QString failure = QStringLiteral("Could not rename \"%1\" to \"%2\": %3.")
                                .arg(ToQString(oldPath), ToQString(newPath), ToQString(error));
    return failure + QLatin1Char('\n') + BatchText(moved, total);
}

// Runs work on a thread of its own while the event loop goes on here, so that the windows
// repaint and answer; tick runs every 50 ms meanwhile. Returns once work has returned.
void RunAside(const std::function<void()>& work, const std::function<void()>& tick)
{
    // The thread is declared last, so it is destroyed first: its destructor joins, and neither the
    // loop nor what work captured by reference can go away while work still uses it. Callers rely
    // on this to hand in lambdas over their own locals and to read the results straight after the
    // call.
    QEventLoop loop;
    QTimer timer;
    timer.setInterval(50);
    // The timer lives on the calling thread, so tick runs there and may touch widgets. work runs
    // on the other thread and may not; what the two share has to be atomic.
    QObject::connect(&timer, &QTimer::timeout, tick);
    timer.start();
    std::jthread thread(
        [&]
        {
            work();
            // The quit is posted, not called. If work returns before exec() has begun, the event
            // waits in the queue and ends the loop as soon as it runs; a direct quit() at that
            // moment would be lost and the loop would go on for good.
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
    loop.exec();
}

QString HistoryUnreadable(const std::string& folder, const std::string& error)
{
    return QStringLiteral("The rename history in \"%1\" cannot be read: %2.")
        .arg(ToQString(CString::FromUtf8(folder)), ToQString(CString::FromUtf8(error)));
}

// A shorter list is sorted before the click is felt.
constexpr int kSortAsideFiles = 20'000;

// A run of fewer moves is over before a progress window could be read.
constexpr std::size_t kRunProgressMoves = 300;

} // namespace

CMainDlg::CMainDlg(CPrompter& prompter, QWidget* parent)
    : CResizableDlg(IDD_MAIN, prompter, parent), m_hIcon(LoadAppIcon()),
      m_strRuleSetFolder(RuleSetFolder()), m_strRecentRuleSets(CRecentRuleSets::DefaultFile())
{
    // Only the file group and its list grow in height. What lies beneath them moves down by the
    // same amount, so a taller window shows more files, not more rules.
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

// Defaulted here, where the includes make the window classes complete types, which std::unique_ptr
// needs in order to delete what it holds.
CMainDlg::~CMainDlg() = default;

bool CMainDlg::OnInitDialog()
{
    CResizableDlg::OnInitDialog();
    // Both list pointers are set here and used elsewhere without a null check, so code that
    // touches a list must not run before the window is created. LoadRuleSet, which may be called
    // earlier, calls Create() first for that reason.
    m_ruleListCtrl = GetItem<CListView>(IDC_RULELIST);
    m_fileListCtrl = GetItem<CListView>(IDC_FILELIST);
    m_fileListCtrl->SetTextModel(&m_fileModel);
    setWindowIcon(m_hIcon);

    // Beside the file buttons while "After" is worked out. It shows only when the work is
    // long enough to be seen, and never takes the focus.
    m_pPreviewProgress = new QProgressBar(GetDlgItem(IDC_CLEARALLFILES)->parentWidget());
    m_pPreviewProgress->setObjectName(QStringLiteral("previewProgress"));
    m_pPreviewProgress->setFormat(QStringLiteral("New names: %p%"));
    m_pPreviewProgress->setAccessibleName(QStringLiteral("New names"));
    m_pPreviewProgress->setFocusPolicy(Qt::NoFocus);
    m_pPreviewProgress->hide();
    // UpdatePreviewProgress starts this timer when work begins and stops it when the work is done,
    // so a preview that takes less than 150 ms does not make the bar flash. The bar is placed at
    // the moment it shows, because OnSize leaves a hidden bar where it was.
    m_pPreviewProgressDelay = new QTimer(this);
    m_pPreviewProgressDelay->setSingleShot(true);
    m_pPreviewProgressDelay->setInterval(150);
    connect(m_pPreviewProgressDelay, &QTimer::timeout, this,
            [this]
            {
                if (IsPreviewDone())
                    return;
                PlacePreviewProgress();
                m_pPreviewProgress->show();
            });

    m_fileListCtrl->InsertColumn(0, QStringLiteral("Before"), 260);
    m_fileListCtrl->InsertColumn(1, QStringLiteral("After"), 260);
    // Only "Before" sorts; the header's own turn of the indicator is set right at once.
    m_fileListCtrl->header()->setSectionsClickable(true);
    connect(m_fileListCtrl->header(), &QHeaderView::sectionClicked, this,
            [this](int section)
            {
                if (section == 0)
                    OnSortByBefore();
                else
                    SetFileOrder(m_fileOrder, m_fileListCtrl->header()->isSortIndicatorShown());
            });
    m_ruleListCtrl->InsertColumn(0, QStringLiteral("Rule"), 520);
    CheckMenuRadioItem(ID_SCOPE_NAME, ID_SCOPE_FULLPATH, ID_SCOPE_NAME);

    // The list is read as the submenu opens: another window may have changed it.
    if (QAction* recent = MenuAction(ID_RULES_RECENT))
    {
        m_pRecentMenu = new QMenu(this);
        recent->setMenu(m_pRecentMenu);
        connect(m_pRecentMenu, &QMenu::aboutToShow, this, &CMainDlg::UpdateRecentMenu);
    }

    SetUpNameEditing();

    connect(m_fileListCtrl, &CListView::keyDown, this, &CMainDlg::OnFileListKeyDown);
    connect(m_ruleListCtrl, &CListView::keyDown, this, &CMainDlg::OnRuleListKeyDown);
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

// The leading :: picks the free function. This member has the same name and hides it, so an
// unqualified call would look no further than the class and not compile; GetNewPath below needs it
// for the same reason.
CString CMainDlg::GetScopePart(const CString& path) const
{
    return ::GetScopePart(path, m_scope);
}

CString CMainDlg::GetNewPath(const CString& path) const
{
    return ::GetNewPath(path, m_scope, m_rules);
}

// Adds to the list alone; the model's rows and the new names follow when the caller ends with
// ShowNewFiles(). A loop over many paths thus costs one update, not one for each file.
void CMainDlg::AddFile(const CString& path)
{
    m_files.AddTail(path);
    // m_arrival runs parallel to m_files: entry i is the number file i got when it came. The
    // numbers travel with their files through sorting and removal, which is how the order of
    // arrival can be brought back. Clearing the list does not reset m_nNextArrival, so a number is
    // not given twice.
    m_arrival.push_back(m_nNextArrival++);
    // OnSortByBefore compares this counter before and after a sort to learn whether the list
    // changed meanwhile, so whatever changes m_files has to raise it.
    ++m_nFilesChanged;
    // The newcomers stand at the end, so the list is no longer in the order the header
    // showed.
    if (m_fileOrder != OrderOfArrival)
        SetFileOrder(OrderOfArrival, false);
}

void CMainDlg::AddFiles(const CStringList& paths)
{
    if (paths.IsEmpty())
        return;
    // A million names from a folder join in one step, not one by one.
    m_files.AddTail(paths);
    // With three files numbered 0 to 2 and m_nNextArrival at 3, two more paths make the vector
    // five long; iota writes 3 and 4 into the new places and the next number becomes 5.
    const std::size_t first = m_arrival.size();
    m_arrival.resize(first + static_cast<std::size_t>(paths.GetCount()));
    std::iota(m_arrival.begin() + static_cast<std::ptrdiff_t>(first), m_arrival.end(),
              m_nNextArrival);
    m_nNextArrival += static_cast<std::uint64_t>(paths.GetCount());
    ++m_nFilesChanged;
    if (m_fileOrder != OrderOfArrival)
        SetFileOrder(OrderOfArrival, false);
}

// Files join m_files without touching the model. Code that is about to work by row number calls
// this first, so that a row means the same file in both.
void CMainDlg::FlushNewRows()
{
    m_fileModel.AddNewRows();
}

// Begins at the first row still waiting for its name, not at row 0. Files added at the end change
// neither the position nor the name of the rows before them, so what is worked out there stays
// good.
void CMainDlg::ShowNewFiles()
{
    FlushNewRows();
    if (!IsPreviewDone())
        StartPreview(m_fileModel.FirstPendingRow());
}

// The full recalculation, for changes that can alter every new name: another rule, another scope,
// or new positions when a rule uses them. When only rows at the end are new, ShowNewFiles does
// less work.
void CMainDlg::UpdateLists()
{
    FlushNewRows();
    // The workers start first; clearing the old texts here overlaps their work, and what
    // they deliver can only arrive once this returns.
    StartPreview(0);
    m_fileModel.SetScope(m_scope);
    m_fileModel.ForgetAfter();
    // StartPreview has set the bar already, but from the count of pending rows as it was before
    // ForgetAfter, so it is worked out once more.
    UpdatePreviewProgress();
}

void CMainDlg::StartPreview(int firstRow)
{
    if (m_files.IsEmpty())
    {
        // Generation 0 stands for "nothing under way". Results that an earlier computation has
        // already queued carry that computation's number, so they no longer match and are dropped
        // when they arrive.
        m_preview.Stop();
        m_nPreviewGeneration = 0;
        UpdatePreviewProgress();
        return;
    }
    // The workers report on their own threads; the results cross to this one as queued
    // calls, and a result of a computation that has since been replaced is dropped there.
    m_nPreviewGeneration = m_preview.Start(
        m_files, m_scope, m_rules, static_cast<std::size_t>(firstRow),
        [this](std::uint64_t generation, std::size_t first, CStringList texts,
               std::vector<CPreviewRunner::UnusableRow> unusable)
        {
            // Queueing also settles a race: a chunk reported before Start() has returned is looked
            // at only after m_nPreviewGeneration holds the new number. The inner lambda is mutable
            // so that the texts can be moved on into the model; from a const capture they would be
            // copied.
            QMetaObject::invokeMethod(
                this,
                [this, generation, first, texts = std::move(texts),
                 unusable = std::move(unusable)]() mutable
                { OnPreviewChunk(generation, first, std::move(texts), unusable); },
                Qt::QueuedConnection);
        },
        [this](std::uint64_t generation)
        {
            QMetaObject::invokeMethod(
                this, [this, generation] { OnPreviewFinished(generation); }, Qt::QueuedConnection);
        },
        m_session.TypedNames());
    UpdatePreviewProgress();
}

void CMainDlg::OnPreviewChunk(std::uint64_t generation, std::size_t first, CStringList texts,
                              const std::vector<CPreviewRunner::UnusableRow>& unusable)
{
    if (generation != m_nPreviewGeneration)
        return;
    m_fileModel.SetAfter(first, std::move(texts), unusable);
    UpdatePreviewProgress();
}

void CMainDlg::OnPreviewFinished(std::uint64_t generation)
{
    if (generation != m_nPreviewGeneration)
        return;
    m_nPreviewGeneration = 0;
    UpdatePreviewProgress();
}

// Brings the preview to its end without going back to the event loop. Once the workers are done
// their results still sit as queued calls, so those are delivered here by hand. Every queued call
// waiting for this window runs at this point, not just the preview's, and the method belongs on
// the window's own thread.
void CMainDlg::FinishPreview()
{
    m_preview.Wait();
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void CMainDlg::UpdatePreviewProgress()
{
    // The bar exists only once OnInitDialog has made it; before that there is nothing to update.
    if (!m_pPreviewProgress)
        return;
    if (IsPreviewDone())
    {
        m_pPreviewProgressDelay->stop();
        m_pPreviewProgress->hide();
        return;
    }
    // With 1000 rows and 250 of them pending the value is 750, which the format shows as "New
    // names: 75%".
    const int rows = m_fileModel.rowCount();
    m_pPreviewProgress->setRange(0, rows);
    m_pPreviewProgress->setValue(rows - m_fileModel.GetPendingCount());
    // The timer is left alone while it runs. Chunks can come faster than every 150 ms, and
    // starting it again for each would put the bar off for as long as they keep coming.
    if (!m_pPreviewProgress->isVisible() && !m_pPreviewProgressDelay->isActive())
        m_pPreviewProgressDelay->start();
}

void CMainDlg::PlacePreviewProgress()
{
    // From the last file button to the list's right edge, on the buttons' line.
    const QRect button = GetDlgItem(IDC_CLEARALLFILES)->geometry();
    const QRect list = m_fileListCtrl->geometry();
    const int gap = button.height() / 2;
    const int left = button.right() + 1 + gap;
    m_pPreviewProgress->setGeometry(left, button.top(), std::max(0, list.right() + 1 - left),
                                    button.height());
}

void CMainDlg::OnSize(int cx, int cy)
{
    CResizableDlg::OnSize(cx, cy);
    // The bar is not among the registered controls, so it is moved by hand, after the base class
    // has placed the button and the list it is measured from.
    if (m_pPreviewProgress && m_pPreviewProgress->isVisible())
        PlacePreviewProgress();
}

void CMainDlg::AddRule(std::unique_ptr<CRule> rule)
{
    // The description is read before the rule is handed over, because the pointer is empty after
    // the move. Row i of the rule list stands for rule i of m_rules, so both are appended
    // together.
    m_ruleListCtrl->Model().AppendRow(rule->Describe());
    m_rules.Add(std::move(rule));
}

// Returns how many files were added. 0 means that the path is not there or the folder holds no
// files; -1 means that reading was stopped or failed, and a failure has already been told. Callers
// can therefore show their own message on 0 alone.
int CMainDlg::AddFolderFiles(const CString& path)
{
    if (!PathExists(path))
        return 0;
    if (!IsFolder(path))
    {
        AddFile(path);
        return 1;
    }
    int error = 0;
    const CStringList files = ReadFolderAside(path, &error);
    if (error == ECANCELED)
        return -1;
    if (error != 0)
    {
        Prompter().MessageBox(
            this, QCoreApplication::applicationName(),
            QStringLiteral("The folder \"%1\" could not be read: %2.")
                .arg(ToQString(path), QString::fromLocal8Bit(std::strerror(error))),
            PromptWarning, PromptOk);
        return -1;
    }
    AddFiles(files);
    return files.GetCount();
}

CStringList CMainDlg::ReadFolderAside(const CString& path, int* error)
{
    std::stop_source stop;
    // OnExit can run from the nested event loop below, and through this pointer it stops the
    // reading. It points to a local, so it is set back to null before the function returns.
    m_pFolderStop = &stop;
    std::atomic<std::size_t> read{0};
    CStringList files;
    // Until the progress shows, nothing the user does may reach the window, as if it were
    // already there over it; closing the window still comes through, and stops the reading.
    const CInputBlock block(this);
    std::unique_ptr<QProgressDialog> progress;
    QElapsedTimer clock;
    clock.start();
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    RunAside([&] { files = ListFolderFiles(path, error, stop.get_token(), &read); },
             [&]
             {
                 // Nothing is shown until the delay is over, so a quick folder brings up no
                 // window. Once a stop is asked for, the progress window is neither made nor
                 // touched again.
                 if (stop.stop_requested() || clock.elapsed() < m_nFolderProgressDelayMs)
                     return;
                 if (!progress)
                 {
                     progress = std::make_unique<QProgressDialog>(this);
                     progress->setWindowTitle(QStringLiteral("Reading folder"));
                     progress->setCancelButtonText(QStringLiteral("Stop"));
                     // The number of files is not known ahead, and a range of 0 to 0 makes Qt show
                     // a busy bar instead of a share. The running count is in the label.
                     progress->setRange(0, 0);
                     progress->setAutoClose(false);
                     progress->setAutoReset(false);
                     progress->setWindowModality(Qt::WindowModal);
                     // Room for the caption in the title bar beside its buttons.
                     progress->setMinimumWidth(40 * progress->fontMetrics().averageCharWidth());
                     connect(progress.get(), &QProgressDialog::canceled, this,
                             [&stop] { stop.request_stop(); });
                     progress->show();
                 }
                 progress->setLabelText(
                     QStringLiteral("Reading \"%1\"\n%L2 files so far")
                         .arg(ToQString(path))
                         .arg(static_cast<qulonglong>(read.load(std::memory_order_relaxed))));
             });
    QGuiApplication::restoreOverrideCursor();
    if (progress)
    {
        // A window-modal window blocks its owner for as long as it is there, so it is destroyed
        // before the owner is made active again.
        progress.reset();
        ActivateOwnerAgain(this);
    }
    m_pFolderStop = nullptr;
    // A stop counts even if the reading happened to finish just before it was noticed. The caller
    // then sees ECANCELED, whatever error was stored earlier, and adds none of the files.
    if (stop.stop_requested())
        *error = ECANCELED;
    return files;
}

void CMainDlg::OnAddFiles()
{
    CStringList chosen;
    if (!Prompter().GetOpenFileNames(this, QStringLiteral("Select files"),
                                     QStringLiteral("Files to rename (*)"), &chosen))
        return;
    for (const CString& path : chosen)
        AddFile(path);
    ShowNewFiles();
}

void CMainDlg::OnAddFolder()
{
    CString folder;
    if (!Prompter().GetExistingDirectory(this, QStringLiteral("Select a folder"), &folder))
        return;
    if (AddFolderFiles(folder) == 0)
        Prompter().MessageBox(this, QCoreApplication::applicationName(),
                              QStringLiteral("No files were added: \"%1\" holds none. Folders "
                                             "inside it and names that start with \".\" are "
                                             "never added.")
                                  .arg(ToQString(folder)),
                              PromptInformation, PromptOk);
    ShowNewFiles();
}

void CMainDlg::OnDropFiles(const std::vector<CString>& paths)
{
    // OnExit sets this flag when the window is closed during a folder read. It is cleared at the
    // start, since one left over from an earlier close would end the loop at its first path.
    m_bEnding = false;
    for (const CString& path : paths)
    {
        // The window closed while a folder was read: nothing more is asked.
        if (m_bEnding)
            break;
        if (!PathExists(path))
            continue;
        if (IsFolder(path))
        {
            const QString question = LoadResString(IDS_FOLDER_QUESTION).arg(ToQString(path));
            if (Prompter().MessageBox(this, QCoreApplication::applicationName(), question,
                                      PromptQuestion, PromptYesNo) == AnswerYes)
                AddFolderFiles(path);
            continue;
        }
        AddFile(path);
    }
    ShowNewFiles();
}

void CMainDlg::OpenPaths(const std::vector<CString>& paths)
{
    std::vector<CString> found;
    std::vector<CString> missing;
    for (const CString& path : paths)
        (PathExists(path) ? found : missing).push_back(path);
    // The paths that exist are dealt with first, with their folder questions; the missing ones are
    // told together afterwards.
    OnDropFiles(found);
    if (missing.empty())
        return;
    // A box taller than the screen would hide its button; the first few tell what went wrong.
    constexpr std::size_t kShown = 10;
    QString text = missing.size() == 1
                       ? QStringLiteral("This path was not found and was left out:")
                       : QStringLiteral("These %1 paths were not found and were left out:")
                             .arg(missing.size());
    // With 13 missing paths, ten are listed and the last line says "(and 3 more)".
    for (std::size_t i = 0; i < std::min(missing.size(), kShown); ++i)
        text += QLatin1Char('\n') + ToQString(missing[i]);
    if (missing.size() > kShown)
        text += QStringLiteral("\n(and %1 more)").arg(missing.size() - kShown);
    Prompter().MessageBox(this, QCoreApplication::applicationName(), text, PromptWarning, PromptOk);
}

void CMainDlg::OnClearFiles()
{
    RemoveFiles(m_fileListCtrl->GetSelectedRows());
}

// rows must be ascending and without duplicates: the compaction of m_arrival below walks the list
// once and compares each index with the next row only, so a row out of order would be passed over.
void CMainDlg::RemoveFiles(const std::vector<int>& rows)
{
    FlushNewRows();
    if (rows.empty())
        return;
    // The selection would otherwise be carried along through every removed row.
    m_fileListCtrl->clearSelection();
    // A name typed for a file goes with it.
    if (!m_session.TypedNames().IsEmpty())
        for (const int row : rows)
            m_session.TypedNames().Remove(m_files[row]);
    m_files.RemoveSorted(rows);
    std::size_t kept = 0;
    // Closes the gaps in one pass, in place. With arrival numbers 0 1 2 3 4 and rows 1 and 3, kept
    // advances for 0, 2 and 4, and the resize cuts the vector to those three.
    for (std::size_t i = 0, next = 0; i < m_arrival.size(); ++i)
    {
        if (next < rows.size() && static_cast<std::size_t>(rows[next]) == i)
        {
            ++next;
            continue;
        }
        m_arrival[kept++] = m_arrival[i];
    }
    m_arrival.resize(kept);
    ++m_nFilesChanged;
    m_fileModel.RemoveRowsSorted(rows);
    // The files after the first removed one have new positions, and so new numbers.
    if (m_rules.UsesPosition())
    {
        UpdateLists();
        return;
    }
    // Rows moved up, so results still under way would land on the wrong rows.
    if (IsPreviewDone())
    {
        m_preview.Stop();
        m_nPreviewGeneration = 0;
        UpdatePreviewProgress();
    }
    else
        StartPreview(m_fileModel.FirstPendingRow());
}

void CMainDlg::OnClearAllFiles()
{
    m_preview.Stop();
    m_nPreviewGeneration = 0;
    m_files.RemoveAll();
    m_session.TypedNames().RemoveAll();
    // Swapping with an empty vector gives the memory back at once; clear() would keep the capacity
    // of what may have been a very long list.
    std::vector<std::uint64_t>().swap(m_arrival);
    ++m_nFilesChanged;
    m_fileModel.RemoveAllRows();
    UpdatePreviewProgress();
    SetFileOrder(OrderOfArrival, false);
    GiveBackFreeMemory();
}

// Records the order and sets the header's arrow to match; it moves no rows. Section -1 tells the
// header that no column is sorted, which is how the order of arrival is shown.
void CMainDlg::SetFileOrder(FileOrder order, bool shown)
{
    m_fileOrder = order;
    QHeaderView* header = m_fileListCtrl->header();
    header->setSortIndicatorShown(shown && order != OrderOfArrival);
    header->setSortIndicator(order == OrderOfArrival ? -1 : 0,
                             order == OrderDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void CMainDlg::OnSortByBefore()
{
    // A long sort runs a nested event loop, so a second click on the header can get here before
    // the first sort is done; it is ignored.
    if (m_bSorting)
        return;
    FlushNewRows();
    // Each click goes one step round: arrival, ascending, descending, and back to arrival.
    const FileOrder next = m_fileOrder == OrderOfArrival   ? OrderAscending
                           : m_fileOrder == OrderAscending ? OrderDescending
                                                           : OrderOfArrival;
    // A shared copy: the window goes on answering while a long list is sorted, and its own
    // set may change meanwhile.
    const CStringList files = m_files;
    const std::vector<std::uint64_t> arrival = m_arrival;
    const RenameScope scope = m_scope;
    const std::uint64_t changes = m_nFilesChanged;
    std::vector<std::size_t> order;
    CStringList sorted;
    std::vector<std::uint64_t> sortedArrival;
    const auto sort = [&]
    {
        // order[i] is the old row of the file that now stands at i. Files c, a, b with arrival
        // numbers 0, 1, 2 sorted ascending give the order 1, 2, 0, and the arrival numbers become
        // 1, 2, 0 as well, still beside their files.
        order = OrderFiles(files, scope, next, arrival);
        sorted = files.Permuted(order);
        sortedArrival.reserve(order.size());
        for (const std::size_t i : order)
            sortedArrival.push_back(arrival[i]);
    };
    m_bSorting = true;
    if (files.GetCount() >= kSortAsideFiles)
    {
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
        RunAside(sort, [] {});
        QGuiApplication::restoreOverrideCursor();
    }
    else
        sort();
    m_bSorting = false;
    // Files added or removed, or another scope, meanwhile: this order is not theirs.
    if (changes != m_nFilesChanged || scope != m_scope)
        return;
    // The selection is by row, and after the move those rows would be other files; Delete would
    // then take the wrong ones.
    m_fileListCtrl->clearSelection();
    m_files = std::move(sorted);
    m_arrival = std::move(sortedArrival);
    ++m_nFilesChanged;
    m_fileModel.PermuteRows(order);
    SetFileOrder(next, true);
    // New places, new numbers; and results under way would land on the old rows.
    if (m_rules.UsesPosition())
        UpdateLists();
    else if (!IsPreviewDone())
        StartPreview(m_fileModel.FirstPendingRow());
}

void CMainDlg::OnRemoveRule()
{
    const std::vector<int> rows = m_ruleListCtrl->GetSelectedRows();
    m_ruleListCtrl->Model().RemoveRowsSorted(rows);
    // From the last row to the first, so that a removal does not shift the rows still to come.
    // With rows 0 and 2, taking out 0 first would make index 2 mean what was rule 3.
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
    // The rows keep their order, which need not be that of the texts they now show.
    if (scope != m_scope && m_fileOrder != OrderOfArrival)
        SetFileOrder(OrderOfArrival, false);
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
    // While a folder is being read, the reading is told to stop and a drop still in progress is
    // told to ask nothing more. The dialog is ended in either case.
    if (m_pFolderStop)
    {
        m_pFolderStop->request_stop();
        m_bEnding = true;
    }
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
    // The pages are declared after the dialog and so destroyed before it. A Qt parent deletes the
    // children it still has, and these live on the stack, so the order of the declarations matters
    // if the dialog takes them as children.
    CCropPage cropPage(Prompter());
    CReplacePage replacePage(Prompter());
    CCasePage casePage(Prompter());
    CNumberPage numberPage(Prompter());
    CMetadataPage metadataPage(Prompter());
    CCharactersPage charactersPage(Prompter());
    dialog.AddPage("Replace", &replacePage, IDD_REPLACEPAGE);
    dialog.AddPage("Crop", &cropPage, IDD_CROPPAGE);
    dialog.AddPage("Case", &casePage, IDD_CASEPAGE);
    dialog.AddPage("Number", &numberPage, IDD_NUMBERPAGE);
    dialog.AddPage("Metadata", &metadataPage, IDD_METADATAPAGE);
    dialog.AddPage("Characters", &charactersPage, IDD_CHARACTERSPAGE);
    if (!m_files.IsEmpty())
    {
        // The last file: a Number rule shows the highest number it gives.
        const int last = m_files.GetCount() - 1;
        // The sample name is what the present chain makes of that file, so the dialog shows the
        // new rule working after the existing ones. Positions count from 0: with 12 files the last
        // is 11.
        dialog.SetSamplePosition(last);
        dialog.SetSamplePath(m_files[last]);
        CString unusable;
        dialog.SetSampleName(
            m_rules.Apply(GetScopePart(m_files[last]), RuleFile{m_files[last], last}, unusable));
    }
    // AddRule takes ownership of what it is given, so it gets a clone and the dialog keeps its own
    // rule.
    if (dialog.DoModal() == QDialog::Accepted && dialog.GetRule())
        AddRule(dialog.GetRule()->Clone());
    UpdateLists();
}

void CMainDlg::OnRenameFiles()
{
    if (m_bReadingHistory)
        return; // an undo is being found; its confirmation window comes next
    FlushNewRows();
    // What an earlier window left is dropped first. RenameFiles takes a non-empty m_strUndoOf as
    // the sign of an undo, so an old value would turn this rename into one.
    m_plan.clear();
    m_strUndoOf.clear();
    m_pConfirmDlg = std::make_unique<CConfirmDlg>(Prompter(), [this] { RenameFiles(); });
    if (!m_pConfirmDlg->Create(IDD_CONFIRM, this))
    {
        // Without the window there is no plan to accept; the main window stays usable.
        m_pConfirmDlg.reset();
        return;
    }
    connect(m_pConfirmDlg.get(), &QDialog::finished, this, &CMainDlg::ReleasePlan);
    m_pConfirmDlg->ShowClashChoice(m_strSettingsFile.isEmpty() ? CWindowPlacement::DefaultFile()
                                                               : m_strSettingsFile,
                                   [this] { PlanIntoConfirmDlg(); });
    // The window is shown before the plan is made, so that it can display the progress and be
    // closed to give the plan up. PlanIntoConfirmDlg also asks whether it is visible before it
    // starts over.
    m_pConfirmDlg->show();
    PlanIntoConfirmDlg();
}

void CMainDlg::PlanIntoConfirmDlg()
{
    // A change of the window's choice while a plan is worked out gives that plan up for one
    // made with the choice.
    if (m_pPlanStop)
    {
        // This call comes from the event loop nested in the first one, which still waits for its
        // worker. It leaves the flag and returns; the first call sees the flag after RunAside and
        // plans again with the new choice. Two plans are thus not worked out at the same time.
        m_bPlanAgain = true;
        m_pPlanStop->request_stop();
        return;
    }
    if (m_files.IsEmpty())
        return;
    m_plan.clear();
    m_pConfirmDlg->RemoveAllEntries();
    m_pConfirmDlg->m_renameButton->setEnabled(false);

    // The plan is worked out aside; the window shows how far it is, and closing it gives
    // the plan up. The main window takes no input meanwhile, so nothing it holds changes.
    std::stop_source stop;
    // The handler holds a reference to the local stop source, so the connection is cut as soon as
    // the work is done; the window outlives this function and may be closed much later.
    const QMetaObject::Connection closed =
        connect(m_pConfirmDlg.get(), &QDialog::finished, this, [&stop] { stop.request_stop(); });
    std::atomic<std::size_t> judged{0};
    RenamePlanOptions options;
    options.m_stop = stop.get_token();
    options.m_progress = [&judged](std::size_t done, std::size_t) { judged = done; };
    // What the rows show already is not worked out again; the rules give the same.
    options.m_knownNewPart = m_fileModel.ShownAfter();
    options.m_clashes = m_pConfirmDlg->GetClashes();
    options.m_strCounter = m_pConfirmDlg->GetCounter();
    options.m_bMakeFolders = m_pConfirmDlg->GetMakeFolders();
    // The worker gets copies of the files, the rules and the scope, taken on this thread before it
    // starts, so it does not read the window's own members.
    const CStringList files = m_files;
    options.m_typedNewPath = m_session.TypedNames().NewPathsOf(files);
    const CRuleList rules = m_rules.Clone();
    const RenameScope scope = m_scope;
    CRenamePlan plan;
    CConfirmDlg::PlanRows rows;
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    m_pPlanStop = &stop;
    RunAside(
        [&]
        {
            plan = PlanRenames(files, scope, rules, options);
            // The rows are made on the worker as well, since for a long plan that takes time; only
            // handing them to the window is left for this thread.
            rows = CConfirmDlg::MakeRows(plan);
        },
        [&] { m_pConfirmDlg->ShowProgress(static_cast<int>(judged), files.GetCount()); });
    m_pPlanStop = nullptr;
    QGuiApplication::restoreOverrideCursor();
    disconnect(closed);
    // The flag is cleared in any case, so that it cannot carry over to a later plan. A window that
    // was closed meanwhile gets no new one.
    if (std::exchange(m_bPlanAgain, false) && m_pConfirmDlg->isVisible())
    {
        PlanIntoConfirmDlg();
        return;
    }
    // A plan that was given up covers only part of the files, so it is dropped and m_plan stays
    // empty, which RenameFiles takes as nothing to do.
    if (stop.stop_requested())
        return;
    m_pConfirmDlg->HideProgress();
    m_pConfirmDlg->AddRows(std::move(rows));
    m_plan = std::move(plan);
    // A rename wants every entry OK before the button is enabled. An undo is less strict:
    // UndoBatch enables it for a single OK entry and leaves the others out.
    if (PlanIsAllOK(m_plan))
        m_pConfirmDlg->EnableRename();
}

// Runs a plan aside with its progress window, for renames and undos alike. It returns false only
// when the user chose not to go on without a history; *result is then left as it was. A run that
// failed or was stopped part-way returns true and tells of it in *result.
bool CMainDlg::RunBatch(const CRenamePlan& plan, const std::string& undoOf, QWidget* owner,
                        RenameRunResult* result)
{
    const std::size_t total = plan.size();
    std::stop_source stop;
    std::atomic<std::size_t> moved{0};
    std::atomic<bool> moving{false};
    SessionRunCallbacks callbacks;
    callbacks.m_stop = stop.get_token();
    callbacks.m_progress = [&](std::size_t done, std::size_t, const CString&)
    {
        // The count is stored before the flag, so when the window's thread sees moving set, moved
        // already holds a number from this run.
        moved = done;
        moving = true;
    };
    // The session asks on the thread that runs the batch; the box is the window's, so the
    // question goes to the window's thread and the run waits for the answer. Nothing has
    // moved yet.
    callbacks.m_goOnWithoutHistory = [&](const std::string& reason)
    {
        bool goOn = false;
        // The blocking call holds the worker until the answer is there, which also keeps the
        // locals it writes to alive. It works because the window's thread is in RunAside's event
        // loop and can take the call; made from that thread itself, it would wait for itself
        // forever.
        QMetaObject::invokeMethod(
            this,
            [&]
            {
                // The busy cursor is taken off while the question is up and put back afterwards,
                // so that each set is still matched by one restore.
                QGuiApplication::restoreOverrideCursor();
                goOn = Prompter().MessageBox(
                           owner, QCoreApplication::applicationName(),
                           QStringLiteral("The rename history cannot be written, so these "
                                          "renames could not be undone.\n%1.\n\nRename the "
                                          "files all the same?")
                               .arg(ToQString(CString::FromUtf8(reason))),
                           PromptQuestion, PromptYesNo) == AnswerYes;
                QGuiApplication::setOverrideCursor(Qt::BusyCursor);
            },
            Qt::BlockingQueuedConnection);
        return goOn;
    };
    // The progress window comes once the moves begin, after any question.
    std::unique_ptr<QProgressDialog> progress;
    const auto showProgress = [&]
    {
        if (!moving || total < kRunProgressMoves)
            return;
        if (!progress)
        {
            progress = std::make_unique<QProgressDialog>(owner);
            progress->setWindowTitle(QStringLiteral("Renaming files"));
            progress->setCancelButtonText(QStringLiteral("Stop"));
            progress->setRange(0, static_cast<int>(total));
            // QProgressDialog by default waits four seconds before it shows itself. The wait is
            // taken out because small runs are already left out above.
            progress->setMinimumDuration(0);
            progress->setAutoClose(false);
            progress->setAutoReset(false);
            progress->setWindowModality(Qt::WindowModal);
            connect(progress.get(), &QProgressDialog::canceled, this,
                    [&stop] { stop.request_stop(); });
        }
        // Held below total because it also picks the path for the label: after the last of 500
        // moves, moved is 500 but the last entry is 499, and entry 500 would be past the end.
        const std::size_t done = std::min<std::size_t>(moved, total - 1);
        // The label first: a modal progress window handles events inside setValue.
        progress->setLabelText(
            QStringLiteral("%1 of %2 files renamed\nNow: %3")
                .arg(QString::number(done), QString::number(total),
                     ToQString(::GetScopePart(plan.GetOldPath(done), ScopeNameExt))));
        progress->setValue(static_cast<int>(done));
    };
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    SessionRunResult run;
    RunAside([&] { run = m_session.Run(plan, undoOf, callbacks); }, showProgress);
    QGuiApplication::restoreOverrideCursor();
    if (progress)
    {
        progress.reset();
        ActivateOwnerAgain(owner);
    }
    if (run.m_state == SessionRunDeclined)
        return false;
    *result = run.m_run;
    return true;
}

void CMainDlg::RenameFiles()
{
    if (!m_strUndoOf.empty())
    {
        UndoFiles();
        return;
    }
    // Rows of the plan are used below as rows of the file list, so a plan of another length than
    // the list is not run. An empty plan, as while one is still being worked out, does nothing.
    if (m_plan.empty() || m_plan.size() != static_cast<std::size_t>(m_files.GetCount()))
        return;
    // The confirmation window owns the boxes, so nothing else can start meanwhile.
    QWidget* owner = m_pConfirmDlg ? static_cast<QWidget*>(m_pConfirmDlg.get()) : this;
    const std::size_t total = m_plan.size();
    RenameRunResult result{-1, {}};
    if (!RunBatch(m_plan, {}, owner, &result))
        return;

    if (result.m_nFailed >= 0)
    {
        // A reference into m_plan, so the text is put together before the plan is cleared below.
        const RenamePlanEntry& failed = m_plan[static_cast<std::size_t>(result.m_nFailed)];
        const QString text =
            result.m_bStopped
                ? QStringLiteral("Renaming was stopped before \"%1\".\n")
                          .arg(ToQString(failed.m_strOldPath)) +
                      BatchText(static_cast<int>(result.m_nMoved), static_cast<int>(total))
                : RunStoppedText(failed.m_strOldPath, failed.m_strNewPath, result.m_strError,
                                 static_cast<int>(result.m_nMoved), static_cast<int>(total));
        m_plan.clear();
        // The moved files are gone from their old names; what is left can be run again.
        std::vector<int> movedRows;
        // Counting up gives the ascending rows that RemoveFiles needs. With them go the typed
        // names of the moved files, and the files left over get new numbers if a rule uses
        // positions.
        for (std::size_t row = 0; row < total; ++row)
            if (WasMoved(result, row))
                movedRows.push_back(static_cast<int>(row));
        RemoveFiles(movedRows);
        Prompter().MessageBox(owner,
                              result.m_bStopped ? QStringLiteral("Renaming stopped")
                                                : QStringLiteral("Error moving file"),
                              text, PromptInformation, PromptOk);
        return;
    }
    m_plan.clear();
    OnClearAllFiles();
    Prompter().MessageBox(owner, QCoreApplication::applicationName(),
                          QStringLiteral("All files renamed..."), PromptInformation, PromptOk);
}

void CMainDlg::OnUndoLastRename()
{
    if (m_bReadingHistory)
        return;
    // Which batch that is can be told from the journals' heads, read aside; only its own
    // journal is read whole, for the plan.
    std::vector<JournalBatch> heads;
    std::string error;
    // npos stays in place when there is no batch to undo; it is tested before heads is indexed.
    std::size_t last = std::string::npos;
    m_bReadingHistory = true;
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    RunAside(
        [&]
        {
            heads = m_session.ReadHistory(&error);
            last = m_session.FindLastRename(heads);
        },
        [] {});
    QGuiApplication::restoreOverrideCursor();
    m_bReadingHistory = false;
    const QString caption = QCoreApplication::applicationName();
    if (!error.empty())
    {
        Prompter().MessageBox(this, caption, HistoryUnreadable(m_session.GetHistoryFolder(), error),
                              PromptWarning, PromptOk);
        return;
    }
    if (last == std::string::npos)
    {
        Prompter().MessageBox(this, caption, QStringLiteral("There is no rename to undo."),
                              PromptInformation, PromptOk);
        return;
    }
    // A latest batch whose record is damaged ends the command here; no older batch is taken in its
    // place.
    if (!heads[last].m_strProblem.empty())
    {
        Prompter().MessageBox(this, caption,
                              QStringLiteral("The record of the last rename cannot be used: %1.")
                                  .arg(ToQString(CString::FromUtf8(heads[last].m_strProblem))),
                              PromptWarning, PromptOk);
        return;
    }
    UndoBatch(heads[last], true);
}

void CMainDlg::OnRenameHistory()
{
    if (m_bReadingHistory)
        return;
    // The heads of the journals and what the list says of them are worked out aside, each
    // batch's entries streamed through; the window goes on answering.
    std::vector<JournalBatch> heads;
    std::vector<HistoryItem> items;
    std::string error;
    // The locale's texts are gathered on this thread before the worker starts, and the worker only
    // reads them.
    const HistoryTexts texts = CHistoryDlg::LocaleTexts();
    m_bReadingHistory = true;
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    RunAside(
        [&]
        {
            heads = m_session.ReadHistory(&error);
            items = m_session.DescribeHistory(heads, texts);
        },
        [] {});
    QGuiApplication::restoreOverrideCursor();
    m_bReadingHistory = false;
    // An error from reading is passed on to the window, which has a place to say it, so unlike
    // "Undo last rename" no box is shown here.
    m_pHistoryDlg = std::make_unique<CHistoryDlg>(
        Prompter(), m_session.GetHistoryFolder(), std::move(heads), std::move(items),
        std::move(error), [this](const JournalBatch& head, bool last) { UndoBatch(head, last); });
    if (!m_pHistoryDlg->Create(this))
    {
        m_pHistoryDlg.reset();
        return;
    }
    m_pHistoryDlg->show();
}

// head is taken by value, so that it stays good through the nested event loop whatever becomes of
// the list it came from.
void CMainDlg::UndoBatch(JournalBatch head, bool last)
{
    // A plan of a million entries takes a while to free; that is done aside too.
    CRenamePlan oldPlan = std::move(m_plan);
    // Until the undo is ready both m_plan and m_strUndoOf are empty, and in that state RenameFiles
    // does nothing. They are filled together at the end, once the rows are in the window.
    m_plan = {};
    m_strUndoOf.clear();
    m_pConfirmDlg = std::make_unique<CConfirmDlg>(Prompter(), [this] { RenameFiles(); });
    if (!m_pConfirmDlg->Create(IDD_CONFIRM, this))
    {
        m_pConfirmDlg.reset();
        return;
    }
    // A batch whose time cannot be told is named in the title by its id.
    const std::optional<std::int64_t> when = BatchTime(head);
    m_pConfirmDlg->setWindowTitle(
        last ? QStringLiteral("About to undo the last rename")
             : QStringLiteral("About to undo the rename of %1")
                   .arg(when ? CHistoryDlg::TimeText(*when)
                             : ToQString(CString::FromUtf8(head.m_strId))));
    m_pConfirmDlg->show();

    // As for a rename, the plan is worked out aside while the window shows how far it is;
    // closing the window gives it up. The batch is read whole only for this, and let go of
    // before its rows are made.
    const int total = static_cast<int>(std::min<std::size_t>(
        std::max(head.m_nEntries, head.m_entries.size()), std::numeric_limits<int>::max()));
    std::stop_source stop;
    const QMetaObject::Connection closed =
        connect(m_pConfirmDlg.get(), &QDialog::finished, this, [&stop] { stop.request_stop(); });
    std::atomic<std::size_t> judged{0};
    RenamePlanOptions options;
    options.m_stop = stop.get_token();
    options.m_progress = [&judged](std::size_t done, std::size_t) { judged = done; };
    CRenamePlan undo;
    CConfirmDlg::PlanRows rows;
    std::string problem;
    MendResult mended;
    m_pConfirmDlg->ShowProgress(0, total);
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    RunAside(
        [&]
        {
            oldPlan = {};
            {
                const JournalBatch batch = m_session.ReadBatch(head);
                // Copied out, because the batch itself ends with this block while the message is
                // needed on the other thread later.
                problem = batch.m_strProblem;
                // A move that the program's end cut short may have left its file under a
                // private name, or an empty name of ours: those are put right first, as the
                // move never happened.
                if (problem.empty())
                    mended = m_session.MendStranded(batch);
                if (problem.empty())
                    undo = m_session.PlanUndo(batch, options);
            }
            if (!stop.stop_requested())
                rows = CConfirmDlg::MakeRows(undo);
        },
        [&] { m_pConfirmDlg->ShowProgress(static_cast<int>(judged), total); });
    QGuiApplication::restoreOverrideCursor();
    disconnect(closed);
    if (stop.stop_requested())
    {
        undo = {};
        rows = {};
        GiveBackFreeMemory();
        return;
    }
    if (!mended.m_problems.empty())
    {
        QString text = QStringLiteral("Some files that the rename left on the way cannot be put "
                                      "back:");
        for (const std::string& each : mended.m_problems)
            text += QStringLiteral("\n") + ToQString(CString::FromUtf8(each));
        Prompter().MessageBox(m_pConfirmDlg.get(), QCoreApplication::applicationName(), text,
                              PromptWarning, PromptOk);
    }
    // Nothing is left to undo, but files were put back on the way. This has to come before the
    // next test, which would also match the empty plan and say that there was nothing to undo.
    if (problem.empty() && undo.empty() && mended.m_nMended > 0)
    {
        m_pConfirmDlg.reset();
        Prompter().MessageBox(this, QCoreApplication::applicationName(),
                              QStringLiteral("The files that the rename left on the way were put "
                                             "back; no other file of it was moved."),
                              PromptInformation, PromptOk);
        return;
    }
    if (!problem.empty() || undo.empty())
    {
        // The confirmation window has nothing to show, so it goes first and the box belongs to the
        // main window.
        m_pConfirmDlg.reset();
        Prompter().MessageBox(
            this, QCoreApplication::applicationName(),
            !problem.empty() ? QStringLiteral("The record of this rename cannot be used: %1.")
                                   .arg(ToQString(CString::FromUtf8(problem)))
            : last ? QStringLiteral("No file of the last rename was moved; there is nothing to "
                                    "undo.")
                   : QStringLiteral("No file of this rename was moved; there is nothing to undo."),
            problem.empty() ? PromptInformation : PromptWarning, PromptOk);
        return;
    }
    m_pConfirmDlg->HideProgress();
    m_pConfirmDlg->AddRows(std::move(rows));
    m_plan = std::move(undo);
    m_strUndoOf = head.m_strId;
    m_bUndoLast = last;
    // Closed without undoing: the plan is let go of at once.
    connect(m_pConfirmDlg.get(), &QDialog::finished, this,
            [this]
            {
                // UndoFiles empties m_strUndoOf when it takes the plan over. An empty id therefore
                // means that the plan is no longer this handler's to free.
                if (m_strUndoOf.empty())
                    return;
                m_strUndoOf.clear();
                FreeAside(std::move(m_plan));
                m_plan = {};
            });
    // Entries that are not OK stay where they are; the others go back.
    for (std::size_t i = 0; i < m_plan.size(); ++i)
    {
        if (m_plan.GetStatus(i) == StatusOK)
        {
            m_pConfirmDlg->EnableRename();
            break;
        }
    }
}

void CMainDlg::ReleasePlan()
{
    // A window closed while a plan is still worked out gives that plan up on its own.
    m_plan.clear();
    GiveBackFreeMemory();
}

void CMainDlg::UndoFiles()
{
    // The OK entries are taken out of the plan, not copied: a million of them are big.
    CRenamePlan back = std::move(m_plan);
    m_plan = {};
    // What stays in back is what will be run, so from here on its indices are not the rows the
    // window showed; result.m_nFailed counts in back. With ten entries of which seven can go back,
    // back holds seven and skipped is 3.
    const std::size_t skipped = CRenameSession::KeepWaysBack(&back);
    // The id is taken out before the run, so that closing the window later does not make its
    // finished handler free a plan that has already gone.
    const std::string undoOf = std::move(m_strUndoOf);
    m_strUndoOf.clear();
    QWidget* owner = m_pConfirmDlg ? static_cast<QWidget*>(m_pConfirmDlg.get()) : this;
    RenameRunResult result{-1, {}};
    if (back.empty() || !RunBatch(back, undoOf, owner, &result))
        return;
    QString text;
    if (result.m_nFailed >= 0)
    {
        const RenamePlanEntry& failed = back[static_cast<std::size_t>(result.m_nFailed)];
        text =
            result.m_bStopped
                ? QStringLiteral("Undoing was stopped before \"%1\".\n")
                          .arg(ToQString(failed.m_strOldPath)) +
                      BatchText(static_cast<int>(result.m_nMoved), static_cast<int>(back.size()))
                : RunStoppedText(failed.m_strOldPath, failed.m_strNewPath, result.m_strError,
                                 static_cast<int>(result.m_nMoved), static_cast<int>(back.size()));
    }
    else if (skipped == 0)
        text = m_bUndoLast ? QStringLiteral("The last rename was undone.")
                           : QStringLiteral("The rename was undone.");
    else
        text = QStringLiteral("%1 files were given back their names; %2 could not be, for the "
                              "reasons the list showed.")
                   .arg(back.size())
                   .arg(skipped);
    // Said after an undo that stopped part-way as well as after a complete one.
    for (const std::string& folder : result.m_keptFolders)
        text += QStringLiteral("\nThe folder \"%1\" was made by the rename but is kept: it holds "
                               "other files.")
                    .arg(ToQString(CString::FromUtf8(folder)));
    FreeAside(std::move(back));
    Prompter().MessageBox(owner, QCoreApplication::applicationName(), text, PromptInformation,
                          PromptOk);
}

void CMainDlg::FreeAside(CRenamePlan plan)
{
    // Waits for the one before, if it is still at work.
    m_freeAside = std::jthread(
        [plan = std::move(plan)]() mutable
        {
            // Emptied inside the thread's function, before the memory is given back. Left to the
            // lambda's own end, the plan would be freed only after GiveBackFreeMemory had run.
            // That is also why the lambda is mutable.
            plan = {};
            GiveBackFreeMemory();
        });
}

namespace
{

const QString kRuleSetFilter = QStringLiteral("Rule sets (*.json);;All files (*)");

} // namespace

// Builds the rule list anew from the chain, so that row i again shows rule i, which OnRemoveRule
// counts on.
void CMainDlg::SetRules(CRuleList rules)
{
    m_rules = std::move(rules);
    m_ruleListCtrl->Model().RemoveAllRows();
    for (int i = 0; i < m_rules.GetCount(); ++i)
        m_ruleListCtrl->Model().AppendRow(m_rules.GetAt(i).Describe());
    UpdateLists();
}

void CMainDlg::RememberRuleSet(const CString& path)
{
    m_strLastRuleSet = path;
    // The list is a convenience: a list that cannot be written loses nothing else.
    std::string ignored;
    CRecentRuleSets(m_strRecentRuleSets).Add(path, &ignored);
}

CString CMainDlg::RuleSetDefaultPath()
{
    if (!m_strLastRuleSet.IsEmpty())
        return m_strLastRuleSet;
    // The dialog can only start in a folder that is there.
    std::string ignored;
    CreateFolders(m_strRuleSetFolder, &ignored);
    return CString::FromUtf8(m_strRuleSetFolder + "/rules.json");
}

void CMainDlg::OnSaveRules()
{
    CString path;
    if (!Prompter().GetSaveFileName(this, QStringLiteral("Save rules"), RuleSetDefaultPath(),
                                    kRuleSetFilter, &path))
        return;
    std::string error;
    if (!SaveRuleSet(path, m_rules, &error))
    {
        Prompter().MessageBox(this, QCoreApplication::applicationName(),
                              QStringLiteral("The rules could not be saved to \"%1\": %2.")
                                  .arg(ToQString(path), ToQString(CString::FromUtf8(error))),
                              PromptWarning, PromptOk);
        return;
    }
    RememberRuleSet(path);
}

void CMainDlg::OnLoadRules()
{
    CString path;
    // Only the drive and folder are used here, not the file name. Asking for the default path also
    // makes the rule folder if no rule set was used yet, so the dialog has a place to start.
    const PathParts start = SplitPath(RuleSetDefaultPath());
    if (!Prompter().GetOpenFileName(this, QStringLiteral("Load rules"), kRuleSetFilter,
                                    ToQString(start.m_strDrive + start.m_strDir), &path))
        return;
    LoadRuleSet(path);
}

bool CMainDlg::LoadRuleSet(const CString& path)
{
    // Also before the window runs, as for a rule set named at the start; the rule list
    // must be there to show the new chain.
    if (!Create())
        return false;
    const QString caption = QCoreApplication::applicationName();
    // Loaded into a local list, so a file that cannot be read, or a "No" to the question, leaves
    // the present chain as it was.
    CRuleList rules;
    std::string error;
    // The file is read whole before anything is asked or changed.
    if (!::LoadRuleSet(path, &rules, &error))
    {
        QString text = QStringLiteral("The rule set \"%1\" cannot be loaded: %2.")
                           .arg(ToQString(path), ToQString(CString::FromUtf8(error)));
        const CRecentRuleSets recent(m_strRecentRuleSets);
        const std::vector<CString> listed = recent.Read();
        // Only a file that is no longer there is taken off the list. One that exists but cannot be
        // loaded stays, as it may be put right.
        if (!PathExists(path) && std::find(listed.begin(), listed.end(), path) != listed.end())
        {
            std::string ignored;
            recent.Remove(path, &ignored);
            text += QStringLiteral("\nIt is taken off the list of recent rule sets.");
        }
        Prompter().MessageBox(this, caption, text, PromptWarning, PromptOk);
        return false;
    }
    // Asked only when there are rules to lose; an empty list is filled without a question.
    if (m_rules.GetCount() > 0)
    {
        const QString chain = m_rules.GetCount() == 1
                                  ? QStringLiteral("the rule")
                                  : QStringLiteral("the %1 rules").arg(m_rules.GetCount());
        const QString question =
            QStringLiteral("The rule set \"%1\" takes the place of %2 in the list. Load it?")
                .arg(ToQString(path), chain);
        if (Prompter().MessageBox(this, caption, question, PromptQuestion, PromptYesNo) !=
            AnswerYes)
            return false;
    }
    SetRules(std::move(rules));
    RememberRuleSet(path);
    return true;
}

void CMainDlg::UpdateRecentMenu()
{
    if (!m_pRecentMenu)
        return;
    m_pRecentMenu->clear();
    const std::vector<CString> paths = CRecentRuleSets(m_strRecentRuleSets).Read();
    if (paths.empty())
    {
        m_pRecentMenu->addAction(QStringLiteral("No rule set yet"))->setEnabled(false);
        return;
    }
    for (std::size_t i = 0; i < paths.size(); ++i)
    {
        // An ampersand in a path is shown, not taken for a shortcut.
        QString text = ToQString(paths[i]);
        text.replace(QLatin1Char('&'), QStringLiteral("&&"));
        // The ampersand marks the shortcut digit. The first nine entries get 1 to 9, and the tenth
        // is written "10" with 0 as its key, which suits a list of up to ten.
        const QString number =
            i + 1 < 10 ? QStringLiteral("&%1").arg(i + 1) : QStringLiteral("1&0");
        QAction* action = m_pRecentMenu->addAction(number + QLatin1Char(' ') + text);
        // The path is captured by value: the vector it comes from is gone by the time the user
        // picks an entry.
        connect(action, &QAction::triggered, this, [this, path = paths[i]] { LoadRuleSet(path); });
    }
}

void CMainDlg::OnOK()
{
    // Enter never starts a command here.
}

// Escape and the close button take the same way as the Exit command, so they too stop a folder
// that is being read.
void CMainDlg::OnCancel()
{
    OnExit();
}

// Menu commands arrive here by id. The two commands of the row menu are connected straight to
// their handlers in SetUpNameEditing and do not pass through; an unknown id is ignored.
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
    case ID_UNDO_RENAME:
        OnUndoLastRename();
        break;
    case ID_ADD_FOLDER:
        OnAddFolder();
        break;
    case ID_RENAME_HISTORY:
        OnRenameHistory();
        break;
    case ID_RULES_SAVE:
        OnSaveRules();
        break;
    case ID_RULES_LOAD:
        OnLoadRules();
        break;
    case ID_NAMES_FROM_LIST:
        OnNamesFromList();
        break;
    default:
        break;
    }
}

void CMainDlg::dragEnterEvent(QDragEnterEvent* event)
{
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
    std::vector<CString> paths;
    for (const std::string& path :
         ParseUriList(std::string_view(data.constData(), static_cast<std::size_t>(data.size()))))
        paths.push_back(CString::FromUtf8(path));
    event->acceptProposedAction();
    // The file manager waits for the drop to end; the folder questions come after it.
    QMetaObject::invokeMethod(
        this, [this, paths = std::move(paths)] { OnDropFiles(paths); }, Qt::QueuedConnection);
}

void CMainDlg::SetUpNameEditing()
{
    // A new name is edited in its "After" cell: by F2, a double click, or the row's menu.
    m_pNameDelegate = new CNewNameDelegate(m_fileListCtrl);
    m_fileListCtrl->setItemDelegateForColumn(1, m_pNameDelegate);
    // Only the double click is left to the view. F2 comes through the action below, so the view's
    // own edit key is not wanted as well.
    m_fileListCtrl->setEditTriggers(QAbstractItemView::DoubleClicked);
    connect(&m_fileModel, &CFileListModel::newNameTyped, this, &CMainDlg::OnNewNameTyped);
    connect(m_pNameDelegate, &CNewNameDelegate::rulesNameWanted, this,
            [this](int row) { ShowRulesNames({row}); });
    m_pRowMenu = new QMenu(this);
    QAction* edit = m_pRowMenu->addAction(QStringLiteral("&Edit new name"));
    edit->setData(ID_EDIT_NEWNAME);
    edit->setShortcut(Qt::Key_F2);
    // With this context a shortcut works while the focus is in a widget that carries the action.
    // Hence the action is also added to the list and not just to the menu; F2 pressed in the rule
    // list does nothing here.
    edit->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    m_fileListCtrl->addAction(edit);
    connect(edit, &QAction::triggered, this, &CMainDlg::OnEditNewName);
    QAction* rulesName = m_pRowMenu->addAction(QStringLiteral("Use the &rules' name"));
    rulesName->setData(ID_RULES_NAME);
    connect(rulesName, &QAction::triggered, this, &CMainDlg::OnUseRulesName);
    connect(
        m_pRowMenu, &QMenu::aboutToShow, this,
        [this, edit, rulesName]
        {
            // The two commands look at different things: editing concerns the current row, and
            // only if its "After" cell can be edited, while the rules' name concerns the selected
            // rows, of which one with a typed name is enough.
            const std::vector<int> rows = m_fileListCtrl->GetSelectedRows();
            const QModelIndex current = m_fileListCtrl->currentIndex();
            edit->setEnabled(current.isValid() &&
                             (m_fileModel.flags(current.siblingAtColumn(1)) & Qt::ItemIsEditable));
            rulesName->setEnabled(std::any_of(
                rows.begin(), rows.end(), [this](int row) { return m_fileModel.IsTyped(row); }));
        });
    m_fileListCtrl->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_fileListCtrl, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at)
            {
                // The menu opens only over a row, as its commands need one. For a scrolling view
                // the position is given in the viewport's coordinates, so the viewport does the
                // mapping.
                if (m_fileListCtrl->indexAt(at).isValid())
                    m_pRowMenu->popup(m_fileListCtrl->viewport()->mapToGlobal(at));
            });
}

void CMainDlg::OnEditNewName()
{
    const QModelIndex current = m_fileListCtrl->currentIndex();
    if (current.isValid())
        m_fileListCtrl->edit(current.siblingAtColumn(1));
}

void CMainDlg::OnNewNameTyped(int row, const CString& text)
{
    if (row < 0 || row >= m_files.GetCount())
        return;
    // An empty name is never a file's: it means the rules' name, not "no file".
    if (text.IsEmpty())
    {
        ShowRulesNames({row});
        return;
    }
    const CString oldPath = m_files[row];
    // A typed name that went elsewhere (a list may give a new folder) keeps going there.
    const std::optional<CString> typed = m_session.TypedNames().Find(oldPath);
    // Say /a/x.txt was given /b/y.txt by a list, and "z.txt" is now typed with the scope of name
    // and extension: the new path is built on /b/y.txt and gives /b/z.txt. Built on the old path
    // it would be /a/z.txt.
    const CString newPath = PutScopePart(typed ? *typed : oldPath, m_scope, text);
    m_session.TypedNames().Set(oldPath, newPath);
    CStringList shown;
    // The cell gets its text from the stored path, not from what was typed, so it shows what the
    // rename will use. Only this row is set; the other rows do not depend on it.
    shown.AddTail(::GetScopePart(newPath, m_scope));
    m_fileModel.SetAfter(static_cast<std::size_t>(row), std::move(shown));
}

void CMainDlg::OnUseRulesName()
{
    std::vector<int> rows;
    for (const int row : m_fileListCtrl->GetSelectedRows())
        if (m_fileModel.IsTyped(row))
            rows.push_back(row);
    ShowRulesNames(rows);
}

void CMainDlg::ShowRulesNames(const std::vector<int>& rows)
{
    // The typed names go first and are counted. If none of the rows had one, the names shown are
    // the rules' already and nothing is worked out.
    std::size_t removed = 0;
    for (const int row : rows)
        if (row >= 0 && row < m_files.GetCount() && m_session.TypedNames().Remove(m_files[row]))
            ++removed;
    if (removed == 0)
        return;
    // A few rows are worked out here at once; many, by the workers.
    constexpr std::size_t kRowsHere = 256;
    if (removed > kRowsHere)
    {
        UpdateLists();
        return;
    }
    for (const int row : rows)
    {
        const CString path = m_files[row];
        CString unusable;
        CStringList text;
        // The row is passed as the file's position, so a rule that numbers files gives the same
        // number as the preview would.
        text.AddTail(m_rules.Apply(::GetScopePart(path, m_scope), RuleFile{path, row}, unusable));
        std::vector<CPreviewRunner::UnusableRow> reasons;
        if (!unusable.IsEmpty())
            reasons.push_back({0, unusable});
        m_fileModel.SetAfter(static_cast<std::size_t>(row), std::move(text), reasons);
    }
}

void CMainDlg::OnNamesFromList()
{
    CString path;
    if (!Prompter().GetOpenFileName(
            this, QStringLiteral("New names from a list"),
            QStringLiteral("Lists of names (*.txt *.tsv *.csv);;All files (*)"), QDir::homePath(),
            &path))
        return;
    const QString caption = QCoreApplication::applicationName();
    // The first step to fail fills error and the later ones are skipped, so a single test below
    // covers them all. Nothing in the window has been touched by then.
    std::string bytes;
    std::string error;
    NameList list;
    if (!PathBytes(path, &bytes))
        error = "the name cannot be used";
    if (error.empty() && !ReadNameList(bytes, &list, &error))
        error = error.empty() ? "it cannot be read" : error;
    if (!error.empty())
    {
        Prompter().MessageBox(this, caption,
                              QStringLiteral("The list \"%1\" cannot be used: %2.\nNo name was "
                                             "changed.")
                                  .arg(ToQString(path), ToQString(CString::FromUtf8(error))),
                              PromptWarning, PromptOk);
        return;
    }
    FlushNewRows();
    const NameListOutcome outcome = m_session.TakeNameList(list);
    if (outcome.m_bRefused)
    {
        // A first line above 0 means that two lines clash over one file. Otherwise the counts
        // differ, for instance 12 lines for 13 files.
        const QString text =
            outcome.m_nFirstLine > 0
                ? QStringLiteral("Lines %1 and %2 of the list give the same file two different "
                                 "names.")
                      .arg(outcome.m_nFirstLine)
                      .arg(outcome.m_nSecondLine)
                : QStringLiteral("The list has %1 %2, and the file list %3 %4: each line names "
                                 "the file in its place, so a line more or less would give the "
                                 "names after it to the wrong files.")
                      .arg(outcome.m_nLines)
                      .arg(outcome.m_nLines == 1 ? QStringLiteral("line") : QStringLiteral("lines"))
                      .arg(outcome.m_nFiles)
                      .arg(outcome.m_nFiles == 1 ? QStringLiteral("file")
                                                 : QStringLiteral("files"));
        Prompter().MessageBox(this, caption, text + QStringLiteral("\nNo name was changed."),
                              PromptWarning, PromptOk);
        return;
    }
    // The typed names are handed to the workers by StartPreview, so the whole preview is made
    // again to show them.
    UpdateLists();
    if (outcome.m_unknown.empty())
        return;
    // A box taller than the screen would hide its button; the first few tell what went wrong.
    constexpr std::size_t kShown = 10;
    const std::size_t count = outcome.m_unknown.size();
    QString text = count == 1 ? QStringLiteral("This path of the list is not in the file list; "
                                               "its new name was left out:")
                              : QStringLiteral("These %1 paths of the list are not in the file "
                                               "list; their new names were left out:")
                                    .arg(count);
    // With 25 unknown paths, ten are listed and the last line says "(and 15 more)". The names that
    // did match have been taken by now.
    for (std::size_t i = 0; i < std::min(count, kShown); ++i)
        text += QLatin1Char('\n') + ToQString(outcome.m_unknown[i]);
    if (count > kShown)
        text += QStringLiteral("\n(and %1 more)").arg(count - kShown);
    Prompter().MessageBox(this, caption, text, PromptWarning, PromptOk);
}
