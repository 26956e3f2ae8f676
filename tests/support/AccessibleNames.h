#pragma once

#include <QAccessible>
#include <QAction>
#include <QMetaEnum>
#include <QStringList>
#include <QWidget>
#include <map>
#include <utility>

// What a screen reader can act on or read a value from. Their names are what it says.
inline bool IsAccessibleControl(const QAccessibleInterface* iface)
{
    switch (iface->role())
    {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::ProgressBar:
    case QAccessible::List:
    case QAccessible::Tree:
    case QAccessible::Table:
    case QAccessible::MenuItem:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::PageTab:
    case QAccessible::PropertyPage:
    case QAccessible::Dialog:
        return true;
    case QAccessible::Separator:
        return false;
    default:
        return iface->state().focusable;
    }
}

// A control as the failure message names it: class, object name (the control id of a
// template's control) or a menu item's text, and its role.
inline QString DescribeAccessible(const QAccessibleInterface* iface)
{
    QString what;
    if (const QObject* object = iface->object())
    {
        what = QString::fromLatin1(object->metaObject()->className());
        if (!object->objectName().isEmpty())
            what += QLatin1Char(' ') + object->objectName();
        if (const auto* action = qobject_cast<const QAction*>(object))
            what += QStringLiteral(" \"%1\"").arg(action->text());
    }
    return what + QStringLiteral(" (%1)").arg(QString::fromLatin1(
                      QMetaEnum::fromType<QAccessible::Role>().valueToKey(iface->role())));
}

namespace accessible_detail
{

inline bool IsLabelled(QAccessibleInterface* iface)
{
    for (const auto& [label, relation] : iface->relations(QAccessible::Label))
        if (label && !label->text(QAccessible::Name).trimmed().isEmpty())
            return true;
    return false;
}

struct Walk
{
    QString m_strWindow;
    QStringList m_problems;
    // Focusable controls by scope (the dialog or page they are on), role and name.
    std::map<std::pair<const QAccessibleInterface*, QString>, QString> m_named;

    void Visit(QAccessibleInterface* iface, const QAccessibleInterface* scope, int depth)
    {
        if (depth > 50)
            return;
        const QAccessible::Role role = iface->role();
        if (IsAccessibleControl(iface))
        {
            const QString name = iface->text(QAccessible::Name).trimmed();
            if (name.isEmpty())
                m_problems << QStringLiteral("%1: %2 has no name")
                                  .arg(m_strWindow, DescribeAccessible(iface));
            // Qt names a drop-down by its current entry on Linux; a screen reader says what
            // it is for from the label tied to it.
            else if (role == QAccessible::ComboBox && !IsLabelled(iface))
                m_problems << QStringLiteral("%1: %2 has no label, only its value \"%3\"")
                                  .arg(m_strWindow, DescribeAccessible(iface), name);
            else if (iface->state().focusable && role != QAccessible::Dialog)
            {
                const auto key =
                    std::make_pair(scope, QString::number(role) + QLatin1Char('\n') + name);
                const auto [at, fresh] = m_named.emplace(key, DescribeAccessible(iface));
                if (!fresh)
                    m_problems << QStringLiteral("%1: %2 and %3 are both called \"%4\"")
                                      .arg(m_strWindow, at->second, DescribeAccessible(iface),
                                           name);
            }
        }
        // Rows and cells are named by what they hold; a drop-down's list by its entries.
        if (role == QAccessible::List || role == QAccessible::Tree || role == QAccessible::Table ||
            role == QAccessible::ComboBox)
            return;
        if (role == QAccessible::Dialog || role == QAccessible::Window ||
            role == QAccessible::PropertyPage)
            scope = iface;
        for (int i = 0; i < iface->childCount(); ++i)
            if (QAccessibleInterface* child = iface->child(i))
                Visit(child, scope, depth + 1);
    }
};

} // namespace accessible_detail

// What keeps a screen reader from naming each control of the window, shown or hidden, menus
// included: a control without a name, a drop-down without a label, and two focusable controls
// of one dialog or page that have the same role and name. Empty when there is nothing.
inline QStringList AccessibleNameProblems(QWidget* window)
{
    accessible_detail::Walk walk;
    walk.m_strWindow = QStringLiteral("\"%1\"").arg(window->windowTitle());
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(window);
    if (!root)
        return {walk.m_strWindow + QStringLiteral(": no accessible interface")};
    walk.Visit(root, root, 0);
    return walk.m_problems;
}
