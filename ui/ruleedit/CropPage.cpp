#include "ruleedit/CropPage.h"

#include "widgets/DataExchange.h"
#include "widgets/UpDown.h"
#include "res/ResourceIds.h"
#include "ruleedit/PickEdit.h"
#include "ruleedit/RuleDlgBase.h"

#include <QLineEdit>
#include <QRadioButton>
#include <algorithm>

CCropPage::CCropPage(CPrompter& prompter, QWidget* parent)
    : CRulePage(IDD_CROPPAGE, prompter, parent)
{
    m_pRule = std::make_unique<CCropRule>(CropLeft, 0, 0);
}

CRule* CCropPage::GetRule()
{
    if (!m_pRule)
        m_pRule = std::make_unique<CCropRule>(m_side, m_nCount, m_nStart);
    static_cast<CCropRule*>(m_pRule.get())->Set(m_side, m_nCount, m_nStart);
    return m_pRule.get();
}

QWidget* CCropPage::CreateCustomControl(const ControlTemplate&, QWidget* parent)
{
    return new CPickEdit(parent);
}

void CCropPage::DoDataExchange(CDataExchange& dx)
{
    dx.Radio(IDC_CROPLEFT, m_nSideButtons);
    dx.Text(IDC_COUNT, m_nCount);
    dx.Text(IDC_SMARTCROP, m_strSampleText);
    dx.Text(IDC_START, m_nStart);
}

bool CCropPage::OnInitDialog()
{
    m_startSpin = GetItem<CUpDown>(IDC_STARTSPIN);
    m_smartcropEdit = GetItem<CPickEdit>(IDC_SMARTCROP);
    m_countSpin = GetItem<CUpDown>(IDC_COUNTSPIN);
    if (CRuleDlgBase* host = Host())
        m_strSampleText = host->GetSampleName();
    CRulePage::OnInitDialog();

    connect(GetItem<QRadioButton>(IDC_CROPLEFT), &QRadioButton::clicked, this,
            [this] { SetSide(CropLeft); });
    connect(GetItem<QRadioButton>(IDC_CROPRIGHT), &QRadioButton::clicked, this,
            [this] { SetSide(CropRight); });
    connect(GetItem<QLineEdit>(IDC_COUNT), &QLineEdit::textChanged, this, &CCropPage::Refresh);
    connect(GetItem<QLineEdit>(IDC_START), &QLineEdit::textChanged, this, &CCropPage::Refresh);
    connect(m_smartcropEdit, &CPickEdit::picked, this, &CCropPage::OnSmartcropPick);
    return true;
}

int CCropPage::ToDisplay(int character) const
{
    int unit = 0;
    for (int i = 0; i < character && i < m_strSampleText.GetLength(); ++i)
        unit += (m_strSampleText[i] >= 0x10000 && m_strSampleText[i] <= 0x10FFFF) ? 2 : 1;
    return unit;
}

int CCropPage::FromDisplay(int unit) const
{
    int at = 0;
    int character = 0;
    while (character < m_strSampleText.GetLength() && at < unit)
    {
        const char32_t c = m_strSampleText[character];
        at += (c >= 0x10000 && c <= 0x10FFFF) ? 2 : 1;
        ++character;
    }
    return character;
}

void CCropPage::Highlight()
{
    const long long length = m_strSampleText.GetLength();
    long long begin;
    long long end;
    if (m_side == CropLeft)
    {
        begin = std::max(m_nStart, 0);
        end = std::min(static_cast<long long>(m_nStart) + m_nCount, length);
    }
    else
    {
        begin = std::max(length - m_nCount - m_nStart, 0LL);
        end = std::min(length - m_nStart, length);
    }
    if (end <= begin)
        end = begin = std::clamp(begin, 0LL, length); // nothing to highlight
    m_smartcropEdit->SetSel(ToDisplay(static_cast<int>(begin)), ToDisplay(static_cast<int>(end)));
}

void CCropPage::Refresh()
{
    if (isVisible())
    {
        UpdateData(true); // goes on with the earlier values when a field holds no number
        Highlight();
    }
    if (CRuleDlgBase* host = Host())
        host->UpdatePreview();
}

void CCropPage::SetSide(CropSide side)
{
    m_side = side;
    Refresh();
}

void CCropPage::OnSmartcropPick()
{
    int begin = 0;
    int end = 0;
    m_smartcropEdit->GetSel(&begin, &end);
    begin = FromDisplay(begin);
    end = FromDisplay(end);
    m_nCount = end - begin;
    m_nStart = m_side == CropLeft ? begin : m_strSampleText.GetLength() - end;
    Highlight();
    UpdateData(false); // both numbers at once; their change signals are not delivered
    Refresh();
}
