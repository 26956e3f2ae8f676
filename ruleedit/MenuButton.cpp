/*
 * Draws a small push button with a triangle on it and pops up a menu at its right edge. The menu
 * is built afresh from a template on each call and run until the user chooses or dismisses it, so
 * the button keeps no menu state between calls.
 */
#include "ruleedit/MenuButton.h"

#include "res/Resources.h"

#include <QMenu>
#include <QPainter>
#include <QStyleOptionButton>

CMenuButton::CMenuButton(QWidget* parent) : QPushButton(parent)
{
    // In a QDialog a push button is auto-default, and Enter would press it while it has focus.
    setAutoDefault(false);
}

QSize CMenuButton::sizeHint() const
{
    return QSize(18, 22);
}

// Returns 0 for an unknown or empty menu and for a dismissed one, so no item can use 0 as its
// command.
unsigned CMenuButton::TrackMenu(int menuId)
{
    const MenuTemplate* menu = FindMenuTemplate(menuId);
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
    // The chosen action belongs to qmenu, so its command must be read before this function
    // returns.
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

    // A solid triangle: four columns of 7, 5, 3 and 1 pixels around the centre.
    const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
    painter.setPen(QPen(palette().color(group, QPalette::ButtonText), 0));
    const int cx = width() / 2;
    const int cy = height() / 2;
    // At 18 by 22 pixels the centre is (9, 11): the first line runs from y 8 to 14 at x 7, the
    // last is the single point (10, 11).
    for (int i = 0; i < 4; ++i)
        painter.drawLine(cx - 2 + i, cy - 3 + i, cx - 2 + i, cy + 3 - i);

    if (hasFocus())
    {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(3, 3, -3, -3);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}
