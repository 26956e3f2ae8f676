#include "bench/Baseline.h"
#include "rename/MoveOrder.h"
#include "rename/RenamePlan.h"
#include "rename/RenameRun.h"
#include "rules/Rule.h"
#include "rules/RuleList.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <linux/magic.h>
#include <memory>
#include <string>
#include <string_view>
#include <sys/vfs.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

constexpr int kShapeShift = 0; // file_000001 → file_000002, …: one chain
constexpr int kShapeSwaps = 1; // pairs that trade names: as many cycles of two

std::string NumberedPath(int number)
{
    char name[32];
    std::snprintf(name, sizeof name, "file_%06d", number);
    return "/home/user/Pictures/holiday/" + std::string(name);
}

// `count` entries in one folder.
std::vector<MoveRequest> Batch(int shape, int count)
{
    std::vector<MoveRequest> moves;
    moves.reserve(static_cast<std::size_t>(count));
    for (int i = 1; i <= count; ++i)
    {
        const int next = shape == kShapeShift ? i + 1 : (i % 2 == 1 ? i + 1 : i - 1);
        moves.push_back({NumberedPath(i), NumberedPath(next), false, true});
    }
    return moves;
}

std::string BaselineName(int shape, int count)
{
    return "OrderIndexOnly/" + std::to_string(shape) + "/" + std::to_string(count);
}

double Seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

// The least any ordering does: one hash index of the old paths and one look-up of each new
// path in it, to find which move frees the name of which.
void BM_OrderIndexOnly(benchmark::State& state)
{
    const auto shape = static_cast<int>(state.range(0));
    const auto count = static_cast<int>(state.range(1));
    const std::vector<MoveRequest> moves = Batch(shape, count);
    const Clock::time_point start = Clock::now();
    for (auto _ : state)
    {
        std::unordered_map<std::string_view, std::uint32_t> olds;
        olds.reserve(moves.size());
        for (std::size_t i = 0; i < moves.size(); ++i)
            olds.emplace(moves[i].m_strOldPath, static_cast<std::uint32_t>(i));
        std::vector<std::uint32_t> freedBy(moves.size());
        for (std::size_t i = 0; i < moves.size(); ++i)
        {
            const auto found = olds.find(moves[i].m_strNewPath);
            freedBy[i] = found == olds.end() ? UINT32_MAX : found->second;
        }
        benchmark::DoNotOptimize(freedBy.data());
    }
    const double perIteration =
        Seconds(Clock::now() - start) /
        static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    KeepBaseline(BaselineName(shape, count), perIteration);
    state.SetItemsProcessed(state.iterations() * count);
}

// The whole order of a batch; the tooltips' texts are not made, as a window asks for one
// at a time.
void BM_OrderMoves(benchmark::State& state)
{
    const auto shape = static_cast<int>(state.range(0));
    const auto count = static_cast<int>(state.range(1));
    const std::vector<MoveRequest> moves = Batch(shape, count);
    const Clock::time_point start = Clock::now();
    for (auto _ : state)
    {
        const MoveOrder order = OrderMoves(moves);
        if (!order.m_bAllOrdered)
            state.SkipWithError("batch not ordered");
        benchmark::DoNotOptimize(order.m_steps.data());
    }
    const double perIteration =
        Seconds(Clock::now() - start) /
        static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    ReportVsBaseline(state, BaselineName(shape, count), perIteration);
    state.counters["ms"] = perIteration * 1000;
    state.SetItemsProcessed(state.iterations() * count);
}

// Each ordering right after its baseline: a shift of 100,000 and 50,000 swapped pairs.
BENCHMARK(BM_OrderIndexOnly)->Args({kShapeShift, 100000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrderMoves)->Args({kShapeShift, 100000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrderIndexOnly)->Args({kShapeSwaps, 100000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrderMoves)->Args({kShapeSwaps, 100000})->Unit(benchmark::kMillisecond);

// ---- Plan and run on tmpfs against a bare renameat2 loop ------------------------------

// file_000001 → file_000002 (a shift), or the pairs' numbers traded (swaps), as a rule.
class CNumberMoveRule : public CRule
{
public:
    explicit CNumberMoveRule(int shape) : m_nShape(shape) {}
    CString Describe() const override { return "number move"; }
    CString Apply(const CString& name) const override
    {
        const int number = std::atoi(name.Mid(5).ToUtf8().c_str());
        const int next =
            m_nShape == kShapeShift ? number + 1 : (number % 2 == 1 ? number + 1 : number - 1);
        char text[32];
        std::snprintf(text, sizeof text, "file_%06d", next);
        return text;
    }
    std::unique_ptr<CRule> Clone() const override
    {
        return std::make_unique<CNumberMoveRule>(*this);
    }

private:
    int m_nShape;
};

std::string Tmpfs()
{
    for (const char* candidate : {"/dev/shm", "/tmp"})
    {
        struct statfs fileSystem;
        if (::statfs(candidate, &fileSystem) == 0 && fileSystem.f_type == TMPFS_MAGIC &&
            ::access(candidate, W_OK) == 0)
            return candidate;
    }
    return {};
}

// A folder of `count` numbered files, removed with them.
class CNumberedFolder
{
public:
    CNumberedFolder(const std::string& parent, int count)
    {
        std::string pattern = parent + "/kelvane-order-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            return;
        m_strPath = pattern;
        for (int i = 1; i <= count; ++i)
        {
            const int fd = ::open(Path(i).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0)
            {
                m_strPath.clear();
                return;
            }
            ::close(fd);
            m_files.AddTail(CString::FromUtf8(Path(i)));
        }
    }
    ~CNumberedFolder()
    {
        if (m_strPath.empty())
            return;
        const std::string command = "rm -rf '" + m_strPath + "'";
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "cannot remove %s\n", m_strPath.c_str());
    }
    bool IsValid() const { return !m_strPath.empty(); }
    std::string Path(int number) const
    {
        char name[32];
        std::snprintf(name, sizeof name, "/file_%06d", number);
        return m_strPath + name;
    }
    const CStringList& Files() const { return m_files; }

private:
    std::string m_strPath;
    CStringList m_files;
};

// The same moves with nothing around them, in a valid order: a shift from its free end, each
// pair in one exchange, as the run makes them on tmpfs.
bool BareMoves(const CNumberedFolder& folder, int shape, int count)
{
    if (shape == kShapeShift)
    {
        for (int i = count; i >= 1; --i)
            if (::renameat2(AT_FDCWD, folder.Path(i).c_str(), AT_FDCWD, folder.Path(i + 1).c_str(),
                            RENAME_NOREPLACE) != 0)
                return false;
        return true;
    }
    for (int i = 1; i + 1 <= count; i += 2)
        if (::renameat2(AT_FDCWD, folder.Path(i).c_str(), AT_FDCWD, folder.Path(i + 1).c_str(),
                        RENAME_EXCHANGE) != 0)
            return false;
    return true;
}

// Plan and run of a shift of 100,000 numbered files by one, or 50,000 swapped pairs, on
// tmpfs, against the bare loop on an identical folder in the same iteration, the two going
// first by turns. vs_baseline is plan and run over the bare loop.
void BM_PlanAndRunOrdered(benchmark::State& state)
{
    const std::string parent = Tmpfs();
    if (parent.empty())
    {
        state.SkipWithError("no tmpfs to write in");
        return;
    }
    const auto shape = static_cast<int>(state.range(0));
    const auto count = static_cast<int>(state.range(1));
    CRuleList rules;
    rules.Add(std::make_unique<CNumberMoveRule>(shape));
    double ours = 0;
    double planOnly = 0;
    double bare = 0;
    bool oursFirst = true;
    for (auto _ : state)
    {
        const CNumberedFolder planned(parent, count);
        const CNumberedFolder plain(parent, count);
        if (!planned.IsValid() || !plain.IsValid())
        {
            state.SkipWithError("cannot make the files");
            break;
        }
        double planAndRun = 0;
        const auto timeOurs = [&]
        {
            const Clock::time_point start = Clock::now();
            const CRenamePlan plan = PlanRenames(planned.Files(), ScopeName, rules);
            planOnly += Seconds(Clock::now() - start);
            const bool ok =
                PlanIsAllOK(plan) && plan.GetOrder() && RunRenames(plan).m_nFailed == -1;
            planAndRun = Seconds(Clock::now() - start);
            return ok;
        };
        double bareLoop = 0;
        const auto timeBare = [&]
        {
            const Clock::time_point start = Clock::now();
            const bool ok = BareMoves(plain, shape, count);
            bareLoop = Seconds(Clock::now() - start);
            return ok;
        };
        const bool ok = oursFirst ? timeOurs() && timeBare() : timeBare() && timeOurs();
        oursFirst = !oursFirst;
        if (!ok)
        {
            state.SkipWithError("a plan or a move failed");
            break;
        }
        state.SetIterationTime(planAndRun);
        ours += planAndRun;
        bare += bareLoop;
    }
    if (bare > 0)
    {
        const double perIteration =
            1e3 / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
        state.counters["bare_ms"] = bare * perIteration;
        state.counters["plan_ms"] = planOnly * perIteration;
        state.counters["vs_baseline"] = ours / bare;
    }
    state.SetItemsProcessed(state.iterations() * count);
}

BENCHMARK(BM_PlanAndRunOrdered)
    ->Args({kShapeShift, 100000})
    ->Args({kShapeSwaps, 100000})
    ->Iterations(4)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
