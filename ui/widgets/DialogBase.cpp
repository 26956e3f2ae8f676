/*
 * Turns a dialog template into a Qt window and then runs it: data exchange, keys, focus, placement
 * on the screen and handing activation back to the owner. Create has to succeed before the
 * controls, the units or UpdateData can be used, and DoModal calls it first. It builds the
 * controls, fills the id map and calls OnInitDialog, which by default loads the members into the
 * controls. OK saves them back and ends the dialog only if no field failed. The owner's window,
 * remembered in Create, serves the placement and activation code later.
 */
#include "widgets/DialogBase.h"

#include "widgets/DataExchange.h"
#include "widgets/TemplateSource.h"

#include <QActionGroup>
#include <QApplication>
#include <QButtonGroup>
#include <QHideEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

void ActivateOwnerAgain(QWidget* owner)
{
    if (!owner)
        return;
    QWidget* window = owner->window();
    if (!window->isVisible() || window->isMinimized() || window->isActiveWindow())
        return;
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != window)
        return;
    window->activateWindow();
}

// An id without a template is not reported here: the null pointer is stored and Create returns
// false.
CDialogBase::CDialogBase(int templateId, CPrompter& prompter, QWidget* parent)
    : CDialogBase(FindDialogTemplate(templateId), prompter, parent)
{
}

CDialogBase::CDialogBase(const DialogTemplate* dialogTemplate, CPrompter& prompter, QWidget* parent)
    : QDialog(parent), m_pTemplate(dialogTemplate), m_prompter(prompter)
{
}

CDialogBase::~CDialogBase() = default;

// A repeated call returns true at once and ignores its owner argument, so the first successful
// call settles the parent.
bool CDialogBase::Create(QWidget* owner)
{
    if (m_bCreated)
        return true;
    if (!m_pTemplate)
        return false;

    // The units come from the font the dialog has now; changing the font later does not lay out
    // the existing controls again.
    m_pUnits = std::make_unique<CDialogUnits>(font());
    const int width = m_pUnits->X(m_pTemplate->m_cx);
    const int height = m_pUnits->Y(m_pTemplate->m_cy);
    const bool child = m_pTemplate->m_style & DialogChild;
    if (child)
    {
        // Qt::Widget removes the window flag that QDialog sets, so the page is embedded in its
        // owner instead of floating as a window.
        setParent(owner, Qt::Widget);
        m_pClient = this;
        resize(width, height);
    }
    else
    {
        Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if (m_pTemplate->m_style & DialogMinimizeBox)
            flags |= Qt::WindowMinimizeButtonHint;
        setParent(owner ? owner : parentWidget(), flags);
        if (parentWidget())
        {
            // The top-level window is kept rather than the parent itself, since activation, frame
            // and screen belong to windows.
            m_pOwnerWindow = parentWidget()->window();
            m_pOwnerWindow->installEventFilter(this);
        }
        setWindowTitle(QString::fromUtf8(m_pTemplate->m_pszCaption));
        setWindowIcon(LoadAppIcon());

        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        if (m_pTemplate->m_nMenuId != 0)
            BuildMenu(m_pTemplate->m_nMenuId);
        // The template's height covers the client area alone, so the menu bar is added to it: a
        // client of 200 pixels under a bar of 22 makes a window 222 high.
        const int menuHeight = m_pMenuBar ? m_pMenuBar->sizeHint().height() : 0;
        m_pClient = new QWidget(this);
        m_pClient->setMinimumSize(0, 0);
        layout->addWidget(m_pClient);
        m_pClient->installEventFilter(this);
        if (m_pTemplate->m_style & DialogResizable)
        {
            setSizeGripEnabled(false);
            resize(width, height + menuHeight);
        }
        else
        {
            // The template alone decides the size; with this setting the layout leaves the
            // window's size limits untouched.
            layout->setSizeConstraint(QLayout::SetNoConstraint);
            setFixedSize(width, height + menuHeight);
        }
        // The layout has not run while the window is hidden, so the client gets its template size
        // here for the code that follows, OnInitDialog included.
        m_pClient->resize(width, height);
    }

    const CTemplateBuilder builder(*m_pUnits);
    m_controls = builder.Build(m_pTemplate->m_controls, m_pClient,
                               [this](const ControlTemplate& control, QWidget* parent)
                               { return CreateCustomControl(control, parent); });
    // Controls with a negative id cannot be looked up. If two share an id, GetDlgItem finds the
    // later one, because insert replaces the entry.
    for (const BuiltControl& control : m_controls)
        if (control.m_pTemplate->m_nId >= 0)
            m_byId.insert(control.m_pTemplate->m_nId, control.m_pWidget);

    // Push buttons with ids 1 and 2 get their handlers here. The member pointers dispatch
    // virtually, so a derived dialog's override runs without a connection of its own.
    if (auto* ok = GetItem<QPushButton>(1))
        connect(ok, &QPushButton::clicked, this, &CDialogBase::OnOK);
    if (auto* cancel = GetItem<QPushButton>(2))
        connect(cancel, &QPushButton::clicked, this, &CDialogBase::OnCancel);
    if (m_pTemplate->m_style & DialogAcceptDrops)
        setAcceptDrops(true);

    // This has to come before OnInitDialog, because UpdateData refuses to work until it is set.
    m_bCreated = true;
    // True asks for the default focus, the first enabled tab stop in template order. An override
    // that has placed the focus itself returns false to keep it.
    if (OnInitDialog())
    {
        for (const BuiltControl& control : m_controls)
        {
            QWidget* widget = control.m_pWidget;
            if ((control.m_pTemplate->m_style & StyleTabStop) && widget->isEnabled())
            {
                widget->setFocus(Qt::OtherFocusReason);
                break;
            }
        }
    }
    return true;
}

int CDialogBase::DoModal()
{
    // -1 keeps a failed creation apart from Rejected, which is 0, and Accepted, which is 1.
    if (!Create(parentWidget()))
        return -1;
    return exec();
}

QWidget* CDialogBase::GetDlgItem(int id) const
{
    return m_byId.value(id, nullptr);
}

bool CDialogBase::UpdateData(bool saveAndValidate)
{
    if (!m_bCreated)
        return false;
    CDataExchange dx(*this, saveAndValidate);
    DoDataExchange(dx);
    return !dx.Failed();
}

namespace
{

// A radio button that Tab passes by: its group has another button checked, which is the
// group's one stop, as the arrow keys move the choice within it.
bool PassedByTab(const QWidget* widget)
{
    const auto* radio = qobject_cast<const QRadioButton*>(widget);
    if (!radio || radio->isChecked())
        return false;
    if (const QButtonGroup* group = radio->group())
        return group->exclusive() && group->checkedButton();
    return false;
}

} // namespace

bool CDialogBase::focusNextPrevChild(bool next)
{
    // A page inside another dialog: the window's chain decides.
    if (!isWindow())
        return QDialog::focusNextPrevChild(next);
    if (!QDialog::focusNextPrevChild(next))
        return false;
    // Qt makes the button of a group that last had the focus its stop, the first one before
    // any had it; the user expects the checked one, whose choice the arrow keys then move.
    auto* radio = qobject_cast<QRadioButton*>(QApplication::focusWidget());
    // PassedByTab is false for null, and true only when the button's group has a checked button,
    // so neither pointer needs another test below.
    if (PassedByTab(radio))
    {
        QAbstractButton* checked = radio->group()->checkedButton();
        if (checked->isVisible() && checked->isEnabled())
            checked->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    }
    return true;
}

QAction* CDialogBase::MenuAction(int command) const
{
    return m_menuActions.value(command, nullptr);
}

// Makes the commands from first to last one exclusive choice; ids without a menu item are skipped.
// Later calls for the same range reuse the group the actions already have, so no further groups
// pile up.
void CDialogBase::CheckMenuRadioItem(int first, int last, int checked)
{
    QActionGroup* group = nullptr;
    for (auto it = m_menuActions.cbegin(); it != m_menuActions.cend(); ++it)
    {
        if (it.key() < first || it.key() > last)
            continue;
        QAction* action = it.value();
        if (!group)
            group = action->actionGroup();
        if (!group)
        {
            group = new QActionGroup(this);
            group->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
        }
        action->setCheckable(true);
        group->addAction(action);
    }
    for (auto it = m_menuActions.cbegin(); it != m_menuActions.cend(); ++it)
        if (it.key() >= first && it.key() <= last)
            it.value()->setChecked(it.key() == checked);
}

// A child page has no modal loop to end, so it is only hidden and the result is dropped.
void CDialogBase::EndDialog(int result)
{
    if (m_pTemplate && (m_pTemplate->m_style & DialogChild))
        hide();
    else
        done(result);
}

// An override that wants the members shown has to call this version or UpdateData(false) itself.
bool CDialogBase::OnInitDialog()
{
    UpdateData(false);
    return true;
}

void CDialogBase::DoDataExchange(CDataExchange&) {}

void CDialogBase::OnOK()
{
    if (UpdateData(true))
        EndDialog(QDialog::Accepted);
}

// Nothing is read from the controls, so the members keep the values they had.
void CDialogBase::OnCancel()
{
    EndDialog(QDialog::Rejected);
}

void CDialogBase::OnCommand(int) {}

// Called while Create is still building the controls. The id map is empty then, so an override
// cannot reach other controls through GetDlgItem.
QWidget* CDialogBase::CreateCustomControl(const ControlTemplate&, QWidget*)
{
    return nullptr;
}

void CDialogBase::OnSize(int, int) {}

// Callers of accept get the same field check as the OK button. EndDialog uses done for this
// reason: accept or reject there would lead back into the handlers without end.
void CDialogBase::accept()
{
    OnOK();
}

void CDialogBase::reject()
{
    OnCancel();
}

QPushButton* CDialogBase::DefaultButton() const
{
    for (const BuiltControl& control : m_controls)
        if (control.m_pTemplate->m_kind == KindPushButton &&
            (control.m_pTemplate->m_style & StyleDefault))
            return qobject_cast<QPushButton*>(control.m_pWidget);
    return nullptr;
}

void CDialogBase::keyPressEvent(QKeyEvent* event)
{
    const bool child = m_pTemplate && (m_pTemplate->m_style & DialogChild);
    // Enter on the number pad carries the keypad modifier, which must not make it count as a
    // modified key.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (child || mods != Qt::NoModifier)
    {
        // QWidget's handler leaves the key unaccepted, so it travels from a page up to the host
        // dialog, which decides on Enter and Esc. QDialog's handler would act on those keys here.
        QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key())
    {
    case Qt::Key_Escape:
        OnCancel();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    {
        // focusWidget names the control that last had the focus in this dialog, even if it has
        // since been hidden or disabled; Enter then goes to the default button.
        auto* focused = qobject_cast<QPushButton*>(focusWidget());
        if (focused && focused->isEnabled() && focused->isVisible())
        {
            focused->click();
            return;
        }
        if (QPushButton* button = DefaultButton())
        {
            // A disabled default button makes Enter do nothing at all.
            if (button->isEnabled() && button->isVisible())
                button->click();
            return;
        }
        OnOK();
        return;
    }
    default:
        QWidget::keyPressEvent(event);
        return;
    }
}

namespace
{

// For a frame whose corner is at 100,100 and a client area at 104,130, the left margin is 4 and
// the top 30. All four are zero while no frame is known.
QMargins MarginsAround(const QWidget* window)
{
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    return QMargins(client.left() - frame.left(), client.top() - frame.top(),
                    frame.right() - client.right(), frame.bottom() - client.bottom());
}

} // namespace

QMargins CDialogBase::FrameMargins() const
{
    const QMargins own = MarginsAround(this);
    if (!own.isNull() || !m_pOwnerWindow)
        return own;
    return MarginsAround(m_pOwnerWindow);
}

QRect CDialogBase::OwnerScreenArea() const
{
    const QScreen* screen = m_pOwnerWindow ? m_pOwnerWindow->screen() : this->screen();
    return screen ? screen->availableGeometry() : QRect();
}

void CDialogBase::KeepOnOwnerScreen()
{
    if (!isWindow() || !isVisible() || isMinimized() || isMaximized() || isFullScreen())
        return;
    const QRect area = OwnerScreenArea();
    if (area.isEmpty())
        return;
    const QMargins margins = FrameMargins();
    const QSize room = area.marginsRemoved(margins).size();
    // The minimum size is applied last and wins over the room available. A dialog with a fixed
    // size therefore never shrinks, as its minimum is its size.
    if (width() > room.width() || height() > room.height())
        resize(size().boundedTo(room).expandedTo(minimumSize()));
    QRect frame = geometry().marginsAdded(margins);
    // QRect::right is one less than the true edge, hence the + 1: in an area from 0 to 1919, a
    // frame 400 wide at 1700 moves to 1520. The outer max favours the left and top edges, so a
    // frame too large for the area keeps its title bar's start in view.
    frame.moveLeft(std::max(area.left(), std::min(frame.left(), area.right() + 1 - frame.width())));
    frame.moveTop(std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - frame.height())));
    // Before the window manager has framed the window, Qt places its client area where the
    // frame is asked for, and the title bar would stand above it.
    const bool framed = frameGeometry() != geometry();
    const QPoint to =
        framed ? frame.topLeft() : frame.topLeft() + QPoint(margins.left(), margins.top());
    if (to != (framed ? frameGeometry().topLeft() : geometry().topLeft()))
        move(to);
}

void CDialogBase::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous events come from the window system, for instance when a minimised window is
    // restored; the window then stays where the user had it.
    if (event->spontaneous() || !isWindow())
        return;
    KeepOnOwnerScreen();
    // The frame comes a moment later, and with it where the window manager put the window.
    QTimer::singleShot(100, this, &CDialogBase::KeepOnOwnerScreen);
}

void CDialogBase::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    if (event->spontaneous() || !m_pOwnerWindow)
        return;
    // Only where the keyboard was this window's, or a box's of it that is gone too.
    QWidget* active = QApplication::activeWindow();
    for (QWidget* up = active; up; up = up->parentWidget())
        if (up == this)
            active = nullptr;
    // If active is still set, another window of the application has the keyboard and keeps it.
    if (!active)
        ActivateOwnerAgain(m_pOwnerWindow);
}

// One filter serves two objects: the owner's window for activation and the client widget for
// resizing. Neither branch swallows the event.
bool CDialogBase::eventFilter(QObject* watched, QEvent* event)
{
    // Some window managers (openbox) activate the owner on a click into it although this
    // window blocks it; the keys would then go nowhere. The topmost modal window, this one
    // or a box over it, takes the activation back.
    if (watched == m_pOwnerWindow && event->type() == QEvent::WindowActivate && isVisible() &&
        windowModality() != Qt::NonModal)
        QMetaObject::invokeMethod(
            this,
            [this]
            {
                // The state is read afresh because this runs later from the event queue, when the
                // dialog may have been hidden or another box opened over it.
                QWidget* modal = QApplication::activeModalWidget();
                if (!modal || modal == m_pOwnerWindow || !isVisible())
                    return;
                modal->raise();
                modal->activateWindow();
            },
            Qt::QueuedConnection);
    if (watched == m_pClient && m_pClient != this && event->type() == QEvent::Resize &&
        !isMinimized())
        OnSize(m_pClient->width(), m_pClient->height());
    return QDialog::eventFilter(watched, event);
}

void CDialogBase::BuildMenu(int menuId)
{
    const MenuTemplate* menu = FindMenuTemplate(menuId);
    if (!menu)
        return;
    m_pMenuBar = new QMenuBar(this);
    // The bar has to stay inside the window, not in a desktop's global menu, because Create adds
    // its height to the window's.
    m_pMenuBar->setNativeMenuBar(false);
    for (const MenuPopupTemplate& popup : menu->m_popups)
    {
        QMenu* qmenu = m_pMenuBar->addMenu(QString::fromUtf8(popup.m_pszText));
        for (const MenuItemTemplate& item : popup.m_items)
        {
            // An item without text stands for a separator and has no action or command.
            if (!item.m_pszText)
            {
                qmenu->addSeparator();
                continue;
            }
            // "Open\tCtrl+O" gives the item text "Open" and the shortcut Ctrl+O.
            const QString text = QString::fromUtf8(item.m_pszText);
            QAction* action = qmenu->addAction(text.section(QLatin1Char('\t'), 0, 0));
            // The hint after a tab is the item's shortcut, shown right-aligned by the menu.
            const QString keys = text.section(QLatin1Char('\t'), 1);
            if (!keys.isEmpty())
                action->setShortcut(QKeySequence::fromString(keys, QKeySequence::PortableText));
            const int command = item.m_nCommand;
            action->setData(command);
            m_menuActions.insert(command, action);
            connect(action, &QAction::triggered, this, [this, command] { OnCommand(command); });
        }
    }
    // Create has to install its layout before it calls BuildMenu, or layout() would be null here.
    static_cast<QVBoxLayout*>(layout())->setMenuBar(m_pMenuBar);
}
