/*
 * Drives the main window through whole rename jobs on real files in a temporary directory, using
 * mouse clicks, key presses and drop events. A typical test drops files, adds an uppercase rule
 * through the modal rule dialog and opens the confirmation window. It then checks the plan rows,
 * the widgets, the messages recorded by the scripted prompter and the names and contents on disk.
 * The rule has to be added before the confirmation is opened, because the plan is made at that
 * moment. The directory, window and prompter are shared members, renewed before each test.
 */
#include "mainwnd/MainDlg.h"
#include "platform/ListView.h"
#include "platform/QtText.h"
#include "rename/ConfirmDlg.h"
#include "res/ResourceIds.h"
#include "ruleedit/CasePage.h"
#include "ruleedit/RuleDlg.h"
#include "tests/support/DropPaths.h"
#include "tests/support/PosixTempDir.h"
#include "tests/support/ScriptedPrompter.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QtTest>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace
{

// lstat does not follow links, so a dangling symbolic link counts as existing. Any lstat error
// reads as absent.
bool Exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// A file that cannot be opened gives an empty string, so comparing with non-empty text also proves
// that the file is there.
std::string Content(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces any earlier content. The temporary stream closes at the end of the statement, so the
// file is complete before the caller goes on.
void Write(const std::string& path, const std::string& content)
{
    std::ofstream(path) << content;
}

} // namespace

// The whole job as a user does it: files dropped, a rule made in the rule dialog, the plan
// checked in the confirmation window, the files renamed on disk.
class CRenameFilesTest : public QObject
{
    Q_OBJECT

private:
    // Declared before m_pDlg, so it is destroyed after the window that was built with it.
    CScriptedPrompter m_prompter;
    std::unique_ptr<CMainDlg> m_pDlg;
    std::unique_ptr<CPosixTempDir> m_pDir;

    void Click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton); }
    CListView* FileList() const { return m_pDlg->GetItem<CListView>(IDC_FILELIST); }

    // Files with these names and their names as content, dropped on the window.
    std::vector<std::string> DropFiles(const std::vector<std::string>& names)
    {
        std::vector<std::string> paths;
        for (const std::string& name : names)
        {
            paths.push_back(m_pDir->Path(name));
            Write(paths.back(), name);
        }
        // QVERIFY leaves by a plain return, which a function returning a vector cannot contain, so
        // the lambda takes it. A failure is recorded, but DropFiles still goes on and returns the
        // paths.
        [&] { QVERIFY(DropPaths(*m_pDlg, paths)); }();
        return paths;
    }

    // "Add rule", then Case / UPPERCASE / "Add Rule", all through the dialog's controls.
    void AddUppercaseRuleThroughTheDialog()
    {
        bool acted = false;
        // Queued before the click because the dialog runs its own event loop inside that click.
        // The timer fires in that loop, while the locals captured by reference are still alive.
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
                               // The visible page proves that both key presses reached the
                               // drop-down and that the selection switched pages.
                               CCasePage* page = dialog->findChild<CCasePage*>();
                               QVERIFY(page && page->isVisible());
                               Click(page->GetDlgItem(IDC_CASEUPPER));
                               Click(dialog->GetDlgItem(IDOK));
                               // Reached only when no check above has returned early from the
                               // lambda.
                               acted = true;
                           });
        Click(m_pDlg->GetDlgItem(IDC_ADDRULE));
        QVERIFY(acted);
    }

    // Unlike the rule dialog, this window is modal without blocking the click, so tests can
    // inspect it afterwards. The result may be null and callers check it. They also ask a closed
    // window whether it is visible, so closing must not destroy it at once.
    CConfirmDlg* OpenConfirmation()
    {
        Click(m_pDlg->GetDlgItem(IDC_RENAMEFILES));
        CConfirmDlg* confirm = m_pDlg->ConfirmDlg();
        if (confirm)
            [&] { QVERIFY(QTest::qWaitForWindowExposed(confirm)); }();
        return confirm;
    }

    // Column 0 of the plan holds the status; column 2 holds the full new path.
    static QString Status(CConfirmDlg* confirm, int row)
    {
        return ToQString(confirm->m_planListCtrl->Model().GetItemText(row, 0));
    }

private slots:
    void init()
    {
        // A fresh prompter drops the messages of the previous test and also its m_onMessage hook,
        // which may refer to locals that are gone.
        m_prompter = CScriptedPrompter();
        m_pDir = std::make_unique<CPosixTempDir>();
        QVERIFY(m_pDir->IsValid());
        m_pDlg = std::make_unique<CMainDlg>(m_prompter);
        QVERIFY(m_pDlg->Create());
        m_pDlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_pDlg.get()));
    }

    void cleanup()
    {
        // The window goes before the directory whose files it may still list.
        m_pDlg.reset();
        m_pDir.reset();
    }

    void renamesEveryFileWhenThePlanIsSound()
    {
        const std::vector<std::string> paths =
            DropFiles({"holiday 1.jpg", "holiday 2.jpg", "notes"});
        AddUppercaseRuleThroughTheDialog();
        QCOMPARE(m_pDlg->Rules().GetCount(), 1);
        // The rule changes only the part before the extension: "holiday 1.jpg" is listed as
        // "HOLIDAY 1" and becomes "HOLIDAY 1.jpg" on disk. "notes" has no extension and changes as
        // a whole.
        QCOMPARE(ToQString(FileList()->Model().GetItemText(0, 1)), QStringLiteral("HOLIDAY 1"));

        CConfirmDlg* confirm = OpenConfirmation();
        QVERIFY(confirm);
        QCOMPARE(QApplication::activeModalWidget(), confirm); // the main window is blocked
        for (int row = 0; row < 3; ++row)
            QCOMPARE(Status(confirm, row), QStringLiteral("OK"));
        QCOMPARE(ToQString(confirm->m_planListCtrl->Model().GetItemText(2, 2)),
                 QString::fromStdString(m_pDir->Path("NOTES")));
        QVERIFY(confirm->m_renameButton->isEnabled());

        Click(confirm->m_renameButton);
        QVERIFY(!confirm->isVisible());
        for (const char* name : {"HOLIDAY 1.jpg", "HOLIDAY 2.jpg", "NOTES"})
            QVERIFY2(Exists(m_pDir->Path(name)), name);
        for (const std::string& old : paths)
            QVERIFY(!Exists(old));
        // DropFiles wrote each file's old name into it, so this content shows that the right file
        // was moved to this target.
        QCOMPARE(Content(m_pDir->Path("HOLIDAY 2.jpg")), std::string("holiday 2.jpg"));
        // A complete run empties the file set but keeps the rules for the next set.
        QCOMPARE(m_pDlg->Files().GetCount(), 0);
        QCOMPARE(FileList()->GetItemCount(), 0);
        QCOMPARE(m_pDlg->Rules().GetCount(), 1);
        QCOMPARE(m_pDlg->GetItem<CListView>(IDC_RULELIST)->GetItemCount(), 1);
        QCOMPARE(m_prompter.m_messages.size(), std::size_t(1));
        QCOMPARE(m_prompter.m_messages[0].m_text, QStringLiteral("All files renamed..."));
        QCOMPARE(m_prompter.m_messages[0].m_caption, QStringLiteral("kelvane"));
        QCOMPARE(QApplication::activeModalWidget(), nullptr); // input is back
    }

    void aPlanWithAnyEntryNotOkCannotBeRun()
    {
        // Made before the drop and not dropped itself. The file system must tell case apart, or
        // writing photo.jpg would replace this content.
        Write(m_pDir->Path("PHOTO.jpg"), "already there");
        // One row for each status: report.txt becomes REPORT.txt, IMG.jpg keeps its name,
        // photo.jpg meets the PHOTO.jpg on disk, and the question mark is refused although the
        // file could be created.
        DropFiles({"report.txt", "IMG.jpg", "photo.jpg", "what?.txt"});
        AddUppercaseRuleThroughTheDialog();
        CConfirmDlg* confirm = OpenConfirmation();
        QVERIFY(confirm);
        QCOMPARE(Status(confirm, 0), QStringLiteral("OK"));
        QCOMPARE(Status(confirm, 1), QStringLiteral("Conflict"));
        QCOMPARE(Status(confirm, 2), QStringLiteral("Existing"));
        QCOMPARE(Status(confirm, 3), QStringLiteral("Bad name"));
        QVERIFY(!confirm->m_renameButton->isEnabled());
        confirm->m_planListCtrl->setFocus();
        // Return must neither start the run nor close the window while the button is disabled.
        // Even the row marked OK stays unrenamed.
        QTest::keyClick(confirm->m_planListCtrl, Qt::Key_Return);
        QVERIFY(confirm->isVisible());
        QVERIFY(Exists(m_pDir->Path("report.txt")));

        confirm->resize(confirm->size() + QSize(160, 0));
        // Lets the event loop handle the resize before the window is grabbed.
        QTest::qWait(30);
        const QString dir = qEnvironmentVariable("KELVANE_SCREENSHOT_DIR", QDir::currentPath());
        QVERIFY(confirm->grab().save(dir + QStringLiteral("/confirm-window.png")));

        QTest::keyClick(confirm->m_planListCtrl, Qt::Key_Escape);
        QVERIFY(!confirm->isVisible());
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        QCOMPARE(Content(m_pDir->Path("PHOTO.jpg")), std::string("already there"));
        QCOMPARE(m_pDlg->Files().GetCount(), 4);
    }

    void aRunThatFailsHalfWayKeepsWhatIsDoneAndLosesNothing()
    {
        const std::vector<std::string> paths = DropFiles({"a.txt", "b.txt", "c.txt"});
        AddUppercaseRuleThroughTheDialog();
        CConfirmDlg* confirm = OpenConfirmation();
        QVERIFY(confirm && confirm->m_renameButton->isEnabled());

        // Someone else makes the second target after the plan was checked.
        Write(m_pDir->Path("B.txt"), "not ours");
        bool confirmOpenDuringMessage = false;
        // Sampled while the message is being shown, because by the time the click returns the
        // window is closed in any case.
        m_prompter.m_onMessage = [&] { confirmOpenDuringMessage = confirm->isVisible(); };
        Click(confirm->m_renameButton);

        QCOMPARE(m_prompter.m_messages.size(), std::size_t(1));
        QCOMPARE(m_prompter.m_messages[0].m_caption, QStringLiteral("Error moving file"));
        // The rename itself reports EEXIST, since the plan was still clear when it was made.
        QCOMPARE(m_prompter.m_messages[0].m_text, QString::fromUtf8(std::strerror(EEXIST)));
        QVERIFY(confirmOpenDuringMessage);
        QVERIFY(!confirm->isVisible());
        QVERIFY(Exists(m_pDir->Path("A.txt"))); // done before the failure
        QCOMPARE(Content(m_pDir->Path("B.txt")), std::string("not ours")); // never overwritten
        // The run stops at the second entry: b.txt keeps its old name and c.txt is never tried.
        QCOMPARE(Content(paths[1]), std::string("b.txt"));
        QCOMPARE(Content(paths[2]), std::string("c.txt"));
        QVERIFY(!Exists(m_pDir->Path("C.txt")));
        QCOMPARE(m_pDlg->Files().GetCount(), 3); // the file set as it was
        QCOMPARE(FileList()->GetItemCount(), 3);
    }

    // Covers the Cancel button and the close box; both must end the modal state and leave the disk
    // alone. The second opening has to show the rule added in between.
    void cancelGivesInputBackAndANewPlanIsMadeEachTime()
    {
        DropFiles({"x.txt"});
        CConfirmDlg* first = OpenConfirmation();
        QVERIFY(first);
        QCOMPARE(Status(first, 0), QStringLiteral("Conflict")); // no rule: the name stays
        Click(first->GetDlgItem(IDCANCEL));
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        QVERIFY(Exists(m_pDir->Path("x.txt")));

        AddUppercaseRuleThroughTheDialog();
        CConfirmDlg* second = OpenConfirmation();
        QVERIFY(second);
        QCOMPARE(Status(second, 0), QStringLiteral("OK"));
        second->close(); // the close box
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        QVERIFY(Exists(m_pDir->Path("x.txt")));
    }

    void anEmptyFileSetOpensAnEmptyPlan()
    {
        CConfirmDlg* confirm = OpenConfirmation();
        QVERIFY(confirm);
        QCOMPARE(confirm->m_planListCtrl->GetItemCount(), 0);
        // No entry is bad here, yet a plan without entries cannot be run either.
        QVERIFY(!confirm->m_renameButton->isEnabled());
        QTest::keyClick(confirm->m_planListCtrl, Qt::Key_Escape);
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
    }
};

int main(int argc, char** argv)
{
    // Widgets need the application object first. The name set next is also the caption expected on
    // the success message.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kelvane"));
    CRenameFilesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "RenameFilesTest.moc"
