#pragma once

#include "rules/Rule.h"

#include <memory>
#include <vector>

struct ReplacedSpan;

// Finds a text (or a regular expression) and puts another text (or an expanded template,
// \0 to \9) in its place, once or everywhere, matching letter case or not.
class CReplaceRule : public CRule
{
public:
    CReplaceRule(const CString& search, const CString& replace, bool regExp, bool skipCase,
                 bool replaceOnce);
    CReplaceRule(const CReplaceRule& other);
    CReplaceRule& operator=(const CReplaceRule& other);
    ~CReplaceRule() override;

    void Set(const CString& search, const CString& replace, bool regExp, bool skipCase,
             bool replaceOnce);

    // The search and the name compared in their composed form (NFC), so that an accented
    // letter matches however either stores it; what no match touches keeps its code points.
    void SetMatchAccents(bool matchAccents);
    bool IsMatchAccents() const { return m_bMatchAccents; }

    CString Describe() const override;
    CString Apply(const CString& name) const override;
    CString ApplyChecked(const CString& name, std::int64_t position,
                         bool& tooMuchWork) const override;
    std::unique_ptr<CRule> Clone() const override;

    // The regular-expression replacement; the name unchanged when the pattern does not
    // compile or does not match. The work on one name is bounded, in units the library
    // reports as it matches, so the same name gives the same result anywhere: a name that
    // needs more is left as it is and tooMuchWork set. The pattern is compiled when the
    // rule is made or Set with the regular-expression flag, so on a plain-text rule this
    // returns the name unchanged.
    // Not thread-safe on one rule: the match buffers are reused from call to call.
    CString RegExpReplace(const CString& name) const;
    CString RegExpReplace(const CString& name, bool& tooMuchWork) const;

    const CString& GetSearch() const { return m_strSearch; }
    const CString& GetReplace() const { return m_strReplace; }
    bool IsRegExp() const { return m_bRegExp; }
    bool IsSkipCase() const { return m_bSkipCase; }
    bool IsReplaceOnce() const { return m_bReplaceOnce; }

private:
    struct Regex; // compiled pattern, parsed template and match buffers

    void Rebuild();
    // Where spans is given, each replacement's place is put there.
    CString PlainReplace(const CString& name, std::vector<ReplacedSpan>* spans = nullptr) const;
    CString RegExpReplace(const CString& name, bool& tooMuchWork,
                          std::vector<ReplacedSpan>* spans) const;
    // Start of the first occurrence of the search at or after from, or -1.
    int FindPlain(const CString& name, int from) const;

    CString m_strSearch;
    CString m_strReplace;
    bool m_bRegExp;
    bool m_bSkipCase;
    bool m_bReplaceOnce;
    bool m_bMatchAccents = false;
    std::unique_ptr<Regex> m_pRegex; // null unless m_bRegExp and the pattern compiled
    // Plain text: the search as matching compares it (A-Z folded when skipping case) and
    // its border table, so one pass over a name finds every occurrence.
    std::u32string m_foldedSearch;
    std::vector<int> m_searchBorders;
};
