#include "bench/BenchNames.h"
#include "rules/CaseRule.h"
#include "rules/CropRule.h"
#include "rules/ReplaceRule.h"
#include "rules/RuleList.h"

#define PCRE2_CODE_UNIT_WIDTH 32
#include <benchmark/benchmark.h>
#include <pcre2.h>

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

// One iteration runs the rule over every name; the counter shows the time per name.
template <typename Apply> void RunOverNames(benchmark::State& state, const Apply& apply)
{
    const std::vector<CString>& names = Names();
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
}

void BM_RegexRule(benchmark::State& state)
{
    const CReplaceRule rule(kPattern, kTemplate, true, false, false);
    RunOverNames(state, [&](const CString& name) { return rule.Apply(name); });
}
BENCHMARK(BM_RegexRule)->Unit(benchmark::kMillisecond);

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
    RunOverNames(state,
                 [](const CString& name) { return CompileEachReplace(kPattern, kTemplate, name); });
}
BENCHMARK(BM_RegexRuleCompileEach)->Unit(benchmark::kMillisecond);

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
