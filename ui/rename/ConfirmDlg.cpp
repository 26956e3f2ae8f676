/*
 * Lists a rename plan, lets the user choose how clashing names are treated, and runs the renames
 * through a callback. MakeRows picks out the longest names without touching a widget; AddRows then
 * measures those, appends the plan to m_planModel and grows the window to fit. ShowClashChoice
 * loads the stored choice, and later changes pass through OnClashChoice or OnMakeFolders, which
 * store them and call back where the plan may differ. OnInitDialog must run before rows are added,
 * because it fetches the list and buttons used there.
 */
#include "rename/ConfirmDlg.h"

#include "files/Files.h"
#include "names/NameList.h"
#include "rename/ClashCounter.h"
#include "rename/StatusWord.h"
#include "res/ResourceIds.h"
#include "widgets/ListView.h"
#include "widgets/Prompter.h"
#include "widgets/QtText.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QStyle>
#include <algorithm>
#include <utility>

CConfirmDlg::CConfirmDlg(CPrompter& prompter, std::function<void()> renameFiles)
    : CResizableDlg(IDD_CONFIRM, prompter), m_renameFiles(std::move(renameFiles))
{
    // Modeless, yet the owner is blocked from showing until closing.
    setWindowModality(Qt::WindowModal);
    RegisterControl(IDC_PLANGROUP, AnchorSizeX | AnchorSizeY);
    RegisterControl(IDC_PLANLIST, AnchorSizeX | AnchorSizeY);
    RegisterControl(IDOK, AnchorMoveX | AnchorMoveY);
    for (const int id : {IDC_CLASHLABEL, IDC_CLASHMARK, IDC_CLASHCOUNTER, IDC_COUNTERPATTERN,
                         IDC_COUNTERNOTE, IDC_MAKEFOLDERS})
        RegisterControl(id, AnchorMoveY);
    RegisterControl(IDCANCEL, AnchorMoveX | AnchorMoveY);
    RegisterControl(IDC_SAVELIST, AnchorMoveY);
    // A closed window shows nothing, and a plan of a million entries is worth giving back.
    connect(this, &QDialog::finished, this, [this] { m_planModel.RemoveAllRows(); });
}

bool CConfirmDlg::Create(int templateId, QWidget* owner)
{
    // Only the low 16 bits are compared, so an id with flags above them, such as 0x10000 +
    // IDD_CONFIRM, is accepted too.
    if ((templateId & 0xFFFF) != IDD_CONFIRM)
        return false;
    return CDialogBase::Create(owner);
}

namespace
{

// These keys tie the code to settings files already written: under a changed key a stored choice
// is no longer found, and the default applies.
const QString kClashesKey = QStringLiteral("confirm/clashes");
const QString kCounterKey = QStringLiteral("confirm/counter");
const QString kMakeFoldersKey = QStringLiteral("confirm/makeFolders");

} // namespace

CString CConfirmDlg::StatusWord(RenameStatus status)
{
    // The leading :: picks the free function; without it the name would find this member again and
    // recurse without end.
    return ::StatusWord(status);
}

bool CConfirmDlg::OnInitDialog()
{
    CResizableDlg::OnInitDialog();
    m_renameButton = GetItem<QPushButton>(IDOK);
    m_planListCtrl = GetItem<CListView>(IDC_PLANLIST);
    m_saveListButton = GetItem<QPushButton>(IDC_SAVELIST);
    connect(m_saveListButton, &QPushButton::clicked, this, &CConfirmDlg::OnSaveList);
    m_planListCtrl->SetTextModel(&m_planModel);
    // Wide enough for every status word in the font in use, never narrower than 50.
    const QFontMetrics metrics(m_planListCtrl->font());
    int statusWidth = 50;
    for (RenameStatus status : {StatusOK, StatusBadName, StatusConflict, StatusExisting})
        statusWidth =
            std::max(statusWidth, metrics.horizontalAdvance(ToQString(StatusWord(status))) + 16);
    m_planListCtrl->InsertColumn(0, QStringLiteral("Status"), statusWidth, false);
    m_planListCtrl->InsertColumn(1, QStringLiteral("Filename before renaming"), 300);
    m_planListCtrl->InsertColumn(2, QStringLiteral("Filename after renaming"), 300);
    return true;
}

void CConfirmDlg::AddEntry(RenameStatus status, const CString& oldPath, const CString& newPath,
                           const CString& reason)
{
    // Builds a plan of one row, so a single entry takes the same path as a batch. For many entries
    // AddEntries is cheaper, as the window is fitted once.
    AddEntries({{status, oldPath, newPath, reason}});
}

void CConfirmDlg::AddEntries(const CRenamePlan& plan)
{
    AddRows(MakeRows(plan));
}

CConfirmDlg::PlanRows CConfirmDlg::MakeRows(const CRenamePlan& plan)
{
    // The widest names are among the longest; measuring a few of those is enough, and a
    // million rows cost one pass over their lengths.
    constexpr std::size_t kMeasured = 32;
    PlanRows rows{plan, {}};
    for (std::size_t name = 0; name < 2; ++name)
    {
        // Each length carries its row through the sort: lengths 12, 40 and 25 for rows 0, 1 and 2
        // come out as 40, 25, 12 and give rows 1, 2, 0.
        std::vector<std::pair<int, std::size_t>> lengths(plan.size());
        for (std::size_t row = 0; row < plan.size(); ++row)
            lengths[row] = {name == 0 ? plan.GetOldPathLength(row) : plan.GetNewPathLength(row),
                            row};
        // Shorter plans are taken whole and an empty one gives 0, which keeps the middle iterator
        // of the sort within the vector.
        const std::size_t measured = std::min(kMeasured, lengths.size());
        std::partial_sort(lengths.begin(), lengths.begin() + static_cast<std::ptrdiff_t>(measured),
                          lengths.end(),
                          [](const auto& a, const auto& b) { return a.first > b.first; });
        for (std::size_t i = 0; i < measured; ++i)
            rows.m_longest[name].push_back(lengths[i].second);
    }
    return rows;
}

void CConfirmDlg::AddRows(PlanRows rows)
{
    // The row numbers in m_longest count within this batch, so they are looked up in its own plan;
    // in the model they would be off by any rows added earlier.
    const std::array<int, 2> widths = NameWidths(rows);
    m_planModel.AppendPlan(rows.m_plan);
    m_saveListButton->setEnabled(!Plan().empty());
    // Comes after the append, because the height is worked out from the list's present row count.
    FitContent(widths);
}

void CConfirmDlg::RemoveAllEntries()
{
    m_planModel.RemoveAllRows();
    m_saveListButton->setEnabled(false);
}

std::array<int, 2> CConfirmDlg::NameWidths(const PlanRows& rows) const
{
    // Measured in the list's own font, which needs the widget; that is why this step is kept out
    // of MakeRows. A batch without rows gives 0 for both columns.
    const QFontMetrics metrics(m_planListCtrl->font());
    std::array<int, 2> widths = {0, 0};
    for (const std::size_t row : rows.m_longest[0])
        widths[0] =
            std::max(widths[0], metrics.horizontalAdvance(ToQString(rows.m_plan.GetOldPath(row))));
    for (const std::size_t row : rows.m_longest[1])
        widths[1] =
            std::max(widths[1], metrics.horizontalAdvance(ToQString(rows.m_plan.GetNewPath(row))));
    return widths;
}

void CConfirmDlg::FitContent(const std::array<int, 2>& nameWidths)
{
    // Each name column as wide as its widest name, with the room a cell leaves around text.
    const int padding = 2 * m_planListCtrl->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 12;
    // The widths only ever grow: after a batch needing 200, one needing 150 leaves 200, so names
    // from earlier batches still fit.
    m_nBeforeWidth = std::max(m_nBeforeWidth, nameWidths[0] + padding);
    m_nAfterWidth = std::max(m_nAfterWidth, nameWidths[1] + padding);
    m_planListCtrl->SetColumnShare(1, m_nBeforeWidth);
    m_planListCtrl->SetColumnShare(2, m_nAfterWidth);

    const int rows = m_planListCtrl->GetItemCount();
    const int rowHeight = m_planListCtrl->RowHeight();
    const int frame = 2 * m_planListCtrl->frameWidth();
    const int scrollBar = m_planListCtrl->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // The size at which no row or name is cut off, with a scroll bar's room added both ways.
    const QSize list(
        m_planListCtrl->columnWidth(0) + m_nBeforeWidth + m_nAfterWidth + frame + scrollBar,
        m_planListCtrl->header()->sizeHint().height() + rows * rowHeight + frame + scrollBar);
    // The rest of the window keeps its size around the list.
    const QSize around = Client()->size() - m_planListCtrl->size();
    // The list is anchored to size with the window, so what the client area gains goes to the
    // list.
    GrowClientTo(list + around);
}

void CConfirmDlg::ShowClashChoice(QString settingsFile, std::function<void()> changed)
{
    m_strSettingsFile = std::move(settingsFile);
    {
        // A stored counter is used only if CheckPattern has no objection to it, otherwise the
        // present one stays. Any clash value but "counter", including a missing one, means
        // marking.
        const QSettings settings(m_strSettingsFile, QSettings::IniFormat);
        const CString counter = FromQString(settings.value(kCounterKey).toString());
        if (!counter.IsEmpty() && CClashCounter::CheckPattern(counter).IsEmpty())
            m_strCounter = counter;
        m_clashes = settings.value(kClashesKey).toString() == QStringLiteral("counter")
                        ? ClashesCounter
                        : ClashesMark;
        m_bMakeFolders = settings.value(kMakeFoldersKey, false).toBool();
    }
    auto* makeFolders = GetItem<QCheckBox>(IDC_MAKEFOLDERS);
    makeFolders->setChecked(m_bMakeFolders);
    makeFolders->show();
    auto* mark = GetItem<QRadioButton>(IDC_CLASHMARK);
    auto* counter = GetItem<QRadioButton>(IDC_CLASHCOUNTER);
    auto* pattern = GetItem<QLineEdit>(IDC_COUNTERPATTERN);
    (m_clashes == ClashesCounter ? counter : mark)->setChecked(true);
    pattern->setText(ToQString(m_strCounter));
    pattern->setEnabled(m_clashes == ClashesCounter);
    GetItem<QLabel>(IDC_COUNTERNOTE)->setWordWrap(true);
    for (const int id :
         {IDC_CLASHLABEL, IDC_CLASHMARK, IDC_CLASHCOUNTER, IDC_COUNTERPATTERN, IDC_COUNTERNOTE})
        GetDlgItem(id)->show();
    // The list makes room for them, as far above them as it is from the frame's edge.
    QRect list = m_planListCtrl->geometry();
    const int gap = list.left() - GetDlgItem(IDC_PLANGROUP)->geometry().left();
    list.setBottom(makeFolders->geometry().top() - gap);
    m_planListCtrl->setGeometry(list);
    // Called while m_clashChoiceChanged is still empty, so it sets up the note and the button
    // without writing settings or asking for a plan.
    OnClashChoice();
    // Only what the user does from here on makes a new plan.
    m_clashChoiceChanged = std::move(changed);
    // One button's signal is enough: toggled comes both when "mark" is switched on and when
    // choosing the counter switches it off.
    connect(mark, &QRadioButton::toggled, this, &CConfirmDlg::OnClashChoice);
    connect(pattern, &QLineEdit::textChanged, this, &CConfirmDlg::OnClashChoice);
    connect(makeFolders, &QCheckBox::toggled, this, &CConfirmDlg::OnMakeFolders);
}

void CConfirmDlg::OnMakeFolders(bool checked)
{
    m_bMakeFolders = checked;
    if (!m_clashChoiceChanged)
        return;
    // The temporary QSettings writes its change out when it is destroyed at the end of this
    // statement, before the callback runs.
    QSettings(m_strSettingsFile, QSettings::IniFormat).setValue(kMakeFoldersKey, checked);
    m_clashChoiceChanged();
}

void CConfirmDlg::OnClashChoice()
{
    const bool counter = GetItem<QRadioButton>(IDC_CLASHCOUNTER)->isChecked();
    auto* pattern = GetItem<QLineEdit>(IDC_COUNTERPATTERN);
    pattern->setEnabled(counter);
    const CString typed = FromQString(pattern->text());
    const CString refused = CClashCounter::CheckPattern(typed);
    QLabel* note = GetItem<QLabel>(IDC_COUNTERNOTE);
    // A bad pattern matters only while the counter is chosen; with marking, the text in the
    // disabled field holds nothing up.
    m_bCounterRefused = counter && !refused.IsEmpty();
    if (!counter)
        note->clear();
    else if (m_bCounterRefused)
        note->setText(ToQString(refused));
    else
        note->setText(QStringLiteral("For example ") +
                      ToQString(CClashCounter(typed).Number("IMG.jpg", 2)));
    // Returns before m_clashes and m_strCounter change, so the getters keep giving the last
    // accepted choice and a refused pattern never reaches the settings file.
    if (m_bCounterRefused)
    {
        m_renameButton->setEnabled(false);
        return;
    }
    const PlanClashes clashes = counter ? ClashesCounter : ClashesMark;
    // With marking chosen, the field may still hold a refused text; the last accepted counter is
    // then kept in its place.
    const CString accepted = refused.IsEmpty() ? typed : m_strCounter;
    // Example: under "mark" the user picks the counter while the field holds a refused text, which
    // disables "Rename", then returns to "mark". Nothing differs from the planned choice, so no
    // new plan is needed, only the button back.
    if (clashes == m_clashes && accepted == m_strCounter)
    {
        // Back to what the rows were planned with.
        if (PlanIsAllOK(Plan()))
            EnableRename();
        return;
    }
    // Whatever the counter, marked clashes give the same plan.
    const bool planAgain = clashes == ClashesCounter || m_clashes == ClashesCounter;
    // Stored before the callback, so that a plan made from GetClashes and GetCounter sees the new
    // choice.
    m_clashes = clashes;
    m_strCounter = accepted;
    if (!m_clashChoiceChanged)
        return;
    QSettings settings(m_strSettingsFile, QSettings::IniFormat);
    settings.setValue(kClashesKey, counter ? QStringLiteral("counter") : QStringLiteral("mark"));
    settings.setValue(kCounterKey, ToQString(m_strCounter));
    if (planAgain)
        m_clashChoiceChanged();
}

void CConfirmDlg::EnableRename()
{
    // A plan may be finished while the pattern typed since is refused; the button then stays off
    // until OnClashChoice accepts the pattern.
    if (m_bCounterRefused)
        return;
    m_renameButton->setEnabled(true);
    // Enter now means "Rename", the button drawn as the default.
    m_renameButton->setFocus(Qt::OtherFocusReason);
}

void CConfirmDlg::ShowProgress(int done, int total)
{
    if (!m_pProgress)
    {
        m_pProgress = new QProgressBar(m_renameButton->parentWidget());
        m_pProgress->setObjectName(QStringLiteral("planProgress"));
        m_pProgress->setFormat(QStringLiteral("Checking: %v of %m files"));
        m_pProgress->setAccessibleName(QStringLiteral("Checking files"));
        m_pProgress->setFocusPolicy(Qt::NoFocus);
    }
    // The range goes first, since QProgressBar ignores a value outside it. A total of 0 makes the
    // range 0 to 0, which Qt draws as a busy bar.
    m_pProgress->setRange(0, total);
    m_pProgress->setValue(done);
    if (!m_pProgress->isVisible())
    {
        PlaceProgress();
        m_pProgress->show();
    }
}

void CConfirmDlg::HideProgress()
{
    if (m_pProgress)
        m_pProgress->hide();
}

void CConfirmDlg::PlaceProgress()
{
    // Between "Save list" and "Cancel", on the buttons' line.
    const QRect button = GetDlgItem(IDCANCEL)->geometry();
    const QRect save = m_saveListButton->geometry();
    const int gap = button.height() / 2;
    // QRect::right() is the last pixel inside, hence the + 1. With "Save list" ending at pixel 99,
    // buttons 24 high and "Cancel" starting at 300, the gap is 12, the bar starts at 112 and is
    // 300 - 12 - 112 = 176 wide.
    const int left = save.right() + 1 + gap;
    m_pProgress->setGeometry(left, button.top(), std::max(0, button.left() - gap - left),
                             button.height());
}

void CConfirmDlg::OnSize(int cx, int cy)
{
    CResizableDlg::OnSize(cx, cy);
    // Placed after the base class has handled the new size, as the bar takes its position from the
    // buttons. A hidden bar can wait: ShowProgress places it when it is shown again.
    if (m_pProgress && m_pProgress->isVisible())
        PlaceProgress();
}

void CConfirmDlg::OnSaveList()
{
    if (Plan().empty())
        return;
    const CString suggested = FromQString(QDir::homePath()) + CString("/kelvane-names.tsv");
    CString path;
    if (!Prompter().GetSaveFileName(this, QStringLiteral("Save the list as"), suggested,
                                    QStringLiteral("Tab-separated values (*.tsv)"), &path))
        return;
    std::string bytes;
    // This text stands when PathBytes fails, because SaveNameTable is then not called; if the
    // saving itself fails, it can put its own reason here.
    std::string error = "the name cannot be used";
    if (PathBytes(path, &bytes) && SaveNameTable(Plan(), bytes, &error))
        return;
    Prompter().MessageBox(
        this, QCoreApplication::applicationName(),
        QStringLiteral("The list could not be saved: %1.").arg(ToQString(CString::FromUtf8(error))),
        PromptWarning, PromptOk);
}

void CConfirmDlg::OnOK()
{
    // Only the enabled button gets here, and never a second time while the run is going.
    if (m_bRenaming || !m_renameButton->isEnabled())
        return;
    // Set for the whole callback: should that process events, a second OK or a Cancel would arrive
    // here and must not start another run or close the window beneath this one.
    m_bRenaming = true;
    m_renameButton->setEnabled(false);
    if (m_renameFiles)
        m_renameFiles();
    m_bRenaming = false;
    Close();
}

void CConfirmDlg::OnCancel()
{
    if (m_bRenaming)
        return;
    Close();
}

void CConfirmDlg::Close()
{
    // Ends with Rejected after a finished run as well as after a cancel, so the dialog's result
    // does not tell whether files were renamed.
    EndDialog(QDialog::Rejected);
}
