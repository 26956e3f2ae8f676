/*
 * Drives a CMainDlg through saving, loading and recalling rule sets, then checks the chain, the
 * rows shown, the messages and the files on disk. Qt Test runs init() before each test function
 * and cleanup() after it, so every test starts with a new temporary folder, window and prompter. A
 * test queues paths and answers in the prompter, triggers a menu action, then reads what the
 * prompter recorded. The queue has to be filled first, because the action asks its questions while
 * it runs.
 */
#include "mainwnd/MainDlg.h"
#include "widgets/ListView.h"
#include "widgets/QtText.h"
#include "res/ResourceIds.h"
#include "rules/CaseRule.h"
#include "rules/CropRule.h"
#include "rules/NumberRule.h"
#include "rules/ReplaceRule.h"
#include "rules/RuleSet.h"
#include "tests/support/PosixTempDir.h"
#include "tests/support/ScriptedPrompter.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QtTest>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

void Write(const std::string& path, const std::string& content)
{
    // The temporary stream is closed at the end of this statement, so the content is on disk when
    // the function returns. A failed open or write goes unreported here.
    std::ofstream(path) << content;
}

bool Exists(const std::string& path)
{
    // lstat() looks at the name itself and follows no link, so even a dangling symbolic link
    // counts as existing.
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

CString Path(const std::string& bytes)
{
    return CString::FromUtf8(bytes);
}

} // namespace

// File > Save rules, Load rules and Recent rule sets, answered through the dialog seam.
class CRuleSetsTest : public QObject
{
    Q_OBJECT

private:
    // Declared before m_pDlg so that it is destroyed after the window, which was constructed with
    // it.
    CScriptedPrompter m_prompter;
    std::unique_ptr<CPosixTempDir> m_pDir;
    std::unique_ptr<CMainDlg> m_pDlg;

    // Looked up on each call, not cached, since init() makes a new window for every test.
    CListView* RuleList() const { return m_pDlg->GetItem<CListView>(IDC_RULELIST); }
    CListView* FileList() const { return m_pDlg->GetItem<CListView>(IDC_FILELIST); }
    // Only a path: init() hands it to the window but does not create the folder, which lets a test
    // see who does.
    std::string RulesFolder() const { return m_pDir->Path("data/kelvane/rules"); }

    // What the user sees in the rule list. Tests compare it with ChainTexts() to prove that the
    // rows and the chain behind them agree.
    QStringList RuleRows() const
    {
        QStringList rows;
        for (int row = 0; row < RuleList()->GetItemCount(); ++row)
            rows << ToQString(RuleList()->Model().GetItemText(row, 0));
        return rows;
    }

    QStringList ChainTexts() const
    {
        QStringList texts;
        for (int i = 0; i < m_pDlg->Rules().GetCount(); ++i)
            texts << ToQString(m_pDlg->Rules().GetAt(i).Describe());
        return texts;
    }

    // The quotes, backslash and trailing space in the replacement need exact escaping to survive
    // the JSON file. The number rule gives 005, 010, 015 and so on, so a lost start, step or width
    // shows in the preview.
    void AddThreeRules()
    {
        m_pDlg->AddRule(std::make_unique<CReplaceRule>("IMG_", "\"Trip\" \\ ", false, true, false));
        m_pDlg->AddRule(std::make_unique<CCaseRule>(CaseWord));
        m_pDlg->AddRule(std::make_unique<CNumberRule>(5, 5, 3, CropRight, 0));
        m_pDlg->UpdateLists();
    }

    void Save(const CString& path)
    {
        // One path answers one dialog. With nothing queued the dialog counts as cancelled, which
        // the tests use on purpose.
        m_prompter.m_saveResults.push_back(path);
        m_pDlg->MenuAction(ID_RULES_SAVE)->trigger();
    }

    void Load(const CString& path)
    {
        m_prompter.m_openFileResults.push_back(path);
        m_pDlg->MenuAction(ID_RULES_LOAD)->trigger();
    }

    // The recent rule sets as the File menu offers them when it opens.
    QStringList RecentItems() const
    {
        QMenu* menu = m_pDlg->RecentMenu();
        // Emitting the signal by hand makes the window bring the entries up to date without
        // opening a popup, which would wait for input.
        emit menu->aboutToShow();
        QStringList items;
        for (const QAction* action : menu->actions())
            items << (action->isEnabled() ? action->text()
                                          : QStringLiteral("[off] ") + action->text());
        return items;
    }

    QAction* RecentItem(int index) const
    {
        QMenu* menu = m_pDlg->RecentMenu();
        emit menu->aboutToShow();
        // value() gives a null pointer for an index past the end, so callers must ask for an entry
        // that they know is there.
        return menu->actions().value(index);
    }

private slots:
    void init()
    {
        // Assigned anew so that counts, messages and unused answers of the previous test cannot
        // leak into this one.
        m_prompter = CScriptedPrompter();
        m_pDir = std::make_unique<CPosixTempDir>();
        QVERIFY(m_pDir->IsValid());
        m_pDlg = std::make_unique<CMainDlg>(m_prompter);
        // History, rule sets and the recent list all go below the temporary folder, so a run
        // neither reads nor changes the user's own. The folders are set before Create().
        m_pDlg->SetHistoryFolder(m_pDir->Path("state/kelvane"));
        m_pDlg->SetRuleSetFolders(RulesFolder(), m_pDir->Path("config/kelvane/recent.json"));
        QVERIFY(m_pDlg->Create());
        m_pDlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_pDlg.get()));
    }

    void cleanup()
    {
        // The window goes first, while the folder it was pointed at still exists.
        m_pDlg.reset();
        m_pDir.reset();
    }

    void fileMenuOffersTheRuleSetCommands()
    {
        QCOMPARE(m_pDlg->MenuAction(ID_RULES_SAVE)->text(), QStringLiteral("&Save rules\u2026"));
        QCOMPARE(m_pDlg->MenuAction(ID_RULES_LOAD)->text(), QStringLiteral("&Load rules\u2026"));
        QAction* recent = m_pDlg->MenuAction(ID_RULES_RECENT);
        QCOMPARE(recent->text(), QStringLiteral("&Recent rule sets"));
        QCOMPARE(recent->menu(), m_pDlg->RecentMenu());
        // An empty history still shows one entry, disabled so that it cannot be chosen.
        QCOMPARE(RecentItems(), QStringList{QStringLiteral("[off] No rule set yet")});
    }

    void savedRulesComeBackInTheirPlace()
    {
        m_pDlg->AddFile("/p/IMG_1.jpg");
        m_pDlg->AddFile("/p/IMG_2.jpg");
        AddThreeRules();
        // Descriptions taken before saving are the reference for everything loaded later in this
        // test.
        const QStringList saved = ChainTexts();

        // The Save dialog starts in the rule-set folder, which is made for it.
        Save(Path(m_pDir->Path("holiday.json")));
        QCOMPARE(m_prompter.m_nSaveCalls, 1);
        QCOMPARE(m_prompter.m_dialogTitle, QStringLiteral("Save rules"));
        QCOMPARE(m_prompter.m_dialogFilter, QStringLiteral("Rule sets (*.json);;All files (*)"));
        QCOMPARE(m_prompter.m_dialogStart, QString::fromStdString(RulesFolder() + "/rules.json"));
        QVERIFY(Exists(RulesFolder()));
        QVERIFY(m_prompter.m_messages.empty());
        // Reads the file with the free function LoadRuleSet(), apart from the window, so a fault
        // in the window's own loading cannot hide what was saved.
        CRuleList onDisk;
        std::string error;
        QVERIFY(LoadRuleSet(Path(m_pDir->Path("holiday.json")), &onDisk, &error));
        QCOMPARE(onDisk.GetCount(), 3);

        // Emptied first, so the rules found after loading can only come from the file, and no
        // question is due.
        m_pDlg->OnClearAllRules();
        Load(Path(m_pDir->Path("holiday.json")));
        QCOMPARE(m_prompter.m_nOpenFileCalls, 1);
        QCOMPARE(m_prompter.m_dialogTitle, QStringLiteral("Load rules"));
        // The next dialog starts where the last rule set was.
        QCOMPARE(m_prompter.m_dialogStart, QString::fromStdString(m_pDir->Path("")));
        QVERIFY(m_prompter.m_messages.empty()); // an empty chain is replaced without asking
        QCOMPARE(ChainTexts(), saved);
        QCOMPARE(RuleRows(), saved);
        // Column 1 holds the previewed name, so the preview has to be finished before it is read.
        m_pDlg->FinishPreview();
        QCOMPARE(ToQString(FileList()->TextModel().GetItemText(1, 1)),
                 QStringLiteral("\"Trip\" \\ 2010"));

        // Cancelled dialogs change nothing.
        m_pDlg->MenuAction(ID_RULES_SAVE)->trigger();
        m_pDlg->MenuAction(ID_RULES_LOAD)->trigger();
        QCOMPARE(m_prompter.m_nSaveCalls, 2);
        QCOMPARE(m_prompter.m_nOpenFileCalls, 2);
        QCOMPARE(ChainTexts(), saved);
        QVERIFY(m_prompter.m_messages.empty());
    }

    void loadingOverRulesAsksFirst()
    {
        AddThreeRules();
        const QStringList before = ChainTexts();
        CRuleList other;
        other.Add(std::make_unique<CCropRule>(CropLeft, 4, 0));
        std::string error;
        const CString path = Path(m_pDir->Path("crop.json"));
        // Written with the free function so that neither the window's chain nor its recent list is
        // touched before the load.
        QVERIFY(SaveRuleSet(path, other, &error));

        // No answer is queued, and the prompter then declines, so the three rules must stay.
        Load(path); // answered No
        QCOMPARE(m_prompter.m_messages.size(), std::size_t(1));
        const CScriptedPrompter::Message& question = m_prompter.m_messages[0];
        QCOMPARE(question.m_text,
                 QStringLiteral("The rule set \"%1\" takes the place of the 3 rules in the list. "
                                "Load it?")
                     .arg(QString::fromStdString(m_pDir->Path("crop.json"))));
        QCOMPARE(question.m_icon, PromptQuestion);
        QCOMPARE(question.m_buttons, PromptYesNo);
        QCOMPARE(ChainTexts(), before);
        QCOMPARE(RuleRows(), before);

        // The same file again with Yes queued. This time the window's LoadRuleSet() is called
        // directly and must report success.
        m_prompter.m_answers.push_back(AnswerYes);
        QVERIFY(m_pDlg->LoadRuleSet(path));
        QCOMPARE(RuleRows(), QStringList{QStringLiteral("Crop 4 characters from the left side")});
        QCOMPARE(ChainTexts(), RuleRows());

        // A window that has not run yet takes a rule set too, as for one named at the start.
        CScriptedPrompter freshPrompter;
        // There is no Create() call before the load. The new chain is empty, so no question comes
        // up, and the rule must still be in the list once the window is shown.
        CMainDlg fresh(freshPrompter);
        fresh.SetRuleSetFolders(RulesFolder(), m_pDir->Path("config/kelvane/recent.json"));
        QVERIFY(fresh.LoadRuleSet(path));
        QVERIFY(freshPrompter.m_messages.empty());
        fresh.show();
        QCOMPARE(fresh.Rules().GetCount(), 1);
        QCOMPARE(fresh.GetItem<CListView>(IDC_RULELIST)->GetItemCount(), 1);
    }

    void aFileThatIsNotASoundRuleSetSaysWhyAndKeepsTheChain()
    {
        AddThreeRules();
        const QStringList before = ChainTexts();
        // The text breaks off after 27 characters, so the parser meets the end at column 28, the
        // position named in the expected reason.
        Write(m_pDir->Path("broken.json"), "{\"format\": \"kelvane-rules\",");
        // Besides the version it has a key named stamps; the message has to speak of the version.
        Write(m_pDir->Path("newer.json"),
              R"({"format": "kelvane-rules", "version": 3, "rules": [], "stamps": []})");
        // 1e999999 is well-formed JSON but too large for a double, so it fails as a number and not
        // as syntax.
        Write(m_pDir->Path("out of range.json"),
              R"({"format": "kelvane-rules", "version": 1e999999, "rules": []})");
        // A FIFO with no writer would hold the window before it shows; a sparse gigabyte
        // would be read whole.
        QCOMPARE(::mkfifo(m_pDir->Path("fifo.json").c_str(), 0600), 0);
        // The empty file has to exist first, as truncate() can change a file's size but not create
        // one. It then becomes 1 GiB, 256 times the limit of 4 MiB.
        Write(m_pDir->Path("huge.json"), "");
        QCOMPARE(::truncate(m_pDir->Path("huge.json").c_str(), off_t{1} << 30), 0);
        const struct
        {
            const char* name;
            const char* reason;
        } cases[] = {
            {"broken.json", "it is not JSON text (line 1, column 28)"},
            {"newer.json", "it was saved by a newer version of Kelvane! (rule-set format 3; this "
                           "version reads format 2)"},
            {"missing.json", "it cannot be read: No such file or directory"},
            {"out of range.json",
             "it holds what cannot be read as JSON (number overflow parsing '1e999999')"},
            {"fifo.json", "it is not a regular file"},
            {"huge.json", "it is larger than 4 MiB, the most that a rule set may have"},
        };
        for (const auto& c : cases)
        {
            // Cleared on each round so that the size check below counts the messages of this case
            // alone.
            m_prompter.m_messages.clear();
            QVERIFY(!m_pDlg->LoadRuleSet(Path(m_pDir->Path(c.name))));
            QCOMPARE(m_prompter.m_messages.size(), std::size_t(1)); // no question first
            QCOMPARE(m_prompter.m_messages[0].m_text,
                     QStringLiteral("The rule set \"%1\" cannot be loaded: %2.")
                         .arg(QString::fromStdString(m_pDir->Path(c.name)),
                              QString::fromUtf8(c.reason)));
            QCOMPARE(m_prompter.m_messages[0].m_icon, PromptWarning);
            // The chain must be whole after each failure: a reader that filled it while parsing
            // would leave it empty or half replaced.
            QCOMPARE(ChainTexts(), before);
            QCOMPARE(RuleRows(), before);
        }

        m_prompter.m_messages.clear();
        // The parent folder is missing and is not made for a path the user picked, unlike the
        // default rule-set folder.
        Save(Path(m_pDir->Path("no folder/rules.json")));
        QCOMPARE(m_prompter.m_messages.size(), std::size_t(1));
        QCOMPARE(m_prompter.m_messages[0].m_text,
                 QStringLiteral("The rules could not be saved to \"%1\": No such file or "
                                "directory.")
                     .arg(QString::fromStdString(m_pDir->Path("no folder/rules.json"))));
        // Neither the failed loads nor the failed save may enter the recent list.
        QCOMPARE(RecentItems(), QStringList{QStringLiteral("[off] No rule set yet")});
    }

    void recentRuleSetsKeepTheLastTenAndDropMissingOnes()
    {
        AddThreeRules();
        std::vector<std::string> paths;
        // Eleven saves, one more than the list holds. The newest goes first, so entry i is
        // paths[10 - i] and paths[0] drops out.
        for (int i = 0; i < 11; ++i)
        {
            paths.push_back(
                m_pDir->Path("set " + std::to_string(i) + (i == 3 ? " & co" : "") + ".json"));
            Save(Path(paths.back()));
        }
        QCOMPARE(m_prompter.m_messages.size(), std::size_t(0));
        QStringList items = RecentItems();
        QCOMPARE(items.size(), 10);
        QCOMPARE(items[0], QStringLiteral("&1 ") + QString::fromStdString(paths[10]));
        // Entry 7 is paths[3]. Its ampersand is doubled because a single one in a menu text marks
        // the shortcut letter.
        QCOMPARE(items[7],
                 QStringLiteral("&8 ") + QString::fromStdString(m_pDir->Path("set 3 && co.json")));
        // The tenth entry takes 0 as its shortcut digit, so the mark stands inside the number 10.
        QCOMPARE(items[9], QStringLiteral("1&0 ") + QString::fromStdString(paths[1]));

        // A rule set chosen from the list loads, after the question, and goes first.
        m_pDlg->OnClearAllRules();
        // One rule is enough to make the load ask before it replaces the chain.
        m_pDlg->AddRule(std::make_unique<CCaseRule>(CaseLower));
        CRuleList crop;
        crop.Add(std::make_unique<CCropRule>(CropRight, 2, 0));
        std::string error;
        // Puts different rules into the file behind entry 5, so the chain shows that the file was
        // read again at the click.
        QVERIFY(SaveRuleSet(Path(paths[5]), crop, &error));
        m_prompter.m_answers.push_back(AnswerYes);
        RecentItem(5)->trigger();
        QCOMPARE(m_prompter.m_messages.size(), std::size_t(1));
        QCOMPARE(m_prompter.m_messages[0].m_buttons, PromptYesNo);
        QCOMPARE(ChainTexts(),
                 QStringList{QStringLiteral("Crop 2 characters from the right side")});
        items = RecentItems();
        // Still ten: the chosen set moves to the front and is not entered twice. The order is now
        // 5, 10, 9, 8, 7, 6, 4, 3, 2, 1.
        QCOMPARE(items.size(), 10);
        QCOMPARE(items[0], QStringLiteral("&1 ") + QString::fromStdString(paths[5]));

        // One that is gone says so and leaves the list.
        QCOMPARE(::unlink(paths[9].c_str()), 0);
        m_prompter.m_messages.clear();
        RecentItem(2)->trigger(); // paths[9]: after 5 and 10
        // One message only: the file is found missing before any question about replacing the
        // rule.
        QCOMPARE(m_prompter.m_messages.size(), std::size_t(1));
        QVERIFY2(m_prompter.m_messages[0].m_text.endsWith(
                     QStringLiteral("No such file or directory.\nIt is taken off the list of "
                                    "recent rule sets.")),
                 qPrintable(m_prompter.m_messages[0].m_text));
        QCOMPARE(ChainTexts(),
                 QStringList{QStringLiteral("Crop 2 characters from the right side")});
        items = RecentItems();
        QCOMPARE(items.size(), 9);
        for (const QString& item : items)
            QVERIFY2(!item.endsWith(QString::fromStdString(paths[9])), qPrintable(item));

        // Another window sees the same list.
        CScriptedPrompter otherPrompter;
        CMainDlg other(otherPrompter);
        // Given the same recent.json while the first window is still open, so the list must be
        // shared without waiting for a window to close.
        other.SetRuleSetFolders(RulesFolder(), m_pDir->Path("config/kelvane/recent.json"));
        QVERIFY(other.Create());
        emit other.RecentMenu()->aboutToShow();
        QCOMPARE(other.RecentMenu()->actions().size(), 9);
    }
};

// Written out in place of QTEST_MAIN so that the application name is set before any test makes a
// window.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kelvane"));
    CRuleSetsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "RuleSetsTest.moc"
