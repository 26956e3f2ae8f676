// New names by hand in the main window's list, and from a list file: the editor's keys, the
// row's marker and menu, what later rules, the plan and a real rename make of a typed name,
// and the messages of the list's import and the confirmation window's "Save list…".
#include "mainwnd/MainDlg.h"
#include "rename/ConfirmDlg.h"
#include "res/ResourceIds.h"
#include "rules/NumberRule.h"
#include "rules/ReplaceRule.h"
#include "tests/support/DropPaths.h"
#include "tests/support/PosixTempDir.h"
#include "tests/support/ScriptedPrompter.h"
#include "widgets/ListView.h"
#include "widgets/QtPrompter.h"
#include "widgets/QtText.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QtTest>
#include <fstream>
#include <sstream>

namespace
{

std::string Content(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

QAction* MenuCommand(QMenu* menu, int id)
{
    for (QAction* action : menu->actions())
        if (action->data().toInt() == id)
            return action;
    return nullptr;
}

} // namespace

class CTypedNamesTest : public QObject
{
    Q_OBJECT

private:
    CScriptedPrompter m_prompter;
    std::unique_ptr<CMainDlg> m_pDlg;
    std::unique_ptr<CPosixTempDir> m_pDir;

    CListView* FileList() const { return m_pDlg->GetItem<CListView>(IDC_FILELIST); }
    QString After(int row) const
    {
        m_pDlg->FinishPreview();
        return ToQString(FileList()->TextModel().GetItemText(row, 1));
    }
    QStringList Afters() const
    {
        QStringList texts;
        for (int row = 0; row < FileList()->GetItemCount(); ++row)
            texts << After(row);
        return texts;
    }
    QVariant AfterData(int row, int role) const
    {
        return FileList()->model()->index(row, 1).data(role);
    }
    // The open editor; one that was closed may wait to be deleted.
    QLineEdit* Editor() const
    {
        for (QLineEdit* editor : FileList()->findChildren<QLineEdit*>("newNameEditor"))
            if (editor->isVisible())
                return editor;
        return nullptr;
    }

    // F2 on the row, as the user presses it with the list in focus.
    QLineEdit* PressF2On(int row)
    {
        FileList()->setFocus();
        FileList()->setCurrentIndex(FileList()->model()->index(row, 0));
        QTest::keyClick(FileList(), Qt::Key_F2);
        return Editor();
    }

    void Type(int row, const QString& text, Qt::Key end = Qt::Key_Return)
    {
        QLineEdit* editor = PressF2On(row);
        QVERIFY(editor);
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, end);
    }

    std::string ListFile(const std::string& name, const std::string& text) const
    {
        const std::string path = m_pDir->Path(name);
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    void Import(const std::string& path)
    {
        m_prompter.m_openFileResults.push_back(CString::FromUtf8(path));
        m_pDlg->MenuAction(ID_NAMES_FROM_LIST)->trigger();
        m_pDlg->FinishPreview();
    }

private slots:
    void init()
    {
        m_prompter = CScriptedPrompter();
        m_pDir = std::make_unique<CPosixTempDir>();
        QVERIFY(m_pDir->IsValid());
        m_pDlg = std::make_unique<CMainDlg>(m_prompter);
        m_pDlg->SetHistoryFolder(m_pDir->Path("state"));
        QVERIFY(m_pDlg->Create());
        m_pDlg->resize(640, 420);
        m_pDlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_pDlg.get()));
        m_pDlg->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_pDlg.get()));
        std::vector<std::string> paths;
        for (const char* name : {"IMG_1.jpg", "IMG_2.jpg", "IMG_3.jpg", "IMG_4.jpg"})
        {
            paths.push_back(m_pDir->Path(name));
            std::ofstream(paths.back()) << name;
        }
        QVERIFY(DropPaths(*m_pDlg, paths));
        m_pDlg->AddRule(std::make_unique<CReplaceRule>(CString("IMG_"), CString("Beach "), false,
                                                       false, false));
        m_pDlg->UpdateLists();
        QCOMPARE(Afters(), (QStringList{"Beach 1", "Beach 2", "Beach 3", "Beach 4"}));
    }

    void cleanup()
    {
        m_pDlg.reset();
        m_pDir.reset();
    }

    void f2TypesANameThatTheRulesThenLeaveAlone()
    {
        // Esc drops what was typed.
        Type(1, QStringLiteral("Dropped"), Qt::Key_Escape);
        QCOMPARE(After(1), QStringLiteral("Beach 2"));
        QVERIFY(!AfterData(1, Qt::FontRole).value<QFont>().italic());
        QVERIFY(m_pDlg->isVisible()); // Esc ended the edit, not the program
        // F2, then Enter without a change, types nothing.
        Type(1, QString());
        QVERIFY(AfterData(1, Qt::DecorationRole).isNull());

        Type(1, QStringLiteral("Sunset"));
        QCOMPARE(After(1), QStringLiteral("Sunset"));
        QVERIFY(!Editor());
        QVERIFY(m_pDlg->isVisible());
        // The marker: italics, a pen, and a tooltip that says so and gives the new path.
        QVERIFY(AfterData(1, Qt::FontRole).value<QFont>().italic());
        QVERIFY(!AfterData(1, Qt::DecorationRole).value<QIcon>().isNull());
        const QString tip = AfterData(1, Qt::ToolTipRole).toString();
        QVERIFY2(tip.startsWith(QStringLiteral("Typed by hand")), qPrintable(tip));
        QVERIFY(tip.contains(QString::fromStdString(m_pDir->Path("Sunset.jpg"))));
        QVERIFY(AfterData(0, Qt::DecorationRole).isNull());

        // A rule added afterwards, and a numbering, leave it as typed; the others keep the
        // numbers of their places.
        m_pDlg->AddRule(std::make_unique<CNumberRule>(1, 1, 2, CropRight, 0));
        m_pDlg->UpdateLists();
        QCOMPARE(Afters(), (QStringList{"Beach 101", "Sunset", "Beach 303", "Beach 404"}));
        // A rule set keeps the rules, not the names typed for these files.
        m_pDlg->SetRuleSetFolders(m_pDir->Path("rules"), m_pDir->Path("recent.json"));
        m_prompter.m_saveResults.push_back(CString::FromUtf8(m_pDir->Path("set.json")));
        m_pDlg->MenuAction(ID_RULES_SAVE)->trigger();
        const std::string ruleSet = Content(m_pDir->Path("set.json"));
        QVERIFY(ruleSet.find("Beach ") != std::string::npos);
        QVERIFY(ruleSet.find("Sunset") == std::string::npos);

        // Double-clicking the "After" cell edits it too; the typed name is its start.
        const QRect cell = FileList()->visualRect(FileList()->model()->index(2, 1));
        // A widget's double click in QtTest is only the second press: the first comes before.
        QTest::mouseClick(FileList()->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(FileList()->viewport(), Qt::LeftButton, {}, cell.center());
        QTRY_VERIFY(Editor());
        QCOMPARE(Editor()->text(), QStringLiteral("Beach 303"));
        QTest::keyClicks(Editor(), QStringLiteral("Dunes"));
        QTest::keyClick(Editor(), Qt::Key_Enter);
        QCOMPARE(After(2), QStringLiteral("Dunes"));

        // Delete with the whole name selected, as the editor opens, gives back the rules' name;
        // Delete inside the name only deletes a character.
        QLineEdit* editor = PressF2On(1);
        QVERIFY(editor);
        QCOMPARE(editor->text(), QStringLiteral("Sunset"));
        editor->setCursorPosition(0);
        QTest::keyClick(editor, Qt::Key_Delete);
        QCOMPARE(editor->text(), QStringLiteral("unset"));
        editor->end(false);
        QTest::keyClick(editor, Qt::Key_Delete); // nothing after the cursor, no file removed
        QCOMPARE(editor->text(), QStringLiteral("unset"));
        QCOMPARE(FileList()->GetItemCount(), 4);
        editor->selectAll();
        QTest::keyClick(editor, Qt::Key_Delete);
        QCOMPARE(After(1), QStringLiteral("Beach 202"));
        QVERIFY(AfterData(1, Qt::DecorationRole).isNull());
        QCOMPARE(FileList()->GetItemCount(), 4); // the file itself stays

        // The row's menu gives back the rules' name for the selected rows that were typed.
        QMenu* menu = m_pDlg->FileRowMenu();
        QVERIFY(menu);
        QAction* rulesName = MenuCommand(menu, ID_RULES_NAME);
        QVERIFY(rulesName && MenuCommand(menu, ID_EDIT_NEWNAME));
        FileList()->clearSelection();
        FileList()->SelectRow(0);
        emit menu->aboutToShow();
        QVERIFY(!rulesName->isEnabled());
        FileList()->SelectRow(2);
        emit menu->aboutToShow();
        QVERIFY(rulesName->isEnabled());
        rulesName->trigger();
        QCOMPARE(Afters(), (QStringList{"Beach 101", "Beach 202", "Beach 303", "Beach 404"}));
    }

    // Sorted, thinned out, planned and renamed on disk: the typed name stays on its file.
    void aTypedNameFollowsItsFileIntoTheRename()
    {
        Type(2, QStringLiteral("Sunset"));
        Type(0, QStringLiteral("Dawn"));
        FileList()->clearSelection();
        FileList()->SelectRow(1);
        QTest::mouseClick(m_pDlg->GetItem<QPushButton>(IDC_CLEARFILES), Qt::LeftButton);
        QCOMPARE(Afters(), (QStringList{"Dawn", "Sunset", "Beach 4"}));
        m_pDlg->OnSortByBefore();
        m_pDlg->OnSortByBefore(); // descending
        QCOMPARE(Afters(), (QStringList{"Beach 4", "Sunset", "Dawn"}));

        QTest::mouseClick(m_pDlg->GetItem<QPushButton>(IDC_RENAMEFILES), Qt::LeftButton);
        CConfirmDlg* confirm = m_pDlg->ConfirmDlg();
        QVERIFY(confirm);
        QTRY_VERIFY(confirm->m_renameButton->isEnabled());
        QCOMPARE(ToQString(confirm->Plan()[1].m_strNewPath),
                 QString::fromStdString(m_pDir->Path("Sunset.jpg")));
        QTest::mouseClick(confirm->m_renameButton, Qt::LeftButton);
        QCOMPARE(m_prompter.m_messages.back().m_text, QStringLiteral("All files renamed..."));
        QCOMPARE(Content(m_pDir->Path("Sunset.jpg")), std::string("IMG_3.jpg"));
        QCOMPARE(Content(m_pDir->Path("Dawn.jpg")), std::string("IMG_1.jpg"));
        QCOMPARE(Content(m_pDir->Path("Beach 4.jpg")), std::string("IMG_4.jpg"));
        QCOMPARE(Content(m_pDir->Path("IMG_2.jpg")), std::string("IMG_2.jpg"));
    }

    void aListOfNamesAndItsMessages()
    {
        // A line more or less is refused with both counts; nothing changes.
        Import(ListFile("short.txt", "Anna\nBert\nCleo\n"));
        QCOMPARE(m_prompter.m_dialogTitle, QStringLiteral("New names from a list"));
        QCOMPARE(m_prompter.m_messages.size(), std::size_t(1));
        const QString counts = m_prompter.m_messages.back().m_text;
        QVERIFY2(counts.contains(QStringLiteral("3 lines")) &&
                     counts.contains(QStringLiteral("4 files")) &&
                     counts.endsWith(QStringLiteral("No name was changed.")),
                 qPrintable(counts));
        QCOMPARE(m_prompter.m_messages.back().m_icon, PromptWarning);
        QCOMPARE(Afters(), (QStringList{"Beach 1", "Beach 2", "Beach 3", "Beach 4"}));

        // A list that is not one says where.
        Import(ListFile("bad.csv", "a,b,c\n"));
        QVERIFY2(
            m_prompter.m_messages.back().m_text.contains(QStringLiteral("line 1 has 3 columns")),
            qPrintable(m_prompter.m_messages.back().m_text));

        // One name a line, an empty one keeping the rules' name; they count as typed.
        Import(ListFile("names.txt", "Anna\n\nCleo\nDora\n"));
        QCOMPARE(m_prompter.m_messages.size(), std::size_t(2));
        QCOMPARE(Afters(), (QStringList{"Anna", "Beach 2", "Cleo", "Dora"}));
        QVERIFY(AfterData(0, Qt::FontRole).value<QFont>().italic());
        QVERIFY(!AfterData(1, Qt::FontRole).value<QFont>().italic());

        // Two columns: the files it names by path, and one message for the paths not in the set.
        Import(ListFile("pairs.tsv", m_pDir->Path("IMG_2.jpg") + "\tBert\n/gone/x.jpg\tX\n" +
                                         m_pDir->Path("IMG_4.jpg") + "\tDiana\n/gone/y.jpg\tY\n"));
        QCOMPARE(m_prompter.m_messages.size(), std::size_t(3));
        const QString unknown = m_prompter.m_messages.back().m_text;
        QVERIFY2(unknown.startsWith(QStringLiteral("These 2 paths of the list are not in the "
                                                   "file list")) &&
                     unknown.contains(QStringLiteral("\n/gone/x.jpg\n/gone/y.jpg")),
                 qPrintable(unknown));
        QCOMPARE(Afters(), (QStringList{"Anna", "Bert", "Cleo", "Diana"}));
    }

    // As the user sees them: a typed name in the list, and the import's message in a real box.
    void screenshotsOfATypedNameAndOfTheListsMessage()
    {
        const QString folder = qEnvironmentVariable("KELVANE_SCREENSHOT_DIR", QDir::tempPath());
        Type(1, QStringLiteral("Sunset at the pier"));
        FileList()->clearSelection();
        FileList()->setCurrentIndex(FileList()->model()->index(1, 1));
        QTest::qWait(30);
        QVERIFY(m_pDlg->grab().save(folder + QStringLiteral("/main-window-typed-name.png")));

        // The same window with a real message box, the Open dialog still answered by script.
        struct CBoxPrompter : CScriptedPrompter
        {
            CQtPrompter m_real;
            PromptAnswer MessageBox(QWidget* owner, const QString& caption, const QString& text,
                                    PromptIcon icon, PromptButtons buttons) override
            {
                return m_real.MessageBox(owner, caption, text, icon, buttons);
            }
        } prompter;
        CMainDlg main(prompter);
        QVERIFY(main.Create());
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        for (int i = 1; i <= 4; ++i)
            main.AddFile(CString::FromUtf8(m_pDir->Path("IMG_" + std::to_string(i) + ".jpg")));
        main.UpdateLists();
        prompter.m_openFileResults.push_back(
            CString::FromUtf8(ListFile("names.txt", "Anna\nBert\nCleo\n")));
        bool shot = false;
        QTimer::singleShot(
            100,
            [&]
            {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (!box)
                    return;
                const QImage image = box->grab().toImage();
                shot = image.save(folder + QStringLiteral("/names-from-a-list-refused.png"));
                // Text was drawn: the box has more than a colour or two.
                QSet<QRgb> colours;
                for (int y = 0; y < image.height(); y += 2)
                    for (int x = 0; x < image.width(); x += 2)
                        colours.insert(image.pixel(x, y));
                shot = shot && colours.size() > 8;
                box->accept();
            });
        main.MenuAction(ID_NAMES_FROM_LIST)->trigger();
        QVERIFY(shot);
    }

    // What "Save list…" writes, edited as in a spreadsheet, comes back as new names.
    void theConfirmationWindowSavesAListToReadBack()
    {
        QTest::mouseClick(m_pDlg->GetItem<QPushButton>(IDC_RENAMEFILES), Qt::LeftButton);
        CConfirmDlg* confirm = m_pDlg->ConfirmDlg();
        QVERIFY(confirm);
        QTRY_VERIFY(confirm->m_renameButton->isEnabled());
        auto* save = confirm->GetItem<QPushButton>(IDC_SAVELIST);
        QVERIFY(save && save->isEnabled());
        QCOMPARE(save->text(), QStringLiteral("Save list\u2026"));
        QVERIFY(
            confirm->grab().save(qEnvironmentVariable("KELVANE_SCREENSHOT_DIR", QDir::tempPath()) +
                                 QStringLiteral("/confirm-save-list.png")));
        const std::string saved = m_pDir->Path("plan.tsv");
        m_prompter.m_saveResults.push_back(CString::FromUtf8(saved));
        QTest::mouseClick(save, Qt::LeftButton);
        QCOMPARE(m_prompter.m_dialogTitle, QStringLiteral("Save the list as"));
        std::string table = Content(saved);
        QVERIFY(table.starts_with("Old path\tNew path\n" + m_pDir->Path("IMG_1.jpg") + "\t" +
                                  m_pDir->Path("Beach 1.jpg") + "\n"));
        // A failure to save says why.
        m_prompter.m_saveResults.push_back(CString::FromUtf8(m_pDir->Path("none/plan.tsv")));
        QTest::mouseClick(save, Qt::LeftButton);
        QVERIFY(m_prompter.m_messages.back().m_text.startsWith(
            QStringLiteral("The list could not be saved: ")));
        QTest::mouseClick(confirm->GetItem<QPushButton>(IDCANCEL), Qt::LeftButton);

        const std::string from = m_pDir->Path("Beach 3.jpg");
        table.replace(table.find(from), from.size(), m_pDir->Path("Tab\\x09and\\x0Aline.jpg"));
        Import(ListFile("edited.tsv", table));
        QCOMPARE(Afters(), (QStringList{"Beach 1", "Beach 2", "Tab\tand\nline", "Beach 4"}));
    }
};

QTEST_MAIN(CTypedNamesTest)
#include "TypedNamesTest.moc"
