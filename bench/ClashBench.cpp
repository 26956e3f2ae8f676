// The plan that settles clashes by a counter against the plain plan of the same files, which
// marks them, in the same iterations.
#include "rename/RenamePlan.h"
#include "rules/ReplaceRule.h"
#include "rules/RuleList.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <ftw.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

int RemoveEntry(const char* path, const struct stat*, int type, struct FTW*)
{
    return type == FTW_DP ? ::rmdir(path) : ::unlink(path);
}

// Pairs of real files, "p12-a.jpg" and "p12-b.jpg", that the rules both name "p12.jpg": of
// every pair, the second clashes with the first.
class CPairFolder
{
public:
    explicit CPairFolder(int pairs)
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kelvane-clash-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            return;
        m_folder = pattern;
        for (int pair = 0; pair < pairs; ++pair)
        {
            for (const char* side : {"-a", "-b"})
            {
                const std::string path = m_folder + "/p" + std::to_string(pair) + side + ".jpg";
                const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                if (fd < 0)
                {
                    m_files.RemoveAll();
                    return;
                }
                ::close(fd);
                m_files.AddTail(CString::FromUtf8(path));
            }
        }
    }
    CPairFolder(const CPairFolder&) = delete;
    CPairFolder& operator=(const CPairFolder&) = delete;
    ~CPairFolder()
    {
        if (!m_folder.empty())
            ::nftw(m_folder.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
    }

    const CStringList& Files() const { return m_files; }

private:
    std::string m_folder;
    CStringList m_files;
};

double SecondsOf(const CStringList& files, const CRuleList& rules, const RenamePlanOptions& options,
                 benchmark::State& state, bool allOK)
{
    const auto start = std::chrono::steady_clock::now();
    const CRenamePlan plan = PlanRenames(files, ScopeName, rules, options);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (plan.size() != static_cast<std::size_t>(files.GetCount()) || PlanIsAllOK(plan) != allOK)
        state.SkipWithError("the plan is not what it should be");
    benchmark::DoNotOptimize(&plan);
    return seconds;
}

// range(0): files, half of which clash. The time is the counter's plan; vs_baseline the
// median over the iterations of its time over the plain plan's, the two going first by
// turns.
void BM_PlanWithCounter(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const CPairFolder folder(count / 2);
    if (folder.Files().GetCount() != count)
    {
        state.SkipWithError("cannot make the folder");
        return;
    }
    CRuleList rules;
    rules.Add(std::make_unique<CReplaceRule>("-[ab]$", "", true, false, true));
    RenamePlanOptions plain;
    RenamePlanOptions counter;
    counter.m_clashes = ClashesCounter;
    std::vector<double> ratios;
    double plainSeconds = 0;
    bool counterFirst = false;
    for (auto _ : state)
    {
        state.PauseTiming();
        double plainTime = 0;
        if (!counterFirst)
            plainTime = SecondsOf(folder.Files(), rules, plain, state, false);
        state.ResumeTiming();
        const double counterTime = SecondsOf(folder.Files(), rules, counter, state, true);
        state.PauseTiming();
        if (counterFirst)
            plainTime = SecondsOf(folder.Files(), rules, plain, state, false);
        counterFirst = !counterFirst;
        plainSeconds += plainTime;
        ratios.push_back(counterTime / plainTime);
        state.ResumeTiming();
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["vs_baseline"] = ratios.empty() ? 0 : ratios[ratios.size() / 2];
    state.counters["plain_ms"] =
        ratios.empty() ? 0 : 1000 * plainSeconds / static_cast<double>(ratios.size());
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_PlanWithCounter)->Arg(100000)->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace
