#pragma once

#include "ruleedit/RulePage.h"
#include "rules/CaseRule.h"

// Settings of a Case rule: one of four kinds, chosen by a click.
class CCasePage : public CRulePage
{
    Q_OBJECT

public:
    explicit CCasePage(CPrompter& prompter, QWidget* parent = nullptr);

    CRule* GetRule() override;
    void SetCaseType(CaseKind kind);

protected:
    bool OnInitDialog() override;
    void DoDataExchange(CDataExchange& dx) override;

private:
    int m_nKindButtons = 0;
    CaseKind m_kind = CaseLower;
};
