/*
 * Filters the application's events for as long as the object lives, and swallows keyboard, mouse,
 * wheel, touch and drop events bound for one window or a widget in it.
 */
#include "widgets/InputBlock.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

CInputBlock::CInputBlock(QWidget* window) : m_pWindow(window)
{
    qApp->installEventFilter(this);
}

CInputBlock::~CInputBlock()
{
    qApp->removeEventFilter(this);
}

bool CInputBlock::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type())
    {
    // Dropped whatever object it is sent to, so shortcuts of other windows are held back too.
    case QEvent::Shortcut:
        return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::TouchBegin:
    {
        const auto* widget = qobject_cast<QWidget*>(watched);
        return widget && widget->window() == m_pWindow;
    }
    default:
        return false;
    }
}
