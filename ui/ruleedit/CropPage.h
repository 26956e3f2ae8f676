#pragma once

#include "ruleedit/RulePage.h"
#include "rules/CropRule.h"

class CPickEdit;
class CUpDown;

// Settings of a Crop rule, by numbers or by selecting in the sample name (Smartcrop); the
// characters the rule removes are highlighted in the sample.
class CCropPage : public CRulePage
{
    Q_OBJECT

public:
    explicit CCropPage(CPrompter& prompter, QWidget* parent = nullptr);

    CRule* GetRule() override;
    void Refresh();
    void SetSide(CropSide side);
    void OnSmartcropPick();

    CPickEdit* PickEdit() const { return m_smartcropEdit; }

protected:
    bool OnInitDialog() override;
    void DoDataExchange(CDataExchange& dx) override;
    QWidget* CreateCustomControl(const ControlTemplate& control, QWidget* parent) override;

private:
    void Highlight();
    // Character positions of the sample to and from positions in the displayed text.
    int ToDisplay(int character) const;
    int FromDisplay(int unit) const;

    CUpDown* m_startSpin = nullptr;
    CPickEdit* m_smartcropEdit = nullptr;
    CUpDown* m_countSpin = nullptr;
    int m_nSideButtons = 0;
    int m_nCount = 0;
    CString m_strSampleText;
    int m_nStart = 0;
    CropSide m_side = CropLeft;
};
