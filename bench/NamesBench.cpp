// New names from a list: reading a list of 100,000 names and planning the files with them,
// against the plain plan of the same files by a rule, in the same run.
#include "names/NameList.h"
#include "rename/RenamePlan.h"
#include "rules/CaseRule.h"
#include "session/RenameSession.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

int RemoveEntry(const char* path, const struct stat*, int type, struct FTW*)
{
    return type == FTW_DP ? ::rmdir(path) : ::unlink(path);
}

// `count` empty files in a fresh folder, and two lists of new names for them: one a line,
// and old path beside new name.
class CListFolder
{
public:
    explicit CListFolder(int count)
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kelvane-bench-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            return;
        m_strFolder = pattern;
        ::mkdir((m_strFolder + "/files").c_str(), 0755);
        std::string oneColumn;
        std::string twoColumns = "Old path\tNew path\n";
        for (int i = 0; i < count; ++i)
        {
            const std::string path = m_strFolder + "/files/f" + std::to_string(i) + ".dat";
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0)
                return;
            ::close(fd);
            m_files.AddTail(CString::FromUtf8(path));
            const std::string name = "Holiday " + std::to_string(count - i);
            oneColumn += name + "\n";
            twoColumns += path + "\t" + name + "\n";
        }
        std::ofstream(List(1), std::ios::binary) << oneColumn;
        std::ofstream(List(2), std::ios::binary) << twoColumns;
    }
    CListFolder(const CListFolder&) = delete;
    CListFolder& operator=(const CListFolder&) = delete;
    ~CListFolder()
    {
        if (!m_strFolder.empty())
            ::nftw(m_strFolder.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
    }

    bool IsValid(int count) const { return m_files.GetCount() == count; }
    const CStringList& Files() const { return m_files; }
    std::string List(int columns) const
    {
        return m_strFolder + (columns == 1 ? "/names.txt" : "/names.tsv");
    }
    std::string History() const { return m_strFolder + "/state"; }

private:
    std::string m_strFolder;
    CStringList m_files;
};

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The baseline: the files planned by a rule, judged against the real disk.
double PlainPlanSeconds(const CListFolder& folder, benchmark::State& state)
{
    CRuleList rules;
    rules.Add(std::make_unique<CCaseRule>(CaseUpper));
    const Clock::time_point start = Clock::now();
    const CRenamePlan plan = PlanRenames(folder.Files(), ScopeName, rules);
    const double seconds = SecondsSince(start);
    if (!PlanIsAllOK(plan))
        state.SkipWithError("plan not OK");
    return seconds;
}

// The list read from its file and taken by a session (one a line, or by old path), then the
// session's plan with every name from it.
double ListPlanSeconds(const CListFolder& folder, int columns, benchmark::State& state)
{
    CRenameSession session(folder.History());
    session.Files() = folder.Files();
    session.Rules().Add(std::make_unique<CCaseRule>(CaseUpper));
    const Clock::time_point start = Clock::now();
    NameList list;
    std::string error;
    if (!ReadNameList(folder.List(columns), &list, &error))
    {
        state.SkipWithError(error.c_str());
        return 1;
    }
    const NameListOutcome outcome = session.TakeNameList(list);
    const CRenamePlan plan = session.Plan();
    const double seconds = SecondsSince(start);
    if (outcome.m_bRefused ||
        outcome.m_nNamed != static_cast<std::size_t>(folder.Files().GetCount()))
        state.SkipWithError("the list was not taken whole");
    if (!PlanIsAllOK(plan))
        state.SkipWithError("plan not OK");
    return seconds;
}

// The time is the list's read and plan; vs_baseline the median over the iterations of its
// time over the plain plan's of the same files, the two going first by turns, so that the
// load of a busy machine falls on both alike. The target: within 1.5 times.
void BM_PlanWithNameList(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const int columns = static_cast<int>(state.range(1));
    const CListFolder folder(count);
    if (!folder.IsValid(count))
    {
        state.SkipWithError("cannot make the folder");
        return;
    }
    std::vector<double> ratios;
    double plainSeconds = 0;
    bool listFirst = false;
    for (auto _ : state)
    {
        state.PauseTiming();
        double plainTime = listFirst ? 0 : PlainPlanSeconds(folder, state);
        state.ResumeTiming();
        const double listTime = ListPlanSeconds(folder, columns, state);
        state.PauseTiming();
        if (listFirst)
            plainTime = PlainPlanSeconds(folder, state);
        listFirst = !listFirst;
        plainSeconds += plainTime;
        ratios.push_back(listTime / plainTime);
        state.ResumeTiming();
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["vs_baseline"] = ratios.empty() ? 0 : ratios[ratios.size() / 2];
    state.counters["plain_ms"] =
        ratios.empty() ? 0 : 1000 * plainSeconds / static_cast<double>(ratios.size());
    state.SetItemsProcessed(state.iterations() * count);
}

} // namespace

BENCHMARK(BM_PlanWithNameList)
    ->Args({100000, 1})
    ->Args({100000, 2})
    ->ArgNames({"files", "columns"})
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);
