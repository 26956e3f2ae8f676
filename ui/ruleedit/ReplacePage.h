/*
 * Declares the page that edits a Replace rule, holding the settings as plain members between the
 * controls and the rule. DoDataExchange fills them from the controls, and GetRule copies them into
 * the rule.
 */
#pragma once

#include "ruleedit/RulePage.h"

class CMenuButton;
class QCheckBox;
class QLineEdit;

// Settings of a Replace rule: search text, replacement, and three options; the ">" buttons
// offer regular-expression snippets while "Regular expression" is ticked.
class CReplacePage : public CRulePage
{
    Q_OBJECT

public:
    explicit CReplacePage(CPrompter& prompter, QWidget* parent = nullptr);

    CRule* GetRule() override;
    void Refresh();

protected:
    bool OnInitDialog() override;
    void DoDataExchange(CDataExchange& dx) override;
    QWidget* CreateCustomControl(const ControlTemplate& control, QWidget* parent) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnRegExpClicked();
    void InsertSnippet(CMenuButton* button, int menuId, QLineEdit* edit);

    // These pointers are null until OnInitDialog looks them up. Refresh uses the menu buttons
    // without a check, so it must not run earlier.
    QCheckBox* m_replaceOnceBox = nullptr;
    QCheckBox* m_regExpBox = nullptr;
    QCheckBox* m_matchCaseBox = nullptr;
    QLineEdit* m_searchEdit = nullptr;
    QLineEdit* m_replaceEdit = nullptr;
    CMenuButton* m_replaceMenuButton = nullptr;
    CMenuButton* m_searchMenuButton = nullptr;
    bool m_bMatchCase = true;
    bool m_bRegExp = false;
    CString m_strReplace;
    CString m_strSearch;
    bool m_bReplaceOnce = false;
    bool m_bMatchAccents = true;
};
