#include "rules/ReplaceRule.h"

// placeholder until the replacement lands
struct CReplaceRule::Regex
{
};

CReplaceRule::CReplaceRule(const CString& search, const CString& replace, bool regExp,
                           bool skipCase, bool replaceOnce)
    : m_strSearch(search), m_strReplace(replace), m_bRegExp(regExp), m_bSkipCase(skipCase),
      m_bReplaceOnce(replaceOnce)
{
}
CReplaceRule::CReplaceRule(const CReplaceRule& other) : CRule(other), m_strSearch(other.m_strSearch), m_strReplace(other.m_strReplace), m_bRegExp(other.m_bRegExp), m_bSkipCase(other.m_bSkipCase), m_bReplaceOnce(other.m_bReplaceOnce) {}
CReplaceRule& CReplaceRule::operator=(const CReplaceRule& o) { m_strSearch = o.m_strSearch; return *this; }
CReplaceRule::~CReplaceRule() = default;
void CReplaceRule::Set(const CString&, const CString&, bool, bool, bool) {}
CString CReplaceRule::Describe() const { return {}; }
CString CReplaceRule::Apply(const CString& name) const { return name; }
std::unique_ptr<CRule> CReplaceRule::Clone() const { return std::make_unique<CReplaceRule>(*this); }
CString CReplaceRule::RegExpReplace(const CString& name) const { return name; }
