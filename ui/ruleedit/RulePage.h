#pragma once

#include "widgets/DialogBase.h"
#include "rules/Rule.h"

#include <memory>

class CRuleDlgBase;

// One settings page of the rule dialog; it owns one working rule of its kind.
class CRulePage : public CDialogBase
{
    Q_OBJECT

public:
    using CDialogBase::CDialogBase;

    // The page's rule with the page's current settings (its members, not its controls).
    // Always the same object; callers borrow it.
    virtual CRule* GetRule() = 0;

    // Shown and hidden as a plain child widget. QDialog's showing sends a made-up focus-in
    // to the control that last took the focus in the dialog, even when that control is on
    // another page: a number field then shows its text selected and a caret it does not own.
    void setVisible(bool visible) override;

protected:
    // The dialog this page sits in; null until the page's window exists.
    CRuleDlgBase* Host() const;

    std::unique_ptr<CRule> m_pRule;
};
