#include "bench/Baseline.h"
#include "bench/BenchNames.h"
#include "journal/FileIdentity.h"
#include "journal/JournalReader.h"
#include "journal/JournalWriter.h"
#include "journal/UndoPlan.h"
#include "mainwnd/CommandLine.h"
#include "mainwnd/HistoryDlg.h"
#include "mainwnd/MainDlg.h"
#include "parallel/RunInChunks.h"
#include "widgets/ListView.h"
#include "widgets/QtPrompter.h"
#include "rename/ConfirmDlg.h"
#include "res/ResourceIds.h"
#include "rules/CaseRule.h"
#include "rules/CropRule.h"
#include "rules/ReplaceRule.h"
#include "tests/support/ScriptedPrompter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{

constexpr int kFiles = 100000;

double SecondsPerIteration(const benchmark::State& state, const QElapsedTimer& clock)
{
    return static_cast<double>(clock.nsecsElapsed()) / 1e9 /
           static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
}

void EnsureApplication()
{
    static QApplication* app = []
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "kelvane_bench";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    (void)app;
}

void AddChain(CRuleList& rules)
{
    rules.Add(std::make_unique<CReplaceRule>("([0-9]+)", "#\\1", true, false, false));
    rules.Add(std::make_unique<CCropRule>(CropLeft, 2, 1));
    rules.Add(std::make_unique<CCaseRule>(CaseWord));
}

std::vector<CString> BenchPaths()
{
    std::vector<CString> paths;
    for (const CString& name : MakeBenchNames(kFiles))
        paths.push_back(CString("/home/ann/Pictures/2026/") + name);
    return paths;
}

// The same "Before" and "After" texts with no window: the floor for a refresh.
void BM_PreviewTextsNoWindow(benchmark::State& state)
{
    const std::vector<CString> paths = BenchPaths();
    CRuleList rules;
    AddChain(rules);
    QElapsedTimer clock;
    clock.start();
    for (auto _ : state)
    {
        std::vector<CString> before;
        std::vector<CString> after;
        before.reserve(paths.size());
        after.reserve(paths.size());
        for (const CString& path : paths)
        {
            before.push_back(GetScopePart(path, ScopeName));
            after.push_back(rules.Apply(before.back()));
        }
        benchmark::DoNotOptimize(after.data());
    }
    KeepBaseline("PreviewTextsNoWindow", SecondsPerIteration(state, clock));
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_PreviewTextsNoWindow)->Unit(benchmark::kMillisecond);

// Against BM_PreviewTextsNoWindow, registered before it.
void BM_RefreshPreview(benchmark::State& state)
{
    EnsureApplication();
    CQtPrompter prompter;
    CMainDlg dialog(prompter);
    dialog.Create();
    dialog.show();
    for (const CString& path : BenchPaths())
        dialog.AddFile(path);
    dialog.AddRule(std::make_unique<CReplaceRule>("([0-9]+)", "#\\1", true, false, false));
    dialog.AddRule(std::make_unique<CCropRule>(CropLeft, 2, 1));
    dialog.AddRule(std::make_unique<CCaseRule>(CaseWord));
    dialog.UpdateLists(); // the rows exist before the timing starts
    QApplication::processEvents();
    QElapsedTimer clock;
    clock.start();
    for (auto _ : state)
    {
        dialog.UpdateLists();
        QApplication::processEvents(); // the view repaints what changed
    }
    ReportVsBaseline(state, "PreviewTextsNoWindow", SecondsPerIteration(state, clock));
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_RefreshPreview)->Unit(benchmark::kMillisecond);

// A million paths of about 40 characters, made without holding them all as CStrings: the
// measure of memory must see the window's own use, not the benchmark's.
using AddPath = std::function<void(const CString&)>;

void AddMillionPaths(const AddPath& add)
{
    const std::vector<CString> names = MakeBenchNames(1000);
    for (int i = 0; i < 1'000'000; ++i)
        add(CString("/home/ann/") + names[static_cast<std::size_t>(i % 1000)] +
            CString::FromUtf8(" " + std::to_string(i / 1000)));
}

// A shown window holding the paths and the chain, with "After" worked out once.
struct CFilledWindow
{
    CFilledWindow(const std::function<void(const AddPath&)>& addPaths, bool slowRule)
    {
        dialog.Create();
        dialog.show();
        addPaths([this](const CString& path) { dialog.AddFile(path); });
        if (slowRule)
            dialog.AddRule(std::make_unique<CReplaceRule>("(a+)+$", "x", true, false, false));
        else
        {
            dialog.AddRule(std::make_unique<CReplaceRule>("([0-9]+)", "#\\1", true, false, false));
            dialog.AddRule(std::make_unique<CCropRule>(CropLeft, 2, 1));
            dialog.AddRule(std::make_unique<CCaseRule>(CaseWord));
        }
        dialog.UpdateLists();
        dialog.FinishPreview();
        QApplication::processEvents();
    }

    // From the change until the last row shows its new name, the window's thread running
    // its event loop all the while.
    double RefreshSeconds()
    {
        QElapsedTimer clock;
        clock.start();
        dialog.UpdateLists();
        while (!dialog.IsPreviewDone())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QApplication::processEvents();
        return static_cast<double>(clock.nsecsElapsed()) / 1e9;
    }

    bool applicationMade = (EnsureApplication(), true); // before any window
    CQtPrompter prompter;
    CMainDlg dialog{prompter};
};

// A refresh of a million rows with a regular expression, a Crop and a Case rule, once on
// every core and once on one (the baseline), in the same run.
void BM_RefreshPreviewMillion(benchmark::State& state)
{
    CFilledWindow window(AddMillionPaths, false);
    const int cores = WorkerCount();
    double oneWorker = 0;
    double allWorkers = 0;
    for (auto _ : state)
    {
        window.dialog.SetPreviewWorkers(1);
        oneWorker += window.RefreshSeconds();
        window.dialog.SetPreviewWorkers(0);
        const double seconds = window.RefreshSeconds();
        allWorkers += seconds;
        state.SetIterationTime(seconds);
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["one_worker_ms"] = 1000 * oneWorker / runs;
    state.counters["all_workers_ms"] = 1000 * allWorkers / runs;
    state.counters["cores"] = cores;
    state.counters["speedup"] = oneWorker / allWorkers;
    state.counters["speedup_per_core"] = oneWorker / allWorkers / cores;
    state.counters["vs_baseline"] = allWorkers / oneWorker;
    state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(BM_RefreshPreviewMillion)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The longest gap between the ticks of a timer due every millisecond, while it runs: how
// long the window's event loop was kept from answering.
class CStallWatch
{
public:
    CStallWatch()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout,
                         [this]
                         {
                             const qint64 now = m_clock.nsecsElapsed();
                             m_nWorst = std::max(m_nWorst, now - m_nLast);
                             m_nLast = now;
                         });
    }
    void Start()
    {
        m_clock.start();
        m_nLast = 0;
        m_timer.start(1);
    }
    void Stop() { m_timer.stop(); }
    double WorstMs() const { return static_cast<double>(m_nWorst) / 1e6; }

private:
    QElapsedTimer m_clock;
    QTimer m_timer;
    qint64 m_nLast = 0;
    qint64 m_nWorst = 0;
};

// The longest the window's event loop is kept from a timer due every millisecond while a
// refresh runs: a million rows with the chain (0), or 100,000 names on which "(a+)+$"
// backtracks (1).
void BM_EventLoopStall(benchmark::State& state)
{
    const bool slow = state.range(0) == 1;
    const auto addSlowNames = [](const AddPath& add)
    {
        for (int i = 0; i < 100'000; ++i)
            add(CString::FromUtf8("/p/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!_" + std::to_string(i)));
    };
    auto window = slow ? std::make_unique<CFilledWindow>(addSlowNames, true)
                       : std::make_unique<CFilledWindow>(AddMillionPaths, false);
    CStallWatch stalls;
    double refresh = 0;
    for (auto _ : state)
    {
        stalls.Start();
        refresh += window->RefreshSeconds();
        stalls.Stop();
    }
    state.counters["max_stall_ms"] = stalls.WorstMs();
    state.counters["refresh_ms"] = 1000 * refresh / static_cast<double>(state.iterations());
}
BENCHMARK(BM_EventLoopStall)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

// A click on "Before" with a million rows: sorted by name, then descending, then back to the
// order of arrival, each until the rows show it, with the longest time the window's event
// loop was kept from a timer due every millisecond. The baseline is std::sort of the same
// million "Before" texts by their bytes, in the same iteration.
void BM_SortMillionByBefore(benchmark::State& state)
{
    CFilledWindow window(AddMillionPaths, false);
    CStallWatch stalls;
    double clicks = 0;
    double baseline = 0;
    for (auto _ : state)
    {
        QElapsedTimer clock;
        clock.start();
        std::vector<std::string> texts;
        texts.reserve(1'000'000);
        for (const CString& path : window.dialog.Files())
            texts.push_back(window.dialog.GetScopePart(path).ToUtf8());
        std::sort(texts.begin(), texts.end());
        benchmark::DoNotOptimize(texts.data());
        baseline += static_cast<double>(clock.nsecsElapsed()) / 1e9;

        double seconds = 0;
        for (int click = 0; click < 3; ++click)
        {
            clock.restart();
            stalls.Start();
            window.dialog.OnSortByBefore();
            while (!window.dialog.IsPreviewDone())
                QApplication::processEvents(QEventLoop::WaitForMoreEvents);
            QApplication::processEvents();
            stalls.Stop();
            seconds += static_cast<double>(clock.nsecsElapsed()) / 1e9;
        }
        if (window.dialog.GetFileOrder() != OrderOfArrival)
        {
            state.SkipWithError("three clicks did not come back to the order of arrival");
            return;
        }
        clicks += seconds / 3;
        state.SetIterationTime(seconds / 3);
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["click_ms"] = 1000 * clicks / runs;
    state.counters["byte_sort_ms"] = 1000 * baseline / runs;
    state.counters["vs_baseline"] = clicks / baseline;
    state.counters["max_stall_ms"] = stalls.WorstMs();
}
BENCHMARK(BM_SortMillionByBefore)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

long PeakResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// The peak memory of a process that shows a million files with their new names. It runs in
// a process of its own, started from this one, so that nothing else measured here counts.
void BM_PeakMemoryMillion(benchmark::State& state)
{
    if (std::getenv("KELVANE_PEAK_CHILD"))
    {
        {
            CFilledWindow window(AddMillionPaths, false);
            window.RefreshSeconds();
            std::printf("peak-kib %ld\n", PeakResidentKiB());
            std::fflush(stdout);
        }
        std::_Exit(0);
    }
    char self[PATH_MAX] = {};
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (length <= 0)
    {
        state.SkipWithError("cannot find this program");
        return;
    }
    long kib = -1;
    for (auto _ : state)
    {
        const std::string command = std::string("KELVANE_PEAK_CHILD=1 '") + self +
                                    "' --benchmark_filter=^BM_PeakMemoryMillion/ 2>/dev/null";
        FILE* child = ::popen(command.c_str(), "r");
        char line[256];
        while (child && std::fgets(line, sizeof(line), child))
            std::sscanf(line, "peak-kib %ld", &kib);
        if (!child || ::pclose(child) != 0 || kib <= 0)
        {
            state.SkipWithError("the measuring process failed");
            return;
        }
    }
    state.counters["peak_rss_mb"] = static_cast<double>(kib) / 1024;
}
BENCHMARK(BM_PeakMemoryMillion)->Iterations(1)->Unit(benchmark::kMillisecond);

int RemoveEntry(const char* path, const struct stat*, int type, struct FTW*)
{
    return type == FTW_DP ? ::rmdir(path) : ::unlink(path);
}

// A folder of empty files with the benchmark's names, kFiles unless told, removed at the end.
struct CBenchFolder
{
    explicit CBenchFolder(int files = kFiles)
    {
        std::string pattern = "/tmp/kelvane-bench-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            return;
        path = pattern;
        for (const CString& name : MakeBenchNames(files))
        {
            const std::string file = path + "/" + std::to_string(made) + " " + name.ToUtf8();
            const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_EXCL, 0644);
            if (fd >= 0)
            {
                ::close(fd);
                ++made;
            }
        }
    }
    CBenchFolder(const CBenchFolder&) = delete;
    CBenchFolder& operator=(const CBenchFolder&) = delete;
    ~CBenchFolder()
    {
        if (!path.empty())
            ::nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }

    std::string path; // empty when it could not be made
    int made = 0;
};

// Dropping a folder of 100,000 files and answering Yes: listing, rows and one refresh.
void BM_AddFolder(benchmark::State& state)
{
    EnsureApplication();
    const CBenchFolder folder;
    if (folder.path.empty())
    {
        state.SkipWithError("no temporary folder");
        return;
    }
    for (auto _ : state)
    {
        CQtPrompter prompter;
        CMainDlg dialog(prompter);
        dialog.Create();
        dialog.show();
        QApplication::processEvents();
        dialog.AddFolderFiles(CString::FromUtf8(folder.path));
        dialog.UpdateLists();
        QApplication::processEvents();
        if (dialog.Files().GetCount() != folder.made)
            state.SkipWithError("not every file was added");
    }
    state.SetItemsProcessed(state.iterations() * folder.made);
}
BENCHMARK(BM_AddFolder)->Unit(benchmark::kMillisecond)->Iterations(3);

// Says Yes to every question, as the user asked about a folder would; the file dialogs are
// cancelled.
class CYesPrompter : public CScriptedPrompter
{
public:
    PromptAnswer MessageBox(QWidget*, const QString&, const QString&, PromptIcon,
                            PromptButtons buttons) override
    {
        return buttons == PromptYesNo ? AnswerYes : AnswerOk;
    }
};

// A folder of a million files dropped and answered Yes, until its rows are in the list, with
// the longest time the window's event loop was kept from a timer due every millisecond
// meanwhile (max_stall_ms). The baseline is the bare reading of the folder's names in the
// same iteration (read_folder_ms).
void BM_AddFolderMillion(benchmark::State& state)
{
    EnsureApplication();
    const CBenchFolder folder(1'000'000);
    if (folder.path.empty() || folder.made != 1'000'000)
    {
        state.SkipWithError("no folder of a million files");
        return;
    }
    CStallWatch stalls;
    double readSeconds = 0;
    double addSeconds = 0;
    for (auto _ : state)
    {
        QElapsedTimer clock;
        clock.start();
        std::size_t names = 0;
        if (DIR* dir = ::opendir(folder.path.c_str()))
        {
            std::vector<std::string> read;
            while (const dirent* entry = ::readdir(dir))
                read.emplace_back(entry->d_name);
            ::closedir(dir);
            names = read.size();
        }
        readSeconds += static_cast<double>(clock.nsecsElapsed()) / 1e9;
        benchmark::DoNotOptimize(names);

        CYesPrompter prompter;
        CMainDlg dialog(prompter);
        dialog.Create();
        dialog.show();
        QApplication::processEvents();
        clock.restart();
        stalls.Start();
        dialog.OnDropFiles({CString::FromUtf8(folder.path)});
        QApplication::processEvents();
        stalls.Stop();
        const double add = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        addSeconds += add;
        state.SetIterationTime(add);
        if (dialog.Files().GetCount() != folder.made)
            state.SkipWithError("not every file was added");
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["max_stall_ms"] = stalls.WorstMs();
    state.counters["read_folder_ms"] = 1000 * readSeconds / runs;
    state.counters["vs_baseline"] = addSeconds / readSeconds;
    state.SetItemsProcessed(state.iterations() * folder.made);
}
BENCHMARK(BM_AddFolderMillion)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// `kelvane FOLDER` with 100,000 files in it, from the command line until the rows are in
// the list and painted (the time), against the bare reading of the folder's names in the
// same iteration (the baseline): the floor that no window can beat. The preview's end is a
// counter too.
void BM_OpenFolderFromCommandLine(benchmark::State& state)
{
    EnsureApplication();
    const CBenchFolder folder;
    if (folder.path.empty())
    {
        state.SkipWithError("no temporary folder");
        return;
    }
    const char* argv[] = {"kelvane", folder.path.c_str()};
    double readSeconds = 0;
    double openSeconds = 0;
    double previewSeconds = 0;
    for (auto _ : state)
    {
        QElapsedTimer clock;
        clock.start();
        std::size_t names = 0;
        if (DIR* dir = ::opendir(folder.path.c_str()))
        {
            std::vector<std::string> read;
            while (const dirent* entry = ::readdir(dir))
                read.emplace_back(entry->d_name);
            ::closedir(dir);
            names = read.size();
        }
        const double read = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        benchmark::DoNotOptimize(names);

        CYesPrompter prompter;
        CMainDlg dialog(prompter);
        dialog.Create();
        dialog.show();
        QApplication::processEvents();
        clock.restart();
        CCommandLine commandLine;
        commandLine.Parse(2, argv);
        dialog.OpenPaths(commandLine.Paths());
        QApplication::processEvents();
        const double open = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        while (!dialog.IsPreviewDone())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        previewSeconds += static_cast<double>(clock.nsecsElapsed()) / 1e9;
        if (dialog.GetItem<CListView>(IDC_FILELIST)->GetItemCount() != folder.made)
            state.SkipWithError("not every file is in the list");
        readSeconds += read;
        openSeconds += open;
        state.SetIterationTime(open);
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["read_folder_ms"] = 1000 * readSeconds / runs;
    state.counters["in_list_ms"] = 1000 * openSeconds / runs;
    state.counters["preview_done_ms"] = 1000 * previewSeconds / runs;
    state.counters["vs_baseline"] = openSeconds / readSeconds;
    state.SetItemsProcessed(state.iterations() * folder.made);
}
BENCHMARK(BM_OpenFolderFromCommandLine)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// A folder holding a million files at the new names of
// a batch whose journal, made by the program's own writer, is in a history folder beside
// them: what Ctrl+Z meets after a rename of a million files. Removed at the end.
struct CUndoneMillion
{
    static constexpr int kCount = 1'000'000;

    CUndoneMillion()
    {
        std::string pattern = "/tmp/kelvane-undo-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            return;
        root = pattern;
        files = root + "/files";
        history = root + "/history";
        if (::mkdir(files.c_str(), 0700) != 0)
            return;
        const std::vector<CString> names = MakeBenchNames(1000);
        const auto name = [&names](int i, const char* prefix) {
            return prefix + std::to_string(i) + " " +
                   names[static_cast<std::size_t>(i % 1000)].ToUtf8();
        };
        for (int i = 0; i < kCount; ++i)
        {
            const int fd = ::open((files + "/" + name(i, "N")).c_str(),
                                  O_CREAT | O_WRONLY | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0)
                return;
            ::close(fd);
        }
        std::string error;
        auto journal = CJournalWriter::Begin(
            history, kCount,
            [&](std::size_t index, JournalEntry* entry)
            {
                const int i = static_cast<int>(index);
                entry->m_strOldPath = files + "/" + name(i, "o");
                entry->m_strNewPath = files + "/" + name(i, "N");
                TakeIdentity(entry->m_strNewPath, entry);
            },
            "", &error);
        if (!journal)
            return;
        journal->End(JournalComplete, kCount);
        ready = true;
    }
    CUndoneMillion(const CUndoneMillion&) = delete;
    CUndoneMillion& operator=(const CUndoneMillion&) = delete;
    ~CUndoneMillion()
    {
        if (!root.empty())
            ::nftw(root.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }

    std::string root;
    std::string files;
    std::string history;
    bool ready = false;
};

// Ctrl+Z after a rename of a million files, until the confirmation window shows the way back
// of every file, with the longest time the window's event loop was kept from a timer due
// every millisecond meanwhile. The baseline is the same plan worked out with no window (the
// journal read whole and every file judged on every core), in the same iteration. Each
// iteration has a main window of its own, so that tearing down the last one's confirmation
// window of a million rows is not counted; `teardown_ms` says what that costs.
void BM_UndoPlanMillion(benchmark::State& state)
{
    EnsureApplication();
    const CUndoneMillion batch;
    if (!batch.ready)
    {
        state.SkipWithError("the files or the journal could not be made");
        return;
    }
    CYesPrompter prompter;
    const auto makeWindow = [&]
    {
        auto dialog = std::make_unique<CMainDlg>(prompter);
        dialog->SetHistoryFolder(batch.history);
        dialog->Create();
        dialog->show();
        QApplication::processEvents();
        return dialog;
    };
    {
        // The first confirmation window of a process loads what every later one shares.
        auto warm = makeWindow();
        warm->OnRenameFiles();
        QApplication::processEvents();
    }
    CStallWatch stalls;
    double window = 0;
    double baseline = 0;
    double teardown = 0;
    for (auto _ : state)
    {
        QElapsedTimer clock;
        clock.start();
        {
            const std::vector<JournalBatch> heads = ReadHistory(batch.history, JournalHead);
            const JournalBatch whole =
                ReadJournal(JournalPath(batch.history, heads.empty() ? "" : heads[0].m_strId));
            const CRenamePlan plan = PlanUndo(whole);
            if (plan.size() != CUndoneMillion::kCount)
            {
                state.SkipWithError("the plan without a window is not whole");
                return;
            }
        }
        baseline += static_cast<double>(clock.nsecsElapsed()) / 1e9;

        std::unique_ptr<CMainDlg> dialog = makeWindow();
        clock.restart();
        stalls.Start();
        dialog->OnUndoLastRename();
        QApplication::processEvents();
        stalls.Stop();
        const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        window += seconds;
        state.SetIterationTime(seconds);
        CConfirmDlg* confirm = dialog->ConfirmDlg();
        if (!confirm || confirm->m_planListCtrl->GetItemCount() != CUndoneMillion::kCount ||
            !confirm->m_renameButton->isEnabled())
        {
            state.SkipWithError("the confirmation window does not show every file OK");
            return;
        }
        confirm->reject();
        QApplication::processEvents();
        clock.restart();
        dialog.reset();
        teardown += static_cast<double>(clock.nsecsElapsed()) / 1e9;
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["undo_plan_ms"] = 1000 * window / runs;
    state.counters["no_window_ms"] = 1000 * baseline / runs;
    state.counters["vs_baseline"] = window / baseline;
    state.counters["max_stall_ms"] = stalls.WorstMs();
    state.counters["teardown_ms"] = 1000 * teardown / runs;
    state.SetItemsProcessed(state.iterations() * CUndoneMillion::kCount);
}
BENCHMARK(BM_UndoPlanMillion)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

long ResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// Starts the peak of resident memory afresh from what is resident now.
void ResetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Runs this program again for the one benchmark, with `child` set in its environment, and
// gathers the "name value" lines it prints as counters in megabytes (the child prints KiB).
void MeasureInChild(benchmark::State& state, const char* child, const char* filter)
{
    char self[PATH_MAX] = {};
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (length <= 0)
    {
        state.SkipWithError("cannot find this program");
        return;
    }
    for (auto _ : state)
    {
        const std::string command = std::string(child) + "=1 '" + self + "' --benchmark_filter='" +
                                    filter + "' 2>/dev/null";
        FILE* pipe = ::popen(command.c_str(), "r");
        char line[256];
        char name[64];
        long kib = 0;
        int counters = 0;
        while (pipe && std::fgets(line, sizeof(line), pipe))
            if (std::sscanf(line, "kib %63s %ld", name, &kib) == 2)
            {
                state.counters[name] = static_cast<double>(kib) / 1024;
                ++counters;
            }
        if (!pipe || ::pclose(pipe) != 0 || counters == 0)
        {
            state.SkipWithError("the measuring process failed");
            return;
        }
    }
}

void PrintKiB(const char* name, long kib)
{
    std::printf("kib %s %ld\n", name, kib);
    std::fflush(stdout);
}

// Memory of a process that renames a million files through the window (list, plan in the
// confirmation window, run) and then undoes the rename (Ctrl+Z, plan, run), each window
// closed after: resident memory at start-up, after the rename with the list empty, the
// undo's own peak, and after the undo. A process of its own, so that nothing else counts.
void BM_UndoMemoryMillion(benchmark::State& state)
{
    if (!std::getenv("KELVANE_UNDO_MEMORY_CHILD"))
    {
        MeasureInChild(state, "KELVANE_UNDO_MEMORY_CHILD", "^BM_UndoMemoryMillion/");
        return;
    }
    EnsureApplication();
    {
        CUndoneMillion batch; // its files serve as the ones to rename; its journal goes
        if (!batch.ready)
            std::_Exit(1);
        ::nftw(batch.history.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
        CYesPrompter prompter;
        CMainDlg dialog(prompter);
        dialog.SetHistoryFolder(batch.history);
        dialog.Create();
        dialog.show();
        QApplication::processEvents();
        PrintKiB("startup_rss_mb", ResidentKiB());
        if (DIR* dir = ::opendir(batch.files.c_str()))
        {
            while (const dirent* entry = ::readdir(dir))
                if (entry->d_name[0] != '.')
                    dialog.AddFile(CString::FromUtf8(batch.files + "/" + entry->d_name));
            ::closedir(dir);
        }
        dialog.AddRule(std::make_unique<CReplaceRule>("^N", "R", true, false, false));
        dialog.UpdateLists();
        dialog.FinishPreview();
        QApplication::processEvents();
        dialog.OnRenameFiles();
        dialog.RenameFiles();
        if (dialog.Files().GetCount() != 0 || !dialog.ConfirmDlg())
            std::_Exit(2);
        dialog.ConfirmDlg()->reject();
        QApplication::processEvents();
        PrintKiB("after_rename_rss_mb", ResidentKiB());

        ResetPeak();
        dialog.OnUndoLastRename();
        CConfirmDlg* confirm = dialog.ConfirmDlg();
        if (!confirm || confirm->m_planListCtrl->GetItemCount() != CUndoneMillion::kCount)
            std::_Exit(3);
        dialog.RenameFiles();
        dialog.ConfirmDlg()->reject();
        QApplication::processEvents();
        PrintKiB("undo_peak_rss_mb", PeakResidentKiB());
        // The undo's plan is freed on a thread of its own; what stays is what counts.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        PrintKiB("after_undo_rss_mb", ResidentKiB());
    }
    std::_Exit(0);
}
BENCHMARK(BM_UndoMemoryMillion)->Iterations(1)->Unit(benchmark::kMillisecond);

// Memory of opening the history window three times over 10 batches of 100,000 files each:
// the peak while it is read and shown, and what stays once it is closed, against the
// process before the first opening.
void BM_HistoryWindowMemory(benchmark::State& state)
{
    if (!std::getenv("KELVANE_HISTORY_MEMORY_CHILD"))
    {
        MeasureInChild(state, "KELVANE_HISTORY_MEMORY_CHILD", "^BM_HistoryWindowMemory/");
        return;
    }
    EnsureApplication();
    std::string root = "/tmp/kelvane-history-XXXXXX";
    if (!::mkdtemp(root.data()))
        std::_Exit(1);
    const std::string history = root + "/history";
    for (int batch = 0; batch < 10; ++batch)
    {
        std::string error;
        auto journal = CJournalWriter::Begin(
            history, 100'000,
            [&](std::size_t index, JournalEntry* entry)
            {
                const std::string name = std::to_string(batch) + "-" + std::to_string(index);
                entry->m_strOldPath = "/home/ann/Pictures/IMG_" + name + ".jpg";
                entry->m_strNewPath = "/home/ann/Pictures/Holiday " + name + ".jpg";
                entry->m_nDevice = 1;
                entry->m_nInode = index + 1;
            },
            "", &error);
        if (!journal)
            std::_Exit(2);
        journal->End(JournalComplete, 100'000);
    }
    {
        CYesPrompter prompter;
        CMainDlg dialog(prompter);
        dialog.SetHistoryFolder(history);
        dialog.Create();
        dialog.show();
        QApplication::processEvents();
        const long before = ResidentKiB();
        ResetPeak();
        for (int opening = 0; opening < 3; ++opening)
        {
            dialog.OnRenameHistory();
            QApplication::processEvents();
            if (!dialog.HistoryDlg() ||
                dialog.HistoryDlg()->m_historyListCtrl->GetItemCount() != 10)
                std::_Exit(3);
            dialog.HistoryDlg()->reject();
            QApplication::processEvents();
        }
        PrintKiB("before_rss_mb", before);
        PrintKiB("peak_added_mb", PeakResidentKiB() - before);
        PrintKiB("after_added_mb", ResidentKiB() - before);
    }
    ::nftw(root.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    std::_Exit(0);
}
BENCHMARK(BM_HistoryWindowMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
