#include "widgets/QtPrompter.h"

#include "files/Files.h"
#include "tests/support/PosixTempDir.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QWidget>
#include <QtTest>
#include <functional>
#include <string>
#include <vector>

namespace
{

// What a script saw of the file dialog while it was open.
struct Seen
{
    bool m_bOpened = false;
    QString m_strStartFolder;
    QString m_strStartText;
    int m_nStartSelected = -1;
    QString m_strFolderAfterEnter;
    bool m_bPopupShown = false;
};

QLineEdit* NameEdit(QFileDialog* dialog)
{
    return dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

// Types into the name field as a user would, and notes whether a completion popup showed.
void Type(QFileDialog* dialog, const QString& text, Seen* seen)
{
    QLineEdit* edit = NameEdit(dialog);
    for (const QChar c : text)
    {
        QTest::keyClicks(edit, QString(c));
        if (QApplication::activePopupWidget())
            seen->m_bPopupShown = true;
    }
}

// Runs the script on the file dialog once it is open. Whatever the script leaves open is
// cancelled, so that a failing step cannot keep the test waiting.
void OnDialog(Seen* seen, const std::function<void(QFileDialog*)>& script)
{
    QTimer::singleShot(
        0, qApp,
        [seen, script]
        {
            QFileDialog* dialog = nullptr;
            for (int i = 0; i < 500 && !dialog; ++i)
            {
                dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                if (!dialog)
                    QTest::qWait(10);
            }
            if (!dialog)
                return;
            seen->m_bOpened = true;
            const auto cancelLeftOpen = qScopeGuard(
                [dialog]
                {
                    if (dialog->isVisible())
                        dialog->reject();
                });
            QVERIFY(NameEdit(dialog));
            // The keys go where a user's would: offscreen, a modal dialog is not made the
            // active window by itself, and its name field takes the focus only then.
            QApplication::setActiveWindow(dialog);
            QTRY_VERIFY(NameEdit(dialog)->hasFocus());
            seen->m_strStartFolder = dialog->directory().absolutePath();
            seen->m_strStartText = NameEdit(dialog)->text();
            if (auto* list = dialog->findChild<QAbstractItemView*>(QStringLiteral("listView")))
                seen->m_nStartSelected =
                    static_cast<int>(list->selectionModel()->selectedRows().size());
            script(dialog);
        });
}

std::vector<std::string> Bytes(const CStringList& paths)
{
    std::vector<std::string> bytes;
    for (const CString& path : paths)
        bytes.push_back(path.ToUtf8());
    return bytes;
}

} // namespace

// The real Open and folder dialogs, driven from the keyboard.
class CQtPrompterTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QWidget> m_pOwner;

private slots:
    void init()
    {
        m_pOwner = std::make_unique<QWidget>();
        m_pOwner->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_pOwner.get()));
    }

    void cleanup() { m_pOwner.reset(); }

    // A folder typed and Enter shows its files with no popup over them; quoted names and
    // Enter choose them. Opened again, the dialog is where it was, with nothing chosen,
    // and one Esc cancels it.
    void openDialogFromTheKeyboard()
    {
        CPosixTempDir tree;
        QVERIFY(tree.IsValid());
        const std::string report = tree.File("report.txt");
        tree.File("photo.jpg");
        const std::string box = tree.File("box.txt");
        const QString folder = QString::fromStdString(tree.Path());

        CQtPrompter prompter;
        Seen first;
        OnDialog(&first,
                 [&](QFileDialog* dialog)
                 {
                     Type(dialog, folder, &first);
                     QTest::keyClick(NameEdit(dialog), Qt::Key_Return);
                     first.m_strFolderAfterEnter = dialog->directory().absolutePath();
                     Type(dialog, QStringLiteral("\"report.txt\" \"box.txt\""), &first);
                     QTest::keyClick(NameEdit(dialog), Qt::Key_Return);
                 });
        CStringList chosen;
        QVERIFY(prompter.GetOpenFileNames(m_pOwner.get(), QStringLiteral("Select files"),
                                          QStringLiteral("Files to rename (*)"), &chosen));
        QVERIFY(first.m_bOpened);
        QCOMPARE(first.m_strFolderAfterEnter, folder);
        QVERIFY(!first.m_bPopupShown);
        QCOMPARE(Bytes(chosen), (std::vector<std::string>{report, box}));

        Seen again;
        OnDialog(&again,
                 [&](QFileDialog* dialog) { QTest::keyClick(NameEdit(dialog), Qt::Key_Escape); });
        CStringList none;
        QVERIFY(!prompter.GetOpenFileNames(m_pOwner.get(), QStringLiteral("Select files"),
                                           QStringLiteral("Files to rename (*)"), &none));
        QVERIFY(again.m_bOpened);
        QCOMPARE(again.m_strStartFolder, folder);
        QCOMPARE(again.m_strStartText, QString());
        QCOMPARE(again.m_nStartSelected, 0);
        QVERIFY(none.IsEmpty());
    }

    // The keys the README gives for the list, after a folder typed into the name: Shift+Tab
    // reaches the list, Ctrl+Home marks the first file and Space chooses it, Ctrl+Down and
    // Ctrl+Space add the next, and Enter adds them (not the typed folder, which stayed
    // selected unseen).
    void openDialogListFromTheKeyboard()
    {
        CPosixTempDir tree;
        QVERIFY(tree.IsValid());
        const std::string first = tree.File("a.txt");
        const std::string second = tree.File("b.txt");
        tree.File("c.txt");
        const QString folder = QString::fromStdString(tree.Path());

        CQtPrompter prompter;
        Seen seen;
        QString reached;
        OnDialog(
            &seen,
            [&](QFileDialog* dialog)
            {
                Type(dialog, folder, &seen);
                QTest::keyClick(NameEdit(dialog), Qt::Key_Return);
                // The files arrive from a thread of the dialog's own and are sorted a
                // moment later; a user sees them so before pressing a key.
                auto* shown = dialog->findChild<QAbstractItemView*>(QStringLiteral("treeView"));
                QVERIFY(shown);
                const auto names = [shown]
                {
                    QString all;
                    for (int row = 0; row < shown->model()->rowCount(shown->rootIndex()); ++row)
                        all += shown->model()->index(row, 0, shown->rootIndex()).data().toString() +
                               QLatin1Char(' ');
                    return all;
                };
                QTRY_COMPARE(names(), QStringLiteral("a.txt b.txt c.txt "));
                QTest::keyClick(NameEdit(dialog), Qt::Key_Backtab, Qt::ShiftModifier);
                QWidget* list = QApplication::focusWidget();
                reached = list ? list->accessibleName() : QString();
                QTest::keyClick(list, Qt::Key_Home, Qt::ControlModifier);
                QTest::keyClick(list, Qt::Key_Space);
                QTest::keyClick(list, Qt::Key_Down, Qt::ControlModifier);
                QTest::keyClick(list, Qt::Key_Space, Qt::ControlModifier);
                QTest::keyClick(list, Qt::Key_Return);
            });
        CStringList chosen;
        QVERIFY(prompter.GetOpenFileNames(m_pOwner.get(), QStringLiteral("Select files"),
                                          QStringLiteral("Files to rename (*)"), &chosen));
        QCOMPARE(reached, QStringLiteral("Files"));
        QCOMPARE(Bytes(chosen), (std::vector<std::string>{first, second}));
    }

    // The folder's bytes come back, whatever the completion added to what was typed.
    void folderDialogGivesTheTypedFolder()
    {
        CPosixTempDir tree;
        QVERIFY(tree.IsValid());
        const std::string photos = tree.Folder("photos 2026");
        tree.File("photos 2026/a.jpg");
        tree.Folder("photos 2026/inner");

        CQtPrompter prompter;
        Seen seen;
        OnDialog(&seen,
                 [&](QFileDialog* dialog)
                 {
                     Type(dialog, QString::fromStdString(photos), &seen);
                     QTest::keyClick(NameEdit(dialog), Qt::Key_Return);
                 });
        CString folder;
        QVERIFY(prompter.GetExistingDirectory(m_pOwner.get(), QStringLiteral("Select a folder"),
                                              &folder));
        QVERIFY(!seen.m_bPopupShown);
        QVERIFY(IsFolder(folder));
        QCOMPARE(folder.ToUtf8(), photos);
    }

    // A name typed without an extension gets the filter's; one typed with any extension
    // keeps it. The name made so is asked about when it exists, as the typed one would be.
    void saveDialogAddsTheExtensionWhereNoneIsTyped()
    {
        CPosixTempDir tree;
        QVERIFY(tree.IsValid());
        const std::string kept = tree.File("kept.json");
        const QString filter = QStringLiteral("Rule sets (*.json);;All files (*)");
        const CString suggested = CString::FromUtf8(tree.Path() + "/rules.json");
        struct Case
        {
            const char* m_typed;
            const char* m_saved;
        };
        const Case cases[] = {
            {"holiday", "holiday.json"},
            {"holiday.json", "holiday.json"},
            {"set.v2", "set.v2"},
        };
        for (const Case& test : cases)
        {
            CQtPrompter prompter;
            Seen seen;
            OnDialog(&seen,
                     [&](QFileDialog* dialog)
                     {
                         NameEdit(dialog)->clear();
                         Type(dialog, QString::fromUtf8(test.m_typed), &seen);
                         QTest::keyClick(NameEdit(dialog), Qt::Key_Return);
                     });
            CString path;
            QVERIFY2(prompter.GetSaveFileName(m_pOwner.get(), QStringLiteral("Save rules"),
                                              suggested, filter, &path),
                     test.m_typed);
            QCOMPARE(seen.m_strStartFolder, QString::fromStdString(tree.Path()));
            QCOMPARE(seen.m_strStartText, QStringLiteral("rules.json"));
            QCOMPARE(path.ToUtf8(), tree.Path() + "/" + test.m_saved);
        }

        // "kept" names kept.json, which is there: the dialog asks, and No saves nothing.
        CQtPrompter prompter;
        Seen seen;
        bool asked = false;
        OnDialog(&seen,
                 [&](QFileDialog* dialog)
                 {
                     NameEdit(dialog)->clear();
                     Type(dialog, QStringLiteral("kept"), &seen);
                     QTimer::singleShot(0, dialog,
                                        [&]
                                        {
                                            auto* box = qobject_cast<QMessageBox*>(
                                                QApplication::activeModalWidget());
                                            asked = box != nullptr;
                                            if (box)
                                                box->button(QMessageBox::No)->click();
                                        });
                     QTest::keyClick(NameEdit(dialog), Qt::Key_Return);
                     QTRY_VERIFY(asked);
                     QVERIFY(dialog->isVisible());
                 });
        CString path;
        QVERIFY(!prompter.GetSaveFileName(m_pOwner.get(), QStringLiteral("Save rules"), suggested,
                                          filter, &path));
        QVERIFY(asked);
        QVERIFY(path.IsEmpty());
        QCOMPARE(std::string(kept), tree.Path() + "/kept.json");
    }

    // The folder dialog opens where files were last taken from, not where a rule set was
    // saved in between.
    void folderDialogStartsInTheLastFolderOfFiles()
    {
        CPosixTempDir tree;
        QVERIFY(tree.IsValid());
        const std::string photos = tree.Folder("photos");
        tree.File("photos/a.jpg");
        const std::string rules = tree.Folder("rules");

        CQtPrompter prompter;
        Seen open;
        OnDialog(&open,
                 [&](QFileDialog* dialog)
                 {
                     Type(dialog, QString::fromStdString(photos), &open);
                     QTest::keyClick(NameEdit(dialog), Qt::Key_Return);
                     Type(dialog, QStringLiteral("a.jpg"), &open);
                     QTest::keyClick(NameEdit(dialog), Qt::Key_Return);
                 });
        CStringList chosen;
        QVERIFY(prompter.GetOpenFileNames(m_pOwner.get(), QStringLiteral("Select files"),
                                          QStringLiteral("Files to rename (*)"), &chosen));

        Seen save;
        OnDialog(&save,
                 [&](QFileDialog* dialog) { QTest::keyClick(NameEdit(dialog), Qt::Key_Return); });
        CString saved;
        QVERIFY(prompter.GetSaveFileName(m_pOwner.get(), QStringLiteral("Save rules"),
                                         CString::FromUtf8(rules + "/rules.json"),
                                         QStringLiteral("Rule sets (*.json)"), &saved));
        QCOMPARE(saved.ToUtf8(), rules + "/rules.json");

        Seen folder;
        OnDialog(&folder,
                 [&](QFileDialog* dialog) { QTest::keyClick(NameEdit(dialog), Qt::Key_Escape); });
        CString none;
        QVERIFY(!prompter.GetExistingDirectory(m_pOwner.get(), QStringLiteral("Select a folder"),
                                               &none));
        QVERIFY(folder.m_bOpened);
        QCOMPARE(folder.m_strStartFolder, QString::fromStdString(photos));
    }
};

QTEST_MAIN(CQtPrompterTest)
#include "QtPrompterTest.moc"
