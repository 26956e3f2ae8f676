/*
 * Turns a list of control templates into child widgets of one parent. Build has Make create and
 * set up each widget in template order, and links neighbours as it goes: a label to the field
 * right after it, radio buttons into groups, an up-down control to the latest line edit. Once all
 * widgets exist it lowers the group boxes and chains the tab order. Moving a line in a template
 * can therefore change how controls behave, not only their order.
 */
#include "widgets/TemplateBuilder.h"

#include "widgets/GroupBox.h"
#include "widgets/ListView.h"
#include "widgets/UpDown.h"
#include "widgets/TemplateSource.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>

QString CTemplateBuilder::ObjectName(int id)
{
    // Id 1001 gives "id1001", the name to pass to findChild.
    return QStringLiteral("id%1").arg(id);
}

QWidget* CTemplateBuilder::Make(const ControlTemplate& control, QWidget* parent,
                                const CustomFactory& custom) const
{
    const QString text = QString::fromUtf8(control.m_pszText);
    const QRect rect = m_units.Rect(control.m_x, control.m_y, control.m_cx, control.m_cy);
    QWidget* widget = nullptr;
    // Each case must set widget, because the code after the switch uses it without a check; a new
    // kind needs a case here.
    switch (control.m_kind)
    {
    case KindStatic:
    {
        auto* label = new QLabel(text, parent);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        widget = label;
        break;
    }
    case KindIcon:
    {
        auto* label = new QLabel(parent);
        // The smaller side keeps the icon square: a rect of 32 by 30 gets a pixmap of 30 by 30,
        // centred by the alignment below.
        const int side = std::min(rect.width(), rect.height());
        label->setPixmap(LoadAppIcon().pixmap(QSize(side, side)));
        label->setAlignment(Qt::AlignCenter);
        widget = label;
        break;
    }
    case KindEtchedLine:
    {
        auto* line = new QFrame(parent);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        widget = line;
        break;
    }
    case KindFrame:
    {
        auto* frame = new QFrame(parent);
        frame->setFrameShape(QFrame::NoFrame);
        widget = frame;
        break;
    }
    case KindGroupBox:
        widget = new CGroupBox(text, parent);
        break;
    case KindPushButton:
    {
        auto* button = new QPushButton(text, parent);
        // Not auto-default: Qt would make the first such button the default one. The
        // dialog presses a focused button on Enter itself.
        button->setAutoDefault(false);
        button->setDefault(control.m_style & StyleDefault);
        widget = button;
        break;
    }
    case KindCheckBox:
        widget = new QCheckBox(text, parent);
        break;
    case KindRadioButton:
        widget = new QRadioButton(text, parent);
        break;
    case KindEdit:
    {
        auto* edit = new QLineEdit(parent);
        edit->setReadOnly(control.m_style & StyleReadOnly);
        edit->setFrame(control.m_style & StyleBorder);
        if (control.m_style & StyleAlignRight)
            edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The pattern also matches an empty field, so the user can clear it. The validator is a
        // child of the edit and is deleted with it.
        if (control.m_style & StyleDigitsOnly)
            edit->setValidator(new QRegularExpressionValidator(
                QRegularExpression(QStringLiteral("[0-9]*")), edit));
        widget = edit;
        break;
    }
    case KindComboBox:
        widget = new QComboBox(parent);
        break;
    case KindListView:
    {
        auto* list = new CListView(parent);
        if (!(control.m_style & StyleBorder))
            list->setFrameShape(QFrame::NoFrame);
        widget = list;
        break;
    }
    case KindUpDown:
        widget = new CUpDown(parent);
        break;
    case KindCustom:
        // Calling an empty std::function would throw, so it is tested first. Without a factory, or
        // when it returns null, a plain QWidget takes the control's place and still gets its
        // geometry and id.
        widget = custom ? custom(control, parent) : nullptr;
        if (!widget)
            widget = new QWidget(parent);
        break;
    }

    if (control.m_kind == KindComboBox)
    {
        // The template's height includes the drop-down list.
        widget->setGeometry(rect.x(), rect.y(), rect.width(), widget->sizeHint().height());
    }
    else if (control.m_kind == KindStatic && widget->sizeHint().width() > rect.width())
    {
        // The layout was made for a narrower font: a label grows rather than lose letters.
        widget->setGeometry(rect.x(), rect.y(), widget->sizeHint().width(), rect.height());
    }
    else
        widget->setGeometry(rect);
    if (control.m_nId >= 0)
        widget->setObjectName(ObjectName(control.m_nId));
    // Set for negative ids too, which get no object name.
    widget->setProperty("controlId", control.m_nId);
    if (control.m_pszAccessibleName)
        widget->setAccessibleName(QString::fromUtf8(control.m_pszAccessibleName));
    if (control.m_style & StyleDisabled)
        widget->setEnabled(false);
    // An explicit hide() keeps the widget hidden when its parent is shown, until code shows it.
    // Frames start this way whatever their style says.
    if (control.m_kind == KindFrame || (control.m_style & StyleHidden))
        widget->hide();
    return widget;
}

std::vector<BuiltControl> CTemplateBuilder::Build(std::span<const ControlTemplate> controls,
                                                  QWidget* parent,
                                                  const CustomFactory& custom) const
{
    std::vector<BuiltControl> built;
    built.reserve(controls.size());
    // These carry state from one template line to the next, for different spans: the radio group
    // ends at the first control of another kind, the label lasts for one line, and the last edit
    // stays until another line edit replaces it.
    QButtonGroup* radioGroup = nullptr;
    QLineEdit* lastEdit = nullptr;
    QLabel* label = nullptr;
    for (const ControlTemplate& control : controls)
    {
        QWidget* widget = Make(control, parent, custom);
        // The entry points into the caller's array, so the templates must outlive the returned
        // list.
        built.push_back({&control, widget});

        // A label just before a field names it: its mnemonic goes there, and a screen
        // reader reads it as the field's name.
        switch (control.m_kind)
        {
        case KindEdit:
        case KindComboBox:
        case KindListView:
        case KindCustom:
            if (label)
                label->setBuddy(widget);
            break;
        default:
            break;
        }
        // Updated after the switch above, so that a field sees the label of the line before it and
        // not its own. A static with empty text names nothing. The text is dereferenced here, so a
        // static's text must not be null.
        label = control.m_kind == KindStatic && *control.m_pszText ? static_cast<QLabel*>(widget)
                                                                   : nullptr;

        if (control.m_kind == KindRadioButton)
        {
            // Two radio buttons, a third with StyleGroup, a check box and a fourth radio button
            // make three groups: the first two together, the third alone, the fourth alone.
            if (!radioGroup || (control.m_style & StyleGroup))
            {
                radioGroup = new QButtonGroup(parent);
                radioGroup->setExclusive(true);
            }
            radioGroup->addButton(static_cast<QRadioButton*>(widget));
        }
        else
            radioGroup = nullptr;

        // The casts look at the widget itself and not at the kind, so a line edit made by the
        // custom factory counts as well. An up-down control with no edit before it gets a null
        // buddy, which SetBuddy accepts.
        if (auto* edit = qobject_cast<QLineEdit*>(widget))
            lastEdit = edit;
        if (auto* upDown = qobject_cast<CUpDown*>(widget))
            upDown->SetBuddy(lastEdit);

        switch (control.m_kind)
        {
        case KindStatic:
        case KindIcon:
        case KindEtchedLine:
        case KindFrame:
        case KindGroupBox:
        case KindUpDown:
            widget->setFocusPolicy(Qt::NoFocus);
            break;
        case KindRadioButton:
            // Reachable by Tab like any choice; the arrow keys move within the group.
            widget->setFocusPolicy(Qt::StrongFocus);
            break;
        default:
            // Without StyleTabStop a control still takes the focus on a click, but Tab passes it
            // by and the chain below leaves it out. This replaces any policy that a custom factory
            // has set.
            widget->setFocusPolicy((control.m_style & StyleTabStop) ? Qt::StrongFocus
                                                                    : Qt::ClickFocus);
            break;
        }
    }

    // Group boxes lie beneath the controls they frame.
    for (const BuiltControl& control : built)
        if (control.m_pTemplate->m_kind == KindGroupBox)
            control.m_pWidget->lower();

    // Each widget that Tab can reach is placed right after the previous such widget, which yields
    // template order. For an edit, a label and a tab-stop button, the label is skipped and the
    // button follows the edit.
    QWidget* previous = nullptr;
    for (const BuiltControl& control : built)
    {
        if (!(control.m_pWidget->focusPolicy() & Qt::TabFocus))
            continue;
        if (previous)
            QWidget::setTabOrder(previous, control.m_pWidget);
        previous = control.m_pWidget;
    }
    return built;
}
