/*
 * Checks from end to end that a Replace rule finds an accented word whether a file name stores the
 * accent composed or decomposed. The test puts two real files in a temporary folder, drops them on
 * the main window and edits the rule in the modal dialog from a callback. It then compares the
 * stored rule, the file list and the folder's contents. The callback is queued before the click
 * that opens the dialog, since that click returns only once the dialog has closed.
 */
#include "mainwnd/MainDlg.h"
#include "widgets/ListView.h"
#include "widgets/QtText.h"
#include "rename/ConfirmDlg.h"
#include "res/ResourceIds.h"
#include "ruleedit/ReplacePage.h"
#include "ruleedit/RuleDlg.h"
#include "rules/ReplaceRule.h"
#include "tests/support/DropPaths.h"
#include "tests/support/PosixTempDir.h"
#include "tests/support/ScriptedPrompter.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <fstream>
#include <sys/stat.h>

namespace
{

void Click(QWidget* widget)
{
    QTest::mouseClick(widget, Qt::LeftButton);
}

// A paste, since the test's keyboard types ASCII only.
void Paste(QLineEdit* edit, const QString& text)
{
    QApplication::clipboard()->setText(text);
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
}

bool Exists(const std::string& path)
{
    // lstat looks at the entry itself and does not follow a symbolic link, so a link with no
    // target would still count as present.
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// "café" as typed, and as a Mac stores it.
constexpr const char* kComposed = "caf\xC3\xA9";
// The plain e is followed by U+0301, the combining acute accent: five code points against four, so
// a plain comparison finds the two strings different.
constexpr const char* kDecomposed = "cafe\xCC\x81";

} // namespace

class CReplaceAccentsTest : public QObject
{
    Q_OBJECT

private:
    // Receives the main window's messages; the text of the last one tells whether the renaming
    // succeeded.
    CScriptedPrompter m_prompter;

private slots:
    // The box is ticked for a new rule: a name stored decomposed matches what the user
    // types, in the sample, the list and on disk; cleared, code points compare as before.
    void accentsMatchHoweverTheNamesStoreThem()
    {
        CPosixTempDir dir;
        CPosixTempDir state;
        QVERIFY(dir.IsValid() && state.IsValid());
        CMainDlg main(m_prompter);
        main.SetHistoryFolder(state.Path("kelvane"));
        QVERIFY(main.Create());
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        const std::string noir = std::string(kComposed) + " noir.txt";
        const std::string lait = std::string(kDecomposed) + " au lait.txt";
        for (const std::string& name : {noir, lait})
            std::ofstream(dir.Path(name)) << name;
        QVERIFY(DropPaths(main, {dir.Path(noir), dir.Path(lait)}));

        QTimer::singleShot(
            0, &main,
            [&]
            {
                auto* dialog = qobject_cast<CRuleDlg*>(QApplication::activeModalWidget());
                QVERIFY(dialog);
                auto* page = dialog->findChild<CReplacePage*>();
                auto* box = page->GetItem<QCheckBox>(IDC_MATCHACCENTS);
                QCOMPARE(box->text(), QStringLiteral("Match accents however they are stored"));
                QVERIFY(box->isChecked());
                auto* preview = dialog->GetItem<QLineEdit>(IDC_PREVIEWNAME);
                Paste(page->GetItem<QLineEdit>(IDC_SEARCH), QString::fromUtf8(kComposed));
                Paste(page->GetItem<QLineEdit>(IDC_REPLACE), QStringLiteral("coffee"));
                // The sample is the second file, stored decomposed, while the search text was
                // pasted composed, so this match depends on the ticked box.
                QCOMPARE(preview->text(), QStringLiteral("coffee au lait"));
                Click(box);
                // Without the box nothing matches, and the name comes back in its own decomposed
                // spelling, not normalized.
                QCOMPARE(preview->text(), QString::fromUtf8(kDecomposed) + " au lait");
                QVERIFY(!dynamic_cast<CReplaceRule*>(dialog->GetRule())->IsMatchAccents());
                Click(box);
                QCOMPARE(preview->text(), QStringLiteral("coffee au lait"));
                Click(dialog->GetItem<QPushButton>(IDOK));
            });
        Click(main.GetItem<QPushButton>(IDC_ADDRULE));
        QCOMPARE(main.Rules().GetCount(), 1);
        QVERIFY(dynamic_cast<const CReplaceRule&>(main.Rules().GetAt(0)).IsMatchAccents());
        main.FinishPreview();
        auto* files = main.GetItem<CListView>(IDC_FILELIST);
        QCOMPARE(ToQString(files->TextModel().GetItemText(0, 1)), QStringLiteral("coffee noir"));
        // Row 1 is the decomposed name: the list has to agree with what the dialog's preview
        // showed.
        QCOMPARE(ToQString(files->TextModel().GetItemText(1, 1)), QStringLiteral("coffee au lait"));

        Click(main.GetItem<QPushButton>(IDC_RENAMEFILES));
        CConfirmDlg* confirm = main.ConfirmDlg();
        QVERIFY(confirm);
        QVERIFY(QTest::qWaitForWindowExposed(confirm));
        QVERIFY(confirm->m_renameButton->isEnabled());
        Click(confirm->m_renameButton);
        QCOMPARE(m_prompter.m_messages.back().m_text, QStringLiteral("All files renamed..."));
        QVERIFY(Exists(dir.Path("coffee noir.txt")));
        QVERIFY(Exists(dir.Path("coffee au lait.txt")));
        // The old entries must be gone as well, which tells a rename from a copy.
        QVERIFY(!Exists(dir.Path(noir)) && !Exists(dir.Path(lait)));
    }
};

QTEST_MAIN(CReplaceAccentsTest)
#include "ReplaceAccentsTest.moc"
