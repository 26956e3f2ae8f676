/*
 * Moves the settings of a Replace rule between the page's controls and its members, and inserts
 * regular-expression snippets into the two text fields. Each edit or click ends in Refresh, which
 * reads the controls and asks the host dialog for a preview; the host calls GetRule, which copies
 * the members into the rule. A snippet takes the same path, because putting it into a field
 * changes the text and so triggers Refresh.
 */
#include "ruleedit/ReplacePage.h"

#include "widgets/DataExchange.h"
#include "widgets/QtText.h"
#include "res/ResourceIds.h"
#include "ruleedit/MenuButton.h"
#include "ruleedit/RuleDlgBase.h"
#include "ruleedit/Snippets.h"
#include "rules/ReplaceRule.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>

CReplacePage::CReplacePage(CPrompter& prompter, QWidget* parent)
    : CRulePage(IDD_REPLACEPAGE, prompter, parent)
{
    m_pRule = std::make_unique<CReplaceRule>("", "", false, false, false);
}

CRule* CReplacePage::GetRule()
{
    if (!m_pRule)
        m_pRule = std::make_unique<CReplaceRule>(m_strSearch, m_strReplace, m_bRegExp,
                                                 !m_bMatchCase, m_bReplaceOnce);
    // The same object is updated on each call, so a pointer the host holds stays valid. Accent
    // matching is no constructor argument and is passed separately. The box says "match case"
    // while the rule takes the opposite, hence the negation.
    auto* rule = static_cast<CReplaceRule*>(m_pRule.get());
    rule->SetMatchAccents(m_bMatchAccents);
    rule->Set(m_strSearch, m_strReplace, m_bRegExp, !m_bMatchCase, m_bReplaceOnce);
    return m_pRule.get();
}

// Whatever custom control the template asks for becomes a menu button, which the
// GetItem<CMenuButton> calls in OnInitDialog rely on.
QWidget* CReplacePage::CreateCustomControl(const ControlTemplate&, QWidget* parent)
{
    return new CMenuButton(parent);
}

void CReplacePage::DoDataExchange(CDataExchange& dx)
{
    dx.Check(IDC_MATCHCASE, m_bMatchCase);
    dx.Check(IDC_REGEXP, m_bRegExp);
    dx.Text(IDC_REPLACE, m_strReplace);
    dx.Text(IDC_SEARCH, m_strSearch);
    dx.Check(IDC_REPLACEONCE, m_bReplaceOnce);
    dx.Check(IDC_MATCHACCENTS, m_bMatchAccents);
}

bool CReplacePage::OnInitDialog()
{
    m_replaceOnceBox = GetItem<QCheckBox>(IDC_REPLACEONCE);
    m_regExpBox = GetItem<QCheckBox>(IDC_REGEXP);
    m_matchCaseBox = GetItem<QCheckBox>(IDC_MATCHCASE);
    m_searchEdit = GetItem<QLineEdit>(IDC_SEARCH);
    m_replaceEdit = GetItem<QLineEdit>(IDC_REPLACE);
    m_replaceMenuButton = GetItem<CMenuButton>(IDC_REPLACEMENU);
    m_searchMenuButton = GetItem<CMenuButton>(IDC_SEARCHMENU);
    // A click on ">" must leave the focus in the edit: a QLineEdit that loses it to a click
    // drops its selection, and the snippet would no longer replace it.
    m_searchMenuButton->setFocusPolicy(Qt::NoFocus);
    m_replaceMenuButton->setFocusPolicy(Qt::NoFocus);
    CRulePage::OnInitDialog();

    connect(m_regExpBox, &QCheckBox::clicked, this, &CReplacePage::OnRegExpClicked);
    connect(m_matchCaseBox, &QCheckBox::clicked, this, &CReplacePage::Refresh);
    connect(m_replaceOnceBox, &QCheckBox::clicked, this, &CReplacePage::Refresh);
    connect(GetItem<QCheckBox>(IDC_MATCHACCENTS), &QCheckBox::clicked, this,
            &CReplacePage::Refresh);
    connect(m_searchEdit, &QLineEdit::textChanged, this, &CReplacePage::Refresh);
    connect(m_replaceEdit, &QLineEdit::textChanged, this, &CReplacePage::Refresh);
    connect(m_searchMenuButton, &QPushButton::clicked, this,
            [this] { InsertSnippet(m_searchMenuButton, IDR_SEARCHMENU, m_searchEdit); });
    connect(m_replaceMenuButton, &QPushButton::clicked, this,
            [this] { InsertSnippet(m_replaceMenuButton, IDR_REPLACEMENU, m_replaceEdit); });
    // Alt+Down in a field drops its snippet menu, for those who use the keyboard.
    m_searchEdit->installEventFilter(this);
    m_replaceEdit->installEventFilter(this);
    // Sets the first state of the menu buttons: m_bRegExp starts false, so both begin disabled.
    Refresh();
    return true;
}

bool CReplacePage::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && (watched == m_searchEdit || watched == m_replaceEdit))
    {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Down && (key->modifiers() & Qt::AltModifier))
        {
            CMenuButton* button =
                watched == m_searchEdit ? m_searchMenuButton : m_replaceMenuButton;
            if (button->isEnabled())
                button->click();
            // The key is consumed even when the button is disabled, so the field never sees
            // Alt+Down. With an enabled button the whole menu and insertion have run inside
            // click() by now.
            return true;
        }
    }
    return CRulePage::eventFilter(watched, event);
}

void CReplacePage::OnRegExpClicked()
{
    // Refresh sets the menu buttons from m_bRegExp before it reads the controls, so the new tick
    // must be in the member first; otherwise the buttons would lag one click behind.
    UpdateData(true);
    Refresh();
}

void CReplacePage::Refresh()
{
    m_searchMenuButton->setEnabled(m_bRegExp);
    m_replaceMenuButton->setEnabled(m_bRegExp);
    if (isVisible())
        UpdateData(true);
    if (CRuleDlgBase* host = Host())
        host->UpdatePreview();
}

void CReplacePage::InsertSnippet(CMenuButton* button, int menuId, QLineEdit* edit)
{
    const QString snippet = ToQString(SnippetText(menuId, button->TrackMenu(menuId)));
    // Read after the menu has closed. With no selection start equals end, and the snippet goes in
    // at the caret.
    int start = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
    int end = edit->hasSelectedText() ? edit->selectionEnd() : start;
    if (!snippet.isEmpty())
    {
        // setText rather than insert: a snippet is not an undo step.
        QString text = edit->text();
        // In "abcd" with "bc" selected, start is 1 and end is 3; the snippet "\d" gives "a\dd" and
        // the caret goes to 1 + 2 = 3.
        text.replace(start, end - start, snippet);
        edit->setText(text);
        start = end = start + static_cast<int>(snippet.size());
    }
    // A Tab or shortcut reason would make QLineEdit select all its text. The selection is put back
    // only when nothing was inserted, since an insertion leaves start equal to end.
    edit->setFocus(Qt::OtherFocusReason);
    if (end > start)
        edit->setSelection(start, end - start);
    else
        edit->setCursorPosition(start);
}
