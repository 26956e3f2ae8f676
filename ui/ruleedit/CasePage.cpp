#include "ruleedit/CasePage.h"

#include "widgets/DataExchange.h"
#include "res/ResourceIds.h"
#include "ruleedit/RuleDlgBase.h"

#include <QRadioButton>

CCasePage::CCasePage(CPrompter& prompter, QWidget* parent)
    : CRulePage(IDD_CASEPAGE, prompter, parent)
{
    m_pRule = std::make_unique<CCaseRule>(CaseLower);
}

CRule* CCasePage::GetRule()
{
    if (!m_pRule)
        m_pRule = std::make_unique<CCaseRule>(m_kind);
    static_cast<CCaseRule*>(m_pRule.get())->Set(m_kind);
    return m_pRule.get();
}

void CCasePage::DoDataExchange(CDataExchange& dx)
{
    dx.Radio(IDC_CASELOWER, m_nKindButtons);
}

bool CCasePage::OnInitDialog()
{
    CRulePage::OnInitDialog();
    const std::pair<int, CaseKind> buttons[] = {
        {IDC_CASELOWER, CaseLower},
        {IDC_CASEUPPER, CaseUpper},
        {IDC_CASESENTENCE, CaseSentence},
        {IDC_CASEWORD, CaseWord},
    };
    for (const auto& [id, kind] : buttons)
        connect(GetItem<QRadioButton>(id), &QRadioButton::clicked, this,
                [this, kind = kind] { SetCaseType(kind); });
    return true;
}

void CCasePage::SetCaseType(CaseKind kind)
{
    m_kind = kind;
    if (CRuleDlgBase* host = Host())
        host->UpdatePreview();
}
