/*
 * Copies values between a dialog's controls and its variables, in the direction given by
 * m_bSaveAndValidate: set, it reads the controls; clear, it fills them. Each exchange finds its
 * control by id and leaves the variable alone when there is none. A number that does not parse
 * sets m_bFailed, and later exchanges return at once while it is set, so one bad entry brings up
 * one message. Variables exchanged before the failure already hold their new values.
 */
#include "platform/DataExchange.h"

#include "platform/DialogBase.h"
#include "platform/Prompter.h"
#include "platform/QtText.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>

namespace
{

QString ReadText(QWidget* widget)
{
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        return edit->text();
    if (auto* combo = qobject_cast<QComboBox*>(widget))
        return combo->currentText();
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return button->text();
    return {};
}

// A combo box that is not editable changes only when the text matches one of its items; otherwise
// it keeps its choice.
void WriteText(QWidget* widget, const QString& text)
{
    // Filling a control must not run the slots that answer a user's edit.
    const QSignalBlocker blocker(widget);
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
    {
        edit->setText(text);
        if (edit->isReadOnly())
            edit->setCursorPosition(0); // a long name shows its beginning
    }
    else if (auto* combo = qobject_cast<QComboBox*>(widget))
        combo->setCurrentText(text);
    else if (auto* label = qobject_cast<QLabel*>(widget))
        label->setText(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(widget))
        button->setText(text);
}

} // namespace

void CDataExchange::Text(int id, CString& value)
{
    if (m_bFailed)
        return;
    QWidget* widget = m_dialog.GetDlgItem(id);
    if (!widget)
        return;
    if (!m_bSaveAndValidate)
    {
        WriteText(widget, ToQString(value));
        return;
    }
    const QString text = ReadText(widget);
    // Unchanged text keeps the member exactly, raw bytes of a name included.
    if (text != ToQString(value))
        value = FromQString(text);
}

void CDataExchange::Text(int id, int& value)
{
    if (m_bFailed)
        return;
    QWidget* widget = m_dialog.GetDlgItem(id);
    if (!widget)
        return;
    if (!m_bSaveAndValidate)
    {
        WriteText(widget, QString::number(value));
        return;
    }
    bool ok = false;
    // Spaces around the number are accepted, so " 12 " gives 12. Empty text, "1.5" and 3000000000,
    // which overflows int, all fail and leave the variable as it was.
    const int number = ReadText(widget).trimmed().toInt(&ok);
    if (ok)
    {
        value = number;
        return;
    }
    m_bFailed = true;
    m_dialog.Prompter().MessageBox(&m_dialog, QCoreApplication::applicationName(),
                                   QStringLiteral("Please enter an integer."), PromptWarning,
                                   PromptOk);
    widget->setFocus(Qt::OtherFocusReason);
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        edit->selectAll();
}

void CDataExchange::Check(int id, bool& value)
{
    if (m_bFailed)
        return;
    auto* button = qobject_cast<QAbstractButton*>(m_dialog.GetDlgItem(id));
    if (!button)
        return;
    if (m_bSaveAndValidate)
        value = button->isChecked();
    else
    {
        const QSignalBlocker blocker(button);
        button->setChecked(value);
    }
}

// The group starts at firstId and runs in the order of Controls() until a control that is no radio
// button or one with StyleGroup, which begins the next group. The index counts from 0 within it.
void CDataExchange::Radio(int firstId, int& index)
{
    if (m_bFailed)
        return;
    const std::vector<BuiltControl>& controls = m_dialog.Controls();
    std::vector<QAbstractButton*> group;
    bool inGroup = false;
    for (const BuiltControl& control : controls)
    {
        if (!inGroup)
        {
            inGroup = control.m_pTemplate->m_nId == firstId;
            if (!inGroup)
                continue;
        }
        else if (control.m_pTemplate->m_kind != KindRadioButton ||
                 (control.m_pTemplate->m_style & StyleGroup))
            break;
        if (auto* button = qobject_cast<QAbstractButton*>(control.m_pWidget))
            group.push_back(button);
    }
    if (m_bSaveAndValidate)
    {
        // Stays -1 when no button in the group is checked.
        index = -1;
        for (std::size_t i = 0; i < group.size(); ++i)
            if (group[i]->isChecked())
                index = static_cast<int>(i);
        return;
    }
    for (std::size_t i = 0; i < group.size(); ++i)
    {
        const QSignalBlocker blocker(group[i]);
        // With index 1 and button 0 checked, button 0 is cleared first, then button 1 is checked.
        // An index of -1 matches no button, so the whole group ends up unchecked.
        if (static_cast<int>(i) == index)
            group[i]->setChecked(true);
        else if (group[i]->isChecked())
        {
            // An exclusive group refuses to uncheck its only checked button.
            QButtonGroup* buttons = group[i]->group();
            // Exclusiveness can come from a QButtonGroup or from the button's own autoExclusive,
            // so both are lifted around the uncheck.
            const bool autoExclusive = group[i]->autoExclusive();
            if (buttons)
                buttons->setExclusive(false);
            group[i]->setAutoExclusive(false);
            group[i]->setChecked(false);
            group[i]->setAutoExclusive(autoExclusive);
            if (buttons)
                buttons->setExclusive(true);
        }
    }
}
