#include "ruleedit/RuleDlg.h"

#include "widgets/DataExchange.h"
#include "widgets/QtText.h"
#include "res/ResourceIds.h"
#include "res/Resources.h"
#include "ruleedit/RulePage.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStyle>

CRuleDlg::CRuleDlg(CPrompter& prompter, QWidget* parent) : CRuleDlgBase(IDD_RULE, prompter, parent)
{
}

CRuleDlg::~CRuleDlg()
{
    ReleasePages();
}

void CRuleDlg::AddPage(const char* name, CRulePage* page, unsigned templateId)
{
    m_pageNames.emplace_back(name);
    m_pages.push_back(page);
    m_pageTemplateIds.push_back(templateId);
}

void CRuleDlg::SetSampleName(const CString& name)
{
    m_strSampleName = name;
}

CString CRuleDlg::GetSampleName() const
{
    return m_strSampleName;
}

void CRuleDlg::DoDataExchange(CDataExchange& dx)
{
    dx.Text(IDC_PREVIEWNAME, m_strPreviewName);
    dx.Text(IDC_SAMPLENAME, m_strSampleName);
}

bool CRuleDlg::OnInitDialog()
{
    CRuleDlgBase::OnInitDialog();
    setWindowIcon(LoadAppIcon());
    m_typeBox = GetItem<QComboBox>(IDC_RULETYPE);
    m_pageArea = GetDlgItem(IDC_PAGEAREA);
    connect(m_typeBox, &QComboBox::currentIndexChanged, this, &CRuleDlg::OnTypeChanged);
    if (m_pages.empty())
        return true;

    const QRect area = m_pageArea->geometry();
    for (std::size_t i = 0; i < m_pages.size(); ++i)
    {
        CRulePage* page = m_pages[i];
        if (!page)
            continue;
        page->Create(Client());
        page->setAccessibleName(ToQString(m_pageNames[i]));
        page->setGeometry(area);
        page->hide();
        const QSignalBlocker blocker(m_typeBox);
        m_typeBox->addItem(ToQString(m_pageNames[i]));
    }
    // Tab goes from the type box through the page that is shown to the buttons; the
    // controls of hidden pages drop out of the chain by themselves.
    QWidget* previous = m_typeBox;
    for (const QPointer<CRulePage>& page : m_pages)
    {
        if (!page)
            continue;
        for (const BuiltControl& control : page->Controls())
        {
            if (!(control.m_pWidget->focusPolicy() & Qt::TabFocus))
                continue;
            QWidget::setTabOrder(previous, control.m_pWidget);
            previous = control.m_pWidget;
        }
    }
    QWidget::setTabOrder(previous, GetDlgItem(IDOK));
    QWidget::setTabOrder(GetDlgItem(IDOK), GetDlgItem(IDCANCEL));
    SelectPage(0);
    return true;
}

void CRuleDlg::SelectPage(int index)
{
    if (index < 0 || index >= static_cast<int>(m_pages.size()))
        return;
    if (m_nCurrentPage >= 0)
    {
        CRulePage* current = m_pages[static_cast<std::size_t>(m_nCurrentPage)];
        if (!current->UpdateData(true))
        {
            // The page that refused stays; so does its entry in the type box.
            const QSignalBlocker blocker(m_typeBox);
            m_typeBox->setCurrentIndex(m_nCurrentPage);
            return;
        }
        current->hide();
    }
    m_nCurrentPage = index;
    CRulePage* page = m_pages[static_cast<std::size_t>(index)];
    page->show();
    m_pCurrentRule = page->GetRule();
    {
        const QSignalBlocker blocker(m_typeBox);
        m_typeBox->setCurrentIndex(index);
    }
    UpdatePreview();
}

void CRuleDlg::OnTypeChanged(int index)
{
    if (index >= 0)
        SelectPage(index);
}

void CRuleDlg::UpdatePreview()
{
    if (m_nCurrentPage >= 0)
    {
        CRulePage* page = m_pages[static_cast<std::size_t>(m_nCurrentPage)];
        CString unusable;
        m_strPreviewName = page->GetRule()->ApplyToFile(
            m_strSampleName, RuleFile{m_strSamplePath, m_nSamplePosition}, unusable);
        m_pCurrentRule = page->GetRule();
        auto* preview = GetItem<QLineEdit>(IDC_PREVIEWNAME);
        if (!unusable.IsEmpty() && !m_pTooMuchWork && preview)
            m_pTooMuchWork = preview->addAction(
                QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning),
                QLineEdit::TrailingPosition);
        if (m_pTooMuchWork)
        {
            m_pTooMuchWork->setVisible(!unusable.IsEmpty());
            m_pTooMuchWork->setToolTip(ToQString(unusable));
            // The field shows the warning as a button of its own, which a screen reader
            // names by the reason; hidden, it keeps the last one, so that it is never unnamed.
            if (!unusable.IsEmpty())
                for (QObject* shown : m_pTooMuchWork->associatedObjects())
                    if (auto* button = qobject_cast<QWidget*>(shown); button && button != preview)
                        button->setAccessibleName(ToQString(unusable));
        }
        if (preview)
            preview->setToolTip(ToQString(unusable));
    }
    UpdateData(false);
}

void CRuleDlg::OnOK()
{
    if (m_nCurrentPage >= 0)
        m_pCurrentRule = m_pages[static_cast<std::size_t>(m_nCurrentPage)]->GetRule();
    ReleasePages();
    EndDialog(QDialog::Accepted);
}

void CRuleDlg::OnCancel()
{
    ReleasePages();
    EndDialog(QDialog::Rejected);
}

void CRuleDlg::ReleasePages()
{
    // The pages belong to the caller: take their windows out of this one, so that the
    // order in which the caller's objects die does not matter.
    for (const QPointer<CRulePage>& page : m_pages)
        if (page && page->parentWidget())
        {
            page->hide();
            page->setParent(nullptr);
        }
}
