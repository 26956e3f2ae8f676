/*
 * Copies values between a dialog's controls and its members, in the direction fixed when the
 * exchange object is constructed. CDialogBase::UpdateData creates one exchange and hands it to
 * DoDataExchange, whose field calls then run in order. A failure sets a flag that turns the
 * remaining calls into no-ops. Nothing is rolled back, so members saved before the failing field
 * keep their new values.
 */
#include "widgets/DataExchange.h"

#include "widgets/DialogBase.h"
#include "widgets/Prompter.h"
#include "widgets/QtText.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <memory>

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

void WriteText(QWidget* widget, const QString& text)
{
    // Rewriting the same text would drop a selection the user is making.
    if (ReadText(widget) == text)
        return;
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

QWidget* CDataExchange::Target(int id) const
{
    return m_bFailed ? nullptr : m_dialog.GetDlgItem(id);
}

void CDataExchange::Text(int id, CString& value)
{
    QWidget* widget = Target(id);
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
    QWidget* widget = Target(id);
    if (!widget)
        return;
    if (!m_bSaveAndValidate)
    {
        WriteText(widget, QString::number(value));
        return;
    }
    bool ok = false;
    // toInt refuses empty text, stray letters and numbers outside the range of int: " 42 " saves
    // 42, while "4x" leaves the member unchanged and fails the exchange.
    const int number = ReadText(widget).trimmed().toInt(&ok);
    if (ok)
    {
        value = number;
        return;
    }
    Fail(id, QStringLiteral("Please enter an integer."));
}

void CDataExchange::Fail(int id, const QString& message)
{
    QWidget* widget = Target(id);
    if (!widget)
        return;
    // The widget has to be looked up before this is set, because Target returns null for every id
    // afterwards.
    m_bFailed = true;
    m_dialog.Prompter().MessageBox(&m_dialog, QCoreApplication::applicationName(), message,
                                   PromptWarning, PromptOk);
    widget->setFocus(Qt::OtherFocusReason);
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        edit->selectAll();
}

void CDataExchange::Check(int id, bool& value)
{
    auto* button = qobject_cast<QAbstractButton*>(Target(id));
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

// The group is the run of controls in template order from firstId up to the next control that is
// no radio button or that starts a group. The index counts the buttons of that run: with ids 10,
// 11 and 12 and button 11 checked, saving gives 1. If no control has firstId the run is empty, so
// saving gives -1 and loading changes nothing.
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
        index = -1;
        for (std::size_t i = 0; i < group.size(); ++i)
            if (group[i]->isChecked())
                index = static_cast<int>(i);
        return;
    }
    // Checking one button unchecks another: hold the signals of all of them and their group.
    std::vector<std::unique_ptr<QSignalBlocker>> blockers;
    QButtonGroup* buttons = group.empty() ? nullptr : group.front()->group();
    if (buttons)
        blockers.push_back(std::make_unique<QSignalBlocker>(buttons));
    for (QAbstractButton* button : group)
        blockers.push_back(std::make_unique<QSignalBlocker>(button));
    if (index >= 0 && index < static_cast<int>(group.size()))
    {
        group[static_cast<std::size_t>(index)]->setChecked(true);
        return;
    }
    // No choice: an exclusive group refuses to uncheck its only checked button.
    if (buttons)
        buttons->setExclusive(false);
    // An index past the end, such as 3 with three buttons, clears the choice just as -1 does.
    // Auto-exclusive buttons without a QButtonGroup also resist unchecking, so that property is
    // lifted for the moment and then restored.
    for (QAbstractButton* button : group)
    {
        const bool autoExclusive = button->autoExclusive();
        button->setAutoExclusive(false);
        button->setChecked(false);
        button->setAutoExclusive(autoExclusive);
    }
    if (buttons)
        buttons->setExclusive(true);
}
