// kelvane-batch as a whole process, from start to exit, against a bare rename loop program
// making the same moves on an identical folder in the same iteration.
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/magic.h>
#include <string>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

struct ProcessRun
{
    double m_seconds = 0;
    double m_peakMiB = 0;
    int m_nStatus = -1;
};

// Runs a program to its end; its own peak memory comes from wait4, not from this process.
ProcessRun RunProcess(const std::vector<std::string>& args, const std::string& stateHome)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0)
    {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        if (!stateHome.empty())
            ::setenv("XDG_STATE_HOME", stateHome.c_str(), 1);
        std::vector<char*> argv;
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage
    {
    };
    ::wait4(child, &status, 0, &usage);
    ProcessRun run;
    run.m_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.m_peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0; // KiB on Linux
    run.m_nStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string MakeFolder(const std::string& parent, const std::string& name, int count)
{
    const std::string folder = parent + "/" + name;
    std::filesystem::create_directories(folder);
    char file[64];
    for (int i = 0; i < count; ++i)
    {
        std::snprintf(file, sizeof file, "/IMG_%06d.jpg", i);
        const int fd = ::open((folder + file).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd >= 0)
            ::close(fd);
    }
    return folder;
}

bool IsTmpfs(const std::string& path)
{
    struct statfs fileSystem;
    return ::statfs(path.c_str(), &fileSystem) == 0 && fileSystem.f_type == TMPFS_MAGIC;
}

// Where the benchmark's folders go: tmpfs (/dev/shm) for the program's own cost, or the
// disk of $TMPDIR (ext4 here) for what a user meets, the journal's sync included.
std::string ParentFor(bool tmpfs)
{
    if (tmpfs)
        return IsTmpfs("/dev/shm") && ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "";
    const char* tmp = std::getenv("TMPDIR");
    const std::string parent = tmp && *tmp ? tmp : "/tmp";
    return IsTmpfs(parent) ? "" : parent;
}

const char* const kRuleSet = R"json({"format": "kelvane-rules", "version": 1, "rules": [
    {"kind": "replace", "search": "IMG_", "replace": "Holiday_", "regexp": false,
     "matchCase": true, "replaceOnce": true}]})json";

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// range(0): files; range(1): 1 on tmpfs, 0 on the disk. The time is kelvane-batch's, start
// to exit; vs_baseline the median over the iterations of its time over the bare loop's,
// mem_vs_baseline the same for peak memory.
void BM_BatchApply(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const bool tmpfs = state.range(1) != 0;
    const std::string root = ParentFor(tmpfs);
    if (root.empty())
    {
        state.SkipWithError(tmpfs ? "no writable tmpfs at /dev/shm"
                                  : "$TMPDIR is on tmpfs: no disk to measure on");
        return;
    }
    char pattern[] = "kelvane-batch-bench-XXXXXX";
    const std::string parent = root + "/" + pattern;
    std::vector<char> name(parent.begin(), parent.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data()))
    {
        state.SkipWithError("cannot make a folder to measure in");
        return;
    }
    const std::string work = name.data();
    std::ofstream(work + "/rules.json") << kRuleSet;
    std::vector<double> timeRatios, memoryRatios;
    double batchPeak = 0, barePeak = 0, bareSeconds = 0;
    int iteration = 0;
    for (auto _ : state)
    {
        const std::string round = work + "/" + std::to_string(iteration);
        const std::string batchFolder = MakeFolder(round, "batch", count);
        const std::string bareFolder = MakeFolder(round, "bare", count);
        // The two take turns going first, so that neither always meets a colder cache.
        ProcessRun batch, bare;
        const auto runBatch = [&]
        {
            batch =
                RunProcess({KELVANE_BATCH, "--rules", work + "/rules.json", "--apply", batchFolder},
                           round + "/state");
        };
        const auto runBare = [&] { bare = RunProcess({KELVANE_BARE_RENAME, bareFolder}, {}); };
        if (iteration % 2 == 0)
            runBatch(), runBare();
        else
            runBare(), runBatch();
        if (batch.m_nStatus != 0 || bare.m_nStatus != 0)
        {
            state.SkipWithError("a run failed");
            break;
        }
        state.SetIterationTime(batch.m_seconds);
        timeRatios.push_back(batch.m_seconds / bare.m_seconds);
        memoryRatios.push_back(batch.m_peakMiB / bare.m_peakMiB);
        batchPeak = std::max(batchPeak, batch.m_peakMiB);
        barePeak = std::max(barePeak, bare.m_peakMiB);
        bareSeconds += bare.m_seconds;
        std::filesystem::remove_all(round);
        ++iteration;
    }
    std::filesystem::remove_all(work);
    state.counters["vs_baseline"] = Median(timeRatios);
    state.counters["bare_ms"] = iteration ? 1000 * bareSeconds / iteration : 0;
    state.counters["peak_mib"] = batchPeak;
    state.counters["bare_peak_mib"] = barePeak;
    state.counters["mem_vs_baseline"] = Median(memoryRatios);
}
BENCHMARK(BM_BatchApply)
    ->ArgNames({"files", "tmpfs"})
    ->Args({100000, 1})
    ->Args({100000, 0})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Start-up with no files: a rule set read and nothing to do, against /bin/true.
void BM_BatchStartup(benchmark::State& state)
{
    char folder[] = "/tmp/kelvane-batch-start-XXXXXX";
    if (!::mkdtemp(folder))
    {
        state.SkipWithError("cannot make a folder to measure in");
        return;
    }
    const std::string work = folder;
    std::ofstream(work + "/rules.json") << kRuleSet;
    double batchSeconds = 0, trueSeconds = 0;
    for (auto _ : state)
    {
        const ProcessRun batch =
            RunProcess({KELVANE_BATCH, "--rules", work + "/rules.json"}, work + "/state");
        const ProcessRun none = RunProcess({"/bin/true"}, {});
        state.SetIterationTime(batch.m_seconds);
        batchSeconds += batch.m_seconds;
        trueSeconds += none.m_seconds;
    }
    std::filesystem::remove_all(work);
    state.counters["vs_baseline"] = batchSeconds / trueSeconds;
    state.counters["true_ms"] =
        1000 * trueSeconds /
        static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
}
BENCHMARK(BM_BatchStartup)->Iterations(50)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
