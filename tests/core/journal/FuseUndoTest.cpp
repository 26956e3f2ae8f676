#include "journal/BatchEntries.h"
#include "journal/FileIdentity.h"
#include "journal/JournalReader.h"
#include "journal/JournalWriter.h"
#include "journal/UndoPlan.h"
#include "rename/RenameRun.h"
#include "tests/support/FuseMount.h"
#include "tests/support/TempFolder.h"

#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{

using Moves = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kUnproven = "The file here differs in size or time of change from the "
                                  "renamed file, and nothing else on this file system can "
                                  "prove that it is the same file";
constexpr const char* kFoundBySizeAndTime =
    "Identified by its name, size and time of change: the file system's own number for it "
    "has changed since the rename";

struct FileSystem
{
    const char* m_name;
    std::optional<FuseKind> m_kind;
    bool m_bLinks;
    bool m_bRenumbers; // deals inode numbers afresh at each mount
};

void PrintTo(const FileSystem& fileSystem, std::ostream* out)
{
    *out << fileSystem.m_name;
}

// Undo on the file systems that number, link and fold case unlike the native one. The
// history stays on the native disk, as a user's does.
class FuseUndoTest : public ::testing::TestWithParam<FileSystem>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_outer.IsValid());
        std::string root = m_outer.Bytes();
        if (GetParam().m_kind)
        {
            m_mount.emplace(*GetParam().m_kind, m_outer.Bytes());
            if (m_mount->GetState() == CFuseMount::Unavailable)
                GTEST_SKIP() << m_mount->Problem();
            ASSERT_TRUE(m_mount->IsMounted()) << m_mount->Problem();
            root = m_mount->Path();
        }
        m_folder.emplace(root);
        ASSERT_TRUE(m_folder->IsValid());
    }

    bool Remount() { return m_mount && m_mount->Remount(); }

    // Journals and makes the moves of files already there, as a run does; `record` false
    // leaves the journal as a program killed before it wrote any progress.
    JournalBatch Rename(const Moves& moves, bool record = true)
    {
        CRenamePlan plan;
        std::vector<JournalEntry> entries;
        for (const auto& [from, to] : moves)
        {
            plan.push_back({StatusOK, m_folder->PathOf(from), m_folder->PathOf(to), {}});
            BatchEntry(plan.back(), &entries.emplace_back());
        }
        std::string error;
        auto journal = CJournalWriter::Begin(m_outer.BytesOf("state"), entries, "", &error);
        EXPECT_TRUE(journal) << error;
        if (!journal)
            return {};
        const RenameRunResult result = RunRenames(plan);
        EXPECT_EQ(result.m_nFailed, -1) << result.m_strError.ToUtf8();
        if (record)
        {
            for (std::size_t i = 0; i < plan.size(); ++i)
                journal->Moved(i);
            journal->End(JournalComplete, plan.size());
        }
        const std::string path = journal->GetPath();
        journal.reset();
        return ReadJournal(path);
    }

    // Moves back the entries that are OK, as the window does; the run must meet nothing the
    // plan did not foresee.
    static void Undo(const CRenamePlan& undo)
    {
        CRenamePlan ok;
        for (const RenamePlanEntry& entry : undo)
            if (entry.m_status == StatusOK)
                ok.push_back(entry);
        const RenameRunResult result = RunRenames(ok);
        EXPECT_EQ(result.m_nFailed, -1) << result.m_strError.ToUtf8();
    }

    CTempFolder m_outer;
    std::optional<CFuseMount> m_mount;
    std::optional<CTempFolder> m_folder; // goes before the mount
};

std::string Text(int i)
{
    // Of a size of its own, so that no two files agree in size.
    return "file " + std::to_string(i) + std::string(static_cast<std::size_t>(i), '.');
}

TEST_P(FuseUndoTest, CaseOnlyRenamesGoBack)
{
    const Moves moves = {{"Photo.JPG", "photo.jpg"}, {"notes.txt", "NOTES.TXT"}, {"a", "A"}};
    for (std::size_t i = 0; i < moves.size(); ++i)
        m_folder->AddFile(moves[i].first, Text(static_cast<int>(i)));
    for (const bool recorded : {true, false})
    {
        const JournalBatch batch = Rename(moves, recorded);
        ASSERT_EQ(batch.m_strProblem, "");
        EXPECT_EQ(m_folder->Names(), (std::vector<std::string>{"A", "NOTES.TXT", "photo.jpg"}));
        for (const JournalEntry& entry : batch.m_entries)
            EXPECT_TRUE(MovedOnDisk(entry)) << entry.m_strNewPath;

        const CRenamePlan undo = PlanUndo(batch);
        ASSERT_EQ(undo.size(), moves.size());
        for (const RenamePlanEntry& entry : undo)
        {
            EXPECT_EQ(entry.m_status, StatusOK) << entry.m_strOldPath.ToUtf8();
            // sshfs numbers every name apart, so the file is known by its size and time there,
            // and its row says so.
            if (GetParam().m_kind == FuseKind::Sshfs)
                EXPECT_NE(entry.m_strReason.ToUtf8().find("size and time"), std::string::npos);
            else
                EXPECT_EQ(entry.m_strReason.ToUtf8(), "") << entry.m_strOldPath.ToUtf8();
        }
        Undo(undo);
        EXPECT_EQ(m_folder->Names(), (std::vector<std::string>{"Photo.JPG", "a", "notes.txt"}));
        EXPECT_EQ(m_folder->Content("Photo.JPG"), Text(0));
    }
}

TEST_P(FuseUndoTest, AfterARemountFilesAreFoundBySizeAndTimeOrLeftWithTheReason)
{
    if (!m_mount)
        GTEST_SKIP() << "the native file system is not mounted by the test";
    Moves moves;
    for (int i = 0; i < 6; ++i)
    {
        moves.emplace_back("f" + std::to_string(i), "g" + std::to_string(i));
        m_folder->AddFile(moves.back().first, Text(i));
    }
    moves.emplace_back("Case.txt", "case.txt");
    m_folder->AddFile("Case.txt", Text(6));
    const JournalBatch batch = Rename(moves);
    ASSERT_EQ(batch.m_strProblem, "");
    ASSERT_TRUE(Remount()) << m_mount->Problem();

    // Another program puts another file in place of one and rewrites a second (fusefat takes
    // no appends, and gives a new file the cluster a rewrite freed a moment ago while the
    // rewritten file still holds it: hence this order).
    ASSERT_EQ(::unlink(m_folder->BytesOf("g2").c_str()), 0);
    m_folder->AddFile("g2", "another file");
    std::ofstream(m_folder->BytesOf("g1"), std::ios::trunc) << Text(1) << " and more";
    ASSERT_EQ(m_folder->Content("g1"), Text(1) + " and more");

    const CRenamePlan undo = PlanUndo(batch);
    ASSERT_EQ(undo.size(), moves.size());
    std::size_t found = 0;
    for (std::size_t row = 0; row < undo.size(); ++row)
    {
        const RenamePlanEntry& entry = undo[row];
        const JournalEntry& journaled = batch.m_entries[undo.size() - 1 - row];
        const std::string name = journaled.m_strNewPath.substr(m_folder->Bytes().size() + 1);
        if (name == "g1" || name == "g2")
        {
            EXPECT_EQ(entry.m_status, StatusConflict) << name;
            EXPECT_EQ(entry.m_strReason.ToUtf8(), kUnproven) << name;
            continue;
        }
        EXPECT_EQ(entry.m_status, StatusOK) << name << ": " << entry.m_strReason.ToUtf8();
        // The tooltip says so exactly where the numbers no longer tell.
        JournalEntry now;
        ASSERT_TRUE(TakeIdentity(journaled.m_strNewPath, &now)) << name;
        const bool sameNumbers =
            now.m_nDevice == journaled.m_nDevice && now.m_nInode == journaled.m_nInode;
        EXPECT_EQ(entry.m_strReason.ToUtf8(), sameNumbers ? "" : kFoundBySizeAndTime) << name;
        found += sameNumbers ? 0 : 1;
    }
    // bindfs passes the numbers of the folder below through.
    if (GetParam().m_bRenumbers)
    {
        EXPECT_GT(found, 0u) << "the remount dealt every file its old numbers";
    }
    Undo(undo);
    EXPECT_EQ(m_folder->Names(),
              (std::vector<std::string>{"Case.txt", "f0", "f3", "f4", "f5", "g1", "g2"}));
    EXPECT_EQ(m_folder->Content("f5"), Text(5));
    EXPECT_EQ(m_folder->Content("g1"), Text(1) + " and more");
    EXPECT_EQ(m_folder->Content("g2"), "another file");
}

// A file made where a renamed one was deleted may get its inode number at once (bindfs over
// ext4), and FUSE keeps no birth time to tell them apart.
TEST_P(FuseUndoTest, AStrangerAtTheNewNameIsNeverMovedInSilence)
{
    m_folder->AddFile("mine", "my own text");
    const JournalBatch batch = Rename({{"mine", "mine 2"}});
    ASSERT_EQ(batch.m_strProblem, "");
    ASSERT_EQ(::unlink(m_folder->BytesOf("mine 2").c_str()), 0);
    // The freed number goes to one of the next few new files (the run's claim freed one
    // too); those that miss it are kept, so that they keep theirs.
    bool reused = false;
    for (int i = 0; i < 20 && !reused; ++i)
    {
        if (i > 0)
        {
            ASSERT_EQ(::rename(m_folder->BytesOf("mine 2").c_str(),
                               m_folder->BytesOf("other " + std::to_string(i)).c_str()),
                      0);
        }
        m_folder->AddFile("mine 2", "a stranger's");
        JournalEntry stranger;
        ASSERT_TRUE(TakeIdentity(m_folder->BytesOf("mine 2"), &stranger));
        reused = stranger.m_nDevice == batch.m_entries[0].m_nDevice &&
                 stranger.m_nInode == batch.m_entries[0].m_nInode;
    }
    // Where another process took the number meanwhile, the case is only the easier one of a
    // newcomer with a number of its own, judged the same way.
    RecordProperty("inode_number_reused", reused ? "yes" : "no");

    const CRenamePlan undo = PlanUndo(batch);
    ASSERT_EQ(undo.size(), 1u);
    EXPECT_EQ(undo[0].m_status, StatusConflict);
    // The native disk's birth time proves it is another file.
    EXPECT_EQ(undo[0].m_strReason.ToUtf8(),
              GetParam().m_kind ? kUnproven : "Another file now has this name");
    Undo(undo);
    EXPECT_EQ(m_folder->Content("mine 2"), "a stranger's");
    EXPECT_FALSE(m_folder->Content("mine"));
}

TEST_P(FuseUndoTest, ALinkAtTheOldNameIsTakenAndTheRunMeetsNothingElse)
{
    if (!GetParam().m_bLinks)
        GTEST_SKIP() << GetParam().m_name << " makes no hard links";
    m_folder->AddFile("first", "first");
    m_folder->AddFile("second", "second");
    const JournalBatch batch = Rename({{"first", "first 2"}, {"second", "second 2"}});
    ASSERT_EQ(batch.m_strProblem, "");
    ASSERT_EQ(::link(m_folder->BytesOf("first 2").c_str(), m_folder->BytesOf("first").c_str()), 0);

    const CRenamePlan undo = PlanUndo(batch);
    ASSERT_EQ(undo.size(), 2u);
    EXPECT_EQ(undo[0].m_status, StatusOK);
    EXPECT_EQ(undo[1].m_status, StatusExisting);
    EXPECT_EQ(undo[1].m_strReason.ToUtf8(), "Another link of this file now has the old name");
    Undo(undo);
    EXPECT_EQ(m_folder->Names(), (std::vector<std::string>{"first", "first 2", "second"}));
}

INSTANTIATE_TEST_SUITE_P(FileSystems, FuseUndoTest,
                         ::testing::Values(FileSystem{"native", std::nullopt, true, false},
                                           FileSystem{"bindfs", FuseKind::Bindfs, true, false},
                                           FileSystem{"exfat", FuseKind::Exfat, false, true},
                                           FileSystem{"fusefat", FuseKind::Fat, false, true},
                                           FileSystem{"sshfs", FuseKind::Sshfs, true, true}),
                         [](const ::testing::TestParamInfo<FileSystem>& info)
                         { return std::string(info.param.m_name); });

} // namespace
