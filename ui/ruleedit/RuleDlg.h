#pragma once

#include "ruleedit/RuleDlgBase.h"
#include "ruleedit/RulePage.h"

#include <QPointer>
#include <cstdint>
#include <vector>

class CRule;
class QAction;
class QComboBox;

// The "Add new rule" dialog: a type box, one page per rule kind, and a live preview of
// the current page's rule on a sample name. It knows rules only as CRule.
class CRuleDlg : public CRuleDlgBase
{
    Q_OBJECT

public:
    explicit CRuleDlg(CPrompter& prompter, QWidget* parent = nullptr);
    ~CRuleDlg() override;

    // Pages are registered before the dialog runs; it does not own them.
    void AddPage(const char* name, CRulePage* page, unsigned templateId);
    void SelectPage(int index);
    // The current page's rule, borrowed; after "Add Rule" it carries that page's settings.
    CRule* GetRule() const { return m_pCurrentRule; }
    int GetCurrentPage() const { return m_nCurrentPage; }

    // Where the sample is in the file set: a rule that numbers the files shows its number.
    void SetSamplePosition(std::int64_t position) { m_nSamplePosition = position; }
    // The file the sample comes from: a rule that reads the file shows what it holds.
    void SetSamplePath(const CString& path) { m_strSamplePath = path; }
    void SetSampleName(const CString& name) override;
    CString GetSampleName() const override;
    void UpdatePreview() override;

    const CString& GetPreviewName() const { return m_strPreviewName; }

protected:
    bool OnInitDialog() override;
    void DoDataExchange(CDataExchange& dx) override;
    void OnOK() override;
    void OnCancel() override;

private:
    void OnTypeChanged(int index);
    void ReleasePages();

    QComboBox* m_typeBox = nullptr;
    QWidget* m_pageArea = nullptr;
    CString m_strPreviewName = "No filename";
    CString m_strSampleName = "No filename";
    std::int64_t m_nSamplePosition = 0;
    CString m_strSamplePath;
    // Shown in the preview field where the rule cannot name the sample (its pattern needed
    // too much work, the file holds no value it reads); its tooltip says why.
    QAction* m_pTooMuchWork = nullptr;
    CRule* m_pCurrentRule = nullptr;
    std::vector<unsigned> m_pageTemplateIds;
    std::vector<CString> m_pageNames;
    std::vector<QPointer<CRulePage>> m_pages;
    int m_nCurrentPage = -1;
};
