#pragma once

#include "widgets/DialogTemplate.h"
#include "widgets/DialogUnits.h"
#include "widgets/TemplateBuilder.h"

#include <QDialog>
#include <QHash>
#include <memory>
#include <vector>

class CDataExchange;
class CPrompter;
class QAction;
class QMenuBar;
class QPushButton;

// After a window that it owned has closed, the owner's window takes the keyboard again,
// unless a modal window other than it is open: window managers give the activation back
// only now and then.
void ActivateOwnerAgain(QWidget* owner);

// A dialog made from a template, with the data exchange between its controls and its
// members. Enter presses the focused push button, else the default button (nothing when
// that is disabled), else OnOK; Esc and the close box come to OnCancel. While it is modal,
// the keyboard stays with it even where a window manager activates the owner it blocks.
class CDialogBase : public QDialog
{
    Q_OBJECT

public:
    CDialogBase(int templateId, CPrompter& prompter, QWidget* parent = nullptr);
    CDialogBase(const DialogTemplate* dialogTemplate, CPrompter& prompter,
                QWidget* parent = nullptr);
    ~CDialogBase() override;

    // Builds the window from its template and initialises it, hidden. The owner becomes
    // the parent of a top-level dialog. False when the template does not exist.
    bool Create(QWidget* owner = nullptr);
    // Builds the window when needed and runs it modally.
    int DoModal();
    bool IsCreated() const { return m_bCreated; }

    QWidget* GetDlgItem(int id) const;
    template <typename T> T* GetItem(int id) const { return qobject_cast<T*>(GetDlgItem(id)); }
    const std::vector<BuiltControl>& Controls() const { return m_controls; }
    // The widget that holds the controls (below the menu bar, if any).
    QWidget* Client() const { return m_pClient; }
    const CDialogUnits& Units() const { return *m_pUnits; }

    // Save (true) the controls into the members or load (false) them; false when a field
    // could not be saved.
    bool UpdateData(bool saveAndValidate = true);

    CPrompter& Prompter() const { return m_prompter; }

    QAction* MenuAction(int command) const;
    void CheckMenuRadioItem(int first, int last, int checked);

    void EndDialog(int result);

    // Moves the window, and makes it smaller where it must, so that it stands wholly, frame
    // and all, on the screen its owner is on. It is done when it is shown.
    void KeepOnOwnerScreen();
    // The frame the window manager puts round the window: its own once known, before that
    // its owner's, which the same window manager draws alike.
    QMargins FrameMargins() const;
    // The screen's area that windows may take, of the screen the owner is on.
    QRect OwnerScreenArea() const;

protected:
    virtual bool OnInitDialog();
    virtual void DoDataExchange(CDataExchange& dx);
    virtual void OnOK();
    virtual void OnCancel();
    virtual void OnCommand(int command);
    virtual QWidget* CreateCustomControl(const ControlTemplate& control, QWidget* parent);
    // The client area's size changed; not called while minimised.
    virtual void OnSize(int cx, int cy);

    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Tab stops once in a group of radio buttons, at its checked button.
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

public:
    // QDialog's own routes to closing lead to the handlers.
    void accept() override;
    void reject() override;

private:
    void BuildMenu(int menuId);
    QPushButton* DefaultButton() const;

    const DialogTemplate* m_pTemplate;
    CPrompter& m_prompter;
    std::unique_ptr<CDialogUnits> m_pUnits;
    QWidget* m_pClient = nullptr;
    QMenuBar* m_pMenuBar = nullptr;
    std::vector<BuiltControl> m_controls;
    QHash<int, QWidget*> m_byId;
    QHash<int, QAction*> m_menuActions;
    QWidget* m_pOwnerWindow = nullptr;
    bool m_bCreated = false;
};
