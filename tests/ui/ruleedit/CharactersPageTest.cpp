/*
 * Works the rule dialog's page for characters with simulated clicks and keys, and compares the
 * preview, the enabled controls and the resulting rule. The two page tests start with Open(),
 * which builds a RuleDlgRig, shows its dialog and moves to the page; the small accessors then work
 * on that rig until cleanup() drops it. The prompter is shared by the tests and reset by init(),
 * so the messages it holds belong to the running test. The last test uses the main window instead,
 * where the dialog is modal and its steps must be queued before the click that opens it.
 */
#include "ruleedit/CharactersPage.h"

#include "mainwnd/MainDlg.h"
#include "widgets/ListView.h"
#include "widgets/QtText.h"
#include "res/ResourceIds.h"
#include "ruleedit/CasePage.h"
#include "ruleedit/CropPage.h"
#include "ruleedit/NumberPage.h"
#include "ruleedit/ReplacePage.h"
#include "ruleedit/RuleDlg.h"
#include "tests/support/ScriptedPrompter.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

namespace
{

// Position of the page in the type box, counted from 0 in the order of the AddPage() calls. It is
// also the last entry, which is why the End key reaches it; a page added after it would break
// both.
constexpr int kCharactersIndex = 4;

// The dialog with its pages, registered as the main window does.
struct RuleDlgRig
{
    explicit RuleDlgRig(CPrompter& prompter)
        : dialog(prompter), replace(prompter), crop(prompter), casePage(prompter), number(prompter),
          characters(prompter)
    {
        // The order of these calls fixes the indexes in the type box: Replace is 0 and Characters
        // is 4.
        dialog.AddPage("Replace", &replace, IDD_REPLACEPAGE);
        dialog.AddPage("Crop", &crop, IDD_CROPPAGE);
        dialog.AddPage("Case", &casePage, IDD_CASEPAGE);
        dialog.AddPage("Number", &number, IDD_NUMBERPAGE);
        dialog.AddPage("Characters", &characters, IDD_CHARACTERSPAGE);
    }

    // Declared before the pages, so it is destroyed after them. A Qt parent deletes the children
    // it still has, and the pages are plain members that must not be deleted that way.
    CRuleDlg dialog;
    CReplacePage replace;
    CCropPage crop;
    CCasePage casePage;
    CNumberPage number;
    CCharactersPage characters;
};

void Click(QWidget* widget)
{
    QTest::mouseClick(widget, Qt::LeftButton);
}

// Clears the field with a key and then types one character at a time, so the field judges each key
// as it would for a user, and the preview passes through the states in between.
void Type(QLineEdit* edit, const QString& text)
{
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

// "Grüße: crème." as a Mac stores it, with the accents as marks of their own.
const QString kSample = QString::fromUtf8("Gru\xCC\x88\xC3\x9F"
                                          "e: cre\xCC\x80me.");

} // namespace

// Dialog() and the accessors built on it dereference m_pRig, which is null until Open() has run.
class CCharactersPageTest : public QObject
{
    Q_OBJECT

private:
    CScriptedPrompter m_prompter;
    std::unique_ptr<RuleDlgRig> m_pRig;

    CRuleDlg& Dialog() const { return m_pRig->dialog; }
    QComboBox* TypeBox() const { return Dialog().GetItem<QComboBox>(IDC_RULETYPE); }
    QString Preview() const { return Dialog().GetItem<QLineEdit>(IDC_PREVIEWNAME)->text(); }
    // Looks the control up on the page itself; controls of the dialog around it, such as the
    // preview, go through Dialog().
    template <typename T> T* Item(int id) const { return m_pRig->characters.GetItem<T>(id); }
    // Null when the dialog's current rule is of another type, as on another page.
    CCharactersRule* Rule() const { return dynamic_cast<CCharactersRule*>(Dialog().GetRule()); }

    // Reports failure by its result, because QVERIFY cannot be used in a function that returns
    // bool; callers wrap the call in QVERIFY. The sample name is set before the dialog is created.
    bool Open()
    {
        m_pRig = std::make_unique<RuleDlgRig>(m_prompter);
        Dialog().SetSampleName(FromQString(kSample));
        if (!Dialog().Create())
            return false;
        Dialog().show();
        if (!QTest::qWaitForWindowActive(&Dialog()))
            return false;
        TypeBox()->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(TypeBox(), Qt::Key_End);
        // Confirms that the End key led to the expected page, so a changed page order fails here
        // and not in some later check.
        return Dialog().GetCurrentPage() == kCharactersIndex;
    }

private slots:
    void init() { m_prompter = CScriptedPrompter(); }
    void cleanup() { m_pRig.reset(); }

    // Each kind through its button, as the sample and the rule show it; each option is open
    // only with its kind.
    void everyKindReachesTheSampleAndTheRule()
    {
        QVERIFY(Open());
        QCOMPARE(TypeBox()->itemText(kCharactersIndex), QStringLiteral("Characters"));
        QVERIFY(Item<QRadioButton>(IDC_CHARSCOMPOSE)->isChecked());
        QCOMPARE(Item<QLineEdit>(IDC_CHARSREPLACEMENT)->text(), QStringLiteral("_"));
        // Composing is chosen from the start, so the preview already differs from kSample: "u" and
        // its separate mark have become the single character "ü".
        QCOMPARE(Preview(), QString::fromUtf8("Grüße: crème."));

        // An empty preview stands for kSample unchanged, as with Decompose, whose input already
        // has its accents as separate marks.
        struct Step
        {
            QWidget* control;
            const char* preview;
            const char* describe;
            bool germanOpen;
            bool replacementOpen;
        };
        // The steps build on each other. German is clicked while Plain ASCII is chosen, since it
        // is enabled only there, and turns "Grusse" into "Gruesse". Removing accents leaves "ß"
        // alone, as it carries no mark. Portable comes last and leaves the replacement field
        // enabled for the typing below; it changes just the colon to "_" and keeps the separate
        // marks.
        const Step steps[] = {
            {Item<QRadioButton>(IDC_CHARSDECOMPOSE), "", "Decompose (NFD)", false, false},
            {Item<QRadioButton>(IDC_CHARSACCENTS), "Gruße: creme.", "Remove accents", false, false},
            {Item<QRadioButton>(IDC_CHARSASCII), "Grusse: creme.", "Plain ASCII", true, false},
            {Item<QCheckBox>(IDC_CHARSGERMAN), "Gruesse: creme.", "Plain ASCII (German)", true,
             false},
            {Item<QRadioButton>(IDC_CHARSPORTABLE),
             "Gru\xCC\x88\xC3\x9F"
             "e_ cre\xCC\x80me",
             "Portable names (\"_\" for refused characters)", false, true},
        };
        for (const Step& s : steps)
        {
            Click(s.control);
            QCOMPARE(Preview(), *s.preview ? QString::fromUtf8(s.preview) : kSample);
            QCOMPARE(ToQString(Rule()->Describe()), QString::fromUtf8(s.describe));
            QCOMPARE(Item<QCheckBox>(IDC_CHARSGERMAN)->isEnabled(), s.germanOpen);
            QCOMPARE(Item<QLineEdit>(IDC_CHARSREPLACEMENT)->isEnabled(), s.replacementOpen);
        }
        // The field takes one character that every disk takes, or none.
        QLineEdit* replacement = Item<QLineEdit>(IDC_CHARSREPLACEMENT);
        // Neither the colon nor the space is accepted, so the field stays empty after the
        // clearing, and the colon in the sample is dropped instead of replaced.
        Type(replacement, QStringLiteral(": "));
        QCOMPARE(replacement->text(), QString());
        // The literal is split before the "e" because that letter is a hex digit and would be read
        // as part of the escape \x9F.
        QCOMPARE(Preview(), QString::fromUtf8("Gru\xCC\x88\xC3\x9F"
                                              "e cre\xCC\x80me"));
        QCOMPARE(ToQString(Rule()->Describe()),
                 QStringLiteral("Portable names (refused characters removed)"));
        // The "~" fills the field, so the "x" after it is not taken.
        Type(replacement, QStringLiteral("~x"));
        QCOMPARE(replacement->text(), QStringLiteral("~"));
        QCOMPARE(Preview(), QString::fromUtf8("Gru\xCC\x88\xC3\x9F"
                                              "e~ cre\xCC\x80me"));
        // Refused keys are dropped quietly, without a message to the user.
        QVERIFY(m_prompter.m_messages.empty());

        // Another page and back: the settings stay, and Add Rule takes them.
        QTest::keyClick(TypeBox(), Qt::Key_Up);
        // Up moved to Number, at index 3; Down returns to index 4.
        QTest::keyClick(TypeBox(), Qt::Key_Down);
        QCOMPARE(Dialog().GetCurrentPage(), kCharactersIndex);
        QVERIFY(Item<QRadioButton>(IDC_CHARSPORTABLE)->isChecked());
        QVERIFY(Item<QCheckBox>(IDC_CHARSGERMAN)->isChecked());
        // Fetched before OK and read afterwards, so the rule must outlive the accepting of the
        // dialog.
        CCharactersRule* rule = Rule();
        Click(Dialog().GetItem<QPushButton>(IDOK));
        QCOMPARE(Dialog().result(), int(QDialog::Accepted));
        QCOMPARE(rule->GetKind(), CharsPortable);
        // The German option is kept in the rule although the chosen kind, Portable, has its check
        // box disabled.
        QVERIFY(rule->IsGerman());
        QCOMPARE(ToQString(rule->GetReplacement()), QStringLiteral("~"));
    }

    void everyControlIsNamedAndDrawn()
    {
        QVERIFY(Open());
        QLineEdit* replacement = Item<QLineEdit>(IDC_CHARSREPLACEMENT);
        // The field has no text of its own to name it; the buddy link ties it to its label.
        QCOMPARE(Item<QLabel>(IDC_CHARSREPLACEMENTLABEL)->buddy(), replacement);
        for (const int id : {IDC_CHARSCOMPOSE, IDC_CHARSDECOMPOSE, IDC_CHARSACCENTS, IDC_CHARSASCII,
                             IDC_CHARSPORTABLE, IDC_CHARSGERMAN})
            QVERIFY(!Item<QAbstractButton>(id)->text().isEmpty());
        Click(Item<QRadioButton>(IDC_CHARSPORTABLE));
        const QImage shot = Dialog().grab().toImage();
        const QByteArray folder = qgetenv("KELVANE_SCREENSHOT_DIR");
        if (!folder.isEmpty())
            shot.save(QString::fromLocal8Bit(folder) + QStringLiteral("/characters-page.png"));
        // The label's pixels are not all one colour: its glyphs were drawn.
        const QImage label = Item<QLabel>(IDC_CHARSREPLACEMENTLABEL)->grab().toImage();
        // Collects the distinct pixel values. A label with nothing drawn would give one; more than
        // four are asked for.
        QSet<QRgb> colours;
        for (int y = 0; y < label.height(); ++y)
            for (int x = 0; x < label.width(); ++x)
                colours.insert(label.pixel(x, y));
        QVERIFY(colours.size() > 4);
    }

    // The main window offers the page after the others and lists the rule it adds.
    void theMainWindowAddsTheRule()
    {
        CMainDlg main(m_prompter);
        QVERIFY(main.Create());
        main.show();
        QVERIFY(QTest::qWaitForWindowActive(&main));
        // Queued before the click on Add Rule, because that click does not return while the modal
        // dialog is open. The timer fires inside the dialog's own event loop, where the dialog is
        // the active modal widget.
        QTimer::singleShot(
            0, &main,
            []
            {
                auto* dialog = qobject_cast<CRuleDlg*>(QApplication::activeModalWidget());
                QVERIFY(dialog);
                auto* box = dialog->GetItem<QComboBox>(IDC_RULETYPE);
                box->setFocus(Qt::OtherFocusReason);
                QTest::keyClick(box, Qt::Key_End);
                QCOMPARE(box->currentText(), QStringLiteral("Characters"));
                auto* page = dialog->findChild<CCharactersPage*>();
                QVERIFY(page);
                QTest::mouseClick(page->GetItem<QRadioButton>(IDC_CHARSACCENTS), Qt::LeftButton);
                // Accepting the dialog ends its event loop and lets the click on Add Rule return,
                // so the list can be checked after it.
                QTest::mouseClick(dialog->GetItem<QPushButton>(IDOK), Qt::LeftButton);
            });
        Click(main.GetItem<QPushButton>(IDC_ADDRULE));
        auto* rules = main.GetItem<CListView>(IDC_RULELIST);
        QCOMPARE(rules->model()->rowCount(), 1);
        QCOMPARE(rules->model()->index(0, 0).data().toString(), QStringLiteral("Remove accents"));
    }
};

QTEST_MAIN(CCharactersPageTest)
#include "CharactersPageTest.moc"
