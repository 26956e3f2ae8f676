/*
 * Keeps, for each row, a small record saying which text of which block is its "After", while
 * "Before" is computed from the file set on demand. Rows start pending in AddNewRows, get their
 * text in SetAfter and turn pending again in ForgetAfter; m_nPending counts them throughout. Row i
 * stands for file i, so whoever changes the file set has to call the matching row method to keep
 * both in step. Blocks are only added to until DropUnusedBlocks repacks them, which also rewrites
 * the records. Typed names are looked up by file, not stored here.
 */
#include "mainwnd/FileListModel.h"

#include "widgets/QtText.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QStyle>
#include <algorithm>

namespace
{

// A pen, in the text's colour, for a name typed by hand.
QIcon TypedIcon()
{
    // Drawn on the first call and then shared by all typed rows. QPixmap and the palette need the
    // QApplication to exist by then.
    static const QIcon icon = []
    {
        QIcon made;
        const QColor ink = QApplication::palette().color(QPalette::Text);
        for (const int size : {16, 24, 32})
        {
            QPixmap pixmap(size, size);
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            // The shapes are laid out on a grid of 16 units. At size 24 the scale is 1.5, so the
            // corner at 14.5 lands on pixel 21.75.
            painter.scale(size / 16.0, size / 16.0);
            QPainterPath body;
            body.moveTo(11.5, 1.5);
            body.lineTo(14.5, 4.5);
            body.lineTo(5.5, 13.5);
            body.lineTo(1.5, 14.5);
            body.lineTo(2.5, 10.5);
            body.closeSubpath();
            painter.setPen(QPen(ink, 1.2));
            painter.setBrush(QColor(255, 196, 64));
            painter.drawPath(body);
            painter.drawLine(QPointF(9.5, 3.5), QPointF(12.5, 6.5));
            painter.setBrush(ink);
            QPainterPath tip;
            tip.moveTo(1.5, 14.5);
            tip.lineTo(2.1, 12.2);
            tip.lineTo(3.8, 13.9);
            tip.closeSubpath();
            painter.drawPath(tip);
            // The painter lets go of the pixmap before the icon takes it.
            painter.end();
            made.addPixmap(pixmap);
        }
        return made;
    }();
    return icon;
}

} // namespace

CFileListModel::CFileListModel(const CStringList& files, const CTypedNames* typed, QObject* parent)
    : CTextModel(parent), m_files(files), m_pTyped(typed)
{
}

// The range is checked before the file set is read, so a row of -1 or one past the end is simply
// not typed.
bool CFileListModel::IsTyped(int row) const
{
    return m_pTyped && !m_pTyped->IsEmpty() && row >= 0 && row < rowCount() &&
           m_pTyped->HasPacked(m_files.GetPacked(row));
}

Qt::ItemFlags CFileListModel::flags(const QModelIndex& index) const
{
    // A pending row stays read-only, since there is no text yet to start editing from.
    Qt::ItemFlags flags = CTextModel::flags(index);
    if (index.isValid() && index.column() == 1 &&
        m_rows[static_cast<std::size_t>(index.row())].block != kPending)
        flags |= Qt::ItemIsEditable;
    return flags;
}

bool CFileListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || index.column() != 1)
        return false;
    // What was shown, left as it was, is no typed name; and a raw byte shown as U+FFFD
    // must not become one.
    const QString text = value.toString();
    if (!IsTyped(index.row()) && text == ToQString(GetItemText(index.row(), 1)))
        return true;
    // Nothing is stored here: the text goes out by the signal, and the row keeps its present
    // "After" until SetAfter brings another. A name already typed is sent even when unchanged.
    emit newNameTyped(index.row(), FromQString(text));
    return true;
}

int CFileListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant CFileListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    // This comes before the check for unusable names, so a typed name shows the pen and its own
    // tooltip even if a rule gave up on the row. Roles not handled here fall through to the code
    // below.
    if (index.column() == 1 && role != Qt::DisplayRole && IsTyped(index.row()))
    {
        if (role == Qt::DecorationRole)
            return TypedIcon();
        if (role == Qt::FontRole)
        {
            QFont font;
            font.setItalic(true);
            return font;
        }
        if (role == Qt::ToolTipRole)
            return QStringLiteral("Typed by hand: the rules leave this name as it is.\n%1\n"
                                  "Delete while editing it, or \"Use the rules' name\" in the "
                                  "row's menu, gives it the rules' name again.")
                .arg(ToQString(
                    m_pTyped->FindPacked(m_files.GetPacked(index.row())).value_or(CString())));
    }
    // The editor starts from the same text that is shown, which is what setData compares against.
    if (role == Qt::EditRole)
        return ToQString(GetItemText(index.row(), index.column()));
    if (index.column() == 1 && role != Qt::DisplayRole)
        if (const CString reason = GetUnusableReason(index.row()); !reason.IsEmpty())
        {
            if (role == Qt::DecorationRole)
                return QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
            if (role == Qt::ToolTipRole)
                return ToQString(reason);
        }
    // A tooltip that no case above has answered repeats the cell's text, which helps where the
    // column cuts it short.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    return ToQString(GetItemText(index.row(), index.column()));
}

CString CFileListModel::GetUnusableReason(int row) const
{
    if (row < 0 || row >= rowCount())
        return {};
    const RowText at = m_rows[static_cast<std::size_t>(row)];
    // Reasons are numbered from 1 so that 0 can mean none: reason 1 is m_reasons[0].
    return at.block != kPending && at.reason != 0 ? m_reasons[at.reason - 1] : CString();
}

CString CFileListModel::GetItemText(int row, int column) const
{
    if (row < 0 || row >= rowCount())
        return {};
    // Read from the file set at each call, so the set must hold at least as many files as there
    // are rows.
    if (column == 0)
        return GetScopePart(m_files[row], m_scope);
    const RowText at = m_rows[static_cast<std::size_t>(row)];
    if (column == 1 && at.block != kPending)
        return m_blocks[at.block][static_cast<int>(at.index)];
    return {};
}

void CFileListModel::SetScope(RenameScope scope)
{
    m_scope = scope;
    // Only "Before" is announced as changed. The "After" texts stay as they are until ForgetAfter
    // is called.
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, 0),
                         {Qt::DisplayRole, Qt::ToolTipRole, Qt::DecorationRole});
}

void CFileListModel::AddNewRows()
{
    // The rows are the first files of the set, so new files must be at its end: with 3 rows and 5
    // files, rows 3 and 4 are added. A set that has shrunk adds nothing.
    const int first = rowCount();
    const int count = m_files.GetCount() - first;
    if (count <= 0)
        return;
    beginInsertRows(QModelIndex(), first, first + count - 1);
    m_rows.resize(static_cast<std::size_t>(m_files.GetCount()));
    m_nPending += count;
    endInsertRows();
}

void CFileListModel::PermuteRows(const std::vector<std::size_t>& order)
{
    if (order.size() != m_rows.size() || m_rows.empty())
        return;
    // Built in a second vector, because writing in place would overwrite records still to be read.
    // With the order {2, 0, 1}, row 0 takes the record of old row 2. The blocks stay put, and the
    // pending count is the same.
    std::vector<RowText> rows(m_rows.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        rows[i] = m_rows[order[i]];
    m_rows = std::move(rows);
    // Sent as changed data, not as moved rows, so a selection stays on its row numbers and does
    // not follow the files.
    emit dataChanged(index(0, 0), index(rowCount() - 1, 1),
                     {Qt::DisplayRole, Qt::ToolTipRole, Qt::DecorationRole});
}

void CFileListModel::RemoveRowsSorted(const std::vector<int>& rows)
{
    if (rows.empty())
        return;
    const auto compact = [&]
    {
        std::size_t next = 0;
        std::size_t kept = 0;
        // One pass with two cursors: removing {1, 3} from five rows moves rows 2 and 4 into places
        // 1 and 2. The rows must ascend without repeats, as `next` waits for its row to come by:
        // with {3, 1} it would wait for 1 in vain and leave that row in.
        for (std::size_t row = 0; row < m_rows.size(); ++row)
        {
            if (next < rows.size() && rows[next] == static_cast<int>(row))
            {
                ++next;
                m_nPending -= m_rows[row].block == kPending ? 1 : 0;
                continue;
            }
            m_rows[kept++] = m_rows[row];
        }
        m_rows.resize(kept);
        DropUnusedBlocks();
    };
    RemoveRows(rows, compact);
}

// Each row that is not pending uses exactly one text, so the rows less the pending ones give the
// number in use. Of 1000 texts held, 500 in use leaves the blocks alone and 499 repacks them.
// Waiting for the half keeps the copying rare.
void CFileListModel::DropUnusedBlocks()
{
    const std::size_t used = m_rows.size() - static_cast<std::size_t>(m_nPending);
    if (used >= m_nBlockTexts / 2)
        return;
    CStringList packed;
    for (RowText& at : m_rows)
    {
        if (at.block == kPending)
            continue;
        // The text is fetched through the old record before that is overwritten. All texts end up
        // in block 0 in row order, and the reason is carried over.
        packed.AddTail(m_blocks[at.block][static_cast<int>(at.index)]);
        at = {0, static_cast<std::uint32_t>(packed.GetCount() - 1), at.reason};
    }
    m_blocks.clear();
    if (!packed.IsEmpty())
        m_blocks.push_back(std::move(packed));
    m_nBlockTexts = used;
}

void CFileListModel::RemoveAllRows()
{
    if (m_rows.empty())
        return;
    beginResetModel();
    // Swapping with an empty vector gives the memory back, which clear() would not do.
    std::vector<RowText>().swap(m_rows);
    std::vector<CStringList>().swap(m_blocks);
    std::vector<CString>().swap(m_reasons);
    m_reasonIds.clear();
    m_nBlockTexts = 0;
    m_nPending = 0;
    endResetModel();
}

void CFileListModel::ForgetAfter()
{
    m_blocks.clear();
    m_nBlockTexts = 0;
    if (m_rows.empty())
        return;
    // The blocks are gone, so each record must turn pending before anyone reads it. The reasons
    // are kept, as their numbers stay valid for later results.
    std::fill(m_rows.begin(), m_rows.end(), RowText{});
    m_nPending = rowCount();
    emit dataChanged(index(0, 1), index(rowCount() - 1, 1),
                     {Qt::DisplayRole, Qt::ToolTipRole, Qt::DecorationRole});
}

void CFileListModel::SetAfter(std::size_t first, CStringList texts,
                              const std::vector<CPreviewRunner::UnusableRow>& unusable)
{
    // Results for rows that no longer exist are dropped, and a block that runs past the end is
    // cut: with 10 rows, 5 texts from row 8 fill only rows 8 and 9.
    if (first >= m_rows.size() || texts.IsEmpty())
        return;
    const std::size_t last =
        std::min(m_rows.size(), first + static_cast<std::size_t>(texts.GetCount()));
    const auto block = static_cast<std::uint32_t>(m_blocks.size());
    for (std::size_t row = first; row < last; ++row)
    {
        // Only a row that was pending lowers the count; one that gets a second result just points
        // to the new text. The new record also clears the old reason, so the loop over `unusable`
        // has to come after this one.
        m_nPending -= m_rows[row].block == kPending ? 1 : 0;
        m_rows[row] = {block, static_cast<std::uint32_t>(row - first)};
    }
    for (const CPreviewRunner::UnusableRow& row : unusable)
    {
        if (first + row.m_nOffset >= last)
            continue;
        // A new text gets the next number, the first being 1; a known one returns the number it
        // has.
        const auto [known, added] = m_reasonIds.try_emplace(
            row.m_strReason, static_cast<std::uint32_t>(m_reasons.size() + 1));
        if (added)
            m_reasons.push_back(row.m_strReason);
        m_rows[first + row.m_nOffset].reason = known->second;
    }
    m_nBlockTexts += static_cast<std::size_t>(texts.GetCount());
    m_blocks.push_back(std::move(texts));
    // Only after the block is in m_blocks, since repacking follows the records that already point
    // to it.
    DropUnusedBlocks();
    emit dataChanged(index(static_cast<int>(first), 1), index(static_cast<int>(last) - 1, 1),
                     {Qt::DisplayRole, Qt::ToolTipRole, Qt::DecorationRole});
}

// The function holds its own copies of the blocks and records, so its row numbers are those of the
// moment of this call, whatever is removed or repacked later.
std::function<bool(std::size_t row, CString& text)> CFileListModel::ShownAfter() const
{
    // The blocks are never changed once delivered, and copies of them share their bytes.
    return [blocks = m_blocks, rows = m_rows](std::size_t row, CString& text)
    {
        if (row >= rows.size() || rows[row].block == kPending || rows[row].reason != 0)
            return false;
        text = blocks[rows[row].block][static_cast<int>(rows[row].index)];
        return true;
    };
}

int CFileListModel::FirstPendingRow() const
{
    // Saves searching all rows when nothing is pending. Otherwise the count promises that the
    // search finds one.
    if (m_nPending == 0)
        return rowCount();
    const auto found =
        std::find_if(m_rows.begin(), m_rows.end(), [](RowText at) { return at.block == kPending; });
    return static_cast<int>(found - m_rows.begin());
}
