#pragma once

#include "rules/Rule.h"

enum CaseKind
{
    CaseLower = 0,
    CaseUpper = 1,
    CaseSentence = 2,
    CaseWord = 3,
};

// Changes letter case: all lower, all upper, the first letter, or the first of every word.
class CCaseRule : public CRule
{
public:
    explicit CCaseRule(CaseKind kind);

    void Set(CaseKind kind);

    CString Describe() const override;
    CString Apply(const CString& name) const override;
    std::unique_ptr<CRule> Clone() const override;

    CaseKind GetKind() const { return static_cast<CaseKind>(m_nKind); }

    // The word and initial tests of Sentence case and Word Case. They judge a character by
    // its Windows-1252 byte (A-Z, a-z and 0x80..0xF6 are letters); a character that
    // Windows-1252 cannot encode is a letter when it is alphabetic or a combining mark.
    static bool IsLetter(char32_t c);
    // a-z to A-Z and ä å ö to Ä Å Ö (raw bytes E4 E5 F6 to C4 C5 D6); nothing else.
    static char32_t UpperLetter(char32_t c);

private:
    int m_nKind;
};
