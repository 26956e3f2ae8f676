#include "bench/BenchNames.h"
#include "text/NaturalOrder.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <string>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A big folder's names as the system lists them: bytes, in no useful order.
const std::vector<std::string>& Names()
{
    static const std::vector<std::string> names = []
    {
        std::vector<std::string> bytes;
        for (const CString& name : MakeBenchNames(1'000'000))
            bytes.push_back(name.ToUtf8());
        return bytes;
    }();
    return names;
}

} // namespace

// A million names put in natural order, against std::sort of the same bytes in the same
// iteration, the two going first by turns. The time is the natural order's; "vs_baseline" is
// it over the plain sort's.
void BM_NaturalOrderSort(benchmark::State& state)
{
    const CNaturalOrder order("en_US.UTF-8");
    double naturalSeconds = 0;
    double plainSeconds = 0;
    bool naturalFirst = true;
    for (auto _ : state)
    {
        std::vector<std::string> natural = Names();
        std::vector<std::string> plain = Names();
        double naturalTime = 0;
        double plainTime = 0;
        const auto sortNatural = [&]
        {
            const Clock::time_point start = Clock::now();
            order.Sort(natural);
            naturalTime = SecondsSince(start);
        };
        const auto sortPlain = [&]
        {
            const Clock::time_point start = Clock::now();
            std::sort(plain.begin(), plain.end());
            plainTime = SecondsSince(start);
        };
        if (naturalFirst)
        {
            sortNatural();
            sortPlain();
        }
        else
        {
            sortPlain();
            sortNatural();
        }
        naturalFirst = !naturalFirst;
        benchmark::DoNotOptimize(natural.data());
        benchmark::DoNotOptimize(plain.data());
        state.SetIterationTime(naturalTime);
        naturalSeconds += naturalTime;
        plainSeconds += plainTime;
    }
    if (plainSeconds > 0)
    {
        const double msPerIteration =
            1e3 / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
        state.counters["plain_sort_ms"] = plainSeconds * msPerIteration;
        state.counters["vs_baseline"] = naturalSeconds / plainSeconds;
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Names().size()));
}
BENCHMARK(BM_NaturalOrderSort)->Iterations(4)->UseManualTime()->Unit(benchmark::kMillisecond);
