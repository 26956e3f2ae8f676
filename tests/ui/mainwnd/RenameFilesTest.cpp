/*
 * Drives the main window and its confirmation window with real files in a temporary folder, and
 * checks both what the widgets show and what is on disk afterwards. A test drops files, gives the
 * window a rule, opens the confirmation, presses its button and then reads the lists, the recorded
 * messages, the folder and often the rename history. Before each test a new window, file folder
 * and history folder are made, so the tests share no batch. A few tests swap the renameat2 entry
 * in the table of file system calls for a plain function that records, holds or refuses a move;
 * such functions and their tests exchange data through globals, which the test sets before it
 * starts the run.
 */
#include "journal/BatchEntries.h"
#include "journal/JournalReader.h"
#include "journal/JournalWriter.h"
#include "mainwnd/MainDlg.h"
#include "rename/ConfirmDlg.h"
#include "res/ResourceIds.h"
#include "ruleedit/CasePage.h"
#include "ruleedit/RuleDlg.h"
#include "rules/CaseRule.h"
#include "rules/ReplaceRule.h"
#include "tests/support/DropPaths.h"
#include "tests/support/FileSystemCallsGuard.h"
#include "tests/support/FuseMount.h"
#include "tests/support/PathMapRule.h"
#include "tests/support/PosixTempDir.h"
#include "tests/support/ScriptedPrompter.h"
#include "widgets/ListView.h"
#include "widgets/QtText.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QIcon>
#include <QKeySequence>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolTip>
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace
{

// Uses lstat, so a symbolic link counts as existing even when its target is gone. Whatever makes
// the call fail reads as "not there".
bool Exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// A file that cannot be opened reads as an empty string, so comparing with non-empty content also
// proves that the file exists.
std::string Content(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Creates the file or replaces its content. The temporary stream is closed at the end of the
// statement, so the text is on disk before the caller goes on; empty content still makes an empty
// file.
void Write(const std::string& path, const std::string& content)
{
    std::ofstream(path) << content;
}

// The names as the folder lists them, in their own letter case, sorted.
std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    // A folder that cannot be opened gives an empty list. Names that start with a dot are left
    // out, which drops "." and ".." and hidden files too.
    if (DIR* dir = ::opendir(folder.c_str()))
    {
        while (const dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.')
                names.emplace_back(entry->d_name);
        ::closedir(dir);
    }
    // readdir promises no order, so the names are sorted to be comparable with a fixed list. The
    // order is by byte: upper case comes before lower case.
    std::sort(names.begin(), names.end());
    return names;
}

// Upper case, counting the names it is applied to over all its copies.
std::atomic<int> g_nApplied{0};
// The count is a global because Clone makes separate objects, and atomic because the preview
// applies rules on worker threads.
class CCountingUpperRule : public CRule
{
public:
    CString Describe() const override { return "counting upper"; }
    CString Apply(const CString& name) const override
    {
        ++g_nApplied;
        CString upper = name;
        upper.MakeUpper();
        return upper;
    }
    // The object has no state of its own, so a new one serves as a copy.
    std::unique_ptr<CRule> Clone() const override { return std::make_unique<CCountingUpperRule>(); }
};

// At the first move, what the history holds.
std::string g_historyFolder;
std::vector<JournalBatch> g_historyAtFirstMove;
// Stands in for renameat2 while the run is recorded. It reads the history before it passes the
// move on, so what it stores is what was on disk when no file had moved yet.
int RecordingRenameat2(int fromFolder, const char* from, int toFolder, const char* to,
                       unsigned int flags)
{
    // Once a batch has been read, later moves leave the stored history alone. The test empties it
    // beforehand, or an earlier result would be kept.
    if (g_historyAtFirstMove.empty())
        g_historyAtFirstMove = ReadHistory(g_historyFolder);
    // Goes to the system's own entry, not to the table in force, which would lead back here. The
    // move really happens and its result goes to the caller.
    return SystemFileSystemCalls().m_renameat2(fromFolder, from, toFolder, to, flags);
}

// Holds the run inside one move until the test lets it go on, so that "Stop" is pressed
// while the run is surely under way.
std::atomic<int> g_nMovesStarted{0};
// Set by the test's timer callback while the held move polls it, hence atomic.
std::atomic<bool> g_bGoOn{false};
// Counted from zero: the call that finds the counter at 10 is the eleventh, so ten moves are
// complete while it waits.
constexpr int kHeldMove = 10;

int HoldingRenameat2(int fromFolder, const char* from, int toFolder, const char* to,
                     unsigned int flags)
{
    // The counter is raised for each call, but only one call sees the value 10 and waits. The wait
    // ends after 10000 sleeps of a millisecond, some ten seconds, so a test that fails to press
    // "Stop" does not hang for good.
    if (g_nMovesStarted++ == kHeldMove)
        for (int waited = 0; !g_bGoOn && waited < 10000; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return SystemFileSystemCalls().m_renameat2(fromFolder, from, toFolder, to, flags);
}

// Fails whatever the arguments and moves nothing. EINVAL is what the kernel reports when a file
// system does not support the flags given, so the caller has to find another way to move the file.
int RefusingRenameat2(int, const char*, int, const char*, unsigned int)
{
    errno = EINVAL;
    return -1;
}

} // namespace

// The whole job as a user does it: files dropped, a rule made in the rule dialog, the plan
// checked in the confirmation window, the files renamed on disk.
class CRenameFilesTest : public QObject
{
    Q_OBJECT

private:
    // The window is built on this object and its messages and answers pass through it. It is
    // declared before the window, so it is destroyed after it.
    CScriptedPrompter m_prompter;
    std::unique_ptr<CMainDlg> m_pDlg;
    std::unique_ptr<CPosixTempDir> m_pDir;
    std::unique_ptr<CPosixTempDir> m_pState; // the history's folder lives here

    void Click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton); }
    CListView* FileList() const { return m_pDlg->GetItem<CListView>(IDC_FILELIST); }

    // Files with these names and their names as content, dropped on the window.
    std::vector<std::string> DropFiles(const std::vector<std::string>& names)
    {
        // The paths come back in the order of the names, so a test can use paths[i] for the file
        // it named at position i.
        std::vector<std::string> paths;
        for (const std::string& name : names)
        {
            paths.push_back(m_pDir->Path(name));
            // The content is the old name, so after a run it tells which file ended up under a new
            // name.
            Write(paths.back(), name);
        }
        // On failure QVERIFY leaves the function with a plain return, which a function with a
        // result cannot have, so it sits in a lambda. A failure is recorded, but the paths are
        // still returned.
        [&] { QVERIFY(DropPaths(*m_pDlg, paths)); }();
        return paths;
    }

    // "Add rule", then Case / UPPERCASE / "Add Rule", all through the dialog's controls.
    void AddUppercaseRuleThroughTheDialog()
    {
        // A QVERIFY that fails in the callback leaves only the callback. The flag is set as its
        // last step, so the check after the click also notices a callback that ran part of the way
        // or not at all.
        bool acted = false;
        // The click on "Add rule" returns only when the modal dialog is closed, so the work in the
        // dialog is queued first. The timer fires from the dialog's own event loop, and the
        // captured flag is still alive then because the click has not returned.
        QTimer::singleShot(0, this,
                           [&]
                           {
                               auto* dialog =
                                   qobject_cast<CRuleDlg*>(QApplication::activeModalWidget());
                               QVERIFY(dialog);
                               auto* type = dialog->GetItem<QComboBox>(IDC_RULETYPE);
                               type->setFocus();
                               QTest::keyClick(type, Qt::Key_Down); // Replace -> Crop
                               QTest::keyClick(type, Qt::Key_Down); // Crop -> Case
                               // findChild also finds pages that are hidden, so visibility is
                               // checked to prove that the two key presses really brought this
                               // page up.
                               CCasePage* page = dialog->findChild<CCasePage*>();
                               QVERIFY(page && page->isVisible());
                               Click(page->GetDlgItem(IDC_CASEUPPER));
                               Click(dialog->GetDlgItem(IDOK));
                               acted = true;
                           });
        Click(m_pDlg->GetDlgItem(IDC_ADDRULE));
        QVERIFY(acted);
    }

    // Unlike the rule dialog, the confirmation stays open when the click returns, so the caller
    // goes on working with it directly. The result can be null, and the callers check it before
    // use.
    CConfirmDlg* OpenConfirmation()
    {
        Click(m_pDlg->GetDlgItem(IDC_RENAMEFILES));
        CConfirmDlg* confirm = m_pDlg->ConfirmDlg();
        // Waits until the window is on screen, so that keys, clicks and pictures reach a window
        // that is laid out. The lambda is there because this function returns a value.
        if (confirm)
            [&] { QVERIFY(QTest::qWaitForWindowExposed(confirm)); }();
        return confirm;
    }

    // Column 0 of the plan list holds the verdict on a row, column 1 the path the file has now and
    // column 2 the path it is to get.
    static QString Status(CConfirmDlg* confirm, int row)
    {
        return ToQString(confirm->m_planListCtrl->TextModel().GetItemText(row, 0));
    }

    // "After" fills in from worker threads: a row as it shows once it is there.
    QString FileRow(int row) const
    {
        m_pDlg->FinishPreview();
        // Both columns leave out the extension, so "c.txt" under an upper case rule reads "c ->
        // C".
        return ToQString(FileList()->TextModel().GetItemText(row, 0)) + QStringLiteral(" -> ") +
               ToQString(FileList()->TextModel().GetItemText(row, 1));
    }

private slots:
    // QtTest calls this before each test function and again for each data row. If a check fails
    // here, the test itself is not run.
    void init()
    {
        // Assigned to, not replaced, so messages, answers and the callback of the test before are
        // gone while the object stays where it is.
        m_prompter = CScriptedPrompter();
        m_pDir = std::make_unique<CPosixTempDir>();
        QVERIFY(m_pDir->IsValid());
        m_pState = std::make_unique<CPosixTempDir>();
        m_pDlg = std::make_unique<CMainDlg>(m_prompter);
        // Only the parent folder exists at this point; the history folder itself is still to be
        // made. As each test has its own, an undo cannot find the batch of an earlier test.
        m_pDlg->SetHistoryFolder(m_pState->Path("kelvane"));
        QVERIFY(m_pDlg->Create());
        m_pDlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_pDlg.get()));
    }

    void cleanup()
    {
        // The window goes first, while the folder with the files it lists is still there. The
        // history's folder stays until the next init replaces it or the test object is destroyed.
        m_pDlg.reset();
        m_pDir.reset();
    }

    // Follows a batch in which each row is OK, from the preview to the empty list at the end.
    // "notes" is in it to cover a name without an extension.
    void renamesEveryFileWhenThePlanIsSound()
    {
        const std::vector<std::string> paths =
            DropFiles({"holiday 1.jpg", "holiday 2.jpg", "notes"});
        AddUppercaseRuleThroughTheDialog();
        QCOMPARE(m_pDlg->Rules().GetCount(), 1);
        m_pDlg->FinishPreview();
        // Column 1 of the file list is the new name without its extension, and filling it is only
        // sure to be over after FinishPreview.
        QCOMPARE(ToQString(FileList()->TextModel().GetItemText(0, 1)), QStringLiteral("HOLIDAY 1"));

        CConfirmDlg* confirm = OpenConfirmation();
        QVERIFY(confirm);
        QCOMPARE(QApplication::activeModalWidget(), confirm); // the main window is blocked
        for (int row = 0; row < 3; ++row)
            QCOMPARE(Status(confirm, row), QStringLiteral("OK"));
        // Row 2 is "notes". With no extension to spare, the whole name is changed, and the plan
        // shows the full path.
        QCOMPARE(ToQString(confirm->m_planListCtrl->TextModel().GetItemText(2, 2)),
                 QString::fromStdString(m_pDir->Path("NOTES")));
        QVERIFY(confirm->m_renameButton->isEnabled());

        // The click returns when the run is over, so the disk and the lists can be checked
        // straight away.
        Click(confirm->m_renameButton);
        QVERIFY(!confirm->isVisible());
        // The rule works on the part before the extension, which is why ".jpg" stays in lower
        // case.
        for (const char* name : {"HOLIDAY 1.jpg", "HOLIDAY 2.jpg", "NOTES"})
            QVERIFY2(Exists(m_pDir->Path(name)), name);
        for (const std::string& old : paths)
            QVERIFY(!Exists(old));
        // The old name as content shows that this is the second file and not one of the others
        // under its name.
        QCOMPARE(Content(m_pDir->Path("HOLIDAY 2.jpg")), std::string("holiday 2.jpg"));
        QCOMPARE(m_pDlg->Files().GetCount(), 0);
        QCOMPARE(FileList()->GetItemCount(), 0);
        // The files leave the list after a full success, but the rule stays and is ready for the
        // next batch.
        QCOMPARE(m_pDlg->Rules().GetCount(), 1);
        QCOMPARE(m_pDlg->GetItem<CListView>(IDC_RULELIST)->GetItemCount(), 1);
        QCOMPARE(m_prompter.m_messages.size(), std::size_t(1));
        QCOMPARE(m_prompter.m_messages[0].m_text, QStringLiteral("All files renamed..."));
        QCOMPARE(m_prompter.m_messages[0].m_caption, QStringLiteral("kelvane"));
        QCOMPARE(QApplication::activeModalWidget(), nullptr); // input is back
    }

    void aPlanWithAnyEntryNotOkCannotBeRun()
    {
        // This file lies in the folder but is not part of the batch, so the target of "photo.jpg"
        // is taken by a stranger.
        Write(m_pDir->Path("PHOTO.jpg"), "already there");
        // One file for each verdict: "report" becomes "REPORT" and is OK; "IMG" is upper case
        // already, so its name would not change and it is a "Conflict"; "photo" meets the
        // "PHOTO.jpg" on disk and is "Existing"; "what?" keeps its question mark and is a "Bad
        // name".
        DropFiles({"report.txt", "IMG.jpg", "photo.jpg", "what?.txt"});
        AddUppercaseRuleThroughTheDialog();
        CConfirmDlg* confirm = OpenConfirmation();
        QVERIFY(confirm);
        QCOMPARE(Status(confirm, 0), QStringLiteral("OK"));
        QCOMPARE(Status(confirm, 1), QStringLiteral("Conflict"));
        QCOMPARE(Status(confirm, 2), QStringLiteral("Existing"));
        QCOMPARE(Status(confirm, 3), QStringLiteral("Bad name"));
        // Each row that is not OK carries the plan's reason on every cell; the OK row its text.
        const QAbstractItemModel* plan = confirm->GetItem<QAbstractItemView>(IDC_PLANLIST)->model();
        const auto tooltip = [&](int row, int column)
        { return plan->data(plan->index(row, column), Qt::ToolTipRole).toString(); };
        for (int column = 0; column < 3; ++column)
            QCOMPARE(tooltip(0, column),
                     ToQString(confirm->m_planListCtrl->TextModel().GetItemText(0, column)));
        for (int row = 1; row < 4; ++row)
        {
            // The tooltip has to say more than the status word in the cell, or it would not
            // explain the verdict.
            QVERIFY(!tooltip(row, 0).isEmpty() && tooltip(row, 0) != Status(confirm, row));
            QCOMPARE(tooltip(row, 1), tooltip(row, 0));
            QCOMPARE(tooltip(row, 2), tooltip(row, 0));
        }
        QVERIFY(!confirm->m_renameButton->isEnabled());
        // Return is pressed with the focus on the list to show that the keyboard cannot start a
        // run while the button is disabled.
        confirm->m_planListCtrl->setFocus();
        QTest::keyClick(confirm->m_planListCtrl, Qt::Key_Return);
        QVERIFY(confirm->isVisible());
        QVERIFY(Exists(m_pDir->Path("report.txt")));

        // The window is made wider and given 30 ms to lay itself out again before its picture is
        // taken.
        confirm->resize(confirm->size() + QSize(160, 0));
        QTest::qWait(30);
        // Pictures go to the folder named in the environment, or else to the temporary folder. The
        // test checks that the file could be saved, not what it shows.
        const QString dir = qEnvironmentVariable("KELVANE_SCREENSHOT_DIR", QDir::tempPath());
        QVERIFY(confirm->grab().save(dir + QStringLiteral("/confirm-window.png")));

        QTest::keyClick(confirm->m_planListCtrl, Qt::Key_Escape);
        QVERIFY(!confirm->isVisible());
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        QCOMPARE(Content(m_pDir->Path("PHOTO.jpg")), std::string("already there"));
        // Giving up the plan keeps all four files in the list, the one that was OK included.
        QCOMPARE(m_pDlg->Files().GetCount(), 4);
    }

    void aRunThatFailsHalfWayKeepsOnlyTheFilesNotYetRenamed()
    {
        const std::vector<std::string> paths = DropFiles({"a.txt", "b.txt", "c.txt", "d.txt"});
        AddUppercaseRuleThroughTheDialog();
        CConfirmDlg* confirm = OpenConfirmation();
        // At this moment "C.txt" does not exist, so the plan is OK throughout and the button can
        // be pressed.
        QVERIFY(confirm && confirm->m_renameButton->isEnabled());

        // Someone else makes the third target after the plan was checked.
        Write(m_pDir->Path("C.txt"), "not ours");
        // Both values are filled in while the message is up, which is inside the click below. No
        // list has -1 rows, so that value would show that the callback did not run.
        bool confirmOpenDuringMessage = false;
        int rowsDuringMessage = -1;
        m_prompter.m_onMessage = [&]
        {
            confirmOpenDuringMessage = confirm->isVisible();
            rowsDuringMessage = FileList()->GetItemCount();
        };
        // The files go in list order: "a" and "b" move, "c" fails because its target now exists,
        // and "d" is not tried.
        Click(confirm->m_renameButton);

        QCOMPARE(m_prompter.m_messages.size(), std::size_t(1));
        const CScriptedPrompter::Message& message = m_prompter.m_messages[0];
        QCOMPARE(message.m_caption, QStringLiteral("Error moving file"));
        // The text names both paths and the system's own words for EEXIST, then the counts: two
        // moved, so 4 - 2 = 2 are left.
        QCOMPARE(message.m_text,
                 QStringLiteral("Could not rename \"%1\" to \"%2\": %3.\n"
                                "2 of 4 files were renamed; the other 2 are still in the list.")
                     .arg(QString::fromStdString(paths[2]),
                          QString::fromStdString(m_pDir->Path("C.txt")),
                          QString::fromUtf8(std::strerror(EEXIST))));
        QCOMPARE(message.m_icon, PromptInformation);
        QCOMPARE(message.m_buttons, PromptOk);
        QVERIFY(confirmOpenDuringMessage);
        QCOMPARE(rowsDuringMessage, 2); // the box already stands over what is left
        QVERIFY(!confirm->isVisible());

        QCOMPARE(Content(m_pDir->Path("A.txt")), std::string("a.txt")); // done before the failure
        QCOMPARE(Content(m_pDir->Path("B.txt")), std::string("b.txt"));
        QCOMPARE(Content(m_pDir->Path("C.txt")), std::string("not ours")); // never overwritten
        QCOMPARE(Content(paths[2]), std::string("c.txt"));
        QCOMPARE(Content(paths[3]), std::string("d.txt"));
        QVERIFY(!Exists(m_pDir->Path("D.txt")));

        // What is left keeps its order, the file that failed first and then the one that was not
        // reached.
        QCOMPARE(m_pDlg->Files().GetCount(), 2);
        QCOMPARE(ToQString(m_pDlg->Files()[0]), QString::fromStdString(paths[2]));
        QCOMPARE(ToQString(m_pDlg->Files()[1]), QString::fromStdString(paths[3]));
        QCOMPARE(FileList()->GetItemCount(), 2);
        QCOMPARE(FileRow(0), QStringLiteral("c -> C"));
        QCOMPARE(FileRow(1), QStringLiteral("d -> D"));
        QCOMPARE(m_pDlg->Rules().GetCount(), 1);
        QCOMPARE(QApplication::activeModalWidget(), nullptr);

        // Once the other file is out of the way, the rest of the batch goes through.
        QCOMPARE(::rename(m_pDir->Path("C.txt").c_str(), m_pDir->Path("theirs").c_str()), 0);
        // The callback writes to the two values checked above, so it is taken out before the next
        // message comes.
        m_prompter.m_onMessage = nullptr;
        // The window is asked for again, because a new plan has to be made from the two files that
        // are left.
        confirm = OpenConfirmation();
        QVERIFY(confirm && confirm->m_renameButton->isEnabled());
        Click(confirm->m_renameButton);
        // The message of the failed run is still at the front of the list, so the newest one is
        // read from the back.
        QCOMPARE(m_prompter.m_messages.back().m_text, QStringLiteral("All files renamed..."));
        QCOMPARE(Content(m_pDir->Path("C.txt")), std::string("c.txt"));
        QCOMPARE(Content(m_pDir->Path("D.txt")), std::string("d.txt"));
        QCOMPARE(m_pDlg->Files().GetCount(), 0);
        QCOMPARE(FileList()->GetItemCount(), 0);
    }

    // The batch is in the history, on disk, before its first move, and ends there complete.
    void eachRunIsRecordedBeforeItsFirstMove()
    {
        // The second name holds an e with an acute accent in UTF-8, the bytes C3 A9. Its capital
        // is C3 89, so the test also covers upper case outside ASCII and its way into the history.
        const std::vector<std::string> paths = DropFiles({"a.txt", "caf\xC3\xA9.txt"});
        // Hands the rule over without the dialog. UpdateLists follows so that the lists take up
        // the change.
        m_pDlg->AddRule(std::make_unique<CCaseRule>(CaseUpper));
        m_pDlg->UpdateLists();
        CConfirmDlg* confirm = OpenConfirmation();
        QVERIFY(confirm && confirm->m_renameButton->isEnabled());
        // Both globals have to be ready before the run starts: the replacement reads the folder
        // from one and takes the emptiness of the other as the sign of the first move.
        g_historyFolder = m_pDlg->GetHistoryFolder();
        g_historyAtFirstMove.clear();
        // A copy of the system's table with one entry changed, so that all other calls work as
        // usual.
        FileSystemCalls recording = SystemFileSystemCalls();
        recording.m_renameat2 = RecordingRenameat2;
        {
            // The guard has a block of its own around the click, so the replacement is in force
            // for the run and not for the checks after it.
            const CFileSystemCallsGuard guard(recording);
            Click(confirm->m_renameButton);
        }
        QCOMPARE(m_prompter.m_messages.back().m_text, QStringLiteral("All files renamed..."));
        QCOMPARE(g_historyAtFirstMove.size(), std::size_t(1));
        const JournalBatch& before = g_historyAtFirstMove[0];
        QCOMPARE(QString::fromStdString(before.m_strProblem), QString());
        // Before the first move the batch already lists both files with old and new path, but has
        // no outcome. After a kill at this point the history would still tell what was meant to
        // move.
        QCOMPARE(before.m_outcome, JournalUnfinished);
        QCOMPARE(before.m_entries.size(), std::size_t(2));
        QCOMPARE(before.m_entries[1].m_strOldPath, paths[1]);
        QCOMPARE(before.m_entries[1].m_strNewPath, m_pDir->Path("CAF\xC3\x89.txt"));
        const std::vector<JournalBatch> after = ReadHistory(m_pDlg->GetHistoryFolder());
        // Still a single batch: the run completed the record it had begun and did not add a second
        // one.
        QCOMPARE(after.size(), std::size_t(1));
        QCOMPARE(after[0].m_outcome, JournalComplete);
        QCOMPARE(after[0].m_nEndMoved, std::size_t(2));
    }

    // File > Undo last rename shows the way back in the confirmation window; Rename takes
    // every file back, byte for byte, and a second undo finds nothing left.
    void undoLastRenameGivesBackTheNames()
    {
        // The byte FF cannot occur in UTF-8, so this name can only come back if the path is kept
        // as bytes all the way through the history. The accented name covers valid text outside
        // ASCII.
        const std::vector<std::string> paths =
            DropFiles({"caf\xC3\xA9.txt", "\xFF raw.txt", "photo.txt"});
        m_pDlg->AddRule(std::make_unique<CCaseRule>(CaseUpper));
        m_pDlg->UpdateLists();
        CConfirmDlg* confirm = OpenConfirmation();
        QVERIFY(confirm && confirm->m_renameButton->isEnabled());
        Click(confirm->m_renameButton);
        QVERIFY(Exists(m_pDir->Path("PHOTO.txt")));
        QAction* undo = m_pDlg->MenuAction(ID_UNDO_RENAME);
        QVERIFY(undo);
        QCOMPARE(undo->text(), QStringLiteral("&Undo last rename"));
        QCOMPARE(undo->shortcut(), QKeySequence(QStringLiteral("Ctrl+Z")));

        // The action returns with the confirmation open, so the window can be checked directly.
        undo->trigger();
        confirm = m_pDlg->ConfirmDlg();
        QVERIFY(confirm && confirm->isVisible());
        QCOMPARE(confirm->windowTitle(), QStringLiteral("About to undo the last rename"));
        QCOMPARE(confirm->m_planListCtrl->GetItemCount(), 3);
        QCOMPARE(Status(confirm, 0), QStringLiteral("OK"));
        // An undo lists the moves in reverse, so row 0 is "photo", the file that was moved last.
        // Column 1 shows the name it has now, not its old one.
        QCOMPARE(ToQString(confirm->m_planListCtrl->TextModel().GetItemText(0, 1)),
                 QString::fromStdString(m_pDir->Path("PHOTO.txt")));
        QVERIFY(confirm->m_renameButton->isEnabled());
        Click(confirm->m_renameButton);
        QCOMPARE(m_prompter.m_messages.back().m_text,
                 QStringLiteral("The last rename was undone."));
        for (const std::string& path : paths)
            QVERIFY2(Exists(path), path.c_str());
        QVERIFY(!Exists(m_pDir->Path("PHOTO.txt")));
        // The content shows that the file with the odd byte got its own name back, not merely that
        // some file has that name.
        QCOMPARE(Content(paths[1]), std::string("\xFF raw.txt"));

        // The first undo used the batch up, so the second one has only a message to give.
        undo->trigger();
        QCOMPARE(m_prompter.m_messages.back().m_text,
                 QStringLiteral("There is no rename to undo."));
    }

    // A swap, a shift and a cycle of three, whose moves wait for each other: planned OK, each
    // row's tooltip says how it waits, renamed and undone through the windows.
    void aSwapAShiftAndACycleArePlannedOkRenamedAndUndone()
    {
        const std::vector<std::string> names = {"a.jpg",  "b.jpg",  "p1.pdf", "p2.pdf",
                                                "p3.pdf", "c1.txt", "c2.txt", "c3.txt"};
        DropFiles(names);
        // The rule maps names without their extension. The pairs a and b trade places, p1 to p3
        // move up by one into the free p4, and c1 to c3 go round in a ring.
        m_pDlg->AddRule(std::make_unique<CPathMapRule>(std::map<CString, CString>{{"a", "b"},
                                                                                  {"b", "a"},
                                                                                  {"p1", "p2"},
                                                                                  {"p2", "p3"},
                                                                                  {"p3", "p4"},
                                                                                  {"c1", "c2"},
                                                                                  {"c2", "c3"},
                                                                                  {"c3", "c1"}}));
        m_pDlg->UpdateLists();
        CConfirmDlg* confirm = OpenConfirmation();
        QVERIFY(confirm);
        const QAbstractItemModel* plan = confirm->GetItem<QAbstractItemView>(IDC_PLANLIST)->model();
        const auto tooltip = [&](int row)
        { return plan->data(plan->index(row, 0), Qt::ToolTipRole).toString(); };
        for (int row = 0; row < 8; ++row)
            QCOMPARE(Status(confirm, row), QStringLiteral("OK"));
        // In the shift, p3 goes to the free p4, then p2 to p3, then p1 to p2. In the ring of three
        // no name is free, so c1 first steps aside to a temporary name; then c3 takes c1, c2 takes
        // c3, and c1 goes on to c2. The rows stay in the order of the files, whatever the order of
        // the moves.
        const QString tooltips[] = {
            QStringLiteral("Part of a cycle of 2: trades names with b.jpg in one step"),
            QStringLiteral("Part of a cycle of 2: trades names with a.jpg in one step"),
            QStringLiteral("Goes after p2.pdf, whose old name it takes"),
            QStringLiteral("Goes after p3.pdf, whose old name it takes"),
            QStringLiteral("OK"), // the free end of the shift waits for nothing
            QStringLiteral("Part of a cycle of 3: goes through a temporary name"),
            QStringLiteral("Part of a cycle of 3: goes after c3.txt, whose old name it takes"),
            QStringLiteral("Part of a cycle of 3: goes after c1.txt, whose old name it takes"),
        };
        for (int row = 0; row < 8; ++row)
            QCOMPARE(tooltip(row), tooltips[row]);
        QVERIFY(confirm->m_renameButton->isEnabled());
        const QString dir = qEnvironmentVariable("KELVANE_SCREENSHOT_DIR", QDir::tempPath());
        QVERIFY(confirm->grab().save(dir + QStringLiteral("/confirm-ordered.png")));

        Click(confirm->m_renameButton);
        QCOMPARE(m_prompter.m_messages.back().m_text, QStringLiteral("All files renamed..."));
        // Each pair is a name and the content expected under it, which is the name the file had
        // before: "b.jpg" now holds "a.jpg". Checking names alone would not do, as most of them
        // exist both before and after.
        const std::pair<const char*, const char*> renamed[] = {
            {"b.jpg", "a.jpg"},   {"a.jpg", "b.jpg"},   {"p2.pdf", "p1.pdf"}, {"p3.pdf", "p2.pdf"},
            {"p4.pdf", "p3.pdf"}, {"c2.txt", "c1.txt"}, {"c3.txt", "c2.txt"}, {"c1.txt", "c3.txt"}};
        for (const auto& [name, content] : renamed)
            QCOMPARE(Content(m_pDir->Path(name)), std::string(content));
        // An empty name gives the folder itself. Eight files went in, so eight names have to be
        // listed.
        QCOMPARE(Names(m_pDir->Path("")).size(), names.size());

        m_pDlg->MenuAction(ID_UNDO_RENAME)->trigger();
        confirm = m_pDlg->ConfirmDlg();
        QVERIFY(confirm && confirm->isVisible());
        for (int row = 0; row < confirm->m_planListCtrl->GetItemCount(); ++row)
            QCOMPARE(Status(confirm, row), QStringLiteral("OK"));
        Click(confirm->m_renameButton);
        QCOMPARE(m_prompter.m_messages.back().m_text,
                 QStringLiteral("The last rename was undone."));
        // Content equal to the name means that each file is back in its own place and not just
        // that the set of names is the same.
        for (const std::string& name : names)
            QCOMPARE(Content(m_pDir->Path(name)), name);
        QCOMPARE(Names(m_pDir->Path("")),
                 (std::vector<std::string>{"a.jpg", "b.jpg", "c1.txt", "c2.txt", "c3.txt", "p1.pdf",
                                           "p2.pdf", "p3.pdf"}));
    }

    // exFAT through FUSE numbers its files afresh at each mount and finds a name under any
    // letter case: after a remount, undo knows each file by its name, size and time of
    // change, says so in the row's tooltip, and takes a case-only rename back.
    void undoAfterARemountFindsTheFilesAndSaysHow()
    {
        CFuseMount mount(FuseKind::Exfat, m_pDir->Path());
        // A machine that cannot mount at all skips the test, while a mount that was tried and did
        // not come up is a failure.
        if (mount.GetState() == CFuseMount::Unavailable)
            QSKIP(mount.Problem().c_str());
        QVERIFY2(mount.IsMounted(), mount.Problem().c_str());
        const std::string folder = mount.Path();
        std::vector<std::string> paths;
        // The files lie on the mount and not directly in the test's folder, so they are written
        // here and not by DropFiles. As each one holds its own name, their sizes differ: 9, 5 and
        // 17 bytes.
        for (const char* name : {"photo.txt", "notes", "a longer name.txt"})
        {
            paths.push_back(folder + "/" + name);
            Write(paths.back(), name);
        }
        QVERIFY(DropPaths(*m_pDlg, paths));
        m_pDlg->AddRule(std::make_unique<CCaseRule>(CaseUpper));
        m_pDlg->UpdateLists();
        CConfirmDlg* confirm = OpenConfirmation();
        QVERIFY(confirm && confirm->m_renameButton->isEnabled());
        Click(confirm->m_renameButton);
        // The folder listing is compared because this file system finds a name under any letter
        // case: Exists would say yes to the old name as well as to the new one.
        QCOMPARE(Names(folder),
                 (std::vector<std::string>{"A LONGER NAME.txt", "NOTES", "PHOTO.txt"}));
        QVERIFY2(mount.Remount(), mount.Problem().c_str());

        m_pDlg->MenuAction(ID_UNDO_RENAME)->trigger();
        confirm = m_pDlg->ConfirmDlg();
        QVERIFY(confirm && confirm->isVisible());
        QCOMPARE(confirm->m_planListCtrl->GetItemCount(), 3);
        const QString note = QStringLiteral("Identified by its name, size and time of change: "
                                            "the file system's own number for it has changed "
                                            "since the rename");
        // Stays at -1 until a row with the note is found; the row is used again below for the
        // hover.
        int noted = -1;
        const QAbstractItemModel* model = confirm->m_planListCtrl->model();
        for (int row = 0; row < 3; ++row)
        {
            QCOMPARE(Status(confirm, row), QStringLiteral("OK"));
            const QString tooltip = model->data(model->index(row, 1), Qt::ToolTipRole).toString();
            // A file can be dealt its old number again by chance. Its tooltip is then just the
            // text of the cell, so a row without the note is accepted as long as at least one has
            // it.
            if (tooltip == note)
                noted = row;
            else
                QCOMPARE(tooltip, model->data(model->index(row, 1)).toString());
        }
        QVERIFY2(noted >= 0, "the remount dealt every file its old number");
        const QRect cell = confirm->m_planListCtrl->visualRect(model->index(noted, 1));
        // The help event is sent by hand, because a test has no resting mouse pointer. It goes to
        // the viewport, which is the widget that the cell's coordinates belong to, and carries the
        // same point in screen coordinates too.
        QHelpEvent hover(QEvent::ToolTip, cell.center(),
                         confirm->m_planListCtrl->viewport()->mapToGlobal(cell.center()));
        QApplication::sendEvent(confirm->m_planListCtrl->viewport(), &hover);
        // Tries again for a while, as the tooltip need not be up the moment the event has been
        // sent.
        QTRY_COMPARE(QToolTip::text(), note);
        QToolTip::hideText();

        QVERIFY(confirm->m_renameButton->isEnabled());
        Click(confirm->m_renameButton);
        QCOMPARE(m_prompter.m_messages.back().m_text,
                 QStringLiteral("The last rename was undone."));
        // Only the letter case differs from the names before the undo, so again the listing is
        // what proves the change.
        QCOMPARE(Names(folder),
                 (std::vector<std::string>{"a longer name.txt", "notes", "photo.txt"}));
        QCOMPARE(Content(paths[2]), std::string("a longer name.txt"));
    }

    // An undo that cannot put every file back leaves the batch "Undone in part"; once the
    // obstacle is gone, Ctrl+Z offers the rest, and only then is the batch undone.
    void aPartWayUndoIsFinishedByASecondOne()
    {
        const std::vector<std::string> paths = DropFiles({"a.txt", "b.txt", "c.txt"});
        m_pDlg->AddRule(std::make_unique<CCaseRule>(CaseUpper));
        m_pDlg->UpdateLists();
        CConfirmDlg* confirm = OpenConfirmation();
        QVERIFY(confirm && confirm->m_renameButton->isEnabled());
        Click(confirm->m_renameButton);
        // The renamed file is now "B.txt", and a different file takes "b.txt", the name it would
        // have to go back to.
        Write(paths[1], "another b"); // takes an old name
        QAction* undo = m_pDlg->MenuAction(ID_UNDO_RENAME);

        undo->trigger();
        confirm = m_pDlg->ConfirmDlg();
        QVERIFY(confirm && confirm->isVisible());
        QCOMPARE(confirm->m_planListCtrl->GetItemCount(), 3);
        // The rows run backwards, c, b, a, so the blocked file is in the middle row.
        QCOMPARE(Status(confirm, 1), QStringLiteral("Existing"));
        // In an undo, a row that is not OK does not hold up the others. A plan for new names is
        // stricter: one such row disables the button.
        Click(confirm->m_renameButton);
        QCOMPARE(m_prompter.m_messages.back().m_text,
                 QStringLiteral("2 files were given back their names; 1 could not be, for the "
                                "reasons the list showed."));
        QTest::keyClick(confirm->m_planListCtrl, Qt::Key_Escape);
        QCOMPARE(Content(paths[0]), std::string("a.txt"));
        // The blocked file keeps its new name and its content, and the stranger under the old name
        // has not been replaced.
        QCOMPARE(Content(m_pDir->Path("B.txt")), std::string("b.txt"));

        // Still in the way: offered again, and again it cannot go.
        undo->trigger();
        confirm = m_pDlg->ConfirmDlg();
        QVERIFY(confirm && confirm->isVisible());
        QCOMPARE(confirm->windowTitle(), QStringLiteral("About to undo the last rename"));
        // Only the file that was not put back is offered again; the other two count as done.
        QCOMPARE(confirm->m_planListCtrl->GetItemCount(), 1);
        QCOMPARE(Status(confirm, 0), QStringLiteral("Existing"));
        // With no row that could go, there is nothing to run, so the button is disabled.
        QVERIFY(!confirm->m_renameButton->isEnabled());
        QTest::keyClick(confirm->m_planListCtrl, Qt::Key_Escape);

        // Removes the stranger, which makes the old name free for the next undo.
        QCOMPARE(::unlink(paths[1].c_str()), 0);
        undo->trigger();
        confirm = m_pDlg->ConfirmDlg();
        QVERIFY(confirm && confirm->isVisible());
        QCOMPARE(confirm->m_planListCtrl->GetItemCount(), 1);
        QCOMPARE(Status(confirm, 0), QStringLiteral("OK"));
        QCOMPARE(ToQString(confirm->m_planListCtrl->TextModel().GetItemText(0, 2)),
                 QString::fromStdString(paths[1]));
        Click(confirm->m_renameButton);
        QCOMPARE(m_prompter.m_messages.back().m_text,
                 QStringLiteral("The last rename was undone."));
        // The part after the last slash is the name that DropFiles wrote into the file, so each
        // file is checked to be back under its own name.
        for (const std::string& path : paths)
            QCOMPARE(Content(path), path.substr(path.rfind('/') + 1));
        QTest::keyClick(confirm->m_planListCtrl, Qt::Key_Escape);

        // The batch counts as undone only now that its last file is back, so nothing is left to
        // offer.
        undo->trigger();
        QCOMPARE(m_prompter.m_messages.back().m_text,
                 QStringLiteral("There is no rename to undo."));
    }

    // The undo's plan is worked out aside: the confirmation window shows how far it is at
    // once, and closing it gives the plan up, leaving the batch to undo later.
    void anUndoShowsItsProgressAndClosingGivesItUp()
    {
        const std::string folder = m_pDlg->GetHistoryFolder();
        // mkdir must succeed, which also shows that the window has not made the history folder on
        // its own.
        QCOMPARE(::mkdir(folder.c_str(), 0700), 0);
        // So many files that working out the plan takes long enough for the progress to be seen
        // and the window to be closed in the middle.
        constexpr int kFiles = 200'000;
        {
            // The history is written by hand, since the test needs a long record and not the
            // files. None of the paths in it exists on disk.
            std::ofstream journal(folder + "/20261225T061403Z-1-1.journal", std::ios::binary);
            // The format is one record a line with fields parted by tabs: a head line, the batch
            // with its number of entries, the entries with old and new path last, and an end line.
            // The number of entries here has to agree with the loop below.
            journal << "kelvane-journal\t2\nbatch\t2026-12-25T06:14:03Z\t" << kFiles << "\n";
            for (int i = 0; i < kFiles; ++i)
                journal << "entry\t1\t" << i + 1 << "\t-\t" << m_pDir->Path("f" + std::to_string(i))
                        << "\t" << m_pDir->Path("F" + std::to_string(i)) << "\n";
            // The end line says that all the files were moved, so an undo has to consider each of
            // them.
            journal << "end\tcomplete\t" << kFiles << "\n";
        }
        QAction* undo = m_pDlg->MenuAction(ID_UNDO_RENAME);
        // The order of the two passes matters: the second can only find the batch if closing the
        // window in the first did not use it up.
        for (const bool close : {true, false})
        {
            QString shown;
            QTimer watch;
            watch.setInterval(1);
            // trigger() does not return before the plan is made or given up, so the progress can
            // only be seen by a timer that runs in the meantime.
            connect(&watch, &QTimer::timeout,
                    [&]
                    {
                        CConfirmDlg* confirm = m_pDlg->ConfirmDlg();
                        auto* progress =
                            confirm
                                ? confirm->findChild<QProgressBar*>(QStringLiteral("planProgress"))
                                : nullptr;
                        // The timer may fire before the window or its bar is up. It then just
                        // waits for its next turn.
                        if (!progress || !progress->isVisible() || !confirm->isVisible())
                            return;
                        shown = progress->text();
                        // Stopped before the key is sent, so that the window is closed once and
                        // the text read is the one that is checked.
                        watch.stop();
                        if (close)
                            QTest::keyClick(confirm, Qt::Key_Escape);
                    });
            watch.start();
            // Taken before the undo to show that neither giving the plan up nor finishing it
            // brings up a message box.
            const std::size_t messages = m_prompter.m_messages.size();
            undo->trigger();
            watch.stop();
            QVERIFY2(shown.startsWith(QStringLiteral("Checking: ")) &&
                         shown.endsWith(QStringLiteral(" of 200000 files")),
                     qPrintable(shown));
            CConfirmDlg* confirm = m_pDlg->ConfirmDlg();
            QVERIFY(confirm);
            QCOMPARE(m_prompter.m_messages.size(), messages);
            if (close)
            {
                QVERIFY(!confirm->isVisible());
                QCOMPARE(QApplication::activeModalWidget(), nullptr);
                continue;
            }
            // Let through, every file is judged: none of them is there any more.
            QVERIFY(confirm->isVisible());
            QVERIFY(
                !confirm->findChild<QProgressBar*>(QStringLiteral("planProgress"))->isVisible());
            QCOMPARE(confirm->m_planListCtrl->GetItemCount(), kFiles);
            // The files named in the history do not exist, so there is nothing to move back and
            // the row cannot be OK.
            QCOMPARE(Status(confirm, 0), QStringLiteral("Conflict"));
            // In reverse order the first row is the last entry: with 200000 entries counted from
            // zero, that is F199999.
            QCOMPARE(ToQString(confirm->m_planListCtrl->TextModel().GetItemText(0, 1)),
                     QString::fromStdString(m_pDir->Path("F" + std::to_string(kFiles - 1))));
            QVERIFY(!confirm->m_renameButton->isEnabled());
            QTest::keyClick(confirm->m_planListCtrl, Qt::Key_Escape);
        }
    }

    // Where the file system refuses RENAME_NOREPLACE, the names a move makes on the way are
    // in the history; after a kill in the middle of a move, Undo puts its file back.
    void undoPutsBackAFileThatAKillLeftUnderAPrivateName()
    {
        const std::vector<std::string> paths = DropFiles({"a.txt", "b.txt"});
        m_pDlg->AddRule(std::make_unique<CCaseRule>(CaseUpper));
        m_pDlg->UpdateLists();
        CConfirmDlg* confirm = OpenConfirmation();
        QVERIFY(confirm && confirm->m_renameButton->isEnabled());
        // All other calls stay the system's own, so the run can still reach its goal by steps that
        // do not need renameat2.
        FileSystemCalls refusing = SystemFileSystemCalls();
        refusing.m_renameat2 = RefusingRenameat2;
        {
            const CFileSystemCallsGuard guard(refusing);
            Click(confirm->m_renameButton);
        }
        QCOMPARE(m_prompter.m_messages.back().m_text, QStringLiteral("All files renamed..."));
        std::vector<JournalBatch> history = ReadHistory(m_pDlg->GetHistoryFolder());
        QCOMPARE(history.size(), std::size_t(1));
        QVERIFY(!history[0].m_steps.empty());
        // The last step on record belongs to the second file, index 1, and starts from its old
        // path.
        QCOMPARE(history[0].m_steps.back().m_nIndex, std::size_t(1));
        QCOMPARE(history[0].m_steps.back().m_strSource, m_pDir->Path("b.txt"));

        // A batch killed after it took c.txt aside, before the new name was linked.
        Write(m_pDir->Path("c.txt"), "C");
        // The plan entry is made by hand and turned into a journal entry by BatchEntry. The file
        // is written before that, so that it exists when its entry is made.
        const RenamePlanEntry move{StatusOK,
                                   CString::FromUtf8(m_pDir->Path("c.txt")),
                                   CString::FromUtf8(m_pDir->Path("C.TXT")),
                                   {}};
        JournalEntry entry;
        BatchEntry(move, &entry);
        std::string error;
        // From here the test plays the part of a run, using the journal writer itself, so that the
        // record has the form a real run gives it.
        auto journal = CJournalWriter::Begin(m_pDlg->GetHistoryFolder(), {entry}, "", &error);
        QVERIFY2(journal, error.c_str());
        const std::string aside = m_pDir->Path(".kelvane-1-feed-1");
        // The two halves of such a move: the old path goes aside to a private name, and the new
        // name is then linked from there. Each step gives its target before its source.
        const MoveStep steps[] = {{MoveStepAside, aside, entry.m_strOldPath},
                                  {MoveStepLink, entry.m_strNewPath, aside}};
        QVERIFY(journal->Step(0, steps, 2));
        // Only the first of the two recorded steps is carried out. The file now has neither its
        // old nor its new name, and just the history knows where it is.
        QCOMPARE(::rename(entry.m_strOldPath.c_str(), aside.c_str()), 0);
        // The writer is dropped with no outcome given to it, which stands for the kill.
        journal.reset();

        m_pDlg->MenuAction(ID_UNDO_RENAME)->trigger();
        QCOMPARE(m_prompter.m_messages.back().m_text,
                 QStringLiteral("The files that the rename left on the way were put back; no "
                                "other file of it was moved."));
        // The file is back under its old name with its content, and the private name is gone.
        QCOMPARE(Content(m_pDir->Path("c.txt")), std::string("C"));
        QVERIFY(!Exists(aside));
    }

    // Without a history nothing moves unless the user says so.
    void withoutAHistoryTheUserDecides()
    {
        const std::vector<std::string> paths = DropFiles({"x.txt"});
        // A plain file stands where a folder is needed, so making the history below it fails with
        // ENOTDIR. Unlike missing permissions, this also holds for a user who may write anywhere.
        Write(m_pState->Path("not a folder"), "");
        m_pDlg->SetHistoryFolder(m_pState->Path("not a folder/kelvane"));
        m_pDlg->AddRule(std::make_unique<CCaseRule>(CaseUpper));
        m_pDlg->UpdateLists();
        // "No" comes first because it has to leave the file where it is; "Yes" then has the same
        // file to rename.
        for (const PromptAnswer answer : {AnswerNo, AnswerYes})
        {
            CConfirmDlg* confirm = OpenConfirmation();
            QVERIFY(confirm && confirm->m_renameButton->isEnabled());
            m_prompter.m_answers = {answer};
            // Emptied in each pass, so that the first message is the question of this run and not
            // of the one before.
            m_prompter.m_messages.clear();
            Click(confirm->m_renameButton);
            QVERIFY(!m_prompter.m_messages.empty());
            const QString question = m_prompter.m_messages[0].m_text;
            QVERIFY2(question.startsWith(QStringLiteral(
                         "The rename history cannot be written, so these renames could not be "
                         "undone.\n")),
                     qPrintable(question));
            QVERIFY2(question.contains(QString::fromUtf8(std::strerror(ENOTDIR))),
                     qPrintable(question));
            QCOMPARE(m_prompter.m_messages[0].m_buttons, PromptYesNo);
            // After "No" the old name is still there, the new one is not, and the file stays in
            // the list. After "Yes" all three are the other way round.
            QCOMPARE(Exists(paths[0]), answer == AnswerNo);
            QCOMPARE(Exists(m_pDir->Path("X.txt")), answer == AnswerYes);
            QCOMPARE(m_pDlg->Files().GetCount(), answer == AnswerNo ? 1 : 0);
        }
    }

    // Once the list shows every new name, the plan takes them from there.
    void thePlanTakesTheNewNamesTheListShows()
    {
        DropFiles({"a.txt", "b.txt", "c.txt"});
        m_pDlg->AddRule(std::make_unique<CCountingUpperRule>());
        m_pDlg->UpdateLists();
        // Reading a row waits for the preview to finish, so from here on the count does not move
        // by itself.
        QCOMPARE(FileRow(2), QStringLiteral("c -> C"));
        const int applied = g_nApplied;
        CConfirmDlg* confirm = OpenConfirmation();
        QVERIFY(confirm && confirm->m_renameButton->isEnabled());
        // An unchanged count proves that opening the plan did not apply the rule to a single name
        // again.
        QCOMPARE(g_nApplied.load(), applied);
        QCOMPARE(ToQString(confirm->m_planListCtrl->TextModel().GetItemText(2, 2)),
                 QString::fromStdString(m_pDir->Path("C.txt")));
    }

    // A name the pattern cannot finish on within its bound shows a warning beside its
    // "After" (which is the name as it was), and the plan calls it "Bad name" with the
    // reason; the other names are renamed as ever.
    void aNameThePatternCannotFinishIsMarkedAndABadName()
    {
        // The group can divide the 40 letters in 2 to the power of 39 ways, and "!" keeps each of
        // them from reaching the end of the name. A matcher that goes back and tries them all
        // would not finish in useful time.
        const std::string slow(40, 'a');
        DropFiles({"photo 1.jpg", slow + "!.jpg", "photo 2.jpg"});
        // The second alternative matches the other two names, so the same rule has both names it
        // can finish and one it cannot.
        m_pDlg->AddRule(std::make_unique<CReplaceRule>("(a+)+$|photo", "pic", true, false, false));
        m_pDlg->UpdateLists();
        QCOMPARE(FileRow(0), QStringLiteral("photo 1 -> pic 1"));
        QCOMPARE(FileRow(1), QString::fromStdString(slow + "! -> " + slow + "!"));
        const QAbstractItemModel* list = FileList()->model();
        const auto cell = [&](int row, int role) { return list->data(list->index(row, 1), role); };
        QCOMPARE(cell(1, Qt::ToolTipRole).toString(),
                 QStringLiteral("The pattern needs too much work on this name"));
        QVERIFY(!cell(1, Qt::DecorationRole).value<QIcon>().isNull());
        // An ordinary row has its own text as the tooltip and no icon, so the mark is seen to
        // belong to the slow name alone.
        QCOMPARE(cell(0, Qt::ToolTipRole).toString(), QStringLiteral("pic 1"));
        QVERIFY(cell(0, Qt::DecorationRole).isNull());
        const QString dir = qEnvironmentVariable("KELVANE_SCREENSHOT_DIR", QDir::tempPath());
        QVERIFY(m_pDlg->grab().save(dir + QStringLiteral("/main-window-too-much-work.png")));

        CConfirmDlg* confirm = OpenConfirmation();
        QVERIFY(confirm);
        QCOMPARE(Status(confirm, 0), QStringLiteral("OK"));
        QCOMPARE(Status(confirm, 1), QStringLiteral("Bad name"));
        QCOMPARE(Status(confirm, 2), QStringLiteral("OK"));
        const QAbstractItemModel* plan = confirm->GetItem<QAbstractItemView>(IDC_PLANLIST)->model();
        QCOMPARE(plan->data(plan->index(1, 0), Qt::ToolTipRole).toString(),
                 QStringLiteral("The pattern needs too much work on this name"));
        // One bad name is enough to keep the whole batch from running.
        QVERIFY(!confirm->m_renameButton->isEnabled());
        QVERIFY(confirm->grab().save(dir + QStringLiteral("/confirm-too-much-work.png")));
        QTest::keyClick(confirm->m_planListCtrl, Qt::Key_Escape);
        // Nothing was run, so the file still has its name.
        QVERIFY(Exists(m_pDir->Path(slow + "!.jpg")));
    }

    // A long run shows how far it is and stops between two moves on "Stop"; what moved
    // stays moved and leaves the list, the rest stays, and the box gives the counts.
    void stopEndsALongRunBetweenTwoMoves()
    {
        constexpr int kFiles = 400;
        std::vector<std::string> names;
        // Counting from 1000 gives all the numbers four digits, so sorting by name and by number
        // comes to the same order.
        for (int i = 0; i < kFiles; ++i)
            names.push_back("f" + std::to_string(1000 + i) + ".txt");
        const std::vector<std::string> paths = DropFiles(names);
        m_pDlg->AddRule(std::make_unique<CCaseRule>(CaseUpper));
        m_pDlg->UpdateLists();
        CConfirmDlg* confirm = OpenConfirmation();
        QVERIFY(confirm && confirm->m_renameButton->isEnabled());

        FileSystemCalls holding = SystemFileSystemCalls();
        holding.m_renameat2 = HoldingRenameat2;
        // In force until the end of the test, so the run and the checks after it use the same
        // table.
        const CFileSystemCallsGuard guard(holding);
        // The counter and the flag are global, so they are set back before the run. A count left
        // over from other moves would hold the wrong one.
        g_nMovesStarted = 0;
        g_bGoOn = false;
        QString label;
        bool stopped = false;
        QTimer stopper;
        connect(&stopper, &QTimer::timeout,
                [&]
                {
                    auto* progress = confirm->findChild<QProgressDialog*>();
                    // A value of 10 means that ten moves are reported and the eleventh is being
                    // held. The flag keeps a later tick of the timer from pressing "Stop" twice.
                    if (stopped || !progress || !progress->isVisible() ||
                        progress->value() < kHeldMove)
                        return;
                    label = progress->labelText();
                    const QString dir =
                        qEnvironmentVariable("KELVANE_SCREENSHOT_DIR", QDir::tempPath());
                    QVERIFY(progress->grab().save(dir + QStringLiteral("/run-progress.png")));
                    auto* stop = progress->findChild<QPushButton*>();
                    QVERIFY(stop);
                    QCOMPARE(stop->text(), QStringLiteral("Stop"));
                    // "Stop" is pressed before the held move is let go. The other way round,
                    // further moves could slip through and the counts below would not be certain.
                    Click(stop);
                    stopped = true;
                    g_bGoOn = true;
                });
        stopper.start(5);
        // The click lasts as long as the run. The timer is served meanwhile, which is how the
        // callback can press the button.
        Click(confirm->m_renameButton);
        stopper.stop();

        QVERIFY(stopped);
        QVERIFY2(label.startsWith(QStringLiteral("10 of 400 files renamed")), qPrintable(label));
        // The held move is finished, not broken off, so 10 + 1 = 11 files have moved.
        const int moved = kHeldMove + 1;
        QCOMPARE(m_prompter.m_messages.size(), std::size_t(1));
        QCOMPARE(m_prompter.m_messages[0].m_caption, QStringLiteral("Renaming stopped"));
        // The box names the first file that was not moved, the one at index 11, "f1011.txt". The
        // counts are 11 of 400 and 400 - 11 = 389.
        QCOMPARE(m_prompter.m_messages[0].m_text,
                 QStringLiteral("Renaming was stopped before \"%1\".\n"
                                "%2 of 400 files were renamed; the other %3 are still in the list.")
                     .arg(QString::fromStdString(paths[moved]))
                     .arg(moved)
                     .arg(kFiles - moved));
        // Each file must be under exactly one of its names: the first 11 under the new one, all
        // others under the old one.
        for (int i = 0; i < kFiles; ++i)
        {
            const std::string upper = "F" + std::to_string(1000 + i) + ".txt";
            QCOMPARE(Exists(m_pDir->Path(upper)), i < moved);
            QCOMPARE(Exists(paths[static_cast<std::size_t>(i)]), i >= moved);
        }
        QCOMPARE(m_pDlg->Files().GetCount(), kFiles - moved);
        QCOMPARE(ToQString(m_pDlg->Files()[0]), QString::fromStdString(paths[moved]));
        QVERIFY(!confirm->isVisible());
    }

    // The column "failed" is the index of the file that cannot be moved. As the files go in order,
    // it is also the number moved before it: with 4 files and index 3, three are renamed and one
    // is left.
    void theMessageSaysHowMuchOfTheBatchWasRenamed_data()
    {
        QTest::addColumn<int>("files");
        QTest::addColumn<int>("failed");
        QTest::addColumn<QString>("batch");
        QTest::newRow("a single file")
            << 1 << 0 << QStringLiteral("The file was not renamed; it is still in the list.");
        QTest::newRow("none of several")
            << 3 << 0
            << QStringLiteral("None of the 3 files were renamed; they are all still in the list.");
        // The wording turns on both numbers: "was" for a single file renamed, "the other one is"
        // for a single file left over.
        QTest::newRow("one of several")
            << 3 << 1
            << QStringLiteral("1 of 3 files was renamed; the other 2 are still in the list.");
        QTest::newRow("one of two")
            << 2 << 1
            << QStringLiteral("1 of 2 files was renamed; the other one is still in the list.");
        QTest::newRow("all but the last")
            << 4 << 3
            << QStringLiteral("3 of 4 files were renamed; the other one is still in the list.");
    }

    // Runs once for each row of data, each time with a new window and new folders.
    void theMessageSaysHowMuchOfTheBatchWasRenamed()
    {
        QFETCH(int, files);
        QFETCH(int, failed);
        QFETCH(QString, batch);
        std::vector<std::string> names;
        for (int i = 0; i < files; ++i)
            names.push_back("f" + std::to_string(i) + ".txt");
        DropFiles(names);
        m_pDlg->AddRule(std::make_unique<CCaseRule>(CaseUpper));
        m_pDlg->UpdateLists();
        CConfirmDlg* confirm = OpenConfirmation();
        QVERIFY(confirm && confirm->m_renameButton->isEnabled());
        // Takes the target after the plan has been checked, so the plan is still OK and the
        // failure comes in the middle of the run.
        Write(m_pDir->Path("F" + std::to_string(failed) + ".txt"), "not ours");
        Click(confirm->m_renameButton);

        QCOMPARE(m_prompter.m_messages.size(), std::size_t(1));
        // The first line of the message is about the file that failed; section drops it and leaves
        // the sentence with the counts.
        QCOMPARE(m_prompter.m_messages[0].m_text.section(QLatin1Char('\n'), 1), batch);
        QCOMPARE(m_pDlg->Files().GetCount(), files - failed);
        QCOMPARE(FileList()->GetItemCount(), files - failed);
        // The file that failed is now the first in the list. Both markers get the same number, so
        // for index 3 the row reads "f3 -> F3".
        QCOMPARE(FileRow(0), QStringLiteral("f%1 -> F%1").arg(failed));
    }

    // Leaves the confirmation in two ways, by its Cancel button and by closing the window. A rule
    // is added in between, so the second plan must differ from the first.
    void cancelGivesInputBackAndANewPlanIsMadeEachTime()
    {
        DropFiles({"x.txt"});
        CConfirmDlg* first = OpenConfirmation();
        QVERIFY(first);
        QCOMPARE(Status(first, 0), QStringLiteral("Conflict")); // no rule: the name stays
        Click(first->GetDlgItem(IDCANCEL));
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        QVERIFY(Exists(m_pDir->Path("x.txt")));

        // The click reaches the main window only because cancelling has ended the block on it.
        AddUppercaseRuleThroughTheDialog();
        CConfirmDlg* second = OpenConfirmation();
        QVERIFY(second);
        // The same file was a "Conflict" before, so this shows that the plan was made anew with
        // the rule.
        QCOMPARE(Status(second, 0), QStringLiteral("OK"));
        second->close(); // the close box
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        QVERIFY(Exists(m_pDir->Path("x.txt")));
    }

    // With no file in the list, the button still opens the window; the plan has no rows and there
    // is nothing to run.
    void anEmptyFileSetOpensAnEmptyPlan()
    {
        CConfirmDlg* confirm = OpenConfirmation();
        QVERIFY(confirm);
        QCOMPARE(confirm->m_planListCtrl->GetItemCount(), 0);
        QVERIFY(!confirm->m_renameButton->isEnabled());
        QTest::keyClick(confirm->m_planListCtrl, Qt::Key_Escape);
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
    }
};

int main(int argc, char** argv)
{
    // No widget may exist before the application object. The test is declared after it and so is
    // destroyed first, with whatever it still holds.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kelvane"));
    CRenameFilesTest test;
    // Arguments such as the name of a single test are passed on to QtTest, and its count of
    // failures becomes the exit code, which is 0 when all tests pass.
    return QTest::qExec(&test, argc, argv);
}

#include "RenameFilesTest.moc"
