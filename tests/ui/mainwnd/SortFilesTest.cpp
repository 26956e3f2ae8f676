// The file list sorted by a click on "Before": the header's indicator, the order of the file
// set that numbering, the plan and the run follow, and the way back to the order of arrival.
#include "mainwnd/MainDlg.h"
#include "widgets/ListView.h"
#include "widgets/QtText.h"
#include "rename/ConfirmDlg.h"
#include "res/ResourceIds.h"
#include "rules/NumberRule.h"
#include "rules/ReplaceRule.h"
#include "tests/support/DropPaths.h"
#include "tests/support/PosixTempDir.h"
#include "tests/support/ScriptedPrompter.h"

#include <QHeaderView>
#include <QPushButton>
#include <QtTest>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace
{

// Reads the whole file. One that cannot be opened gives an empty string, so a missing file fails
// the comparison with its expected content.
std::string Content(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

// Each test makes its own window on the stack, but all of them share one prompter that is never
// reset. Its messages add up over the run, so a test may look at the last one but not rely on
// their number.
class CSortFilesTest : public QObject
{
    Q_OBJECT

private:
    CScriptedPrompter m_prompter;

    // Clicks the middle of a section, away from its edges, where a press would start a resize. The
    // click goes to the viewport because that is what receives a header's mouse events, and
    // sectionViewportPosition() allows for scrolling.
    static void ClickHeader(CListView* list, int section)
    {
        QHeaderView* header = list->header();
        const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    }

    // Column 0 holds the names before the rename, column 1 the previewed names after it.
    static QStringList Column(CListView* list, int column)
    {
        QStringList texts;
        for (int row = 0; row < list->GetItemCount(); ++row)
            texts << ToQString(list->TextModel().GetItemText(row, column));
        return texts;
    }

    // The indicator as the user sees it: on "Before" pointing up or down, or none.
    static QString Indicator(CListView* list)
    {
        const QHeaderView* header = list->header();
        // An indicator on another section also counts as none, so a sort by "After" could not pass
        // for one by "Before".
        if (!header->isSortIndicatorShown() || header->sortIndicatorSection() != 0)
            return QStringLiteral("none");
        return header->sortIndicatorOrder() == Qt::AscendingOrder ? QStringLiteral("up")
                                                                  : QStringLiteral("down");
    }

private slots:
    // Runs once before the tests, so the locale is set before any window exists. The expected
    // orders mix upper and lower case, and should not depend on the settings of the machine.
    void initTestCase() { qputenv("LC_ALL", "en_US.UTF-8"); }

    void clicksOnBeforeSortAndGiveBackTheOrderOfArrival()
    {
        CMainDlg main(m_prompter);
        QVERIFY(main.Create());
        main.show();
        // Mixed case, two folders, and 10 before 2 and 1: the order of arrival differs from both
        // sorted orders, so each state can be told apart.
        for (const char* path : {"/p/IMG_10.jpg", "/p/img_2.jpg", "/q/IMG_1.jpg", "/p/apple.jpg"})
            main.AddFile(CString::FromUtf8(path));
        main.UpdateLists();
        main.AddRule(std::make_unique<CNumberRule>(1, 1, 2, CropRight, 0));
        main.FinishPreview();
        auto* list = main.GetItem<CListView>(IDC_FILELIST);
        const QStringList arrived = {"IMG_10", "img_2", "IMG_1", "apple"};
        QCOMPARE(Column(list, 0), arrived);
        QCOMPARE(Indicator(list), QStringLiteral("none"));

        struct Step
        {
            QStringList before;
            QString indicator;
        };
        // Three clicks make a full round. Digits compare as numbers and case does not separate
        // names, so IMG_1, img_2 and IMG_10 follow each other; the second click is the exact
        // reverse.
        const Step steps[] = {
            {{"apple", "IMG_1", "img_2", "IMG_10"}, "up"},
            {{"IMG_10", "img_2", "IMG_1", "apple"}, "down"},
            {arrived, "none"},
        };
        for (const Step& step : steps)
        {
            ClickHeader(list, 0);
            // The new order changes the numbers, so the preview has to be finished before column 1
            // is read.
            main.FinishPreview();
            QCOMPARE(Column(list, 0), step.before);
            QCOMPARE(Indicator(list), step.indicator);
            // The numbers follow the new places: the file set itself is in this order.
            QStringList numbered;
            for (int i = 0; i < step.before.size(); ++i)
                numbered << step.before[i] + QStringLiteral("%1").arg(i + 1, 2, 10, QChar('0'));
            QCOMPARE(Column(list, 1), numbered);
            // Looks at the file set itself, since rows sorted only for display would leave it in
            // the order of arrival.
            QCOMPARE(ToQString(GetScopePart(main.Files()[0], ScopeName)), step.before[0]);
        }

        // "After" sorts nothing and leaves the indicator where it was.
        ClickHeader(list, 0);
        ClickHeader(list, 1);
        QCOMPARE(Indicator(list), QStringLiteral("up"));
        QCOMPARE(Column(list, 0), steps[0].before);
        // A file added to a sorted list stands at its end, so the list is no longer sorted.
        main.AddFile(CString::FromUtf8("/p/banana.jpg"));
        main.UpdateLists();
        QCOMPARE(Indicator(list), QStringLiteral("none"));
        // With the indicator gone the round starts anew: this click sorts upwards, and does not go
        // on to the downward order.
        ClickHeader(list, 0);
        QCOMPARE(Column(list, 0), (QStringList{"apple", "banana", "IMG_1", "img_2", "IMG_10"}));
        // Removing files keeps the order; the way back still knows when each came.
        list->SelectRow(1);
        QTest::mouseClick(main.GetItem<QPushButton>(IDC_CLEARFILES), Qt::LeftButton);
        QCOMPARE(Indicator(list), QStringLiteral("up"));
        // From up, the first click gives the downward order and the second the order of arrival,
        // now without banana.
        ClickHeader(list, 0);
        ClickHeader(list, 0);
        QCOMPARE(Column(list, 0), arrived);
    }

    // Sorted, numbered and renamed on disk: each file gets the number of its sorted place.
    void aNumberedRenameFollowsTheSortedOrder()
    {
        CPosixTempDir dir;
        // A folder of its own for the history, so that it does not mix with the files being
        // renamed.
        CPosixTempDir state;
        QVERIFY(dir.IsValid() && state.IsValid());
        CMainDlg main(m_prompter);
        main.SetHistoryFolder(state.Path("kelvane"));
        QVERIFY(main.Create());
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        std::vector<std::string> paths;
        // Sorted as plain text, IMG_10 and IMG_100 would come before IMG_9. Only a comparison by
        // number gives 1, 9, 10, 100.
        for (const char* name : {"IMG_10.jpg", "IMG_9.jpg", "IMG_100.jpg", "IMG_1.jpg"})
        {
            paths.push_back(dir.Path(name));
            // Each file contains its own old name, which tells after the rename which file ended
            // up under which new name.
            std::ofstream(paths.back()) << name;
        }
        QVERIFY(DropPaths(main, paths));
        // The pattern matches the whole name, so all files become "Holiday " and only the number
        // after it keeps them apart.
        main.AddRule(std::make_unique<CReplaceRule>(
            CString::FromUtf8("^.*$"), CString::FromUtf8("Holiday "), true, false, false));
        main.AddRule(std::make_unique<CNumberRule>(1, 1, 3, CropRight, 0));
        auto* list = main.GetItem<CListView>(IDC_FILELIST);
        ClickHeader(list, 0);
        main.FinishPreview();
        QCOMPARE(Column(list, 0), (QStringList{"IMG_1", "IMG_9", "IMG_10", "IMG_100"}));

        QTest::mouseClick(main.GetItem<QPushButton>(IDC_RENAMEFILES), Qt::LeftButton);
        CConfirmDlg* confirm = main.ConfirmDlg();
        QVERIFY(confirm);
        // The button is enabled only after a while, and a click on a disabled button does nothing,
        // so the test polls for it.
        QTRY_VERIFY(confirm->m_renameButton->isEnabled());
        QTest::mouseClick(confirm->m_renameButton, Qt::LeftButton);
        // The last message, as earlier tests may have left some in the shared prompter.
        QCOMPARE(m_prompter.m_messages.back().m_text, QStringLiteral("All files renamed..."));
        // Pairs of new name and old name; the old one is also the expected content.
        const char* expected[][2] = {{"Holiday 001.jpg", "IMG_1.jpg"},
                                     {"Holiday 002.jpg", "IMG_9.jpg"},
                                     {"Holiday 003.jpg", "IMG_10.jpg"},
                                     {"Holiday 004.jpg", "IMG_100.jpg"}};
        for (const auto& [name, was] : expected)
            QCOMPARE(Content(dir.Path(name)), std::string(was));
    }

    void screenshotOfASortedNumberedList()
    {
        CMainDlg main(m_prompter);
        QVERIFY(main.Create());
        // A fixed size keeps the pictures of different runs comparable.
        main.resize(640, 420);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        for (int i : {12, 3, 1, 25, 2, 10, 7})
            main.AddFile(CString::FromUtf8("/home/ann/Pictures/IMG_" + std::to_string(i) + ".jpg"));
        main.UpdateLists();
        main.AddRule(std::make_unique<CReplaceRule>(
            CString::FromUtf8("^.*$"), CString::FromUtf8("Beach "), true, false, false));
        main.AddRule(std::make_unique<CNumberRule>(1, 1, 3, CropRight, 0));
        auto* list = main.GetItem<CListView>(IDC_FILELIST);
        ClickHeader(list, 0);
        main.FinishPreview();
        QCOMPARE(Column(list, 1).front(), QStringLiteral("Beach 001"));
        // Lets the event loop run for a moment, so that pending repaints are done before the
        // window is grabbed.
        QTest::qWait(30);
        // The environment variable chooses the folder, else the system's temporary one is used. It
        // has to exist already: save() creates no folders and would return false, which fails the
        // test.
        const QString folder = qEnvironmentVariable("KELVANE_SCREENSHOT_DIR", QDir::tempPath());
        QVERIFY(main.grab().toImage().save(folder + QStringLiteral("/main-window-sorted.png")));
    }
};

// Supplies main() with an application object. The .moc include after it is needed because a class
// with Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(CSortFilesTest)
#include "SortFilesTest.moc"
