#include "rules/ReplaceRule.h"

#define PCRE2_CODE_UNIT_WIDTH 32
#include <cstdint>
#include <pcre2.h>

static_assert(sizeof(char32_t) == sizeof(PCRE2_UCHAR32),
              "a CString's characters are handed to PCRE2 as its code units");

namespace
{

// Bounds for one match: a typed pattern must never freeze the preview. The library's
// default match limit lets one backtracking pattern cost 150 ms per name.
constexpr uint32_t kMatchLimit = 1'000'000;
constexpr uint32_t kDepthLimit = 250'000;
constexpr PCRE2_SIZE kHeapLimitKiB = 64 * 1024;
constexpr PCRE2_SIZE kJitStackStart = 32 * 1024;
constexpr PCRE2_SIZE kJitStackMax = 4 * 1024 * 1024;
// The whole match and groups 1 to 19; a match that sets group 20 or higher does not fit,
// and the library then reports 0, which counts as no match.
constexpr uint32_t kOffsetPairs = 20;

char32_t FoldAsciiCase(char32_t c)
{
    return c >= U'A' && c <= U'Z' ? c + (U'a' - U'A') : c;
}

PCRE2_SPTR32 Units(const char32_t* chars)
{
    return reinterpret_cast<PCRE2_SPTR32>(chars);
}

} // namespace

// Everything that depends only on the settings: built once per setting, reused per name.
struct CReplaceRule::Regex
{
    // One piece of the parsed template: a run of m_literals, or a group (0 to 9).
    struct Piece
    {
        int group; // -1 for literal text
        std::size_t start;
        std::size_t length;
    };

    pcre2_code* code = nullptr;
    pcre2_match_context* matchContext = nullptr;
    pcre2_jit_stack* jitStack = nullptr;
    pcre2_match_data* matchData = nullptr;
    PCRE2_SIZE* ovector = nullptr;
    std::u32string literals;
    std::vector<Piece> pieces;

    Regex() = default;
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;
    ~Regex()
    {
        pcre2_match_data_free(matchData);
        pcre2_jit_stack_free(jitStack);
        pcre2_match_context_free(matchContext);
        pcre2_code_free(code);
    }

    // Null when the pattern does not compile (or the library cannot allocate).
    static std::unique_ptr<Regex> Compile(const CString& pattern, bool skipCase);
    void ParseTemplate(const CString& replace);

    // rc as the library returns it; a JIT stack overflow is retried by the interpreter,
    // which has its own depth and heap limits.
    int Match(const char32_t* subject, std::size_t length) const
    {
        int rc = pcre2_match(code, Units(subject), length, 0, 0, matchData, matchContext);
        if (rc == PCRE2_ERROR_JIT_STACKLIMIT)
            rc =
                pcre2_match(code, Units(subject), length, 0, PCRE2_NO_JIT, matchData, matchContext);
        return rc;
    }

    // Appends the template expanded for the last match, made with rc on this subject.
    void Expand(std::u32string& out, const char32_t* subject, std::size_t length, int rc) const
    {
        for (const Piece& piece : pieces)
        {
            if (piece.group < 0)
            {
                out.append(literals, piece.start, piece.length);
                continue;
            }
            if (piece.group >= rc)
                continue;
            const PCRE2_SIZE first = ovector[2 * piece.group];
            const PCRE2_SIZE last = ovector[2 * piece.group + 1];
            if (first == PCRE2_UNSET || first > last || last > length)
                continue;
            out.append(subject + first, last - first);
        }
    }
};

std::unique_ptr<CReplaceRule::Regex> CReplaceRule::Regex::Compile(const CString& pattern,
                                                                  bool skipCase)
{
    // NEVER_UTF and NEVER_UCP: a typed (*UTF) or (*UCP) cannot change what a character is
    // or which letters pair up; it makes the pattern fail to compile instead.
    uint32_t options = PCRE2_NEVER_UTF | PCRE2_NEVER_UCP;
    if (skipCase)
        options |= PCRE2_CASELESS;
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    auto regex = std::make_unique<Regex>();
    regex->code = pcre2_compile(Units(pattern.Data()), static_cast<PCRE2_SIZE>(pattern.GetLength()),
                                options, &error, &errorOffset, nullptr);
    if (!regex->code)
        return nullptr;
    regex->matchContext = pcre2_match_context_create(nullptr);
    regex->matchData = pcre2_match_data_create(kOffsetPairs, nullptr);
    if (!regex->matchContext || !regex->matchData)
        return nullptr;
    pcre2_set_match_limit(regex->matchContext, kMatchLimit);
    pcre2_set_depth_limit(regex->matchContext, kDepthLimit);
    pcre2_set_heap_limit(regex->matchContext, kHeapLimitKiB);
    if (pcre2_jit_compile(regex->code, PCRE2_JIT_COMPLETE) == 0)
    {
        // The default JIT stack (32 KiB on the machine stack) overflows on long names.
        regex->jitStack = pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr);
        if (regex->jitStack)
            pcre2_jit_stack_assign(regex->matchContext, nullptr, regex->jitStack);
    }
    regex->ovector = pcre2_get_ovector_pointer(regex->matchData);
    return regex;
}

void CReplaceRule::Regex::ParseTemplate(const CString& replace)
{
    const std::u32string& t = replace.Chars();
    const auto addLiteral = [this](const char32_t* chars, std::size_t count)
    {
        if (count == 0)
            return;
        if (!pieces.empty() && pieces.back().group < 0)
            pieces.back().length += count;
        else
            pieces.push_back({-1, literals.size(), count});
        literals.append(chars, count);
    };
    std::size_t at = 0;
    while (at < t.size())
    {
        const std::size_t slash = t.find(U'\\', at);
        if (slash == std::u32string::npos)
        {
            addLiteral(t.data() + at, t.size() - at);
            break;
        }
        addLiteral(t.data() + at, slash - at);
        if (slash + 1 == t.size())
            break; // a lone backslash at the end stands for nothing
        const char32_t c = t[slash + 1];
        if (c >= U'0' && c <= U'9')
            pieces.push_back({static_cast<int>(c - U'0'), 0, 0});
        else
            addLiteral(&c, 1);
        at = slash + 2;
    }
}

CReplaceRule::CReplaceRule(const CString& search, const CString& replace, bool regExp,
                           bool skipCase, bool replaceOnce)
    : m_strSearch(search), m_strReplace(replace), m_bRegExp(regExp), m_bSkipCase(skipCase),
      m_bReplaceOnce(replaceOnce)
{
    Rebuild();
}

CReplaceRule::CReplaceRule(const CReplaceRule& other)
    : CRule(other), m_strSearch(other.m_strSearch), m_strReplace(other.m_strReplace),
      m_bRegExp(other.m_bRegExp), m_bSkipCase(other.m_bSkipCase),
      m_bReplaceOnce(other.m_bReplaceOnce)
{
    Rebuild(); // a cache of its own: the match buffers are not shared between rules
}

CReplaceRule& CReplaceRule::operator=(const CReplaceRule& other)
{
    if (this != &other)
        Set(other.m_strSearch, other.m_strReplace, other.m_bRegExp, other.m_bSkipCase,
            other.m_bReplaceOnce);
    return *this;
}

CReplaceRule::~CReplaceRule() = default;

void CReplaceRule::Set(const CString& search, const CString& replace, bool regExp, bool skipCase,
                       bool replaceOnce)
{
    // The editor sets its rule on every keystroke and preview; compiling is the cost.
    if (search == m_strSearch && replace == m_strReplace && regExp == m_bRegExp &&
        skipCase == m_bSkipCase && replaceOnce == m_bReplaceOnce)
        return;
    m_strSearch = search;
    m_strReplace = replace;
    m_bRegExp = regExp;
    m_bSkipCase = skipCase;
    m_bReplaceOnce = replaceOnce;
    Rebuild();
}

void CReplaceRule::Rebuild()
{
    m_pRegex.reset();
    m_foldedSearch.clear();
    m_searchBorders.clear();
    if (m_bRegExp)
    {
        m_pRegex = Regex::Compile(m_strSearch, m_bSkipCase);
        if (m_pRegex)
            m_pRegex->ParseTemplate(m_strReplace);
        return;
    }
    m_foldedSearch = m_strSearch.Chars();
    if (m_bSkipCase)
        for (char32_t& c : m_foldedSearch)
            c = FoldAsciiCase(c);
    // m_searchBorders[j]: length of the longest proper prefix of the search's first j + 1
    // characters that is also their suffix.
    m_searchBorders.assign(m_foldedSearch.size(), 0);
    int border = 0;
    for (std::size_t j = 1; j < m_foldedSearch.size(); ++j)
    {
        while (border > 0 && m_foldedSearch[j] != m_foldedSearch[static_cast<std::size_t>(border)])
            border = m_searchBorders[static_cast<std::size_t>(border - 1)];
        if (m_foldedSearch[j] == m_foldedSearch[static_cast<std::size_t>(border)])
            ++border;
        m_searchBorders[j] = border;
    }
}

CString CReplaceRule::Describe() const
{
    CString text = m_bRegExp ? "Regexp replace \"" : "Replace \"";
    text += m_strSearch;
    text += "\" with \"";
    text += m_strReplace;
    text += "\"  [";
    text += m_bSkipCase ? "skip case, " : "match case, ";
    text += m_bReplaceOnce ? "replace once" : "replace all";
    text += "]";
    return text;
}

CString CReplaceRule::Apply(const CString& name) const
{
    if (m_strSearch.IsEmpty())
        return name;
    if (m_bRegExp)
        return RegExpReplace(name);
    return PlainReplace(name);
}

std::unique_ptr<CRule> CReplaceRule::Clone() const
{
    return std::make_unique<CReplaceRule>(*this);
}

int CReplaceRule::FindPlain(const CString& name, int from) const
{
    const std::size_t m = m_foldedSearch.size();
    const std::u32string& text = name.Chars();
    std::size_t matched = 0;
    for (std::size_t i = static_cast<std::size_t>(from); i < text.size(); ++i)
    {
        const char32_t c = m_bSkipCase ? FoldAsciiCase(text[i]) : text[i];
        while (matched > 0 && c != m_foldedSearch[matched])
            matched = static_cast<std::size_t>(m_searchBorders[matched - 1]);
        if (c == m_foldedSearch[matched] && ++matched == m)
            return static_cast<int>(i + 1 - m);
    }
    return -1;
}

CString CReplaceRule::PlainReplace(const CString& name) const
{
    if (m_foldedSearch.empty())
        return name;
    int found = FindPlain(name, 0);
    if (found < 0)
        return name;
    const int searchLength = static_cast<int>(m_foldedSearch.size());
    std::u32string result;
    result.reserve(name.Chars().size() + m_strReplace.Chars().size());
    int rest = 0;
    do
    {
        result.append(name.Data() + rest, static_cast<std::size_t>(found - rest));
        result += m_strReplace.Chars();
        rest = found + searchLength;
        if (m_bReplaceOnce)
            break;
        found = FindPlain(name, rest);
    } while (found >= 0);
    result.append(name.Data() + rest, static_cast<std::size_t>(name.GetLength() - rest));
    return CString(std::move(result));
}

CString CReplaceRule::RegExpReplace(const CString& name) const
{
    if (!m_pRegex)
        return name;
    const Regex& re = *m_pRegex;
    const char32_t* const chars = name.Data();
    const std::size_t length = name.Chars().size();
    int rc = re.Match(chars, length);
    if (rc <= 0)
        return name;
    std::u32string result;
    result.reserve(length + m_strReplace.Chars().size());
    if (m_bReplaceOnce)
    {
        // An empty match is replaced too: the expansion goes in at its position.
        const PCRE2_SIZE first = re.ovector[0];
        const PCRE2_SIZE last = re.ovector[1];
        if (first > last || last > length)
            return name;
        result.append(chars, first);
        re.Expand(result, chars, length, rc);
        result.append(chars + last, length - last);
        return CString(std::move(result));
    }
    // Every later match is made on the rest alone, as a subject of its own: ^ matches again
    // at its start and nothing before it can be seen. The first empty match ends the loop.
    std::size_t rest = 0;
    while (rc > 0)
    {
        const PCRE2_SIZE first = re.ovector[0];
        const PCRE2_SIZE last = re.ovector[1];
        if (first >= last || last > length - rest)
            break;
        result.append(chars + rest, first);
        re.Expand(result, chars + rest, length - rest, rc);
        rest += last;
        rc = re.Match(chars + rest, length - rest);
    }
    result.append(chars + rest, length - rest);
    return CString(std::move(result));
}
