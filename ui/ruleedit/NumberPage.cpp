/*
 * Moves the settings of a Number rule between the page's controls and its members, and from there
 * into the rule. Edits and clicks lead to Refresh, which reads the fields and asks the host dialog
 * for a preview; the host calls GetRule, which copies the members into the rule. The side is the
 * exception: it reaches the rule through SetSide, not through the exchange.
 */
#include "ruleedit/NumberPage.h"

#include "widgets/DataExchange.h"
#include "widgets/UpDown.h"
#include "res/ResourceIds.h"
#include "ruleedit/RuleDlgBase.h"

#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <limits>
#include <string>

CNumberPage::CNumberPage(CPrompter& prompter, QWidget* parent)
    : CRulePage(IDD_NUMBERPAGE, prompter, parent)
{
    m_pRule = std::make_unique<CNumberRule>(m_nStart, m_nStep, m_nDigits, m_side, m_nKeep);
}

CRule* CNumberPage::GetRule()
{
    // Later calls update the same object, so pointers the host holds stay valid.
    if (!m_pRule)
        m_pRule = std::make_unique<CNumberRule>(m_nStart, m_nStep, m_nDigits, m_side, m_nKeep);
    static_cast<CNumberRule*>(m_pRule.get())->Set(m_nStart, m_nStep, m_nDigits, m_side, m_nKeep);
    return m_pRule.get();
}

namespace
{

// The rule counts in 64 bits; the exchange of whole numbers knows int only.
void ExchangeNumber(CDataExchange& dx, int id, std::int64_t& value)
{
    CString text = CString::FromUtf8(std::to_string(value));
    dx.Text(id, text);
    if (!dx.IsSaving() || dx.Failed())
        return;
    bool ok = false;
    // "-5" gives -5. Empty text, a lone minus sign or 9223372036854775808, one above the largest
    // 64-bit value, clears ok, and value keeps what it had.
    const qlonglong number = QString::fromStdString(text.ToUtf8()).trimmed().toLongLong(&ok);
    if (ok)
        value = number;
    else
        dx.Fail(id, QStringLiteral("Please enter an integer."));
}

} // namespace

void CNumberPage::DoDataExchange(CDataExchange& dx)
{
    ExchangeNumber(dx, IDC_NUMSTART, m_nStart);
    ExchangeNumber(dx, IDC_NUMSTEP, m_nStep);
    // The local keeps a number outside the limits from reaching m_nDigits.
    int digits = m_nDigits;
    dx.Text(IDC_NUMDIGITS, digits);
    if (dx.IsSaving() && !dx.Failed() &&
        (digits < CNumberRule::kMinDigits || digits > CNumberRule::kMaxDigits))
        dx.Fail(IDC_NUMDIGITS, QStringLiteral("The number may have from %1 to %2 digits.")
                                   .arg(CNumberRule::kMinDigits)
                                   .arg(CNumberRule::kMaxDigits));
    else
        m_nDigits = digits;
    // Carries the state of the buttons only; GetRule takes the side from m_side.
    dx.Radio(IDC_NUMLEFT, m_nSideButtons);
    dx.Text(IDC_NUMKEEP, m_nKeep);
}

bool CNumberPage::OnInitDialog()
{
    // Start and step may count down, below zero too.
    for (const int id : {IDC_NUMSTART, IDC_NUMSTEP})
    {
        auto* edit = GetItem<QLineEdit>(id);
        // The pattern also admits an empty field and a lone minus sign, since both occur while
        // typing; Refresh and ExchangeNumber deal with them. The edit owns the validator.
        edit->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?[0-9]*")), edit));
    }
    for (const int id : {IDC_NUMSTARTSPIN, IDC_NUMSTEPSPIN})
        GetItem<CUpDown>(id)->SetRange(std::numeric_limits<std::int64_t>::min(),
                                       std::numeric_limits<std::int64_t>::max());
    CRulePage::OnInitDialog();

    connect(GetItem<QRadioButton>(IDC_NUMLEFT), &QRadioButton::clicked, this,
            [this] { SetSide(CropLeft); });
    connect(GetItem<QRadioButton>(IDC_NUMRIGHT), &QRadioButton::clicked, this,
            [this] { SetSide(CropRight); });
    for (const int id : {IDC_NUMSTART, IDC_NUMSTEP, IDC_NUMDIGITS, IDC_NUMKEEP})
        connect(GetItem<QLineEdit>(id), &QLineEdit::textChanged, this, &CNumberPage::Refresh);
    return true;
}

void CNumberPage::Refresh()
{
    // A lone minus sign is a number being typed: the earlier values stand until it is one.
    const bool typing = GetItem<QLineEdit>(IDC_NUMSTART)->text() == QLatin1String("-") ||
                        GetItem<QLineEdit>(IDC_NUMSTEP)->text() == QLatin1String("-");
    // While a sign is being typed the preview is still renewed, with the earlier numbers.
    if (isVisible() && !typing)
        UpdateData(true); // goes on with the earlier values when a field holds no number
    if (CRuleDlgBase* host = Host())
        host->UpdatePreview();
}

void CNumberPage::SetSide(CropSide side)
{
    // Set before Refresh, whose preview reads it through GetRule.
    m_side = side;
    Refresh();
}
