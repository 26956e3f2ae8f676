/*
 * Runs a name through the rules in the order they were added, each rule taking the text the one
 * before it returned; an empty chain hands the name back as it came.
 */
#include "rules/RuleList.h"

#include <cassert>

CRuleList::~CRuleList()
{
    RemoveAll();
}

void CRuleList::Add(std::unique_ptr<CRule> rule)
{
    assert(rule);
    m_list.push_back(std::move(rule));
}

CRuleList CRuleList::Clone() const
{
    CRuleList copy;
    copy.m_list.reserve(m_list.size());
    for (const auto& rule : m_list)
        copy.m_list.push_back(rule->Clone());
    return copy;
}

CString CRuleList::Apply(const CString& name) const
{
    CString s = name;
    for (const auto& rule : m_list)
        s = rule->Apply(s);
    return s;
}

CString CRuleList::Apply(const CString& name, std::int64_t position) const
{
    CString s = name;
    for (const auto& rule : m_list)
        s = rule->ApplyAt(s, position);
    return s;
}

CString CRuleList::ApplyChecked(const CString& name, std::int64_t position, bool& tooMuchWork) const
{
    CString s = name;
    for (const auto& rule : m_list)
        s = rule->ApplyChecked(s, position, tooMuchWork);
    return s;
}

CString CRuleList::Apply(const CString& name, const RuleFile& file, CString& unusable) const
{
    CString s = name;
    for (const auto& rule : m_list)
        s = rule->ApplyToFile(s, file, unusable);
    return s;
}

bool CRuleList::UsesPosition() const
{
    for (const auto& rule : m_list)
        if (rule->UsesPosition())
            return true;
    return false;
}

void CRuleList::RemoveAt(int index)
{
    // Checked before the iterator is formed: moving begin() by an index outside the list would be
    // undefined behaviour.
    if (index < 0 || index >= GetCount())
        return;
    m_list.erase(m_list.begin() + index);
}

void CRuleList::RemoveAll()
{
    // The standard leaves open the order in which clear() destroys a vector's elements, so each
    // rule is deleted by hand here first, front to back.
    for (auto& rule : m_list)
        rule.reset();
    m_list.clear();
}
