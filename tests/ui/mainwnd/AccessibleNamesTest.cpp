/*
 * Opens the main window, the About box, the rule dialog, the confirmation window and the history
 * window, and fails when AccessibleNameProblems() reports anything for one of them. QtTest runs
 * init() and cleanup() round each test slot, so every test has its own CMainDlg, prompter script
 * and temporary folders. Windows that block their caller go through WithModal(), which queues the
 * check before it opens them; the others are checked once the click or menu action has returned.
 */
#include "tests/support/AccessibleNames.h"

#include "mainwnd/HistoryDlg.h"
#include "mainwnd/MainDlg.h"
#include "rename/ConfirmDlg.h"
#include "res/ResourceIds.h"
#include "ruleedit/RuleDlg.h"
#include "tests/support/DropPaths.h"
#include "tests/support/PosixTempDir.h"
#include "tests/support/ScriptedPrompter.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <functional>

// Each window as the user opens it, walked as a screen reader walks it.
class CAccessibleNamesTest : public QObject
{
    Q_OBJECT

private:
    // Declared before m_pDlg, which is given a reference to it, so it is destroyed after the
    // window.
    CScriptedPrompter m_prompter;
    std::unique_ptr<CPosixTempDir> m_pDir;
    std::unique_ptr<CPosixTempDir> m_pState;
    std::unique_ptr<CMainDlg> m_pDlg;

    static void Verify(const QStringList& problems)
    {
        // A failed QVERIFY2 marks the test as failed but returns from this function only; the
        // caller runs on.
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    // Opens a modal window through open() and hands it to inspect before closing it.
    void WithModal(const std::function<void()>& open, const std::function<void(QWidget*)>& inspect)
    {
        bool inspected = false;
        // Queued before open(), because open() does not return while the modal window is up; the
        // timer fires inside that window's own event loop. reject() then ends the loop. A failed
        // check inside inspect leaves only inspect, so the window is still closed.
        QTimer::singleShot(0, this,
                           [&]
                           {
                               QWidget* modal = QApplication::activeModalWidget();
                               if (!modal || modal == m_pDlg.get())
                                   return;
                               inspect(modal);
                               inspected = true;
                               if (auto* dialog = qobject_cast<QDialog*>(modal))
                                   dialog->reject();
                           });
        open();
        // Stays false when no modal window came up, so a test cannot pass without having looked at
        // one.
        QVERIFY(inspected);
    }

private slots:
    void init()
    {
        // Drops the answers and recorded boxes of the test before.
        m_prompter = CScriptedPrompter();
        m_pDir = std::make_unique<CPosixTempDir>();
        m_pState = std::make_unique<CPosixTempDir>();
        QVERIFY(m_pDir->IsValid() && m_pState->IsValid());
        m_pDlg = std::make_unique<CMainDlg>(m_prompter);
        // Keeps the history in a folder that cleanup() deletes; only the path is given, the folder
        // is not made here.
        m_pDlg->SetHistoryFolder(m_pState->Path("kelvane"));
        QVERIFY(m_pDlg->Create());
        m_pDlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_pDlg.get()));
    }

    void cleanup()
    {
        // The window goes before the folders whose paths it was given.
        m_pDlg.reset();
        m_pDir.reset();
        m_pState.reset();
    }

    void mainWindow()
    {
        QVERIFY(DropPaths(*m_pDlg, {m_pDir->File("a.txt")}));
        Verify(AccessibleNameProblems(m_pDlg.get()));
    }

    void aboutBox()
    {
        WithModal([this] { m_pDlg->MenuAction(ID_APP_ABOUT)->trigger(); },
                  [](QWidget* about) { Verify(AccessibleNameProblems(about)); });
    }

    void ruleDialogWithEachPage()
    {
        WithModal([this] { QTest::mouseClick(m_pDlg->GetDlgItem(IDC_ADDRULE), Qt::LeftButton); },
                  [](QWidget* window)
                  {
                      auto* dialog = qobject_cast<CRuleDlg*>(window);
                      QVERIFY(dialog);
                      auto* type = dialog->GetItem<QComboBox>(IDC_RULETYPE);
                      QVERIFY(type->count() >= 4);
                      // Each page shown in turn, as the user meets it.
                      QStringList problems;
                      for (int page = 0; page < type->count(); ++page)
                      {
                          type->setCurrentIndex(page);
                          problems << AccessibleNameProblems(dialog);
                      }
                      // The problems of all pages are gathered in one list, and a control that
                      // stays in view on several pages would be reported once for each.
                      problems.removeDuplicates();
                      Verify(problems);
                      // Not named by the entry it shows: the label says what it is for.
                      QAccessibleInterface* box = QAccessible::queryAccessibleInterface(type);
                      // Each relation pairs an interface with its kind, so first is the label
                      // itself.
                      const auto labels = box->relations(QAccessible::Label);
                      QCOMPARE(labels.size(), 1);
                      QCOMPARE(labels.front().first->text(QAccessible::Name),
                               QStringLiteral("Type of Rule"));
                  });
    }

    void confirmationWindow()
    {
        QVERIFY(DropPaths(*m_pDlg, {m_pDir->File("a.txt")}));
        QTest::mouseClick(m_pDlg->GetDlgItem(IDC_RENAMEFILES), Qt::LeftButton);
        // The click has returned with the window still open, so it can be walked here without
        // WithModal().
        CConfirmDlg* confirm = m_pDlg->ConfirmDlg();
        QVERIFY(confirm);
        confirm->ShowProgress(0, 1); // as while a long plan is worked out
        Verify(AccessibleNameProblems(confirm));
    }

    void historyWindow()
    {
        m_pDlg->MenuAction(ID_RENAME_HISTORY)->trigger();
        CHistoryDlg* history = m_pDlg->HistoryDlg();
        QVERIFY(history);
        Verify(AccessibleNameProblems(history));
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kelvane"));
    CAccessibleNamesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "AccessibleNamesTest.moc"
