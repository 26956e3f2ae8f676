#include "bench/Baseline.h"
#include "bench/BenchNames.h"
#include "rules/CaseRule.h"
#include "rules/ComposedText.h"
#include "rules/CropRule.h"
#include "rules/ReplaceRule.h"
#include "rules/RuleList.h"

#define PCRE2_CODE_UNIT_WIDTH 32
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <pcre2.h>
#include <string>
#include <vector>

namespace
{

// Every rule kind sees the same names: one preview refresh of a big file set.
const std::vector<CString>& Names()
{
    static const std::vector<CString> names = MakeBenchNames(1'000'000);
    return names;
}

const CString kPattern = "([0-9]+)";
const CString kTemplate = "<\\1>";

// One iteration runs the rule over every name; the counter shows the time per name. Returns
// the seconds an iteration took.
template <typename Apply> double RunOverNames(benchmark::State& state, const Apply& apply)
{
    const std::vector<CString>& names = Names();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        for (const CString& name : names)
        {
            CString result = apply(name);
            benchmark::DoNotOptimize(result);
        }
    }
    const auto count = static_cast<double>(names.size());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
    state.counters["time_per_name"] = benchmark::Counter(
        count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return took.count() /
           static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
}

// Against BM_RegexRuleCompileEach, registered before it.
void BM_RegexRule(benchmark::State& state)
{
    const CReplaceRule rule(kPattern, kTemplate, true, false, false);
    const double seconds =
        RunOverNames(state, [&](const CString& name) { return rule.Apply(name); });
    ReportVsBaseline(state, "RegexRuleCompileEach", seconds);
    KeepBaseline("RegexRule", seconds);
}

// The same with accents matched however they are stored, over names that are composed
// already, as most are: against BM_RegexRule, at most 1.2.
void BM_RegexRuleMatchAccents(benchmark::State& state)
{
    for (std::size_t i = 0; i < Names().size(); i += 97)
        if (CComposedText(Names()[i]).Changed())
        {
            state.SkipWithError("the names are not all composed");
            return;
        }
    CReplaceRule rule(kPattern, kTemplate, true, false, false);
    rule.SetMatchAccents(true);
    ReportVsBaseline(state, "RegexRule",
                     RunOverNames(state, [&](const CString& name) { return rule.Apply(name); }));
}

// Patterns whose work on a name grows without a useful bound, each on the name that is
// worst for it. The budget must stop every one within the time targets: 50 ms a name up to
// 255 characters, 500 ms up to 10,000, with the JIT and with the interpreter. (The budget
// is large enough that no pattern an unbounded search finishes in well under a
// millisecond runs out; the preview runs on workers.)
struct BudgetCase
{
    std::u32string pattern;
    char32_t fill; // the name is head, fill repeated, tail
    std::u32string head;
    std::u32string tail;
};

std::u32string ManyWords()
{
    // Three thousand words that all start like the name does.
    std::u32string words = U"(?:";
    for (int i = 0; i < 3000; ++i)
    {
        if (i > 0)
            words += U'|';
        words += U"aa";
        for (int v = i, k = 0; k < 3; ++k, v /= 24)
            words += static_cast<char32_t>(U'b' + v % 24);
    }
    return words + U")";
}

std::u32string WideClass()
{
    // A class of characters above 255 that the interpreter looks through item by item.
    std::u32string chars = U"[";
    for (char32_t c = 0x100; c < 0x100 + 2 * 1000; c += 2)
        chars += c;
    return chars + U"]*+[#=]";
}

const std::vector<BudgetCase>& BudgetCases()
{
    static const std::vector<BudgetCase> cases = {
        {U"(a+)+$", U'a', U"", U"!"},
        {U"(a|aa)+$", U'a', U"", U"!"},
        {U"(.*)*x", U'a', U"x", U"!"},
        {U"(.*)\\1\\1x", U'a', U"", U"x"},
        {U"(a*)*\\1$", U'a', U"", U"!"},
        {U"a(?!.*.*z)", U'a', U"", U"!"},
        {U"(?=(.*)*z)", U'a', U"z", U"!"},
        {ManyWords(), U'a', U"", U"!"},
        {U".*?a*+!!", U'a', U"", U"!"},                   // a repeat that scans on for every unit
        {U"[a!]*[#=]", U'a', U"", U"!"},                  // one unit for each scan to the end
        {U"a(?=.*z)", U'a', U"", U"z"},                   // a cheap match that reads to the end
        {U"((((((((((a|b))))))))))*?$", U'a', U"", U"!"}, // big frames
        {WideClass(), static_cast<char32_t>(0x100 + 2 * 999), U"", U"!"},
    };
    return cases;
}

// One run per name length; the counters say how long the worst name took, and which case
// that was: the index in BudgetCases(), plus their number for the (*NO_JIT) variant.
void BM_RegexBudget(benchmark::State& state)
{
    const std::size_t length = static_cast<std::size_t>(state.range(0));
    const std::vector<BudgetCase>& cases = BudgetCases();
    const std::size_t count = cases.size();
    double worst[2] = {0, 0};
    std::size_t worstCase[2] = {0, 0};
    for (auto _ : state)
    {
        for (std::size_t i = 0; i < 2 * count; ++i)
        {
            const bool noJit = i >= count;
            const BudgetCase& c = cases[i % count];
            const CReplaceRule rule(CString(std::u32string(noJit ? U"(*NO_JIT)" : U"") + c.pattern),
                                    "X", true, false, false);
            for (char32_t k = U'0'; k < U'3'; ++k)
            {
                std::u32string chars = c.head;
                chars.append(length - c.head.size() - c.tail.size() - 1, c.fill);
                chars += c.tail;
                chars += k;
                const CString name(std::move(chars));
                const auto start = std::chrono::steady_clock::now();
                CString result = rule.Apply(name);
                const std::chrono::duration<double, std::milli> took =
                    std::chrono::steady_clock::now() - start;
                benchmark::DoNotOptimize(result);
                if (took.count() > worst[noJit])
                {
                    worst[noJit] = took.count();
                    worstCase[noJit] = i;
                }
            }
        }
    }
    const bool noJitWorse = worst[1] > worst[0];
    state.counters["worst_ms_per_name"] = worst[noJitWorse];
    state.counters["target_ms"] = length <= 255 ? 50 : 500;
    state.counters["worst_pattern"] = static_cast<double>(worstCase[noJitWorse]);
    state.counters["worst_ms_jit"] = worst[0];
    state.counters["worst_pattern_jit"] = static_cast<double>(worstCase[0]);
    state.counters["worst_ms_no_jit"] = worst[1];
    state.counters["worst_pattern_no_jit"] = static_cast<double>(worstCase[1]);
}
BENCHMARK(BM_RegexBudget)
    ->Arg(30)
    ->Arg(255)
    ->Arg(4096)
    ->Arg(10'000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The template expanded the simple way: look for each backslash and cut the text there.
CString NaiveExpand(const CString& text, int rc, const PCRE2_SIZE* ovector, const CString& subject)
{
    CString expansion;
    CString t = text;
    for (;;)
    {
        const int slash = t.Find(U'\\');
        if (slash < 0)
        {
            expansion += t;
            break;
        }
        expansion += t.Left(slash);
        if (slash + 1 < t.GetLength())
        {
            const char32_t c = t[slash + 1];
            if (c >= U'0' && c <= U'9')
            {
                const int d = static_cast<int>(c - U'0');
                if (d < rc && ovector[2 * d] != PCRE2_UNSET)
                    expansion += subject.Mid(static_cast<int>(ovector[2 * d]),
                                             static_cast<int>(ovector[2 * d + 1] - ovector[2 * d]));
            }
            else
                expansion += c;
        }
        t = t.Mid(slash + 2);
    }
    return expansion;
}

// The baseline: what a rule that compiles its pattern for every name costs, no JIT.
CString CompileEachReplace(const CString& pattern, const CString& text, const CString& name)
{
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code* code = pcre2_compile(
        reinterpret_cast<PCRE2_SPTR>(pattern.Data()), static_cast<PCRE2_SIZE>(pattern.GetLength()),
        PCRE2_NEVER_UTF | PCRE2_NEVER_UCP, &error, &errorOffset, nullptr);
    if (!code)
        return name;
    pcre2_match_data* match = pcre2_match_data_create(20, nullptr);
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match);
    CString result;
    CString rest = name;
    for (;;)
    {
        const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(rest.Data()),
                                   static_cast<PCRE2_SIZE>(rest.GetLength()), 0, 0, match, nullptr);
        if (rc <= 0 || ovector[0] == ovector[1])
            break;
        result += rest.Left(static_cast<int>(ovector[0]));
        result += NaiveExpand(text, rc, ovector, rest);
        rest = rest.Mid(static_cast<int>(ovector[1]));
    }
    result += rest;
    pcre2_match_data_free(match);
    pcre2_code_free(code);
    return result;
}

void BM_RegexRuleCompileEach(benchmark::State& state)
{
    const CReplaceRule rule(kPattern, kTemplate, true, false, false);
    for (int i = 0; i < 10'000; ++i)
    {
        const CString& name = Names()[static_cast<std::size_t>(i)];
        if (CompileEachReplace(kPattern, kTemplate, name) != rule.Apply(name))
        {
            state.SkipWithError("the baseline and the rule disagree");
            return;
        }
    }
    KeepBaseline("RegexRuleCompileEach",
                 RunOverNames(state, [](const CString& name)
                              { return CompileEachReplace(kPattern, kTemplate, name); }));
}
BENCHMARK(BM_RegexRuleCompileEach)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegexRule)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegexRuleMatchAccents)->Unit(benchmark::kMillisecond);

void BM_Chain(benchmark::State& state)
{
    CRuleList rules;
    rules.Add(std::make_unique<CReplaceRule>(kPattern, kTemplate, true, false, false));
    rules.Add(std::make_unique<CCropRule>(CropLeft, 2, 1));
    rules.Add(std::make_unique<CCaseRule>(CaseWord));
    RunOverNames(state, [&](const CString& name) { return rules.Apply(name); });
}
BENCHMARK(BM_Chain)->Unit(benchmark::kMillisecond);

} // namespace
