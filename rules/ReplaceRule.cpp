#include "rules/ReplaceRule.h"

#define PCRE2_CODE_UNIT_WIDTH 32
#include <algorithm>
#include <cstdint>
#include <pcre2.h>
#include <vector>

static_assert(sizeof(char32_t) == sizeof(PCRE2_UCHAR32),
              "a CString's characters are handed to PCRE2 as its code units");

namespace
{

// Memory bounds of one match call. The heap for the interpreter's backtracking frames is
// also bounded per name (kHeapBaseKiB and kHeapBytesPerChar): filling fresh memory costs
// about a nanosecond a byte the first time a rule's buffers grow.
constexpr uint32_t kDepthLimit = 250'000;
constexpr PCRE2_SIZE kHeapLimitKiB = 64 * 1024;
constexpr PCRE2_SIZE kHeapBaseKiB = 256;
constexpr PCRE2_SIZE kHeapBytesPerChar = 384;
constexpr PCRE2_SIZE kJitStackStart = 32 * 1024;
constexpr PCRE2_SIZE kJitStackMax = 4 * 1024 * 1024;
// The whole match and groups 1 to 19; a match that sets group 20 or higher does not fit,
// and the library then reports 0, which counts as no match.
constexpr uint32_t kOffsetPairs = 20;

// The work on one name, every match call of the replace loop together, is bounded by a
// budget, so that a typed pattern can neither freeze the preview nor give a different
// result on another machine or thread. The library does not say how much of its match
// limit a call used, and counts the limit afresh at every start position, so a call is
// charged its whole limit, times what one count of it may cost, times the start positions
// it may have tried. Costs are in sixteenths of a nanosecond of matching on the machine
// the weights were measured on (BM_RegexBudget in bench/RuleBench.cpp).
constexpr uint64_t kPerNs = 16;
constexpr uint64_t kBudgetBase = 200'000 * kPerNs;
constexpr uint64_t kBudgetPerChar = 800 * kPerNs;
// Calling the library, and its scan for a first character over the subject; counting the
// characters of a name where a match can start.
constexpr uint64_t kCallCost = 100 * kPerNs;
constexpr uint64_t kScanCostPerChar = kPerNs / 2;
constexpr uint64_t kCountCostPerChar = 2 * kPerNs;
// One count of the match limit, by the engine that runs the call. Between two counts the
// library may scan the whole subject (a repeat that does not backtrack, a back reference,
// the JIT's character repeats), so a count costs more on a longer subject; the JIT tries a
// whole alternation for one count, and a class of characters above 255 is searched item
// by item, so a count costs more in a bigger pattern; the interpreter copies a frame for
// each. JIT code for partial matching is slower than the complete one.
constexpr uint64_t kJitCountCost = 8 * kPerNs;
constexpr uint64_t kJitCostPerCodeByte = 4;
constexpr uint64_t kJitCostPerChar = 11;
constexpr uint64_t kPartialJitCostPerCodeByte = 10;
constexpr uint64_t kPartialJitCodeBytesPerCharCost = 16;
constexpr uint64_t kInterpCountCost = 24 * kPerNs;
constexpr uint64_t kInterpCostPerFrameByte = 1;
constexpr uint64_t kInterpCostPerChar = kPerNs;
constexpr uint64_t kInterpCostPerCharCodeByte = 1;
// A call first sees a window of its subject, partial matching telling whether the library
// wanted to read past the window's end, and the search goes on window by window: a pattern
// whose starts fail or match close to where they begin pays for short windows only. The
// window, and the match limit, start small and grow until the call has its answer or the
// budget cannot pay.
constexpr std::size_t kFirstWindow = 16;
constexpr std::size_t kWindowGrowth = 4;
constexpr uint64_t kFirstLimit = 4;
constexpr uint64_t kLimitGrowth = 4;
// A name up to this long is first tried with one fixed limit for every call, paid for out
// of half its budget: the usual name needs nothing counted.
constexpr std::size_t kShortName = 64;
// A budget that let a long text's patterns finish would have to be huge: a text longer
// than any path only gets a match limit per call, as every name did before.
constexpr std::size_t kLongestBudgetedName = 65'536;
constexpr uint32_t kLongTextMatchLimit = 1'000'000;
// limit × cost must not overflow: the budget stays below 2^32 and the limit below 2^31.
static_assert(kBudgetBase + kBudgetPerChar * kLongestBudgetedName < (uint64_t{1} << 32));
constexpr uint64_t kMostLimit = uint64_t{1} << 31;

// What the loop does with a call's answer: anything but a match or no match means the
// name stays as it is.
constexpr int kOutOfBudget = PCRE2_ERROR_MATCHLIMIT;
// A short name's loop ran into its fixed limit: it starts again, counting.
constexpr int kTooCostly = -1000;

char32_t FoldAsciiCase(char32_t c)
{
    return c >= U'A' && c <= U'Z' ? c + (U'a' - U'A') : c;
}

char32_t OtherAsciiCase(char32_t c)
{
    if (c >= U'A' && c <= U'Z')
        return c + (U'a' - U'A');
    if (c >= U'a' && c <= U'z')
        return c - (U'a' - U'A');
    return c;
}

bool IsNewline(char32_t c)
{
    // Every newline any convention knows, and NUL: more line starts than there are is safe.
    return c == U'\n' || c == U'\v' || c == U'\f' || c == U'\r' || c == U'\0' || c == U'\x85' ||
           c == U'\u2028' || c == U'\u2029';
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

    // Where a match can start, as the library's start-up checks narrow it.
    enum class Starts
    {
        AtStart,    // anchored: the start of the subject only
        LineStarts, // the start, and after a newline
        Marked,     // at a character IsMarked says yes to
        Anywhere,
    };

    // What is left of one name's budget, and how start positions are counted on it.
    struct Budget
    {
        uint64_t remaining;
        uint32_t fixedLimit; // if not 0, every call gets this limit and nothing is counted
        bool counted;        // marks holds the name's marked characters
        bool unlimited;      // too long a text: the fixed limit, and no budget
        PCRE2_SIZE heapKiB;  // for the interpreter's frames
    };

    pcre2_code* code = nullptr;
    pcre2_match_context* matchContext = nullptr;
    pcre2_jit_stack* jitStack = nullptr;
    pcre2_match_data* matchData = nullptr;
    PCRE2_SIZE* ovector = nullptr;
    std::u32string literals;
    std::vector<Piece> pieces;

    Starts starts = Starts::Anywhere;
    char32_t firstUnits[2] = {};
    const uint8_t* firstBitmap = nullptr; // owned by code
    bool jitComplete = false;
    bool jitPartial = false;
    bool slides = false;        // a search may go on from where an earlier one stopped
    std::size_t lookbehind = 0; // how far before a start the pattern looks
    // What one count of the match limit costs on a subject of n characters:
    // count + perChar × n.
    struct CountCost
    {
        uint64_t count;
        uint64_t perChar;
    };
    CountCost jitCost{};
    CountCost partialJitCost{};
    CountCost interpCost{};
    // For a name of n characters up to kShortName: a limit that every call of the loop
    // can get from half the budget, so that the usual name needs no counting (or 0).
    uint32_t shortNameLimits[kShortName + 1] = {};
    // The limits last set on matchContext: setting them is a call into the library.
    mutable uint32_t matchLimit = 0;
    mutable PCRE2_SIZE heapLimit = 0;
    void SetMatchLimit(uint32_t limit) const
    {
        if (limit != matchLimit)
            pcre2_set_match_limit(matchContext, matchLimit = limit);
    }
    void SetHeapLimit(PCRE2_SIZE kib) const
    {
        if (kib != heapLimit)
            pcre2_set_heap_limit(matchContext, heapLimit = kib);
    }
    // marks[i]: how many of the name's first i characters IsMarked. Reused from name to
    // name; a rule is not shared between threads.
    mutable std::vector<uint32_t> marks;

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

    bool IsMarked(char32_t c) const
    {
        if (starts == Starts::LineStarts)
            return IsNewline(c);
        if (firstBitmap)
            return c > 255 || (firstBitmap[c / 8] >> (c % 8) & 1) != 0;
        return c == firstUnits[0] || c == firstUnits[1];
    }

    static uint64_t NameBudget(std::size_t length) { return kBudgetBase + kBudgetPerChar * length; }
    static uint64_t CallCost(std::size_t length) { return kCallCost + kScanCostPerChar * length; }
    const CountCost& WholeRestCost() const { return jitComplete ? jitCost : interpCost; }
    // The loop makes at most length + 1 calls, whose tried start positions do not overlap:
    // each call starts after the start of the match before it.
    uint64_t ShortNameCost(std::size_t length) const
    {
        const CountCost& cost = WholeRestCost();
        return (length + 1) *
               (shortNameLimits[length] * (cost.count + cost.perChar * (length + lookbehind)) +
                CallCost(length));
    }

    Budget StartName(std::size_t length) const
    {
        if (length > kLongestBudgetedName)
            return {0, kLongTextMatchLimit, false, true, kHeapLimitKiB};
        const PCRE2_SIZE heapKiB =
            std::min(kHeapLimitKiB, kHeapBaseKiB + length * kHeapBytesPerChar / 1024);
        if (length <= kShortName && shortNameLimits[length] != 0)
            return {0, shortNameLimits[length], false, false, heapKiB};
        return {NameBudget(length), 0, false, false, heapKiB};
    }

    // A short name whose loop ran into the fixed limit: the counted search gets what is
    // left of the budget after the most the first try could have cost.
    Budget CountedAfterShortName(const Budget& shortName, std::size_t length) const
    {
        return {NameBudget(length) - ShortNameCost(length), 0, false, false, shortName.heapKiB};
    }

    // Counting costs a pass over the name; short names count every position until a
    // call needs a higher limit.
    void Count(const char32_t* name, std::size_t length, Budget& budget) const
    {
        if (budget.counted || starts == Starts::AtStart || starts == Starts::Anywhere)
            return;
        marks.resize(length + 1);
        marks[0] = 0;
        for (std::size_t i = 0; i < length; ++i)
            marks[i + 1] = marks[i] + (IsMarked(name[i]) ? 1 : 0);
        budget.counted = true;
        budget.remaining -= std::min(budget.remaining, kCountCostPerChar * length);
    }

    // The start positions a call on the rest at `rest` may try from `from` to `end`, both
    // included, and of those the ones up to `last`: never fewer than the library tries. A
    // search also starts at `from` itself, and may try the end.
    uint64_t Positions(const Budget& budget, std::size_t rest, std::size_t from,
                       std::size_t end) const
    {
        if (starts == Starts::AtStart)
            return 1;
        if (!budget.counted)
            return end - from + 1;
        return std::min<uint64_t>(end - from + 1, 2 + marks[rest + end] - marks[rest + from]);
    }
    uint64_t PositionsTo(const Budget& budget, std::size_t rest, std::size_t from, std::size_t last,
                         std::size_t end) const
    {
        if (last >= end)
            return Positions(budget, rest, from, end);
        if (starts == Starts::AtStart)
            return 1;
        if (!budget.counted)
            return last - from + 1;
        return 1 + marks[rest + last + 1] - marks[rest + from];
    }

    // The first match in name[rest..], as the library finds it on that rest as a subject
    // of its own: rc as the library returns it; kOutOfBudget when the budget cannot pay for
    // an answer or the library runs into its memory limits; kTooCostly when a short name's
    // fixed limit was not enough.
    int Find(const char32_t* name, std::size_t length, std::size_t rest, Budget& budget) const
    {
        if (budget.fixedLimit == 0)
            return FindCounted(name, length, rest, budget);
        const char32_t* const subject = name + rest;
        const std::size_t restLength = length - rest;
        SetMatchLimit(budget.fixedLimit);
        if (!jitComplete || budget.unlimited)
            SetHeapLimit(budget.heapKiB);
        int rc = pcre2_match(code, Units(subject), restLength, 0, 0, matchData, matchContext);
        if (!IsLimit(rc))
            return rc;
        if (!budget.unlimited)
            return kTooCostly;
        if (rc == PCRE2_ERROR_JIT_STACKLIMIT)
            rc = pcre2_match(code, Units(subject), restLength, 0, PCRE2_NO_JIT, matchData,
                             matchContext);
        return IsLimit(rc) ? kOutOfBudget : rc;
    }
    int FindCounted(const char32_t* name, std::size_t length, std::size_t rest,
                    Budget& budget) const;

    static bool IsLimit(int rc)
    {
        return rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT ||
               rc == PCRE2_ERROR_HEAPLIMIT || rc == PCRE2_ERROR_JIT_STACKLIMIT ||
               rc == PCRE2_ERROR_NOMEMORY;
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

int CReplaceRule::Regex::FindCounted(const char32_t* name, std::size_t length, std::size_t rest,
                                     Budget& budget) const
{
    const char32_t* const subject = name + rest;
    const std::size_t restLength = length - rest;
    if (length > kShortName)
        Count(name, length, budget);
    // The library searches the rest from `from` to `end`; every start before `from`
    // has failed without reading as far as the end of an earlier window.
    std::size_t from = 0;
    std::size_t size = std::min(restLength, kFirstWindow);
    uint64_t limit = kFirstLimit;
    bool noJit = false; // the JIT's stack overflowed on this rest
    for (;;)
    {
        const std::size_t end = std::min(restLength, from + size);
        const bool partial = end < restLength;
        const bool interpreted = noJit || !(partial ? jitPartial : jitComplete);
        const CountCost& cost = interpreted ? interpCost : partial ? partialJitCost : jitCost;
        const uint64_t callCost = CallCost(end - from);
        const uint64_t countCost = cost.count + cost.perChar * (end - from + lookbehind);
        const uint64_t positionCost = Positions(budget, rest, from, end) * countCost;
        if (budget.remaining < callCost + positionCost)
            return kOutOfBudget;
        const uint64_t affordable = budget.remaining - callCost;
        const bool capped = limit * positionCost > affordable;
        if (capped)
            limit = affordable / positionCost;
        SetMatchLimit(static_cast<uint32_t>(limit));
        if (interpreted)
            SetHeapLimit(budget.heapKiB);
        const uint32_t options =
            (interpreted ? PCRE2_NO_JIT : 0) | (partial ? PCRE2_PARTIAL_HARD : 0);
        const int rc =
            pcre2_match(code, Units(subject), end, from, options, matchData, matchContext);
        // Where the last start the library tried is, at most: a match starts at or before
        // ovector[0] (\K moves that on), and a partial match where its lookbehind looked,
        // up to that far before the start that reached the end.
        std::size_t startChar = end;
        std::size_t lastTried = end;
        if (rc >= 0 || rc == PCRE2_ERROR_PARTIAL)
        {
            startChar = std::min<std::size_t>(ovector[0], end);
            lastTried = rc >= 0 ? startChar : std::min(end, startChar + lookbehind);
            lastTried = std::max(lastTried, from);
        }
        budget.remaining -=
            callCost + limit * countCost * PositionsTo(budget, rest, from, lastTried, end);
        if (rc == PCRE2_ERROR_JIT_STACKLIMIT)
        {
            noJit = true;
            continue;
        }
        if (rc == PCRE2_ERROR_MATCHLIMIT && !capped)
        {
            limit = std::min(limit * kLimitGrowth, kMostLimit);
            Count(name, length, budget);
            continue;
        }
        if (!partial)
            return IsLimit(rc) ? kOutOfBudget : rc;
        // Partial matching shows what the window alone decides: a complete match that
        // starts inside it, and every start before a partial match or the end of the
        // window failing. The rest of the search goes on from there, or for a pattern
        // whose search depends on where it began, over a bigger window from the start.
        // After a limit or an error the whole rest answers, as the checks that partial
        // matching turns off may skip the costly start.
        if (rc >= 0)
        {
            if (startChar >= end)
                startChar = pcre2_get_startchar(matchData);
            if (startChar < end)
                return rc;
        }
        if (rc >= 0 || rc == PCRE2_ERROR_NOMATCH || rc == PCRE2_ERROR_PARTIAL)
        {
            if (slides && startChar > from)
                from = startChar;
            else
                size = (restLength - from) / kWindowGrowth < size ? restLength - from
                                                                  : size * kWindowGrowth;
        }
        else
            size = restLength - from;
    }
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
    regex->code = pcre2_compile(Units(pattern.Data()), static_cast<PCRE2_SIZE>(pattern.GetLength()),
                                options, &error, &errorOffset, nullptr);
    if (!regex->code)
        return nullptr;
    regex->matchContext = pcre2_match_context_create(nullptr);
    regex->matchData = pcre2_match_data_create(kOffsetPairs, nullptr);
    if (!regex->matchContext || !regex->matchData)
        return nullptr;
    pcre2_set_depth_limit(regex->matchContext, kDepthLimit);
    // A typed (*NO_JIT) leaves the JIT's code empty, with no error.
    std::size_t jitSize = 0;
    regex->jitComplete = pcre2_jit_compile(regex->code, PCRE2_JIT_COMPLETE) == 0 &&
                         pcre2_pattern_info(regex->code, PCRE2_INFO_JITSIZE, &jitSize) == 0 &&
                         jitSize > 0;
    if (regex->jitComplete)
    {
        regex->jitPartial = pcre2_jit_compile(regex->code, PCRE2_JIT_PARTIAL_HARD) == 0;
        // The default JIT stack (32 KiB on the machine stack) overflows on long names.
        regex->jitStack = pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr);
        if (regex->jitStack)
            pcre2_jit_stack_assign(regex->matchContext, nullptr, regex->jitStack);
    }
    regex->ovector = pcre2_get_ovector_pointer(regex->matchData);

    uint32_t allOptions = 0;
    uint32_t firstType = 0;
    pcre2_pattern_info(regex->code, PCRE2_INFO_ALLOPTIONS, &allOptions);
    pcre2_pattern_info(regex->code, PCRE2_INFO_FIRSTCODETYPE, &firstType);
    if ((allOptions & PCRE2_ANCHORED) != 0)
        regex->starts = Starts::AtStart;
    else if (firstType == 2)
        regex->starts = Starts::LineStarts;
    else if (firstType == 1)
    {
        // Both cases of a letter: an inline (?i) is not among the options.
        uint32_t first = 0;
        pcre2_pattern_info(regex->code, PCRE2_INFO_FIRSTCODEUNIT, &first);
        regex->firstUnits[0] = first;
        regex->firstUnits[1] = OtherAsciiCase(first);
        regex->starts = Starts::Marked;
    }
    else if (pcre2_pattern_info(regex->code, PCRE2_INFO_FIRSTBITMAP, &regex->firstBitmap) == 0 &&
             regex->firstBitmap)
        regex->starts = Starts::Marked;
    // The code of the pattern itself, without the header every compiled pattern has.
    static const std::size_t headerSize = []
    {
        int error = 0;
        PCRE2_SIZE errorOffset = 0;
        pcre2_code* empty = pcre2_compile(Units(U""), 0, 0, &error, &errorOffset, nullptr);
        std::size_t size = 0;
        pcre2_pattern_info(empty, PCRE2_INFO_SIZE, &size);
        pcre2_code_free(empty);
        return size;
    }();
    // (*COMMIT) ends the whole search and \G holds where it began: a search of these that
    // goes on from where an earlier window stopped may find what one search would not.
    const std::u32string& text = pattern.Chars();
    regex->slides = regex->starts != Starts::AtStart &&
                    text.find(U"(*COMMIT") == std::u32string::npos &&
                    text.find(U"\\G") == std::u32string::npos;
    uint32_t lookbehind = 0;
    pcre2_pattern_info(regex->code, PCRE2_INFO_MAXLOOKBEHIND, &lookbehind);
    regex->lookbehind = lookbehind;
    std::size_t codeSize = 0;
    std::size_t frameSize = 0;
    pcre2_pattern_info(regex->code, PCRE2_INFO_SIZE, &codeSize);
    pcre2_pattern_info(regex->code, PCRE2_INFO_FRAMESIZE, &frameSize);
    const uint64_t codeBytes = codeSize > headerSize ? codeSize - headerSize : 0;
    regex->jitCost = {kJitCountCost + kJitCostPerCodeByte * codeBytes, kJitCostPerChar};
    regex->partialJitCost = {kJitCountCost + kPartialJitCostPerCodeByte * codeBytes,
                             kJitCostPerChar + codeBytes / kPartialJitCodeBytesPerCharCost};
    regex->interpCost = {kInterpCountCost + kInterpCostPerFrameByte * frameSize,
                         kInterpCostPerChar + kInterpCostPerCharCodeByte * codeBytes};
    const CountCost& cost = regex->WholeRestCost();
    for (std::size_t n = 0; n <= kShortName; ++n)
    {
        const uint64_t perCall = NameBudget(n) / 2 / (n + 1);
        const uint64_t countCost = cost.count + cost.perChar * (n + regex->lookbehind);
        const uint64_t limit = perCall > CallCost(n) ? (perCall - CallCost(n)) / countCost : 0;
        regex->shortNameLimits[n] =
            limit >= kFirstLimit ? static_cast<uint32_t>(std::min(limit, kMostLimit)) : 0;
    }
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
    std::u32string result;
    // true with the new name in result; false for the name as it is.
    const auto replace = [&](Regex::Budget& budget)
    {
        int rc = re.Find(chars, length, 0, budget);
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
            re.Expand(result, chars, length, rc);
            result.append(chars + last, length - last);
            return 1;
        }
        // Every later match is made on the rest alone, as a subject of its own: ^ matches
        // again at its start and nothing before it can be seen. The first empty match ends
        // the loop; a budget that runs out leaves the whole name as it was.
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
            rc = re.Find(chars, length, rest, budget);
            if (rc == kOutOfBudget || rc == kTooCostly)
                return rc;
        }
        result.append(chars + rest, length - rest);
        return 1;
    };
    Regex::Budget budget = re.StartName(length);
    int done = replace(budget);
    if (done == kTooCostly)
    {
        budget = re.CountedAfterShortName(budget, length);
        result.clear();
        done = replace(budget);
    }
    return done > 0 ? CString(std::move(result)) : name;
}
