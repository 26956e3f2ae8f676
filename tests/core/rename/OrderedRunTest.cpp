#include "files/FileSystemCalls.h"
#include "journal/JournalReader.h"
#include "journal/StrandedSteps.h"
#include "rename/RenamePlan.h"
#include "rename/RenameRun.h"
#include "session/RenameSession.h"
#include "tests/support/FileSystemCallsGuard.h"
#include "tests/support/FuseMount.h"
#include "tests/support/KillingCalls.h"
#include "tests/support/PathMapRule.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <iterator>
#include <map>
#include <new>
#include <optional>
#include <random>
#include <signal.h>
#include <stop_token>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{

using Renames = std::vector<std::pair<std::string, std::string>>; // relative to the folder
using Names = std::vector<std::string>;
using Tree = std::map<std::string, std::string>; // path → content, "/" for a folder

constexpr unsigned kSeed = 20261225;

struct FileSystem
{
    const char* m_pszName;
    std::optional<FuseKind> m_kind; // none: tmpfs
};

void PrintTo(const FileSystem& fs, std::ostream* out)
{
    *out << fs.m_pszName;
}

Tree ReadTree(const std::string& root, const std::string& below = {})
{
    Tree tree;
    DIR* dir = ::opendir((below.empty() ? root : root + "/" + below).c_str());
    if (!dir)
        return tree;
    while (const dirent* entry = ::readdir(dir))
    {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = below.empty() ? name : below + "/" + name;
        struct stat status;
        if (::lstat((root + "/" + path).c_str(), &status) == 0 && S_ISDIR(status.st_mode))
        {
            tree[path] = "/";
            tree.merge(ReadTree(root, path));
        }
        else
        {
            std::ifstream in(root + "/" + path, std::ios::binary);
            tree[path] = std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    ::closedir(dir);
    return tree;
}

std::string Numbered(const char* prefix, int number)
{
    char name[32];
    std::snprintf(name, sizeof name, "%s%03d", prefix, number);
    return name;
}

// A batch of moves that depend on each other: swaps, a cycle, shifts up and down, a chain
// and (where the file system keeps what a folder holds) a folder with entries inside, in a
// random order of the list. `files` gets what is made before, folders with a trailing '/'.
Renames MakeBatch(std::mt19937& random, bool folders, int size, std::vector<std::string>* files)
{
    Renames renames;
    const auto file = [&](const std::string& name) { files->push_back(name); };
    for (int i = 0; i < size / 8 + 1; ++i)
    {
        const std::string a = "s" + std::to_string(i) + "a";
        const std::string b = "s" + std::to_string(i) + "b";
        file(a);
        file(b);
        renames.emplace_back(a, b);
        renames.emplace_back(b, a);
    }
    const int cycle =
        std::uniform_int_distribution<int>(2, std::max(2, std::min(50, size)))(random);
    for (int i = 0; i < cycle; ++i)
    {
        file(Numbered("c", i));
        renames.emplace_back(Numbered("c", i), Numbered("c", (i + 1) % cycle));
    }
    const int shift = size / 4 + 2;
    for (int i = 1; i <= shift; ++i)
    {
        file(Numbered("up", i));
        renames.emplace_back(Numbered("up", i), Numbered("up", i + 1));
        file(Numbered("down", i + 1));
        renames.emplace_back(Numbered("down", i + 1), Numbered("down", i));
    }
    file("q1");
    file("q2");
    file("q3");
    renames.insert(renames.end(), {{"q3", "free"}, {"q1", "q2"}, {"q2", "q3"}});
    if (folders)
    {
        files->insert(files->end(),
                      {"box/", "box/in1", "box/in2", "box/deep/", "box/deep/x", "top"});
        renames.insert(renames.end(), {{"box", "crate"},
                                       {"box/in1", "crate/out1"},
                                       {"box/in2", "crate/in2"},
                                       {"box/deep/x", "crate/deep/y"},
                                       {"top", "crate/top"},
                                       {"box/deep", "crate/deep"}});
    }
    std::shuffle(renames.begin(), renames.end(), random);
    return renames;
}

// Each file of its own size: FAT keeps times to two seconds, and where the file system's
// numbers cannot hold, undo knows a file by its size and time of change.
void MakeFiles(const CTempFolder& folder, const std::vector<std::string>& files)
{
    std::size_t size = 0;
    for (const std::string& name : files)
    {
        if (name.ends_with('/'))
            folder.AddFolder(name.substr(0, name.size() - 1));
        else
            folder.AddFile(name, "content of " + name + std::string(++size, '.'));
    }
}

// Where each file of the tree is to be once the renames are made.
Tree Renamed(const Tree& before, const Renames& renames)
{
    std::map<std::string, std::string> moves(renames.begin(), renames.end());
    Tree after;
    for (const auto& [path, content] : before)
    {
        // The deepest renamed entry at or above the path decides, with the rest below it.
        std::string moved = path;
        for (std::size_t end = path.size(); end != std::string::npos;
             end = end == 0 ? std::string::npos : path.rfind('/', end - 1))
        {
            const auto found = moves.find(path.substr(0, end));
            if (found != moves.end())
            {
                moved = found->second + path.substr(end);
                break;
            }
        }
        after[moved] = content;
    }
    return after;
}

class COrderedRunTest : public ::testing::TestWithParam<FileSystem>
{
protected:
    void SetUp() override
    {
        if (GetParam().m_kind)
        {
            m_mount.emplace(*GetParam().m_kind, m_outer.Bytes());
            if (m_mount->GetState() == CFuseMount::Unavailable)
                GTEST_SKIP() << m_mount->Problem();
            ASSERT_TRUE(m_mount->IsMounted()) << m_mount->Problem();
        }
    }

    std::string Root() const { return m_mount ? m_mount->Path() : std::string("/dev/shm"); }
    // fusefat loses what a folder holds when the folder is renamed: the plan refuses it.
    bool Folders() const { return GetParam().m_kind != FuseKind::Fat; }

    CRenameSession Session(const CTempFolder& folder, const CTempFolder& history,
                           const Renames& renames) const
    {
        CRenameSession session(history.Bytes());
        Renames paths;
        for (const auto& [from, to] : renames)
        {
            session.Files().AddTail(folder.PathOf(from));
            paths.emplace_back(folder.BytesOf(from), folder.BytesOf(to));
        }
        session.Rules() = PathMapRules(paths);
        session.SetScope(ScopeFullPath);
        return session;
    }

    static void ExpectAllOK(const CRenamePlan& plan)
    {
        ASSERT_FALSE(plan.empty());
        for (const RenamePlanEntry& entry : plan)
            ASSERT_EQ(entry.m_status, StatusOK)
                << entry.m_strOldPath.ToUtf8() << ": " << entry.m_strReason.ToUtf8();
    }

    // Undo of the last batch, after whatever it left on the way is mended.
    static void Undo(const CRenameSession& session)
    {
        const std::optional<JournalBatch> batch = session.ReadLastRename();
        ASSERT_TRUE(batch.has_value());
        ASSERT_EQ(batch->m_strProblem, "");
        const MendResult mended = session.MendStranded(*batch);
        ASSERT_EQ(mended.m_problems, std::vector<std::string>{});
        CRenamePlan undo = session.PlanUndo(*batch);
        if (undo.empty())
            return; // nothing had moved
        ExpectAllOK(undo);
        std::size_t skipped = 0;
        const SessionRunResult run = session.RunUndo(&undo, batch->m_strId, {}, &skipped);
        EXPECT_EQ(run.m_state, SessionRunDone) << run.m_run.m_strError.ToUtf8();
        EXPECT_EQ(skipped, 0u);
    }

    CTempFolder m_outer;
    std::optional<CFuseMount> m_mount;
};

// Random batches of moves that wait for each other, planned, run and undone on a real disk:
// each file ends under exactly its planned name with its own content, no private name is
// left, and undo gives back the folder as it was.
TEST_P(COrderedRunTest, PermutationsEndWherePlannedAndUndoGivesBackTheFolder)
{
    std::mt19937 random(kSeed);
    std::cout << "[ seed    ] " << kSeed << "\n";
    for (const int size : {8, 40, 120})
    {
        SCOPED_TRACE("batch of about " + std::to_string(size));
        const CTempFolder folder(Root());
        const CTempFolder history;
        std::vector<std::string> files;
        const Renames renames = MakeBatch(random, Folders(), size, &files);
        MakeFiles(folder, files);
        const Tree before = ReadTree(folder.Bytes());
        CRenameSession session = Session(folder, history, renames);
        const CRenamePlan plan = session.Plan();
        ExpectAllOK(plan);
        if (HasFatalFailure())
            return;
        ASSERT_NE(plan.GetOrder(), nullptr);
        const SessionRunResult run = session.Run(plan, {}, {});
        ASSERT_EQ(run.m_state, SessionRunDone) << run.m_run.m_strError.ToUtf8();
        EXPECT_EQ(run.m_nMoved, renames.size());
        EXPECT_EQ(ReadTree(folder.Bytes()), Renamed(before, renames));
        Undo(session);
        EXPECT_EQ(ReadTree(folder.Bytes()), before);
    }
}

// ---- Killed at a random call of the run, then undone ----------------------------------

// Runs the plan with its journal in a child that dies at call `killAt` (0: never); the
// calls it made.
long RunInChild(const CRenameSession& session, const CRenamePlan& plan, long killAt)
{
    int status = 0;
    const long calls = RunPlanKilledInChild(session, plan, killAt, &status);
    EXPECT_TRUE(KilledOrDone(killAt, status)) << "wait status " << status;
    return calls;
}

TEST_P(COrderedRunTest, KilledAtAnyMomentAndUndoneNothingIsLost)
{
    void* memory = ::mmap(nullptr, sizeof(KillCounter), PROT_READ | PROT_WRITE,
                          MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    g_killCounter = new (memory) KillCounter;
    std::mt19937 random(kSeed);
    std::cout << "[ seed    ] " << kSeed << "\n";
    constexpr int kKills = 45; // on each of five file systems
    int kills = 0;
    int stranded = 0; // kills that left a file under a private name
    for (int round = 0; kills < kKills && round < 3 * kKills; ++round)
    {
        const CTempFolder folder(Root());
        const CTempFolder history;
        std::vector<std::string> files;
        const Renames renames = MakeBatch(random, Folders(), 4, &files);
        MakeFiles(folder, files);
        const Tree before = ReadTree(folder.Bytes());
        const CRenameSession session = Session(folder, history, renames);
        const CRenamePlan plan = session.Plan();
        ExpectAllOK(plan);
        if (HasFatalFailure())
            break;
        // A dry run counts the calls; the kill comes at a random one of them.
        long calls = 0;
        {
            const CTempFolder dry(Root());
            MakeFiles(dry, files);
            const CTempFolder dryHistory;
            const CRenameSession drySession = Session(dry, dryHistory, renames);
            calls = RunInChild(drySession, drySession.Plan(), 0);
        }
        const long killAt = std::uniform_int_distribution<long>(1, std::max(1L, calls))(random);
        SCOPED_TRACE("killed at call " + std::to_string(killAt) + " of " + std::to_string(calls));
        RunInChild(session, plan, killAt);
        ++kills;
        if (const std::optional<JournalBatch> batch = session.ReadLastRename())
        {
            for (const StrandedItem& item : FindStranded(*batch))
            {
                if (!item.m_bCycle)
                    continue;
                ++stranded;
                // The history names the file under the private name and where it belongs.
                const std::vector<HistoryItem> history =
                    session.DescribeHistory(session.ReadHistory());
                ASSERT_FALSE(history.empty());
                EXPECT_NE(history[0].m_strState.find(item.m_strPath +
                                                     " holds the file that "
                                                     "belongs at " +
                                                     item.m_strTarget),
                          std::string::npos)
                    << history[0].m_strState;
            }
        }
        Undo(session);
        ASSERT_EQ(ReadTree(folder.Bytes()), before) << "nothing lost, nothing left aside";
    }
    ::munmap(memory, sizeof(KillCounter));
    g_killCounter = nullptr;
    std::cout << "[ kills   ] " << GetParam().m_pszName << ": " << kills << " kills, " << stranded
              << " in the middle of a cycle, nothing lost\n";
    EXPECT_GE(kills, kKills);
}

// ---- What a run does where a move fails, a stop comes, or exchanges are refused -----

// The plan of these renames in a fresh folder of files named as their old names say.
CRenamePlan PlanIn(const CTempFolder& folder, const Renames& renames)
{
    CStringList files;
    Renames paths;
    for (const auto& [from, to] : renames)
    {
        if (!folder.Content(from))
            folder.AddFile(from, "content of " + from);
        files.AddTail(folder.PathOf(from));
        paths.emplace_back(folder.BytesOf(from), folder.BytesOf(to));
    }
    return PlanRenames(files, ScopeFullPath, PathMapRules(paths));
}

std::string g_failInto; // the move whose target ends so fails, once
bool g_refuseExchange = false;

int FailingRenameat2(int from, const char* a, int to, const char* b, unsigned int flags)
{
    if ((flags & RENAME_EXCHANGE) && g_refuseExchange)
        return errno = EINVAL, -1;
    if (!g_failInto.empty() && std::string_view(b).ends_with(g_failInto))
    {
        g_failInto.clear();
        return errno = EACCES, -1;
    }
    return ::renameat2(from, a, to, b, flags);
}

TEST(OrderedRunTest, AFailureInAChainTakesItsMovesBackAndKeepsTheOthers)
{
    FileSystemCalls calls = SystemFileSystemCalls();
    calls.m_renameat2 = FailingRenameat2;
    const CFileSystemCallsGuard guard(calls);
    const CTempFolder folder("/dev/shm");
    // A swap, a shift of three whose last move fails, and a cycle: the chain's steps lie
    // apart, between the swap's and the cycle's.
    const Renames renames = {{"s1", "s2"}, {"s2", "s1"}, {"n1", "n2"}, {"n2", "n3"},
                             {"n3", "n4"}, {"c1", "c2"}, {"c2", "c3"}, {"c3", "c1"}};
    const CRenamePlan plan = PlanIn(folder, renames);
    ASSERT_TRUE(PlanIsAllOK(plan));
    const Tree before = ReadTree(folder.Bytes());
    g_failInto = "/n2"; // n1 → n2, after n3 → n4 and n2 → n3
    std::vector<std::size_t> reversed;
    RenameRunOptions options;
    options.m_reversed = [&](std::size_t index) { reversed.push_back(index); };
    const RenameRunResult result = RunRenames(plan, options);
    EXPECT_EQ(result.m_nFailed, 2);
    EXPECT_EQ(result.m_strError.ToUtf8(),
              "Permission denied; the 2 moves made before it in its chain were taken back");
    EXPECT_EQ(result.m_nReversed, 2u);
    EXPECT_EQ(reversed, (std::vector<std::size_t>{3, 4}));
    EXPECT_EQ(result.m_nMoved, 5u);
    for (std::size_t i = 0; i < renames.size(); ++i)
        EXPECT_EQ(WasMoved(result, i), i < 2 || i > 4) << i;
    Tree expected = before;
    std::swap(expected["s1"], expected["s2"]);
    expected["c1"] = before.at("c3");
    expected["c2"] = before.at("c1");
    expected["c3"] = before.at("c2");
    EXPECT_EQ(ReadTree(folder.Bytes()), expected) << "the chain back as it was, the others made";

    // The same inside a cycle: its file comes back from the private name.
    const CTempFolder cycle("/dev/shm");
    const CRenamePlan cyclePlan = PlanIn(cycle, {{"a", "b"}, {"b", "c"}, {"c", "a"}});
    const Tree cycleBefore = ReadTree(cycle.Bytes());
    g_failInto = "/b"; // the last move of the cycle, out of the private name
    const RenameRunResult cycleResult = RunRenames(cyclePlan);
    EXPECT_EQ(cycleResult.m_nMoved, 0u);
    EXPECT_EQ(cycleResult.m_nReversed, 3u);
    EXPECT_EQ(ReadTree(cycle.Bytes()), cycleBefore) << "nothing under a private name";
}

TEST(OrderedRunTest, AStopWaitsForTheCycleToClose)
{
    // y → z, the free end of the chain, then the cycle (to a private name, two moves, out of
    // it), then x → y. A stop asked before the cycle's first step stops there; one asked
    // inside it lets the cycle close first.
    for (const auto& [stopAt, moved] : {std::pair{2, 1u}, std::pair{3, 4u}, std::pair{5, 4u}})
    {
        SCOPED_TRACE("stop asked at step " + std::to_string(stopAt));
        const CTempFolder folder("/dev/shm");
        const CRenamePlan plan =
            PlanIn(folder, {{"a", "b"}, {"b", "c"}, {"c", "a"}, {"x", "y"}, {"y", "z"}});
        ASSERT_TRUE(PlanIsAllOK(plan));
        std::stop_source stop;
        int steps = 0;
        RenameRunOptions options;
        options.m_stop = stop.get_token();
        options.m_progress = [&](std::size_t, std::size_t, const CString&)
        {
            if (++steps == stopAt)
                stop.request_stop();
        };
        const RenameRunResult result = RunRenames(plan, options);
        EXPECT_TRUE(result.m_bStopped);
        EXPECT_EQ(result.m_nMoved, moved);
        EXPECT_EQ(folder.Content("z"), "content of y");
        EXPECT_EQ(folder.Content("a"), moved == 4 ? "content of c" : "content of a");
        EXPECT_EQ(folder.Names().size(), 5u) << "nothing under a private name";
    }
}

TEST(OrderedRunTest, WhereExchangesAreRefusedAPairGoesThroughAPrivateName)
{
    FileSystemCalls calls = SystemFileSystemCalls();
    calls.m_renameat2 = FailingRenameat2;
    const CFileSystemCallsGuard guard(calls);
    for (const bool refused : {false, true})
    {
        SCOPED_TRACE(refused ? "refused" : "exchanged");
        g_refuseExchange = refused;
        const CTempFolder folder("/dev/shm");
        const CRenamePlan plan = PlanIn(folder, {{"a", "b"}, {"b", "a"}});
        ASSERT_NE(plan.GetOrder(), nullptr);
        ASSERT_EQ(plan.GetOrder()->m_steps.size(), 1u);
        EXPECT_EQ(plan.GetOrder()->m_steps[0].m_kind, StepExchange);
        std::vector<MoveStepKind> announced;
        RenameRunOptions options;
        options.m_step = [&](std::size_t, const MoveStep* steps, std::size_t count)
        {
            for (std::size_t i = 0; i < count; ++i)
                announced.push_back(steps[i].m_kind);
            return true;
        };
        EXPECT_EQ(RunRenames(plan, options).m_nFailed, -1);
        EXPECT_EQ(folder.Content("a"), "content of b");
        EXPECT_EQ(folder.Content("b"), "content of a");
        EXPECT_EQ(folder.Names(), (Names{"a", "b"}));
        const std::vector<MoveStepKind> expected =
            refused ? std::vector<MoveStepKind>{MoveStepExchange, MoveStepPrivate}
                    : std::vector<MoveStepKind>{MoveStepExchange};
        EXPECT_EQ(announced, expected);
    }
    g_refuseExchange = false;
}

INSTANTIATE_TEST_SUITE_P(FileSystems, COrderedRunTest,
                         ::testing::Values(FileSystem{"tmpfs", std::nullopt},
                                           FileSystem{"ext4", FuseKind::Ext4},
                                           FileSystem{"bindfs", FuseKind::Bindfs},
                                           FileSystem{"exfat", FuseKind::Exfat},
                                           FileSystem{"fusefat", FuseKind::Fat}),
                         [](const ::testing::TestParamInfo<FileSystem>& info)
                         { return std::string(info.param.m_pszName); });

} // namespace
