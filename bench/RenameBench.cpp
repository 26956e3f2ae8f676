#include "bench/Baseline.h"
#include "bench/BenchNames.h"
#include "journal/BatchEntries.h"
#include "journal/JournalWriter.h"
#include "files/Files.h"
#include "rename/RenamePlan.h"
#include "rename/RenameRun.h"
#include "rules/CaseRule.h"
#include "rules/ReplaceRule.h"
#include "rules/RuleList.h"
#include "tests/support/FuseMount.h"

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <ftw.h>
#include <linux/magic.h>
#include <map>
#include <memory>
#include <string>
#include <sys/statfs.h>
#include <unistd.h>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double PerIteration(const benchmark::State& state, double seconds)
{
    return seconds /
           static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
}

int RemoveEntry(const char* path, const struct stat*, int type, struct FTW*)
{
    return type == FTW_DP ? ::rmdir(path) : ::unlink(path);
}

// A fresh folder under $TMPDIR (or /tmp) and the paths of `count` varied, distinct names
// in it; the files themselves are made only on request. Removed with all it holds.
class CBenchFolder
{
public:
    // Plain names ("f12.dat") suit every file system, FAT's too.
    CBenchFolder(int count, bool makeFiles, const std::string& parent = DefaultParent(),
                 bool plainNames = false)
    {
        std::string pattern = parent + "/kelvane-bench-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            return;
        m_folder = pattern;
        int index = 0;
        for (const CString& name : MakeBenchNames(plainNames ? 0 : count))
        {
            // The prefix keeps names distinct and gives Upper case something to change.
            const std::string path =
                m_folder + "/f" + std::to_string(index++) + " " + name.ToUtf8();
            m_files.AddTail(CString::FromUtf8(path));
            if (makeFiles && !MakeFile(path))
                return;
        }
        for (; plainNames && index < count; ++index)
        {
            const std::string path = m_folder + "/f" + std::to_string(index) + ".dat";
            m_files.AddTail(CString::FromUtf8(path));
            if (makeFiles && !MakeFile(path))
                return;
        }
    }
    CBenchFolder(const CBenchFolder&) = delete;
    CBenchFolder& operator=(const CBenchFolder&) = delete;
    ~CBenchFolder()
    {
        if (!m_folder.empty())
            ::nftw(m_folder.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
    }

    static std::string DefaultParent()
    {
        const char* tmp = std::getenv("TMPDIR");
        return tmp && *tmp ? tmp : "/tmp";
    }

    bool IsValid(int count) const { return m_files.GetCount() == count; }
    bool MakeFile(const std::string& path)
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
        {
            m_files.RemoveAll();
            return false;
        }
        ::close(fd);
        return true;
    }
    const std::string& Path() const { return m_folder; }
    const CStringList& Files() const { return m_files; }

private:
    std::string m_folder;
    CStringList m_files;
};

CRuleList UpperRules()
{
    CRuleList rules;
    rules.Add(std::make_unique<CCaseRule>(CaseUpper));
    return rules;
}

// The plan with the real existence queries on a folder of the files: every entry reaches
// the last check, so each costs two look-ups on disk, the file and its new name.
void BM_PlanRenames(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const CBenchFolder folder(count, true);
    if (!folder.IsValid(count))
    {
        state.SkipWithError("cannot make the folder");
        return;
    }
    const CRuleList rules = UpperRules();
    const Clock::time_point start = Clock::now();
    for (auto _ : state)
    {
        const auto plan = PlanRenames(folder.Files(), ScopeName, rules);
        if (!PlanIsAllOK(plan))
            state.SkipWithError("plan not OK");
        benchmark::DoNotOptimize(&plan);
    }
    ReportVsBaseline(state, "PlanRenamesNoDisk/" + std::to_string(count),
                     PerIteration(state, SecondsSince(start)));
    state.SetItemsProcessed(state.iterations() * count);
}

// A disk where every folder is there and nothing is in it.
class CEmptyDisk : public CPlanDisk
{
public:
    bool Exists(const CString&) override { return false; }
    bool IsSameFile(const CString&, const CString&) override { return true; }
    PlanFolder GetFolder(const CString&) override { return {}; }
    bool IsFolder(const CString&) override { return false; }
};

// The same against a disk that finds nothing, asked nothing of the system: the plan's own
// work alone.
void BM_PlanRenamesNoDisk(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const CBenchFolder folder(count, false);
    const CRuleList rules = UpperRules();
    CEmptyDisk nothing;
    const Clock::time_point start = Clock::now();
    for (auto _ : state)
    {
        const auto plan = PlanRenames(folder.Files(), ScopeName, rules, nothing);
        benchmark::DoNotOptimize(&plan);
    }
    KeepBaseline("PlanRenamesNoDisk/" + std::to_string(count),
                 PerIteration(state, SecondsSince(start)));
    state.SetItemsProcessed(state.iterations() * count);
}
// The plan's own work is the baseline of the plan that asks the disk.
BENCHMARK(BM_PlanRenamesNoDisk)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlanRenames)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

// Renames real files; each iteration gets a fresh folder, made outside the timing. Returns
// the seconds the moves of an iteration took.
double RunRenamesIn(benchmark::State& state, const std::string& parent,
                    const CRuleList& rules = UpperRules(), bool plainNames = false)
{
    const int count = static_cast<int>(state.range(0));
    double seconds = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto folder = std::make_unique<CBenchFolder>(count, true, parent, plainNames);
        if (!folder->IsValid(count))
        {
            state.SkipWithError("cannot make the files");
            break;
        }
        state.ResumeTiming();
        const Clock::time_point start = Clock::now();
        const RenameRunResult result = RunRenames(folder->Files(), ScopeName, rules);
        seconds += SecondsSince(start);
        state.PauseTiming();
        if (result.m_nFailed != -1)
            state.SkipWithError(result.m_strError.ToUtf8().c_str());
        folder.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
    return PerIteration(state, seconds);
}

// Against BM_RawRenameLoop, registered before it.
void BM_RunRenames(benchmark::State& state)
{
    ReportVsBaseline(state, "RawRenameLoop/" + std::to_string(state.range(0)),
                     RunRenamesIn(state, CBenchFolder::DefaultParent()));
}

// The moves of a folder's files under the rules, as byte paths worked out beforehand.
struct BareMoves
{
    BareMoves(const CStringList& files, const CRuleList& rules)
    {
        for (const CString& path : files)
        {
            m_from.push_back(path.ToUtf8());
            m_to.push_back(GetNewPath(path, ScopeName, rules).ToUtf8());
        }
    }

    // Bare renameat2 calls (plain rename where the file system refuses the flag).
    bool Run(unsigned int flags) const
    {
        for (std::size_t i = 0; i < m_from.size(); ++i)
        {
            if (::renameat2(AT_FDCWD, m_from[i].c_str(), AT_FDCWD, m_to[i].c_str(), flags) != 0)
                return false;
        }
        return true;
    }

    std::vector<std::string> m_from;
    std::vector<std::string> m_to;
};

// The baseline: the same moves as bare system calls. Returns the seconds they took in an
// iteration.
double RawRenameLoopIn(benchmark::State& state, const std::string& parent, unsigned int flags,
                       const CRuleList& rules = UpperRules(), bool plainNames = false)
{
    const int count = static_cast<int>(state.range(0));
    double seconds = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto folder = std::make_unique<CBenchFolder>(count, true, parent, plainNames);
        if (!folder->IsValid(count))
        {
            state.SkipWithError("cannot make the files");
            break;
        }
        const BareMoves moves(folder->Files(), rules);
        state.ResumeTiming();
        const Clock::time_point start = Clock::now();
        const bool moved = moves.Run(flags);
        seconds += SecondsSince(start);
        state.PauseTiming();
        if (!moved)
            state.SkipWithError("renameat2 failed");
        folder.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
    return PerIteration(state, seconds);
}

void BM_RawRenameLoop(benchmark::State& state)
{
    KeepBaseline("RawRenameLoop/" + std::to_string(state.range(0)),
                 RawRenameLoopIn(state, CBenchFolder::DefaultParent(), RENAME_NOREPLACE));
}
BENCHMARK(BM_RawRenameLoop)
    ->Arg(100000)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunRenames)->Arg(100000)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// A parent folder on tmpfs, where the disk adds no waiting of its own that would hide what
// the program costs; empty when there is none to write in.
std::string TmpfsParent()
{
    for (const std::string& candidate : {CBenchFolder::DefaultParent(), std::string("/dev/shm")})
    {
        struct statfs fileSystem;
        if (::statfs(candidate.c_str(), &fileSystem) == 0 && fileSystem.f_type == TMPFS_MAGIC &&
            ::access(candidate.c_str(), W_OK) == 0)
            return candidate;
    }
    return {};
}

// What the window does, plan then run with progress taken on both, on tmpfs; against the
// bare loop on an identical folder in the same iteration, the two going first by turns.
// The time is that of plan and run; vs_baseline is it over the bare loop's, run_vs_baseline
// the run's alone.
void BM_PlanAndRun(benchmark::State& state)
{
    const std::string parent = TmpfsParent();
    if (parent.empty())
    {
        state.SkipWithError("no tmpfs to write in: neither $TMPDIR nor /dev/shm is one");
        return;
    }
    const int count = static_cast<int>(state.range(0));
    const CRuleList rules = UpperRules();
    std::atomic<std::size_t> shown{0};
    RenamePlanOptions planOptions;
    planOptions.m_progress = [&shown](std::size_t done, std::size_t)
    { shown.store(done, std::memory_order_relaxed); };
    RenameRunOptions runOptions;
    runOptions.m_progress = [&shown](std::size_t done, std::size_t, const CString&)
    { shown.store(done, std::memory_order_relaxed); };
    double planAndRunSeconds = 0;
    double planSeconds = 0;
    double bareSeconds = 0;
    bool planFirst = true;
    for (auto _ : state)
    {
        const CBenchFolder planned(count, true, parent);
        const CBenchFolder bare(count, true, parent);
        if (!planned.IsValid(count) || !bare.IsValid(count))
        {
            state.SkipWithError("cannot make the files");
            break;
        }
        const BareMoves moves(bare.Files(), rules);
        double planAndRun = 0;
        double planOnly = 0;
        const auto timePlanAndRun = [&]
        {
            const Clock::time_point start = Clock::now();
            const auto plan = PlanRenames(planned.Files(), ScopeName, rules, planOptions);
            planOnly = SecondsSince(start);
            const bool ok = PlanIsAllOK(plan) && RunRenames(plan, runOptions).m_nFailed == -1;
            planAndRun = SecondsSince(start);
            return ok;
        };
        double bareLoop = 0;
        const auto timeBare = [&]
        {
            const Clock::time_point start = Clock::now();
            const bool ok = moves.Run(RENAME_NOREPLACE);
            bareLoop = SecondsSince(start);
            return ok;
        };
        const bool ok = planFirst ? timePlanAndRun() && timeBare() : timeBare() && timePlanAndRun();
        planFirst = !planFirst;
        if (!ok)
        {
            state.SkipWithError("a plan or a move failed");
            break;
        }
        state.SetIterationTime(planAndRun);
        planAndRunSeconds += planAndRun;
        planSeconds += planOnly;
        bareSeconds += bareLoop;
    }
    if (bareSeconds > 0)
    {
        const double msPerIteration =
            1e3 / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
        state.counters["bare_ms"] = bareSeconds * msPerIteration;
        // Where the time over the bare loop goes: the plan, or the run's own overhead.
        state.counters["plan_ms"] = planSeconds * msPerIteration;
        state.counters["run_vs_baseline"] = (planAndRunSeconds - planSeconds) / bareSeconds;
        state.counters["vs_baseline"] = planAndRunSeconds / bareSeconds;
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_PlanAndRun)
    ->Arg(100000)
    ->Iterations(6)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A run with its journal (the files' identities looked up, the batch written and synced,
// progress appended) against the same run without one, on identical folders in the same
// iteration, the two going first by turns. vs_baseline is the median of the iterations' ratios:
// a run of 100,000 moves varies by a tenth from one to the next on a busy machine.
void BM_RunRenamesJournal(benchmark::State& state)
{
    const std::string parent = TmpfsParent();
    if (parent.empty())
    {
        state.SkipWithError("no tmpfs to write in: neither $TMPDIR nor /dev/shm is one");
        return;
    }
    const int count = static_cast<int>(state.range(0));
    const CRuleList rules = UpperRules();
    double without = 0;
    std::vector<double> ratios;
    bool journalFirst = true;
    for (auto _ : state)
    {
        const CBenchFolder recorded(count, true, parent);
        const CBenchFolder plain(count, true, parent);
        const CBenchFolder history(0, false, parent);
        if (!recorded.IsValid(count) || !plain.IsValid(count))
        {
            state.SkipWithError("cannot make the files");
            break;
        }
        const auto recordedPlan = PlanRenames(recorded.Files(), ScopeName, rules);
        const auto plainPlan = PlanRenames(plain.Files(), ScopeName, rules);
        double journalSeconds = 0;
        const auto timeJournal = [&]
        {
            const Clock::time_point start = Clock::now();
            std::string error;
            auto journal = CJournalWriter::Begin(
                history.Path() + "/kelvane", recordedPlan.size(),
                [&recordedPlan](std::size_t index, JournalEntry* entry)
                { BatchEntry(recordedPlan[index], entry); },
                {}, &error);
            if (!journal)
                return false;
            RenameRunOptions options;
            options.m_moved = [&journal](std::size_t index) { journal->Moved(index); };
            const bool ok = RunRenames(recordedPlan, options).m_nFailed == -1;
            journal->End(JournalComplete, recordedPlan.size());
            journalSeconds = SecondsSince(start);
            return ok;
        };
        double plainSeconds = 0;
        const auto timePlain = [&]
        {
            const Clock::time_point start = Clock::now();
            const bool ok = RunRenames(plainPlan).m_nFailed == -1;
            plainSeconds = SecondsSince(start);
            return ok;
        };
        const bool ok = journalFirst ? timeJournal() && timePlain() : timePlain() && timeJournal();
        journalFirst = !journalFirst;
        if (!ok)
        {
            state.SkipWithError("a journal or a move failed");
            break;
        }
        state.SetIterationTime(journalSeconds);
        without += plainSeconds;
        ratios.push_back(journalSeconds / plainSeconds);
    }
    if (without > 0)
    {
        state.counters["without_ms"] =
            1000 * without /
            static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
        std::sort(ratios.begin(), ratios.end());
        const std::size_t middle = ratios.size() / 2;
        state.counters["vs_baseline"] =
            ratios.size() % 2 ? ratios[middle] : (ratios[middle - 1] + ratios[middle]) / 2;
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_RunRenamesJournal)
    ->Arg(100000)
    ->Iterations(9)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The same on the FUSE file systems, which refuse RENAME_NOREPLACE: the moves take the way
// that never replaces without the flag (a link, or a claim held open through the rename),
// against a bare rename loop on the same mount. Each is mounted once, when first used.
const CFuseMount* Mounted(FuseKind kind)
{
    static std::map<FuseKind, std::unique_ptr<CFuseMount>> mounts;
    std::unique_ptr<CFuseMount>& mount = mounts[kind];
    if (!mount)
        mount = std::make_unique<CFuseMount>(kind, CBenchFolder::DefaultParent());
    return mount->IsMounted() ? mount.get() : nullptr;
}

// Plain names given a new first letter: the cost of a move there, not of the letter case
// that FAT and exFAT ignore (such a rename goes through a private name and reads the folder).
CRuleList NewLetterRules()
{
    CRuleList rules;
    rules.Add(std::make_unique<CReplaceRule>("f", "g", false, false, true));
    return rules;
}

void RunRenamesOn(benchmark::State& state, FuseKind kind, const char* baseline)
{
    if (const CFuseMount* mount = Mounted(kind))
        ReportVsBaseline(state, baseline + ("/" + std::to_string(state.range(0))),
                         RunRenamesIn(state, mount->Path(), NewLetterRules(), true));
    else
        state.SkipWithError(
            (std::string(CFuseMount::Name(kind)) + " cannot be mounted here").c_str());
}

void RawRenameLoopOn(benchmark::State& state, FuseKind kind, const char* baseline)
{
    if (const CFuseMount* mount = Mounted(kind))
        KeepBaseline(baseline + ("/" + std::to_string(state.range(0))),
                     RawRenameLoopIn(state, mount->Path(), 0, NewLetterRules(), true));
    else
        state.SkipWithError(
            (std::string(CFuseMount::Name(kind)) + " cannot be mounted here").c_str());
}

void BM_RawRenameLoopBindfs(benchmark::State& state)
{
    RawRenameLoopOn(state, FuseKind::Bindfs, "RawRenameLoopBindfs");
}
void BM_RunRenamesBindfs(benchmark::State& state)
{
    RunRenamesOn(state, FuseKind::Bindfs, "RawRenameLoopBindfs");
}
void BM_RawRenameLoopExfat(benchmark::State& state)
{
    RawRenameLoopOn(state, FuseKind::Exfat, "RawRenameLoopExfat");
}
void BM_RunRenamesExfat(benchmark::State& state)
{
    RunRenamesOn(state, FuseKind::Exfat, "RawRenameLoopExfat");
}
void BM_RawRenameLoopFusefat(benchmark::State& state)
{
    RawRenameLoopOn(state, FuseKind::Fat, "RawRenameLoopFusefat");
}
void BM_RunRenamesFusefat(benchmark::State& state)
{
    RunRenamesOn(state, FuseKind::Fat, "RawRenameLoopFusefat");
}
void BM_RawRenameLoopSshfs(benchmark::State& state)
{
    RawRenameLoopOn(state, FuseKind::Sshfs, "RawRenameLoopSshfs");
}
void BM_RunRenamesSshfs(benchmark::State& state)
{
    RunRenamesOn(state, FuseKind::Sshfs, "RawRenameLoopSshfs");
}

// fusefat takes longer for every call the more a folder holds, so its folder is small.
BENCHMARK(BM_RawRenameLoopBindfs)
    ->Arg(10000)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunRenamesBindfs)
    ->Arg(10000)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawRenameLoopExfat)
    ->Arg(5000)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunRenamesExfat)
    ->Arg(5000)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawRenameLoopFusefat)
    ->Arg(300)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunRenamesFusefat)
    ->Arg(300)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawRenameLoopSshfs)
    ->Arg(5000)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunRenamesSshfs)
    ->Arg(5000)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
