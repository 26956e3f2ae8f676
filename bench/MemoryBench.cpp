#include "bench/BenchNames.h"
#include "mainwnd/HistoryDlg.h"
#include "mainwnd/MainDlg.h"
#include "parallel/FreeMemory.h"
#include "rename/ConfirmDlg.h"
#include "rules/NumberRule.h"
#include "rules/ReplaceRule.h"
#include "tests/support/ScriptedPrompter.h"
#include "widgets/ListView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <malloc.h>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

constexpr int kMillion = 1'000'000;

// VmRSS or VmHWM of this process, in KiB.
long StatusKiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t length = std::char_traits<char>::length(field);
    while (std::getline(status, line))
        if (line.compare(0, length, field) == 0)
            return std::strtol(line.c_str() + length, nullptr, 10);
    return -1;
}

// From here on the peak is measured afresh, so that each step shows its own.
void ResetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

int RemoveEntry(const char* path, const struct stat*, int type, struct FTW*)
{
    return type == FTW_DP ? ::rmdir(path) : ::unlink(path);
}

// A private folder on tmpfs, removed with what it holds at the end.
struct CShmFolder
{
    CShmFolder()
    {
        std::string pattern = "/dev/shm/km-XXXXXX";
        if (::mkdtemp(pattern.data()))
            path = pattern;
    }
    CShmFolder(const CShmFolder&) = delete;
    CShmFolder& operator=(const CShmFolder&) = delete;
    ~CShmFolder()
    {
        if (!path.empty())
            ::nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }

    std::string path; // empty when it could not be made
};

// Says Yes to every question and OK to every box.
class CYesPrompter : public CScriptedPrompter
{
public:
    PromptAnswer MessageBox(QWidget* owner, const QString& caption, const QString& text,
                            PromptIcon icon, PromptButtons buttons) override
    {
        CScriptedPrompter::MessageBox(owner, caption, text, icon, buttons);
        return buttons == PromptYesNo ? AnswerYes : AnswerOk;
    }
};

template <typename Done> bool WaitFor(Done done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done())
    {
        if (clock.elapsed() > 600'000)
            return false;
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    QApplication::processEvents();
    return true;
}

// The confirmation window shows a plan that may be carried out; the plan may be worked out
// aside, so it is waited for.
bool WaitForPlan(CMainDlg& dialog)
{
    return WaitFor(
        [&dialog]
        {
            const CConfirmDlg* confirm = dialog.ConfirmDlg();
            return confirm && confirm->isVisible() && confirm->m_renameButton &&
                   confirm->m_renameButton->isEnabled();
        });
}

// The whole path of a million files, step by step, in this process: what it held at each
// step's end, at most during it, and what of it the heap has in use, as "step NAME RSS PEAK
// HEAP" lines, in KiB. What the process holds beyond the heap's use is freed memory that
// glibc keeps.
int RunWholePath()
{
    const CShmFolder files;
    const CShmFolder state;
    if (files.path.empty() || state.path.empty())
        return 1;
    // The program's own files stay in the benchmark's folders.
    ::setenv("XDG_STATE_HOME", state.path.c_str(), 1);
    ::setenv("XDG_DATA_HOME", state.path.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", state.path.c_str(), 1);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    UseFewArenas(); // as the program's main does
    int argc = 1;
    char name[] = "kelvane_bench";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    CYesPrompter prompter;
    auto dialog = std::make_unique<CMainDlg>(prompter);
    dialog->SetHistoryFolder(state.path + "/kelvane");
    dialog->Create();
    dialog->show();
    QApplication::processEvents();

    std::map<std::string, long> peaks;
    const auto step = [&peaks](const char* stepName)
    {
        const long rss = StatusKiB("VmRSS:");
        const long peak = StatusKiB("VmHWM:");
        const struct mallinfo2 heap = mallinfo2();
        // What is the program's own (anonymous) apart from the pages of its libraries.
        std::printf("step %s %ld %ld %zu %ld\n", stepName, rss, peak,
                    (heap.uordblks + heap.hblkhd) / 1024, StatusKiB("RssAnon:"));
        std::fflush(stdout);
        ResetPeak();
    };
    step("startup");

    // Files of about 40 characters with their folder; made as empty files on tmpfs, the
    // names made one at a time so that only the window holds them all.
    const std::vector<CString> names = MakeBenchNames(1000);
    const CString folder = CString::FromUtf8(files.path + "/");
    std::size_t chars = 0;
    // Fewer only to look into where the memory goes, with a heap profiler.
    const char* filesWanted = std::getenv("KELVANE_WHOLE_PATH_FILES");
    const int count = filesWanted ? std::atoi(filesWanted) : kMillion;
    for (int i = 0; i < count; ++i)
    {
        const CString path = folder + names[static_cast<std::size_t>(i % 1000)].Left(14) +
                             CString::FromUtf8(" " + std::to_string(i));
        const int fd = ::open(path.ToUtf8().c_str(), O_CREAT | O_WRONLY | O_EXCL, 0644);
        if (fd < 0)
            return 2;
        ::close(fd);
        chars += static_cast<std::size_t>(path.GetLength());
        dialog->AddFile(path);
    }
    std::printf("path-chars %zu\n", chars / static_cast<std::size_t>(std::max(1, count)));
    dialog->UpdateLists();
    dialog->FinishPreview();
    QApplication::processEvents();
    step("list");

    dialog->AddRule(
        std::make_unique<CReplaceRule>("^(IMG|DSC)_?([0-9]+)", "Photo \\2", true, false, false));
    dialog->AddRule(std::make_unique<CNumberRule>(1, 1, 7, CropRight, 0));
    dialog->FinishPreview();
    QApplication::processEvents();
    step("preview");

    dialog->OnSortByBefore();
    if (!WaitFor([&] { return dialog->IsPreviewDone(); }))
        return 3;
    step("sort");

    dialog->OnRenameFiles();
    if (!WaitForPlan(*dialog))
        return 4;
    step("plan");

    dialog->ConfirmDlg()->m_renameButton->click();
    QApplication::processEvents();
    if (prompter.m_messages.empty() ||
        prompter.m_messages.back().m_text != QStringLiteral("All files renamed..."))
        return 5;
    dialog->OnClearAllFiles();
    WaitFor([&] { return !dialog->ConfirmDlg() || !dialog->ConfirmDlg()->isVisible(); });
    step("run");
    dialog->OnUndoLastRename();
    if (!WaitForPlan(*dialog))
        return 6;
    step("undo_plan");
    dialog->ConfirmDlg()->m_renameButton->click();
    QApplication::processEvents();
    if (prompter.m_messages.back().m_text != QStringLiteral("The last rename was undone."))
        return 7;
    WaitFor([&] { return !dialog->ConfirmDlg() || !dialog->ConfirmDlg()->isVisible(); });
    step("undo");

    dialog->OnRenameHistory();
    if (!WaitFor([&] { return dialog->HistoryDlg() && dialog->HistoryDlg()->isVisible(); }))
        return 8;
    step("history");
    dialog->HistoryDlg()->reject();
    WaitFor([&] { return !dialog->HistoryDlg() || !dialog->HistoryDlg()->isVisible(); });
    dialog->OnClearAllFiles();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    step("after");
    std::printf("done\n");
    std::fflush(stdout);
    return 0;
}

// The memory of the whole path at 1,000,000 files of about 40 characters: the list, the
// preview of a regular-expression Replace and a Number rule, a sort, the plan in the
// confirmation window, the run on tmpfs, the undo and the history window. It runs in a
// process of its own, so that the peak is its own; the measure of what is given back is
// what the process holds once the list is empty and the windows are closed, against what
// it held when its window had just opened.
void BM_WholePathMemoryMillion(benchmark::State& state)
{
    if (std::getenv("KELVANE_WHOLE_PATH_CHILD"))
        std::_Exit(RunWholePath());
    char self[PATH_MAX] = {};
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (length <= 0)
    {
        state.SkipWithError("cannot find this program");
        return;
    }
    struct Step
    {
        long rss = 0;
        long peak = 0;
        long heap = 0;
        long anon = 0;
    };
    std::map<std::string, Step> steps;
    long pathChars = 0;
    bool done = false;
    for (auto _ : state)
    {
        const std::string command = std::string("KELVANE_WHOLE_PATH_CHILD=1 '") + self +
                                    "' --benchmark_filter=^BM_WholePathMemoryMillion/ 2>/dev/null";
        FILE* child = ::popen(command.c_str(), "r");
        char line[256];
        while (child && std::fgets(line, sizeof(line), child))
        {
            char stepName[64] = {};
            Step step;
            if (std::sscanf(line, "step %63s %ld %ld %ld %ld", stepName, &step.rss, &step.peak,
                            &step.heap, &step.anon) == 5)
                steps[stepName] = step;
            std::sscanf(line, "path-chars %ld", &pathChars);
            done = done || std::string(line) == "done\n";
        }
        const int status = child ? ::pclose(child) : -1;
        if (!done || status != 0)
        {
            state.SkipWithError(
                ("the measuring process failed, status " + std::to_string(WEXITSTATUS(status)))
                    .c_str());
            return;
        }
    }
    const auto mb = [](long kib) { return static_cast<double>(kib) / 1024; };
    long peak = 0;
    for (const auto& [stepName, step] : steps)
    {
        peak = std::max(peak, step.peak);
        if (stepName != "after")
            state.counters[stepName + "_peak_mb"] = mb(step.peak);
    }
    const long startup = steps["startup"].rss;
    const long after = steps["after"].rss;
    state.counters["after_heap_in_use_mb"] = mb(steps["after"].heap);
    state.counters["startup_anon_mb"] = mb(steps["startup"].anon);
    state.counters["after_anon_mb"] = mb(steps["after"].anon);
    state.counters["startup_mb"] = mb(startup);
    state.counters["peak_rss_mb"] = mb(peak);
    state.counters["after_mb"] = mb(after);
    state.counters["after_vs_startup"] = static_cast<double>(after) / static_cast<double>(startup);
    state.counters["path_chars"] = static_cast<double>(pathChars);
}
BENCHMARK(BM_WholePathMemoryMillion)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
