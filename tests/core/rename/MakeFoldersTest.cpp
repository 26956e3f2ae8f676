#include "files/FileSystemCalls.h"
#include "journal/JournalReader.h"
#include "rename/PlanDisk.h"
#include "rename/RenamePlan.h"
#include "rename/RenameRun.h"
#include "session/RenameSession.h"
#include "tests/support/FuseMount.h"
#include "tests/support/KillingCalls.h"
#include "tests/support/PathMapRule.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>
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

struct FileSystem
{
    const char* m_pszName;
    std::optional<FuseKind> m_kind; // none: tmpfs
};

void PrintTo(const FileSystem& fs, std::ostream* out)
{
    *out << fs.m_pszName;
}

bool IsFolder(const std::string& path)
{
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

CRenameSession Session(const CTempFolder& folder, const CTempFolder& history,
                       const Renames& renames)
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

RenamePlanOptions MakeFolders()
{
    RenamePlanOptions options;
    options.m_bMakeFolders = true;
    return options;
}

void ExpectAllOK(const CRenamePlan& plan)
{
    ASSERT_FALSE(plan.empty());
    for (const RenamePlanEntry& entry : plan)
        ASSERT_EQ(entry.m_status, StatusOK)
            << entry.m_strOldPath.ToUtf8() << ": " << entry.m_strReason.ToUtf8();
}

// The undo of the session's last rename, run; the folders it kept.
std::vector<std::string> Undo(const CRenameSession& session)
{
    const std::optional<JournalBatch> batch = session.ReadLastRename();
    EXPECT_TRUE(batch.has_value());
    if (!batch)
        return {};
    CRenamePlan undo = session.PlanUndo(*batch);
    ExpectAllOK(undo);
    std::size_t skipped = 0;
    const SessionRunResult run = session.RunUndo(&undo, batch->m_strId, {}, &skipped);
    EXPECT_EQ(run.m_state, SessionRunDone) << run.m_run.m_strError.ToUtf8();
    EXPECT_EQ(skipped, 0u);
    return run.m_run.m_keptFolders;
}

class CMakeFoldersTest : public ::testing::TestWithParam<FileSystem>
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

    CTempFolder m_outer;
    std::optional<CFuseMount> m_mount;
    CTempFolder m_history;
};

// Nested new folders are made, outermost first, once each; undo takes them away again,
// deepest first, and the folder is as it was.
TEST_P(CMakeFoldersTest, NestedFoldersAreMadeAndUndoRemovesThem)
{
    const CTempFolder folder(Root());
    folder.AddFile("a.jpg", "a");
    folder.AddFile("b.jpg", "b");
    folder.AddFile("c.txt", "c");
    const Renames renames = {
        {"a.jpg", "2024/05/a.jpg"}, {"b.jpg", "2024/06/b.jpg"}, {"c.txt", "2024/05/c.txt"}};
    const CRenameSession session = Session(folder, m_history, renames);

    // Without the option the missing folder stays what it was.
    const CRenamePlan refused = session.Plan();
    EXPECT_EQ(refused.GetStatus(0), StatusBadName);
    EXPECT_EQ(refused.GetReason(0).ToUtf8(),
              "The folder " + folder.BytesOf("2024/05") + " does not exist");
    EXPECT_EQ(refused.GetFolders(), nullptr);

    const CRenamePlan plan = session.Plan(MakeFolders());
    ExpectAllOK(plan);
    ASSERT_NE(plan.GetFolders(), nullptr);
    EXPECT_EQ(plan.GetFolders()->m_make, (Names{folder.BytesOf("2024"), folder.BytesOf("2024/05"),
                                                folder.BytesOf("2024/06")}));
    const SessionRunResult run = session.Run(plan, {}, {});
    ASSERT_EQ(run.m_state, SessionRunDone) << run.m_run.m_strError.ToUtf8();
    EXPECT_EQ(folder.Names("2024/05"), (Names{"a.jpg", "c.txt"}));
    EXPECT_EQ(folder.Content("2024/06/b.jpg"), "b");
    const std::optional<JournalBatch> batch = session.ReadLastRename();
    ASSERT_TRUE(batch.has_value());
    EXPECT_EQ(batch->m_strProblem, "");
    EXPECT_EQ(batch->m_madeFolders.size(), 3u);

    EXPECT_EQ(Undo(session), Names{});
    EXPECT_EQ(folder.Names(), (Names{"a.jpg", "b.jpg", "c.txt"}));
}

// Undo removes only what it made, and only once it is empty: a folder that holds another
// file stays, and so does every folder above it, and undo says which.
TEST_P(CMakeFoldersTest, UndoKeepsAMadeFolderThatHoldsSomethingElse)
{
    const CTempFolder folder(Root());
    folder.AddFile("a.jpg", "a");
    folder.AddFile("b.jpg", "b");
    // A swap beside them: the plan has an order, and the ordered run makes folders too. Sizes
    // apart, as a FUSE disk that numbers its files afresh knows them by size and time.
    folder.AddFile("s1", "one");
    folder.AddFile("s2", "second");
    const CRenameSession session =
        Session(folder, m_history,
                {{"a.jpg", "y/05/a.jpg"}, {"s1", "s2"}, {"b.jpg", "y/06/b.jpg"}, {"s2", "s1"}});
    const CRenamePlan plan = session.Plan(MakeFolders());
    ExpectAllOK(plan);
    ASSERT_NE(plan.GetOrder(), nullptr);
    const SessionRunResult run = session.Run(plan, {}, {});
    ASSERT_EQ(run.m_state, SessionRunDone) << run.m_run.m_strError.ToUtf8();
    EXPECT_EQ(folder.Content("s1"), "second");
    folder.AddFile("y/06/mine.txt", "mine");

    EXPECT_EQ(Undo(session), (Names{folder.BytesOf("y/06"), folder.BytesOf("y")}));
    EXPECT_EQ(folder.Names(), (Names{"a.jpg", "b.jpg", "s1", "s2", "y"}));
    EXPECT_EQ(folder.Names("y"), Names{"06"});
    EXPECT_EQ(folder.Names("y/06"), Names{"mine.txt"});
    EXPECT_EQ(folder.Content("s1"), "one");
}

// A folder that another program makes between the plan and the run is used, never
// replaced, and not ours for undo to remove; a file made there instead stops that move
// with the reason, and nothing is overwritten.
TEST_P(CMakeFoldersTest, WhatAnotherProgramMakesMeanwhileIsUsedOrStopsTheMove)
{
    const CTempFolder folder(Root());
    folder.AddFile("a.jpg", "a");
    folder.AddFile("b.jpg", "b");
    const CRenameSession session =
        Session(folder, m_history, {{"a.jpg", "theirs/a.jpg"}, {"b.jpg", "file/b.jpg"}});
    const CRenamePlan plan = session.Plan(MakeFolders());
    ExpectAllOK(plan);
    folder.AddFolder("theirs");
    folder.AddFile("theirs/keep.txt", "keep");
    folder.AddFile("file", "not a folder");

    const SessionRunResult run = session.Run(plan, {}, {});
    ASSERT_EQ(run.m_state, SessionRunFailed);
    EXPECT_EQ(run.m_run.m_nFailed, 1);
    EXPECT_EQ(run.m_run.m_strError.ToUtf8(), folder.BytesOf("file") + " is a file, not a folder");
    EXPECT_EQ(folder.Names("theirs"), (Names{"a.jpg", "keep.txt"}));
    EXPECT_EQ(folder.Content("file"), "not a folder");
    EXPECT_EQ(folder.Content("b.jpg"), "b");
    const std::optional<JournalBatch> batch = session.ReadLastRename();
    ASSERT_TRUE(batch.has_value());
    EXPECT_TRUE(batch->m_madeFolders.empty());

    // Undo takes the file back and leaves the folder, even once it is empty.
    ASSERT_EQ(::unlink(folder.BytesOf("theirs/keep.txt").c_str()), 0);
    EXPECT_EQ(Undo(session), Names{});
    EXPECT_EQ(folder.Names(), (Names{"a.jpg", "b.jpg", "file", "theirs"}));
    EXPECT_TRUE(IsFolder(folder.BytesOf("theirs")));
}

// Runs the plan in a child that is killed at system call `killAt` (0: never); the calls made.
long RunInChild(const CRenameSession& session, const CRenamePlan& plan, long killAt)
{
    int status = 0;
    const long calls = RunPlanKilledInChild(session, plan, killAt, &status);
    EXPECT_NE(status, -1);
    return calls;
}

// Killed at any system call of a run that makes folders, then undone: every file is back
// with its content, and what stays of the folders is at most the one being made when the
// kill came (and those above it), empty, never a file.
TEST_P(CMakeFoldersTest, KilledWhileFoldersAreMadeAndUndoneNothingIsLost)
{
    void* memory = ::mmap(nullptr, sizeof(KillCounter), PROT_READ | PROT_WRITE,
                          MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    g_killCounter = new (memory) KillCounter;
    const Renames renames = {{"a", "n/1/a"}, {"b", "n/1/b"}, {"c", "n/2/c"}, {"d", "m/d"}};
    const Names start{"a", "b", "c", "d"};
    long calls = 0;
    {
        const CTempFolder dry(Root());
        const CTempFolder history;
        for (const std::string& name : start)
            dry.AddFile(name, "content of " + name);
        const CRenameSession session = Session(dry, history, renames);
        calls = RunInChild(session, session.Plan(MakeFolders()), 0);
        ASSERT_EQ(dry.Names(), (Names{"m", "n"}));
    }
    int unrecorded = 0;
    for (long killAt = 1; killAt <= calls; ++killAt)
    {
        SCOPED_TRACE("killed at call " + std::to_string(killAt) + " of " + std::to_string(calls));
        const CTempFolder folder(Root());
        const CTempFolder history;
        for (const std::string& name : start)
            folder.AddFile(name, "content of " + name);
        const CRenameSession session = Session(folder, history, renames);
        const CRenamePlan plan = session.Plan(MakeFolders());
        ExpectAllOK(plan);
        RunInChild(session, plan, killAt);
        std::vector<MadeFolder> recorded;
        if (const std::optional<JournalBatch> batch = session.ReadLastRename())
        {
            recorded = batch->m_madeFolders;
            ASSERT_EQ(batch->m_strProblem, "");
            ASSERT_EQ(session.MendStranded(*batch).m_problems, Names{});
            CRenamePlan undo = session.PlanUndo(*batch);
            std::size_t skipped = 0;
            if (!undo.empty())
            {
                EXPECT_EQ(session.RunUndo(&undo, batch->m_strId, {}, &skipped).m_state,
                          SessionRunDone);
            }
        }
        for (const std::string& name : start)
            EXPECT_EQ(folder.Content(name), "content of " + name);
        Names left = folder.Names();
        std::erase_if(left, [&](const std::string& name)
                      { return std::find(start.begin(), start.end(), name) != start.end(); });
        if (!left.empty())
            ++unrecorded;
        // A folder on record as made stays only above one that is not.
        for (const MadeFolder& made : recorded)
        {
            if (IsFolder(made.m_strPath))
            {
                EXPECT_NE(folder.Names(made.m_strPath.substr(folder.Bytes().size() + 1)), Names{})
                    << made.m_strPath;
            }
        }
        // No file of the batch is anywhere else.
        for (const std::string& top : left)
        {
            ASSERT_TRUE(IsFolder(folder.BytesOf(top))) << top;
            for (const std::string& below : folder.Names(top))
            {
                EXPECT_TRUE(IsFolder(folder.BytesOf(top + "/" + below))) << below;
                EXPECT_EQ(folder.Names(top + "/" + below), Names{});
            }
        }
    }
    ::munmap(memory, sizeof(KillCounter));
    g_killCounter = nullptr;
    std::cout << "[ kills   ] " << GetParam().m_pszName << ": " << calls << " kills, " << unrecorded
              << " left a folder whose making was not recorded\n";
}

INSTANTIATE_TEST_SUITE_P(FileSystems, CMakeFoldersTest,
                         ::testing::Values(FileSystem{"tmpfs", std::nullopt},
                                           FileSystem{"ext4", FuseKind::Ext4},
                                           FileSystem{"bindfs", FuseKind::Bindfs},
                                           FileSystem{"exfat", FuseKind::Exfat},
                                           FileSystem{"fusefat", FuseKind::Fat}),
                         [](const ::testing::TestParamInfo<FileSystem>& info)
                         { return std::string(info.param.m_pszName); });

// What the plan makes of a missing folder with the option: judged by the folder above that
// exists, or "Bad name" where something stands in the way.
TEST(MakeFoldersPlanTest, MissingFoldersAreJudgedByTheFolderAboveThatExists)
{
    const CTempFolder folder;
    folder.AddFile("a", "a");
    folder.AddFile("x", "a file");
    const std::string longName(256, 'n');
    struct Case
    {
        std::string m_strTo;
        RenameStatus m_status;
        std::string m_strReason;  // with the option
        std::string m_strWithout; // without it
    };
    const std::vector<Case> cases = {
        {"new/deeper/a", StatusOK, "",
         "The folder " + folder.BytesOf("new/deeper") + " does not exist"},
        {"x/a", StatusBadName, folder.BytesOf("x") + " is a file, not a folder",
         folder.BytesOf("x") + " is not a folder"},
        {"x/sub/a", StatusBadName, folder.BytesOf("x") + " is a file, not a folder",
         "The folder " + folder.BytesOf("x/sub") + " does not exist"},
        {"new/" + longName + "/a", StatusBadName, "Longer than the 255 bytes a name may have here",
         "The folder " + folder.BytesOf("new/" + longName) + " does not exist"},
    };
    for (const Case& each : cases)
    {
        SCOPED_TRACE(each.m_strTo.substr(0, 20));
        const CRenameSession session = Session(folder, folder, {{"a", each.m_strTo}});
        const CRenamePlan plan = session.Plan(MakeFolders());
        EXPECT_EQ(plan.GetStatus(0), each.m_status);
        EXPECT_EQ(plan.GetReason(0).ToUtf8(), each.m_strReason);
        EXPECT_EQ(plan.GetFolders() != nullptr, each.m_status == StatusOK);
        const CRenamePlan without = session.Plan();
        EXPECT_EQ(without.GetStatus(0), StatusBadName);
        EXPECT_EQ(without.GetReason(0).ToUtf8(), each.m_strWithout);
    }
    EXPECT_EQ(folder.Names(), (Names{"a", "x"}));
}

// A disk whose folder /locked exists but takes no new names, and /open does; nothing below
// either is there.
class CLockedDisk : public CPlanDisk
{
public:
    explicit CLockedDisk(int noWrite) : m_nNoWrite(noWrite) {}

    bool Exists(const CString&) override { return false; }
    bool IsSameFile(const CString&, const CString&) override { return false; }
    PlanFolder GetFolder(const CString& path) override
    {
        PlanFolder folder;
        const std::string bytes = path.ToUtf8();
        if (bytes == "/locked")
            folder.m_nNoWrite = m_nNoWrite;
        else if (bytes != "/" && bytes != "/open")
            folder.m_state = FolderMissing;
        return folder;
    }
    bool IsFolder(const CString&) override { return false; }

private:
    int m_nNoWrite;
};

// The rights that count are those of the nearest folder that exists, where the first new
// folder is made; the plan says which folder that is.
TEST(MakeFoldersPlanTest, TheNearestFolderThatExistsMustTakeNewNames)
{
    for (const auto& [noWrite, reason] : std::vector<std::pair<int, std::string>>{
             {EACCES, "No permission to move files into /locked"},
             {EROFS, "The folder /locked is on a file system that is read-only"}})
    {
        CLockedDisk disk(noWrite);
        CStringList files;
        files.AddTail("/open/a");
        files.AddTail("/open/b");
        const CRuleList rules =
            PathMapRules(Renames{{"/open/a", "/locked/new/deeper/a"}, {"/open/b", "/open/x/b"}});
        const CRenamePlan plan = PlanRenames(files, ScopeFullPath, rules, disk, MakeFolders());
        EXPECT_EQ(plan.GetStatus(0), StatusBadName);
        EXPECT_EQ(plan.GetReason(0).ToUtf8(), reason);
        EXPECT_EQ(plan.GetStatus(1), StatusOK);
        ASSERT_NE(plan.GetFolders(), nullptr);
        EXPECT_EQ(plan.GetFolders()->m_make, Names{"/open/x"});
    }
}

} // namespace
