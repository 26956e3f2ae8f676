/*
 * Moves the settings of a Metadata rule between the page's controls and its members, and from
 * there into the rule. A change in a control runs Refresh, which reads the controls, checks the
 * date format, greys what does not apply and asks the host dialog for a new preview. The host then
 * calls GetRule, which copies the members into the rule. The date format is held twice, as typed
 * and as last found sound, and the rule is given the sound one.
 */
#include "ruleedit/MetadataPage.h"

#include "metadata/DateFormat.h"
#include "widgets/DataExchange.h"
#include "widgets/QtText.h"
#include "res/ResourceIds.h"
#include "ruleedit/RuleDlgBase.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <algorithm>

namespace
{

// Raises the first character alone, so "image width" becomes "Image width"; empty text stays
// empty.
QString Capitalised(const char* words)
{
    QString text = QString::fromUtf8(words);
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

} // namespace

CMetadataPage::CMetadataPage(CPrompter& prompter, QWidget* parent)
    : CRulePage(IDD_METADATAPAGE, prompter, parent), m_strFormat(CDateFormat::kDefault),
      m_strTypedFormat(CDateFormat::kDefault)
{
    GetRule();
}

// Makes the rule once and afterwards updates that same object, so a pointer handed out earlier
// stays valid and shows the new settings. The page keeps ownership.
CRule* CMetadataPage::GetRule()
{
    const auto field = static_cast<MetadataField>(m_nField);
    const auto place = static_cast<MetadataPlace>(m_nPlace);
    const auto missing = static_cast<MetadataMissing>(m_nMissing);
    if (!m_pRule)
        m_pRule = std::make_unique<CMetadataRule>(field, m_strFormat, m_nDigits, place, m_nKeep,
                                                  missing, m_bModifiedLast);
    static_cast<CMetadataRule*>(m_pRule.get())
        ->Set(field, m_strFormat, m_nDigits, place, m_nKeep, missing, m_bModifiedLast);
    return m_pRule.get();
}

void CMetadataPage::DoDataExchange(CDataExchange& dx)
{
    auto* fieldBox = GetItem<QComboBox>(IDC_METAFIELD);
    // The index in the box is the enum value itself. A box with no selection reports -1, which
    // becomes 0 so that the cast in GetRule gets a real field.
    if (dx.IsSaving())
        m_nField = std::max(fieldBox->currentIndex(), 0);
    else
        fieldBox->setCurrentIndex(m_nField);
    dx.Text(IDC_METAFORMAT, m_strTypedFormat);
    // Read into a local first: a number outside the limits fails the exchange and m_nDigits keeps
    // its earlier value.
    int digits = m_nDigits;
    dx.Text(IDC_METADIGITS, digits);
    if (dx.IsSaving() && !dx.Failed() &&
        (digits < CMetadataRule::kMinDigits || digits > CMetadataRule::kMaxDigits))
        dx.Fail(IDC_METADIGITS, QStringLiteral("The number may have from %1 to %2 digits.")
                                    .arg(CMetadataRule::kMinDigits)
                                    .arg(CMetadataRule::kMaxDigits));
    else
        m_nDigits = digits;
    dx.Check(IDC_METAMODIFIED, m_bModifiedLast);
    auto* missingBox = GetItem<QComboBox>(IDC_METAMISSING);
    if (dx.IsSaving())
        m_nMissing = std::max(missingBox->currentIndex(), 0);
    else
        missingBox->setCurrentIndex(m_nMissing);
    // The position of the ticked button is cast to MetadataPlace in GetRule, so the buttons must
    // stand in the order of that enum.
    dx.Radio(IDC_METALEFT, m_nPlace);
    dx.Text(IDC_METAKEEP, m_nKeep);
}

bool CMetadataPage::OnInitDialog()
{
    // Both boxes are filled before the base class runs, because DoDataExchange selects entries by
    // index and an empty box has none to select. The signals are connected after it, so setting up
    // the controls does not start a Refresh.
    auto* fieldBox = GetItem<QComboBox>(IDC_METAFIELD);
    for (int i = 0; i < FieldCount; ++i)
        fieldBox->addItem(Capitalised(FieldWords(static_cast<MetadataField>(i))));
    // In the order of MetadataMissing.
    auto* missingBox = GetItem<QComboBox>(IDC_METAMISSING);
    missingBox->addItem(QStringLiteral("Leave the name unchanged"));
    missingBox->addItem(QStringLiteral("Mark it as Bad name"));
    CRulePage::OnInitDialog();

    for (QComboBox* box : {fieldBox, missingBox})
        connect(box, &QComboBox::currentIndexChanged, this, &CMetadataPage::Refresh);
    connect(GetItem<QLineEdit>(IDC_METAFORMAT), &QLineEdit::textChanged, this,
            &CMetadataPage::Refresh);
    for (const int id : {IDC_METADIGITS, IDC_METAKEEP})
        connect(GetItem<QLineEdit>(id), &QLineEdit::textChanged, this, &CMetadataPage::Refresh);
    connect(GetItem<QCheckBox>(IDC_METAMODIFIED), &QCheckBox::clicked, this,
            &CMetadataPage::Refresh);
    for (const int id : {IDC_METALEFT, IDC_METARIGHT, IDC_METAWHOLE})
        connect(GetItem<QRadioButton>(id), &QRadioButton::clicked, this, &CMetadataPage::Refresh);
    // Refresh skips these two while the page is hidden, so the note and the grey controls get
    // their first state here.
    CheckFormat();
    EnableControls();
    return true;
}

void CMetadataPage::CheckFormat()
{
    // A format being typed is checked at once; the rule keeps the last sound one meanwhile,
    // so no name is made from half a format.
    const std::string typed = m_strTypedFormat.ToUtf8();
    const std::string problem = CDateFormat::Check(typed);
    auto* note = GetItem<QLabel>(IDC_METAFORMATNOTE);
    if (problem.empty())
    {
        // The one place where a typed format reaches the rule's copy.
        m_strFormat = m_strTypedFormat;
        MetadataDate example;
        example.m_nYear = 2024;
        example.m_nMonth = 5;
        example.m_nDay = 17;
        example.m_nHour = 14;
        example.m_nMinute = 3;
        example.m_nSecond = 22;
        example.m_strSubSeconds = "50";
        note->setText(QStringLiteral("For example ") +
                      QString::fromUtf8(CDateFormat::Format(example, typed)));
        note->setStyleSheet({});
    }
    else
    {
        note->setText(QString::fromUtf8(problem));
        note->setStyleSheet(QStringLiteral("color: #b00020"));
    }
    // A note too long for its label can still be read in full as a tooltip.
    note->setToolTip(note->text());
}

// Works from the members, not the controls, so UpdateData must have run first. A disabled control
// keeps its value, and GetRule still passes it on.
void CMetadataPage::EnableControls()
{
    const auto field = static_cast<MetadataField>(m_nField);
    for (const int id : {IDC_METAFORMAT, IDC_METAFORMATNOTE})
        GetItem<QWidget>(id)->setEnabled(IsDateField(field));
    GetItem<QWidget>(IDC_METAMODIFIED)->setEnabled(field == FieldDateTaken);
    for (const int id : {IDC_METADIGITS, IDC_METADIGITSSPIN})
        GetItem<QWidget>(id)->setEnabled(IsCountField(field));
    for (const int id : {IDC_METAKEEP, IDC_METAKEEPSPIN})
        GetItem<QWidget>(id)->setEnabled(m_nPlace != PlaceWhole);
}

QString CMetadataPage::GetFormatNote() const
{
    return GetItem<QLabel>(IDC_METAFORMATNOTE)->text();
}

void CMetadataPage::Refresh()
{
    // A hidden page leaves its members as they are. On a visible one CheckFormat has to come
    // before the preview, which would otherwise be made with the previous format.
    if (isVisible())
    {
        UpdateData(true); // goes on with the earlier values when a field holds no number
        CheckFormat();
        EnableControls();
    }
    if (CRuleDlgBase* host = Host())
        host->UpdatePreview();
}
