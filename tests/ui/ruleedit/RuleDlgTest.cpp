/*
 * Drives the rule dialog with mouse and keyboard events and compares what its widgets show with
 * the rule object behind them. Open builds a fresh dialog with three pages for a test, ChooseType
 * moves between the pages, and the preview field shows what the current rule makes of the sample
 * name. Popup menus and modal dialogs hold up the click that opens them, so the action on them is
 * queued on a timer beforehand. Two tests go through the main window instead, to see what reaches
 * its list of rules. A scripted prompter shared by the tests records the messages and is reset
 * before each one.
 */
#include "ruleedit/RuleDlg.h"

#include "mainwnd/MainDlg.h"
#include "widgets/ListView.h"
#include "widgets/QtText.h"
#include "widgets/UpDown.h"
#include "res/ResourceIds.h"
#include "ruleedit/CasePage.h"
#include "ruleedit/CropPage.h"
#include "ruleedit/MenuButton.h"
#include "ruleedit/PickEdit.h"
#include "ruleedit/ReplacePage.h"
#include "rules/CaseRule.h"
#include "rules/CropRule.h"
#include "rules/ReplaceRule.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/TabOrder.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <functional>

namespace
{

// These numbers are both page indexes and rows of the type box. They follow the order of the
// AddPage calls in RuleDlgRig, so the two have to change together.
enum PageIndex
{
    ReplaceIndex = 0,
    CropIndex = 1,
    CaseIndex = 2,
};

// The dialog with its three pages, made and registered as the main window does.
struct RuleDlgRig
{
    explicit RuleDlgRig(CPrompter& prompter)
        : dialog(prompter), crop(prompter), replace(prompter), casePage(prompter)
    {
        // The order of these calls gives the pages their indexes: Replace 0, Crop 1, Case 2. It is
        // not the order in which the members are declared.
        dialog.AddPage("Replace", &replace, IDD_REPLACEPAGE);
        dialog.AddPage("Crop", &crop, IDD_CROPPAGE);
        dialog.AddPage("Case", &casePage, IDD_CASEPAGE);
    }

    // Declared first, so the pages, which are members and not heap objects, are destroyed before
    // the dialog. A Qt child that dies first takes itself off its parent's list; the other way
    // round the parent would try to delete a member.
    CRuleDlg dialog;
    CCropPage crop;
    CReplacePage replace;
    CCasePage casePage;
};

// A point in the edit that puts the caret at a position (UTF-16 units of its text).
QPoint CaretPoint(QLineEdit* edit, int position)
{
    // Tries each x at half height and keeps the first and last that map to the position, then
    // returns their middle, which is least affected by rounding. If x 20 to 26 give the position,
    // the point is at 23. A position that is scrolled out of view matches no x and yields -1,
    // outside the edit, so the text has to fit.
    const int y = edit->height() / 2;
    int first = -1;
    int last = -1;
    for (int x = 0; x < edit->width(); ++x)
        if (edit->cursorPositionAt(QPoint(x, y)) == position)
        {
            if (first < 0)
                first = x;
            last = x;
        }
    return QPoint((first + last) / 2, y);
}

// The press sets the anchor and the move extends the selection to the other end. The start may lie
// to the right of the end, as in a drag from 8 to 5, which leaves the caret at the beginning of
// the selection.
void Drag(QLineEdit* edit, int from, int to)
{
    QTest::mousePress(edit, Qt::LeftButton, {}, CaretPoint(edit, from));
    QTest::mouseMove(edit, CaretPoint(edit, to));
    QTest::mouseRelease(edit, Qt::LeftButton, {}, CaretPoint(edit, to));
}

// The selection as [begin, end); both the caret when nothing is selected.
QPair<int, int> Selection(const QLineEdit* edit)
{
    // QLineEdit reports a selection start of -1 when nothing is selected, so the caret stands in
    // for both ends.
    if (!edit->hasSelectedText())
        return {edit->cursorPosition(), edit->cursorPosition()};
    return {edit->selectionStart(), edit->selectionEnd()};
}

// Replaces the whole text one key at a time, so the dialog sees each prefix as a change: "50"
// passes through "5". The first key overwrites the selection, so the field is not empty in
// between, which matters for number fields that complain when empty. An empty text needs a
// Backspace, because typing nothing would leave the old text in place.
void Type(QLineEdit* edit, const QString& text)
{
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll();
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Backspace);
    else
        QTest::keyClicks(edit, text);
}

// Too long for one keystroke after another: every prefix would be a change of its own.
void Paste(QLineEdit* edit, const QString& text)
{
    // The clipboard is shared by the whole process, so it is filled right before use. The paste
    // then replaces the selected text as a single change.
    QApplication::clipboard()->setText(text);
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
}

// Tells the buttons of an up-down apart by the direction of their arrows, so the tests do not
// depend on the order of its children. Null when no button has that arrow.
QToolButton* Arrow(const CUpDown* upDown, Qt::ArrowType type)
{
    for (QToolButton* button : upDown->findChildren<QToolButton*>())
        if (button->arrowType() == type)
            return button;
    return nullptr;
}

// Finds an item by the command number kept in its action's data, not by its text. An action
// without data, such as a plain separator, reads as 0, so 0 cannot be looked up this way.
QAction* MenuItem(const QMenu* menu, unsigned command)
{
    for (QAction* action : menu->actions())
        if (action->data().toUInt() == command)
            return action;
    return nullptr;
}

// More than a handful of colours: glyphs were drawn, antialiased, not left blank.
int Colours(const QImage& image)
{
    // A blank area has one colour and text drawn without smoothing has two. The callers ask for
    // more than 4, which takes the blended pixels along the edges of smoothed glyphs.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            colours.insert(image.pixel(x, y));
    return static_cast<int>(colours.size());
}

// The widget as a screen of that scale shows it, one image pixel a device pixel.
QImage RenderAt(QWidget* widget, qreal scale)
{
    // The image has the size in device pixels, while the ratio set below lets the widget go on
    // painting in its own units. A widget of 20 by 20 at scale 1.5 gives an image of 30 by 30.
    QImage image(widget->size() * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    // A new QImage has undefined contents, so pixels the widget does not paint could otherwise
    // match the arrow's colour by chance.
    image.fill(Qt::transparent);
    widget->render(&image);
    return image;
}

// What keeps the pixels of this colour from being one solid triangle pointing right, 7
// pixels high at the scale; empty when nothing does. Each column is one unbroken run, no
// shorter than the next, and no column within is left empty.
QString ArrowProblem(const QImage& image, const QColor& colour, qreal scale)
{
    // Heights of the arrow's columns from left to right, the first one belonging to firstColumn.
    // The scan collects them, and the checks after it judge the shape.
    std::vector<int> heights;
    int firstColumn = -1;
    for (int x = 0; x < image.width(); ++x)
    {
        int top = -1;
        int bottom = -1;
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            if (image.pixelColor(x, y) == colour)
            {
                if (top < 0)
                    top = y;
                bottom = y;
                ++count;
            }
        // Empty columns to the left of the arrow are skipped; the first empty one after it ends
        // the scan.
        if (count == 0)
        {
            if (firstColumn >= 0)
                break;
            continue;
        }
        if (firstColumn < 0)
            firstColumn = x;
        // A run is unbroken exactly when its count equals its span. Matches in rows 3, 4 and 6
        // count 3 but span 4, so that column has a gap.
        if (count != bottom - top + 1)
            return QStringLiteral("column %1 has gaps").arg(x);
        heights.push_back(count);
    }
    // Goes on right behind the collected columns, at 9 for a first column of 5 and four heights. A
    // matching pixel from there on belongs to something else than the one triangle.
    for (int x = firstColumn + static_cast<int>(heights.size()); x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (image.pixelColor(x, y) == colour)
                return QStringLiteral("column %1 stands apart from the arrow").arg(x);
    if (heights.empty())
        return QStringLiteral("no arrow");
    // Equal neighbours are accepted, because the slope seldom falls on whole pixels and two
    // columns may round to the same height. Only growth towards the right is a fault in the shape.
    for (std::size_t i = 1; i < heights.size(); ++i)
        if (heights[i] > heights[i - 1])
            return QStringLiteral("the arrow widens towards its tip");
    // Pixels the edge only partly covers are blended with the button, so they do not count.
    const int highest = *std::max_element(heights.begin(), heights.end());
    // Allows 3 to 8 pixels at scale 1, 10 to 15 at scale 2 and 17 to 22 at scale 3. The slack is
    // mostly downwards because the blended edge pixels are not counted. An arrow that stayed 7
    // pixels high would fail at scale 2.
    if (highest < 7 * scale - 4 || highest > 7 * scale + 1)
        return QStringLiteral("%1 device pixels high").arg(highest);
    return {};
}

// In the main window's type box, where Number follows Case.
void ChooseCasePage(QComboBox* box)
{
    // Home makes the result independent of the row chosen before. End would not do here, since
    // Case is not the last row of this box.
    QTest::keyClick(box, Qt::Key_Home);
    QTest::keyClick(box, Qt::Key_Down); // Replace -> Crop
    QTest::keyClick(box, Qt::Key_Down); // Crop -> Case
}

// Searches all levels below the parent for a label with exactly this text; null when there is
// none.
QLabel* Label(const QWidget* parent, const QString& text)
{
    for (QLabel* label : parent->findChildren<QLabel*>())
        if (label->text() == text)
            return label;
    return nullptr;
}

} // namespace

class CRuleDlgTest : public QObject
{
    Q_OBJECT

private:
    // The rig is built on a reference to this object, so it is declared before the rig and
    // outlives it.
    CScriptedPrompter m_prompter;
    std::unique_ptr<RuleDlgRig> m_pRig;
    // The timer deletes itself once it has acted or given up, and the QPointer then turns null.
    // Deleting through it is therefore correct whether the timer is still waiting or already gone.
    QPointer<QTimer> m_pMenuTimer;

    // Dereferences the rig, so this and the shortcuts built on it need an Open that has succeeded.
    CRuleDlg& Dialog() const { return m_pRig->dialog; }
    QComboBox* TypeBox() const { return Dialog().GetItem<QComboBox>(IDC_RULETYPE); }
    QString Sample() const { return Dialog().GetItem<QLineEdit>(IDC_SAMPLENAME)->text(); }
    QString Preview() const { return Dialog().GetItem<QLineEdit>(IDC_PREVIEWNAME)->text(); }
    template <typename T> T* Replace(int id) const { return m_pRig->replace.GetItem<T>(id); }
    template <typename T> T* Crop(int id) const { return m_pRig->crop.GetItem<T>(id); }
    template <typename T> T* Case(int id) const { return m_pRig->casePage.GetItem<T>(id); }
    CPickEdit* PickEdit() const { return Crop<CPickEdit>(IDC_SMARTCROP); }
    // GetRule gives the rule of the page that is current, and the cast yields null when that rule
    // is of another type. A non-null result thus also tells which page is in charge.
    CCropRule* CropRule() const { return dynamic_cast<CCropRule*>(Dialog().GetRule()); }
    CReplaceRule* ReplaceRule() const { return dynamic_cast<CReplaceRule*>(Dialog().GetRule()); }
    CCaseRule* CaseRule() const { return dynamic_cast<CCaseRule*>(Dialog().GetRule()); }

    bool Open(const char* sample = nullptr)
    {
        // Replaces an earlier rig if there is one, so no setting carries over from one Open to the
        // next.
        m_pRig = std::make_unique<RuleDlgRig>(m_prompter);
        // The sample is set before Create, so the dialog comes up with it. Without one the dialog
        // shows "No filename", which some tests rely on.
        if (sample)
            Dialog().SetSampleName(CString(sample));
        if (!Dialog().Create())
            return false;
        Dialog().show();
        // Waiting for an active window, not just a visible one, matters for the focus checks:
        // QApplication::focusWidget is null while no window of the application is active.
        return QTest::qWaitForWindowActive(&Dialog());
    }

    // Chooses a type with the keyboard in the closed type box, as a user does.
    void ChooseType(int index)
    {
        // Each choice is one key press, so no other page is visited on the way. Home and End reach
        // the outer rows, and one step reaches the middle row from either of them, which is enough
        // for three rows only. With the middle row already current, the step would be Up and leave
        // it, so Crop is chosen from another page.
        QComboBox* box = TypeBox();
        box->setFocus(Qt::OtherFocusReason);
        if (index == 0)
            QTest::keyClick(box, Qt::Key_Home);
        else if (index == box->count() - 1)
            QTest::keyClick(box, Qt::Key_End);
        else
            QTest::keyClick(box, index > box->currentIndex() ? Qt::Key_Down : Qt::Key_Up);
    }

    void Click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton); }

    // Acts on the next popup menu as soon as it is shown; gives up after two seconds.
    void OnNextMenu(std::function<void(QMenu*)> act)
    {
        // Call this before the click that opens the menu. That click does not return until the
        // menu has closed, so the timer has to fire from the menu's own event loop.
        auto* timer = new QTimer(this);
        m_pMenuTimer = timer;
        timer->setInterval(10);
        connect(timer, &QTimer::timeout, this,
                [timer, act = std::move(act), tries = 0]() mutable
                {
                    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                    // With a 10 ms interval the 200th try ends the wait after about two seconds.
                    // Giving up is silent: act is not called, and the test notices by the result
                    // it misses.
                    if (!menu && ++tries < 200)
                        return;
                    // Stopped before act runs, since act may process events and a further timeout
                    // would call it a second time. The deletion is deferred because this code is
                    // running inside the timer's own signal, and deleting the timer now would
                    // destroy the lambda under way.
                    timer->stop();
                    timer->deleteLater();
                    if (menu)
                        act(menu);
                });
        timer->start();
    }

    // Offscreen, a closed menu may hand the activation to no window at all, where a window
    // manager gives it back to the dialog; which field then has the focus is the dialog's.
    void ActivateAfterMenu()
    {
        if (!Dialog().isActiveWindow())
            QApplication::setActiveWindow(&Dialog());
    }

    // Clicks the item with this command in the menu of the given button. If the item is missing
    // the menu is closed instead, so that the click on the button can return and the test fails on
    // the unchanged text, not by hanging.
    void ChooseSnippet(int buttonId, unsigned command)
    {
        OnNextMenu(
            [command](QMenu* menu)
            {
                QAction* item = MenuItem(menu, command);
                if (!item)
                    menu->close();
                else
                    QTest::mouseClick(menu, Qt::LeftButton, {},
                                      menu->actionGeometry(item).center());
            });
        Click(Replace<CMenuButton>(buttonId));
        ActivateAfterMenu();
    }

    // Ticks the box only when it is clear, so a repeated call does not switch regular expressions
    // off again.
    void TickRegExp()
    {
        if (!Replace<QCheckBox>(IDC_REGEXP)->isChecked())
            Click(Replace<QCheckBox>(IDC_REGEXP));
    }

    // Positions are UTF-16 units of the shown text. An empty range means that nothing may be
    // selected; where the caret stands is then not compared. A failed check returns from this
    // helper alone, so the calling test runs on, already marked as failed.
    void CheckCropHighlight(int begin, int end)
    {
        const QPair<int, int> selection = Selection(PickEdit());
        if (end <= begin)
            QVERIFY2(!PickEdit()->hasSelectedText(), qPrintable(PickEdit()->selectedText()));
        else
            QCOMPARE(selection, qMakePair(begin, end));
    }

private slots:
    // Assigning a new prompter drops the recorded messages and also the m_onMessage handler. One
    // test installs a handler that refers to its own local variable, which must not be called
    // after that test has ended.
    void init() { m_prompter = CScriptedPrompter(); }

    void cleanup()
    {
        // Runs after a failed test too. A timer still waiting would otherwise act on the first
        // menu of a later test, using references to variables that no longer exist.
        delete m_pMenuTimer;
        m_pRig.reset();
    }

    void opensOnTheReplacePageWithItsDefaults()
    {
        QVERIFY(Open());
        QCOMPARE(Dialog().windowTitle(), QStringLiteral("Add new rule"));
        QVERIFY(!Dialog().windowIcon().isNull());
        QCOMPARE(TypeBox()->count(), 3);
        QCOMPARE(TypeBox()->itemText(0), QStringLiteral("Replace"));
        QCOMPARE(TypeBox()->itemText(1), QStringLiteral("Crop"));
        QCOMPARE(TypeBox()->itemText(2), QStringLiteral("Case"));
        QCOMPARE(TypeBox()->currentIndex(), 0);
        QCOMPARE(QApplication::focusWidget(), TypeBox());
        QVERIFY(m_pRig->replace.isVisible());
        QVERIFY(!m_pRig->crop.isVisible());
        QVERIFY(!m_pRig->casePage.isVisible());
        QCOMPARE(m_pRig->replace.geometry(), Dialog().GetDlgItem(IDC_PAGEAREA)->geometry());

        // Both fields agree because the new rule has an empty search text, which changes nothing.
        QCOMPARE(Sample(), QStringLiteral("No filename"));
        QCOMPARE(Preview(), QStringLiteral("No filename"));
        QVERIFY(Replace<QCheckBox>(IDC_MATCHCASE)->isChecked());
        QVERIFY(!Replace<QCheckBox>(IDC_REGEXP)->isChecked());
        QVERIFY(!Replace<QCheckBox>(IDC_REPLACEONCE)->isChecked());
        // The snippets are pieces of regular expressions, so their buttons stay disabled until
        // that box is ticked.
        QVERIFY(!Replace<CMenuButton>(IDC_SEARCHMENU)->isEnabled());
        QVERIFY(!Replace<CMenuButton>(IDC_REPLACEMENU)->isEnabled());
        CReplaceRule* rule = ReplaceRule();
        QVERIFY(rule);
        QVERIFY(rule->GetSearch().IsEmpty() && rule->GetReplace().IsEmpty());
        // The rule stores the opposite of the box: "Match Case" ticked means IsSkipCase is false.
        QVERIFY(!rule->IsRegExp() && !rule->IsSkipCase() && !rule->IsReplaceOnce());
    }

    void replaceSettingsReachTheRuleAndThePreviewAtEachChange()
    {
        QVERIFY(Open("Foo foo.FOO"));
        QLineEdit* search = Replace<QLineEdit>(IDC_SEARCH);
        QLineEdit* replacement = Replace<QLineEdit>(IDC_REPLACE);

        // Every keystroke counts; "Match Case" is ticked at first.
        const struct
        {
            QLineEdit* edit;
            char key;
            const char* preview;
        } keys[] = {
            {search, 'F', "oo foo.OO"},
            {search, 'o', "o foo.FOO"},
            {replacement, 'x', "xo foo.FOO"},
            {replacement, 'y', "xyo foo.FOO"},
        };
        // The rows build on each other and depend on their order. With the replacement still
        // empty, F is deleted in both places. "Fo" then matches the first word alone, since "FOO"
        // differs in case, and x and y appear in front of the remaining o.
        for (const auto& k : keys)
        {
            // The default focus reason does not select the text, so each key is appended: "F"
            // becomes "Fo". Type would replace the text instead.
            k.edit->setFocus();
            QTest::keyClick(k.edit, k.key);
            QCOMPARE(Preview(), QString::fromUtf8(k.preview));
        }

        Click(Replace<QCheckBox>(IDC_MATCHCASE));
        // Without regard to case "Fo" is found three times, as Fo, fo and FO. The last capital O
        // is not part of the match and stays.
        QCOMPARE(Preview(), QStringLiteral("xyo xyo.xyO"));
        QVERIFY(ReplaceRule()->IsSkipCase());
        Click(Replace<QCheckBox>(IDC_REPLACEONCE));
        QCOMPARE(Preview(), QStringLiteral("xyo foo.FOO"));
        QVERIFY(ReplaceRule()->IsReplaceOnce());

        CReplaceRule* rule = ReplaceRule();
        QCOMPARE(ToQString(rule->GetSearch()), QStringLiteral("Fo"));
        QCOMPARE(ToQString(rule->GetReplace()), QStringLiteral("xy"));
        QVERIFY(!rule->IsRegExp());
        Click(Replace<QCheckBox>(IDC_MATCHCASE));
        QVERIFY(!ReplaceRule()->IsSkipCase());
        // The preview is the same as before this click, because the first match is "Fo" with or
        // without regard to case. That is why the rule's flag is checked separately.
        QCOMPARE(Preview(), QStringLiteral("xyo foo.FOO"));
    }

    // A sample the pattern cannot finish on within its bound says so in the preview.
    void aSampleThatNeedsTooMuchWorkIsMarked()
    {
        QVERIFY(Open("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!"));
        TickRegExp();
        QLineEdit* search = Replace<QLineEdit>(IDC_SEARCH);
        auto* preview = Dialog().GetItem<QLineEdit>(IDC_PREVIEWNAME);
        // The mark has two parts, an icon shown as an action inside the preview field and a
        // tooltip that explains it. Both have to be there, and the icon has to be visible.
        const auto marked = [&]
        {
            const QList<QAction*> actions = preview->actions();
            return !actions.isEmpty() && actions.front()->isVisible() &&
                   preview->toolTip() ==
                       QStringLiteral("The pattern needs too much work on this name");
        };
        // The nested repeats can divide the run of a's in a vast number of ways, and the "!" at
        // the end makes them all fail, so the work about doubles with each further a. The name is
        // then shown unchanged. setText delivers the pattern in one change, without its unfinished
        // prefixes.
        search->setText(QStringLiteral("(a+)+$"));
        QCOMPARE(Preview(), QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!"));
        QVERIFY(marked());
        const QString dir = qEnvironmentVariable("KELVANE_SCREENSHOT_DIR", QDir::tempPath());
        QVERIFY(Dialog().grab().save(dir + QStringLiteral("/rule-dialog-too-much-work.png")));
        // A pattern that finishes must also take the mark away again. The whole run is one match
        // and the replacement is empty, so "!" remains.
        search->setText(QStringLiteral("a+"));
        QCOMPARE(Preview(), QStringLiteral("!"));
        QVERIFY(!marked());
    }

    void regularExpressionEnablesTheSnippetButtonsAndRulesTheMatching()
    {
        QVERIFY(Open("IMG_0042.jpg"));
        Type(Replace<QLineEdit>(IDC_SEARCH), QStringLiteral("[0-9]+"));
        Type(Replace<QLineEdit>(IDC_REPLACE), QStringLiteral("#"));
        QCOMPARE(Preview(), QStringLiteral("IMG_0042.jpg")); // taken literally

        TickRegExp();
        QVERIFY(Replace<CMenuButton>(IDC_SEARCHMENU)->isEnabled());
        QVERIFY(Replace<CMenuButton>(IDC_REPLACEMENU)->isEnabled());
        QVERIFY(ReplaceRule()->IsRegExp());
        // The expected text comes from a rule built directly with the same settings. The test thus
        // compares the dialog with the rule class and does not itself decide what the pattern
        // should yield.
        const CReplaceRule expected("[0-9]+", "#", true, false, false);
        QCOMPARE(Preview(), ToQString(expected.Apply("IMG_0042.jpg")));

        // A pattern that does not compile leaves the name alone and says nothing.
        Type(Replace<QLineEdit>(IDC_SEARCH), QStringLiteral("(0"));
        QCOMPARE(Preview(), QStringLiteral("IMG_0042.jpg"));
        QVERIFY(m_prompter.m_messages.empty());

        // Clearing the box disables the buttons again but leaves both texts alone, even the one
        // that does not compile as a pattern.
        Click(Replace<QCheckBox>(IDC_REGEXP));
        QVERIFY(!Replace<CMenuButton>(IDC_SEARCHMENU)->isEnabled());
        QVERIFY(!Replace<CMenuButton>(IDC_REPLACEMENU)->isEnabled());
        QCOMPARE(Replace<QLineEdit>(IDC_SEARCH)->text(), QStringLiteral("(0"));
        QCOMPARE(Replace<QLineEdit>(IDC_REPLACE)->text(), QStringLiteral("#"));
        QVERIFY(!ReplaceRule()->IsRegExp());

        // The rule is not validated: "Add Rule" takes it as it stands.
        TickRegExp();
        Click(Dialog().GetItem<QPushButton>(IDOK));
        // The rig owns the dialog, so its result and its rule can still be read after it has
        // closed.
        QCOMPARE(Dialog().result(), int(QDialog::Accepted));
        QCOMPARE(ToQString(ReplaceRule()->GetSearch()), QStringLiteral("(0"));
        QVERIFY(ReplaceRule()->IsRegExp());
    }

    void snippetGoesInAtTheCaretOrOverTheSelection()
    {
        QVERIFY(Open("IMG_0042.jpg"));
        TickRegExp();
        QLineEdit* search = Replace<QLineEdit>(IDC_SEARCH);
        Type(search, QStringLiteral("ab"));

        // From elsewhere on the page: the caret of the search field is where it goes.
        Replace<QLineEdit>(IDC_REPLACE)->setFocus(Qt::MouseFocusReason);
        ChooseSnippet(IDC_SEARCHMENU, 32780); // Character in Group
        QCOMPARE(search->text(), QStringLiteral("ab[]"));
        QTRY_COMPARE(QApplication::focusWidget(), search);
        // The caret ends up behind the closing bracket, at 4 in "ab[]", and not between the
        // brackets.
        QCOMPARE(Selection(search), qMakePair(4, 4));
        // The insertion leaves nothing to undo, so the "ab" typed before it cannot be undone
        // either.
        QVERIFY(!search->isUndoAvailable());
        QCOMPARE(ToQString(ReplaceRule()->GetSearch()), QStringLiteral("ab[]"));

        // Over a selection made with the keyboard, the caret then behind the snippet.
        Type(search, QStringLiteral("IMG_0042"));
        // From the end at 8, Left moves the caret to 7, and three steps with Shift take it to 4.
        // The selection is then 4 to 7, which is "004", with the caret at its beginning.
        QTest::keyClick(search, Qt::Key_Left);
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(search, Qt::Key_Left, Qt::ShiftModifier);
        QCOMPARE(search->selectedText(), QStringLiteral("004"));
        ChooseSnippet(IDC_SEARCHMENU, 32793); // Decimal Digit
        QCOMPARE(search->text(), QStringLiteral("IMG_[0-9]2"));
        // The five characters of "[0-9]" go in at 4, so the caret stands at 9, in front of the 2
        // that was not selected.
        QCOMPARE(Selection(search), qMakePair(9, 9));
        QTRY_COMPARE(QApplication::focusWidget(), search);

        QLineEdit* replacement = Replace<QLineEdit>(IDC_REPLACE);
        Type(replacement, QStringLiteral("x"));
        ChooseSnippet(IDC_REPLACEMENU, 32799); // Tagged Expression 1
        QCOMPARE(replacement->text(), QStringLiteral("x\\1"));
        // The first insertion left the caret at the end, so this one is appended without the field
        // being touched in between.
        ChooseSnippet(IDC_REPLACEMENU, 32798); // Replaced Text
        QCOMPARE(replacement->text(), QStringLiteral("x\\1\\0"));
        QTRY_COMPARE(QApplication::focusWidget(), replacement);
        const CReplaceRule expected("IMG_[0-9]2", "x\\1\\0", true, false, false);
        QCOMPARE(Preview(), ToQString(expected.Apply("IMG_0042.jpg")));
    }

    void altDownInAFieldDropsItsSnippetMenu()
    {
        QVERIFY(Open("IMG_0042.jpg"));
        QLineEdit* replacement = Replace<QLineEdit>(IDC_REPLACE);
        replacement->setFocus();
        // No action is queued for a menu here because none may open. The key must not leave
        // anything in the field either.
        QTest::keyClick(replacement, Qt::Key_Down, Qt::AltModifier); // no regular expression
        QCOMPARE(replacement->text(), QString());

        TickRegExp();
        replacement->setFocus();
        OnNextMenu(
            [](QMenu* menu)
            {
                QTest::mouseClick(menu, Qt::LeftButton, {},
                                  menu->actionGeometry(MenuItem(menu, 32800)).center());
            });
        QTest::keyClick(replacement, Qt::Key_Down, Qt::AltModifier);
        ActivateAfterMenu();
        QCOMPARE(replacement->text(), QStringLiteral("\\2"));
        QTRY_COMPARE(QApplication::focusWidget(), replacement);
    }

    void snippetMenusDropAtTheButtonsRightEdgeWithTheirItems()
    {
        QVERIFY(Open());
        Dialog().move(0, 0); // room for the menus on the right
        TickRegExp();
        struct
        {
            int button;
            QString title;
            QStringList texts;
        } menus[] = {
            {IDC_SEARCHMENU,
             QStringLiteral("Search Regexp"),
             {"Any Character\t.", "Character in Group\t[ ]", "Character Not in Group\t[^ ]",
              "Beginnging of Line\t^", "End of Line\t$", "Tagged Expression\t( )", "Or\t|",
              "0 or More Matches\t*", "1 or More Matches\t+", "",
              "Alphanumeric Character\t[0-9A-Za-z]", "Alphabetic Character\t[A-Za-z]",
              "Decimal Digit\t[0-9]"}},
            {IDC_REPLACEMENU,
             QStringLiteral("Replace Regexp"),
             {"Replaced Text\t\\0", "Tagged Expression 1\t\\1", "Tagged Expression 2\t\\2",
              "Tagged Expression 3\t\\3", "Tagged Expression 4\t\\4", "Tagged Expression 5\t\\5",
              "Tagged Expression 6\t\\6", "Tagged Expression 7\t\\7", "Tagged Expression 8\t\\8",
              "Tagged Expression 9\t\\9"}},
        };
        for (const auto& expected : menus)
        {
            auto* button = Replace<CMenuButton>(expected.button);
            QPoint at;
            QString title;
            QStringList texts;
            OnNextMenu(
                [&](QMenu* menu)
                {
                    // Copied out while the menu is open and compared after the click has returned.
                    // A failing QCOMPARE in here would return from the lambda alone, before the
                    // menu is closed.
                    at = menu->pos();
                    title = menu->title();
                    // A separator adds an empty text, which is the "" in the expected list, so its
                    // place among the items is checked too.
                    for (const QAction* action : menu->actions())
                        texts << action->text();
                    QTest::keyClick(menu, Qt::Key_Escape);
                });
            Click(button);
            // The width is the first x beyond the button's right edge and -1 is one pixel above
            // its top, both turned into screen coordinates.
            QCOMPARE(at, button->mapToGlobal(QPoint(button->width(), -1)));
            QCOMPARE(title, expected.title);
            QCOMPARE(texts, expected.texts);
        }
    }

    void dismissedMenuChangesNothingAndGivesTheFocusBack()
    {
        QVERIFY(Open("abc"));
        TickRegExp();
        QLineEdit* search = Replace<QLineEdit>(IDC_SEARCH);
        Type(search, QStringLiteral("abcdef"));
        search->setSelection(4, -3); // "bcd", the caret at its start
        const QString preview = Preview();

        OnNextMenu([](QMenu* menu) { QTest::keyClick(menu, Qt::Key_Escape); });
        Click(Replace<CMenuButton>(IDC_SEARCHMENU));
        // The search field has to get the focus back together with its selection, so that a
        // snippet chosen next would still replace "bcd".
        ActivateAfterMenu();
        QCOMPARE(search->text(), QStringLiteral("abcdef"));
        QTRY_COMPARE(QApplication::focusWidget(), search);
        QCOMPARE(search->selectedText(), QStringLiteral("bcd"));
        QCOMPARE(search->selectionStart(), 1);
        QCOMPARE(Preview(), preview);
    }

    void disabledSnippetButtonsIgnoreClicksAndDrawAGreyArrow()
    {
        QVERIFY(Open());
        QLineEdit* search = Replace<QLineEdit>(IDC_SEARCH);
        Type(search, QStringLiteral("ab"));
        for (int id : {IDC_SEARCHMENU, IDC_REPLACEMENU})
        {
            bool shown = false;
            OnNextMenu(
                [&](QMenu* menu)
                {
                    shown = true;
                    menu->close();
                });
            Click(Replace<CMenuButton>(id));
            // 30 ms give the 10 ms timer a few chances to find a menu that should not be there.
            QTest::qWait(30);
            // With no menu the timer would run on for two seconds. It refers to "shown", which
            // ends with this pass of the loop, and the next OnNextMenu would overwrite the only
            // pointer to it.
            delete m_pMenuTimer;
            QVERIFY(!shown);
        }
        QCOMPARE(search->text(), QStringLiteral("ab"));

        // The arrow, in the disabled or the enabled colour, is one solid triangle pointing
        // right at every scale of the screen, and grows with the scale.
        auto* button = Replace<CMenuButton>(IDC_SEARCHMENU);
        // The disabled state comes first, because ticking the box enables the button and nothing
        // here clears it again.
        for (bool enabled : {false, true})
        {
            if (enabled)
                TickRegExp();
            // Taken from the button's own palette, so the check follows the style in use instead
            // of a fixed colour.
            const QColor colour = button->palette().color(
                enabled ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
            // At 1.5 the edges of the arrow fall between device pixels, which the whole scales do
            // not try.
            for (qreal scale : {1.0, 1.5, 2.0, 3.0})
            {
                const QString problem = ArrowProblem(RenderAt(button, scale), colour, scale);
                QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("scale %1, %2: %3")
                                                           .arg(scale)
                                                           .arg(enabled ? "enabled" : "disabled")
                                                           .arg(problem)));
            }
        }
    }

    void caseKindsReachTheRuleAndThePreview()
    {
        QVERIFY(Open());
        ChooseType(CaseIndex);
        QVERIFY(m_pRig->casePage.isVisible());
        QVERIFY(Case<QRadioButton>(IDC_CASELOWER)->isChecked());
        // Merely showing the page changes the preview, since lowercase is its default kind.
        QCOMPARE(Preview(), QStringLiteral("no filename"));
        const struct
        {
            int id;
            CaseKind kind;
            const char* preview;
        } kinds[] = {
            {IDC_CASEUPPER, CaseUpper, "NO FILENAME"},
            {IDC_CASESENTENCE, CaseSentence, "No filename"},
            {IDC_CASEWORD, CaseWord, "No Filename"},
            {IDC_CASELOWER, CaseLower, "no filename"},
        };
        // Lowercase is already chosen at the start, so it comes last in the table, where its click
        // really changes something.
        for (const auto& k : kinds)
        {
            Click(Case<QRadioButton>(k.id));
            QCOMPARE(CaseRule()->GetKind(), k.kind);
            QCOMPARE(Preview(), QString::fromUtf8(k.preview));
        }

        // The arrow keys move through the group, and each move is a click.
        Case<QRadioButton>(IDC_CASELOWER)->setFocus(Qt::TabFocusReason);
        // Sent to the widget that has the focus, as a real key would be. Uppercase is the
        // neighbour that Down reaches from lowercase.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QCOMPARE(CaseRule()->GetKind(), CaseUpper);
        QCOMPARE(Preview(), QStringLiteral("NO FILENAME"));
    }

    void switchingPagesKeepsEachPagesSettings()
    {
        QVERIFY(Open("Summer Trip.jpeg"));
        Type(Replace<QLineEdit>(IDC_SEARCH), QStringLiteral("Trip"));
        Type(Replace<QLineEdit>(IDC_REPLACE), QStringLiteral("Walk"));
        Click(Replace<QCheckBox>(IDC_REPLACEONCE));
        QCOMPARE(Preview(), QStringLiteral("Summer Walk.jpeg"));

        ChooseType(CropIndex);
        QCOMPARE(Dialog().GetCurrentPage(), int(CropIndex));
        // The preview starts again from the sample: the page's own rule is applied to "Summer
        // Trip.jpeg", not to the result of the Replace page.
        QCOMPARE(Preview(), QStringLiteral("Summer Trip.jpeg")); // Crop 0 from the left
        // Seven characters from the left are "Summer" and the space after it.
        Type(Crop<QLineEdit>(IDC_COUNT), QStringLiteral("7"));
        QCOMPARE(Preview(), QStringLiteral("Trip.jpeg"));

        ChooseType(CaseIndex);
        Click(Case<QRadioButton>(IDC_CASEUPPER));
        QCOMPARE(Preview(), QStringLiteral("SUMMER TRIP.JPEG"));

        ChooseType(ReplaceIndex);
        QVERIFY(m_pRig->replace.isVisible() && !m_pRig->casePage.isVisible());
        QCOMPARE(Replace<QLineEdit>(IDC_SEARCH)->text(), QStringLiteral("Trip"));
        QCOMPARE(Replace<QLineEdit>(IDC_REPLACE)->text(), QStringLiteral("Walk"));
        QVERIFY(Replace<QCheckBox>(IDC_REPLACEONCE)->isChecked());
        QVERIFY(Replace<QCheckBox>(IDC_MATCHCASE)->isChecked());
        QCOMPARE(Preview(), QStringLiteral("Summer Walk.jpeg"));

        ChooseType(CropIndex);
        // The count must survive the visit to two other pages, and the preview has to be worked
        // out from it again.
        QCOMPARE(Crop<QLineEdit>(IDC_COUNT)->text(), QStringLiteral("7"));
        QCOMPARE(Preview(), QStringLiteral("Trip.jpeg"));
        ChooseType(CaseIndex);
        QVERIFY(Case<QRadioButton>(IDC_CASEUPPER)->isChecked());
        QCOMPARE(Preview(), QStringLiteral("SUMMER TRIP.JPEG"));

        // Only the shown page's rule is added; Enter in a page is "Add Rule".
        QTest::keyClick(Case<QRadioButton>(IDC_CASEUPPER), Qt::Key_Return);
        // The key was sent to a radio button, so the page has to let Return through to the
        // dialog's default button.
        QVERIFY(!Dialog().isVisible());
        QCOMPARE(Dialog().result(), int(QDialog::Accepted));
        QVERIFY(CaseRule());
        QCOMPARE(CaseRule()->GetKind(), CaseUpper);
    }

    void cropNumbersReachTheRuleAndHighlightWhatGoes()
    {
        QVERIFY(Open("IMG_0042.jpg"));
        ChooseType(CropIndex);
        QVERIFY(Crop<QRadioButton>(IDC_CROPLEFT)->isChecked());
        QCOMPARE(Crop<QLineEdit>(IDC_COUNT)->text(), QStringLiteral("0"));
        QCOMPARE(Crop<QLineEdit>(IDC_START)->text(), QStringLiteral("0"));
        // The pick field shows the sample itself. What the rule would remove is shown as a
        // selection in it.
        QCOMPARE(PickEdit()->text(), QStringLiteral("IMG_0042.jpg"));
        QVERIFY(!PickEdit()->hasSelectedText());
        // Only the type box has the focus, and no field looks as if it had.
        QCOMPARE(QApplication::focusWidget(), TypeBox());
        QVERIFY(!Crop<QLineEdit>(IDC_COUNT)->hasSelectedText());

        const struct
        {
            int side;
            const char* count;
            const char* start;
            int begin;
            int end;
            const char* preview;
        } cases[] = {
            {IDC_CROPLEFT, "4", "0", 0, 4, "0042.jpg"},
            {IDC_CROPLEFT, "3", "5", 5, 8, "IMG_0.jpg"},
            {IDC_CROPRIGHT, "3", "5", 4, 7, "IMG_2.jpg"},    // the mirrored place
            {IDC_CROPRIGHT, "50", "4", 0, 8, ".jpg"},        // runs out at the beginning
            {IDC_CROPLEFT, "50", "4", 4, 12, "IMG_"},        // runs out at the end
            {IDC_CROPLEFT, "2", "20", 0, 0, "IMG_0042.jpg"}, // beyond the end: nothing
            {IDC_CROPRIGHT, "2", "20", 0, 0, "IMG_0042.jpg"},
            {IDC_CROPRIGHT, "0", "3", 0, 0, "IMG_0042.jpg"},
        };
        for (const auto& c : cases)
        {
            if (!Crop<QRadioButton>(c.side)->isChecked())
                Click(Crop<QRadioButton>(c.side));
            // While the count is typed, the start still has the value of the row before. The page
            // passes through such mixed states, and only the final one is compared.
            Type(Crop<QLineEdit>(IDC_COUNT), QString::fromUtf8(c.count));
            Type(Crop<QLineEdit>(IDC_START), QString::fromUtf8(c.start));
            // The name has 12 characters. From the right with start 5 and count 3, the range ends
            // at 12 - 5 = 7 and begins at 4, so "004" goes. With start 4 and count 50 it ends at 8
            // and is cut off at 0, which leaves ".jpg".
            CheckCropHighlight(c.begin, c.end);
            QCOMPARE(Preview(), QString::fromUtf8(c.preview));
            QCOMPARE(CropRule()->GetSide(), c.side == IDC_CROPLEFT ? CropLeft : CropRight);
            // The rule keeps the number as entered, 50 for instance, although fewer characters can
            // be removed. The limit is applied when the range is worked out.
            QCOMPARE(CropRule()->GetCount(), QString::fromUtf8(c.count).toInt());
            QCOMPARE(CropRule()->GetStart(), QString::fromUtf8(c.start).toInt());
        }
        QVERIFY(m_prompter.m_messages.empty());
    }

    void upDownArrowsStepTheNumbers()
    {
        QVERIFY(Open("IMG_0042.jpg"));
        ChooseType(CropIndex);
        auto* countSpin = Crop<CUpDown>(IDC_COUNTSPIN);
        auto* startSpin = Crop<CUpDown>(IDC_STARTSPIN);
        QCOMPARE(countSpin->GetBuddy(), Crop<QLineEdit>(IDC_COUNT));
        QCOMPARE(startSpin->GetBuddy(), Crop<QLineEdit>(IDC_START));
        // QRect::right is the last column inside the rectangle, so adding 1 means that the up-down
        // touches the field with neither gap nor overlap.
        QCOMPARE(countSpin->geometry().left(), Crop<QLineEdit>(IDC_COUNT)->geometry().right() + 1);

        Click(Arrow(countSpin, Qt::UpArrow));
        Click(Arrow(countSpin, Qt::UpArrow));
        QCOMPARE(Crop<QLineEdit>(IDC_COUNT)->text(), QStringLiteral("2"));
        QCOMPARE(Preview(), QStringLiteral("G_0042.jpg"));
        Click(Arrow(startSpin, Qt::UpArrow));
        QCOMPARE(Crop<QLineEdit>(IDC_START)->text(), QStringLiteral("1"));
        QCOMPARE(Preview(), QStringLiteral("I_0042.jpg"));
        CheckCropHighlight(1, 3);

        // The arrow keys in a field step it too; the bottom of the range holds.
        Crop<QLineEdit>(IDC_START)->setFocus();
        QTest::keyClick(Crop<QLineEdit>(IDC_START), Qt::Key_Down);
        QTest::keyClick(Crop<QLineEdit>(IDC_START), Qt::Key_Down);
        // The first Down takes 1 to 0 and the second has no effect, so the number does not turn
        // negative.
        QCOMPARE(Crop<QLineEdit>(IDC_START)->text(), QStringLiteral("0"));
        QCOMPARE(Preview(), QStringLiteral("G_0042.jpg"));
        // The key takes the count to 3 and the arrow takes it back to 2, so both work on the same
        // number.
        QTest::keyClick(Crop<QLineEdit>(IDC_COUNT), Qt::Key_Up);
        Click(Arrow(countSpin, Qt::DownArrow));
        QCOMPARE(CropRule()->GetCount(), 2);

        // A big typed number goes on up, by the key and by the arrow.
        Type(Crop<QLineEdit>(IDC_COUNT), QStringLiteral("99999"));
        QTest::keyClick(Crop<QLineEdit>(IDC_COUNT), Qt::Key_Up);
        QCOMPARE(Crop<QLineEdit>(IDC_COUNT)->text(), QStringLiteral("100000"));
        Click(Arrow(countSpin, Qt::UpArrow));
        QCOMPARE(Crop<QLineEdit>(IDC_COUNT)->text(), QStringLiteral("100001"));
        QCOMPARE(CropRule()->GetCount(), 100001);
        // A count beyond the length of the name removes all of it, and the preview is empty. That
        // is no reason for a message.
        QCOMPARE(Preview(), QStringLiteral(""));
        QVERIFY(m_prompter.m_messages.empty());
    }

    void smartcropPickOnEitherSideRemovesExactlyTheSelection()
    {
        QVERIFY(Open("IMG_0042.jpg"));
        ChooseType(CropIndex);
        QLineEdit* count = Crop<QLineEdit>(IDC_COUNT);
        QLineEdit* start = Crop<QLineEdit>(IDC_START);

        Drag(PickEdit(), 5, 8);
        // Counting from the left, a selection from 5 to 8 gives its length 3 as the count and its
        // beginning 5 as the start.
        QCOMPARE(count->text(), QStringLiteral("3"));
        QCOMPARE(start->text(), QStringLiteral("5"));
        QCOMPARE(Preview(), QStringLiteral("IMG_0.jpg"));
        CheckCropHighlight(5, 8);

        // The other side keeps the numbers; the highlight moves to the mirrored place.
        Click(Crop<QRadioButton>(IDC_CROPRIGHT));
        QCOMPARE(count->text(), QStringLiteral("3"));
        QCOMPARE(start->text(), QStringLiteral("5"));
        CheckCropHighlight(4, 7);
        QCOMPARE(Preview(), QStringLiteral("IMG_2.jpg"));

        Drag(PickEdit(), 5, 8);
        QCOMPARE(count->text(), QStringLiteral("3"));
        // Counting from the right, the start is the distance from the end of the selection to the
        // end of the name: 12 - 8 = 4. The same characters go as in the first pick.
        QCOMPARE(start->text(), QStringLiteral("4"));
        QCOMPARE(Preview(), QStringLiteral("IMG_0.jpg"));
        QCOMPARE(CropRule()->GetSide(), CropRight);
        QCOMPARE(CropRule()->GetStart(), 4);

        // A drag from right to left is the same pick.
        Drag(PickEdit(), 8, 5);
        // The numbers come from the two ends in order, so it does not matter at which of them the
        // caret stands.
        QCOMPARE(start->text(), QStringLiteral("4"));
        QCOMPARE(Preview(), QStringLiteral("IMG_0.jpg"));

        // A click without a selection: nothing to remove, the caret gives the start.
        QTest::mouseClick(PickEdit(), Qt::LeftButton, {}, CaretPoint(PickEdit(), 3));
        QCOMPARE(count->text(), QStringLiteral("0"));
        // The caret at 3 is 12 - 3 = 9 characters away from the right end. The count is 0, so
        // nothing is removed.
        QCOMPARE(start->text(), QStringLiteral("9"));
        QCOMPARE(Preview(), QStringLiteral("IMG_0042.jpg"));
        Click(Crop<QRadioButton>(IDC_CROPLEFT));
        QTest::mouseClick(PickEdit(), Qt::LeftButton, {}, CaretPoint(PickEdit(), 10));
        // Back on the left side the position of the caret is itself the start.
        QCOMPARE(start->text(), QStringLiteral("10"));
        QVERIFY(!PickEdit()->hasSelectedText());
        QVERIFY(m_prompter.m_messages.empty());
    }

    void smartcropSelectionGrowsBackwardsWithShiftLeft()
    {
        QVERIFY(Open("IMG_0042.jpg"));
        ChooseType(CropIndex);
        // The click puts the anchor at 8, and each step with Shift then moves the caret to the
        // left, down to 5. The start has to follow the lower end, not the anchor.
        QTest::mouseClick(PickEdit(), Qt::LeftButton, {}, CaretPoint(PickEdit(), 8));
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(PickEdit(), Qt::Key_Left, Qt::ShiftModifier);
        QCOMPARE(Crop<QLineEdit>(IDC_COUNT)->text(), QStringLiteral("3"));
        QCOMPARE(Crop<QLineEdit>(IDC_START)->text(), QStringLiteral("5"));
        QCOMPARE(PickEdit()->selectedText(), QStringLiteral("042"));
        QCOMPARE(Preview(), QStringLiteral("IMG_0.jpg"));
    }

    void smartcropReportsOnlyRealChangesOfTheSelection()
    {
        QVERIFY(Open("IMG_0042.jpg"));
        ChooseType(CropIndex);
        // Counts the signal by which the field reports a pick, so the test can tell a reported
        // change from a highlight that only looks different.
        QSignalSpy picks(PickEdit(), &CPickEdit::picked);

        // The last known selection starts as 0 to 0.
        QTest::mouseClick(PickEdit(), Qt::LeftButton, {}, CaretPoint(PickEdit(), 0));
        QCOMPARE(picks.count(), 0);
        QCOMPARE(Crop<QLineEdit>(IDC_START)->text(), QStringLiteral("0"));

        // Keys that move the caret or the selection are picks; others are not.
        QTest::keyClick(PickEdit(), Qt::Key_Right);
        QCOMPARE(picks.count(), 1);
        QCOMPARE(Crop<QLineEdit>(IDC_START)->text(), QStringLiteral("1"));
        QTest::keyClick(PickEdit(), Qt::Key_Right, Qt::ShiftModifier);
        QTest::keyClick(PickEdit(), Qt::Key_Right, Qt::ShiftModifier);
        // One report for each step with Shift: the selection grows to 1 to 2 and then to 1 to 3.
        QCOMPARE(picks.count(), 3);
        QCOMPARE(Crop<QLineEdit>(IDC_COUNT)->text(), QStringLiteral("2"));
        QCOMPARE(Preview(), QStringLiteral("I_0042.jpg"));
        // The field is there for picking, not for editing, so a letter key may change neither the
        // name nor the numbers.
        QTest::keyClick(PickEdit(), Qt::Key_X);
        QTest::keyClick(PickEdit(), Qt::Key_Shift);
        QCOMPARE(picks.count(), 3);
        QCOMPARE(PickEdit()->text(), QStringLiteral("IMG_0042.jpg"));

        // A highlight the page places is not a pick, even where it differs from the numbers.
        Type(Crop<QLineEdit>(IDC_COUNT), QStringLiteral("50"));
        // The highlight stops at the end of the name, 12. Taken for a pick, it would turn the
        // count of 50 into 11, which the bare Shift key below must not cause.
        CheckCropHighlight(1, 12);
        PickEdit()->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(PickEdit(), Qt::Key_Shift);
        QCOMPARE(picks.count(), 3);
        QCOMPARE(Crop<QLineEdit>(IDC_COUNT)->text(), QStringLiteral("50"));

        // Reaching the field by Tab shows what the rule removes, here nothing at all.
        Type(Crop<QLineEdit>(IDC_COUNT), QStringLiteral("0"));
        Crop<QLineEdit>(IDC_START)->setFocus(Qt::TabFocusReason);
        // QLineEdit selects its whole text when it is reached by Tab. The highlight has to replace
        // that selection, or the next key would report the entire name as picked.
        QTest::keyClick(Crop<QLineEdit>(IDC_START), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), PickEdit());
        QVERIFY(!PickEdit()->hasSelectedText());
        QTest::keyClick(PickEdit(), Qt::Key_Shift);
        QCOMPARE(picks.count(), 3);
        QCOMPARE(Crop<QLineEdit>(IDC_COUNT)->text(), QStringLiteral("0"));
        QCOMPARE(Preview(), QStringLiteral("IMG_0042.jpg"));

        // Leaving the field keeps the highlight visible.
        Drag(PickEdit(), 1, 4);
        // A whole drag counts as one pick, however many positions the mouse passes.
        QCOMPARE(picks.count(), 4);
        Crop<QLineEdit>(IDC_START)->setFocus(Qt::MouseFocusReason);
        CheckCropHighlight(1, 4);
    }

    void smartcropCountsCharactersNotUtf16Units()
    {
        // Two emoji outside the BMP, a precomposed and a combining accent.
        const char* sample = "\xc3\x87"
                             "a \xf0\x9f\x98\x80 ve\xcc\x81 \xf0\x9f\x8e\x89.txt";
        // The literal is split after \x87 because a hex escape takes in the hex digits that follow
        // it, and the letter a is one of them.
        QVERIFY(Open(sample));
        ChooseType(CropIndex);
        const QString text = QString::fromUtf8(sample);
        QCOMPARE(PickEdit()->text(), text);
        const CString chars(sample);
        // Counted in code points: each emoji is one and the combining accent is one of its own.
        // The same text has 16 UTF-16 units in the edit, so the two counts drift apart behind the
        // first emoji.
        QCOMPARE(chars.GetLength(), 14);

        // Numbers to highlight: the party popper is character 9, units 10 and 11.
        Type(Crop<QLineEdit>(IDC_COUNT), QStringLiteral("1"));
        Type(Crop<QLineEdit>(IDC_START), QStringLiteral("9"));
        // The one character is selected with both of its units. Half a surrogate pair would not be
        // a valid text.
        QCOMPARE(PickEdit()->selectedText(), QStringLiteral("\U0001F389"));
        CheckCropHighlight(10, 12);
        QCOMPARE(Preview(), ToQString(CCropRule(CropLeft, 1, 9).Apply(chars)));
        Click(Crop<QRadioButton>(IDC_CROPRIGHT));
        Type(Crop<QLineEdit>(IDC_START), QStringLiteral("4"));
        // From the right the same emoji is reached with start 4, for the four characters of ".txt"
        // that follow it.
        CheckCropHighlight(10, 12);
        QCOMPARE(Preview(), ToQString(CCropRule(CropRight, 1, 4).Apply(chars)));

        // A pick to numbers: from the grinning face to the accented e, on both sides.
        const int from = static_cast<int>(text.indexOf(QStringLiteral("\U0001F600")));
        // The accent is at unit 8. Adding 1 gives the end behind it, so the drag takes the e and
        // its accent together.
        const int to = static_cast<int>(text.indexOf(QStringLiteral("\u0301"))) + 1;
        QCOMPARE(from, 3);
        QCOMPARE(to, 9);
        Click(Crop<QRadioButton>(IDC_CROPLEFT));
        Drag(PickEdit(), from, to);
        // Units 3 to 9 hold five characters: the emoji, a space, v, e and the accent. The start
        // stays 3, as nothing before it takes two units.
        QCOMPARE(Crop<QLineEdit>(IDC_COUNT)->text(), QStringLiteral("5"));
        QCOMPARE(Crop<QLineEdit>(IDC_START)->text(), QStringLiteral("3"));
        // Two spaces meet here, the one in front of the picked text and the one behind it.
        const QString rest = QStringLiteral("\u00c7a  \U0001F389.txt");
        QCOMPARE(Preview(), rest);
        CheckCropHighlight(from, to);

        Click(Crop<QRadioButton>(IDC_CROPRIGHT));
        Drag(PickEdit(), from, to);
        QCOMPARE(Crop<QLineEdit>(IDC_COUNT)->text(), QStringLiteral("5"));
        // Eight of the 14 characters lie before the end of the pick, which leaves 14 - 8 = 6
        // behind it.
        QCOMPARE(Crop<QLineEdit>(IDC_START)->text(), QStringLiteral("6"));
        QCOMPARE(Preview(), rest);
        CheckCropHighlight(from, to);
    }

    void numberFieldWithoutAWholeNumberAsksAndRefusesTheSwitch()
    {
        QVERIFY(Open("IMG_0042.jpg"));
        ChooseType(CropIndex);
        QLineEdit* count = Crop<QLineEdit>(IDC_COUNT);
        QLineEdit* start = Crop<QLineEdit>(IDC_START);
        Type(count, QStringLiteral("3"));
        Type(start, QStringLiteral("1"));
        QCOMPARE(Preview(), QStringLiteral("I0042.jpg"));

        // A real box takes the activation while it is open; the dialog gets it back after.
        bool backActive = false;
        // Called for each message. The handler shows a window of its own, so the dialog loses the
        // activation and gets it back, as it would with a real message box.
        m_prompter.m_onMessage = [this, &backActive]
        {
            // Cleared first, so the check below speaks of the latest message and not of an earlier
            // one.
            backActive = false;
            QWidget box;
            box.show();
            box.activateWindow();
            if (QTest::qWaitForWindowActive(&box))
            {
                box.hide();
                Dialog().activateWindow();
                backActive = QTest::qWaitForWindowActive(&Dialog());
            }
        };
        // Digits only, but far above 2147483647, the largest 32-bit int. It is refused with the
        // same message as an empty field.
        const QString tooBig = QStringLiteral("99999999999");
        for (const QString& text : {QString(), tooBig})
        {
            // Starts the count again for each text: one message for the change and a second for
            // the attempt to leave the page.
            m_prompter.m_messages.clear();
            if (text.isEmpty())
                Type(start, text);
            else
                Paste(start, text);
            QCOMPARE(m_prompter.m_messages.size(), std::size_t(1)); // at once
            const CScriptedPrompter::Message& message = m_prompter.m_messages.front();
            QCOMPARE(message.m_caption, QStringLiteral("kelvane"));
            QCOMPARE(message.m_text, QStringLiteral("Please enter an integer."));
            QCOMPARE(message.m_icon, PromptWarning);
            QCOMPARE(Preview(), QStringLiteral("I0042.jpg")); // the earlier values
            QVERIFY(backActive);
            // Events still queued from the window coming and going are handled first, so the
            // highlight is checked in its settled state.
            QApplication::processEvents();
            CheckCropHighlight(1, 4);

            // The switch asks again and is refused. The type box has already moved by then, so it
            // has to be set back to Crop, and the field at fault gets the focus with its text
            // selected, ready to be typed over.
            ChooseType(CaseIndex);
            QCOMPARE(m_prompter.m_messages.size(), std::size_t(2));
            QCOMPARE(Dialog().GetCurrentPage(), int(CropIndex));
            QCOMPARE(TypeBox()->currentIndex(), int(CropIndex));
            QVERIFY(m_pRig->crop.isVisible());
            QVERIFY(!m_pRig->casePage.isVisible());
            QVERIFY(CropRule());
            QCOMPARE(QApplication::focusWidget(), start);
            QCOMPARE(start->selectedText(), text);
            QCOMPARE(start->text(), text);
        }

        // A digit resumes normal updates.
        Type(start, QStringLiteral("2"));
        QCOMPARE(m_prompter.m_messages.size(), std::size_t(2));
        // The new start goes together with the count of 3 still in its field: "G_0" is removed
        // from position 2.
        QCOMPARE(Preview(), QStringLiteral("IM042.jpg"));
        ChooseType(CaseIndex);
        QCOMPARE(Dialog().GetCurrentPage(), int(CaseIndex));

        // "Add Rule" takes the values last saved, and does not save again.
        ChooseType(CropIndex);
        // This brings the third message at once. The rule keeps the count it had before the field
        // was emptied.
        Type(count, QString());
        QCOMPARE(m_prompter.m_messages.size(), std::size_t(3));
        Click(Dialog().GetItem<QPushButton>(IDOK));
        // Still three: leaving by the button does not ask about the empty field, unlike a change
        // of page.
        QCOMPARE(m_prompter.m_messages.size(), std::size_t(3));
        QCOMPARE(Dialog().result(), int(QDialog::Accepted));
        QCOMPARE(CropRule()->GetCount(), 3);
        QCOMPARE(CropRule()->GetStart(), 2);
    }

    void tabGoesThroughTheControlsInTheirOrderOnScreenOnEveryPage()
    {
        QVERIFY(Open("IMG_0042.jpg"));
        // The pages are taken in turn because the controls that can be reached by Tab differ with
        // the page shown.
        for (int page : {int(ReplaceIndex), int(CropIndex), int(CaseIndex)})
        {
            ChooseType(page);
            const QString problem = TabOrderProblem(&Dialog());
            QVERIFY2(problem.isEmpty(),
                     qPrintable(QStringLiteral("page %1: ").arg(page) + problem));
        }
    }

    void addRuleInTheMainWindowAddsOneIndependentCopyEachTime()
    {
        CMainDlg main(m_prompter);
        QVERIFY(main.Create());
        main.show();
        // These are entries in the list only. Nothing is renamed in this test, so the files need
        // not be created.
        main.AddFile("/home/ann/first.JPG");
        main.AddFile("/home/ann/Two Words.txt");
        main.UpdateLists();
        // Extends the rules to the extension. Otherwise the samples and new names below would lack
        // their extensions.
        main.MenuAction(ID_SCOPE_NAMEEXT)->trigger();
        auto* rules = main.GetItem<CListView>(IDC_RULELIST);
        auto* files = main.GetItem<CListView>(IDC_FILELIST);

        // Case: UPPERCASE, then "Add Rule"; the second time on top of the first rule.
        const QString samples[] = {QStringLiteral("Two Words.txt"),
                                   QStringLiteral("TWO WORDS.TXT")};
        // The second sample is already uppercase, because it is the name as the rules in the chain
        // leave it, not the name on disk.
        for (const QString& sample : samples)
        {
            QString seen;
            QString preview;
            bool startedLower = false;
            // Queued before the click on the main window's button and run by the dialog's own
            // event loop. The locals it refers to stay alive, as that click returns after the
            // dialog has closed.
            QTimer::singleShot(0, this,
                               [&]
                               {
                                   auto* dialog =
                                       qobject_cast<CRuleDlg*>(QApplication::activeModalWidget());
                                   // Without a dialog the locals keep their first values, and the
                                   // comparisons after the click fail on them.
                                   if (!dialog)
                                       return;
                                   auto* page = dialog->findChild<CCasePage*>();
                                   seen = dialog->GetItem<QLineEdit>(IDC_SAMPLENAME)->text();
                                   auto* box = dialog->GetItem<QComboBox>(IDC_RULETYPE);
                                   ChooseCasePage(box);
                                   // In the second pass this shows that a new dialog starts from
                                   // its defaults, although the first one was left on uppercase.
                                   startedLower =
                                       page->GetItem<QRadioButton>(IDC_CASELOWER)->isChecked();
                                   Click(page->GetItem<QRadioButton>(IDC_CASEUPPER));
                                   preview = dialog->GetItem<QLineEdit>(IDC_PREVIEWNAME)->text();
                                   Click(dialog->GetItem<QPushButton>(IDOK));
                               });
            Click(main.GetItem<QPushButton>(IDC_ADDRULE));
            QVERIFY(!QApplication::activeModalWidget());
            QCOMPARE(seen, sample);
            QVERIFY(startedLower);
            QCOMPARE(preview, QStringLiteral("TWO WORDS.TXT"));
        }
        QCOMPARE(main.Rules().GetCount(), 2);
        QCOMPARE(rules->GetItemCount(), 2);
        // Two separate objects, so a change to one rule in the chain cannot alter the other.
        QVERIFY(&main.Rules().GetAt(0) != &main.Rules().GetAt(1));
        for (int i = 0; i < 2; ++i)
        {
            const auto* rule = dynamic_cast<const CCaseRule*>(&main.Rules().GetAt(i));
            QVERIFY(rule);
            QCOMPARE(rule->GetKind(), CaseUpper);
            QCOMPARE(ToQString(rules->Model().GetItemText(i, 0)),
                     QStringLiteral("UPPERCASE FILENAME"));
        }
        main.FinishPreview();
        QCOMPARE(ToQString(files->TextModel().GetItemText(0, 1)), QStringLiteral("FIRST.JPG"));
    }

    void cancelInTheMainWindowLeavesTheChainAlone()
    {
        CMainDlg main(m_prompter);
        QVERIFY(main.Create());
        main.show();
        // Gives the chain something to lose. The rule stays alone in the list whichever way the
        // dialog is cancelled.
        main.AddRule(std::make_unique<CCropRule>(CropLeft, 1, 0));
        auto* rules = main.GetItem<CListView>(IDC_RULELIST);

        // With no files the sample is "No filename", and the preview transforms it.
        for (bool byEscape : {false, true})
        {
            QString seen;
            QString preview;
            QTimer::singleShot(
                0, this,
                [&]
                {
                    auto* dialog = qobject_cast<CRuleDlg*>(QApplication::activeModalWidget());
                    if (!dialog)
                        return;
                    seen = dialog->GetItem<QLineEdit>(IDC_SAMPLENAME)->text();
                    ChooseCasePage(dialog->GetItem<QComboBox>(IDC_RULETYPE));
                    auto* page = dialog->findChild<CCasePage*>();
                    Click(page->GetItem<QRadioButton>(IDC_CASEUPPER));
                    preview = dialog->GetItem<QLineEdit>(IDC_PREVIEWNAME)->text();
                    // Escape is pressed in a radio button on the page, so the page has to pass it
                    // on to the dialog. The button is the other way out and must have the same
                    // effect.
                    if (byEscape)
                        QTest::keyClick(page->GetItem<QRadioButton>(IDC_CASEUPPER), Qt::Key_Escape);
                    else
                        Click(dialog->GetItem<QPushButton>(IDCANCEL));
                });
            Click(main.GetItem<QPushButton>(IDC_ADDRULE));
            QVERIFY(!QApplication::activeModalWidget());
            QCOMPARE(seen, QStringLiteral("No filename"));
            QCOMPARE(preview, QStringLiteral("NO FILENAME"));
            QCOMPARE(main.Rules().GetCount(), 1);
            QCOMPARE(rules->GetItemCount(), 1);
            QVERIFY(dynamic_cast<const CCropRule*>(&main.Rules().GetAt(0)));
        }
    }

    void screenshotsOfTheThreePages()
    {
        QVERIFY(Open("IMG_0042 Summer Trip.jpg"));
        const QString dir = qEnvironmentVariable("KELVANE_SCREENSHOT_DIR", QDir::tempPath());
        const auto save = [&](const QWidget* page, const QString& label, const QString& file)
        {
            // Gives pending repaints a moment before the picture is taken.
            QTest::qWait(30);
            // Taken before the checks but saved after them, so a picture without readable text is
            // not written.
            const QImage shot = Dialog().grab().toImage();
            // Missing fonts turn every glyph into a box without an error: text must show.
            QLabel* caption = Label(page, label);
            QVERIFY2(caption, qPrintable(label));
            QVERIFY(Colours(caption->grab().toImage()) > 4);
            QVERIFY(Colours(Dialog().GetDlgItem(IDC_PREVIEWNAME)->grab().toImage()) > 4);
            QVERIFY(shot.save(dir + QLatin1Char('/') + file));
        };

        TickRegExp();
        // The first group takes the number and the second the rest of the name, and the
        // replacement puts them back in the opposite order. That gives the picture a preview which
        // clearly differs from the sample.
        Type(Replace<QLineEdit>(IDC_SEARCH), QStringLiteral("([0-9]+) (.*)"));
        Type(Replace<QLineEdit>(IDC_REPLACE), QStringLiteral("\\2 \\1"));
        save(&m_pRig->replace, QStringLiteral("Search for this text"),
             QStringLiteral("rule-dialog-replace.png"));

        ChooseType(CropIndex);
        // Leaves "IMG_" highlighted, so the picture shows a selection and the numbers that belong
        // to it.
        Drag(PickEdit(), 0, 4);
        save(&m_pRig->crop, QStringLiteral("How many chars?"),
             QStringLiteral("rule-dialog-crop.png"));

        ChooseType(CaseIndex);
        Click(Case<QRadioButton>(IDC_CASEWORD));
        // The label checked by save belongs to the dialog here, not to the page, so the page's own
        // text is checked separately.
        QVERIFY(Colours(Case<QRadioButton>(IDC_CASEWORD)->grab().toImage()) > 4);
        save(&Dialog(), QStringLiteral("Type of Rule"), QStringLiteral("rule-dialog-case.png"));
    }
};

// Written out instead of QTEST_MAIN so that the application name is set before the tests run; the
// message caption they expect is the same word. The application object is made first and destroyed
// last, as widgets need it for as long as they exist.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kelvane"));
    CRuleDlgTest test;
    // The result is the number of failed tests, so the process ends with 0 when none failed.
    return QTest::qExec(&test, argc, argv);
}

#include "RuleDlgTest.moc"
