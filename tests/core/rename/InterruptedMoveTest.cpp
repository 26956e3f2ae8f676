#include "files/FileSystemCalls.h"
#include "files/Files.h"
#include "journal/BatchEntries.h"
#include "journal/History.h"
#include "journal/JournalReader.h"
#include "journal/JournalWriter.h"
#include "journal/StrandedSteps.h"
#include "journal/UndoPlan.h"
#include "rename/RenamePlan.h"
#include "rename/RenameRun.h"
#include "tests/support/FileSystemCallsGuard.h"
#include "tests/support/FuseMount.h"
#include "tests/support/KillingCalls.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <iostream>
#include <new>
#include <optional>
#include <ostream>
#include <strings.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

static void PrintTo(FuseKind kind, std::ostream* out)
{
    *out << CFuseMount::Name(kind);
}

namespace
{

using Names = std::vector<std::string>;

// Moves cut short on the file systems that refuse RENAME_NOREPLACE: by another program
// writing into the new name just as it is made, and by the program being killed.
class InterruptedMoveTest : public ::testing::TestWithParam<FuseKind>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_outer.IsValid());
        m_mount.emplace(GetParam(), m_outer.Bytes());
        if (m_mount->GetState() == CFuseMount::Unavailable)
            GTEST_SKIP() << m_mount->Problem();
        ASSERT_TRUE(m_mount->IsMounted()) << m_mount->Problem();
    }

    const std::string& Root() const { return m_mount->Path(); }

    CTempFolder m_outer;
    std::optional<CFuseMount> m_mount;
};

// ---- Another program writes into the new name ---------------------------------------------

std::string g_raceTarget; // the new name the other program writes to, once
std::string g_raceText;

// What a shell's `>` does: opens the name, making it or emptying what is there, and writes.
void WriteAsAnotherProgram()
{
    const std::string target = std::exchange(g_raceTarget, {});
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << target << ": " << std::strerror(errno);
    EXPECT_EQ(::write(fd, g_raceText.data(), g_raceText.size()),
              static_cast<ssize_t>(g_raceText.size()));
    ::close(fd);
}

// The moment the new name is there, by a claim or by a link, the other program writes.
int OpenThenWrite(const char* path, int flags, mode_t mode)
{
    const int fd = ::open(path, flags, mode);
    if (fd >= 0 && (flags & O_EXCL) && path == g_raceTarget)
        WriteAsAnotherProgram();
    return fd;
}

int MknodThenWrite(const char* path, mode_t mode, dev_t device)
{
    const int result = ::mknod(path, mode, device);
    if (result == 0 && path == g_raceTarget)
        WriteAsAnotherProgram();
    return result;
}

int LinkThenWrite(const char* from, const char* to)
{
    const int result = ::link(from, to);
    if (result == 0 && to == g_raceTarget)
        WriteAsAnotherProgram();
    return result;
}

TEST_P(InterruptedMoveTest, WhatAnotherProgramWritesIntoTheNewNameIsKept)
{
    FileSystemCalls calls = SystemFileSystemCalls();
    calls.m_open = OpenThenWrite;
    calls.m_mknod = MknodThenWrite;
    calls.m_link = LinkThenWrite;
    const CFileSystemCallsGuard guard(calls);
    const CTempFolder folder(Root());
    ASSERT_TRUE(folder.IsValid());
    constexpr int kMoves = 100;
    int keptBack = 0;
    for (int i = 0; i < kMoves; ++i)
    {
        SCOPED_TRACE(i);
        const std::string from = "file" + std::to_string(i);
        const std::string to = "new" + std::to_string(i);
        folder.AddFile(from, "ours " + std::to_string(i));
        g_raceTarget = folder.BytesOf(to);
        g_raceText = "theirs " + std::to_string(i);
        CString error;
        const bool moved = MoveFileNoReplace(folder.PathOf(from), folder.PathOf(to), &error);
        EXPECT_TRUE(g_raceTarget.empty()) << "the other program never came";
        // Its data is at the name it wrote to, whichever way the move went.
        EXPECT_EQ(folder.Content(to), g_raceText);
        if (moved)
        {
            // Through a link it wrote into our file by its new name, as it would a moment
            // later: the file system has no claim of ours to write into.
            EXPECT_FALSE(folder.Content(from).has_value());
            continue;
        }
        ++keptBack;
        EXPECT_EQ(error.ToUtf8(),
                  "Another program wrote to " + folder.BytesOf(to) +
                      " while the file was being moved there; what it wrote is kept " +
                      "there, and the file keeps its old name");
        EXPECT_EQ(folder.Content(from), "ours " + std::to_string(i));
    }
    // Claims are taken where links are refused, and only there can a write go astray.
    const bool claims = GetParam() == FuseKind::Exfat || GetParam() == FuseKind::Fat;
    EXPECT_EQ(keptBack, claims ? kMoves : 0);
    Names expected;
    for (int i = 0; i < kMoves; ++i)
    {
        expected.push_back("new" + std::to_string(i));
        if (claims)
            expected.push_back("file" + std::to_string(i));
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folder.Names(), expected) << "nothing else is left";
}

// ---- Killed between two calls, then undone ------------------------------------------------

// Runs the batch with its journal in a child that dies at call `killAt` (0: never); the
// calls it made.
long RunInChild(const CRenamePlan& plan, const std::string& history, long killAt)
{
    int status = 0;
    const long calls = RunKilledInChild(
        killAt,
        [&]
        {
            std::string error;
            auto journal = CJournalWriter::Begin(
                history, plan.size(),
                [&plan](std::size_t index, JournalEntry* entry) { BatchEntry(plan[index], entry); },
                "", &error);
            if (!journal)
                return 3;
            RenameRunOptions options;
            options.m_moved = [&journal](std::size_t index) { journal->Moved(index); };
            options.m_step = [&journal](std::size_t index, const MoveStep* steps, std::size_t count)
            { return journal->Step(index, steps, count); };
            SetFileSystemCalls(KillingCalls());
            const RenameRunResult result = RunRenames(plan, options);
            const bool complete = result.m_nFailed < 0;
            journal->End(complete ? JournalComplete : JournalFailed,
                         complete ? plan.size() : static_cast<std::size_t>(result.m_nFailed));
            journal.reset();
            return complete ? 0 : 4;
        },
        &status);
    // Killed, or done before the call it was to die at.
    EXPECT_TRUE(KilledOrDone(killAt, status)) << "wait status " << status;
    return calls;
}

struct Tally
{
    int m_kills = 0;
    int m_mended = 0;      // kills that left something on the way, which undo put right
    int m_historyTold = 0; // of those, the history's state said so
};

// One kill of a batch at `killAt`, then what the user does: Undo. The folder must be as it
// was, holding nothing else.
void KillAndUndo(const std::string& root,
                 const std::vector<std::pair<std::string, std::string>>& renames, long killAt,
                 bool undoFindsTheFiles, Tally* tally)
{
    const CTempFolder folder(root);
    ASSERT_TRUE(folder.IsValid());
    const CTempFolder history;
    CRenamePlan plan;
    Names before;
    for (const auto& [from, to] : renames)
    {
        folder.AddFile(from, "content of " + from);
        plan.push_back({StatusOK, folder.PathOf(from), folder.PathOf(to), {}});
        before.push_back(from);
    }
    std::sort(before.begin(), before.end());
    RunInChild(plan, history.Bytes(), killAt);
    ++tally->m_kills;

    const std::vector<JournalBatch> batches = ReadHistory(history.Bytes());
    ASSERT_EQ(batches.size(), 1u);
    const JournalBatch& batch = batches[0];
    ASSERT_EQ(batch.m_strProblem, "");
    if (const std::vector<StrandedItem> stranded = FindStranded(batch); !stranded.empty())
    {
        ++tally->m_mended;
        const std::vector<HistoryItem> items = DescribeHistory(batches);
        if (items[0].m_strState.ends_with("; " + DescribeStranded(stranded)))
            ++tally->m_historyTold;
    }
    const MendResult mended = MendStranded(batch);
    EXPECT_EQ(mended.m_problems, Names{});
    // Mended, every file is under its old name or its new one, and nothing else is there.
    const Names after = folder.Names();
    Names where;
    for (const auto& [from, to] : renames)
    {
        const bool atOld = std::count(after.begin(), after.end(), from) != 0;
        const bool atNew = std::count(after.begin(), after.end(), to) != 0;
        EXPECT_NE(atOld, atNew) << from << " is at " << (atOld ? "both" : "neither") << " names";
        where.push_back(atOld ? from : to);
        EXPECT_EQ(folder.Content(where.back()), "content of " + from) << from;
    }
    std::sort(where.begin(), where.end());
    EXPECT_EQ(folder.Names(), where) << "nothing under a private name, no claim left";
    if (!undoFindsTheFiles)
        return;
    CRenamePlan undo = PlanUndo(batch);
    for (const RenamePlanEntry& back : undo)
        EXPECT_EQ(back.m_status, StatusOK)
            << back.m_strOldPath.ToUtf8() << ": " << back.m_strReason.ToUtf8();
    const RenameRunResult result = RunRenames(undo);
    EXPECT_EQ(result.m_nFailed, -1) << result.m_strError.ToUtf8();
    EXPECT_EQ(folder.Names(), before) << "nothing under a private name, no claim left";
    for (const auto& [from, to] : renames)
        EXPECT_EQ(folder.Content(from), "content of " + from) << from;
}

TEST_P(InterruptedMoveTest, UndoAfterAKillAtAnyCallOfAMoveLosesNothing)
{
    // Undo knows a file by its device and inode numbers. sshfs numbers every name apart, and
    // so do exFAT and FAT through FUSE for each spelling of a name: there undo cannot tell a
    // moved file yet, and the test checks what the mending leaves.
    const auto UndoFindsTheFiles =
        [this](const std::vector<std::pair<std::string, std::string>>& renames)
    {
        const bool caseOnly =
            renames[0].first != renames[0].second &&
            ::strcasecmp(renames[0].first.c_str(), renames[0].second.c_str()) == 0;
        return GetParam() == FuseKind::Bindfs || (GetParam() != FuseKind::Sshfs && !caseOnly);
    };
    void* memory = ::mmap(nullptr, sizeof(KillCounter), PROT_READ | PROT_WRITE,
                          MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    g_killCounter = new (memory) KillCounter;
    // Plain renames, and renames in letter case only, which go through a private name where
    // the file system ignores case.
    const std::vector<std::vector<std::pair<std::string, std::string>>> batches = {
        {{"a1", "b1"}, {"a2", "b2"}, {"a3", "b3"}},
        {{"Photo1.JPG", "photo1.jpg"}, {"Photo2.JPG", "photo2.jpg"}},
    };
    Tally tally;
    for (int round = 0; tally.m_kills < 100 && round < 20; ++round)
    {
        for (const auto& renames : batches)
        {
            long calls = 0;
            {
                const CTempFolder folder(Root());
                CRenamePlan plan;
                for (const auto& [from, to] : renames)
                {
                    folder.AddFile(from);
                    plan.push_back({StatusOK, folder.PathOf(from), folder.PathOf(to), {}});
                }
                const CTempFolder history;
                calls = RunInChild(plan, history.Bytes(), 0);
            }
            for (long killAt = 1; killAt <= calls; ++killAt)
            {
                SCOPED_TRACE("killed at call " + std::to_string(killAt) + " of " +
                             std::to_string(calls) + " renaming " + renames[0].first);
                KillAndUndo(Root(), renames, killAt, UndoFindsTheFiles(renames), &tally);
                if (HasFailure())
                    return;
            }
        }
    }
    ::munmap(memory, sizeof(KillCounter));
    g_killCounter = nullptr;
    std::cout << "[ kills   ] " << CFuseMount::Name(GetParam()) << ": " << tally.m_kills
              << " kills, " << tally.m_mended << " left something on the way ("
              << tally.m_historyTold << " told in the history), nothing lost\n";
    EXPECT_GE(tally.m_kills, 100);
    EXPECT_GT(tally.m_mended, 0) << "no kill came between the steps of a move";
    EXPECT_EQ(tally.m_historyTold, tally.m_mended);
}

INSTANTIATE_TEST_SUITE_P(
    FileSystems, InterruptedMoveTest,
    ::testing::Values(FuseKind::Bindfs, FuseKind::Exfat, FuseKind::Fat, FuseKind::Sshfs),
    [](const ::testing::TestParamInfo<FuseKind>& info) {
        return std::string(info.param == FuseKind::Exfat ? "exfat" : CFuseMount::Name(info.param));
    });

} // namespace
