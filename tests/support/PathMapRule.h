#pragma once

#include "rules/Rule.h"
#include "rules/RuleList.h"

#include <map>
#include <utility>

// Stands for any chain: gives each listed text its listed result and leaves the rest.
class CPathMapRule : public CRule
{
public:
    explicit CPathMapRule(std::map<CString, CString> results) : m_results(std::move(results)) {}

    CString Describe() const override { return "map"; }
    CString Apply(const CString& name) const override
    {
        const auto found = m_results.find(name);
        return found == m_results.end() ? name : found->second;
    }
    std::unique_ptr<CRule> Clone() const override { return std::make_unique<CPathMapRule>(*this); }

private:
    std::map<CString, CString> m_results;
};

// A chain of one CPathMapRule, from pairs of byte texts (old, new).
template <typename Pairs> CRuleList PathMapRules(const Pairs& renames)
{
    std::map<CString, CString> results;
    for (const auto& [from, to] : renames)
        results.emplace(CString::FromUtf8(from), CString::FromUtf8(to));
    CRuleList rules;
    rules.Add(std::make_unique<CPathMapRule>(std::move(results)));
    return rules;
}
