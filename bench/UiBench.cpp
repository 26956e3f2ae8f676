#include "bench/BenchNames.h"
#include "mainwnd/MainDlg.h"
#include "platform/QtPrompter.h"
#include "rules/CaseRule.h"
#include "rules/CropRule.h"
#include "rules/ReplaceRule.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <fcntl.h>
#include <ftw.h>
#include <string>
#include <unistd.h>

namespace
{

constexpr int kFiles = 100000;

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
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_PreviewTextsNoWindow)->Unit(benchmark::kMillisecond);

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
    for (auto _ : state)
    {
        dialog.UpdateLists();
        QApplication::processEvents(); // the view repaints what changed
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_RefreshPreview)->Unit(benchmark::kMillisecond);

int RemoveEntry(const char* path, const struct stat*, int type, struct FTW*)
{
    return type == FTW_DP ? ::rmdir(path) : ::unlink(path);
}

// Dropping a folder of 100,000 files and answering Yes: listing, rows and one refresh.
void BM_AddFolder(benchmark::State& state)
{
    EnsureApplication();
    std::string folder = "/tmp/kelvane-bench-XXXXXX";
    if (!::mkdtemp(folder.data()))
    {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::vector<CString> names = MakeBenchNames(kFiles);
    int made = 0;
    for (const CString& name : names)
    {
        const std::string path = folder + "/" + std::to_string(made) + " " + name.ToUtf8();
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_EXCL, 0644);
        if (fd >= 0)
        {
            ::close(fd);
            ++made;
        }
    }
    for (auto _ : state)
    {
        CQtPrompter prompter;
        CMainDlg dialog(prompter);
        dialog.Create();
        dialog.show();
        QApplication::processEvents();
        dialog.AddFolderFiles(CString::FromUtf8(folder));
        dialog.UpdateLists();
        QApplication::processEvents();
        if (dialog.Files().GetCount() != made)
            state.SkipWithError("not every file was added");
    }
    state.SetItemsProcessed(state.iterations() * made);
    ::nftw(folder.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}
BENCHMARK(BM_AddFolder)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
