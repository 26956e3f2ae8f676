#pragma once

#include "platform/DialogBase.h"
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

protected:
    // The dialog this page sits in; null until the page's window exists.
    CRuleDlgBase* Host() const;

    std::unique_ptr<CRule> m_pRule;
};
