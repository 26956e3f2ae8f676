/*
 * Works the main window with clicks, keys, drops, menu commands and resizing, then compares the
 * files and rules it holds with what its lists show. Each test gets a new window, and a scripted
 * prompter answers its questions and file dialogs and records them. New names are filled in by
 * worker threads, so cells are read through a helper that finishes the preview first; the test of
 * a slow rule reads the model directly to see the work half done. Where a call runs an event loop
 * of its own, as modal windows and folder reading do, a timer set beforehand acts from inside that
 * loop.
 */
#include "mainwnd/MainDlg.h"

#include "mainwnd/AboutDlg.h"
#include "mainwnd/RenamerApp.h"
#include "mainwnd/WindowPlacement.h"
#include "widgets/ListView.h"
#include "widgets/QtText.h"
#include "res/ResourceIds.h"
#include "res/Resources.h"
#include "rules/CaseRule.h"
#include "rules/CropRule.h"
#include "rules/ReplaceRule.h"
#include "tests/support/DropPaths.h"
#include "tests/support/PosixTempDir.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/TabOrder.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <linux/capability.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{

// Turns the result of the drop into a check. A failure leaves this helper but not the calling
// test, whose own comparisons then fail as well.
void Drop(CMainDlg& dialog, const std::vector<std::string>& paths)
{
    QVERIFY(DropPaths(dialog, paths));
}

// Gives the listed paths as bytes. Names that are not valid UTF-8 come back as they are on disk,
// so they can be compared exactly although the list shows replacement characters for them.
std::vector<std::string> FileBytes(const CMainDlg& dialog)
{
    std::vector<std::string> files;
    for (const CString& path : dialog.Files())
        files.push_back(path.ToUtf8());
    return files;
}

// "After" fills in from worker threads: read a row of the main window once it is there.
QString Text(const CListView* list, int row, int column)
{
    // The cast gives null when the list stands in another kind of window, and then nothing is
    // waited for. A test that wants to see rows still being filled must not read them through
    // here, as this would finish the work first.
    if (auto* dialog = qobject_cast<CMainDlg*>(list->window()))
        dialog->FinishPreview();
    return ToQString(list->TextModel().GetItemText(row, column));
}

// For its life, this thread and those it starts are held to the files' permissions as a
// user is, also when the tests run as root.
class CWithoutReadOverride
{
public:
    // An ordinary user needs no change and is valid at once. For root, the current capability sets
    // are read and saved, and the two that override file permissions are taken away.
    CWithoutReadOverride()
    {
        if (::geteuid() != 0)
        {
            m_bValid = true;
            return;
        }
        // If the sets cannot be read, both flags stay false: IsValid tells the caller, and the
        // destructor has nothing to put back.
        if (::syscall(SYS_capget, &m_header, m_old) != 0)
            return;
        __user_cap_data_struct lowered[2] = {m_old[0], m_old[1]};
        // Only the effective set is lowered. The permitted set keeps both capabilities, and that
        // is what allows the destructor to raise them again. Both have numbers below 32, so they
        // lie in the first of the two structures.
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_bValid = m_bLowered = ::syscall(SYS_capset, &m_header, lowered) == 0;
    }
    // Not copied, since the sets must be put back once, by the object that lowered them.
    CWithoutReadOverride(const CWithoutReadOverride&) = delete;
    CWithoutReadOverride& operator=(const CWithoutReadOverride&) = delete;
    // The system call acts on the calling thread alone, so the object has to be destroyed on the
    // thread that made it.
    ~CWithoutReadOverride()
    {
        if (m_bLowered)
            ::syscall(SYS_capset, &m_header, m_old);
    }
    // True when file permissions now count for this thread as they do for a user. When false, a
    // test that relies on an unreadable folder proves nothing and should be skipped.
    bool IsValid() const { return m_bValid; }

private:
    // This header version works with two data structures, hence the array of two below. The 0
    // stands for the calling thread.
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_old[2]{};
    bool m_bValid = false;
    // Apart from m_bValid because an ordinary user is valid without anything having been lowered,
    // and then nothing may be written back.
    bool m_bLowered = false;
};

} // namespace

// Qt Test runs each slot between init and cleanup, so a test starts with an empty window and
// cannot rely on what another one left. None of them presses the rename button, so no file is
// renamed here; the tests look at the preview, the lists and the window itself.
class CMainDlgTest : public QObject
{
    Q_OBJECT

private:
    // Declared before the window and so destroyed after it. init gives it a new state by
    // assignment, which keeps the object that the tests look at in its place.
    CScriptedPrompter m_prompter;
    std::unique_ptr<CMainDlg> m_pDlg;

    CListView* FileList() const { return m_pDlg->GetItem<CListView>(IDC_FILELIST); }
    CListView* RuleList() const { return m_pDlg->GetItem<CListView>(IDC_RULELIST); }
    void Click(int id) { QTest::mouseClick(m_pDlg->GetItem<QPushButton>(id), Qt::LeftButton); }

    // Paths are added as text and need not exist on disk. The lists are brought up to date once,
    // after the last path, not once per file.
    void AddFiles(const std::vector<const char*>& paths)
    {
        for (const char* path : paths)
            m_pDlg->AddFile(path);
        m_pDlg->UpdateLists();
    }

private slots:
    void init()
    {
        m_prompter = CScriptedPrompter();
        m_pDlg = std::make_unique<CMainDlg>(m_prompter);
        QVERIFY(m_pDlg->Create());
        m_pDlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_pDlg.get()));
    }

    void cleanup() { m_pDlg.reset(); }

    void startsEmptyWithItsCaptionAndColumns()
    {
        QCOMPARE(m_pDlg->windowTitle(), QStringLiteral("Kelvane! (Version 2.05)"));
        QCOMPARE(m_pDlg->Scope(), ScopeName);
        QCOMPARE(FileList()->GetItemCount(), 0);
        QCOMPARE(FileList()->TextModel().headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(),
                 QStringLiteral("Before"));
        QCOMPARE(FileList()->TextModel().headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(),
                 QStringLiteral("After"));
        QCOMPARE(RuleList()->Model().headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(),
                 QStringLiteral("Rule"));
        // The columns share the width of their list.
        const int listWidth = FileList()->viewport()->width();
        // The two widths must add up exactly, so no gap and no sideways scrolling remains. With an
        // odd width the halves differ by one: 401 gives 200 and 201.
        QCOMPARE(FileList()->columnWidth(0) + FileList()->columnWidth(1), listWidth);
        QVERIFY(std::abs(FileList()->columnWidth(0) - FileList()->columnWidth(1)) <= 1);
        QCOMPARE(RuleList()->columnWidth(0), RuleList()->viewport()->width());
        QVERIFY(m_pDlg->MenuAction(ID_SCOPE_NAME)->isChecked());
        QVERIFY(!m_pDlg->windowIcon().isNull());
        QCOMPARE(QApplication::focusWidget(), FileList());
    }

    void tabGoesThroughTheControlsInTheirOrderOnScreen()
    {
        AddFiles({"/a/one.txt", "/a/two.txt"});
        // The helper describes the first thing wrong with the order, or gives an empty text when
        // there is nothing to say.
        const QString problem = TabOrderProblem(m_pDlg.get());
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    void addsFilesThroughTheOpenDialog()
    {
        // One set of results is queued for two clicks. The second click finds none left, which
        // counts as cancelled: the call is counted, but files and rows stay as they were.
        m_prompter.m_openResults.push_back({"/docs/a.txt", "/docs/b.txt", "/docs/c.tar.gz"});
        Click(IDC_ADDFILES);
        QCOMPARE(m_prompter.m_openTitle, QStringLiteral("Select files"));
        QCOMPARE(m_prompter.m_openFilter, QStringLiteral("Files to rename (*)"));
        QCOMPARE(m_pDlg->Files().GetCount(), 3);
        QCOMPARE(FileList()->GetItemCount(), 3);
        QCOMPARE(Text(FileList(), 0, 0), QStringLiteral("a"));
        // Just the last extension is cut off, so c.tar.gz shows as c.tar. With no rule in the
        // chain, "After" repeats "Before".
        QCOMPARE(Text(FileList(), 2, 0), QStringLiteral("c.tar"));
        QCOMPARE(Text(FileList(), 2, 1), QStringLiteral("c.tar"));

        Click(IDC_ADDFILES); // cancelled
        QCOMPARE(m_prompter.m_nOpenCalls, 2);
        QCOMPARE(m_pDlg->Files().GetCount(), 3);
        QCOMPARE(FileList()->GetItemCount(), 3);
    }

    void dropsFilesAndAsksForEachFolderInTurn()
    {
        CPosixTempDir tree;
        QVERIFY(tree.IsValid());
        const std::string first = tree.File("first.txt");
        const std::string photos = tree.Folder("photos");
        const std::string photo = tree.File("photos/a.jpg");
        tree.File("photos/.config");
        tree.Folder("photos/sub");
        tree.File("photos/sub/inner.jpg");
        const std::string music = tree.Folder("music");
        tree.File("music/song.mp3");
        const std::string last = tree.File("last.txt");

        std::vector<int> countsWhenAsked;
        // Notes how many files are listed at the moment of each question, which shows that the
        // dropped items are dealt with one after another.
        m_prompter.m_onMessage = [&] { countsWhenAsked.push_back(m_pDlg->Files().GetCount()); };
        // Yes for photos, no for music, so song.mp3 stays out. Of photos, a.jpg alone is added:
        // .config is hidden and inner.jpg lies in a folder inside it.
        m_prompter.m_answers = {AnswerYes, AnswerNo};
        Drop(*m_pDlg, {first, photos, tree.Path("gone.txt"), music, last, first});

        QCOMPARE(m_prompter.m_messages.size(), std::size_t(2));
        const auto& question = m_prompter.m_messages[0];
        QCOMPARE(question.m_text,
                 QString::fromStdString(photos) +
                     " is a directory.\nDo you want to add the files in the directory?");
        QCOMPARE(question.m_caption, QStringLiteral("kelvane"));
        QCOMPARE(question.m_buttons, PromptYesNo);
        QCOMPARE(question.m_icon, PromptQuestion);
        // When photos is asked about, just first.txt is in, which makes 1. When music is asked
        // about, a.jpg has joined, which makes 2; the path that does not exist, dropped between
        // the two folders, added nothing and raised no question.
        QCOMPARE(countsWhenAsked, (std::vector<int>{1, 2}));
        // first.txt was dropped twice and is listed twice: a path already in the list is not
        // filtered out.
        QCOMPARE(FileBytes(*m_pDlg), (std::vector<std::string>{first, photo, last, first}));
        QCOMPARE(FileList()->GetItemCount(), 4);
        QCOMPARE(Text(FileList(), 1, 0), QStringLiteral("a"));
        QCOMPARE(Text(FileList(), 3, 0), QStringLiteral("first"));
    }

    void aDroppedFoldersFilesArriveInNaturalOrder()
    {
        CPosixTempDir tree;
        QVERIFY(tree.IsValid());
        const std::string photos = tree.Folder("photos");
        // Made in mixed order, so the expected order cannot come from the order of creation.
        // Digits count as numbers and case is ignored, which puts img_3 between IMG_2 and IMG_10,
        // and IMG_100 last.
        for (const char* name :
             {"IMG_10.jpg", "IMG_2.jpg", "IMG_100.jpg", "IMG_1.jpg", "img_3.jpg"})
            tree.File(std::string("photos/") + name);
        m_prompter.m_answers = {AnswerYes};
        Drop(*m_pDlg, {photos});
        std::vector<std::string> expected;
        for (const char* name :
             {"IMG_1.jpg", "IMG_2.jpg", "img_3.jpg", "IMG_10.jpg", "IMG_100.jpg"})
            expected.push_back(photos + "/" + name);
        QCOMPARE(FileBytes(*m_pDlg), expected);
        QCOMPARE(Text(FileList(), 1, 0), QStringLiteral("IMG_2"));
    }

    void dropOfAMissingItemOnlyRefreshes()
    {
        CPosixTempDir tree;
        QVERIFY(tree.IsValid());
        Drop(*m_pDlg, {tree.Path("never-was.txt")});
        QCOMPARE(m_pDlg->Files().GetCount(), 0);
        QVERIFY(m_prompter.m_messages.empty());
    }

    void droppedNamesKeepTheirBytes()
    {
        CPosixTempDir tree;
        QVERIFY(tree.IsValid());
        // The bytes \xe9 and \xff are not valid UTF-8 in these places. Each is shown as one
        // U+FFFD, but the stored path must keep the byte or the file could no longer be found. The
        // second name has a space, # and %, which carry a meaning in URLs.
        const std::string latin1 = tree.File("caf\xe9 \xff.txt");
        const std::string spaced = tree.File("my song #1 (100%).mp3");
        Drop(*m_pDlg, {latin1, spaced});
        QCOMPARE(FileBytes(*m_pDlg), (std::vector<std::string>{latin1, spaced}));
        QCOMPARE(Text(FileList(), 0, 0), QStringLiteral("caf\uFFFD \uFFFD"));
        QCOMPARE(Text(FileList(), 1, 0), QStringLiteral("my song #1 (100%)"));
    }

    // Ctrl+Shift+O: the folder's files join those already listed, with their bytes and with
    // no question; folders inside it and hidden files stay out.
    void addFolderAddsTheFilesInsideIt()
    {
        CPosixTempDir tree;
        QVERIFY(tree.IsValid());
        const std::string folder = tree.Folder("caf\xe9 photos");
        const std::string latin1 = tree.File("caf\xe9 photos/\xff d\xe9j\xe0 vu.jpg");
        const std::string plain = tree.File("caf\xe9 photos/IMG_0001.JPG");
        tree.File("caf\xe9 photos/.thumbs.db");
        tree.Folder("caf\xe9 photos/sub");
        tree.File("caf\xe9 photos/sub/inner.jpg");
        const std::string before = tree.File("before.txt");
        Drop(*m_pDlg, {before});

        QAction* addFolder = m_pDlg->MenuAction(ID_ADD_FOLDER);
        QVERIFY(addFolder);
        QCOMPARE(addFolder->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+O")));
        m_prompter.m_folderResults.push_back(CString::FromUtf8(folder));
        // A shortcut reaches its action only in the active window, so the test waits for
        // activation before it presses the keys.
        m_pDlg->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_pDlg.get()));
        QTest::keyClick(m_pDlg.get(), Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);

        QCOMPARE(m_prompter.m_nFolderCalls, 1);
        QCOMPARE(m_prompter.m_folderTitle, QStringLiteral("Select a folder"));
        QVERIFY(m_prompter.m_messages.empty());
        std::vector<std::string> files = FileBytes(*m_pDlg);
        QCOMPARE(files.size(), std::size_t(3));
        QCOMPARE(files[0], before);
        // The order within the folder is not the matter here, so the part after before.txt is
        // sorted by bytes. IMG_0001.JPG then comes first, since "I" is a smaller byte than \xff.
        std::sort(files.begin() + 1, files.end());
        QCOMPARE(files, (std::vector<std::string>{before, plain, latin1}));
        QCOMPARE(FileList()->GetItemCount(), 3);

        addFolder->trigger(); // cancelled
        QCOMPARE(m_prompter.m_nFolderCalls, 2);
        QCOMPARE(m_pDlg->Files().GetCount(), 3);
    }

    // A folder that gives nothing says so, rather than leaving the user to wonder.
    void addFolderWithoutFilesSaysSo()
    {
        CPosixTempDir tree;
        QVERIFY(tree.IsValid());
        // Holds one hidden file and one folder with a file in it, and neither counts, so the
        // folder gives nothing although it is not empty.
        const std::string folder = tree.Folder("only folders");
        tree.Folder("only folders/inner");
        tree.File("only folders/inner/a.txt");
        tree.File("only folders/.hidden");
        m_prompter.m_folderResults.push_back(CString::FromUtf8(folder));
        m_pDlg->MenuAction(ID_ADD_FOLDER)->trigger();
        QCOMPARE(m_pDlg->Files().GetCount(), 0);
        QCOMPARE(m_prompter.m_messages.size(), std::size_t(1));
        QCOMPARE(m_prompter.m_messages[0].m_text,
                 QStringLiteral("No files were added: \"%1\" holds none. Folders inside it and "
                                "names that start with \".\" are never added.")
                     .arg(QString::fromStdString(folder)));
    }

    // A folder that cannot be read is named with the system's reason, however it came:
    // Add folder, a drop answered Yes, the command line.
    void anUnreadableFolderIsNamedWithTheReason()
    {
        CPosixTempDir tree;
        QVERIFY(tree.IsValid());
        const std::string locked = tree.Folder("locked");
        tree.File("locked/a.jpg");
        // The file has to be made before the folder is closed to everyone. The guard opens the
        // folder again at the end, also when a check leaves the test early, so that the temporary
        // tree can be cleared.
        QCOMPARE(::chmod(locked.c_str(), 0), 0);
        const auto unlock = qScopeGuard([&] { ::chmod(locked.c_str(), 0700); });
        // Declared after the guard and so destroyed before it: root has its capabilities back by
        // the time the folder is opened again, and the tree itself goes last.
        const CWithoutReadOverride asUser;
        if (!asUser.IsValid())
            QSKIP("the permissions of this process cannot be made those of a user");
        const QString expected =
            QStringLiteral("The folder \"%1\" could not be read: Permission denied.")
                .arg(QString::fromStdString(locked));

        // The same folder comes in three ways. Add folder asks nothing, while the drop and the
        // paths to open each ask first and so each need a Yes.
        m_prompter.m_folderResults.push_back(CString::FromUtf8(locked));
        m_pDlg->MenuAction(ID_ADD_FOLDER)->trigger();
        m_prompter.m_answers = {AnswerYes};
        Drop(*m_pDlg, {locked});
        m_prompter.m_answers = {AnswerYes};
        m_pDlg->OpenPaths({CString::FromUtf8(locked)});

        // Keeps the messages with a plain OK button, which leaves out the two questions. What
        // remains must be the same text three times, once for each way in.
        std::vector<QString> texts;
        for (const auto& message : m_prompter.m_messages)
            if (message.m_buttons == PromptOk)
                texts.push_back(message.m_text);
        QCOMPARE(texts, (std::vector<QString>{expected, expected, expected}));
        QCOMPARE(m_prompter.m_messages.back().m_icon, PromptWarning);
        QCOMPARE(m_pDlg->Files().GetCount(), 0);
    }

    // A big folder is read aside: the window's loop goes on, the progress shows over the
    // window, which takes no input meanwhile, and Stop adds nothing. Read to the end, every
    // file comes in natural order.
    void aBigFolderIsReadAsideWithProgressAndStop()
    {
        CPosixTempDir tree;
        QVERIFY(tree.IsValid());
        constexpr int kFiles = 100'000;
        const std::string folder = tree.Folder("big");
        // Made from the highest number down, so the order of creation is the reverse of the order
        // expected at the end.
        for (int i = kFiles; i > 0; --i)
        {
            const std::string file = folder + "/IMG_" + std::to_string(i) + ".jpg";
            const int fd = ::open(file.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0644);
            QVERIFY(fd >= 0);
            ::close(fd);
        }
        // With no delay the progress appears at once, so the test does not depend on how long the
        // reading takes to become noticeable.
        m_pDlg->SetFolderProgressDelay(0);
        // Counts the turns of a 5 ms timer. It can advance during AddFolderFiles only if the event
        // loop goes on, so a reading that blocked the window would leave it where it was.
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
        ticker.start(5);

        QString label;
        bool blocked = false;
        // AddFolderFiles does not return until the reading ends, so this timer has to find the
        // progress window and press Stop from inside that call.
        QTimer watch;
        connect(&watch, &QTimer::timeout, this,
                [&]
                {
                    auto* progress = m_pDlg->findChild<QProgressDialog*>();
                    // Waits for the window to be visible, then acts once: after the first pass the
                    // label is filled and later ticks return here.
                    if (!progress || !progress->isVisible() || !label.isEmpty())
                        return;
                    label = progress->labelText();
                    // Taken before the click, since the progress window may be gone after it.
                    blocked = QApplication::activeModalWidget() == progress;
                    const QList<QPushButton*> buttons = progress->findChildren<QPushButton*>();
                    QCOMPARE(buttons.size(), 1);
                    QCOMPARE(buttons[0]->text(), QStringLiteral("Stop"));
                    buttons[0]->click();
                });
        watch.start(1);
        // A stopped reading returns -1, which keeps it apart from 0 for a folder without files. A
        // full reading returns the number of files added.
        QCOMPARE(m_pDlg->AddFolderFiles(CString::FromUtf8(folder)), -1);
        watch.stop();
        QVERIFY2(label.startsWith(
                     QStringLiteral("Reading \"%1\"\n").arg(QString::fromStdString(folder))),
                 qPrintable(label));
        QVERIFY(label.endsWith(QStringLiteral(" files so far")));
        QVERIFY(blocked);
        QVERIFY(ticks > 1);
        // The names read before Stop are dropped, not added in part.
        QCOMPARE(m_pDlg->Files().GetCount(), 0);
        QVERIFY(m_prompter.m_messages.empty());

        // Read again without the timer that pressed Stop, so the reading runs to its end, still
        // with the loop turning.
        ticks = 0;
        QCOMPARE(m_pDlg->AddFolderFiles(CString::FromUtf8(folder)), kFiles);
        QVERIFY(ticks > 1);
        m_pDlg->UpdateLists();
        QCOMPARE(FileList()->GetItemCount(), kFiles);
        QCOMPARE(m_pDlg->Files()[0].ToUtf8(), folder + "/IMG_1.jpg");
        // Tells natural order from plain text order: index 9 holds IMG_10.jpg, whereas sorting by
        // characters would put it directly after IMG_1.jpg.
        QCOMPARE(m_pDlg->Files()[9].ToUtf8(), folder + "/IMG_10.jpg");
        QCOMPARE(m_pDlg->Files()[kFiles - 1].ToUtf8(),
                 folder + "/IMG_" + std::to_string(kFiles) + ".jpg");
        // The progress window is gone once the reading is over, not merely hidden.
        QVERIFY(!m_pDlg->findChild<QProgressDialog*>());
    }

    // Closing the window while a dropped folder is read stops the reading, and the next
    // folder of the drop is not asked about.
    void closingTheWindowStopsTheReading()
    {
        CPosixTempDir tree;
        QVERIFY(tree.IsValid());
        const std::string big = tree.Folder("big");
        // Many files, so that the reading is still going on when the window is closed.
        for (int i = 0; i < 50'000; ++i)
        {
            const int fd =
                ::open((big + "/" + std::to_string(i)).c_str(), O_CREAT | O_EXCL | O_WRONLY, 0644);
            QVERIFY(fd >= 0);
            ::close(fd);
        }
        const std::string small = tree.Folder("small");
        tree.File("small/a.txt");
        // Two answers are ready, one for each folder. That a single message was recorded shows
        // that the second folder was not asked about.
        m_prompter.m_answers = {AnswerYes, AnswerYes};
        // Runs while the question is put. The close is posted and not made at once, so it happens
        // when an event loop next turns, which is during the reading of the first folder.
        m_prompter.m_onMessage = [&]
        { QTimer::singleShot(0, m_pDlg.get(), [&] { m_pDlg->close(); }); };
        m_pDlg->OnDropFiles({CString::FromUtf8(big), CString::FromUtf8(small)});
        QVERIFY(!m_pDlg->isVisible());
        QCOMPARE(m_prompter.m_messages.size(), std::size_t(1));
        QCOMPARE(m_pDlg->Files().GetCount(), 0);
    }

    void screenshotOfTheFileMenu()
    {
        auto* bar = m_pDlg->findChild<QMenuBar*>();
        QVERIFY(bar);
        QMenu* file = bar->actions().constFirst()->menu();
        QVERIFY(file);
        QCOMPARE(file->actions().constFirst(), m_pDlg->MenuAction(ID_ADD_FOLDER));
        // The menu is opened in an active window, and the loop below waits until its popup is
        // really on screen.
        m_pDlg->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_pDlg.get()));
        // Making the entry active opens its menu without a mouse, so the position of the pointer
        // has no influence on the picture.
        bar->setActiveAction(file->menuAction());
        QTRY_VERIFY(file->isVisible());
        QTest::qWait(50);

        // The menu is a window of its own: it is drawn on the picture where the screen has it.
        QImage shot = m_pDlg->grab().toImage();
        QPainter painter(&shot);
        // Turns the menu's corner from screen coordinates into those of the main window, which are
        // the coordinates of the grabbed picture.
        painter.drawImage(m_pDlg->mapFromGlobal(file->mapToGlobal(QPoint(0, 0))),
                          file->grab().toImage());
        painter.end();
        file->hide();
        const QString dir = qEnvironmentVariable("KELVANE_SCREENSHOT_DIR", QDir::tempPath());
        QVERIFY(shot.save(dir + QStringLiteral("/file-menu.png")));
    }

    void deleteRemovesTheSelectedFilesInStep()
    {
        AddFiles({"/p/f0.txt", "/p/f1.txt", "/p/f2.txt", "/p/f3.txt", "/p/f4.txt"});
        // With nothing selected Delete removes nothing, not even the current row.
        QTest::keyClick(FileList(), Qt::Key_Delete); // nothing selected
        QCOMPARE(m_pDlg->Files().GetCount(), 5);

        // Selecting without the second argument adds to the selection, so f1 and f3 go together.
        // Removing several rows must not shift the wrong ones: f0, f2 and f4 have to remain.
        FileList()->SelectRow(1);
        FileList()->SelectRow(3);
        FileList()->setFocus();
        QTest::keyClick(FileList(), Qt::Key_Delete);
        QCOMPARE(m_pDlg->Files().GetCount(), 3);
        QCOMPARE(FileList()->GetItemCount(), 3);
        const char* expected[] = {"f0", "f2", "f4"};
        for (int row = 0; row < 3; ++row)
        {
            QCOMPARE(Text(FileList(), row, 0), QString::fromUtf8(expected[row]));
            // Compares the stored path at the same index, so a list that showed the right names
            // over wrongly removed paths would be found out.
            QCOMPARE(ToQString(m_pDlg->GetScopePart(m_pDlg->Files()[row])),
                     QString::fromUtf8(expected[row]));
        }

        FileList()->SelectRow(0, false);
        Click(IDC_CLEARFILES);
        QCOMPARE(FileBytes(*m_pDlg), (std::vector<std::string>{"/p/f2.txt", "/p/f4.txt"}));

        // The rule is there to show that clearing the files leaves the rules alone.
        m_pDlg->AddRule(std::make_unique<CCaseRule>(CaseUpper));
        Click(IDC_CLEARALLFILES);
        QCOMPARE(m_pDlg->Files().GetCount(), 0);
        QCOMPARE(FileList()->GetItemCount(), 0);
        QCOMPARE(m_pDlg->Rules().GetCount(), 1);
        QCOMPARE(RuleList()->GetItemCount(), 1);
    }

    // Removing most rows repacks the new names that are left; each row keeps its own.
    void removingMostFilesKeepsEveryOtherRowsNewName()
    {
        m_pDlg->AddRule(std::make_unique<CCaseRule>(CaseUpper));
        for (int i = 0; i < 5000; ++i)
            m_pDlg->AddFile(CString::FromUtf8("/p/file " + std::to_string(i)));
        m_pDlg->UpdateLists();
        // The new names must be there before the rows go, or there would be none to repack and the
        // rows left would simply be worked out afresh.
        m_pDlg->FinishPreview();
        for (int row = 0; row < 5000; ++row)
            if (row % 5 != 3)
                FileList()->SelectRow(row);
        FileList()->setFocus();
        QTest::keyClick(FileList(), Qt::Key_Delete);
        // Of each five rows the fourth stays: 3, 8, 13 and so on. That leaves 1,000 of 5,000, and
        // row r now holds file 5r + 3, so row 2 is "file 13".
        QCOMPARE(FileList()->GetItemCount(), 1000);
        for (int row = 0; row < 1000; ++row)
        {
            const QString before = QStringLiteral("file %1").arg(5 * row + 3);
            QCOMPARE(Text(FileList(), row, 0), before);
            QCOMPARE(Text(FileList(), row, 1), before.toUpper());
        }
    }

    void removingRulesKeepsChainAndListInStep()
    {
        AddFiles({"/p/holiday photo.jpg", "/p/report.txt"});
        // The rules apply from top to bottom: "holiday photo" loses its first letter, is put in
        // capitals and then loses its last two, which gives "OLIDAY PHO".
        m_pDlg->AddRule(std::make_unique<CCropRule>(CropLeft, 1, 0));
        m_pDlg->AddRule(std::make_unique<CCaseRule>(CaseUpper));
        m_pDlg->AddRule(std::make_unique<CCropRule>(CropRight, 2, 0));
        m_pDlg->UpdateLists();
        QCOMPARE(Text(FileList(), 0, 1), QStringLiteral("OLIDAY PHO"));
        QCOMPARE(Text(RuleList(), 1, 0), QStringLiteral("UPPERCASE FILENAME"));

        // Takes the first and the last of the three. The one between moves from row 1 to row 0 in
        // the list and the chain alike, and the preview must show capitals without any cropping.
        RuleList()->SelectRow(0);
        RuleList()->SelectRow(2);
        RuleList()->setFocus();
        QTest::keyClick(RuleList(), Qt::Key_Delete);
        QCOMPARE(m_pDlg->Rules().GetCount(), 1);
        QCOMPARE(RuleList()->GetItemCount(), 1);
        QCOMPARE(Text(RuleList(), 0, 0), QStringLiteral("UPPERCASE FILENAME"));
        QCOMPARE(Text(FileList(), 0, 1), QStringLiteral("HOLIDAY PHOTO"));

        QTest::keyClick(RuleList(), Qt::Key_Delete); // nothing selected: only a refresh
        QCOMPARE(m_pDlg->Rules().GetCount(), 1);

        Click(IDC_CLEARALLRULES);
        QCOMPARE(m_pDlg->Rules().GetCount(), 0);
        QCOMPARE(RuleList()->GetItemCount(), 0);
        QCOMPARE(m_pDlg->Files().GetCount(), 2);
        // With an empty chain each new name equals the old one again.
        for (int row = 0; row < 2; ++row)
            QCOMPARE(Text(FileList(), row, 1), Text(FileList(), row, 0));
    }

    void scopeCommandsMoveTheMarkAndRefresh()
    {
        AddFiles({"/docs/report.txt"});
        // The rule works on the part the scope picks. With the full path the folders go to
        // capitals too, with name and extension the .txt does, and otherwise just "report".
        m_pDlg->AddRule(std::make_unique<CCaseRule>(CaseUpper));
        m_pDlg->UpdateLists();

        m_pDlg->MenuAction(ID_SCOPE_FULLPATH)->trigger();
        QCOMPARE(m_pDlg->Scope(), ScopeFullPath);
        QCOMPARE(Text(FileList(), 0, 0), QStringLiteral("/docs/report.txt"));
        QCOMPARE(Text(FileList(), 0, 1), QStringLiteral("/DOCS/REPORT.TXT"));
        QVERIFY(m_pDlg->MenuAction(ID_SCOPE_FULLPATH)->isChecked());
        QVERIFY(!m_pDlg->MenuAction(ID_SCOPE_NAME)->isChecked());

        m_pDlg->MenuAction(ID_SCOPE_NAMEEXT)->trigger();
        QCOMPARE(Text(FileList(), 0, 0), QStringLiteral("report.txt"));
        QCOMPARE(Text(FileList(), 0, 1), QStringLiteral("REPORT.TXT"));

        // Triggered twice on purpose: a checkable item could lose its mark when chosen again, and
        // then no scope would be marked.
        m_pDlg->MenuAction(ID_SCOPE_NAME)->trigger();
        m_pDlg->MenuAction(ID_SCOPE_NAME)->trigger(); // the item already marked
        QVERIFY(m_pDlg->MenuAction(ID_SCOPE_NAME)->isChecked());
        QVERIFY(!m_pDlg->MenuAction(ID_SCOPE_NAMEEXT)->isChecked());
        QCOMPARE(Text(FileList(), 0, 0), QStringLiteral("report"));
    }

    void enterDoesNothingAndEscEndsTheLoop()
    {
        AddFiles({"/p/a.txt"});
        bool visibleAfterEnter = false;
        // exec does not return until the window ends, so the keys are posted beforehand and arrive
        // inside its loop.
        QTimer::singleShot(0, this,
                           [&]
                           {
                               FileList()->setFocus();
                               // Two different keys: the Return key sent to the list and the Enter
                               // key of the number pad sent to the window. Whether the window is
                               // still visible is noted before Esc ends the loop.
                               QTest::keyClick(FileList(), Qt::Key_Return);
                               QTest::keyClick(m_pDlg.get(), Qt::Key_Enter);
                               visibleAfterEnter = m_pDlg->isVisible();
                               QTest::keyClick(FileList(), Qt::Key_Escape);
                           });
        m_pDlg->exec();
        QVERIFY(visibleAfterEnter);
        QVERIFY(!m_pDlg->isVisible());
        QCOMPARE(m_pDlg->Files().GetCount(), 1);
        QVERIFY(m_prompter.m_messages.empty());
    }

    void exitAndTheCloseBoxEndTheLoop()
    {
        // Ends the loop through the menu; the next two rounds do it through the close box and
        // through Ctrl+Q. The window is shown again each time, as a finished dialog is hidden but
        // still usable.
        QTimer::singleShot(0, this, [&] { m_pDlg->MenuAction(ID_APP_EXIT)->trigger(); });
        m_pDlg->exec();
        QVERIFY(!m_pDlg->isVisible());

        m_pDlg->show();
        QTimer::singleShot(0, this, [&] { m_pDlg->close(); });
        m_pDlg->exec();
        QVERIFY(!m_pDlg->isVisible());

        // Ctrl+Q, as File -> Exit says beside it.
        QCOMPARE(m_pDlg->MenuAction(ID_APP_EXIT)->shortcut(),
                 QKeySequence(QStringLiteral("Ctrl+Q")));
        m_pDlg->show();
        QTimer::singleShot(0, this,
                           [&]
                           {
                               m_pDlg->activateWindow();
                               QVERIFY(QTest::qWaitForWindowActive(m_pDlg.get()));
                               QTest::keyClick(FileList(), Qt::Key_Q, Qt::ControlModifier);
                           });
        // Keeps a shortcut that does nothing from holding the test for ever. It ends the loop with
        // -1, which differs from Rejected, so the comparison below fails in that case.
        QTimer::singleShot(5000, this, [&] { m_pDlg->done(-1); });
        QCOMPARE(m_pDlg->exec(), int(QDialog::Rejected));
    }

    // The program keeps the window's place for the screen it was on: started again, the
    // window is where it was left; a place kept for a screen that is not there is not used.
    void theWindowsPlaceIsKeptBetweenRunsForItsScreen()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath(QStringLiteral("kelvane/window.conf"));
        // Starts the whole program once and returns when its window has been closed. The timer is
        // set first because InitInstance runs the window's loop. It looks for a visible main
        // window other than the one init made, lets act work on it and then exits.
        const auto run = [&](const std::function<void(CMainDlg*)>& act)
        {
            QTimer::singleShot(0, this,
                               [&]
                               {
                                   for (QWidget* window : QApplication::topLevelWidgets())
                                       if (auto* main = qobject_cast<CMainDlg*>(window);
                                           main && main != m_pDlg.get() && main->isVisible())
                                       {
                                           act(main);
                                           main->OnExit();
                                       }
                               });
            CRenamerApp app;
            app.SetPlacementFile(file);
            app.InitInstance();
        };
        // No placement file exists in the new folder yet, so this run shows the place a first
        // start gives.
        QRect defaultPlace;
        run([&](CMainDlg* main) { defaultPlace = main->geometry(); });
        QVERIFY(!defaultPlace.isEmpty());
        const QRect area = m_pDlg->screen()->availableGeometry();
        // Away from the screen's corner by 17 and 25, and 120 by 70 larger than the default. The
        // limit of the screen less 40 and 50 keeps the window wholly on it, even on a small
        // screen.
        const QRect left(
            area.topLeft() + QPoint(17, 25),
            (defaultPlace.size() + QSize(120, 70)).boundedTo(area.size() - QSize(40, 50)));
        // If the limit had brought the size back to the default, the comparison after the next run
        // could pass without anything having been kept.
        QVERIFY(left.size() != defaultPlace.size());
        run([&](CMainDlg* main) { main->setGeometry(left); });
        QRect again;
        run([&](CMainDlg* main) { again = main->geometry(); });
        QCOMPARE(again, left);

        // Kept only for another screen: the window opens as it would the first time.
        QSettings settings(file, QSettings::IniFormat);
        const QStringList screens = settings.childGroups();
        QCOMPARE(screens, QStringList{QStringLiteral("screens")});
        settings.beginGroup(QStringLiteral("screens"));
        const QStringList keys = settings.childKeys();
        QCOMPARE(keys.size(), 1);
        const QByteArray kept = settings.value(keys[0]).toByteArray();
        // Moves the kept value under the name of a screen that is not connected and marks that one
        // as the last used. The value itself stays valid, so the screen's name alone can be the
        // reason for not using it.
        settings.remove(keys[0]);
        settings.setValue(QStringLiteral("Elsewhere 3840x2160"), kept);
        settings.endGroup();
        settings.setValue(QStringLiteral("last"), QStringLiteral("Elsewhere 3840x2160"));
        // Written out now, because the program opens the file for itself in the next run.
        settings.sync();
        QVERIFY(!CWindowPlacement(file).Restore(m_pDlg.get()));
        QRect fresh;
        run([&](CMainDlg* main) { fresh = main->geometry(); });
        QCOMPARE(fresh.size(), defaultPlace.size());
    }

    void listColumnsFollowTheWindowAndKeepTheirShares()
    {
        AddFiles({"/a/one.txt", "/a/two.txt"});
        // The two widths must fill the list exactly, while the first column may be off by one
        // pixel, since its share of the width seldom comes to a whole number.
        const auto check = [&](double firstShare)
        {
            const int width = FileList()->viewport()->width();
            QCOMPARE(FileList()->columnWidth(0) + FileList()->columnWidth(1), width);
            QVERIFY2(std::abs(FileList()->columnWidth(0) - firstShare * width) <= 1,
                     qPrintable(QString::number(FileList()->columnWidth(0))));
            QCOMPARE(RuleList()->columnWidth(0), RuleList()->viewport()->width());
        };
        check(0.5);
        const QSize initial = m_pDlg->size();
        m_pDlg->resize(initial + QSize(300, 100));
        // The window system may apply a new size later, so the test waits for it before it
        // measures.
        QTRY_COMPARE(m_pDlg->size(), initial + QSize(300, 100));
        check(0.5);

        // A column dragged to a third of the list keeps a third as the window changes.
        const int width = FileList()->viewport()->width();
        // Both sections are set so that they still fill the list, as after a drag. The share is
        // then taken from the rounded width: of 400 pixels the first column gets 133, which is
        // 0.3325 and not a third.
        FileList()->header()->resizeSection(0, width / 3);
        FileList()->header()->resizeSection(1, width - width / 3);
        m_pDlg->resize(initial + QSize(100, 0));
        QTRY_COMPARE(m_pDlg->size(), initial + QSize(100, 0));
        check((width / 3) / double(width));

        // So does the window's last size, once a scroll bar takes part of the list.
        for (int i = 0; i < 50; ++i)
            m_pDlg->AddFile(CString("/a/more") + CString(std::to_string(i).c_str()));
        // More than fifty rows call for a scroll bar, which narrows the view without any change to
        // the window. The same share must then hold for the smaller width.
        m_pDlg->UpdateLists();
        QTRY_VERIFY(FileList()->verticalScrollBar()->isVisible());
        check((width / 3) / double(width));
    }

    void resizingMovesAndStretchesTheRegisteredControls()
    {
        const QSize initial = m_pDlg->size();
        // The window opens at its smallest size, so growing from it and returning to it covers the
        // whole range downwards.
        QCOMPARE(m_pDlg->minimumSize(), initial);
        QHash<int, QRect> before;
        const int ids[] = {IDC_TOPLINE,       IDC_FILESGROUP, IDC_FILELIST,      IDC_ADDFILES,
                           IDC_CLEARALLFILES, IDC_CLEARFILES, IDC_RULESGROUP,    IDC_RULELIST,
                           IDC_ADDRULE,       IDC_REMOVERULE, IDC_CLEARALLRULES, IDC_RENAMEFILES};
        for (int id : ids)
            before.insert(id, m_pDlg->GetDlgItem(id)->geometry());

        // The window grows by 60 across and 40 down, and each control takes up these amounts as a
        // move, as a stretch or not at all.
        m_pDlg->resize(initial + QSize(60, 40));
        QTRY_COMPARE(m_pDlg->size(), initial + QSize(60, 40));
        QTest::qWait(20);
        struct Expect
        {
            int id;
            // The rectangle is used as four differences. {0, 0, 60, 40} keeps the corner and grows
            // both ways, as the file list does; {60, 40, 0, 0} moves without growing, as the
            // rename button does.
            QRect delta; // dx, dy of position; dw, dh of size
        } expected[] = {
            {IDC_TOPLINE, {0, 0, 60, 0}},       {IDC_FILESGROUP, {0, 0, 60, 40}},
            {IDC_FILELIST, {0, 0, 60, 40}},     {IDC_ADDFILES, {0, 40, 0, 0}},
            {IDC_CLEARALLFILES, {0, 40, 0, 0}}, {IDC_CLEARFILES, {0, 40, 0, 0}},
            {IDC_RULESGROUP, {0, 40, 60, 0}},   {IDC_RULELIST, {0, 40, 60, 0}},
            {IDC_ADDRULE, {0, 40, 0, 0}},       {IDC_REMOVERULE, {0, 40, 0, 0}},
            {IDC_CLEARALLRULES, {0, 40, 0, 0}}, {IDC_RENAMEFILES, {60, 40, 0, 0}},
        };
        for (const Expect& e : expected)
        {
            const QRect was = before.value(e.id);
            const QRect now = m_pDlg->GetDlgItem(e.id)->geometry();
            QCOMPARE(now, QRect(was.x() + e.delta.x(), was.y() + e.delta.y(),
                                was.width() + e.delta.width(), was.height() + e.delta.height()));
        }

        m_pDlg->resize(initial - QSize(100, 100)); // below the minimum: held at it
        QTest::qWait(20);
        // Asked for less than the minimum, the window stops at its first size. The controls must
        // then be exactly where they began, so growing and shrinking leaves no offset behind.
        QCOMPARE(m_pDlg->size(), initial);
        for (int id : ids)
            QCOMPARE(m_pDlg->GetDlgItem(id)->geometry(), before.value(id));
    }

    void theIconIsDrawnForEachSizeAndScaleItIsShownAt()
    {
        const QIcon icon = LoadAppIcon();
        QVERIFY(!icon.isNull());
        QVERIFY(icon.availableSizes().contains(QSize(256, 256))); // offered to the desktop
        for (int side : {16, 21, 32, 48})
            for (qreal scale : {1.0, 1.5, 2.0, 3.0})
            {
                // The side is given in logical pixels and the scale turns it into device pixels:
                // 16 at 1.5 gives a pixmap of 24, and 21 at 1.5 is rounded from 31.5 to 32.
                const QPixmap pixmap = icon.pixmap(QSize(side, side), scale);
                // Every device pixel its own, not a smaller picture stretched.
                QCOMPARE(pixmap.size(), QSize(side, side) * scale);
                QCOMPARE(pixmap.devicePixelRatio(), scale);
                const QImage image = pixmap.toImage();
                // Opaque in the middle and clear in the corner shows that something was really
                // drawn, since an empty pixmap could have the right size as well.
                QCOMPARE(image.pixelColor(image.width() / 2, image.height() / 2).alpha(), 255);
                QCOMPARE(image.pixelColor(0, 0).alpha(), 0); // the rounded corner
            }
    }

    void aboutBoxShowsIconAndClosesOnEnter()
    {
        QString caption;
        bool hasIcon = false;
        // The about box is modal and the command returns only once it is closed, so the timer
        // looks at it from inside its loop. The caption and the icon's presence are copied out,
        // because the box may be gone afterwards.
        QTimer::singleShot(0, this,
                           [&]
                           {
                               auto* about =
                                   qobject_cast<CAboutDlg*>(QApplication::activeModalWidget());
                               QVERIFY(about);
                               caption = about->windowTitle();
                               for (QLabel* label : about->findChildren<QLabel*>())
                                   hasIcon = hasIcon || !label->pixmap().isNull();
                               QTest::keyClick(about, Qt::Key_Return);
                           });
        m_pDlg->MenuAction(ID_APP_ABOUT)->trigger();
        QCOMPARE(caption, QStringLiteral("About Kelvane!"));
        QVERIFY(hasIcon);
        QVERIFY(m_pDlg->isVisible());
    }

    void screenshotWithADozenFilesAndTwoRules()
    {
        // Mixes short and long names, capitals, accents and Japanese characters, so the picture
        // also shows whether the fonts cover them.
        const char* names[] = {
            "IMG_0001.JPG",           "IMG_0002.JPG",           "IMG_0003.JPG",
            "holiday_at_the_sea.jpg", "grandmas_garden.jpg",    "Björk_-_jóga.flac",
            "01_-_intro.mp3",         "02_-_the_long_road.mp3", "report_FINAL_(2).docx",
            "minutes_2026-12-01.txt", "kyoto_trip_budget.pdf",  "写真_京都.png"};
        for (const char* name : names)
            m_pDlg->AddFile(CString("/home/ann/Pictures/") + CString(name));
        // The first rule turns each run of underscores into one space, and the second then sees
        // separate words to put in capitals.
        m_pDlg->AddRule(std::make_unique<CReplaceRule>("_+", " ", true, false, false));
        m_pDlg->AddRule(std::make_unique<CCaseRule>(CaseWord));
        m_pDlg->UpdateLists();
        m_pDlg->resize(m_pDlg->size() + QSize(0, 120));
        QTest::qWait(50);

        const QImage shot = m_pDlg->grab().toImage();
        // Missing fonts turn every glyph into a box without an error: make sure text shows.
        const QImage caption = m_pDlg->GetDlgItem(IDC_ADDFILES)->grab().toImage();
        // Smoothed letters give many shades between text and background, while plain boxes give
        // just a few colours. More than four is taken as proof of real text.
        QSet<QRgb> colours;
        for (int y = 0; y < caption.height(); ++y)
            for (int x = 0; x < caption.width(); ++x)
                colours.insert(caption.pixel(x, y));
        QVERIFY(colours.size() > 4);

        const QString dir = qEnvironmentVariable("KELVANE_SCREENSHOT_DIR", QDir::tempPath());
        QVERIFY(shot.save(dir + QStringLiteral("/main-window.png")));
    }

    // A pattern that backtracks without end on a tenth of 100,000 names (each uses up its
    // whole budget, some milliseconds): the window goes on answering while the rows fill,
    // and once the rule is gone no row shows what it made.
    void staysAnsweringWhileASlowRuleWorksAndForgetsItWhenRemoved()
    {
        constexpr int kFiles = 100000;
        for (int i = 0; i < kFiles; ++i)
        {
            // Adding 1,000,000 and dropping the first digit gives six digits with leading zeros: 1
            // becomes "000001". Names then have one length and can be foretold from their row.
            const std::string number = std::to_string(1000000 + i).substr(1);
            m_pDlg->AddFile(CString::FromUtf8(i % 10 == 1
                                                  ? "/p/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!_" + number
                                                  : "/p/photo_" + number + "_aaa"));
        }
        m_pDlg->UpdateLists();
        // The plain preview is finished first, so what is measured below belongs to the slow rule
        // alone.
        m_pDlg->FinishPreview();

        QElapsedTimer clock;
        qint64 last = 0;
        // The longest time between two turns of a 10 ms timer. The timer runs in the window's own
        // loop, so whatever holds that loop up shows here as a gap.
        qint64 longestGap = 0;
        int ticks = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout,
                [&]
                {
                    const qint64 now = clock.elapsed();
                    longestGap = std::max(longestGap, now - last);
                    last = now;
                    ++ticks;
                });
        clock.start();
        // Started before the rule is added, so time spent inside AddRule and UpdateLists counts as
        // well.
        timer.start(10);
        // In the rows with "!" the run of a's is not at the end, so the pattern tries one way
        // after another of splitting it and each fails. A name ending in "_aaa" matches at once
        // and gets an "x".
        m_pDlg->AddRule(std::make_unique<CReplaceRule>("(a+)+$", "x", true, false, false));
        m_pDlg->UpdateLists();
        // UpdateLists has to return before the rows are done; otherwise it would have blocked the
        // window.
        QVERIFY(!m_pDlg->IsPreviewDone());
        auto* progress = m_pDlg->findChild<QProgressBar*>(QStringLiteral("previewProgress"));
        QVERIFY(progress);
        // A fast machine may finish before the progress bar appears, so either ends the wait, and
        // the bar is checked and pictured only if it is there.
        QTRY_VERIFY_WITH_TIMEOUT(progress->isVisible() || m_pDlg->IsPreviewDone(), 5000);
        if (progress->isVisible())
        {
            // The bar must not take the focus away from the list the user is working in.
            QVERIFY(!progress->hasFocus());
            const QString dir = qEnvironmentVariable("KELVANE_SCREENSHOT_DIR", QDir::tempPath());
            QVERIFY(
                m_pDlg->grab().toImage().save(dir + QStringLiteral("/main-window-working.png")));
        }
        QTRY_VERIFY_WITH_TIMEOUT(m_pDlg->IsPreviewDone(), 120000);
        QVERIFY(!progress->isVisible());
        timer.stop();
        // A freeze is seconds or minutes; the 50 ms target is the benchmark's to show.
        QVERIFY2(longestGap < 1000,
                 qPrintable(QStringLiteral("the timer waited %1 ms").arg(longestGap)));
        QVERIFY(ticks > 0);
        // Row 0 matched and was changed. Row 1 is one of the slow names: its match ran out of
        // budget and the name stays as it was.
        QCOMPARE(Text(FileList(), 0, 1), QStringLiteral("photo_000000_x"));
        QCOMPARE(Text(FileList(), 1, 1), QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!_000001"));

        // Again, and the rule goes while its results are still coming in.
        m_pDlg->UpdateLists();
        // Reads the model directly, because the Text helper would finish the whole preview first.
        // The aim is to go on as soon as the first result is in, with the others still to come.
        QTRY_VERIFY_WITH_TIMEOUT(FileList()->TextModel().GetItemText(0, 1) ==
                                         CString("photo_000000_x") ||
                                     m_pDlg->IsPreviewDone(),
                                 30000);
        RuleList()->SelectRow(0);
        RuleList()->setFocus();
        QTest::keyClick(RuleList(), Qt::Key_Delete);
        QCOMPARE(m_pDlg->Rules().GetCount(), 0);
        // Gives the first row that shows a changed name, or -1. An empty "After" is a row not yet
        // filled and is allowed. Even rows are enough: the slow names sit in odd rows, and the
        // rule changes each name in an even one.
        const auto noRowShowsTheRule = [&]
        {
            const CTextModel& rows = FileList()->TextModel();
            for (int row = 0; row < kFiles; row += 2)
            {
                const CString after = rows.GetItemText(row, 1);
                if (!after.IsEmpty() && after != rows.GetItemText(row, 0))
                    return row;
            }
            return -1;
        };
        // Looks up to twenty times while the rows fill again without the rule, so a late result
        // from a worker would be caught in passing and not just at the end.
        for (int round = 0; round < 20 && !m_pDlg->IsPreviewDone(); ++round)
        {
            QCOMPARE(noRowShowsTheRule(), -1);
            QTest::qWait(5);
        }
        QTRY_VERIFY_WITH_TIMEOUT(m_pDlg->IsPreviewDone(), 60000);
        // Once more when the work is done: with no rule left, each row looked at must now repeat
        // its old name.
        QCOMPARE(noRowShowsTheRule(), -1);
        QCOMPARE(Text(FileList(), 0, 1), QStringLiteral("photo_000000_aaa"));
    }
};

// The application object comes before the first widget. The result is zero when no test failed.
// The generated moc code is included below, because the class with Q_OBJECT is declared in this
// source file.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kelvane"));
    CMainDlgTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "MainDlgTest.moc"
