/*
 * Keeps registered controls in step with the client area by applying to each the change since the
 * last known size. OnInitDialog records the starting client size and fixes the minimum window
 * size; from then on OnSize moves or stretches the controls and stores the new size for the next
 * difference. GrowClientTo enlarges the window and, if it is shown, places it again.
 */
#include "widgets/ResizableDlg.h"

#include <QScreen>
#include <algorithm>

CResizableDlg::CResizableDlg(int templateId, CPrompter& prompter, QWidget* parent)
    : CDialogBase(templateId, prompter, parent)
{
}

CResizableDlg::CResizableDlg(const DialogTemplate* dialogTemplate, CPrompter& prompter,
                             QWidget* parent)
    : CDialogBase(dialogTemplate, prompter, parent)
{
}

void CResizableDlg::RegisterControl(unsigned id, unsigned flags)
{
    // Only the low 16 bits fit in the packed word, so only they are tested. Id 1001 with
    // AnchorSizeX is stored as (4 << 16) | 1001. An id registered twice is moved twice at each
    // resize.
    if ((flags & 0xFFFFu) == 0)
        return;
    m_anchors.push_back(((flags & 0xFFFFu) << 16) | (id & 0xFFFFu));
}

bool CResizableDlg::OnInitDialog()
{
    // The window is complete now: its size is the smallest it may become.
    m_cxMin = width();
    m_cyMin = height();
    setMinimumSize(m_cxMin, m_cyMin);
    // Recorded before the base class runs, so that a resize during its initialization is measured
    // against the layout as built.
    m_cxLast = Client()->width();
    m_cyLast = Client()->height();
    return CDialogBase::OnInitDialog();
}

void CResizableDlg::OnSize(int cx, int cy)
{
    const int dx = cx - m_cxLast;
    const int dy = cy - m_cyLast;
    // A last width of 0 means there is no earlier size to compare with: the controls stay where
    // they are and the size is only stored.
    if (m_cxLast != 0)
    {
        for (const std::uint32_t word : m_anchors)
        {
            const int id = static_cast<int>(word & 0xFFFFu);
            const unsigned flags = word >> 16;
            QWidget* control = GetDlgItem(id);
            if (!control || flags == 0)
                continue;
            QRect rect = control->geometry();
            if (flags & AnchorSizeX)
                rect.setRight(rect.right() + dx);
            else if (flags & AnchorMoveX)
                rect.translate(dx, 0);
            if (flags & AnchorSizeY)
                rect.setBottom(rect.bottom() + dy);
            else if (flags & AnchorMoveY)
                rect.translate(0, dy);
            control->setGeometry(rect);
        }
        update();
    }
    m_cxLast = cx;
    m_cyLast = cy;
}

void CResizableDlg::GrowClientTo(QSize client)
{
    // Adds what the window has beyond its client area: a window 500 high with a client area of
    // 480, asked for 600, becomes 620.
    QSize wanted = (client + size() - Client()->size()).expandedTo(size());
    const QRect area = OwnerScreenArea();
    if (area.isEmpty())
    {
        resize(wanted);
        return;
    }
    // Most of the screen: some of the desktop and of the owner stays in sight.
    const QMargins frame = FrameMargins();
    // The frame is taken off because resize() sets the size without it: on an area 1920 wide with
    // 8 pixels of frame on each side, 1728 - 16 = 1712. A window already larger than this limit
    // keeps its size.
    const QSize most = QSize(area.width() * 9 / 10, area.height() * 9 / 10) -
                       QSize(frame.left() + frame.right(), frame.top() + frame.bottom());
    wanted = wanted.boundedTo(most).expandedTo(size());
    if (wanted == size())
        return;
    const QPoint centre = geometry().center();
    resize(wanted);
    if (!isVisible())
        return;
    QRect placed(QPoint(0, 0), wanted);
    placed.moveCenter(centre);
    // Qt moves a window by its frame once there is one, before that by its client area.
    const bool framed = frameGeometry() != geometry();
    move(framed ? placed.topLeft() - QPoint(frame.left(), frame.top()) : placed.topLeft());
    KeepOnOwnerScreen();
}
