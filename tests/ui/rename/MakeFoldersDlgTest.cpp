/*
 * Drives the main window and its confirmation window with simulated clicks on real files in
 * temporary folders, then checks the plan, the disk and the messages. init() builds a fresh window
 * with its own history folder and settings file for each test, and cleanup() takes it down before
 * those folders go. The one test runs in a fixed order: a refused plan, the plan allowed by the
 * check box, a cancel, a second window that does rename, and an undo. Later steps rely on what
 * earlier ones left on disk and in the window.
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
#include <QCheckBox>
#include <QDir>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace
{

// lstat() does not follow links, so a link whose target is gone still counts as existing. Any
// failure of the call, not just an absent path, gives false.
bool Exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// A file that cannot be opened gives an empty string, so comparing with a non-empty text also
// proves that the file is there.
std::string Content(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

// "Make missing folders" in the confirmation window, as a user meets it: the rows planned
// again as it changes, the choice kept, a batch renamed into new folders and undone.
class CMakeFoldersDlgTest : public QObject
{
    Q_OBJECT

private:
    // Declared first and so destroyed last: the main window is built with a reference to it.
    CScriptedPrompter m_prompter;
    std::unique_ptr<CMainDlg> m_pDlg;
    std::unique_ptr<CPosixTempDir> m_pDir;
    std::unique_ptr<CPosixTempDir> m_pState;
    std::unique_ptr<QTemporaryDir> m_pConfig;

    void Click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton); }

    // Returns null when the click opens no confirmation, so callers check the result before they
    // use it.
    CConfirmDlg* OpenConfirmation()
    {
        Click(m_pDlg->GetDlgItem(IDC_RENAMEFILES));
        CConfirmDlg* confirm = m_pDlg->ConfirmDlg();
        // QVERIFY returns without a value when it fails, which does not compile in a function that
        // returns a pointer; the lambda gives it a void body. A failure is recorded there, but the
        // pointer is still returned.
        if (confirm)
            [&] { QVERIFY(QTest::qWaitForWindowExposed(confirm)); }();
        return confirm;
    }

    static QString Cell(CConfirmDlg* confirm, int row, int column)
    {
        return ToQString(confirm->m_planListCtrl->TextModel().GetItemText(row, column));
    }

    // The reason for a row's state is read from the tooltip of column 2, while its short state,
    // such as "OK", is the text of column 0.
    static QString Tooltip(CConfirmDlg* confirm, int row)
    {
        const QAbstractItemModel* model = confirm->m_planListCtrl->model();
        return model->data(model->index(row, 2), Qt::ToolTipRole).toString();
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
        // Both places are set before Create(), so the window starts with the temporary ones.
        m_pDlg->SetHistoryFolder(m_pState->Path("kelvane"));
        m_pDlg->SetSettingsFile(m_pConfig->filePath(QStringLiteral("window.conf")));
        QVERIFY(m_pDlg->Create());
        m_pDlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_pDlg.get()));
    }

    void cleanup()
    {
        // The window goes first, while the folders it was given still exist. Qt Test calls
        // cleanup() after a failed test too.
        m_pDlg.reset();
        m_pDir.reset();
        m_pState.reset();
        m_pConfig.reset();
    }

    void filesGoIntoNewFoldersAndUndoRemovesThoseLeftEmpty()
    {
        std::vector<std::string> paths;
        for (const char* name : {"shot01", "shot02"})
        {
            paths.push_back(m_pDir->Path(name));
            // The unnamed stream closes at the end of the statement, so the text is on disk before
            // the drop. Each file holds its own name, which later shows which file landed where.
            std::ofstream(paths.back()) << name;
        }
        QVERIFY(DropPaths(*m_pDlg, paths));
        // The digits are captured and used twice: "shot01" becomes "2024/01/shot01", so each file
        // needs two new folder levels, of which "2024" is shared.
        m_pDlg->AddRule(
            std::make_unique<CReplaceRule>("^shot(\\d+)$", "2024/\\1/shot\\1", true, false, true));
        m_pDlg->UpdateLists();

        CConfirmDlg* confirm = OpenConfirmation();
        QVERIFY(confirm);
        auto* makeFolders = confirm->GetItem<QCheckBox>(IDC_MAKEFOLDERS);
        QVERIFY(makeFolders->isVisible() && !makeFolders->isChecked());
        QCOMPARE(makeFolders->text(), QStringLiteral("Make missing folders"));
        QCOMPARE(Cell(confirm, 0, 0), QStringLiteral("Bad name"));
        // The tooltip names the whole folder the row needs, 2024/01, and not just the first level
        // that is absent.
        QCOMPARE(Tooltip(confirm, 0), QStringLiteral("The folder %1 does not exist")
                                          .arg(QString::fromStdString(m_pDir->Path("2024/01"))));
        QVERIFY(!confirm->m_renameButton->isEnabled());
        // Above the clash choice, below the list.
        QVERIFY(makeFolders->geometry().top() > confirm->m_planListCtrl->geometry().bottom());
        QVERIFY(makeFolders->geometry().bottom() <
                confirm->GetDlgItem(IDC_CLASHMARK)->geometry().top());

        Click(makeFolders);
        // The first row is polled until the new plan shows; the second is then compared at once,
        // as both rows belong to the same plan.
        QTRY_COMPARE(Cell(confirm, 0, 0), QStringLiteral("OK"));
        QCOMPARE(Cell(confirm, 1, 0), QStringLiteral("OK"));
        QVERIFY(confirm->m_renameButton->isEnabled());
        const QString shots = qEnvironmentVariable("KELVANE_SCREENSHOT_DIR", QDir::tempPath());
        QVERIFY(
            confirm->grab().toImage().save(shots + QStringLiteral("/confirm-make-folders.png")));
        Click(confirm->GetDlgItem(IDCANCEL));
        // Planning with the box checked has touched nothing on disk: even the top folder is absent
        // after a cancel.
        QVERIFY(!Exists(m_pDir->Path("2024")));

        // The next window comes with the choice.
        confirm = OpenConfirmation();
        QVERIFY(confirm);
        QVERIFY(confirm->GetItem<QCheckBox>(IDC_MAKEFOLDERS)->isChecked());
        QCOMPARE(Cell(confirm, 0, 0), QStringLiteral("OK"));
        Click(confirm->m_renameButton);
        QCOMPARE(m_prompter.m_messages.back().m_text, QStringLiteral("All files renamed..."));
        QCOMPARE(Content(m_pDir->Path("2024/01/shot01")), std::string("shot01"));
        QCOMPARE(Content(m_pDir->Path("2024/02/shot02")), std::string("shot02"));
        // Another file in a made folder keeps it there, and the folders above it.
        std::ofstream(m_pDir->Path("2024/02/mine")) << "mine";

        QAction* undo = m_pDlg->MenuAction(ID_UNDO_RENAME);
        QVERIFY(undo);
        // Undo asks through a confirmation window as well, this time without the folder choice,
        // since the box belongs to a rename.
        undo->trigger();
        confirm = m_pDlg->ConfirmDlg();
        QVERIFY(confirm && confirm->isVisible());
        QVERIFY(!confirm->GetDlgItem(IDC_MAKEFOLDERS)->isVisible());
        QVERIFY(confirm->m_renameButton->isEnabled());
        Click(confirm->m_renameButton);
        // Builds the line expected for one kept folder, starting with a line break so that lines
        // can be appended to the message.
        const auto kept = [this](const char* folder)
        {
            return QStringLiteral("\nThe folder \"%1\" was made by the rename but is kept: it "
                                  "holds other files.")
                .arg(QString::fromStdString(m_pDir->Path(folder)));
        };
        // The inner folder is reported before its parent: 2024/02 holds "mine", and 2024 is kept
        // because it still holds 02. The emptied 2024/01 gets no line and is gone.
        QCOMPARE(m_prompter.m_messages.back().m_text,
                 QStringLiteral("The last rename was undone.") + kept("2024/02") + kept("2024"));
        QCOMPARE(Content(paths[0]), std::string("shot01"));
        QCOMPARE(Content(paths[1]), std::string("shot02"));
        QVERIFY(!Exists(m_pDir->Path("2024/01")));
        QCOMPARE(Content(m_pDir->Path("2024/02/mine")), std::string("mine"));
    }
};

// Written out instead of QTEST_MAIN so that the application name is set before init() creates the
// first window.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kelvane"));
    CMakeFoldersDlgTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "MakeFoldersDlgTest.moc"
