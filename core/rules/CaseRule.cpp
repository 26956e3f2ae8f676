/*
 * Rewrites a name in one letter case: the whole name is lowered or raised, and for Sentence case
 * and Word Case a scan then raises chosen letters of the lowered name. That scan asks
 * IsLetterQuick where a letter stands and UpperLetter what to write there. The kind is the only
 * state, and Apply works on a copy of the name it is given.
 */
#include "rules/CaseRule.h"

#include "text/Cp1252.h"

#include <unicode/uchar.h>

namespace
{

// Most names are mostly ASCII; only other characters need the tables.
bool IsLetterQuick(char32_t c)
{
    if (c < 0x80)
        return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z');
    return CCaseRule::IsLetter(c);
}

} // namespace

CCaseRule::CCaseRule(CaseKind kind) : m_nKind(kind) {}

void CCaseRule::Set(CaseKind kind)
{
    m_nKind = kind;
}

CString CCaseRule::Describe() const
{
    switch (m_nKind)
    {
    case CaseLower:
        return "lowercase filename";
    case CaseUpper:
        return "UPPERCASE FILENAME";
    case CaseSentence:
        return "Sentence case filename";
    case CaseWord:
        return "Word Case Filename";
    default:
        return {};
    }
}

bool CCaseRule::IsLetter(char32_t c)
{
    const int byte = Cp1252::ByteOf(c);
    if (byte >= 0)
        return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
               (byte >= 0x80 && byte <= 0xF6);
    const auto ch = static_cast<UChar32>(c);
    if (u_isUAlphabetic(ch))
        return true;
    const int8_t type = u_charType(ch);
    return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK ||
           type == U_COMBINING_SPACING_MARK;
}

// A letter may count for IsLetter and still come back unchanged from here: in Word Case "élan
// vital" becomes "élan Vital", as é is a letter and so the l after it is not raised.
char32_t CCaseRule::UpperLetter(char32_t c)
{
    if (c >= U'a' && c <= U'z')
        return c - 0x20;
    switch (c)
    {
    case 0xE4:
    case 0xE5:
    case 0xF6:
        return c - 0x20;
    case CString::RawByte(0xE4):
    case CString::RawByte(0xE5):
    case CString::RawByte(0xF6):
        return c - 0x20;
    default:
        return c;
    }
}

CString CCaseRule::Apply(const CString& name) const
{
    CString s = name;
    switch (m_nKind)
    {
    case CaseLower:
        s.MakeLower();
        break;
    case CaseUpper:
        s.MakeUpper();
        break;
    case CaseSentence:
        // The search stops at the first letter, not the first character: "01 - TRACK ONE" becomes
        // "01 - Track one".
        s.MakeLower();
        for (int i = 0; i < s.GetLength(); ++i)
        {
            if (IsLetterQuick(s[i]))
            {
                s.SetAt(i, UpperLetter(s[i]));
                break;
            }
        }
        break;
    case CaseWord:
    {
        s.MakeLower();
        // False at the start, so that a letter opening the name is raised. Any non-letter ends a
        // word: "ab1cd" becomes "Ab1Cd".
        bool previousWasLetter = false;
        for (int i = 0; i < s.GetLength(); ++i)
        {
            if (IsLetterQuick(s[i]))
            {
                if (!previousWasLetter)
                    s.SetAt(i, UpperLetter(s[i]));
                previousWasLetter = true;
            }
            else
                previousWasLetter = false;
        }
        break;
    }
    default:
        break;
    }
    return s;
}

std::unique_ptr<CRule> CCaseRule::Clone() const
{
    return std::make_unique<CCaseRule>(*this);
}
