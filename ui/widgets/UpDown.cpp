/*
 * Steps the whole number in a line edit by one, from two auto-repeating buttons or the edit's own
 * Up and Down keys. Both routes end in Step, which parses the text, applies the change within the
 * range and writes the result back. The number is stored nowhere else, so each step starts from
 * what the field shows at that moment.
 */
#include "widgets/UpDown.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <algorithm>

CUpDown::CUpDown(QWidget* parent)
    : QWidget(parent), m_pUp(new QToolButton(this)), m_pDown(new QToolButton(this))
{
    for (QToolButton* button : {m_pUp, m_pDown})
    {
        button->setAutoRepeat(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setIconSize(QSize(7, 7));
    }
    m_pUp->setArrowType(Qt::UpArrow);
    m_pDown->setArrowType(Qt::DownArrow);
    m_pUp->setAccessibleName(tr("Up"));
    m_pDown->setAccessibleName(tr("Down"));
    connect(m_pUp, &QToolButton::clicked, this, [this] { Step(1); });
    connect(m_pDown, &QToolButton::clicked, this, [this] { Step(-1); });
}

void CUpDown::SetBuddy(QLineEdit* buddy)
{
    // Without this the old field's arrow keys would go on stepping the new one.
    if (m_pBuddy)
        m_pBuddy->removeEventFilter(this);
    m_pBuddy = buddy;
    if (m_pBuddy)
        m_pBuddy->installEventFilter(this);
}

void CUpDown::SetRange(long long minimum, long long maximum)
{
    m_nMinimum = minimum;
    // std::clamp needs ordered bounds, so a maximum below the minimum is raised to it: SetRange(5,
    // 3) allows only 5. The field's text stays as it is until the next step.
    m_nMaximum = std::max(minimum, maximum);
}

void CUpDown::Step(int delta)
{
    if (!m_pBuddy || !isEnabled())
        return;
    const QString typed = m_pBuddy->text().trimmed();
    bool ok = false;
    long long number = typed.toLongLong(&ok);
    // Digits too many even for a long long still make a number beyond the range.
    const bool negative = typed.startsWith(QLatin1Char('-'));
    const QStringView digits = QStringView(typed).mid(negative ? 1 : 0);
    // Text that is no number at all counts as 0 brought into the range: with a range of 5 to 10,
    // an empty field steps up from 5 to 6.
    if (!ok && !digits.isEmpty() &&
        std::all_of(digits.begin(), digits.end(), [](QChar c) { return c.isDigit(); }))
        number = negative ? std::numeric_limits<long long>::min()
                          : std::numeric_limits<long long>::max();
    else if (!ok)
        number = std::clamp(0LL, m_nMinimum, m_nMaximum);
    // With a range of 0 to 100 and 250 typed, a step up leaves 250 alone, while a step down starts
    // from 100 and writes 99.
    if ((delta > 0 && number >= m_nMaximum) || (delta < 0 && number <= m_nMinimum))
        return;
    const long long from = std::clamp(number, m_nMinimum, m_nMaximum);
    long long value = 0;
    // A caller may pass a delta larger than one, so the sum can leave the range of a long long
    // even from a valid start; it then stops at that end.
    if (__builtin_add_overflow(from, static_cast<long long>(delta), &value))
        value = delta > 0 ? std::numeric_limits<long long>::max()
                          : std::numeric_limits<long long>::min();
    value = std::clamp(value, m_nMinimum, m_nMaximum);
    const QString text = QString::number(value);
    if (text != m_pBuddy->text())
        m_pBuddy->setText(text);
}

bool CUpDown::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_pBuddy && event->type() == QEvent::KeyPress)
    {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down)
        {
            // The key is consumed even when the step changes nothing, so the edit never handles
            // it.
            Step(key == Qt::Key_Up ? 1 : -1);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CUpDown::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int half = height() / 2;
    m_pUp->setGeometry(0, 0, width(), half);
    // The lower button takes the odd pixel: a height of 21 is split into 10 and 11.
    m_pDown->setGeometry(0, half, width(), height() - half);
}
