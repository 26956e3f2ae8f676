#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QRadioButton>
#include <QWidget>
#include <QtTest>
#include <algorithm>
#include <vector>

// Where a control stands in its window.
inline QRect PlaceInWindow(const QWidget* widget)
{
    return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

// On screen, a comes before b: in an earlier line, or further left in the same line. Two
// controls share a line when they overlap by half the height of the lower one.
inline bool StandsBefore(const QWidget* a, const QWidget* b)
{
    const QRect ra = PlaceInWindow(a);
    const QRect rb = PlaceInWindow(b);
    const int overlap = std::min(ra.bottom(), rb.bottom()) - std::max(ra.top(), rb.top()) + 1;
    if (overlap * 2 >= std::min(ra.height(), rb.height()))
        return ra.left() < rb.left();
    return ra.top() < rb.top();
}

// The controls that Tab visits, pressed from the focus on until it comes round again.
inline std::vector<QWidget*> TabCycle()
{
    std::vector<QWidget*> cycle;
    QWidget* const start = QApplication::focusWidget();
    if (!start)
        return cycle;
    cycle.push_back(start);
    for (int i = 0; i < 100; ++i)
    {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* at = QApplication::focusWidget();
        if (!at || at == start)
            break;
        cycle.push_back(at);
    }
    return cycle;
}

// The controls of a window that a user can reach with Tab: shown, enabled, taking the focus
// by Tab. Of a group of radio buttons Tab stops on the checked one only.
inline std::vector<QWidget*> TabStops(const QWidget* window)
{
    std::vector<QWidget*> stops;
    for (QWidget* widget : window->findChildren<QWidget*>())
    {
        if (!widget->isVisibleTo(window) || !widget->isEnabled() ||
            !(widget->focusPolicy() & Qt::TabFocus) || widget->focusProxy())
            continue;
        if (auto* radio = qobject_cast<QRadioButton*>(widget); radio && !radio->isChecked())
            continue;
        stops.push_back(widget);
    }
    return stops;
}

inline QString Describe(const QWidget* widget)
{
    const auto* button = qobject_cast<const QAbstractButton*>(widget);
    return QStringLiteral("%1 \"%2\" at (%3, %4)")
        .arg(widget->objectName(), button ? button->text() : QString())
        .arg(PlaceInWindow(widget).left())
        .arg(PlaceInWindow(widget).top());
}

// What is wrong with the way Tab goes round a window, pressed from the focus on; empty when
// it visits every control the user can reach, each once, in the order they stand on screen.
inline QString TabOrderProblem(const QWidget* window)
{
    std::vector<QWidget*> cycle = TabCycle();
    if (cycle.empty())
        return QStringLiteral("nothing has the focus");
    std::rotate(cycle.begin(), std::min_element(cycle.begin(), cycle.end(), StandsBefore),
                cycle.end());
    for (std::size_t i = 1; i < cycle.size(); ++i)
        if (!StandsBefore(cycle[i - 1], cycle[i]))
            return Describe(cycle[i - 1]) + QStringLiteral(" comes before ") + Describe(cycle[i]);
    std::vector<QWidget*> stops = TabStops(window);
    std::sort(stops.begin(), stops.end());
    std::sort(cycle.begin(), cycle.end());
    if (cycle != stops)
        return QStringLiteral("Tab visits %1 controls of the %2 there are")
            .arg(cycle.size())
            .arg(stops.size());
    return {};
}
