/*
 * Lists recorded renames, one row each, and lets the user undo the selected one or save its moves
 * as a table. The batches and their descriptions come in ready-made as m_heads and m_items, which
 * run in parallel: a row number indexes both, so the list must keep their order. OnInitDialog
 * fills the list, and from then on OnSelectionChanged decides which buttons are enabled and what
 * the note says. Undoing is left to the callback m_undo, called once the dialog has ended, while
 * saving reads the journal again and leaves the dialog open.
 */
#include "mainwnd/HistoryDlg.h"

#include "journal/MovesTable.h"
#include "files/Files.h"
#include "widgets/ListView.h"
#include "widgets/Prompter.h"
#include "widgets/QtText.h"
#include "res/ResourceIds.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QStyle>
#include <algorithm>
#include <array>

namespace
{

// The cells are passed as one flat vector, row after row, so cell i belongs to column i %
// kColumns.
constexpr int kColumns = 4;

// The locale's short date and time, with the seconds where its time leaves them out.
QString TimeFormat(const QLocale& locale)
{
    QString format = locale.dateTimeFormat(QLocale::ShortFormat);
    if (!format.contains(QLatin1Char('s')))
    {
        // The seconds go right behind the minutes, so "h:mm AP" becomes "h:mm:ss AP". A format
        // without "mm" is left as it is. Lower case matters here, as "MM" is the month.
        const qsizetype minutes = format.indexOf(QStringLiteral("mm"));
        if (minutes >= 0)
            format.insert(minutes + 2, QStringLiteral(":ss"));
    }
    return format;
}

} // namespace

CHistoryDlg::CHistoryDlg(CPrompter& prompter, std::string folder, std::vector<JournalBatch> heads,
                         std::vector<HistoryItem> items, std::string folderError, UndoBatch undo)
    : CResizableDlg(IDD_HISTORY, prompter), m_strFolder(std::move(folder)),
      m_heads(std::move(heads)), m_items(std::move(items)),
      m_strFolderError(std::move(folderError)), m_undo(std::move(undo))
{
    setWindowModality(Qt::WindowModal);
    // The group and the list take up the extra room in both directions; the note widens and moves
    // down, and the buttons keep to the lower right corner.
    RegisterControl(IDC_HISTORYGROUP, AnchorSizeX | AnchorSizeY);
    RegisterControl(IDC_HISTORYLIST, AnchorSizeX | AnchorSizeY);
    RegisterControl(IDC_HISTORYNOTE, AnchorSizeX | AnchorMoveY);
    RegisterControl(IDOK, AnchorMoveX | AnchorMoveY);
    RegisterControl(IDC_SAVEBATCH, AnchorMoveX | AnchorMoveY);
    RegisterControl(IDCANCEL, AnchorMoveX | AnchorMoveY);
}

QString CHistoryDlg::TimeText(std::int64_t seconds)
{
    const QLocale locale;
    return locale.toString(QDateTime::fromSecsSinceEpoch(seconds), TimeFormat(locale));
}

// Both functions hold the locale and the format by value, so they depend on nothing in a dialog
// and give the same form as TimeText.
HistoryTexts CHistoryDlg::LocaleTexts()
{
    // Copies: the history is described on another thread.
    const QLocale locale;
    const QString format = TimeFormat(locale);
    return {[locale, format](std::int64_t seconds) {
                return locale.toString(QDateTime::fromSecsSinceEpoch(seconds), format)
                    .toUtf8()
                    .toStdString();
            },
            [locale](std::size_t count)
            { return locale.toString(static_cast<qulonglong>(count)).toUtf8().toStdString(); }};
}

bool CHistoryDlg::OnInitDialog()
{
    CResizableDlg::OnInitDialog();
    // The controls are fetched first, because FitColumns and OnSelectionChanged both use these
    // pointers.
    m_historyListCtrl = GetItem<CListView>(IDC_HISTORYLIST);
    m_undoButton = GetItem<QPushButton>(IDOK);
    m_saveButton = GetItem<QPushButton>(IDC_SAVEBATCH);
    m_noteCtrl = GetItem<QLabel>(IDC_HISTORYNOTE);
    connect(m_saveButton, &QPushButton::clicked, this, &CHistoryDlg::OnSaveAs);

    const QLocale locale;
    std::vector<CString> cells;
    cells.reserve(m_items.size() * kColumns);
    for (const HistoryItem& item : m_items)
    {
        cells.push_back(CString::FromUtf8(item.m_strWhen));
        // A batch whose number of files is not known gets an empty cell, not a 0.
        cells.push_back(item.m_files
                            ? FromQString(locale.toString(static_cast<qulonglong>(*item.m_files)))
                            : CString());
        cells.push_back(CString::FromUtf8(item.m_strFirstNames));
        cells.push_back(CString::FromUtf8(item.m_strState));
    }
    // The cells are measured before they are moved into the model, and the columns have to exist
    // before rows are added.
    FitColumns(cells);
    m_historyListCtrl->setSelectionMode(QAbstractItemView::SingleSelection);
    // Names and states read from their start; the state takes the room there is.
    m_historyListCtrl->setTextElideMode(Qt::ElideRight);
    m_historyListCtrl->header()->setStretchLastSection(true);
    m_historyListCtrl->Model().AppendRowCells(std::move(cells));
    connect(m_historyListCtrl->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CHistoryDlg::OnSelectionChanged);

    m_noteCtrl->setWordWrap(true);
    if (!m_items.empty())
        m_historyListCtrl->setCurrentIndex(m_historyListCtrl->Model().index(0, 0));
    // Called directly as well, since an empty list sends no selection signal and the buttons and
    // the note would stay unset.
    OnSelectionChanged();
    return true;
}

void CHistoryDlg::FitColumns(const std::vector<CString>& cells)
{
    const std::array<QString, kColumns> headings = {QStringLiteral("When"), QStringLiteral("Files"),
                                                    QStringLiteral("First new names"),
                                                    QStringLiteral("State")};
    // The room a cell and a heading leave around their text.
    const QFontMetrics metrics(m_historyListCtrl->font());
    // The style's own margin on both sides, and 12 pixels more: a style margin of 2 gives 2 * (2 +
    // 1) + 12 = 18.
    const int margin = 2 * (m_historyListCtrl->style()->pixelMetric(QStyle::PM_FocusFrameHMargin,
                                                                    nullptr, m_historyListCtrl) +
                            1) +
                       12;
    std::array<int, kColumns> widths{};
    // Each column starts at the width of its heading, with 16 pixels to spare, so that it fits
    // even when the list is empty. The cells can only widen it.
    for (int column = 0; column < kColumns; ++column)
        widths[column] = metrics.horizontalAdvance(headings[column]) + margin + 16;
    for (std::size_t i = 0; i < cells.size(); ++i)
    {
        int& width = widths[i % kColumns];
        width = std::max(width, metrics.horizontalAdvance(ToQString(cells[i])) + margin);
    }
    // "When" and "Files" always show whole; names and states share what is left.
    m_historyListCtrl->InsertColumn(0, headings[0], widths[0], false);
    m_historyListCtrl->InsertColumn(1, headings[1], widths[1], false);
    // Very long names are held to 360 pixels at first.
    m_historyListCtrl->InsertColumn(2, headings[2], std::min(widths[2], 360));
    m_historyListCtrl->InsertColumn(3, headings[3], widths[3]);

    const int frame = 2 * m_historyListCtrl->frameWidth();
    const int scrollBar = m_historyListCtrl->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const int width = widths[0] + widths[1] + widths[2] + widths[3] + frame + scrollBar;
    // What the dialog needs besides the list. With a client area of 600 by 400 and a list of 560
    // by 300 this is 40 by 100, so a list 700 wide asks for 740 by 400: only the width changes.
    const QSize around = Client()->size() - m_historyListCtrl->size();
    GrowClientTo(QSize(width, m_historyListCtrl->height()) + around);
}

QString CHistoryDlg::EmptyNote() const
{
    // An unreadable folder is reported before an empty list, since its list may be empty for that
    // very reason. With rows present but none selected the note stays blank.
    if (!m_strFolderError.empty())
        return QStringLiteral("The rename history in \"%1\" cannot be read: %2.")
            .arg(ToQString(CString::FromUtf8(m_strFolder)),
                 ToQString(CString::FromUtf8(m_strFolderError)));
    if (m_items.empty())
        return QStringLiteral("No rename has been recorded yet.");
    return {};
}

int CHistoryDlg::SelectedRow() const
{
    const std::vector<int> rows = m_historyListCtrl->GetSelectedRows();
    // Anything but exactly one selected row gives -1, which the callers treat as nothing to act
    // on.
    return rows.size() == 1 ? rows.front() : -1;
}

void CHistoryDlg::OnSelectionChanged()
{
    const int row = SelectedRow();
    if (row < 0)
    {
        m_undoButton->setEnabled(false);
        m_saveButton->setEnabled(false);
        m_noteCtrl->setText(EmptyNote());
        return;
    }
    const HistoryItem& item = m_items[static_cast<std::size_t>(row)];
    // The two buttons are independent: a batch that can no longer be undone can still be saved if
    // its journal is sound. The note then gives the reason why undo is not offered.
    m_undoButton->setEnabled(item.m_bCanUndo);
    // A damaged journal cannot say which moves were made.
    m_saveButton->setEnabled(m_heads[static_cast<std::size_t>(row)].m_strProblem.empty());
    m_noteCtrl->setText(ToQString(CString::FromUtf8(item.m_strWhyNot)));
}

void CHistoryDlg::OnOK()
{
    // Enter comes here only through the enabled "Undo".
    const int row = SelectedRow();
    if (row < 0 || !m_undoButton->isEnabled())
        return;
    // A copy: the undo may outlast this window.
    const JournalBatch head = m_heads[static_cast<std::size_t>(row)];
    const bool last = m_items[static_cast<std::size_t>(row)].m_bLast;
    // The dialog ends before the undo begins, so what the undo shows does not have to compete with
    // a modal window. Both values are taken from the members beforehand.
    EndDialog(QDialog::Accepted);
    if (m_undo)
        m_undo(head, last);
}

void CHistoryDlg::OnCancel()
{
    EndDialog(QDialog::Rejected);
}

void CHistoryDlg::OnSaveAs()
{
    const int row = SelectedRow();
    if (row < 0 || !m_saveButton->isEnabled())
        return;
    const std::string& id = m_heads[static_cast<std::size_t>(row)].m_strId;
    const CString suggested =
        FromQString(QDir::homePath()) + CString::FromUtf8("/kelvane-rename-" + id + ".tsv");
    CString path;
    // Cancelling the file dialog is no error and ends here without a message.
    if (!Prompter().GetSaveFileName(this, QStringLiteral("Save the renames as"), suggested,
                                    QStringLiteral("Tab-separated values (*.tsv)"), &path))
        return;
    std::string bytes;
    std::string error;
    // Each failure below only sets `error` and runs on to the one message at the end; success
    // returns early. The error texts carry no full stop, as the message adds it.
    if (!PathBytes(path, &bytes))
        error = "The name cannot be used";
    else
    {
        // Read whole only now, and let go of once saved.
        const JournalBatch batch = ReadJournal(JournalPath(m_strFolder, id));
        // Checked again although the button was enabled by the head's state: this is a fresh
        // reading, and the journal may have changed on disk since the list was made.
        if (!batch.m_strProblem.empty())
            error = batch.m_strProblem;
        else if (SaveMovesTable(batch, bytes, &error))
            return;
    }
    Prompter().MessageBox(this, QCoreApplication::applicationName(),
                          QStringLiteral("The renames could not be saved.\n%1.")
                              .arg(ToQString(CString::FromUtf8(error))),
                          PromptWarning, PromptOk);
}
