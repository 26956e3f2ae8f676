#pragma once

#include "ruleedit/RulePage.h"
#include "rules/NumberRule.h"

#include <cstdint>

// Settings of a Number rule: where the count starts, its step and digits, and where the
// number goes. The sample shows the number of the last file of the set.
class CNumberPage : public CRulePage
{
    Q_OBJECT

public:
    explicit CNumberPage(CPrompter& prompter, QWidget* parent = nullptr);

    CRule* GetRule() override;
    void Refresh();
    void SetSide(CropSide side);

protected:
    bool OnInitDialog() override;
    void DoDataExchange(CDataExchange& dx) override;

private:
    std::int64_t m_nStart = 1;
    std::int64_t m_nStep = 1;
    int m_nDigits = 1;
    int m_nSideButtons = 1;
    int m_nKeep = 0;
    CropSide m_side = CropRight;
};
