/*
 * Checks the rule dialog's metadata page, and renames by photo data, using sample photos whose
 * tags are known. initTestCase() makes the photos once for the whole run; the page tests read them
 * through Open(), which gives the dialog both a sample name and the path its values come from. The
 * test that renames works on copies in a folder of its own, so the shared photos stay as they were
 * made. It goes through the main window: a modal rule dialog handled by OnRuleDialog(), the
 * preview in the file list, the confirmation, the rename and the undo. Reasons for an absent value
 * are read from tooltips.
 */
#include "ruleedit/MetadataPage.h"

#include "mainwnd/MainDlg.h"
#include "widgets/ListView.h"
#include "widgets/QtText.h"
#include "rename/ConfirmDlg.h"
#include "res/ResourceIds.h"
#include "ruleedit/CasePage.h"
#include "ruleedit/CropPage.h"
#include "ruleedit/NumberPage.h"
#include "ruleedit/ReplacePage.h"
#include "ruleedit/RuleDlg.h"
#include "rules/MetadataRule.h"
#include "tests/support/DropPaths.h"
#include "tests/support/MetadataSamples.h"
#include "tests/support/PosixTempDir.h"
#include "tests/support/ScriptedPrompter.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <sys/stat.h>

namespace
{

// Index in the type box, counted from 0 in the order of the AddPage() calls; Choose() presses Down
// this many times.
constexpr int kMetadataIndex = 4;

// The five pages are members and not heap objects, and the dialog only receives their addresses,
// so they have to live as long as the dialog is used.
struct RuleDlgRig
{
    explicit RuleDlgRig(CPrompter& prompter)
        : dialog(prompter), replace(prompter), crop(prompter), casePage(prompter), number(prompter),
          metadata(prompter)
    {
        // The order matters: Metadata, added fifth, gets index 4, which kMetadataIndex must match.
        dialog.AddPage("Replace", &replace, IDD_REPLACEPAGE);
        dialog.AddPage("Crop", &crop, IDD_CROPPAGE);
        dialog.AddPage("Case", &casePage, IDD_CASEPAGE);
        dialog.AddPage("Number", &number, IDD_NUMBERPAGE);
        dialog.AddPage("Metadata", &metadata, IDD_METADATAPAGE);
    }

    // First member, so destroyed after the pages. Were it destroyed first, it would as a Qt parent
    // delete any page that is still its child.
    CRuleDlg dialog;
    CReplacePage replace;
    CCropPage crop;
    CCasePage casePage;
    CNumberPage number;
    CMetadataPage metadata;
};

void Click(QWidget* widget)
{
    QTest::mouseClick(widget, Qt::LeftButton);
}

// Types key by key after clearing, so the page sees each unfinished text on the way; the check of
// the wrong format below depends on that.
void Type(QLineEdit* edit, const QString& text)
{
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

// The type box and the value box as a user works them: the keyboard, from the first entry.
void Choose(QComboBox* box, int index)
{
    // Home gives a known start whatever was chosen before, and each Down then selects one entry.
    // For index 4 the box passes through entries 1, 2 and 3, so their pages or fields are chosen
    // for a moment too.
    box->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(box, Qt::Key_Home);
    for (int i = 0; i < index; ++i)
        QTest::keyClick(box, Qt::Key_Down);
}

// Uses lstat(), so a link is judged itself and not its target; any error counts as absent.
bool Exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Queues act for the next modal rule dialog. Call it before the click that opens the dialog, since
// that click returns only when the dialog has closed. If context is destroyed first, the callback
// never runs.
void OnRuleDialog(QObject* context, std::function<void(CRuleDlg*)> act)
{
    // A delay of zero runs the callback as soon as an event loop turns, which here is the loop of
    // the modal dialog.
    QTimer::singleShot(0, context,
                       [act = std::move(act)]
                       {
                           auto* dialog =
                               qobject_cast<CRuleDlg*>(QApplication::activeModalWidget());
                           QVERIFY(dialog);
                           act(dialog);
                       });
}

} // namespace

class CMetadataPageTest : public QObject
{
    Q_OBJECT

private:
    CScriptedPrompter m_prompter;
    std::unique_ptr<RuleDlgRig> m_pRig;
    // Filled once in initTestCase() and not dropped in cleanup(), so tests must leave its files
    // unchanged.
    std::unique_ptr<CPosixTempDir> m_pPhotos;

    CRuleDlg& Dialog() const { return m_pRig->dialog; }
    QString Preview() const { return Dialog().GetItem<QLineEdit>(IDC_PREVIEWNAME)->text(); }
    // Holds the reason when the sample file lacks the value, and is empty when there is nothing to
    // report.
    QString PreviewTip() const { return Dialog().GetItem<QLineEdit>(IDC_PREVIEWNAME)->toolTip(); }
    template <typename T> T* Item(int id) const { return m_pRig->metadata.GetItem<T>(id); }
    CMetadataRule* Rule() const { return dynamic_cast<CMetadataRule*>(Dialog().GetRule()); }

    // The sample name has no extension, while the path points to the real file whose tags are
    // read. Both are set before Create(). The result is a bool because QVERIFY cannot return from
    // a function with a value.
    bool Open(const char* sample, const std::string& path)
    {
        m_pRig = std::make_unique<RuleDlgRig>(m_prompter);
        Dialog().SetSampleName(CString(sample));
        Dialog().SetSamplePath(CString::FromUtf8(path));
        if (!Dialog().Create())
            return false;
        Dialog().show();
        if (!QTest::qWaitForWindowActive(&Dialog()))
            return false;
        Choose(Dialog().GetItem<QComboBox>(IDC_RULETYPE), kMetadataIndex);
        return Dialog().GetCurrentPage() == kMetadataIndex;
    }

    std::string Photo(const char* name) const { return m_pPhotos->Path(name); }

private slots:
    // Qt Test runs this once, before the tests. If the samples cannot be made, QSKIP here skips
    // the whole run with the reason instead of failing it.
    void initTestCase()
    {
        m_pPhotos = std::make_unique<CPosixTempDir>();
        QVERIFY(m_pPhotos->IsValid());
        using Tags = std::map<std::string, std::string>;
        // The three photos cover three cases: a date and a camera model, a date alone, and no
        // tags. The slash in "EOS R/5" is deliberate, as it cannot stand in a file name.
        const struct
        {
            const char* name;
            Tags tags;
        } photos[] = {
            {"IMG_0001.jpg",
             {{"Exif.Photo.DateTimeOriginal", "2021:06:01 12:34:56"},
              {"Exif.Image.Model", "EOS R/5"}}},
            {"IMG_0002.jpg", {{"Exif.Photo.DateTimeOriginal", "2021:06:01 12:40:00"}}},
            {"IMG_0003.jpg", {}},
        };
        // The tags are written only after the file has been made, and not at all for an empty set,
        // so IMG_0003.jpg passes with the first call alone.
        for (const auto& photo : photos)
            if (!CMetadataSamples::Make(Photo(photo.name)) ||
                (!photo.tags.empty() &&
                 !CMetadataSamples::SetImageTags(Photo(photo.name), photo.tags)))
                QSKIP(CMetadataSamples::Why().c_str());
    }
    void init() { m_prompter = CScriptedPrompter(); }
    void cleanup() { m_pRig.reset(); }

    // Each control reaches the rule and the sample, which shows the value of the file.
    void everyControlReachesTheRuleAndTheSample()
    {
        QVERIFY(Open("IMG_0001", Photo("IMG_0001.jpg")));
        // The tag "2021:06:01 12:34:56" passes through the default format, which puts dots between
        // the hours, minutes and seconds.
        QCOMPARE(Preview(), QStringLiteral("2021-06-01 12.34.56"));
        QCOMPARE(Item<QLineEdit>(IDC_METAFORMAT)->text(), QStringLiteral("%Y-%m-%d %H.%M.%S"));
        // The note formats a fixed example date, not the date of the sample file.
        QCOMPARE(Item<QLabel>(IDC_METAFORMATNOTE)->text(),
                 QStringLiteral("For example 2024-05-17 14.03.22"));
        QVERIFY(!Item<QLineEdit>(IDC_METAKEEP)->isEnabled()); // in place of the whole name
        QVERIFY(!Item<QLineEdit>(IDC_METADIGITS)->isEnabled());

        Type(Item<QLineEdit>(IDC_METAFORMAT), QStringLiteral("%Y%m%d-%f"));
        // The tag has no fraction of a second, so %f gives "000".
        QCOMPARE(Preview(), QStringLiteral("20210601-000"));
        // Checked as typed: a wrong field says so, and the rule keeps the last sound format
        // ("%Y ", on the way to it).
        Type(Item<QLineEdit>(IDC_METAFORMAT), QStringLiteral("%Y %Q"));
        QVERIFY(Item<QLabel>(IDC_METAFORMATNOTE)
                    ->text()
                    .startsWith(QStringLiteral("%Q is not a field of the format")));
        // The text "%Y %", one key earlier, is not a sound format either, so the preview falls
        // back to "%Y " and keeps its trailing space.
        QCOMPARE(Preview(), QStringLiteral("2021 "));
        QVERIFY(m_prompter.m_messages.empty());
        // The trailing space is wanted: it separates the date from the name once the value goes to
        // the left.
        Type(Item<QLineEdit>(IDC_METAFORMAT), QStringLiteral("%Y-%m-%d "));

        Click(Item<QRadioButton>(IDC_METALEFT));
        QVERIFY(Item<QLineEdit>(IDC_METAKEEP)->isEnabled());
        QCOMPARE(Preview(), QStringLiteral("2021-06-01 IMG_0001"));
        // Keeping 4 characters leaves "IMG_" in front, then comes the value "2021-06-01 ", then
        // the rest, "0001".
        Type(Item<QLineEdit>(IDC_METAKEEP), QStringLiteral("4"));
        QCOMPARE(Preview(), QStringLiteral("IMG_2021-06-01 0001"));

        // The enum value serves as the index in the box, so the entries must stand in the order of
        // the enum.
        Choose(Item<QComboBox>(IDC_METAFIELD), FieldCameraModel);
        QVERIFY(!Item<QLineEdit>(IDC_METAFORMAT)->isEnabled());
        // The slash of the model became "_": "IMG_", then "EOS R_5", then "0001".
        QCOMPARE(Preview(), QStringLiteral("IMG_EOS R_50001"));
        Choose(Item<QComboBox>(IDC_METAFIELD), FieldTrack);
        QVERIFY(Item<QLineEdit>(IDC_METADIGITS)->isEnabled());
        // A photo holds no track number: the sample is marked, with why.
        QCOMPARE(Preview(), QStringLiteral("IMG_0001"));
        QCOMPARE(PreviewTip(), QStringLiteral("This file holds no track number (it is not an "
                                              "audio file that can be read)"));
        // With this choice an absent value is no longer an error: the name stays as it is and the
        // tooltip is cleared.
        Choose(Item<QComboBox>(IDC_METAMISSING), MissingUnchanged);
        QCOMPARE(PreviewTip(), QString());

        // Going back to the date brings back the format typed earlier, which the rule check below
        // relies on.
        Choose(Item<QComboBox>(IDC_METAFIELD), FieldDateTaken);
        Click(Item<QCheckBox>(IDC_METAMODIFIED));
        CMetadataRule* rule = Rule();
        QVERIFY(rule);
        QCOMPARE(rule->GetField(), FieldDateTaken);
        QCOMPARE(ToQString(rule->GetFormat()), QStringLiteral("%Y-%m-%d "));
        QCOMPARE(rule->GetPlace(), PlaceLeft);
        QCOMPARE(rule->GetKeep(), 4);
        QCOMPARE(rule->GetMissing(), MissingUnchanged);
        QVERIFY(rule->IsModifiedLast());
        // The space before the first comma is the one that ends the format.
        QCOMPARE(ToQString(rule->Describe()),
                 QStringLiteral("Metadata: date taken as %Y-%m-%d , else the date modified, at "
                                "the left, keeping 4 characters"));
        Click(Dialog().GetItem<QPushButton>(IDOK));
        QCOMPARE(Dialog().result(), int(QDialog::Accepted));
        // OK hands over the same rule object that the page has been editing, not a copy.
        QCOMPARE(Dialog().GetRule(), rule);
    }

    void aPhotoWithoutADateIsMarked()
    {
        QVERIFY(Open("IMG_0003", Photo("IMG_0003.jpg")));
        QCOMPARE(Preview(), QStringLiteral("IMG_0003"));
        QCOMPARE(PreviewTip(), QStringLiteral("This file holds no date taken"));
        // The date modified, where asked for, stands in.
        Click(Item<QCheckBox>(IDC_METAMODIFIED));
        // The date modified depends on when the photo was made, so the test can only ask that the
        // name has changed.
        QVERIFY(Preview() != QStringLiteral("IMG_0003"));
        QCOMPARE(PreviewTip(), QString());
    }

    // Photos named by the date they were taken, in the main window: the one without a date
    // is "Bad name" with the reason; without it the rest are renamed, then undone.
    void renamePhotosByDateTakenThenUndo()
    {
        // Both folders are declared before the main window and so outlive it.
        CPosixTempDir dir;
        CPosixTempDir state;
        QVERIFY(dir.IsValid() && state.IsValid());
        std::vector<std::string> paths;
        for (const char* name : {"IMG_0001.jpg", "IMG_0002.jpg", "IMG_0003.jpg"})
        {
            paths.push_back(dir.Path(name));
            QVERIFY(CMetadataSamples::Make(paths.back()));
            // QFile::copy() does not overwrite, so the target must be gone before the tagged photo
            // is copied to it.
            QFile::remove(QString::fromStdString(paths.back()));
            QVERIFY(QFile::copy(QString::fromStdString(Photo(name)),
                                QString::fromStdString(paths.back())));
        }
        CMainDlg main(m_prompter);
        main.SetHistoryFolder(state.Path("kelvane"));
        QVERIFY(main.Create());
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        QVERIFY(DropPaths(main, paths));
        // Filled inside the dialog and compared after it has closed, where a failed check ends the
        // test itself and not just the callback.
        QString sample;
        OnRuleDialog(this,
                     [&](CRuleDlg* dialog)
                     {
                         Choose(dialog->GetItem<QComboBox>(IDC_RULETYPE), kMetadataIndex);
                         // The last file's value; it holds none.
                         sample = dialog->GetItem<QLineEdit>(IDC_PREVIEWNAME)->toolTip();
                         // The page's defaults are accepted as they are: the date taken, in place
                         // of the whole name.
                         Click(dialog->GetItem<QPushButton>(IDOK));
                     });
        Click(main.GetItem<QPushButton>(IDC_ADDRULE));
        QCOMPARE(sample, QStringLiteral("This file holds no date taken"));
        // The names and marks in the file list are read only after this call.
        main.FinishPreview();
        auto* files = main.GetItem<CListView>(IDC_FILELIST);
        QCOMPARE(ToQString(files->TextModel().GetItemText(0, 1)),
                 QStringLiteral("2021-06-01 12.34.56"));
        const QAbstractItemModel* model = files->model();
        QCOMPARE(model->data(model->index(2, 1), Qt::ToolTipRole).toString(),
                 QStringLiteral("This file holds no date taken"));
        // The mark is on the photo without a date alone; the first row, which has one, must stay
        // unmarked.
        QVERIFY(!model->data(model->index(2, 1), Qt::DecorationRole).isNull());
        QVERIFY(model->data(model->index(0, 1), Qt::DecorationRole).isNull());
        const QString shots = qEnvironmentVariable("KELVANE_SCREENSHOT_DIR", QDir::tempPath());
        QVERIFY(main.grab().toImage().save(shots + QStringLiteral("/main-window-metadata.png")));

        Click(main.GetItem<QPushButton>(IDC_RENAMEFILES));
        CConfirmDlg* confirm = main.ConfirmDlg();
        QVERIFY(confirm);
        QVERIFY(QTest::qWaitForWindowExposed(confirm));
        QCOMPARE(ToQString(confirm->m_planListCtrl->TextModel().GetItemText(2, 0)),
                 QStringLiteral("Bad name"));
        const QAbstractItemModel* plan = confirm->m_planListCtrl->model();
        QCOMPARE(plan->data(plan->index(2, 0), Qt::ToolTipRole).toString(),
                 QStringLiteral("This file holds no date taken"));
        // One bad row is enough to keep the whole batch from being renamed.
        QVERIFY(!confirm->m_renameButton->isEnabled());
        confirm->close();
        // Polled, because the window may go a little later; it counts as closed whether it is
        // destroyed or just hidden.
        QTRY_VERIFY(!main.ConfirmDlg() || !main.ConfirmDlg()->isVisible());

        // With a row selected, the button takes that row off the list and leaves the others. The
        // file itself stays on disk, as the check on paths[2] shows later.
        files->SelectRow(2);
        Click(main.GetItem<QPushButton>(IDC_CLEARFILES));
        main.FinishPreview();
        Click(main.GetItem<QPushButton>(IDC_RENAMEFILES));
        // Asked for again, because the pointer from before the close may no longer be valid.
        confirm = main.ConfirmDlg();
        QVERIFY(confirm);
        QVERIFY(QTest::qWaitForWindowExposed(confirm));
        QVERIFY(confirm->m_renameButton->isEnabled());
        Click(confirm->m_renameButton);
        QCOMPARE(m_prompter.m_messages.back().m_text, QStringLiteral("All files renamed..."));
        // The rule replaces the name and the extension stays. The two photos differ in their time,
        // so their new names do not clash.
        QVERIFY(Exists(dir.Path("2021-06-01 12.34.56.jpg")));
        QVERIFY(Exists(dir.Path("2021-06-01 12.40.00.jpg")));
        QVERIFY(!Exists(paths[0]) && !Exists(paths[1]) && Exists(paths[2]));

        // The undo opens a confirmation of its own, and nothing is moved back until its button is
        // clicked.
        main.MenuAction(ID_UNDO_RENAME)->trigger();
        confirm = main.ConfirmDlg();
        QVERIFY(confirm && confirm->isVisible());
        QVERIFY(confirm->m_renameButton->isEnabled());
        Click(confirm->m_renameButton);
        QCOMPARE(m_prompter.m_messages.back().m_text,
                 QStringLiteral("The last rename was undone."));
        // Includes the third photo, which took no part in the rename and must still be there.
        for (const std::string& path : paths)
            QVERIFY2(Exists(path), path.c_str());
        QVERIFY(!Exists(dir.Path("2021-06-01 12.34.56.jpg")));
    }

    void screenshotOfThePage()
    {
        QVERIFY(Open("IMG_0001", Photo("IMG_0001.jpg")));
        Dialog().GetItem<QComboBox>(IDC_RULETYPE)->setFocus();
        // Gives the focus change a moment to be painted before the window is grabbed.
        QTest::qWait(30);
        const QString dir = qEnvironmentVariable("KELVANE_SCREENSHOT_DIR", QDir::tempPath());
        QVERIFY(Dialog().grab().toImage().save(dir + QStringLiteral("/rule-dialog-metadata.png")));
    }
};

// A main of its own, so that the application name is set before the test object runs and creates
// windows.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kelvane"));
    CMetadataPageTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "MetadataPageTest.moc"
