/*
 * Paints a frame whose top line runs through the middle of its title, measured from the current
 * font at each paint.
 */
#include "widgets/GroupBox.h"

#include <QPainter>
#include <QStyle>

CGroupBox::CGroupBox(const QString& title, QWidget* parent) : QWidget(parent), m_strTitle(title)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(title);
}

void CGroupBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QFontMetrics metrics(font());
    const int top = metrics.height() / 2;

    // An etched line: a dark one with a light one just inside and below it.
    const QRect frame = rect().adjusted(0, top, -2, -2);
    // The frame is two pixels short because drawRect covers one pixel more than the width and the
    // light copy is shifted by one: in a box 100 wide it ends at column 99.
    painter.setPen(palette().color(QPalette::Light));
    painter.drawRect(frame.translated(1, 1));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(frame);

    if (m_strTitle.isEmpty())
        return;
    const int indent = metrics.averageCharWidth();
    const QRect title(indent, 0, metrics.horizontalAdvance(m_strTitle) + indent, metrics.height());
    // Blanks the stretch of the top line that the title covers.
    painter.fillRect(title, palette().window());
    style()->drawItemText(&painter, title.adjusted(indent / 2, 0, 0, 0),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, palette(),
                          isEnabled(), m_strTitle, QPalette::WindowText);
}
