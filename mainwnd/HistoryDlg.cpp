/*
 * Shows the recorded batches in a list and lets the user undo one or save its moves as a table.
 * Row i of the list, m_items[i] and m_history[i] stand for the same batch, so none of them may be
 * sorted or filtered alone. OnInitDialog fills the list, and OnSelectionChanged then sets the
 * buttons and the note for the selected row. OnOK and OnSaveAs look at the state of their button
 * again before they act.
 */
#include "mainwnd/HistoryDlg.h"

#include "journal/MovesTable.h"
#include "platform/Files.h"
#include "platform/ListView.h"
#include "platform/Prompter.h"
#include "platform/QtText.h"
#include "res/ResourceIds.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <algorithm>

CHistoryDlg::CHistoryDlg(CPrompter& prompter, std::vector<JournalBatch> history,
                         std::vector<HistoryItem> items, UndoBatch undo)
    : CResizableDlg(IDD_HISTORY, prompter), m_history(std::move(history)),
      m_items(std::move(items)), m_undo(std::move(undo))
{
    setWindowModality(Qt::WindowModal);
    RegisterControl(IDC_HISTORYGROUP, AnchorSizeX | AnchorSizeY);
    RegisterControl(IDC_HISTORYLIST, AnchorSizeX | AnchorSizeY);
    RegisterControl(IDC_HISTORYNOTE, AnchorSizeX | AnchorMoveY);
    RegisterControl(IDOK, AnchorMoveX | AnchorMoveY);
    RegisterControl(IDC_SAVEBATCH, AnchorMoveX | AnchorMoveY);
    RegisterControl(IDCANCEL, AnchorMoveX | AnchorMoveY);
}

bool CHistoryDlg::OnInitDialog()
{
    CResizableDlg::OnInitDialog();
    m_historyListCtrl = GetItem<CListView>(IDC_HISTORYLIST);
    m_undoButton = GetItem<QPushButton>(IDOK);
    m_saveButton = GetItem<QPushButton>(IDC_SAVEBATCH);
    m_noteCtrl = GetItem<QLabel>(IDC_HISTORYNOTE);
    connect(m_saveButton, &QPushButton::clicked, this, &CHistoryDlg::OnSaveAs);

    const QFontMetrics metrics(m_historyListCtrl->font());
    // A column is as wide as a sample text in the list's own font, plus 16 pixels.
    const auto fit = [&metrics](const char* text)
    { return metrics.horizontalAdvance(QString::fromUtf8(text)) + 16; };
    m_historyListCtrl->InsertColumn(0, QStringLiteral("When"), fit("2026-12-22 13:15"));
    m_historyListCtrl->InsertColumn(1, QStringLiteral("Files"), fit("Files 00"));
    m_historyListCtrl->InsertColumn(2, QStringLiteral("First new names"), 280);
    m_historyListCtrl->InsertColumn(3, QStringLiteral("State"), 260);
    m_historyListCtrl->setSelectionMode(QAbstractItemView::SingleSelection);
    // Names and states read from their start; the state takes the room there is.
    m_historyListCtrl->setTextElideMode(Qt::ElideRight);
    m_historyListCtrl->header()->setStretchLastSection(true);
    // One flat list, four cells to a row in column order: the cells of item 2 start at 8. The
    // order here must match the columns inserted above.
    std::vector<CString> cells;
    cells.reserve(m_items.size() * 4);
    for (const HistoryItem& item : m_items)
        for (const std::string* text :
             {&item.m_strWhen, &item.m_strFiles, &item.m_strFirstNames, &item.m_strState})
            cells.push_back(CString::FromUtf8(*text));
    m_historyListCtrl->Model().AppendRowCells(std::move(cells));
    connect(m_historyListCtrl->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CHistoryDlg::OnSelectionChanged);

    m_noteCtrl->setWordWrap(true);
    if (m_items.empty())
        m_noteCtrl->setText(QStringLiteral("No rename has been recorded yet."));
    else
        m_historyListCtrl->setCurrentIndex(m_historyListCtrl->Model().index(0, 0));
    // Called by hand because an empty list gives no selection change, and the buttons must still
    // be disabled.
    OnSelectionChanged();
    return true;
}

int CHistoryDlg::SelectedRow() const
{
    const std::vector<int> rows = m_historyListCtrl->GetSelectedRows();
    // Anything but exactly one selected row counts as none.
    return rows.size() == 1 ? rows.front() : -1;
}

void CHistoryDlg::OnSelectionChanged()
{
    const int row = SelectedRow();
    if (row < 0)
    {
        m_undoButton->setEnabled(false);
        m_saveButton->setEnabled(false);
        // With no items at all, the note keeps saying that nothing has been recorded.
        if (!m_items.empty())
            m_noteCtrl->clear();
        return;
    }
    const HistoryItem& item = m_items[static_cast<std::size_t>(row)];
    m_undoButton->setEnabled(item.m_bCanUndo);
    // A damaged journal cannot say which moves were made.
    m_saveButton->setEnabled(m_history[static_cast<std::size_t>(row)].m_strProblem.empty());
    m_noteCtrl->setText(ToQString(CString::FromUtf8(item.m_strWhyNot)));
}

void CHistoryDlg::OnOK()
{
    // Enter comes here only through the enabled "Undo".
    const int row = SelectedRow();
    if (row < 0 || !m_undoButton->isEnabled())
        return;
    // A reference into m_history, not a copy: this window must still exist when m_undo is called
    // with it below.
    const JournalBatch& batch = m_history[static_cast<std::size_t>(row)];
    const bool last = m_items[static_cast<std::size_t>(row)].m_bLast;
    // The window closes first, so that what m_undo opens does not meet it still on the screen.
    EndDialog(QDialog::Accepted);
    if (m_undo)
        m_undo(batch, last);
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
    const JournalBatch& batch = m_history[static_cast<std::size_t>(row)];
    // Only a suggestion in the home folder, named after the batch id; the path the user picks is
    // what counts.
    const CString suggested = FromQString(QDir::homePath()) +
                              CString::FromUtf8("/kelvane-rename-" + batch.m_strId + ".tsv");
    CString path;
    if (!Prompter().GetSaveFileName(this, QStringLiteral("Save the renames as"), suggested,
                                    QStringLiteral("Tab-separated values (*.tsv)"), &path))
        return;
    std::string bytes;
    std::string error;
    // A path that has no byte form is reported like a failed save. Only a successful save returns
    // early; both failures reach the box with their text in error.
    if (!PathBytes(path, &bytes))
        error = "The name cannot be used";
    else if (SaveMovesTable(batch, bytes, &error))
        return;
    Prompter().MessageBox(this, QCoreApplication::applicationName(),
                          QStringLiteral("The renames could not be saved.\n%1.")
                              .arg(ToQString(CString::FromUtf8(error))),
                          PromptWarning, PromptOk);
}
