#include "rules/ReplaceRule.h"

#include "rules/ComposedText.h"

#define PCRE2_CODE_UNIT_WIDTH 32
#include <algorithm>
#include <cstdint>
#include <pcre2.h>
#include <vector>

static_assert(sizeof(char32_t) == sizeof(PCRE2_UCHAR32),
              "a CString's characters are handed to PCRE2 as its code units");

namespace
{

// The whole match and groups 1 to 19; a match that sets group 20 or higher does not fit,
// and the library then reports 0, which counts as no match.
constexpr uint32_t kOffsetPairs = 20;

// Memory bounds of one match call. The interpreter's heap for its backtracking frames
// grows with the name: filling fresh memory costs about a nanosecond a byte.
constexpr uint32_t kDepthLimit = 250'000;
constexpr PCRE2_SIZE kHeapLimitKiB = 64 * 1024;
constexpr PCRE2_SIZE kHeapBaseKiB = 256;
constexpr PCRE2_SIZE kHeapBytesPerChar = 384;
constexpr PCRE2_SIZE kJitStackStart = 32 * 1024;
constexpr PCRE2_SIZE kJitStackMax = 4 * 1024 * 1024;

// The work on one name, every match call of the replace loop together, has a budget in
// units of work that the library reports as it goes: a callout before every item of the
// pattern pays for the call (more with more groups, which the library copies for it, more
// in a pattern of thousands of items, whose code no longer stays in the processor's
// caches, and three times as much in the interpreter), and for each character the match has moved
// forward since the last one (a repeat's scan, a move of the start; more through a long
// class, which is searched item by item); a back reference pays the length of the
// longest group it may compare. Counting follows the work actually done, so a pattern
// that finishes quickly never runs out, and the same name gives the same result on any
// machine and thread. A unit is about 8 ns here (BM_RegexBudget).
constexpr uint64_t kBudgetBase = 1'000'000;
constexpr uint64_t kBudgetPerChar = 3'000;
constexpr uint64_t kGroupsPerUnit = 2;
constexpr uint64_t kPatternCharsPerUnit = 4096;
constexpr uint64_t kInterpreterFactor = 3;
constexpr std::size_t kClassCharsPerUnit = 12;
// A text longer than any path gets the budget of this length.
constexpr std::size_t kLongestBudgetedName = 65'536;

// Counting costs a call of ours per item, several times the matching itself, so each
// name is first matched without it, under a match limit: where no call of the loop
// reaches the limit, the result is the unbounded one. The library counts that limit
// afresh at each start position, and one count may cover a scan of the subject, so the
// limit shrinks with the square of the length to keep this first try cheap; where it
// would be too small to be of use, counting starts at once.
constexpr uint64_t kQuickWork = 100'000'000;
constexpr uint64_t kQuickLimitMost = 100'000;
constexpr uint64_t kQuickLimitLeast = 16;

// What a call of the loop says: a match (rc > 0), no match (rc <= 0), or one of these.
constexpr int kTooMuchWork = -10'000; // the budget or a memory bound ran out
constexpr int kNotQuick = -10'001;    // the quick try reached its limit

char32_t FoldAsciiCase(char32_t c)
{
    return c >= U'A' && c <= U'Z' ? c + (U'a' - U'A') : c;
}

PCRE2_SPTR32 Units(const char32_t* chars)
{
    return reinterpret_cast<PCRE2_SPTR32>(chars);
}

bool IsLimit(int rc)
{
    return rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT ||
           rc == PCRE2_ERROR_HEAPLIMIT || rc == PCRE2_ERROR_JIT_STACKLIMIT ||
           rc == PCRE2_ERROR_NOMEMORY || rc == PCRE2_ERROR_CALLOUT;
}

uint64_t NameBudget(std::size_t length)
{
    return kBudgetBase + kBudgetPerChar * std::min(length, kLongestBudgetedName);
}

// weight: the most a character moved costs in the pattern's items.
uint32_t QuickLimit(std::size_t length, uint64_t weight)
{
    const uint64_t n = length + 1;
    const uint64_t limit = std::min(kQuickLimitMost, kQuickWork / (n * n * weight));
    return limit < kQuickLimitLeast ? 0 : static_cast<uint32_t>(limit);
}

PCRE2_SIZE HeapKiB(std::size_t length)
{
    return std::min(kHeapLimitKiB, kHeapBaseKiB + length * kHeapBytesPerChar / 1024);
}

// What the items that start at each position of the pattern cost beyond a unit: a back
// reference (\1, \g, \k, (?P=) compares a group, a class is searched over its length. An
// escape inside a class that looks like a back reference only makes it pay a little more.
struct ItemCosts
{
    std::vector<bool> backReference;
    std::vector<uint32_t> moveWeight; // units per character moved by the item
};

ItemCosts CostsOfItems(const std::u32string& pattern)
{
    ItemCosts costs{std::vector<bool>(pattern.size() + 1, false),
                    std::vector<uint32_t>(pattern.size() + 1, 1)};
    std::size_t classStart = std::u32string::npos;
    for (std::size_t i = 0; i < pattern.size(); ++i)
    {
        const char32_t c = pattern[i];
        if (c == U'\\' && i + 1 < pattern.size())
        {
            const char32_t next = pattern[i + 1];
            if (classStart == std::u32string::npos)
                costs.backReference[i] =
                    (next >= U'1' && next <= U'9') || next == U'g' || next == U'k';
            ++i;
        }
        else if (classStart == std::u32string::npos)
        {
            if (c == U'[')
            {
                classStart = i;
                // A ] first (after a ^) stands for itself.
                if (i + 1 < pattern.size() && pattern[i + 1] == U'^')
                    ++i;
                if (i + 1 < pattern.size() && pattern[i + 1] == U']')
                    ++i;
            }
            else if (pattern.compare(i, 4, U"(?P=") == 0)
                costs.backReference[i] = true;
        }
        else if (c == U'[' && i + 1 < pattern.size() && pattern[i + 1] == U':')
        {
            const std::size_t end = pattern.find(U":]", i + 2);
            if (end != std::u32string::npos)
                i = end + 1;
        }
        else if (c == U']')
        {
            costs.moveWeight[classStart] +=
                static_cast<uint32_t>((i - classStart) / kClassCharsPerUnit);
            classStart = std::u32string::npos;
        }
    }
    return costs;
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

    // What the callouts of one name have to spend, and where the match was.
    struct Meter
    {
        uint64_t remaining = 0;
        uint64_t callUnits = 1; // for one callout, by the engine that runs the call
        PCRE2_SIZE lastPosition = 0;
        PCRE2_SIZE lastStart = 0;
        PCRE2_SIZE lastItem = 0; // where in the pattern the last callout was
        const ItemCosts* items = nullptr;
        bool backReferences = false; // the pattern has some
    };

    std::u32string pattern;
    uint32_t options = 0;
    pcre2_code* code = nullptr;
    pcre2_match_context* quickContext = nullptr;
    pcre2_jit_stack* jitStack = nullptr;
    pcre2_match_data* matchData = nullptr;
    PCRE2_SIZE* ovector = nullptr;
    bool jit = false;
    std::u32string literals;
    std::vector<Piece> pieces;
    // The pattern with a callout before every item, for counting: compiled the first time
    // a name needs it, as most never do.
    mutable pcre2_code* counted = nullptr;
    mutable pcre2_match_context* countedContext = nullptr;
    mutable bool countedJit = false;
    mutable bool countedFailed = false;
    ItemCosts items;
    uint64_t heaviestMove = 1;
    mutable uint64_t jitCallUnits = 1;
    mutable Meter meter;
    // The limits last set on a context: setting them is a call into the library.
    mutable uint32_t quickLimit = 0;
    mutable PCRE2_SIZE quickHeap = 0;
    mutable PCRE2_SIZE countedHeap = 0;

    Regex() = default;
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;
    ~Regex()
    {
        pcre2_match_data_free(matchData);
        pcre2_jit_stack_free(jitStack);
        pcre2_match_context_free(countedContext);
        pcre2_match_context_free(quickContext);
        pcre2_code_free(counted);
        pcre2_code_free(code);
    }

    // Null when the pattern does not compile (or the library cannot allocate).
    static std::unique_ptr<Regex> Compile(const CString& pattern, bool skipCase);
    void ParseTemplate(const CString& replace);
    bool PrepareCounted() const;

    static int Callout(pcre2_callout_block* block, void* data)
    {
        Meter& meter = *static_cast<Meter*>(data);
        const ItemCosts& items = *meter.items;
        uint64_t cost = meter.callUnits;
        uint64_t weight =
            meter.lastItem < items.moveWeight.size() ? items.moveWeight[meter.lastItem] : 1;
        if ((block->callout_flags & PCRE2_CALLOUT_STARTMATCH) != 0)
        {
            // A new start: the scan to it moved forward; going back costs nothing.
            if (block->start_match > meter.lastStart)
                cost += block->start_match - meter.lastStart;
            meter.lastStart = block->start_match;
            meter.lastPosition = block->start_match;
            weight = 1;
        }
        const PCRE2_SIZE position = block->current_position;
        if (position > meter.lastPosition)
            cost += (position - meter.lastPosition) * weight;
        meter.lastPosition = position;
        meter.lastItem = block->pattern_position;
        // The next item looks at one character at least, which a long class pays for.
        if (meter.lastItem < items.moveWeight.size())
            cost += items.moveWeight[meter.lastItem] - 1;
        if (meter.backReferences && block->pattern_position < items.backReference.size() &&
            items.backReference[block->pattern_position])
        {
            PCRE2_SIZE longest = 0;
            for (uint32_t group = 1; group < block->capture_top; ++group)
            {
                const PCRE2_SIZE first = block->offset_vector[2 * group];
                const PCRE2_SIZE last = block->offset_vector[2 * group + 1];
                if (first != PCRE2_UNSET && last > first)
                    longest = std::max(longest, last - first);
            }
            cost += std::min(longest, block->subject_length - position);
        }
        if (cost > meter.remaining)
        {
            meter.remaining = 0;
            return PCRE2_ERROR_CALLOUT;
        }
        meter.remaining -= cost;
        return 0;
    }

    // The first match in subject[0, length) as its own subject, within the limit: rc as
    // the library gives it, kNotQuick when a call ran into the limit.
    int FindQuick(const char32_t* subject, std::size_t length, uint32_t limit) const
    {
        if (limit != quickLimit)
            pcre2_set_match_limit(quickContext, quickLimit = limit);
        const PCRE2_SIZE heap = HeapKiB(length);
        if (!jit && heap != quickHeap)
            pcre2_set_heap_limit(quickContext, quickHeap = heap);
        const int rc = pcre2_match(code, Units(subject), length, 0, 0, matchData, quickContext);
        return IsLimit(rc) ? kNotQuick : rc;
    }

    // The same, paid for out of the meter: kTooMuchWork when it cannot pay.
    int FindCounted(const char32_t* subject, std::size_t length, std::size_t nameLength) const
    {
        const PCRE2_SIZE heap = HeapKiB(nameLength);
        if (heap != countedHeap)
            pcre2_set_heap_limit(countedContext, countedHeap = heap);
        const auto match = [&](bool interpreted)
        {
            meter.lastPosition = 0;
            meter.lastStart = 0;
            meter.lastItem = 0;
            meter.callUnits = interpreted ? kInterpreterFactor * jitCallUnits : jitCallUnits;
            return pcre2_match(counted, Units(subject), length, 0, interpreted ? PCRE2_NO_JIT : 0,
                               matchData, countedContext);
        };
        int rc = match(!countedJit);
        // Too deep for the JIT's stack: the interpreter, with its heap bound, goes on paying
        // out of what is left.
        if (rc == PCRE2_ERROR_JIT_STACKLIMIT)
            rc = match(true);
        if (IsLimit(rc))
            return kTooMuchWork;
        // The library's own scans for a first or a required character raise no callout:
        // the call pays for the part of the subject it may have looked at.
        const uint64_t scanned = rc > 0 ? std::min<uint64_t>(ovector[1], length) : length;
        if (scanned + 1 > meter.remaining)
            return kTooMuchWork;
        meter.remaining -= scanned + 1;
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

bool CReplaceRule::Regex::PrepareCounted() const
{
    if (counted)
        return true;
    if (countedFailed)
        return false;
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    counted = pcre2_compile(Units(pattern.data()), pattern.size(), options | PCRE2_AUTO_CALLOUT,
                            &error, &errorOffset, nullptr);
    countedContext = counted ? pcre2_match_context_create(nullptr) : nullptr;
    if (!counted || !countedContext)
    {
        countedFailed = true;
        return false;
    }
    // No match limit of the library's own: the meter is the bound.
    pcre2_set_match_limit(countedContext, UINT32_MAX);
    pcre2_set_depth_limit(countedContext, kDepthLimit);
    pcre2_set_callout(countedContext, &Regex::Callout, &meter);
    std::size_t jitSize = 0;
    countedJit = jitStack && pcre2_jit_compile(counted, PCRE2_JIT_COMPLETE) == 0 &&
                 pcre2_pattern_info(counted, PCRE2_INFO_JITSIZE, &jitSize) == 0 && jitSize > 0;
    if (countedJit)
        pcre2_jit_stack_assign(countedContext, nullptr, jitStack);
    uint32_t backReferenceMax = 0;
    uint32_t groups = 0;
    pcre2_pattern_info(counted, PCRE2_INFO_BACKREFMAX, &backReferenceMax);
    pcre2_pattern_info(counted, PCRE2_INFO_CAPTURECOUNT, &groups);
    jitCallUnits = 1 + groups / kGroupsPerUnit + pattern.size() / kPatternCharsPerUnit;
    meter.items = &items;
    meter.backReferences = backReferenceMax > 0;
    return true;
}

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
    regex->pattern = pattern.Chars();
    regex->options = options;
    regex->code = pcre2_compile(Units(pattern.Data()), static_cast<PCRE2_SIZE>(pattern.GetLength()),
                                options, &error, &errorOffset, nullptr);
    if (!regex->code)
        return nullptr;
    regex->quickContext = pcre2_match_context_create(nullptr);
    regex->matchData = pcre2_match_data_create(kOffsetPairs, nullptr);
    if (!regex->quickContext || !regex->matchData)
        return nullptr;
    pcre2_set_depth_limit(regex->quickContext, kDepthLimit);
    // A typed (*NO_JIT) leaves the JIT's code empty, with no error.
    std::size_t jitSize = 0;
    regex->jit = pcre2_jit_compile(regex->code, PCRE2_JIT_COMPLETE) == 0 &&
                 pcre2_pattern_info(regex->code, PCRE2_INFO_JITSIZE, &jitSize) == 0 && jitSize > 0;
    // The default JIT stack (32 KiB on the machine stack) overflows on long names.
    regex->jitStack = pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr);
    if (regex->jit && regex->jitStack)
        pcre2_jit_stack_assign(regex->quickContext, nullptr, regex->jitStack);
    regex->ovector = pcre2_get_ovector_pointer(regex->matchData);
    regex->items = CostsOfItems(regex->pattern);
    regex->heaviestMove =
        *std::max_element(regex->items.moveWeight.begin(), regex->items.moveWeight.end());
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
      m_bReplaceOnce(other.m_bReplaceOnce), m_bMatchAccents(other.m_bMatchAccents)
{
    Rebuild(); // a cache of its own: the match buffers are not shared between rules
}

CReplaceRule& CReplaceRule::operator=(const CReplaceRule& other)
{
    if (this != &other)
    {
        SetMatchAccents(other.m_bMatchAccents);
        Set(other.m_strSearch, other.m_strReplace, other.m_bRegExp, other.m_bSkipCase,
            other.m_bReplaceOnce);
    }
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

void CReplaceRule::SetMatchAccents(bool matchAccents)
{
    if (matchAccents == m_bMatchAccents)
        return;
    m_bMatchAccents = matchAccents;
    Rebuild();
}

void CReplaceRule::Rebuild()
{
    m_pRegex.reset();
    m_foldedSearch.clear();
    m_searchBorders.clear();
    const CString search = m_bMatchAccents ? CComposedText::Compose(m_strSearch) : m_strSearch;
    if (m_bRegExp)
    {
        m_pRegex = Regex::Compile(search, m_bSkipCase);
        if (m_pRegex)
            m_pRegex->ParseTemplate(m_strReplace);
        return;
    }
    m_foldedSearch = search.Chars();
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
    bool tooMuchWork = false;
    return ApplyChecked(name, 0, tooMuchWork);
}

CString CReplaceRule::ApplyChecked(const CString& name, std::int64_t position,
                                   bool& tooMuchWork) const
{
    static_cast<void>(position);
    if (m_strSearch.IsEmpty())
        return name;
    if (m_bMatchAccents)
    {
        const CComposedText composed(name);
        if (composed.Changed())
        {
            std::vector<ReplacedSpan> spans;
            bool stopped = false;
            const CString result = m_bRegExp ? RegExpReplace(composed.Text(), stopped, &spans)
                                             : PlainReplace(composed.Text(), &spans);
            if (stopped)
            {
                tooMuchWork = true;
                return name;
            }
            return composed.Restore(result.Chars(), spans);
        }
    }
    if (m_bRegExp)
        return RegExpReplace(name, tooMuchWork);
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

CString CReplaceRule::PlainReplace(const CString& name, std::vector<ReplacedSpan>* spans) const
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
        const std::size_t replacedAt = result.size();
        result += m_strReplace.Chars();
        rest = found + searchLength;
        if (spans)
            spans->push_back({static_cast<std::size_t>(found), static_cast<std::size_t>(rest),
                              replacedAt, result.size()});
        if (m_bReplaceOnce)
            break;
        found = FindPlain(name, rest);
    } while (found >= 0);
    result.append(name.Data() + rest, static_cast<std::size_t>(name.GetLength() - rest));
    return CString(std::move(result));
}

CString CReplaceRule::RegExpReplace(const CString& name) const
{
    bool tooMuchWork = false;
    return RegExpReplace(name, tooMuchWork);
}

CString CReplaceRule::RegExpReplace(const CString& name, bool& tooMuchWork) const
{
    return RegExpReplace(name, tooMuchWork, nullptr);
}

CString CReplaceRule::RegExpReplace(const CString& name, bool& tooMuchWork,
                                    std::vector<ReplacedSpan>* spans) const
{
    if (!m_pRegex)
        return name;
    const Regex& re = *m_pRegex;
    const char32_t* const chars = name.Data();
    const std::size_t length = name.Chars().size();
    std::u32string result;
    // 1 with the new name in result; 0 or less for the name as it is; or what stopped it.
    const auto replace = [&](const auto& find)
    {
        result.clear();
        if (spans)
            spans->clear();
        int rc = find(chars, length);
        if (rc <= 0)
            return rc;
        result.reserve(length + m_strReplace.Chars().size());
        if (m_bReplaceOnce)
        {
            // An empty match is replaced too: the expansion goes in at its position.
            const PCRE2_SIZE first = re.ovector[0];
            const PCRE2_SIZE last = re.ovector[1];
            if (first > last || last > length)
                return 0;
            result.append(chars, first);
            const std::size_t replacedAt = result.size();
            re.Expand(result, chars, length, rc);
            if (spans)
                spans->push_back({first, last, replacedAt, result.size()});
            result.append(chars + last, length - last);
            return 1;
        }
        // Every later match is made on the rest alone, as a subject of its own: ^ matches
        // again at its start and nothing before it can be seen. The first empty match ends
        // the loop; work that runs out leaves the whole name as it was.
        std::size_t rest = 0;
        while (rc > 0)
        {
            const PCRE2_SIZE first = re.ovector[0];
            const PCRE2_SIZE last = re.ovector[1];
            if (first >= last || last > length - rest)
                break;
            result.append(chars + rest, first);
            const std::size_t replacedAt = result.size();
            re.Expand(result, chars + rest, length - rest, rc);
            if (spans)
                spans->push_back({rest + first, rest + last, replacedAt, result.size()});
            rest += last;
            rc = find(chars + rest, length - rest);
            if (rc == kTooMuchWork || rc == kNotQuick)
                return rc;
        }
        result.append(chars + rest, length - rest);
        return 1;
    };
    int done = kNotQuick;
    if (const uint32_t limit = QuickLimit(length, re.heaviestMove); limit != 0)
        done = replace([&](const char32_t* subject, std::size_t size)
                       { return re.FindQuick(subject, size, limit); });
    if (done == kNotQuick)
    {
        if (!re.PrepareCounted())
            done = kTooMuchWork;
        else
        {
            re.meter.remaining = NameBudget(length);
            done = replace([&](const char32_t* subject, std::size_t size)
                           { return re.FindCounted(subject, size, length); });
        }
    }
    if (done == kTooMuchWork)
    {
        tooMuchWork = true;
        return name;
    }
    return done > 0 ? CString(std::move(result)) : name;
}
