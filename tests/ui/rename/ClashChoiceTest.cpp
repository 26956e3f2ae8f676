/*
 * Drives the main window and its confirmation window together through new names that clash, with
 * real files in a temporary folder. Files are written and dropped, a rule gives them clashing
 * names, the Rename button opens the confirmation window, and the tests read its rows, tooltips
 * and note as the choice changes. One test stays with the plan and its pattern; the other goes on
 * to rename on disk and undo. Folders, prompter and main window are made anew for each test, while
 * the steps inside a test build on one another and depend on their order.
 */
#include "mainwnd/MainDlg.h"
#include "rename/ConfirmDlg.h"
#include "res/ResourceIds.h"
#include "rules/ReplaceRule.h"
#include "tests/support/DropPaths.h"
#include "tests/support/PosixTempDir.h"
#include "tests/support/ScriptedPrompter.h"
#include "widgets/ListView.h"
#include "widgets/QtText.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace
{

// Compared whole with a row's tooltip: this one for a name that an earlier row of the batch takes,
// the next for a name held by something on disk that is not in the batch.
const QString kInBatch =
    QStringLiteral("Numbered: an earlier file in the list gets this name without the number");
const QString kOnDisk =
    QStringLiteral("Numbered: another file or folder already has this name without the number");

// lstat looks at a link itself, so a link whose target is gone still counts as existing. A failure
// of any kind gives false, not only a missing file.
bool Exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// A file that cannot be opened gives an empty string, so comparing with a text that is not empty
// also proves that the file is there.
std::string Content(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void Write(const std::string& path, const std::string& content)
{
    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before the next step looks at it. An existing file is overwritten.
    std::ofstream(path) << content;
}

} // namespace

// The confirmation window's choice for names that clash, as a user meets it: the rows
// planned again as it changes, a counter pattern checked as it is typed, the choice kept
// for the next time, and a batch renamed with its numbers and undone.
class CClashChoiceTest : public QObject
{
    Q_OBJECT

private:
    // The window is built on this prompter and the tests read its messages afterwards, so it is
    // declared before the window and outlives it.
    CScriptedPrompter m_prompter;
    std::unique_ptr<CMainDlg> m_pDlg;
    std::unique_ptr<CPosixTempDir> m_pDir;
    // Apart from m_pDir, so that the history never lies among the files being renamed.
    std::unique_ptr<CPosixTempDir> m_pState;
    std::unique_ptr<QTemporaryDir> m_pConfig;

    void Click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton); }

    // Files with these names and their names as content, dropped on the window; the rule
    // makes "photoNN" of "shotNN" and of "shotNN-x".
    std::vector<std::string> DropShots(const std::vector<std::string>& names)
    {
        std::vector<std::string> paths;
        for (const std::string& name : names)
        {
            // The paths keep the order of the names: paths[i] holds the text names[i], which the
            // check after the undo relies on.
            paths.push_back(m_pDir->Path(name));
            Write(paths.back(), name);
        }
        // QVERIFY leaves with a plain return, which a function returning a vector does not allow.
        // In the lambda it ends only the lambda: the test is marked as failed, but the steps below
        // still run.
        [&] { QVERIFY(DropPaths(*m_pDlg, paths)); }();
        // Group 1 takes the digits and the optional "-x" is matched but not put back, so "shot01"
        // and "shot01-x" both become "photo01". The anchors leave other names alone.
        m_pDlg->AddRule(
            std::make_unique<CReplaceRule>("^shot(\\d+)(-x)?$", "photo\\1", true, false, true));
        m_pDlg->UpdateLists();
        return paths;
    }

    // The result is null if the click brought up no window, so callers check it before use.
    CConfirmDlg* OpenConfirmation()
    {
        Click(m_pDlg->GetDlgItem(IDC_RENAMEFILES));
        CConfirmDlg* confirm = m_pDlg->ConfirmDlg();
        if (confirm)
            [&] { QVERIFY(QTest::qWaitForWindowExposed(confirm)); }();
        return confirm;
    }

    static QString Cell(CConfirmDlg* confirm, int row, int column)
    {
        // Column 0 holds the status word, 1 the old path and 2 the new path.
        return ToQString(confirm->m_planListCtrl->TextModel().GetItemText(row, column));
    }

    static QString Tooltip(CConfirmDlg* confirm, int row)
    {
        const QAbstractItemModel* model = confirm->m_planListCtrl->model();
        // Asked of the new path's cell; a row with nothing to explain answers with that path
        // itself.
        return model->data(model->index(row, 2), Qt::ToolTipRole).toString();
    }

    static QString Note(CConfirmDlg* confirm)
    {
        return confirm->GetItem<QLabel>(IDC_COUNTERNOTE)->text();
    }

    // Typed at the end of the pattern field, a character at a time, as a user types.
    static void Type(CConfirmDlg* confirm, const QString& text)
    {
        auto* pattern = confirm->GetItem<QLineEdit>(IDC_COUNTERPATTERN);
        pattern->setFocus();
        // Moving the cursor to the end also drops a selection, so the text is added and not put in
        // place of the old one: "_%0" and then "2d" make "_%02d".
        pattern->end(false);
        QTest::keyClicks(pattern, text);
    }

    static void ClearPattern(CConfirmDlg* confirm)
    {
        auto* pattern = confirm->GetItem<QLineEdit>(IDC_COUNTERPATTERN);
        pattern->setFocus();
        pattern->selectAll();
        // One key press on the selected text empties the field in a single change. It goes through
        // the keyboard because QLineEdit reports textEdited for a user's edits but not for
        // setText.
        QTest::keyClick(pattern, Qt::Key_Backspace);
    }

private slots:
    void init()
    {
        m_prompter = CScriptedPrompter();
        m_pDir = std::make_unique<CPosixTempDir>();
        QVERIFY(m_pDir->IsValid());
        m_pState = std::make_unique<CPosixTempDir>();
        m_pConfig = std::make_unique<QTemporaryDir>();
        QVERIFY(m_pConfig->isValid());
        m_pDlg = std::make_unique<CMainDlg>(m_prompter);
        // History and settings both go to temporary folders, set before Create, so a choice kept
        // by one test cannot turn up in another or in the user's own settings.
        m_pDlg->SetHistoryFolder(m_pState->Path("kelvane"));
        m_pDlg->SetSettingsFile(m_pConfig->filePath(QStringLiteral("window.conf")));
        QVERIFY(m_pDlg->Create());
        m_pDlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_pDlg.get()));
    }

    void cleanup()
    {
        // The window goes first, while the folders whose paths it was given still exist.
        m_pDlg.reset();
        m_pDir.reset();
        m_pState.reset();
        m_pConfig.reset();
    }

    void theChoicePlansAgainChecksThePatternAndIsKept()
    {
        // Rows 0 and 1 both want "photo01"; row 2 gets "photo02" and clashes with nothing.
        DropShots({"shot01", "shot01-x", "shot02"});
        CConfirmDlg* confirm = OpenConfirmation();
        QVERIFY(confirm);
        auto* mark = confirm->GetItem<QRadioButton>(IDC_CLASHMARK);
        auto* counter = confirm->GetItem<QRadioButton>(IDC_CLASHCOUNTER);
        auto* pattern = confirm->GetItem<QLineEdit>(IDC_COUNTERPATTERN);
        QVERIFY(mark->isVisible() && mark->isChecked());
        QCOMPARE(confirm->GetItem<QLabel>(IDC_CLASHLABEL)->text(),
                 QStringLiteral("When new names clash:"));
        QCOMPARE(mark->text(), QStringLiteral("mark them (as now)"));
        QCOMPARE(counter->text(), QStringLiteral("add a counter"));
        QCOMPARE(pattern->text(), QStringLiteral(" (%d)"));
        QVERIFY(!pattern->isEnabled());
        // The first file of a clash is marked too, and its tooltip points to the later one, so
        // neither is silently preferred.
        QCOMPARE(Cell(confirm, 0, 0), QStringLiteral("Conflict"));
        QCOMPARE(Tooltip(confirm, 0),
                 QStringLiteral("A later file in the list gets the same new name"));
        QVERIFY(!confirm->m_renameButton->isEnabled());
        // The choice stays under the list as the window grows.
        const auto gap = [&]
        { return pattern->y() - confirm->m_planListCtrl->geometry().bottom(); };
        // The lambda reads the geometry anew at each call. As the list must grow by the full 80
        // pixels, an unchanged gap means that the pattern field moved down by 80 as well.
        const int gapBefore = gap();
        const int listHeight = confirm->m_planListCtrl->height();
        QVERIFY(gapBefore > 0);
        confirm->resize(confirm->size() + QSize(60, 80));
        QTRY_COMPARE(confirm->m_planListCtrl->height(), listHeight + 80);
        QCOMPARE(gap(), gapBefore);
        QVERIFY(pattern->geometry().bottom() <
                confirm->GetDlgItem(IDC_PLANGROUP)->geometry().bottom());

        Click(counter);
        QVERIFY(pattern->isEnabled());
        QCOMPARE(Note(confirm), QStringLiteral("For example IMG (2).jpg"));
        QCOMPARE(confirm->m_planListCtrl->GetItemCount(), 3);
        // The first file keeps the plain name and the count starts at 2: "photo01", then "photo01
        // (2)".
        QCOMPARE(Cell(confirm, 1, 2), QString::fromStdString(m_pDir->Path("photo01 (2)")));
        for (int row = 0; row < 3; ++row)
            QCOMPARE(Cell(confirm, row, 0), QStringLiteral("OK"));
        // Row 0 has lost its reason along with its clash.
        QCOMPARE(Tooltip(confirm, 0), Cell(confirm, 0, 2));
        QCOMPARE(Tooltip(confirm, 1), kInBatch);
        QVERIFY(confirm->m_renameButton->isEnabled());

        // Each step of the typing is checked; only the whole pattern makes a plan.
        ClearPattern(confirm);
        // An empty pattern could not tell two names apart, so it blocks the rename.
        QCOMPARE(Note(confirm), QStringLiteral("The counter needs %d where the number goes"));
        QVERIFY(!confirm->m_renameButton->isEnabled());
        Type(confirm, QStringLiteral("_%0"));
        QCOMPARE(Note(confirm),
                 QStringLiteral("After % the counter takes d, 0d or a width: %d, %3d, %03d"));
        Type(confirm, QStringLiteral("2d"));
        // The pattern is now "_%02d": two digits filled with a zero, so the number 2 is written as
        // "_02".
        QCOMPARE(Note(confirm), QStringLiteral("For example IMG_02.jpg"));
        QCOMPARE(Cell(confirm, 1, 2), QString::fromStdString(m_pDir->Path("photo01_02")));
        Type(confirm, QStringLiteral("%"));
        QCOMPARE(Note(confirm), QStringLiteral("The counter takes one %d and no other %"));
        QVERIFY(!confirm->m_renameButton->isEnabled());
        const QString shots = qEnvironmentVariable("KELVANE_SCREENSHOT_DIR", QDir::tempPath());
        QVERIFY(confirm->grab().toImage().save(shots + QStringLiteral("/confirm-refused.png")));
        // Removing the second % is enough to bring back the plan and the button; the window need
        // not be opened again.
        QTest::keyClick(pattern, Qt::Key_Backspace);
        QCOMPARE(Note(confirm), QStringLiteral("For example IMG_02.jpg"));
        QCOMPARE(Cell(confirm, 1, 2), QString::fromStdString(m_pDir->Path("photo01_02")));
        QVERIFY(confirm->m_renameButton->isEnabled());

        // Marked again, the clashes are conflicts again.
        Click(mark);
        QVERIFY(!pattern->isEnabled());
        QCOMPARE(Cell(confirm, 0, 0), QStringLiteral("Conflict"));
        QVERIFY(!confirm->m_renameButton->isEnabled());
        Click(counter);
        // Marking disabled the pattern field without emptying it, so "_%02d" applies again at
        // once.
        QCOMPARE(Cell(confirm, 1, 2), QString::fromStdString(m_pDir->Path("photo01_02")));
        // Leaving by Cancel keeps the choice as well; no rename is needed for it.
        Click(confirm->GetDlgItem(IDCANCEL));
        QVERIFY(!confirm->isVisible());

        // The next window comes with the choice and the pattern.
        confirm = OpenConfirmation();
        QVERIFY(confirm);
        QVERIFY(confirm->GetItem<QRadioButton>(IDC_CLASHCOUNTER)->isChecked());
        QCOMPARE(confirm->GetItem<QLineEdit>(IDC_COUNTERPATTERN)->text(), QStringLiteral("_%02d"));
        QCOMPARE(Cell(confirm, 1, 2), QString::fromStdString(m_pDir->Path("photo01_02")));
        QVERIFY(confirm->m_renameButton->isEnabled());
        QVERIFY(confirm->grab().toImage().save(shots + QStringLiteral("/confirm-counter.png")));
        Click(confirm->GetDlgItem(IDCANCEL));
    }

    // Twenty files, four of which get the name of an earlier one and one a name that is on
    // disk: numbered, renamed, and all taken back by Undo.
    void twentyFilesWithFiveClashesAreRenamedAndUndone()
    {
        // Indexes 0 to 15 are "shot01" to "shot16", with a zero before a single digit; 16 to 19
        // are "shot01-x" to "shot04-x".
        std::vector<std::string> names;
        for (int i = 1; i <= 16; ++i)
            names.push_back((i < 10 ? "shot0" : "shot") + std::to_string(i));
        for (int i = 1; i <= 4; ++i)
            names.push_back("shot0" + std::to_string(i) + "-x");
        // Written but not dropped, so row 15 clashes with the disk and not with another row.
        Write(m_pDir->Path("photo16"), "was there");
        const std::vector<std::string> paths = DropShots(names);
        QCOMPARE(m_pDlg->Files().GetCount(), 20);

        CConfirmDlg* confirm = OpenConfirmation();
        QVERIFY(confirm);
        QCOMPARE(Cell(confirm, 15, 0), QStringLiteral("Existing"));
        Click(confirm->GetItem<QRadioButton>(IDC_CLASHCOUNTER));
        QCOMPARE(confirm->m_planListCtrl->GetItemCount(), 20);
        for (int row = 0; row < 20; ++row)
        {
            QCOMPARE(Cell(confirm, row, 0), QStringLiteral("OK"));
            // Rows 0 to 14 keep plain names. Row 15 gives way to the file on disk, and rows 16 to
            // 19 to rows 0 to 3: row 19, "shot04-x", becomes "photo04 (2)".
            const bool numbered = row >= 15;
            QCOMPARE(Tooltip(confirm, row), !numbered   ? Cell(confirm, row, 2)
                                            : row == 15 ? kOnDisk
                                                        : kInBatch);
        }
        QCOMPARE(Cell(confirm, 15, 2), QString::fromStdString(m_pDir->Path("photo16 (2)")));
        QCOMPARE(Cell(confirm, 19, 2), QString::fromStdString(m_pDir->Path("photo04 (2)")));
        QVERIFY(confirm->m_renameButton->isEnabled());
        Click(confirm->m_renameButton);
        QCOMPARE(m_prompter.m_messages.back().m_text, QStringLiteral("All files renamed..."));
        for (const std::string& path : paths)
            QVERIFY2(!Exists(path), path.c_str());
        // Each file holds its first name as text, so the contents show which file went where, and
        // that the one already there was not overwritten.
        QCOMPARE(Content(m_pDir->Path("photo16")), std::string("was there"));
        QCOMPARE(Content(m_pDir->Path("photo16 (2)")), std::string("shot16"));
        QCOMPARE(Content(m_pDir->Path("photo03")), std::string("shot03"));
        QCOMPARE(Content(m_pDir->Path("photo03 (2)")), std::string("shot03-x"));

        QAction* undo = m_pDlg->MenuAction(ID_UNDO_RENAME);
        QVERIFY(undo);
        // Undo does not act at once: it shows its own plan of twenty rows in the confirmation
        // window and waits for Rename.
        undo->trigger();
        confirm = m_pDlg->ConfirmDlg();
        QVERIFY(confirm && confirm->isVisible());
        // An undo takes every name back as it was: nothing there clashes or is numbered.
        QVERIFY(!confirm->GetDlgItem(IDC_CLASHCOUNTER)->isVisible());
        QCOMPARE(confirm->m_planListCtrl->GetItemCount(), 20);
        QVERIFY(confirm->m_renameButton->isEnabled());
        Click(confirm->m_renameButton);
        QCOMPARE(m_prompter.m_messages.back().m_text,
                 QStringLiteral("The last rename was undone."));
        for (std::size_t i = 0; i < paths.size(); ++i)
            QCOMPARE(Content(paths[i]), names[i]);
        QCOMPARE(Content(m_pDir->Path("photo16")), std::string("was there"));
        // The numbered and the plain new names are both gone, so the files were moved back and not
        // copied.
        QVERIFY(!Exists(m_pDir->Path("photo16 (2)")));
        QVERIFY(!Exists(m_pDir->Path("photo01")));
    }
};

// Written out by hand so that the application's name is set before the tests run. The application
// object has to exist before any widget does; the exit code is 0 only if no test failed.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kelvane"));
    CClashChoiceTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ClashChoiceTest.moc"
