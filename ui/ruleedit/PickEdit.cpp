#include "ruleedit/PickEdit.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>

CPickEdit::CPickEdit(QWidget* parent) : QLineEdit(parent)
{
    setReadOnly(true);
}

void CPickEdit::SetSel(int begin, int end)
{
    const int length = static_cast<int>(text().size());
    begin = std::clamp(begin, 0, length);
    end = std::clamp(end, begin, length);
    int shownBegin = 0;
    int shownEnd = 0;
    GetSel(&shownBegin, &shownEnd);
    // The same range selected again keeps its direction, so Shift+arrows go on growing it.
    if (shownBegin != begin || shownEnd != end)
    {
        if (end > begin)
            setSelection(begin, end - begin);
        else
            setCursorPosition(begin);
    }
    m_nLastBegin = begin;
    m_nLastEnd = end;
}

void CPickEdit::GetSel(int* begin, int* end) const
{
    if (hasSelectedText())
    {
        *begin = selectionStart();
        *end = selectionEnd();
    }
    else
        *begin = *end = cursorPosition();
}

void CPickEdit::ReportIfChanged()
{
    int begin = 0;
    int end = 0;
    GetSel(&begin, &end);
    if (begin == m_nLastBegin && end == m_nLastEnd)
        return;
    emit picked();
    m_nLastBegin = begin;
    m_nLastEnd = end;
}

bool CPickEdit::event(QEvent* event)
{
    // QLineEdit drops the selection of a field without the focus whenever its window is
    // activated, as after a message box; the highlight of what the rule removes must stay.
    if (event->type() == QEvent::WindowActivate)
        return QWidget::event(event);
    return QLineEdit::event(event);
}

void CPickEdit::mouseReleaseEvent(QMouseEvent* event)
{
    QLineEdit::mouseReleaseEvent(event);
    ReportIfChanged();
}

void CPickEdit::keyPressEvent(QKeyEvent* event)
{
    QLineEdit::keyPressEvent(event);
    ReportIfChanged();
}

void CPickEdit::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    // Tab makes QLineEdit select everything when nothing is highlighted; the field shows
    // what the rule removes, and the next key would otherwise pick the whole name.
    const Qt::FocusReason reason = event->reason();
    if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
        reason == Qt::ShortcutFocusReason)
    {
        int begin = 0;
        int end = 0;
        GetSel(&begin, &end);
        if (begin != m_nLastBegin || end != m_nLastEnd)
            SetSel(m_nLastBegin, m_nLastEnd);
    }
}

void CPickEdit::focusOutEvent(QFocusEvent* event)
{
    // QLineEdit drops its selection when it loses the focus to a mouse click elsewhere;
    // the highlight of what the rule removes must stay.
    const bool keep = hasSelectedText();
    const int start = selectionStart();
    const int length = static_cast<int>(selectedText().size());
    QLineEdit::focusOutEvent(event);
    if (keep && !hasSelectedText())
        setSelection(start, length);
}
