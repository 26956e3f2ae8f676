#include "mainwnd/MainDlg.h"
#include "widgets/QtPrompter.h"
#include "rename/ConfirmDlg.h"
#include "res/ResourceIds.h"
#include "ruleedit/CasePage.h"
#include "ruleedit/CropPage.h"
#include "ruleedit/PickEdit.h"
#include "ruleedit/ReplacePage.h"
#include "ruleedit/RuleDlg.h"
#include "rules/CaseRule.h"
#include "tests/support/ScriptedPrompter.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <string>

namespace
{

// Real input through the X server, as the window manager sees a user's.
bool Xdotool(const QStringList& arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

bool ClickAt(QPoint global)
{
    return Xdotool({QStringLiteral("mousemove"), QString::number(global.x()),
                    QString::number(global.y()), QStringLiteral("click"), QStringLiteral("1")});
}

bool PressKey(const QString& key)
{
    return Xdotool({QStringLiteral("key"), key});
}

// Reads a property with xprop; empty when it cannot.
QString Property(const QStringList& window, const QString& name)
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), window + QStringList{name});
    return xprop.waitForFinished(2000) ? QString::fromLatin1(xprop.readAllStandardOutput())
                                       : QString();
}

// The frame the window manager has put round the window, as it announces it; null margins
// while it has not within a few seconds. Qt's own idea of the frame can lag behind.
QMargins FrameExtents(const QWidget* window)
{
    QMargins extents;
    const bool framed = QTest::qWaitFor(
        [&]
        {
            // _NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom
            const QString line = Property({QStringLiteral("-id"), QString::number(window->winId())},
                                          QStringLiteral("_NET_FRAME_EXTENTS"));
            const QStringList values = line.section(QLatin1Char('='), 1).split(QLatin1Char(','));
            if (values.size() != 4)
                return false;
            extents = QMargins(values[0].trimmed().toInt(), values[2].trimmed().toInt(),
                               values[1].trimmed().toInt(), values[3].trimmed().toInt());
            return extents.top() > 0;
        },
        5000);
    return framed ? extents : QMargins();
}

// Waits until the window manager itself holds the window for the active one, as Qt may
// know before; false when it does not within a few seconds.
bool WaitUntilActiveOnScreen(const QWidget* window)
{
    return QTest::qWaitFor(
        [&]
        {
            // _NET_ACTIVE_WINDOW(WINDOW): window id # 0x...
            const QString line =
                Property({QStringLiteral("-root")}, QStringLiteral("_NET_ACTIVE_WINDOW"));
            bool ok = false;
            const WId active = line.section(QLatin1Char('#'), 1).trimmed().toULongLong(&ok, 16);
            return ok && active == window->winId();
        },
        5000);
}

// Where the window manager shows the window with its frame.
QRect FrameOnScreen(const QWidget* window)
{
    return window->geometry().marginsAdded(FrameExtents(window));
}

// A point of the window that the frame of another does not cover.
QPoint UncoveredPoint(const QWidget* window, const QRect& covered)
{
    const QRect area = window->geometry();
    for (int y = area.bottom() - 5; y > area.top(); y -= 10)
        for (int x = area.left() + 5; x < area.right(); x += 10)
            if (!covered.contains(x, y))
                return {x, y};
    return {};
}

// Counts the activations the window manager gives a window.
class CActivations : public QObject
{
public:
    explicit CActivations(QWidget* window) { window->installEventFilter(this); }
    int m_nCount = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::WindowActivate)
            ++m_nCount;
        return false;
    }
};

} // namespace

class CWindowManagerTest : public QObject
{
    Q_OBJECT

private slots:
    void theKeyboardStaysWithTheConfirmationWindowWhenTheMainWindowIsClicked()
    {
        CScriptedPrompter prompter;
        CMainDlg main(prompter);
        QVERIFY(main.Create());
        // As the program runs it: the main window is itself modal, as DoModal makes it.
        main.setWindowModality(Qt::ApplicationModal);
        main.show();
        QVERIFY(QTest::qWaitForWindowActive(&main));
        main.OnRenameFiles(); // no files: the window opens with Rename disabled
        CConfirmDlg* confirm = main.ConfirmDlg();
        QVERIFY(confirm);
        QVERIFY(QTest::qWaitForWindowActive(confirm));
        QVERIFY(WaitUntilActiveOnScreen(confirm));

        const CActivations activations(&main);
        const QPoint outside = UncoveredPoint(&main, FrameOnScreen(confirm));
        QVERIFY2(!outside.isNull(), "the confirmation window covers all of the main window");
        // openbox activates the main window on a click into it, though not on every first
        // click so soon after the confirmation window came; the activation comes back.
        for (int click = 0; click < 5 && activations.m_nCount == 0; ++click)
        {
            QVERIFY(ClickAt(outside));
            (void)QTest::qWaitFor([&] { return activations.m_nCount > 0; }, 1000);
        }
        QVERIFY2(activations.m_nCount > 0, "openbox never activated the main window");
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(confirm));

        // Enter does nothing while Rename is disabled; Esc closes the window.
        QVERIFY(PressKey(QStringLiteral("Return")));
        QTest::qWait(200);
        QVERIFY(confirm->isVisible());
        QVERIFY(PressKey(QStringLiteral("Escape")));
        QTRY_VERIFY(!confirm->isVisible());
        QVERIFY(main.isVisible());
    }

    void aMessageBoxIsWideEnoughForItsCaption()
    {
        CScriptedPrompter scripted;
        CMainDlg main(scripted);
        QVERIFY(main.Create());
        main.show();
        QVERIFY(QTest::qWaitForWindowActive(&main));
        // openbox's caption: its label in "sans 8 bold", an icon and three buttons as wide
        // as the bar is high.
        const QFontMetrics title(QFont(QStringLiteral("sans"), 8, QFont::Bold));
        for (const char* caption : {"Error moving file", "Renaming stopped", "kelvane"})
        {
            int frameWidth = 0;
            int bar = 0;
            QTimer::singleShot(0, this,
                               [&]
                               {
                                   auto* box = qobject_cast<QMessageBox*>(
                                       QApplication::activeModalWidget());
                                   if (!box)
                                       return;
                                   if (QTest::qWaitForWindowActive(box))
                                   {
                                       const QMargins frame = FrameExtents(box);
                                       frameWidth = box->width() + frame.left() + frame.right();
                                       bar = frame.top();
                                   }
                                   box->button(QMessageBox::Ok)->click();
                               });
            CQtPrompter().MessageBox(&main, QString::fromUtf8(caption),
                                     QStringLiteral("File exists"), PromptInformation, PromptOk);
            QVERIFY2(bar > 0, caption);
            const int needed = title.horizontalAdvance(QString::fromUtf8(caption)) + 4 * bar;
            QVERIFY2(frameWidth >= needed,
                     qPrintable(QStringLiteral("%1: %2 pixels wide, the caption needs %3")
                                    .arg(QString::fromUtf8(caption))
                                    .arg(frameWidth)
                                    .arg(needed)));
        }
    }

    void theSmartcropHighlightOutlivesARealMessageBox()
    {
        CQtPrompter prompter;
        CRuleDlg dialog(prompter);
        CReplacePage replace(prompter);
        CCropPage crop(prompter);
        CCasePage casePage(prompter);
        dialog.AddPage("Replace", &replace, IDD_REPLACEPAGE);
        dialog.AddPage("Crop", &crop, IDD_CROPPAGE);
        dialog.AddPage("Case", &casePage, IDD_CASEPAGE);
        dialog.SetSampleName("IMG_0042.jpg");
        QVERIFY(dialog.Create());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        dialog.SelectPage(1);
        auto* count = crop.GetItem<QLineEdit>(IDC_COUNT);
        auto* start = crop.GetItem<QLineEdit>(IDC_START);
        count->setText(QStringLiteral("3"));
        start->setText(QStringLiteral("1"));
        CPickEdit* pick = crop.PickEdit();
        QCOMPARE(pick->selectedText(), QStringLiteral("MG_"));

        // The box is answered with a click on its OK, and the window manager then gives
        // the dialog back the activation.
        bool answered = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this,
                [&]
                {
                    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                    if (!box || !box->isActiveWindow() || answered)
                        return;
                    QAbstractButton* ok = box->button(QMessageBox::Ok);
                    answered = ok && ClickAt(ok->mapToGlobal(ok->rect().center()));
                });
        poll.start(100);
        start->setFocus();
        start->selectAll();
        QTest::keyClick(start, Qt::Key_Backspace); // "Please enter an integer."
        poll.stop();
        QVERIFY(answered);
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(&dialog));
        QTest::qWait(200);
        QCOMPARE(pick->selectedText(), QStringLiteral("MG_"));
        QCOMPARE(dialog.GetPreviewName(), CString("I0042.jpg"));
    }

    // A window holding 200,000 rows, and a box of a window at the screen's edge, open
    // wholly on the screen of their owner, title bar and all.
    void windowsOpenWhollyOnTheScreenOfTheirOwner()
    {
        CScriptedPrompter scripted;
        CMainDlg main(scripted);
        QVERIFY(main.Create());
        main.show();
        QVERIFY(QTest::qWaitForWindowActive(&main));
        const QRect area = main.screen()->availableGeometry();
        main.move(area.topLeft());
        QTest::qWait(200);
        // As the undo shows its plan: the rows come as the window opens, before the window
        // manager has framed it.
        CRenamePlan plan;
        for (int i = 0; i < 200'000; ++i)
        {
            const std::string name = "/home/ann/a rather long folder name/IMG_" +
                                     std::to_string(i) + " holiday by the sea";
            plan.push_back({StatusOK,
                            CString::FromUtf8(name + ".jpg"),
                            CString::FromUtf8(name + " (1).jpg"),
                            {}});
        }
        CConfirmDlg window(scripted, [] {});
        QVERIFY(window.Create(IDD_CONFIRM, &main));
        window.show();
        window.AddEntries(plan);
        CConfirmDlg* confirm = &window;
        QVERIFY(WaitUntilActiveOnScreen(confirm));
        QTest::qWait(300); // the window manager may move it once more
        const QRect placed = FrameOnScreen(confirm);
        QVERIFY2(area.contains(placed),
                 qPrintable(QStringLiteral("(%1,%2 %3x%4) is not inside (%5,%6 %7x%8)")
                                .arg(placed.x())
                                .arg(placed.y())
                                .arg(placed.width())
                                .arg(placed.height())
                                .arg(area.x())
                                .arg(area.y())
                                .arg(area.width())
                                .arg(area.height())));
        confirm->close();
        QTRY_VERIFY(!confirm->isVisible());

        // The owner in the screen's bottom right corner, most of it off the screen.
        main.move(area.right() - 60, area.bottom() - 40);
        QTest::qWait(200);
        QRect box;
        QTimer::singleShot(0, this,
                           [&]
                           {
                               auto* shown =
                                   qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                               if (!shown)
                                   return;
                               if (QTest::qWaitForWindowActive(shown))
                               {
                                   QTest::qWait(300);
                                   box = FrameOnScreen(shown);
                               }
                               shown->button(QMessageBox::Ok)->click();
                           });
        CQtPrompter().MessageBox(&main, QStringLiteral("kelvane"),
                                 QStringLiteral("A box of a window at the edge of the screen"),
                                 PromptInformation, PromptOk);
        QVERIFY(!box.isNull());
        QVERIFY2(area.contains(box), qPrintable(QStringLiteral("(%1,%2 %3x%4)")
                                                    .arg(box.x())
                                                    .arg(box.y())
                                                    .arg(box.width())
                                                    .arg(box.height())));
    }

    // After each box, closed with Enter as a user does, the window that owned it has the
    // keyboard again; after a rename's "All files renamed..." that is the main window, so
    // the Ctrl+Z typed next undoes it.
    void theOwnerIsActiveAgainAfterEveryBox()
    {
        QTemporaryDir tree;
        QVERIFY(tree.isValid());
        CQtPrompter prompter;
        CMainDlg main(prompter);
        main.SetHistoryFolder((tree.path() + QStringLiteral("/history")).toStdString());
        QVERIFY(main.Create());
        main.setWindowModality(Qt::ApplicationModal);
        main.show();
        QVERIFY(QTest::qWaitForWindowActive(&main));
        QVERIFY(WaitUntilActiveOnScreen(&main));

        // Every box is answered with Enter once the window manager has made it active.
        int answered = 0;
        QTimer poll;
        // A box may come at the address of one gone before it.
        QPointer<QMessageBox> answering;
        connect(&poll, &QTimer::timeout, this,
                [&]
                {
                    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                    if (!box || box == answering || !box->isActiveWindow())
                        return;
                    answering = box;
                    if (WaitUntilActiveOnScreen(box) && PressKey(QStringLiteral("Return")))
                        ++answered;
                });
        poll.start(50);

        const auto ownerIsActive = [](QWidget* owner)
        {
            return QTest::qWaitFor([&] { return QApplication::activeWindow() == owner; }, 3000) &&
                   WaitUntilActiveOnScreen(owner);
        };

        CQtPrompter().MessageBox(&main, QStringLiteral("kelvane"), QStringLiteral("Information"),
                                 PromptInformation, PromptOk);
        QVERIFY(ownerIsActive(&main));
        QCOMPARE(CQtPrompter().MessageBox(&main, QStringLiteral("kelvane"),
                                          QStringLiteral("A question?"), PromptQuestion,
                                          PromptYesNo),
                 AnswerYes);
        QVERIFY(ownerIsActive(&main));

        for (int round = 0; round < 4; ++round)
        {
            const QString name = tree.path() + QStringLiteral("/file %1.txt").arg(round);
            QFile file(name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.close();
            main.AddFile(CString::FromUtf8(name.toStdString()));
            main.UpdateLists();
            main.AddRule(std::make_unique<CCaseRule>(CaseUpper));
            main.OnRenameFiles();
            CConfirmDlg* confirm = main.ConfirmDlg();
            QVERIFY(confirm && confirm->isVisible());
            QVERIFY(WaitUntilActiveOnScreen(confirm));
            const int before = answered;
            QVERIFY(PressKey(QStringLiteral("Return"))); // Rename
            QVERIFY(QTest::qWaitFor([&] { return answered > before; }, 10000));
            QTRY_VERIFY(!confirm->isVisible());
            QVERIFY2(ownerIsActive(&main), qPrintable(QStringLiteral("round %1").arg(round)));
            QVERIFY(main.Files().IsEmpty());
            main.OnClearAllRules();
        }
        // The keyboard is the main window's: Ctrl+Z shows the undo of the last rename.
        QVERIFY(PressKey(QStringLiteral("ctrl+z")));
        QTRY_VERIFY(main.ConfirmDlg() && main.ConfirmDlg()->isVisible() &&
                    main.ConfirmDlg()->windowTitle() ==
                        QStringLiteral("About to undo the last rename"));
        main.ConfirmDlg()->close();
        poll.stop();
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kelvane"));
    CWindowManagerTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "WindowManagerTest.moc"
