/*
 * Works the number page with simulated keys and clicks and checks what comes out: field texts,
 * preview, warnings, the resulting CNumberRule and, in the last of the main window tests, files on
 * disk. Page tests call Open first, which builds a fresh dialog with its four pages in m_pRig and
 * walks the type box to the number page; the helper accessors then read that rig. Main window
 * tests build a CMainDlg instead and queue their work with OnRuleDialog before the click that
 * opens the rule dialog. Both kinds share m_prompter, which collects the messages and starts empty
 * in every test.
 */
#include "ruleedit/NumberPage.h"

#include "mainwnd/MainDlg.h"
#include "widgets/ListView.h"
#include "widgets/QtText.h"
#include "widgets/UpDown.h"
#include "rename/ConfirmDlg.h"
#include "res/ResourceIds.h"
#include "ruleedit/CasePage.h"
#include "ruleedit/CropPage.h"
#include "ruleedit/ReplacePage.h"
#include "ruleedit/RuleDlg.h"
#include "rules/NumberRule.h"
#include "tests/support/DropPaths.h"
#include "tests/support/PosixTempDir.h"
#include "tests/support/ScriptedPrompter.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <sys/stat.h>

namespace
{

// Must match the order of the AddPage calls in RuleDlgRig: Replace is 0, Crop 1, Case 2, Number 3.
// It serves both as the entry in the type box and as the page number from GetCurrentPage.
constexpr int kNumberIndex = 3;

// The dialog with its four pages, made and registered as the main window does.
struct RuleDlgRig
{
    explicit RuleDlgRig(CPrompter& prompter)
        : dialog(prompter), replace(prompter), crop(prompter), casePage(prompter), number(prompter)
    {
        // The order of these calls decides the indexes the tests use, such as 1 for Crop in
        // longNumbersAreShownWhole and 2 for Case after the refused switches.
        dialog.AddPage("Replace", &replace, IDD_REPLACEPAGE);
        dialog.AddPage("Crop", &crop, IDD_CROPPAGE);
        dialog.AddPage("Case", &casePage, IDD_CASEPAGE);
        dialog.AddPage("Number", &number, IDD_NUMBERPAGE);
    }

    // Members are destroyed in reverse order, so the pages go before the dialog. A Qt parent
    // deletes the children it still has, and these pages are members that it must not delete.
    CRuleDlg dialog;
    CReplacePage replace;
    CCropPage crop;
    CCasePage casePage;
    CNumberPage number;
};

void Click(QWidget* widget)
{
    QTest::mouseClick(widget, Qt::LeftButton);
}

// One change of the text, as a paste makes it.
void Paste(QLineEdit* edit, const QString& text)
{
    // A single change matters for bad values: typing 21 would pass through 2, a valid digit count,
    // and the earlier preview would already be lost. The system clipboard is overwritten on the
    // way.
    QApplication::clipboard()->setText(text);
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
}

// Replaces the text key by key, so the page sees every intermediate value: 10 arrives as 1 and
// then 10. Empty text needs its own branch, because keyClicks would send no key and leave the
// selected old text in place.
void Type(QLineEdit* edit, const QString& text)
{
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll();
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Backspace);
    else
        QTest::keyClicks(edit, text);
}

// Finds the button by the direction it shows, so it needs no object names. Null comes back if
// there is no such button; callers hand the result straight to Click and so rely on both arrows
// being there.
QToolButton* Arrow(const CUpDown* upDown, Qt::ArrowType type)
{
    for (QToolButton* button : upDown->findChildren<QToolButton*>())
        if (button->arrowType() == type)
            return button;
    return nullptr;
}

bool Exists(const std::string& path)
{
    // lstat does not follow symbolic links, so a dangling link still counts as existing.
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// A file that cannot be opened gives an empty string, which differs from every content the rename
// test expects.
std::string Content(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs on the rule dialog as soon as the main window has opened it.
void OnRuleDialog(QObject* context, std::function<void(CRuleDlg*)> act)
{
    // The click that opens the dialog does not return until the dialog closes, so this has to be
    // queued before it. The zero timer then fires inside the dialog's own event loop. The action
    // must close the dialog, or the click would go on waiting.
    QTimer::singleShot(0, context,
                       [act = std::move(act)]
                       {
                           auto* dialog =
                               qobject_cast<CRuleDlg*>(QApplication::activeModalWidget());
                           QVERIFY(dialog);
                           act(dialog);
                       });
}

// The type box as a user works it: the keyboard, from the first entry.
void ChooseType(QComboBox* box, int index)
{
    box->setFocus(Qt::OtherFocusReason);
    // Home gives a known starting point whatever entry was current. Each Down then selects the
    // next entry, so the pages in between become current in passing and must let themselves be
    // left.
    QTest::keyClick(box, Qt::Key_Home);
    for (int i = 0; i < index; ++i)
        QTest::keyClick(box, Qt::Key_Down);
}

// More than a handful of colours: glyphs were drawn, antialiased, not left blank.
int Colours(const QImage& image)
{
    // Counts distinct pixel values: an evenly filled label gives one, while smoothed glyph edges
    // add many shades.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            colours.insert(image.pixel(x, y));
    return static_cast<int>(colours.size());
}

// The text fits the field without scrolling: no digit is cut off.
bool ShowsWhole(QLineEdit* field, const QString& text)
{
    QStyleOptionFrame option;
    // Rebuilds the style option by hand to ask the style for the field's text area. A frameless
    // field gets line width 0, so that no border is taken off its width.
    option.initFrom(field);
    option.lineWidth = field->hasFrame() ? field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth,
                                                                       &option, field)
                                         : 0;
    const QRect area = field->style()
                           ->subElementRect(QStyle::SE_LineEditContents, &option, field)
                           .marginsRemoved(field->textMargins());
    // QLineEdit keeps two pixels free on each side of its text.
    return field->fontMetrics().horizontalAdvance(text) <= area.width() - 4;
}

} // namespace

class CNumberPageTest : public QObject
{
    Q_OBJECT

private:
    CScriptedPrompter m_prompter;
    // Holds references to m_prompter, so it is declared after it and destroyed first. It stays
    // null in the main window tests, where the helpers below must not be used.
    std::unique_ptr<RuleDlgRig> m_pRig;

    CRuleDlg& Dialog() const { return m_pRig->dialog; }
    QComboBox* TypeBox() const { return Dialog().GetItem<QComboBox>(IDC_RULETYPE); }
    QString Preview() const { return Dialog().GetItem<QLineEdit>(IDC_PREVIEWNAME)->text(); }
    // Looks on the number page, whereas TypeBox and Preview look on the dialog around it.
    template <typename T> T* Number(int id) const { return m_pRig->number.GetItem<T>(id); }
    QLineEdit* Field(int id) const { return Number<QLineEdit>(id); }
    // Null when the dialog's current rule is of another kind, so a test can also use it to check
    // the kind.
    CNumberRule* Rule() const { return dynamic_cast<CNumberRule*>(Dialog().GetRule()); }

    // Returns false at the first step that fails, so callers wrap it in QVERIFY. The position
    // counts from 0: with start 1 and step 1, position 41 shows number 42.
    bool Open(const char* sample, std::int64_t position)
    {
        m_pRig = std::make_unique<RuleDlgRig>(m_prompter);
        Dialog().SetSampleName(CString(sample));
        Dialog().SetSamplePosition(position);
        if (!Dialog().Create())
            return false;
        Dialog().show();
        // QApplication::focusWidget is null while no window of the application is active, and the
        // Tab and refusal tests depend on it.
        if (!QTest::qWaitForWindowActive(&Dialog()))
            return false;
        ChooseType(TypeBox(), kNumberIndex);
        return Dialog().GetCurrentPage() == kNumberIndex;
    }

private slots:
    // Assigns into the same object instead of making a new one, so references to m_prompter stay
    // valid. Qt Test calls init before each test slot and cleanup after it, also when the test
    // failed.
    void init() { m_prompter = CScriptedPrompter(); }
    void cleanup() { m_pRig.reset(); }

    void comesAfterCaseWithItsDefaults()
    {
        QVERIFY(Open("IMG_0042.jpg", 0));
        QCOMPARE(TypeBox()->count(), 4);
        QCOMPARE(TypeBox()->itemText(kNumberIndex), QStringLiteral("Number"));
        QVERIFY(m_pRig->number.isVisible());
        QVERIFY(!m_pRig->casePage.isVisible());
        // The page has to cover the placeholder exactly; the two rectangles are comparable because
        // geometry is relative to the parent.
        QCOMPARE(m_pRig->number.geometry(), Dialog().GetDlgItem(IDC_PAGEAREA)->geometry());
        QCOMPARE(Field(IDC_NUMSTART)->text(), QStringLiteral("1"));
        QCOMPARE(Field(IDC_NUMSTEP)->text(), QStringLiteral("1"));
        QCOMPARE(Field(IDC_NUMDIGITS)->text(), QStringLiteral("1"));
        QCOMPARE(Field(IDC_NUMKEEP)->text(), QStringLiteral("0"));
        QVERIFY(Number<QRadioButton>(IDC_NUMRIGHT)->isChecked());
        QVERIFY(!Number<QRadioButton>(IDC_NUMLEFT)->isChecked());
        // Keeping 0 characters at the right puts the number at the very end of the sample. The
        // sample is taken as plain text, so the 1 lands behind .jpg.
        QCOMPARE(Preview(), QStringLiteral("IMG_0042.jpg1"));
        QVERIFY(Rule());
        QCOMPARE(ToQString(Rule()->Describe()),
                 QStringLiteral("Number from 1 by 1, 1 digit, at the right"));

        // Tab goes from the type box through the fields in the order they are read, and into
        // the side buttons at the checked one; the arrow keys move the choice, and Tab then
        // enters at the new one.
        const auto tabsThrough = [&](std::initializer_list<int> order)
        {
            TypeBox()->setFocus(Qt::OtherFocusReason);
            for (const int id : order)
            {
                // The key goes to whatever has the focus now, not to the widget expected there, so
                // the walk follows the real tab chain.
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                QWidget* expected =
                    id == IDOK ? Dialog().GetDlgItem(IDOK) : m_pRig->number.GetDlgItem(id);
                if (QApplication::focusWidget() != expected)
                {
                    // QVERIFY returns without a value and cannot be used in a lambda that returns
                    // bool. The two widgets are printed instead, and the caller's QVERIFY fails
                    // the test.
                    qWarning() << "at" << QApplication::focusWidget() << "expected" << expected;
                    return false;
                }
            }
            return true;
        };
        QVERIFY(tabsThrough(
            {IDC_NUMSTART, IDC_NUMSTEP, IDC_NUMDIGITS, IDC_NUMRIGHT, IDC_NUMKEEP, IDOK}));
        Number<QRadioButton>(IDC_NUMRIGHT)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
        QVERIFY(Number<QRadioButton>(IDC_NUMLEFT)->isChecked());
        QCOMPARE(ToQString(Rule()->Describe()),
                 QStringLiteral("Number from 1 by 1, 1 digit, at the left"));
        QVERIFY(tabsThrough(
            {IDC_NUMSTART, IDC_NUMSTEP, IDC_NUMDIGITS, IDC_NUMLEFT, IDC_NUMKEEP, IDOK}));
    }

    // Start and step take any 64-bit number, and their arrows step it, below zero too; a
    // field shows such a number whole.
    void startAndStepHaveArrowsOverTheWholeRange()
    {
        QVERIFY(Open("a", 0));
        // At position 0 the step is multiplied by 0, so the changes of step from 1 to 0 to -1
        // leave the preview to the start alone, and it reads a2 further down.
        Click(Arrow(Number<CUpDown>(IDC_NUMSTEPSPIN), Qt::DownArrow));
        QCOMPARE(Field(IDC_NUMSTEP)->text(), QStringLiteral("0"));
        Click(Arrow(Number<CUpDown>(IDC_NUMSTEPSPIN), Qt::DownArrow));
        QCOMPARE(Field(IDC_NUMSTEP)->text(), QStringLiteral("-1"));
        Click(Arrow(Number<CUpDown>(IDC_NUMSTARTSPIN), Qt::UpArrow));
        QCOMPARE(Field(IDC_NUMSTART)->text(), QStringLiteral("2"));
        QCOMPARE(Preview(), QStringLiteral("a2"));
        // Beyond the 32-bit range, so this would fail if the value or the arrow went through an
        // int: 9999999999 plus 1 must give 10000000000.
        Paste(Field(IDC_NUMSTART), QStringLiteral("9999999999"));
        Click(Arrow(Number<CUpDown>(IDC_NUMSTARTSPIN), Qt::UpArrow));
        QCOMPARE(Preview(), QStringLiteral("a10000000000"));
        // One above the lowest 64-bit number. The first click reaches the limit; the second must
        // stay there instead of wrapping round to a large positive number, and without a message.
        Paste(Field(IDC_NUMSTART), QStringLiteral("-9223372036854775807"));
        Click(Arrow(Number<CUpDown>(IDC_NUMSTARTSPIN), Qt::DownArrow));
        Click(Arrow(Number<CUpDown>(IDC_NUMSTARTSPIN), Qt::DownArrow));
        QCOMPARE(Field(IDC_NUMSTART)->text(), QStringLiteral("-9223372036854775808"));
        QCOMPARE(Rule()->GetStart(), std::numeric_limits<std::int64_t>::min());
        QCOMPARE(Rule()->GetStep(), std::int64_t{-1});
        QVERIFY(m_prompter.m_messages.empty());
    }

    // Ten digits, and a sign where a field takes one, are shown whole: none is cut off.
    void longNumbersAreShownWhole()
    {
        QVERIFY(Open("a", 0));
        for (const int id : {IDC_NUMSTART, IDC_NUMSTEP})
            QVERIFY2(ShowsWhole(Field(id), QStringLiteral("-1234567890")),
                     qPrintable(Field(id)->objectName()));
        ChooseType(TypeBox(), 1);
        QVERIFY(m_pRig->crop.isVisible());
        for (const int id : {IDC_COUNT, IDC_START})
        {
            // The largest 32-bit int has ten digits; no sign is tested for the crop fields.
            QLineEdit* field = m_pRig->crop.GetItem<QLineEdit>(id);
            QVERIFY2(ShowsWhole(field, QStringLiteral("2147483647")),
                     qPrintable(field->objectName()));
        }
    }

    // The sample is the last file: its number is start + position × step at each change.
    void everyControlReachesTheRuleAndTheSample()
    {
        QVERIFY(Open("IMG_0042.jpg", 41));
        QCOMPARE(Preview(), QStringLiteral("IMG_0042.jpg42"));
        // The rows build on each other. At position 41: 10 + 41×1 = 51, then 10 + 41×5 = 215,
        // padded to 00215, then placed before the last 4 characters, .jpg. Step -1 gives 10 - 41 =
        // -31, shown as -00031: the sign stands before the zeros and is not counted among the 5
        // digits. Keeping 99 of a 12-character name puts the number in front.
        const struct
        {
            int id;
            const char* text;
            const char* preview;
        } steps[] = {
            {IDC_NUMSTART, "10", "IMG_0042.jpg51"},
            {IDC_NUMSTEP, "5", "IMG_0042.jpg215"},
            {IDC_NUMDIGITS, "5", "IMG_0042.jpg00215"},
            {IDC_NUMKEEP, "4", "IMG_004200215.jpg"},
            // a lone minus is a number being typed: no box, the earlier number stays
            {IDC_NUMSTEP, "-", "IMG_004200215.jpg"},
            {IDC_NUMSTEP, "-1", "IMG_0042-00031.jpg"},
            {IDC_NUMKEEP, "99", "-00031IMG_0042.jpg"},
        };
        for (const auto& s : steps)
        {
            Type(Field(s.id), QString::fromUtf8(s.text));
            QCOMPARE(Preview(), QString::fromUtf8(s.preview));
        }
        QVERIFY(m_prompter.m_messages.empty());

        // From the left, keeping 4 puts the number after IMG_. One digit fewer turns -00031 into
        // -0031, and keeping 5 moves it behind the first 0 of 0042.
        Type(Field(IDC_NUMKEEP), QStringLiteral("4"));
        Click(Number<QRadioButton>(IDC_NUMLEFT));
        QCOMPARE(Preview(), QStringLiteral("IMG_-000310042.jpg"));
        // The arrows step the digits.
        Click(Arrow(Number<CUpDown>(IDC_NUMDIGITSSPIN), Qt::DownArrow));
        QCOMPARE(Field(IDC_NUMDIGITS)->text(), QStringLiteral("4"));
        QCOMPARE(Preview(), QStringLiteral("IMG_-00310042.jpg"));
        Click(Arrow(Number<CUpDown>(IDC_NUMKEEPSPIN), Qt::UpArrow));
        QCOMPARE(Preview(), QStringLiteral("IMG_0-0031042.jpg"));

        CNumberRule* rule = Rule();
        QVERIFY(rule);
        QCOMPARE(rule->GetStart(), std::int64_t{10});
        QCOMPARE(rule->GetStep(), std::int64_t{-1});
        QCOMPARE(rule->GetDigits(), 4);
        QCOMPARE(rule->GetSide(), CropLeft);
        QCOMPARE(rule->GetKeep(), 5);
        QCOMPARE(ToQString(rule->Describe()),
                 QStringLiteral("Number from 10 by -1, 4 digits, at the left, keeping 5 "
                                "characters"));
        Click(Dialog().GetItem<QPushButton>(IDOK));
        QCOMPARE(Dialog().result(), int(QDialog::Accepted));
        // Accepting must leave the same rule object in place, with the values just checked, for
        // whoever opened the dialog.
        QCOMPARE(Dialog().GetRule(), rule);
    }

    void digitsOutOfRangeOrNoNumberAsksAndRefusesTheSwitch()
    {
        QVERIFY(Open("a", 0));
        Type(Field(IDC_NUMDIGITS), QStringLiteral("3"));
        QCOMPARE(Preview(), QStringLiteral("a001"));
        const struct
        {
            int id;
            const char* text;
            const char* message;
        } bad[] = {
            {IDC_NUMDIGITS, "0", "The number may have from 1 to 20 digits."},
            {IDC_NUMDIGITS, "21", "The number may have from 1 to 20 digits."},
            {IDC_NUMSTART, "", "Please enter an integer."},
            {IDC_NUMSTEP, "99999999999999999999", "Please enter an integer."},
        };
        for (const auto& b : bad)
        {
            // Cleared before each action, so the count of 1 proves that the action brought exactly
            // one message and not a repeat for the same fault.
            m_prompter.m_messages.clear();
            if (*b.text)
                Paste(Field(b.id), QString::fromUtf8(b.text));
            else
                Type(Field(b.id), QString());
            QCOMPARE(m_prompter.m_messages.size(), std::size_t(1)); // at once
            QCOMPARE(m_prompter.m_messages.back().m_text, QString::fromUtf8(b.message));
            QCOMPARE(m_prompter.m_messages.back().m_icon, PromptWarning);
            QCOMPARE(Preview(), QStringLiteral("a001")); // the earlier values

            m_prompter.m_messages.clear();
            // Trying to leave must ask again, stay on the page and put the focus on the bad field
            // with its text selected, so that the next key replaces it.
            QTest::keyClick(TypeBox(), Qt::Key_Up); // to Case
            QCOMPARE(m_prompter.m_messages.size(), std::size_t(1));
            QCOMPARE(Dialog().GetCurrentPage(), kNumberIndex);
            QCOMPARE(QApplication::focusWidget(), Field(b.id));
            QCOMPARE(Field(b.id)->selectedText(), QString::fromUtf8(b.text));
            // Puts back the good value, 3 digits or 1 for start and step, so that the next case
            // again begins from a001.
            Type(Field(b.id), QString::fromLatin1(b.id == IDC_NUMDIGITS ? "3" : "1"));
        }
        QCOMPARE(Rule()->GetDigits(), 3);
        // Going up one entry lands on Case, so the refused switches must have set the box back to
        // Number; had it stayed on Case, this would reach Crop.
        QTest::keyClick(TypeBox(), Qt::Key_Up);
        QCOMPARE(Dialog().GetCurrentPage(), 2);
    }

    // The main window opens the dialog on its last file, numbered as the last file is.
    void mainWindowShowsTheLastFilesNumberAndFillsTheRows()
    {
        CMainDlg main(m_prompter);
        QVERIFY(main.Create());
        main.show();
        for (const char* path : {"/d/a.txt", "/d/b.txt", "/d/c.txt"})
            main.AddFile(path);
        // This rule runs before the new one, so the rows already read a01, b02 and c03 when the
        // dialog opens.
        main.AddRule(std::make_unique<CNumberRule>(1, 1, 2, CropRight, 0));
        main.UpdateLists();
        QString sample;
        QString preview;
        OnRuleDialog(this,
                     [&](CRuleDlg* dialog)
                     {
                         sample = dialog->GetItem<QLineEdit>(IDC_SAMPLENAME)->text();
                         ChooseType(dialog->GetItem<QComboBox>(IDC_RULETYPE), kNumberIndex);
                         preview = dialog->GetItem<QLineEdit>(IDC_PREVIEWNAME)->text();
                         Click(dialog->GetItem<QPushButton>(IDOK));
                     });
        // Blocks until the queued lambda has clicked OK, so the strings it captured by reference
        // are filled when the next lines read them.
        Click(main.GetItem<QPushButton>(IDC_ADDRULE));
        QCOMPARE(sample, QStringLiteral("c03"));
        // The last of three files is at position 2, so the new rule adds 1 + 2×1 = 3 to c03.
        // Neither rule sees the .txt.
        QCOMPARE(preview, QStringLiteral("c033"));
        QCOMPARE(main.Rules().GetCount(), 2);
        auto* rules = main.GetItem<CListView>(IDC_RULELIST);
        QCOMPARE(ToQString(rules->Model().GetItemText(1, 0)),
                 QStringLiteral("Number from 1 by 1, 1 digit, at the right"));
        // The new names in column 1 are read after FinishPreview, both here and after the removal
        // below.
        main.FinishPreview();
        auto* files = main.GetItem<CListView>(IDC_FILELIST);
        QCOMPARE(ToQString(files->TextModel().GetItemText(0, 1)), QStringLiteral("a011"));
        QCOMPARE(ToQString(files->TextModel().GetItemText(2, 1)), QStringLiteral("c033"));

        // A file that leaves the set moves the ones after it up, and their numbers with them.
        files->SelectRow(0);
        // Takes away the selected row and leaves the others. Both rules then count afresh: b moves
        // to position 0 and gets 01 and 1, c gets 02 and 2.
        Click(main.GetItem<QPushButton>(IDC_CLEARFILES));
        main.FinishPreview();
        QCOMPARE(files->GetItemCount(), 2);
        QCOMPARE(ToQString(files->TextModel().GetItemText(0, 1)), QStringLiteral("b011"));
        QCOMPARE(ToQString(files->TextModel().GetItemText(1, 1)), QStringLiteral("c022"));
    }

    // Dropped files numbered through the dialog, one removed, the rest renamed on disk.
    void numberedRenameOnRealFiles()
    {
        CPosixTempDir dir;
        // A separate folder for the history keeps it out of the folder whose files are renamed and
        // checked. The window is declared after both folders, so it is destroyed before they are.
        CPosixTempDir state;
        QVERIFY(dir.IsValid() && state.IsValid());
        CMainDlg main(m_prompter);
        main.SetHistoryFolder(state.Path("kelvane"));
        QVERIFY(main.Create());
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        std::vector<std::string> paths;
        for (const char* name : {"zebra.jpg", "skip me.jpg", "apple.jpg", "mango.jpg"})
        {
            paths.push_back(dir.Path(name));
            // Each file holds its own first name, so its content later tells which file ended up
            // under which new name. The temporary stream closes at the end of the statement,
            // before the drop.
            std::ofstream(paths.back()) << name;
        }
        QVERIFY(DropPaths(main, paths));
        QCOMPARE(main.Files().GetCount(), 4);

        // Replace everything with "Holiday ", then a number of three digits at the right.
        OnRuleDialog(this,
                     [&](CRuleDlg* dialog)
                     {
                         auto* page = dialog->findChild<CReplacePage*>();
                         // The pattern is meant as a regular expression that matches the whole
                         // name. The trailing space in the replacement separates the number that
                         // the second rule adds.
                         Click(page->GetItem<QCheckBox>(IDC_REGEXP));
                         Type(page->GetItem<QLineEdit>(IDC_SEARCH), QStringLiteral("^.*$"));
                         Type(page->GetItem<QLineEdit>(IDC_REPLACE), QStringLiteral("Holiday "));
                         Click(dialog->GetItem<QPushButton>(IDOK));
                     });
        Click(main.GetItem<QPushButton>(IDC_ADDRULE));
        OnRuleDialog(this,
                     [&](CRuleDlg* dialog)
                     {
                         ChooseType(dialog->GetItem<QComboBox>(IDC_RULETYPE), kNumberIndex);
                         auto* page = dialog->findChild<CNumberPage*>();
                         Type(page->GetItem<QLineEdit>(IDC_NUMDIGITS), QStringLiteral("3"));
                         // Four files are still listed, so the sample is at position 3 and shows 1
                         // + 3 = 4, padded to 004.
                         QCOMPARE(dialog->GetItem<QLineEdit>(IDC_PREVIEWNAME)->text(),
                                  QStringLiteral("Holiday 004"));
                         Click(dialog->GetItem<QPushButton>(IDOK));
                     });
        Click(main.GetItem<QPushButton>(IDC_ADDRULE));
        QCOMPARE(main.Rules().GetCount(), 2);

        auto* files = main.GetItem<CListView>(IDC_FILELIST);
        // Row 1 is "skip me.jpg", since the rows keep the order of the drop. Without it, mango.jpg
        // moves from 004 to 003.
        files->SelectRow(1);
        Click(main.GetItem<QPushButton>(IDC_CLEARFILES));
        main.FinishPreview();
        QCOMPARE(ToQString(files->TextModel().GetItemText(2, 1)), QStringLiteral("Holiday 003"));

        Click(main.GetItem<QPushButton>(IDC_RENAMEFILES));
        // Unlike the rule dialog, the confirmation does not hold up the click that opens it, so it
        // can be worked directly here without a queued action.
        CConfirmDlg* confirm = main.ConfirmDlg();
        QVERIFY(confirm);
        QVERIFY(QTest::qWaitForWindowExposed(confirm));
        QVERIFY(confirm->m_renameButton->isEnabled());
        // The plan shows the whole target path, with the extension that the rules did not touch.
        QCOMPARE(ToQString(confirm->m_planListCtrl->TextModel().GetItemText(1, 2)),
                 QString::fromStdString(dir.Path("Holiday 002.jpg")));
        Click(confirm->m_renameButton);
        QCOMPARE(m_prompter.m_messages.back().m_text, QStringLiteral("All files renamed..."));
        QCOMPARE(Content(dir.Path("Holiday 001.jpg")), std::string("zebra.jpg"));
        QCOMPARE(Content(dir.Path("Holiday 002.jpg")), std::string("apple.jpg"));
        QCOMPARE(Content(dir.Path("Holiday 003.jpg")), std::string("mango.jpg"));
        QCOMPARE(Content(dir.Path("skip me.jpg")), std::string("skip me.jpg"));
        // The old names must be gone, and so must Holiday 004.jpg, which existed only as a preview
        // while there were four files.
        for (const char* gone : {"zebra.jpg", "apple.jpg", "mango.jpg", "Holiday 004.jpg"})
            QVERIFY2(!Exists(dir.Path(gone)), gone);
    }

    void screenshotOfThePage()
    {
        // The twelfth file of a set whose names the rules before made "Summer Trip ".
        QVERIFY(Open("Summer Trip ", 11));
        Type(Field(IDC_NUMDIGITS), QStringLiteral("3"));
        QCOMPARE(Preview(), QStringLiteral("Summer Trip 012"));
        // Takes the focus off the digits field, so no text cursor is drawn there in the picture.
        // The short wait lets pending events and repaints run before the grab.
        TypeBox()->setFocus();
        QTest::qWait(30);
        for (QLabel* label : m_pRig->number.findChildren<QLabel*>())
            QVERIFY2(Colours(label->grab().toImage()) > 4, qPrintable(label->text()));
        // The variable chooses the folder for the picture, with the temporary folder as fallback.
        // Saving fails, and the test with it, if the folder cannot be written.
        const QString dir = qEnvironmentVariable("KELVANE_SCREENSHOT_DIR", QDir::tempPath());
        QVERIFY(Dialog().grab().toImage().save(dir + QStringLiteral("/rule-dialog-number.png")));
    }
};

int main(int argc, char** argv)
{
    // Has to exist before any widget is made. The test object itself holds no widgets until a slot
    // runs.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kelvane"));
    CNumberPageTest test;
    // The number of failed tests becomes the exit code, so 0 means that all passed.
    return QTest::qExec(&test, argc, argv);
}

#include "NumberPageTest.moc"
