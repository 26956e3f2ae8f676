/*
 * Draws a narrow push button with a right-pointing arrow and runs a menu built from a resource
 * template beside it. A click opens nothing by itself: the owner connects the clicked signal and
 * calls TrackMenu. That call blocks until the menu closes, then hands back a command id for the
 * owner to act on.
 */
#include "ruleedit/MenuButton.h"

#include "res/Resources.h"

#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>

CMenuButton::CMenuButton(QWidget* parent) : QPushButton(parent)
{
    // In a dialog a push button is auto-default, so Enter could press this one instead of the
    // dialog's own default button.
    setAutoDefault(false);
}

QSize CMenuButton::sizeHint() const
{
    return QSize(18, 22);
}

unsigned CMenuButton::TrackMenu(int menuId)
{
    const MenuTemplate* menu = FindMenuTemplate(menuId);
    // Just the first popup is used. An unknown id or a template without popups gives 0, as a
    // dismissed menu does.
    if (!menu || menu->m_popups.empty())
        return 0;
    const MenuPopupTemplate& popup = menu->m_popups.front();
    QMenu qmenu(this);
    qmenu.setTitle(QString::fromUtf8(popup.m_pszText));
    for (const MenuItemTemplate& item : popup.m_items)
    {
        if (!item.m_pszText)
            qmenu.addSeparator();
        else
            qmenu.addAction(QString::fromUtf8(item.m_pszText))->setData(item.m_nCommand);
    }
    const QAction* chosen = qmenu.exec(mapToGlobal(QPoint(width(), -1)));
    return chosen ? chosen->data().toUInt() : 0u;
}

void CMenuButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text.clear();
    option.icon = QIcon();
    style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, this);

    // A solid triangle 7 pixels high, filled as a shape: lines one device pixel wide would
    // stand apart as hairlines on a screen of a higher scale.
    const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
    // Whole pixels, so that the base is sharp at a scale of 1.
    const qreal cx = width() / 2;
    const qreal cy = height() / 2;
    QPainterPath arrow;
    // At 18 by 22 pixels cx is 9 and cy is 11, so the corners are (7, 8), (11, 11.5) and (7, 15).
    arrow.moveTo(cx - 2, cy - 3);
    arrow.lineTo(cx + 2, cy + 0.5);
    arrow.lineTo(cx - 2, cy + 4);
    arrow.closeSubpath();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(arrow, palette().color(group, QPalette::ButtonText));
    painter.setRenderHint(QPainter::Antialiasing, false);

    if (hasFocus())
    {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(3, 3, -3, -3);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}
