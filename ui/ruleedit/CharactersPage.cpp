#include "ruleedit/CharactersPage.h"

#include "widgets/DataExchange.h"
#include "res/ResourceIds.h"
#include "ruleedit/RuleDlgBase.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpressionValidator>

namespace
{

constexpr int kKindButtons[] = {IDC_CHARSCOMPOSE, IDC_CHARSDECOMPOSE, IDC_CHARSACCENTS,
                                IDC_CHARSASCII, IDC_CHARSPORTABLE};

} // namespace

CCharactersPage::CCharactersPage(CPrompter& prompter, QWidget* parent)
    : CRulePage(IDD_CHARACTERSPAGE, prompter, parent)
{
    m_pRule = std::make_unique<CCharactersRule>(static_cast<CharactersKind>(m_nKind), m_bGerman,
                                                m_strReplacement);
}

CRule* CCharactersPage::GetRule()
{
    const auto kind = static_cast<CharactersKind>(m_nKind);
    if (!m_pRule)
        m_pRule = std::make_unique<CCharactersRule>(kind, m_bGerman, m_strReplacement);
    static_cast<CCharactersRule*>(m_pRule.get())->Set(kind, m_bGerman, m_strReplacement);
    return m_pRule.get();
}

void CCharactersPage::DoDataExchange(CDataExchange& dx)
{
    dx.Radio(IDC_CHARSCOMPOSE, m_nKind);
    dx.Check(IDC_CHARSGERMAN, m_bGerman);
    CString replacement = m_strReplacement;
    dx.Text(IDC_CHARSREPLACEMENT, replacement);
    if (dx.IsSaving() && !dx.Failed() && !CCharactersRule::IsPortableReplacement(replacement))
        dx.Fail(IDC_CHARSREPLACEMENT,
                QStringLiteral("In place of refused characters, put one character that FAT and "
                               "exFAT allow at the end of a name, or nothing to remove them."));
    else
        m_strReplacement = replacement;
}

bool CCharactersPage::OnInitDialog()
{
    // One character that the rule takes, or none; the exchange checks it again.
    auto* replacement = GetItem<QLineEdit>(IDC_CHARSREPLACEMENT);
    replacement->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[^\\x{0}-\\x{1F}\"*/:<>?\\\\|. ]?")), replacement));
    CRulePage::OnInitDialog();
    for (const int id : kKindButtons)
        connect(GetItem<QRadioButton>(id), &QRadioButton::clicked, this, &CCharactersPage::Refresh);
    connect(GetItem<QCheckBox>(IDC_CHARSGERMAN), &QCheckBox::clicked, this,
            &CCharactersPage::Refresh);
    connect(GetItem<QLineEdit>(IDC_CHARSREPLACEMENT), &QLineEdit::textChanged, this,
            &CCharactersPage::Refresh);
    EnableOptions();
    return true;
}

void CCharactersPage::Refresh()
{
    if (isVisible())
        UpdateData(true); // goes on with the earlier replacement while the field holds none
    EnableOptions();
    if (CRuleDlgBase* host = Host())
        host->UpdatePreview();
}

// Each option belongs to one kind.
void CCharactersPage::EnableOptions()
{
    GetItem<QCheckBox>(IDC_CHARSGERMAN)->setEnabled(m_nKind == CharsAscii);
    const bool portable = m_nKind == CharsPortable;
    GetItem<QLabel>(IDC_CHARSREPLACEMENTLABEL)->setEnabled(portable);
    GetItem<QLineEdit>(IDC_CHARSREPLACEMENT)->setEnabled(portable);
}
