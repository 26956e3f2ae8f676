#pragma once

#include "rules/Rule.h"

#include <cstdint>
#include <memory>
#include <vector>

// The ordered rule chain; it owns its rules, and a rule never changes once added.
class CRuleList
{
public:
    CRuleList() = default;
    CRuleList(const CRuleList&) = delete;
    CRuleList& operator=(const CRuleList&) = delete;
    CRuleList(CRuleList&&) noexcept = default;
    CRuleList& operator=(CRuleList&&) noexcept = default;
    virtual ~CRuleList();

    void Add(std::unique_ptr<CRule> rule);
    // A chain of copies: a worker thread applies its own, as a rule is not shared safely.
    CRuleList Clone() const;
    CString Apply(const CString& name) const;
    // For the file at this position of the file set (0 for the first).
    CString Apply(const CString& name, std::int64_t position) const;
    // The same, and whether a rule gave up on the name because it needed too much work
    // (sets tooMuchWork, never clears it); the later rules still see what came before.
    CString ApplyChecked(const CString& name, std::int64_t position, bool& tooMuchWork) const;
    // For a known file: `unusable` gets the first rule's reason where one could not give
    // the file a usable name; the later rules still see what came before.
    CString Apply(const CString& name, const RuleFile& file, CString& unusable) const;
    // Whether some rule's result depends on the file's position.
    bool UsesPosition() const;
    // An index outside the chain is ignored.
    void RemoveAt(int index);
    // Deletes the rules from the first to the last.
    void RemoveAll();

    int GetCount() const { return static_cast<int>(m_list.size()); }
    const CRule& GetAt(int index) const { return *m_list[static_cast<std::size_t>(index)]; }

private:
    std::vector<std::unique_ptr<CRule>> m_list;
};
