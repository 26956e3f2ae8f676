/*
 * Drives the rename history window from a real main window, on files in one temporary folder and
 * journals in another, both made anew before each test. Some journals come from renames sent
 * through the confirmation window; others are written by the test itself, to get a stop in
 * mid-move, a damaged record or 200,000 entries. The history window is opened from its menu action
 * and read cell by cell, and its Undo hands over to the main window's confirmation window.
 * Messages and the save dialog go to a scripted prompter, whose records are compared. The default
 * locale is German for the whole run, which the expected dates and numbers rely on.
 */
#include "mainwnd/HistoryDlg.h"

#include "journal/BatchEntries.h"
#include "journal/History.h"
#include "journal/JournalReader.h"
#include "journal/JournalWriter.h"
#include "mainwnd/MainDlg.h"
#include "widgets/ListView.h"
#include "widgets/QtText.h"
#include "rename/ConfirmDlg.h"
#include "res/ResourceIds.h"
#include "rules/CaseRule.h"
#include "tests/support/DropPaths.h"
#include "tests/support/PathMapRule.h"
#include "tests/support/PosixTempDir.h"
#include "tests/support/ScriptedPrompter.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QtTest>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace
{

// lstat does not follow a symbolic link, so a link whose target is gone still counts as existing.
// A path that cannot be looked up for another reason gives false too.
bool Exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, just as an empty
// file does, so comparing with a text that is not empty also proves that the file is there.
std::string Content(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

// The history window as a user meets it: real renames on disk, File > "Rename history…",
// the rows and their states, an older rename undone through the confirmation window, a
// damaged journal among sound ones, and a batch saved as a table.
class CHistoryDlgTest : public QObject
{
    Q_OBJECT

private:
    // Declared before the window, so it is destroyed after it. The window is constructed with this
    // object and the tests read their results from it, so init assigns a new state to it instead
    // of putting another object in its place.
    CScriptedPrompter m_prompter;
    std::unique_ptr<CMainDlg> m_pDlg;
    // The files that are renamed live here, apart from the journals under m_pState, so neither
    // folder's contents turn up among the other's.
    std::unique_ptr<CPosixTempDir> m_pDir;
    std::unique_ptr<CPosixTempDir> m_pState;

    void Click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton); }

    // Renames the files (made here when missing) with the rule, through the confirmation
    // window.
    void Rename(const std::vector<std::string>& names, std::unique_ptr<CRule> rule)
    {
        std::vector<std::string> paths;
        for (const std::string& name : names)
        {
            // A new file holds its first name as content, and a file already there is not written
            // again. The content thus tells which file it was, whatever its name is now: beach.jpg
            // still holds "photo1.jpg" after two renames.
            paths.push_back(m_pDir->Path(name));
            if (!Exists(paths.back()))
                std::ofstream(paths.back()) << name;
        }
        // A failed check here is recorded and leaves this helper, but the calling test runs on.
        QVERIFY(DropPaths(*m_pDlg, paths));
        // The rule of the former rename has to go first, or both would apply. The preview is then
        // finished before the click, since the new names are worked out in the background.
        m_pDlg->OnClearAllRules();
        m_pDlg->AddRule(std::move(rule));
        m_pDlg->UpdateLists();
        m_pDlg->FinishPreview();
        Click(m_pDlg->GetDlgItem(IDC_RENAMEFILES));
        CConfirmDlg* confirm = m_pDlg->ConfirmDlg();
        QVERIFY(confirm && confirm->m_renameButton->isEnabled());
        Click(confirm->m_renameButton);
        QCOMPARE(m_prompter.m_messages.back().m_text, QStringLiteral("All files renamed..."));
    }

    // Returns the open window, or null when the menu has no such action. The Qt Test checks
    // contain a plain return, which a function with a result cannot hold, so they sit in lambdas.
    // A failed check leaves just its lambda, which is why callers test the pointer again.
    CHistoryDlg* OpenHistory()
    {
        QAction* action = m_pDlg->MenuAction(ID_RENAME_HISTORY);
        [&] { QVERIFY(action); }();
        if (!action)
            return nullptr;
        // This has to return while the history window is still open. The window blocks the main
        // window but must not run a loop of its own here, or the checks below would wait until it
        // was closed.
        action->trigger();
        CHistoryDlg* history = m_pDlg->HistoryDlg();
        [&]
        {
            QVERIFY(history && history->isVisible());
            QVERIFY(QTest::qWaitForWindowExposed(history));
            QCOMPARE(QApplication::activeModalWidget(), history); // the main window is blocked
        }();
        return history;
    }

    // Reads the model and not the painted cell, so a text cut short by a narrow column still comes
    // back whole. Column 0 is the time, 1 the number of files, 2 their names and 3 the state.
    static QString Cell(CHistoryDlg* history, int row, int column)
    {
        return ToQString(history->m_historyListCtrl->Model().GetItemText(row, column));
    }

    // Compares the row the window itself reports, so that the checks of buttons and note after a
    // call are about the intended batch.
    static void Select(CHistoryDlg* history, int row)
    {
        history->m_historyListCtrl->SelectRow(row, false);
        QCOMPARE(history->SelectedRow(), row);
    }

    std::string Path(const std::string& name) const { return m_pDir->Path(name); }

private slots:
    // Applies to the whole process and to each test in this class: a date reads 25.12.26 and a
    // large number 200.000. The C locale is put back at the end.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    void cleanupTestCase() { QLocale::setDefault(QLocale::c()); }

    // The history folder is set before the window is created and before any rename, so the
    // journals go to the temporary folder. It is named but not made: a test that writes journals
    // by hand before a rename has to make it.
    void init()
    {
        m_prompter = CScriptedPrompter();
        m_pDir = std::make_unique<CPosixTempDir>();
        m_pState = std::make_unique<CPosixTempDir>();
        QVERIFY(m_pDir->IsValid() && m_pState->IsValid());
        m_pDlg = std::make_unique<CMainDlg>(m_prompter);
        m_pDlg->SetHistoryFolder(m_pState->Path("kelvane"));
        QVERIFY(m_pDlg->Create());
        m_pDlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_pDlg.get()));
    }

    // The window goes first, while the folders it works with still exist.
    void cleanup()
    {
        m_pDlg.reset();
        m_pDir.reset();
        m_pState.reset();
    }

    // A batch killed in the middle of a move shows what it left on the way; Undo puts that
    // file back as well as undoing the move before it.
    void aRenameCutShortSaysWhatItLeftOnTheWay()
    {
        // Two moves in one batch: entry 0 is carried out in full, entry 1 stops after the first of
        // its two steps.
        std::vector<JournalEntry> entries(2);
        for (std::size_t i = 0; i < 2; ++i)
        {
            const std::string name = i == 0 ? "alpha.txt" : "beta.txt";
            std::ofstream(Path(name)) << name;
            const RenamePlanEntry move{StatusOK,
                                       CString::FromUtf8(Path(name)),
                                       CString::FromUtf8(Path("new " + name)),
                                       {}};
            BatchEntry(move, &entries[i]);
        }
        std::string error;
        // The journal is written through the writer directly, so the test can stop at an exact
        // point. Begin gives null on failure and leaves the reason in error.
        auto journal = CJournalWriter::Begin(m_pDlg->GetHistoryFolder(), entries, "", &error);
        QVERIFY2(journal, error.c_str());
        // The disk is kept in step with the journal by hand. A finished move is recorded after it
        // was made, while the steps of the second move are recorded before the first of them is
        // made, so a stop between the two still leaves a trace of where the file may be.
        QCOMPARE(::rename(Path("alpha.txt").c_str(), Path("new alpha.txt").c_str()), 0);
        journal->Moved(0);
        const std::string aside = Path(".kelvane-7-abc-1");
        // Each step names its target before its source: beta.txt goes to the private name, and
        // from there to "new beta.txt".
        const MoveStep steps[] = {{MoveStepAside, aside, Path("beta.txt")},
                                  {MoveStepLink, Path("new beta.txt"), aside}};
        QVERIFY(journal->Step(1, steps, 2));
        // Just the first step happens. The file is now under the private name alone, neither at
        // its old path nor at its new one.
        QCOMPARE(::rename(Path("beta.txt").c_str(), aside.c_str()), 0);
        journal.reset(); // killed: no end

        CHistoryDlg* history = OpenHistory();
        QVERIFY(history);
        // alpha.txt was recorded as moved, which makes 1 of 2. beta.txt is not counted as moved
        // but as the file left on the way.
        QCOMPARE(Cell(history, 0, 3),
                 QStringLiteral("Stopped part-way, the program ended: 1 of 2 moved; 1 file left "
                                "under a private name"));
        // Widened for the picture, so that the long state text has more room. The short wait lets
        // the new layout be painted before the window is grabbed.
        history->resize(history->size() + QSize(160, 0));
        QTest::qWait(30);
        const QString dir = qEnvironmentVariable("KELVANE_SCREENSHOT_DIR", QDir::currentPath());
        QVERIFY(history->grab().save(dir + QStringLiteral("/history-left-on-the-way.png")));

        QVERIFY(history->m_undoButton->isEnabled());
        Click(history->m_undoButton);
        CConfirmDlg* confirm = m_pDlg->ConfirmDlg();
        QVERIFY(confirm && confirm->isVisible());
        // The plan lists the one finished move, yet the click below brings two files back:
        // beta.txt is returned from its private name without a row of its own.
        QCOMPARE(confirm->m_planListCtrl->GetItemCount(), 1);
        Click(confirm->m_renameButton);
        // The newest batch is undone here, so the message speaks of the last rename. Undoing an
        // older one from the history gives "The rename was undone."
        QCOMPARE(m_prompter.m_messages.back().m_text,
                 QStringLiteral("The last rename was undone."));
        QCOMPARE(Content(Path("alpha.txt")), std::string("alpha.txt"));
        QCOMPARE(Content(Path("beta.txt")), std::string("beta.txt"));
        QVERIFY(!Exists(aside));
    }

    void anOlderRenameIsUndoneFromTheHistory()
    {
        // Three batches, oldest first. The rules work on the name without its extension, so
        // photo1.jpg becomes PHOTO1.jpg, and the map of the third batch has "PHOTO1" as its key.
        Rename({"photo1.jpg", "photo2.jpg", "photo3.jpg", "tab\there.jpg"},
               std::make_unique<CCaseRule>(CaseUpper));
        Rename({"notes.txt"}, std::make_unique<CCaseRule>(CaseUpper));
        // Renames a file of the first batch again.
        Rename({"PHOTO1.jpg"}, std::make_unique<CPathMapRule>(std::map<CString, CString>{
                                   {CString("PHOTO1"), CString("beach")}}));

        QCOMPARE(m_pDlg->MenuAction(ID_RENAME_HISTORY)->text(),
                 QString::fromUtf8("Rename &history\xE2\x80\xA6"));
        CHistoryDlg* history = OpenHistory();
        QVERIFY(history);
        QCOMPARE(history->windowTitle(), QStringLiteral("Rename history"));
        QCOMPARE(history->m_historyListCtrl->GetItemCount(), 3);
        // Rows run from the newest batch to the oldest, and these are columns 1 to 3, hence the
        // column - 1 below. The batch of four names three files and ends in an ellipsis, so the
        // name with a tab is not shown.
        const QStringList expected[] = {
            {QStringLiteral("1"), QStringLiteral("beach.jpg"), QStringLiteral("Complete")},
            {QStringLiteral("1"), QStringLiteral("NOTES.txt"), QStringLiteral("Complete")},
            {QStringLiteral("4"),
             QString::fromUtf8("PHOTO1.jpg, PHOTO2.jpg, PHOTO3.jpg, \xE2\x80\xA6"),
             QStringLiteral("Complete")},
        };
        // The user's locale, here German, to the second.
        const QRegularExpression when(
            QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d:\\d\\d$"));
        for (int row = 0; row < 3; ++row)
        {
            QVERIFY2(when.match(Cell(history, row, 0)).hasMatch(),
                     qPrintable(Cell(history, row, 0)));
            for (int column = 1; column < 4; ++column)
                QCOMPARE(Cell(history, row, column), expected[row][column - 1]);
        }
        // Kept because the title of the confirmation window, and later the state of the undo
        // batch, name this batch by its time.
        const QString notesWhen = Cell(history, 1, 0);

        // The newest is selected and can be undone; the first batch cannot, and says why.
        QCOMPARE(history->SelectedRow(), 0);
        QVERIFY(history->m_undoButton->isEnabled());
        QCOMPARE(history->focusWidget(), history->m_historyListCtrl);
        // End goes to the oldest batch. Its PHOTO1.jpg is called beach.jpg by now, which is the 1
        // file in the note, so the batch cannot be undone before the newer rename is.
        QTest::keyClick(history->m_historyListCtrl, Qt::Key_End);
        QCOMPARE(history->SelectedRow(), 2);
        QVERIFY(!history->m_undoButton->isEnabled());
        QVERIFY(history->m_saveButton->isEnabled());
        QCOMPARE(history->m_noteCtrl->text(),
                 QStringLiteral(
                     "Undo the newer renames first: 1 of these files was renamed again later."));
        // Enter on a row that cannot be undone must do nothing. The confirmation window already
        // exists from the renames above, so it can be asked directly whether it is visible.
        QTest::keyClick(history->m_historyListCtrl, Qt::Key_Return);
        QVERIFY(history->isVisible());
        QCOMPARE(m_pDlg->ConfirmDlg()->isVisible(), false);

        // The second batch, whose file nobody touched since, goes back.
        QTest::keyClick(history->m_historyListCtrl, Qt::Key_Up);
        QCOMPARE(history->SelectedRow(), 1);
        QVERIFY(history->m_undoButton->isEnabled());
        QCOMPARE(history->m_noteCtrl->text(), QString());
        Click(history->m_undoButton);
        // The history window gives way to the confirmation window; the two are not open together.
        QVERIFY(!history->isVisible());
        CConfirmDlg* confirm = m_pDlg->ConfirmDlg();
        QVERIFY(confirm && confirm->isVisible());
        QCOMPARE(confirm->windowTitle(),
                 QStringLiteral("About to undo the rename of ") + notesWhen);
        QCOMPARE(confirm->m_planListCtrl->GetItemCount(), 1);
        // In the plan, column 0 is the status, column 1 the path the file has now and column 2 the
        // path it returns to.
        QCOMPARE(ToQString(confirm->m_planListCtrl->TextModel().GetItemText(0, 0)),
                 QStringLiteral("OK"));
        QCOMPARE(ToQString(confirm->m_planListCtrl->TextModel().GetItemText(0, 2)),
                 QString::fromStdString(Path("notes.txt")));
        Click(confirm->m_renameButton);
        QCOMPARE(m_prompter.m_messages.back().m_text, QStringLiteral("The rename was undone."));
        QCOMPARE(Content(Path("notes.txt")), std::string("notes.txt"));
        QVERIFY(!Exists(Path("NOTES.txt")));
        // The other batches must be untouched, and beach.jpg must still be the file that began as
        // photo1.jpg.
        for (const char* name : {"beach.jpg", "PHOTO2.jpg", "PHOTO3.jpg", "TAB\tHERE.jpg"})
            QVERIFY2(Exists(Path(name)), name);
        QCOMPARE(Content(Path("beach.jpg")), std::string("photo1.jpg"));

        // A damaged journal, the newest, is listed as such; the rest stay usable.
        const std::time_t soon = std::time(nullptr) + 60;
        // A minute ahead of now, so this journal is newer than any the test has made and takes row
        // 0 however fast the renames ran. Both the id and the batch line give the time in UTC.
        std::tm utc{};
        ::gmtime_r(&soon, &utc);
        char id[32];
        char time[32];
        std::strftime(id, sizeof id, "%Y%m%dT%H%M%SZ-1-1", &utc);
        std::strftime(time, sizeof time, "%Y-%m-%dT%H:%M:%SZ", &utc);
        std::ofstream(m_pDlg->GetHistoryFolder() + "/" + id + ".journal")
            << "kelvane-journal\t1\nbatch\t" << time << "\t1\nnonsense\n";
        history = OpenHistory();
        QVERIFY(history);
        // Three renames, one undo and the damaged journal. From the top: damaged, undo, beach.jpg,
        // notes.txt and the first batch.
        QCOMPARE(history->m_historyListCtrl->GetItemCount(), 5);
        // The undo names its batch by time and size, or by id where the newer rename of one
        // file ran within the same second.
        const std::vector<JournalBatch> heads =
            ReadHistory(m_pDlg->GetHistoryFolder(), JournalHead);
        // The heads come in the order of the rows, so heads[3] is the notes.txt batch. Comparing
        // the times of rows 2 and 3 makes the expected text right both when the two renames share
        // a second and when they do not.
        const QString undone = Cell(history, 2, 0) == notesWhen
                                   ? QString::fromStdString(heads[3].m_strId)
                                   : notesWhen + QStringLiteral(" (1 file)");
        const QString states[] = {
            QStringLiteral("Damaged: Line 3 is not a line a journal holds here"),
            QStringLiteral("Undo of ") + undone,
            QStringLiteral("Complete"),
            QStringLiteral("Undone"),
            QStringLiteral("Complete"),
        };
        // Just the beach.jpg batch can be undone. Row 0 is damaged, row 1 is itself an undo, row 3
        // was undone already, and row 4 still waits for row 2.
        const bool canUndo[] = {false, false, true, false, false};
        for (int row = 0; row < 5; ++row)
        {
            QCOMPARE(Cell(history, row, 3), states[row]);
            Select(history, row);
            QCOMPARE(history->m_undoButton->isEnabled(), canUndo[row]);
            // Saving needs a readable record, not one that can be undone, so the damaged row alone
            // refuses it.
            QCOMPARE(history->m_saveButton->isEnabled(), row != 0);
        }
        Select(history, 0);
        QCOMPARE(history->m_noteCtrl->text(),
                 QStringLiteral("The record of this rename is damaged, so it cannot be undone."));
        Select(history, 3);
        QCOMPARE(history->m_noteCtrl->text(), QStringLiteral("This rename was undone already."));
        // The undo is a batch like the others and lists the name its file was given, here the old
        // one.
        QCOMPARE(Cell(history, 1, 2), QStringLiteral("notes.txt"));

        // Save as… writes the moves of the first batch, a tab in a name escaped.
        Select(history, 4);
        const std::string saved = Path("saved.tsv");
        m_prompter.m_saveResults = {CString::FromUtf8(saved)};
        Click(history->m_saveButton);
        QCOMPARE(m_prompter.m_nSaveCalls, 1);
        // Batches come in the order of the rows, so batches[4] is the selected one. The suggested
        // file name carries its id, which keeps tables of different batches apart.
        const std::vector<JournalBatch> batches = ReadHistory(m_pDlg->GetHistoryFolder());
        QCOMPARE(m_prompter.m_dialogStart,
                 QDir::homePath() + QStringLiteral("/kelvane-rename-%1.tsv")
                                        .arg(QString::fromStdString(batches[4].m_strId)));
        QCOMPARE(m_prompter.m_dialogFilter, QStringLiteral("Tab-separated values (*.tsv)"));
        // A save that succeeds is silent. The count taken here must stay the same after it and
        // grow by one after the failure below.
        const std::size_t messages = m_prompter.m_messages.size();
        // Each row is the old path, a tab and the new path. A tab inside a name is written as the
        // four characters \x09, so a row still splits into exactly two columns.
        std::string table = "Old path\tNew path\n";
        for (const auto& [from, to] : {std::pair{"photo1.jpg", "PHOTO1.jpg"},
                                       {"photo2.jpg", "PHOTO2.jpg"},
                                       {"photo3.jpg", "PHOTO3.jpg"},
                                       {"tab\\x09here.jpg", "TAB\\x09HERE.jpg"}})
            table += Path(from) + "\t" + Path(to) + "\n";
        QCOMPARE(Content(saved), table);
        QCOMPARE(m_prompter.m_messages.size(), messages);

        // Where it cannot be written, the user learns why, and nothing is left behind.
        m_prompter.m_saveResults = {CString::FromUtf8(Path("missing/saved.tsv"))};
        // The folder "missing" does not exist, so no file can be made in it. The message names
        // that folder and gives the system's text for ENOENT.
        Click(history->m_saveButton);
        QCOMPARE(m_prompter.m_messages.size(), messages + 1);
        QCOMPARE(m_prompter.m_messages.back().m_icon, PromptWarning);
        QCOMPARE(m_prompter.m_messages.back().m_text,
                 QStringLiteral("The renames could not be saved.\nCannot make a file in %1: %2.")
                     .arg(QString::fromStdString(Path("missing")),
                          QString::fromUtf8(std::strerror(ENOENT))));
        // Cancelled: nothing is written.
        Click(history->m_saveButton);
        // One save succeeded, one failed and one was cancelled. The cancelled one adds no message.
        QCOMPARE(m_prompter.m_nSaveCalls, 3);
        QCOMPARE(m_prompter.m_messages.size(), messages + 1);

        history->resize(history->size() + QSize(80, 0));
        QTest::qWait(30);
        const QString dir = qEnvironmentVariable("KELVANE_SCREENSHOT_DIR", QDir::tempPath());
        QVERIFY(history->grab().save(dir + QStringLiteral("/history-window.png")));

        QTest::keyClick(history->m_historyListCtrl, Qt::Key_Escape);
        QVERIFY(!history->isVisible());
        // With no modal window left, the main window takes input again.
        QCOMPARE(QApplication::activeModalWidget(), nullptr);

        // From the keyboard: the newest rename that is sound, then Enter.
        history = OpenHistory();
        QVERIFY(history);
        QTest::keyClick(history->m_historyListCtrl, Qt::Key_Down);
        QTest::keyClick(history->m_historyListCtrl, Qt::Key_Down);
        QCOMPARE(history->SelectedRow(), 2);
        // On a row that can be undone Enter acts as the Undo button does, unlike on the blocked
        // row earlier.
        QTest::keyClick(history->m_historyListCtrl, Qt::Key_Return);
        QVERIFY(!history->isVisible());
        confirm = m_pDlg->ConfirmDlg();
        QVERIFY(confirm && confirm->isVisible());
        QCOMPARE(ToQString(confirm->m_planListCtrl->TextModel().GetItemText(0, 1)),
                 QString::fromStdString(Path("beach.jpg")));
        // Leaving the confirmation window with Esc renames nothing, so beach.jpg is still there.
        QTest::keyClick(confirm->m_planListCtrl, Qt::Key_Escape);
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        QVERIFY(Exists(Path("beach.jpg")));
    }

    void anEmptyHistorySaysSo()
    {
        // The history folder has not been made at this point. A folder that is not there counts as
        // a history without entries, not as an error.
        CHistoryDlg* history = OpenHistory();
        QVERIFY(history);
        QCOMPARE(history->m_historyListCtrl->GetItemCount(), 0);
        QVERIFY(!history->m_undoButton->isEnabled());
        QVERIFY(!history->m_saveButton->isEnabled());
        QCOMPARE(history->m_noteCtrl->text(), QStringLiteral("No rename has been recorded yet."));
        QTest::keyClick(history, Qt::Key_Escape);
        QVERIFY(!history->isVisible());
    }

    // A history that is not a folder is not an empty one.
    void anUnreadableHistorySaysSo()
    {
        const std::string notAFolder = m_pState->Path("not a folder");
        // A plain file stands where the folder should be, so reading it as a folder fails with
        // ENOTDIR.
        std::ofstream(notAFolder) << "";
        m_pDlg->SetHistoryFolder(notAFolder);
        const QString why =
            QStringLiteral("The rename history in \"%1\" cannot be read: %2.")
                .arg(QString::fromStdString(notAFolder), QString::fromUtf8(std::strerror(ENOTDIR)));
        CHistoryDlg* history = OpenHistory();
        QVERIFY(history);
        QCOMPARE(history->m_historyListCtrl->GetItemCount(), 0);
        QCOMPARE(history->m_noteCtrl->text(), why);
        QTest::keyClick(history, Qt::Key_Escape);
        // The Undo command reads the same folder and meets the same failure. With no history
        // window open, the reason comes as a warning message.
        m_pDlg->MenuAction(ID_UNDO_RENAME)->trigger();
        QCOMPARE(m_prompter.m_messages.back().m_text, why);
        QCOMPARE(m_prompter.m_messages.back().m_icon, PromptWarning);
    }

    // At its default size the window shows "When" and "Files" whole, a batch of 200,000
    // among others, in the user's locale.
    void theColumnsShowTheirTextsWhole()
    {
        const std::string folder = m_pDlg->GetHistoryFolder();
        // Must succeed: no rename has run in this test, so the folder does not exist yet and the
        // journals need it.
        QCOMPARE(::mkdir(folder.c_str(), 0700), 0);
        constexpr int kBig = 200'000;
        {
            // The inner block closes the stream, so the whole journal is on disk before the window
            // reads it.
            std::ofstream big(folder + "/20261225T061403Z-1-1.journal", std::ios::binary);
            big << "kelvane-journal\t2\nbatch\t2026-12-25T06:14:03Z\t" << kBig << "\n";
            for (int i = 0; i < kBig; ++i)
                big << "entry\t1\t" << i + 1 << "\t-\t" << Path("IMG_" + std::to_string(i)) << "\t"
                    << Path("Holiday " + std::to_string(i) + ".jpg") << "\n";
            big << "end\tcomplete\t" << kBig << "\n";
        }
        // 54 seconds newer than the big journal, so this one is row 0 and the big one row 1. Its
        // end line says stopped after 1 while its head announces 2, hence "1 of 2 moved".
        std::ofstream(folder + "/20261225T061457Z-1-1.journal", std::ios::binary)
            << "kelvane-journal\t2\nbatch\t2026-12-25T06:14:57Z\t2\n"
               "entry\t1\t1\t-\t/a/x\t/a/y\nentry\t1\t2\t-\t/a/z\t/a/w\nend\tstopped\t1\n";
        CHistoryDlg* history = OpenHistory();
        QVERIFY(history);
        QTest::qWait(30);
        CListView* list = history->m_historyListCtrl;
        QCOMPARE(list->GetItemCount(), 2);
        QCOMPARE(Cell(history, 1, 1), QStringLiteral("200.000"));
        QCOMPARE(Cell(history, 1, 2),
                 QString::fromUtf8("Holiday 0.jpg, Holiday 1.jpg, Holiday 2.jpg, \xE2\x80\xA6"));
        QCOMPARE(Cell(history, 0, 3), QStringLiteral("Stopped part-way: 1 of 2 moved"));
        // The hour is left open, so the pattern does not depend on one time zone. The minute is 14
        // in both journals and the seconds tell them apart.
        const QRegularExpression when(QStringLiteral("^25\\.12\\.26 \\d\\d:14:(03|57)$"));
        const QFontMetrics metrics(list->font());
        // What a cell leaves around its text.
        const int margin =
            2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
        for (int row = 0; row < 2; ++row)
        {
            QVERIFY2(when.match(Cell(history, row, 0)).hasMatch(),
                     qPrintable(Cell(history, row, 0)));
            for (int column = 0; column < 4; ++column)
            {
                const QString text = Cell(history, row, column);
                // The cell as laid out at the default window size. A text fits when its width plus
                // the margin is no more than the cell's, and the cell's right edge must lie within
                // the view, so nothing has to be scrolled sideways.
                const QRect cell = list->visualRect(list->Model().index(row, column));
                QVERIFY2(metrics.horizontalAdvance(text) + margin <= cell.width(),
                         qPrintable(text));
                QVERIFY2(cell.right() <= list->viewport()->width(), qPrintable(text));
            }
        }
        // The headings are measured apart, with the header's own font and margin, because a column
        // wide enough for its cells can still cut its heading.
        for (int column = 0; column < 4; ++column)
        {
            const QString heading = list->model()->headerData(column, Qt::Horizontal).toString();
            const int headingMargin =
                2 * list->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, list->header());
            QVERIFY2(list->header()->sectionSize(column) >=
                         list->header()->fontMetrics().horizontalAdvance(heading) + headingMargin,
                     qPrintable(heading));
        }
        const QString dir = qEnvironmentVariable("KELVANE_SCREENSHOT_DIR", QDir::tempPath());
        QVERIFY(history->grab().save(dir + QStringLiteral("/history-window-200000.png")));
    }
};

// The application object has to exist before any widget is made. The result is zero when no test
// failed. Since Q_OBJECT stands in a source file, the generated moc code is included below the
// class.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kelvane"));
    CHistoryDlgTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "HistoryDlgTest.moc"
