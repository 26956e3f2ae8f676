#pragma once

#include "ruleedit/RulePage.h"
#include "rules/CharactersRule.h"

// Settings of a Characters rule: one kind, German rules for Plain ASCII, and what takes the
// place of refused characters for Portable names.
class CCharactersPage : public CRulePage
{
    Q_OBJECT

public:
    explicit CCharactersPage(CPrompter& prompter, QWidget* parent = nullptr);

    CRule* GetRule() override;
    void Refresh();

protected:
    bool OnInitDialog() override;
    void DoDataExchange(CDataExchange& dx) override;

private:
    void EnableOptions();

    int m_nKind = CharsCompose;
    bool m_bGerman = false;
    CString m_strReplacement = "_";
};
