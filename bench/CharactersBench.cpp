#include "bench/Baseline.h"
#include "bench/BenchNames.h"
#include "preview/PreviewRunner.h"
#include "rules/CaseRule.h"
#include "rules/CharactersRule.h"
#include "rules/RuleList.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace
{

constexpr int kNames = 1'000'000;

const CStringList& Paths()
{
    static const CStringList paths = []
    {
        CStringList list;
        for (const CString& name : MakeBenchNames(kNames))
            list.AddTail(CString("/home/ann/Pictures/2026/") + name);
        return list;
    }();
    return paths;
}

// One preview of every name on the preview's workers, one per core; the seconds it took.
double PreviewOnce(const CRuleList& rules)
{
    CPreviewRunner runner;
    std::atomic<std::size_t> rows = 0;
    const auto start = std::chrono::steady_clock::now();
    runner.Start(
        Paths(), ScopeName, rules, 0,
        [&rows](std::uint64_t, std::size_t, CStringList texts,
                std::vector<CPreviewRunner::UnusableRow>)
        { rows += static_cast<std::size_t>(texts.GetCount()); },
        [](std::uint64_t) {});
    runner.Wait();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    benchmark::DoNotOptimize(rows.load());
    return took.count();
}

double Run(benchmark::State& state, const CRuleList& rules)
{
    Paths();
    double seconds = 0;
    for (auto _ : state)
        seconds += PreviewOnce(rules);
    state.SetItemsProcessed(state.iterations() * kNames);
    return seconds /
           static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
}

// The floor: the cheapest rule there is, on the same workers.
void BM_PreviewLowercase(benchmark::State& state)
{
    CRuleList rules;
    rules.Add(std::make_unique<CCaseRule>(CaseLower));
    KeepBaseline("PreviewLowercase", Run(state, rules));
}
BENCHMARK(BM_PreviewLowercase)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each kind of the Characters rule over a million names, against lowercase. Plain ASCII
// is ICU's transliterator, which runs one name at a time whatever the number of workers
// (14 us a name on one thread, no faster on fifteen here): names all in ASCII skip it.
void BM_PreviewCharacters(benchmark::State& state)
{
    const auto kind = static_cast<CharactersKind>(state.range(0));
    CRuleList rules;
    rules.Add(std::make_unique<CCharactersRule>(kind, state.range(1) != 0, "_"));
    state.SetLabel(rules.GetAt(0).Describe().ToUtf8());
    ReportVsBaseline(state, "PreviewLowercase", Run(state, rules));
}
BENCHMARK(BM_PreviewCharacters)
    ->Args({CharsCompose, 0})
    ->Args({CharsDecompose, 0})
    ->Args({CharsRemoveAccents, 0})
    ->Args({CharsAscii, 0})
    ->Args({CharsAscii, 1})
    ->Args({CharsPortable, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
