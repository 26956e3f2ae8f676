/*
 * Builds a small dialog from a static control table and tests it with real Qt events: layout, tab
 * order, moving data between members and fields, stepping, Enter and Escape, and resizing. The
 * dialog class lists its exchanged members once, and UpdateData() runs that list to load (false)
 * or save (true). Its OK and Cancel handlers just count calls, so the window outlives both. A
 * fresh dialog and prompter are set up before each test and the dialog is destroyed after it, so
 * tests share no state and may leave fields or ranges changed. Several expected values come
 * straight from the template's numbers and the members' initial values, so changing either means
 * updating the tests.
 */
#include "widgets/DialogBase.h"

#include "widgets/DataExchange.h"
#include "widgets/GroupBox.h"
#include "widgets/UpDown.h"
#include "widgets/ResizableDlg.h"
#include "tests/support/ScriptedPrompter.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>
#include <limits>

namespace
{

// The OK and Cancel buttons have no name here; the template gives them the bare ids 1 and 2, and
// the tests use 1 as a literal too.
enum
{
    IdName = 10,
    IdCount = 11,
    IdCountSpin = 12,
    IdStart = 13,
    IdFlag = 14,
    IdFirstRadio = 20,
    IdSecondRadio = 21,
    IdThirdRadio = 22,
    IdGroup = 30,
    IdOther = 40,
};

// clang-format off
constexpr ControlTemplate kControls[] = {
    {IdGroup, KindGroupBox, "Settings", 2, 2, 150, 80, StyleNone},
    {IdName, KindEdit, "", 8, 12, 80, 14, StyleTabStop | StyleBorder},
    {IdCount, KindEdit, "", 8, 30, 40, 14, StyleTabStop | StyleBorder | StyleDigitsOnly | StyleAlignRight},
    {IdCountSpin, KindUpDown, "", 48, 30, 11, 14, StyleNone},
    {IdStart, KindEdit, "", 70, 30, 40, 14, StyleTabStop | StyleBorder | StyleDigitsOnly},
    {IdFlag, KindCheckBox, "Flag", 8, 48, 50, 10, StyleTabStop},
    {IdFirstRadio, KindRadioButton, "One", 8, 60, 30, 10, StyleGroup},
    {IdSecondRadio, KindRadioButton, "Two", 40, 60, 30, 10, StyleNone},
    {IdThirdRadio, KindRadioButton, "Three", 72, 60, 30, 10, StyleNone},
    {IdOther, KindPushButton, "Other", 8, 86, 50, 14, StyleTabStop},
    {2, KindPushButton, "Cancel", 62, 86, 50, 14, StyleTabStop},
    {1, KindPushButton, "OK", 116, 86, 50, 14, StyleTabStop | StyleDefault | StyleDisabled},
};
// clang-format on
constexpr DialogTemplate kTemplate = {9001, "Exchange", 170, 104, DialogResizable, 0, kControls};

class CExchangeDlg : public CResizableDlg
{
public:
    // Anchors are registered by id here, ahead of the Create() call in init. An anchor flag
    // decides what a larger client area does to a control: Size flags stretch it, Move flags shift
    // it, and a control with neither stays put.
    explicit CExchangeDlg(CPrompter& prompter) : CResizableDlg(&kTemplate, prompter)
    {
        RegisterControl(IdGroup, AnchorSizeX | AnchorSizeY);
        RegisterControl(IdOther, 0);       // nothing to register
        RegisterControl(999, AnchorMoveX); // no such control: skipped
        RegisterControl(1, AnchorMoveX | AnchorMoveY);
    }

    // These starting values are part of the tests: index 1 makes the second radio button the
    // checked one in the tab order test, and 3 and 7 are what a save that stops early must leave
    // behind.
    CString m_strName = "start";
    int m_nCount = 3;
    int m_nStart = 7;
    bool m_bFlag = true;
    int m_nRadio = 1;
    int m_nOkCalls = 0;
    int m_nCancelCalls = 0;

protected:
    // The order of these calls is the order of the exchange. A save that fails at IdCount has
    // already stored the name and has not yet reached IdStart, and one of the tests relies on
    // exactly that.
    void DoDataExchange(CDataExchange& dx) override
    {
        dx.Text(IdName, m_strName);
        dx.Text(IdCount, m_nCount);
        dx.Text(IdStart, m_nStart);
        dx.Check(IdFlag, m_bFlag);
        // Only the first button of the group is named. The member is a zero-based index within the
        // group: 0 is IdFirstRadio, 2 is IdThirdRadio, and -1 means that none is checked.
        dx.Radio(IdFirstRadio, m_nRadio);
    }
    // Neither override calls the base class, so the dialog stays open and one test can press Enter
    // and Escape several times and compare the counts.
    void OnOK() override { ++m_nOkCalls; }
    void OnCancel() override { ++m_nCancelCalls; }
};

} // namespace

class CDialogBaseTest : public QObject
{
    Q_OBJECT

private:
    // The dialog is constructed with a reference to this object. Members are destroyed in reverse
    // order, so declaring it before m_pDlg keeps it alive until the dialog is gone.
    CScriptedPrompter m_prompter;
    std::unique_ptr<CExchangeDlg> m_pDlg;

    QLineEdit* Edit(int id) const { return m_pDlg->GetItem<QLineEdit>(id); }

private slots:
    // QtTest calls this before each test slot. Assigning a new prompter drops the messages
    // recorded earlier, so a test can check the exact number of messages it caused.
    void init()
    {
        m_prompter = CScriptedPrompter();
        m_pDlg = std::make_unique<CExchangeDlg>(m_prompter);
        QVERIFY(m_pDlg->Create());
        m_pDlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_pDlg.get()));
    }

    // Runs after each test, so the old dialog is gone before init overwrites the prompter it was
    // given.
    void cleanup() { m_pDlg.reset(); }

    void buildsControlsAtTheirDialogUnits()
    {
        const CDialogUnits& units = m_pDlg->Units();
        const QFontMetrics metrics(m_pDlg->font());
        // A horizontal unit is a quarter of the average letter width, taken over these 52 letters.
        // 208 units are 52 average letters, so X(208) must equal the width of the whole string.
        // The large value exposes early rounding: with a width of 338 the average is 6.5, and
        // rounding that to 7 first would give 364. Vertically a unit is an eighth of the font
        // height, so 16 units are two heights.
        const int alphabet = metrics.horizontalAdvance(
            QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
        QCOMPARE(units.X(208), qRound(208.0 * alphabet / 52 / 4));
        QCOMPARE(units.Y(16), metrics.height() * 2);
        QCOMPARE(Edit(IdName)->geometry(), units.Rect(8, 12, 80, 14));
        QCOMPARE(m_pDlg->Client()->size(), QSize(units.X(170), units.Y(104)));
        QCOMPARE(m_pDlg->findChild<QLineEdit*>(QStringLiteral("id10")), Edit(IdName));
        QVERIFY(Edit(IdCount)->alignment() & Qt::AlignRight);
    }

    void tabOrderFollowsTheTemplate()
    {
        // The group box comes first in the template but has no tab stop, so the initial focus
        // belongs to the name field.
        QCOMPARE(QApplication::focusWidget(), Edit(IdName));
        QWidget* expected[] = {Edit(IdCount), Edit(IdStart), m_pDlg->GetDlgItem(IdFlag),
                               m_pDlg->GetDlgItem(IdFirstRadio)};
        QWidget* at = Edit(IdName);
        for (QWidget* next : expected)
        {
            at = at->nextInFocusChain();
            // The focus chain also holds widgets that Tab does not stop at, so these are passed
            // over. The chain leads to the first radio button although the second is checked; the
            // key presses below test where Tab really stops.
            while (!(at->focusPolicy() & Qt::TabFocus))
                at = at->nextInFocusChain();
            QCOMPARE(at, next);
        }

        // Tab stops once in a group of radio buttons, at its checked button, both ways, and
        // there again once the arrow keys moved the choice.
        QVERIFY(m_pDlg->GetItem<QRadioButton>(IdSecondRadio)->isChecked());
        // focusWidget() is null while no window of the application is active, and the helper below
        // sends its keys to that widget.
        m_pDlg->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_pDlg.get()));
        const auto press = [](Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
        {
            QTest::keyClick(QApplication::focusWidget(), key, mods);
            return QApplication::focusWidget();
        };
        m_pDlg->GetDlgItem(IdFlag)->setFocus();
        QCOMPARE(press(Qt::Key_Tab), m_pDlg->GetDlgItem(IdSecondRadio));
        QCOMPARE(press(Qt::Key_Tab), m_pDlg->GetDlgItem(IdOther));
        QCOMPARE(press(Qt::Key_Backtab, Qt::ShiftModifier), m_pDlg->GetDlgItem(IdSecondRadio));
        QCOMPARE(press(Qt::Key_Backtab, Qt::ShiftModifier), m_pDlg->GetDlgItem(IdFlag));
        QCOMPARE(press(Qt::Key_Tab), m_pDlg->GetDlgItem(IdSecondRadio));
        QCOMPARE(press(Qt::Key_Right), m_pDlg->GetDlgItem(IdThirdRadio));
        QVERIFY(m_pDlg->GetItem<QRadioButton>(IdThirdRadio)->isChecked());
        // Focus leaves the group before the choice changes in code, so the next Tab has to find
        // the newly checked button by itself and not return to the one focused last.
        m_pDlg->GetDlgItem(IdFlag)->setFocus();
        m_pDlg->GetItem<QRadioButton>(IdFirstRadio)->setChecked(true);
        QCOMPARE(press(Qt::Key_Tab), m_pDlg->GetDlgItem(IdFirstRadio));
        QCOMPARE(press(Qt::Key_Tab), m_pDlg->GetDlgItem(IdOther));
    }

    void groupBoxLiesBeneathAndTakesNoClicks()
    {
        auto* group = m_pDlg->GetItem<CGroupBox>(IdGroup);
        QVERIFY(group->testAttribute(Qt::WA_TransparentForMouseEvents));
        // Among siblings, Qt paints later children over earlier ones, so a lower index means lying
        // beneath. The name field sits inside the group's rectangle, which makes the stacking
        // matter for the hit test that follows.
        QCOMPARE(m_pDlg->Client()->children().indexOf(group) <
                     m_pDlg->Client()->children().indexOf(Edit(IdName)),
                 true);
        QCOMPARE(m_pDlg->Client()->childAt(Edit(IdName)->geometry().center()), Edit(IdName));
    }

    void loadWritesEveryControlWithoutChangeSignals()
    {
        int changes = 0;
        for (int id : {IdName, IdCount, IdStart})
            connect(Edit(id), &QLineEdit::textChanged, this, [&] { ++changes; });
        connect(m_pDlg->GetItem<QCheckBox>(IdFlag), &QCheckBox::toggled, this, [&] { ++changes; });
        for (int id : {IdFirstRadio, IdSecondRadio, IdThirdRadio})
            connect(m_pDlg->GetItem<QRadioButton>(id), &QRadioButton::toggled, this,
                    [&] { ++changes; });
        // Starts from a known choice and then clears the counter. The load has to move the choice
        // from index 1 to 2, which unchecks one button and checks another, both without a toggled
        // signal.
        m_pDlg->GetItem<QRadioButton>(IdSecondRadio)->setChecked(true);
        changes = 0;
        m_pDlg->m_strName = "r\xc3\xa9sum\xc3\xa9 \xf0\x9f\x98\x80";
        m_pDlg->m_nCount = 42;
        m_pDlg->m_nRadio = 2;
        m_pDlg->m_bFlag = false;
        QVERIFY(m_pDlg->UpdateData(false));
        QCOMPARE(changes, 0);
        QCOMPARE(Edit(IdName)->text(), QStringLiteral("résumé 😀"));
        QCOMPARE(Edit(IdCount)->text(), QStringLiteral("42"));
        QVERIFY(!m_pDlg->GetItem<QCheckBox>(IdFlag)->isChecked());
        QVERIFY(m_pDlg->GetItem<QRadioButton>(IdThirdRadio)->isChecked());
        QVERIFY(!m_pDlg->GetItem<QRadioButton>(IdSecondRadio)->isChecked());

        // In an exclusive group Qt ignores setChecked(false) on the checked button, so reaching
        // the state with no choice takes more than unchecking the buttons one by one.
        m_pDlg->m_nRadio = -1;
        QVERIFY(m_pDlg->UpdateData(false));
        for (int id : {IdFirstRadio, IdSecondRadio, IdThirdRadio})
            QVERIFY(!m_pDlg->GetItem<QRadioButton>(id)->isChecked());
    }

    void saveReadsEveryControl()
    {
        Edit(IdName)->setText(QStringLiteral("Ünïcode ✓"));
        Edit(IdCount)->setText(QStringLiteral("12"));
        // setText() bypasses the validator, so the blanks do get into this digits-only field. The
        // save must ignore them and store 5.
        Edit(IdStart)->setText(QStringLiteral(" 5 "));
        m_pDlg->GetItem<QCheckBox>(IdFlag)->setChecked(false);
        m_pDlg->GetItem<QRadioButton>(IdFirstRadio)->setChecked(true);
        QVERIFY(m_pDlg->UpdateData(true));
        QCOMPARE(m_pDlg->m_strName, CString("Ünïcode ✓"));
        QCOMPARE(m_pDlg->m_nCount, 12);
        QCOMPARE(m_pDlg->m_nStart, 5);
        QCOMPARE(m_pDlg->m_bFlag, false);
        QCOMPARE(m_pDlg->m_nRadio, 0);
    }

    void unchangedTextKeepsTheRawBytesOfTheMember()
    {
        // A lone 0xE9 byte is not valid UTF-8 and would be lost on the way through the field's
        // QString. The bytes survive only if a save leaves the member alone when the field's text
        // has not changed since the load.
        m_pDlg->m_strName = CString::FromUtf8("caf\xe9");
        QVERIFY(m_pDlg->UpdateData(false));
        QVERIFY(m_pDlg->UpdateData(true));
        QCOMPARE(m_pDlg->m_strName.ToUtf8(), std::string("caf\xe9"));
    }

    void aFieldWithoutAWholeNumberStopsTheExchange()
    {
        Edit(IdName)->setText(QStringLiteral("saved"));
        Edit(IdCount)->clear();
        Edit(IdStart)->setText(QStringLiteral("9"));
        QVERIFY(!m_pDlg->UpdateData(true));
        QCOMPARE(m_prompter.m_messages.size(), std::size_t(1));
        QCOMPARE(m_prompter.m_messages[0].m_text, QStringLiteral("Please enter an integer."));
        QCOMPARE(m_pDlg->m_strName, CString("saved")); // before the field: saved
        QCOMPARE(m_pDlg->m_nCount, 3);                 // the field and after it: kept
        QCOMPARE(m_pDlg->m_nStart, 7);
        // The rejected field gets the focus, so the user can correct it right away.
        QCOMPARE(QApplication::focusWidget(), Edit(IdCount));

        Edit(IdCount)->setText(QStringLiteral("-"));
        Edit(IdCount)->setValidator(nullptr);
        // The save must reject this text as a whole instead of taking the leading 12, and it
        // selects the text so that typing replaces it.
        Edit(IdCount)->setText(QStringLiteral("12x"));
        QVERIFY(!m_pDlg->UpdateData(true));
        QCOMPARE(Edit(IdCount)->selectedText(), QStringLiteral("12x"));
    }

    void digitsOnlyFieldsRefuseOtherKeys()
    {
        Edit(IdCount)->clear();
        Edit(IdCount)->setFocus();
        // Key clicks pass through the validator, unlike setText(). The letter and the minus are
        // dropped one at a time, leaving 42.
        QTest::keyClicks(Edit(IdCount), QStringLiteral("4a-2"));
        QCOMPARE(Edit(IdCount)->text(), QStringLiteral("42"));
    }

    void upDownStepsItsBuddyWithinItsRange()
    {
        auto* spin = m_pDlg->GetItem<CUpDown>(IdCountSpin);
        // The template names no buddy for the up-down control; it has to pair with IdCount, the
        // entry just before it in kControls.
        QCOMPARE(spin->GetBuddy(), Edit(IdCount));
        int changes = 0;
        connect(Edit(IdCount), &QLineEdit::textChanged, this, [&] { ++changes; });
        Edit(IdCount)->setText(QStringLiteral("0"));
        // Until SetRange() is called below, the range runs from 0 to 2147483647, so a step down
        // from 0 changes nothing.
        spin->Step(-1);
        QCOMPARE(Edit(IdCount)->text(), QStringLiteral("0"));
        spin->Step(1);
        QCOMPARE(Edit(IdCount)->text(), QStringLiteral("1"));
        Edit(IdCount)->setFocus();
        QTest::keyClick(Edit(IdCount), Qt::Key_Up);
        QCOMPARE(Edit(IdCount)->text(), QStringLiteral("2"));
        QTest::keyClick(Edit(IdCount), Qt::Key_Down);
        QCOMPARE(Edit(IdCount)->text(), QStringLiteral("1"));
        Edit(IdCount)->clear();
        // An empty field counts as 0, so one step up gives 1.
        spin->Step(1);
        QCOMPARE(Edit(IdCount)->text(), QStringLiteral("1"));
        // Any number the field takes steps by one; a step up never lowers a number, and a
        // step down brings one beyond the range inside it.
        const struct
        {
            // Kept as text because some rows do not fit into 64 bits. A step down from 99999999999
            // first drops to the upper limit 2147483647 and then steps to 2147483646, while a step
            // up leaves such a number as typed.
            const char* typed;
            int delta;
            const char* expected;
        } cases[] = {
            {"32767", 1, "32768"},
            {"99999", 1, "100000"},
            {"99999", -1, "99998"},
            {"2147483646", 1, "2147483647"},
            {"2147483647", 1, "2147483647"},
            {"2147483648", 1, "2147483648"},
            {"99999999999", 1, "99999999999"},
            {"99999999999999999999999", 1, "99999999999999999999999"},
            {"99999999999", -1, "2147483646"},
            {"99999999999999999999999", -1, "2147483646"},
        };
        for (const auto& c : cases)
        {
            Edit(IdCount)->setText(QString::fromUtf8(c.typed));
            spin->Step(c.delta);
            QCOMPARE(Edit(IdCount)->text(), QString::fromUtf8(c.expected));
        }
        QVERIFY(changes >= 5);

        // A field of 64-bit numbers, below zero too.
        constexpr long long kMin = std::numeric_limits<long long>::min();
        constexpr long long kMax = std::numeric_limits<long long>::max();
        // With the full 64-bit range, a step at either limit must stop before the addition, which
        // would overflow. The rules mirror those above: -99999999999999999999999 stays as typed on
        // a step down, while a step up first moves it to -9223372036854775808 and then to
        // -9223372036854775807.
        spin->SetRange(kMin, kMax);
        const struct
        {
            const char* typed;
            int delta;
            const char* expected;
        } wide[] = {
            {"0", -1, "-1"},
            {"-1", -1, "-2"},
            {"2147483647", 1, "2147483648"},
            {"-2147483648", -1, "-2147483649"},
            {"9223372036854775806", 1, "9223372036854775807"},
            {"9223372036854775807", 1, "9223372036854775807"},
            {"-9223372036854775808", -1, "-9223372036854775808"},
            {"-99999999999999999999999", -1, "-99999999999999999999999"},
            {"-99999999999999999999999", 1, "-9223372036854775807"},
            {"", -1, "-1"},
        };
        for (const auto& c : wide)
        {
            Edit(IdCount)->setText(QString::fromUtf8(c.typed));
            spin->Step(c.delta);
            QCOMPARE(Edit(IdCount)->text(), QString::fromUtf8(c.expected));
        }
    }

    void enterAndEscape()
    {
        // The default button is disabled: Enter in a field does nothing at all.
        Edit(IdName)->setFocus();
        QTest::keyClick(Edit(IdName), Qt::Key_Return);
        QCOMPARE(m_pDlg->m_nOkCalls, 0);

        // Enabling the default button is the only change, so the same key in the same field now
        // reaches OnOK().
        m_pDlg->GetDlgItem(1)->setEnabled(true);
        QTest::keyClick(Edit(IdName), Qt::Key_Return);
        QCOMPARE(m_pDlg->m_nOkCalls, 1);

        // A focused push button takes Enter itself.
        int otherClicks = 0;
        connect(m_pDlg->GetItem<QPushButton>(IdOther), &QPushButton::clicked, this,
                [&] { ++otherClicks; });
        m_pDlg->GetDlgItem(IdOther)->setFocus();
        QTest::keyClick(m_pDlg->GetDlgItem(IdOther), Qt::Key_Return);
        QCOMPARE(otherClicks, 1);
        QCOMPARE(m_pDlg->m_nOkCalls, 1);

        QTest::keyClick(Edit(IdName), Qt::Key_Escape);
        QCOMPARE(m_pDlg->m_nCancelCalls, 1);
        // Closing the window takes the same route as Escape, through OnCancel(), which raises the
        // count to 2.
        m_pDlg->close();
        QCOMPARE(m_pDlg->m_nCancelCalls, 2);
        QVERIFY(m_pDlg->isVisible()); // the handler decides whether to close
    }

    void resizeFollowsTheClientAreaAndMinimisingMovesNothing()
    {
        const QSize initial = m_pDlg->size();
        const QRect group = m_pDlg->GetDlgItem(IdGroup)->geometry();
        const QRect ok = m_pDlg->GetDlgItem(1)->geometry();
        const QRect other = m_pDlg->GetDlgItem(IdOther)->geometry();

        m_pDlg->resize(initial + QSize(100, 50));
        // Polls until the resize has been handled. The group box is anchored by size, so its top
        // left corner stays and it grows by the full 100 by 50; the OK button keeps its size and
        // moves by the same amount.
        QTRY_COMPARE(m_pDlg->GetDlgItem(IdGroup)->geometry(), group.adjusted(0, 0, 100, 50));
        QCOMPARE(m_pDlg->GetDlgItem(1)->geometry(), ok.translated(100, 50));
        QCOMPARE(m_pDlg->GetDlgItem(IdOther)->geometry(), other);

        m_pDlg->showMinimized();
        // Runs the event loop so that the change of window state is delivered before the next one
        // is requested.
        QTest::qWait(20);
        m_pDlg->showNormal();
        QTest::qWait(20);
        // Still the place from the enlarged window: the minimised state in between must not feed
        // into the anchored positions.
        QCOMPARE(m_pDlg->GetDlgItem(1)->geometry(), ok.translated(100, 50));

        m_pDlg->resize(initial);
        // Going back to the initial size has to restore the exact starting geometry, with no drift
        // left from the steps before. That size is also the smallest the dialog allows.
        QTRY_COMPARE(m_pDlg->GetDlgItem(IdGroup)->geometry(), group);
        QCOMPARE(m_pDlg->GetDlgItem(1)->geometry(), ok);
        QCOMPARE(m_pDlg->minimumSize(), initial);
    }
};

// The application object has to exist before a test creates a widget. Passing the arguments on to
// qExec() lets the command line pick single tests, and its result becomes the exit code, which is
// nonzero when a test fails.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kelvane"));
    CDialogBaseTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "DialogBaseTest.moc"
