/*
 * Tests the confirmation window alone: plan rows are handed to it ready-made, and its rename
 * callback only counts or probes, so no file is ever renamed. A test adds entries, reads them back
 * through the list's model or sends keys, clicks and hover events, and looks at what the window
 * shows and how often the callback ran. Rename stays disabled until EnableRename is called, so
 * tests that want a run call it first. The window is modal over a small owner, and both are made
 * anew for each test. One test works on a bare list instead, and the last ones follow the window's
 * size and layout.
 */
#include "rename/ConfirmDlg.h"

#include "widgets/ListView.h"
#include "widgets/QtText.h"
#include "res/ResourceIds.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/TabOrder.h"

#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QToolTip>
#include <QtTest>

class CConfirmDlgTest : public QObject
{
    Q_OBJECT

private:
    // Also passed to the extra windows that some tests build for themselves.
    CScriptedPrompter m_prompter;
    // The owner is declared before the window and released after it. A Qt parent deletes its
    // children, so the other order could delete the window twice.
    std::unique_ptr<QDialog> m_pOwner;
    std::unique_ptr<CConfirmDlg> m_pDlg;
    // How often the callback ran; it stays 0 on every way out that is not a rename.
    int m_nRenames = 0;

    QString Cell(int row, int column) const
    {
        return ToQString(m_pDlg->m_planListCtrl->TextModel().GetItemText(row, column));
    }

    QAbstractItemView* PlanList() const
    {
        // Found by its control id and seen as a plain Qt view, so the tooltips are read the way Qt
        // itself would ask for them.
        return qobject_cast<QAbstractItemView*>(m_pDlg->GetDlgItem(IDC_PLANLIST));
    }

    QString Tooltip(int row, int column) const
    {
        const QAbstractItemModel* model = PlanList()->model();
        return model->data(model->index(row, column), Qt::ToolTipRole).toString();
    }

    // Row by row, the tooltip every cell must show; nullptr: each cell shows its own text.
    void CompareTooltips(const std::vector<const char*>& reasons) const
    {
        // The row count comes first, so that the loop cannot ask for rows that are not there. A
        // failed comparison returns from this helper only: the test is marked as failed, but its
        // next steps still run.
        QCOMPARE(PlanList()->model()->rowCount(), static_cast<int>(reasons.size()));
        for (int row = 0; row < static_cast<int>(reasons.size()); ++row)
            for (int column = 0; column < 3; ++column)
            {
                // One reason serves all three cells of its row; without one, each cell's tooltip
                // repeats that cell's text, so the expected value differs from column to column.
                const char* reason = reasons[static_cast<std::size_t>(row)];
                QCOMPARE(Tooltip(row, column),
                         reason ? QString::fromUtf8(reason) : Cell(row, column));
            }
    }

private slots:
    void init()
    {
        // QtTest runs all test functions on one object, so the count has to be set back by hand.
        m_nRenames = 0;
        // Shown before the window opens, so that there is a visible owner for it to block.
        m_pOwner = std::make_unique<QDialog>();
        m_pOwner->resize(400, 300);
        m_pOwner->show();
        m_pDlg = std::make_unique<CConfirmDlg>(m_prompter, [this] { ++m_nRenames; });
        QVERIFY(m_pDlg->Create(IDD_CONFIRM, m_pOwner.get()));
        m_pDlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_pDlg.get()));
    }

    void cleanup()
    {
        m_pDlg.reset();
        m_pOwner.reset();
    }

    void opensEmptyWithItsColumnsAndRenameDisabled()
    {
        QCOMPARE(m_pDlg->windowTitle(), QStringLiteral("About to rename some files"));
        const CTextModel& model = m_pDlg->m_planListCtrl->TextModel();
        QCOMPARE(model.columnCount(), 3);
        const char* headings[] = {"Status", "Filename before renaming", "Filename after renaming"};
        for (int column = 0; column < 3; ++column)
            QCOMPARE(model.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(),
                     QString::fromUtf8(headings[column]));
        // The status keeps its width; the two names share what is left of the list's.
        const CListView* list = m_pDlg->m_planListCtrl;
        QVERIFY(list->columnWidth(0) >= 50);
        // The columns fill the viewport exactly: no gap at the right and nothing to scroll
        // sideways.
        QCOMPARE(list->columnWidth(0) + list->columnWidth(1) + list->columnWidth(2),
                 list->viewport()->width());
        // An odd number of pixels cannot be halved: 401 left over make 200 and 201.
        QVERIFY(std::abs(list->columnWidth(1) - list->columnWidth(2)) <= 1);
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(!m_pDlg->m_renameButton->isEnabled());
        QCOMPARE(m_pDlg->m_renameButton->text(), QStringLiteral("Rename"));
    }

    void theOwnerTakesNoInputWhileItIsOpen()
    {
        // Qt sends no mouse or key input to the windows that a modal one blocks, so being the
        // active modal widget is what keeps the owner still.
        QCOMPARE(QApplication::activeModalWidget(), m_pDlg.get());
        m_pDlg->close();
        QVERIFY(!m_pDlg->isVisible());
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        QCOMPARE(m_nRenames, 0);
    }

    void closingLetsThePlanGo()
    {
        // The empty last member means that the row has no reason to show.
        m_pDlg->AddEntries({{StatusOK, "/a/x.txt", "/a/y.txt", {}}});
        QCOMPARE(m_pDlg->m_planListCtrl->GetItemCount(), 1);
        QCOMPARE(m_pDlg->Plan().size(), std::size_t(1));
        m_pDlg->close();
        // The rows on screen and the plan behind them are separate to the caller, so both are
        // checked: an old plan must not be left for the next opening.
        QCOMPARE(m_pDlg->m_planListCtrl->GetItemCount(), 0);
        QVERIFY(m_pDlg->Plan().empty());
    }

    void rowsStandInTheOrderOfTheCalls()
    {
        // Single entries and whole plans go into the same list, one after the other. The statuses
        // are handed in, and the window shows them without judging the paths itself.
        m_pDlg->AddEntry(StatusConflict, "/a/x.txt", "/a/y.txt");
        m_pDlg->AddEntries({{StatusOK, "/a/y.txt", "/a/z.txt", {}},
                            {StatusBadName, "/a/b.txt", "/a/b?.txt", {}},
                            {StatusExisting, "/a/c.txt", "/a/d.txt", {}}});
        const char* expected[][3] = {{"Conflict", "/a/x.txt", "/a/y.txt"},
                                     {"OK", "/a/y.txt", "/a/z.txt"},
                                     {"Bad name", "/a/b.txt", "/a/b?.txt"},
                                     {"Existing", "/a/c.txt", "/a/d.txt"}};
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 3; ++column)
                QCOMPARE(Cell(row, column), QString::fromUtf8(expected[row][column]));
    }

    void aRowNotOkSaysWhyInTheTooltipOfEachCell()
    {
        // 300 characters in the last part of the path, so the name really is over the 255 bytes
        // that its reason speaks of.
        const CString longName = "/home/ann/" + CString(std::u32string(300, U'x'));
        // Entries come by three routes here: alone, as a plan, and alone with a reason. Reasons
        // must stay in step with rows across the calls: row 0, then 1 to 5, then 6 and 7.
        m_pDlg->AddEntry(StatusOK, "/a/first.txt", "/a/FIRST.txt");
        m_pDlg->AddEntries(
            {{StatusOK, "/a/x.txt", "/a/X.txt", {}},
             {StatusBadName, "/a/b.txt", longName,
              "Longer than the 255 bytes a name may have here"},
             {StatusConflict, "/a/c.txt", "/a/X.txt", "Another file in the list gets this name"},
             {StatusExisting, "/a/d.txt", "/home/ann/Fotos/d.txt",
              "The folder /home/ann/Fotos does not exist"},
             {StatusConflict, "/a/e.txt", "/a/e.txt", {}}});
        m_pDlg->AddEntry(StatusExisting, "/a/f.txt", "/a/F.txt",
                         "Something is already at /a/F.txt");
        m_pDlg->AddEntry(StatusOK, "/a/g.txt", "/a/G.txt");
        // Row 5 is a conflict that was given no reason, so it falls back to its cells' own text
        // like an OK row.
        CompareTooltips({nullptr, nullptr, "Longer than the 255 bytes a name may have here",
                         "Another file in the list gets this name",
                         "The folder /home/ann/Fotos does not exist", nullptr,
                         "Something is already at /a/F.txt", nullptr});
        QCOMPARE(Cell(2, 0), QStringLiteral("Bad name")); // the words themselves stay
        // The model keeps the whole path, however little of it the column can show.
        QCOMPARE(Cell(2, 2), ToQString(longName));

        // What hovering shows: the reason, wherever on the row the pointer rests.
        QAbstractItemView* list = PlanList();
        const QRect cell = list->visualRect(list->model()->index(4, 2));
        QVERIFY(cell.isValid());
        // Sent straight to the viewport, which spares the wait for the hover delay. The first
        // position is in the viewport's coordinates, the second on the screen, where the tip is
        // placed.
        QHelpEvent hover(QEvent::ToolTip, cell.center(),
                         list->viewport()->mapToGlobal(cell.center()));
        QApplication::sendEvent(list->viewport(), &hover);
        QTRY_COMPARE(QToolTip::text(), QStringLiteral("The folder /home/ann/Fotos does not exist"));

        QWidget* tip = nullptr;
        // QToolTip does not hand out its widget, so the tip is looked for among the top-level
        // windows by the name of Qt's internal class.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->inherits("QTipLabel") && widget->isVisible())
                tip = widget;
        QVERIFY(tip);
        QPixmap shot = m_pDlg->grab();
        // The tip is a window of its own and is missing from the dialog's grab, so it is painted
        // in at its place, converted from screen to dialog coordinates.
        QPainter(&shot).drawPixmap(m_pDlg->mapFromGlobal(tip->pos()), tip->grab());
        const QString dir = qEnvironmentVariable("KELVANE_SCREENSHOT_DIR", QDir::tempPath());
        QVERIFY(shot.save(dir + QStringLiteral("/confirm-tooltip.png")));
        QToolTip::hideText();
    }

    void anOkRowWithSomethingToKnowShowsItInItsTooltip()
    {
        const char* note = "Identified by its name, size and time of change: the file "
                           "system's own number for it has changed since the rename";
        // The tooltip follows the reason and not the status: row 1 is OK and still has something
        // to say, while row 0 is OK without a note and shows its cells' text.
        m_pDlg->AddEntries({{StatusOK, "/media/x/a 2.txt", "/media/x/a.txt", {}},
                            {StatusOK, "/media/x/b 2.txt", "/media/x/b.txt", note},
                            {StatusConflict, "/media/x/c 2.txt", "/media/x/c.txt",
                             "Another file now has this name"}});
        CompareTooltips({nullptr, note, "Another file now has this name"});
        QCOMPARE(Cell(1, 0), QStringLiteral("OK"));

        QAbstractItemView* list = PlanList();
        // Hovers over the old path this time; the note belongs to the whole row.
        const QRect cell = list->visualRect(list->model()->index(1, 1));
        QHelpEvent hover(QEvent::ToolTip, cell.center(),
                         list->viewport()->mapToGlobal(cell.center()));
        QApplication::sendEvent(list->viewport(), &hover);
        QTRY_COMPARE(QToolTip::text(), QString::fromUtf8(note));
        QWidget* tip = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->inherits("QTipLabel") && widget->isVisible())
                tip = widget;
        QVERIFY(tip);
        QPixmap shot = m_pDlg->grab();
        QPainter(&shot).drawPixmap(m_pDlg->mapFromGlobal(tip->pos()), tip->grab());
        const QString dir = qEnvironmentVariable("KELVANE_SCREENSHOT_DIR", QDir::tempPath());
        QVERIFY(shot.save(dir + QStringLiteral("/confirm-note-tooltip.png")));
        QToolTip::hideText();
    }

    void tooltipsStayWithTheirRowsAsRowsLeave()
    {
        // The rows of a plain list, which can lose rows as the plan's cannot.
        CListView list;
        for (int column = 0; column < 3; ++column)
            list.InsertColumn(column, QString::number(column), 100);
        std::vector<CString> cells;
        std::vector<CString> tooltips;
        for (int i = 0; i < 6; ++i)
        {
            const CString path = CString::FromUtf8("/a/" + std::to_string(i));
            // The cells lie flat in one vector, three to a row, while the tooltips have one entry
            // a row. Odd rows get a reason and even ones an empty string, so a tooltip that
            // slipped by one row would show.
            cells.insert(cells.end(), {i % 2 ? "Conflict" : "OK", path, path + "x"});
            tooltips.push_back(i % 2 ? CString::FromUtf8("reason " + std::to_string(i))
                                     : CString());
        }
        CListModel& model = list.Model();
        model.AppendRowCells(cells, tooltips);
        // The numbers are ascending and refer to the rows as they stand at the call. Rows 0 to 5
        // without 1 and 2 leave 0, 3, 4, 5; the next call takes the first, third and fourth of
        // these, and only "/a/3" is left.
        model.RemoveRowsSorted({1, 2});    // one run
        model.RemoveRowsSorted({0, 2, 3}); // scattered
        const auto tooltip = [&model](int row, int column)
        { return model.data(model.index(row, column), Qt::ToolTipRole).toString(); };
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(ToQString(model.GetItemText(0, 1)), QStringLiteral("/a/3"));
        for (int column = 0; column < 3; ++column)
            QCOMPARE(tooltip(0, column), QStringLiteral("reason 3"));

        model.RemoveAllRows();
        // Added without tooltips after the list was emptied: a reason left over from the old first
        // row would show up here in place of the cell's text.
        model.AppendRowCells({"Conflict", "/a/y", "/a/y"});
        QCOMPARE(tooltip(0, 1), QStringLiteral("/a/y"));
    }

    void enterDoesNothingUntilRenameIsEnabled()
    {
        m_pDlg->AddEntry(StatusConflict, "/a/x.txt", "/a/x.txt");
        // Wherever the window put the focus when it opened, Enter neither renames nor
        // cancels.
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter})
        {
            // Return is the main key and Enter the one on the number pad; Qt tells them apart, so
            // both are tried.
            QTest::keyClick(QApplication::focusWidget(), key);
            QVERIFY(m_pDlg->isVisible());
        }
        QCOMPARE(QApplication::focusWidget(), m_pDlg->m_planListCtrl);
        m_pDlg->m_planListCtrl->setFocus();
        QTest::keyClick(m_pDlg->m_planListCtrl, Qt::Key_Return);
        // A disabled button takes no click, so this way is closed as well.
        QTest::mouseClick(m_pDlg->m_renameButton, Qt::LeftButton);
        QCOMPARE(m_nRenames, 0);
        QVERIFY(m_pDlg->isVisible());

        m_pDlg->EnableRename();
        // Enabling also moves the focus from the list to the button, so the user can confirm
        // without reaching for the mouse.
        QCOMPARE(QApplication::focusWidget(), m_pDlg->m_renameButton);
        // The key goes to the list although the button has the focus: once Rename is enabled,
        // Enter renames from there too.
        QTest::keyClick(m_pDlg->m_planListCtrl, Qt::Key_Return);
        QCOMPARE(m_nRenames, 1);
        QVERIFY(!m_pDlg->isVisible());
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
    }

    void tabGoesThroughTheControlsInTheirOrderOnScreen()
    {
        m_pDlg->AddEntry(StatusOK, "/a/x.txt", "/a/y.txt");
        // Checked in both states because Tab skips a disabled button, so enabling Rename adds a
        // stop to the round.
        for (bool enabled : {false, true})
        {
            if (enabled)
                m_pDlg->EnableRename();
            // The helper returns an empty text when the order is right, otherwise a description
            // that becomes the failure message.
            const QString problem = TabOrderProblem(m_pDlg.get());
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
        }
    }

    void escapeAndCancelCloseWithoutRenaming()
    {
        QTest::keyClick(m_pDlg->m_planListCtrl, Qt::Key_Escape);
        QVERIFY(!m_pDlg->isVisible());

        // The first window is closed by now, so a second one opens on the same owner. Its callback
        // raises the same count.
        CConfirmDlg second(m_prompter, [this] { ++m_nRenames; });
        QVERIFY(second.Create(IDD_CONFIRM, m_pOwner.get()));
        second.show();
        // Enabled on purpose: Cancel must not rename even when the plan is ready to run.
        second.EnableRename();
        QTest::mouseClick(second.GetItem<QPushButton>(IDCANCEL), Qt::LeftButton);
        QVERIFY(!second.isVisible());
        QCOMPARE(m_nRenames, 0);
    }

    void theRunCannotBeEnteredTwiceNorClosedWhileItRuns()
    {
        int calls = 0;
        bool openDuringRun = false;
        // The callback refers to the dialog that is still being constructed. That works because it
        // is called only later, from accept.
        CConfirmDlg dialog(m_prompter,
                           [&]
                           {
                               ++calls;
                               dialog.accept(); // a second Rename while the first is running
                               dialog.reject(); // and a Cancel
                               openDuringRun = dialog.isVisible();
                           });
        QVERIFY(dialog.Create(IDD_CONFIRM, m_pOwner.get()));
        dialog.show();
        dialog.EnableRename();
        // The outer accept runs the callback. The accept inside it must not start a second run, so
        // calls stays 1, and the reject inside it must not hide the window, which closes only once
        // the callback has returned.
        dialog.accept();
        QCOMPARE(calls, 1);
        // It starts as false, so this also fails if the callback never got as far as its last
        // line.
        QVERIFY(openDuringRun);
        QVERIFY(!dialog.isVisible());
    }

    void opensLargeEnoughForItsRowsUpToMostOfTheScreen()
    {
        const QSize initial = m_pDlg->size();
        const QRect area = m_pDlg->screen()->availableGeometry();
        // Growth can only be seen with room for it: a window 600 pixels wide needs more than 900
        // on the screen.
        QVERIFY2(area.width() > initial.width() * 3 / 2, "the screen leaves no room to grow");
        const CListView* list = m_pDlg->m_planListCtrl;
        const QFontMetrics metrics(list->font());

        // A few short rows need no more room; the columns still fill the list.
        m_pDlg->AddEntry(StatusOK, "/a/x.txt", "/a/y.txt");
        QCOMPARE(m_pDlg->size(), initial);
        QCOMPARE(list->columnWidth(0) + list->columnWidth(1) + list->columnWidth(2),
                 list->viewport()->width());
        // Emptied so that the twenty rows below are numbered from 0 and Cell(19, …) is the last of
        // them.
        m_pDlg->RemoveAllEntries();

        // Twenty rows of long names: every name and every row shows whole.
        CRenamePlan plan;
        const CString folder = "/home/ann/Pictures/Holidays 2024/A summer trip to the sea/";
        for (int i = 0; i < 20; ++i)
        {
            const CString number(std::to_string(i).c_str());
            plan.push_back({StatusOK,
                            folder + "IMG_000" + number + ".jpg",
                            folder + "Beach at sunset, the second evening " + number + ".jpg",
                            {}});
        }
        m_pDlg->AddEntries(plan);
        QVERIFY(m_pDlg->width() > initial.width());
        QVERIFY(m_pDlg->height() > initial.height());
        // The last row has a number of two digits, so its names are among the longest. The 8
        // pixels are room beside the text.
        for (int column = 1; column <= 2; ++column)
            QVERIFY(list->columnWidth(column) >= metrics.horizontalAdvance(Cell(19, column)) + 8);
        // The scroll bar may go only once the new size has been laid out, so this check waits for
        // it.
        QTRY_VERIFY(!list->verticalScrollBar()->isVisible());
        QVERIFY(!list->horizontalScrollBar()->isVisible());
        QVERIFY(area.contains(m_pDlg->frameGeometry()));

        // Thousands of longer ones: most of the screen, no more, and all of it on the screen.
        plan.clear();
        const CString deep = folder + "and a folder below it with a name so long that it alone "
                                      "is wider than any screen could show in one line/";
        for (int i = 0; i < 3000; ++i)
            plan.push_back({StatusOK, deep + "a.jpg", deep + "b.jpg", {}});
        // Only the local plan was cleared. The window still holds the twenty rows, and these 3000
        // are added after them.
        m_pDlg->AddEntries(plan);
        const QRect frame = m_pDlg->frameGeometry();
        // The size must stop between eight and nine tenths of the free area: on one 1920 pixels
        // wide, from 1536 to 1728. The lower bound shows that the window did grow as far as it
        // may.
        QVERIFY2(frame.width() <= area.width() * 9 / 10 && frame.width() >= area.width() * 8 / 10,
                 qPrintable(QString::number(frame.width())));
        QVERIFY2(frame.height() <= area.height() * 9 / 10 &&
                     frame.height() >= area.height() * 8 / 10,
                 qPrintable(QString::number(frame.height())));
        QVERIFY(area.contains(frame));
        // Even names too long for any screen do not push the columns past the viewport.
        QCOMPARE(list->columnWidth(0) + list->columnWidth(1) + list->columnWidth(2),
                 list->viewport()->width());
    }

    void resizingStretchesTheListAndMovesTheButtons()
    {
        const QSize initial = m_pDlg->size();
        // The size it opens with is also its smallest, so the controls never have to fit into less
        // than their first layout.
        QCOMPARE(m_pDlg->minimumSize(), initial);
        const QRect list = m_pDlg->GetDlgItem(IDC_PLANLIST)->geometry();
        const QRect group = m_pDlg->GetDlgItem(IDC_PLANGROUP)->geometry();
        const QRect rename = m_pDlg->GetDlgItem(IDOK)->geometry();
        const QRect cancel = m_pDlg->GetDlgItem(IDCANCEL)->geometry();
        QVERIFY(rename.left() > cancel.right()); // "Rename" stands to the right of "Cancel"
        const int status = m_pDlg->m_planListCtrl->columnWidth(0);

        m_pDlg->resize(initial + QSize(100, 50));
        // adjusted moves only the right and bottom edges, so list and group stretch from a fixed
        // corner; translated moves a whole button without changing its size. The first comparison
        // waits for the layout, after which the others can be made at once.
        QTRY_COMPARE(m_pDlg->GetDlgItem(IDC_PLANLIST)->geometry(), list.adjusted(0, 0, 100, 50));
        QCOMPARE(m_pDlg->GetDlgItem(IDC_PLANGROUP)->geometry(), group.adjusted(0, 0, 100, 50));
        QCOMPARE(m_pDlg->GetDlgItem(IDOK)->geometry(), rename.translated(100, 50));
        QCOMPARE(m_pDlg->GetDlgItem(IDCANCEL)->geometry(), cancel.translated(100, 50));
        // The names' columns take the new width; the status keeps its own.
        const CListView* planList = m_pDlg->m_planListCtrl;
        // The 100 new pixels go to the two columns of names alone.
        QCOMPARE(planList->columnWidth(0), status);
        QCOMPARE(planList->columnWidth(0) + planList->columnWidth(1) + planList->columnWidth(2),
                 planList->viewport()->width());
    }
};

// The application's name is set before the test object exists, and the number of failed tests
// becomes the exit code.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kelvane"));
    CConfirmDlgTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ConfirmDlgTest.moc"
