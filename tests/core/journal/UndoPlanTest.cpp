#include "journal/UndoPlan.h"

#include "journal/BatchEntries.h"
#include "journal/JournalReader.h"
#include "journal/JournalWriter.h"
#include "rename/RenameRun.h"
#include "tests/support/TempFolder.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace
{

class UndoPlanTest : public ::testing::Test
{
protected:
    // Plans the renames of names already in the folder, writes the journal as a run does,
    // and moves the first `moves` of them (all when negative); `end` false leaves the
    // journal as a killed program does. Returns the batch as read back.
    JournalBatch Rename(const std::vector<std::pair<std::string, std::string>>& names,
                        int moves = -1, bool end = true)
    {
        std::vector<JournalEntry> entries;
        CRenamePlan plan;
        for (const auto& [from, to] : names)
        {
            plan.push_back({StatusOK, m_folder.PathOf(from), m_folder.PathOf(to), {}});
            BatchEntry(plan[plan.size() - 1], &entries.emplace_back());
            EXPECT_NE(entries.back().m_nInode, 0u) << from;
        }
        std::string error;
        auto journal = CJournalWriter::Begin(m_folder.BytesOf(".state"), entries, "", &error);
        EXPECT_TRUE(journal) << error;
        const std::size_t count = moves < 0 ? plan.size() : static_cast<std::size_t>(moves);
        CRenamePlan made;
        for (std::size_t i = 0; i < count; ++i)
            made.push_back(plan[i]);
        const RenameRunResult result = RunRenames(made);
        EXPECT_EQ(result.m_nFailed, -1) << result.m_strError.ToUtf8();
        for (std::size_t i = 0; i < count; ++i)
            journal->Moved(i);
        if (end)
            journal->End(count == names.size() ? JournalComplete : JournalStopped, count);
        const std::string path = journal->GetPath();
        journal.reset();
        return ReadJournal(path);
    }

    // Carries out the entries that are OK, as the window does.
    static void Undo(const CRenamePlan& undo)
    {
        CRenamePlan ok;
        for (const RenamePlanEntry& entry : undo)
            if (entry.m_status == StatusOK)
                ok.push_back(entry);
        const RenameRunResult result = RunRenames(ok);
        EXPECT_EQ(result.m_nFailed, -1) << result.m_strError.ToUtf8();
    }

    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const std::string& name : m_folder.Names())
            if (name != ".state")
                names.push_back(name);
        return names;
    }

    CTempFolder m_folder;
};

TEST_F(UndoPlanTest, UndoGivesBackEveryNameByteForByte)
{
    const std::vector<std::pair<std::string, std::string>> names = {
        {"caf\xC3\xA9.jpg", "CAF\xC3\x89.jpg"},
        {"\xF0\x9F\x8E\x89party.txt", "party.txt"},
        {"\xFF\xFE raw.bin", "raw.bin"},
        {"photo.JPG", "photo.jpg"},
        {"Album", "Album 2026"},
    };
    for (const auto& name : names)
        if (name.first == "Album")
        {
            m_folder.AddFolder("Album");
            m_folder.AddFile("Album/inside.txt", "inside");
        }
        else
            m_folder.AddFile(name.first, name.first);
    const std::vector<std::string> before = Names();
    const JournalBatch batch = Rename(names);
    ASSERT_EQ(batch.m_strProblem, "");
    EXPECT_NE(Names(), before);

    const CRenamePlan undo = PlanUndo(batch);
    ASSERT_EQ(undo.size(), names.size());
    EXPECT_EQ(undo[0].m_strOldPath, m_folder.PathOf("Album 2026")); // last move first
    for (const RenamePlanEntry& entry : undo)
        EXPECT_EQ(entry.m_status, StatusOK) << entry.m_strReason.ToUtf8();
    Undo(undo);
    EXPECT_EQ(Names(), before);
    EXPECT_EQ(m_folder.Content("\xFF\xFE raw.bin"), "\xFF\xFE raw.bin");
    EXPECT_EQ(m_folder.Content("Album/inside.txt"), "inside");
}

TEST_F(UndoPlanTest, ABatchCutShortUndoesTheMovesThatWereMade)
{
    std::vector<std::pair<std::string, std::string>> names;
    for (int i = 0; i < 5; ++i)
    {
        names.emplace_back("f" + std::to_string(i), "g" + std::to_string(i));
        m_folder.AddFile(names.back().first);
    }
    for (const bool ended : {true, false}) // stopped by the user, or killed
    {
        const std::vector<std::string> before = Names();
        const JournalBatch batch = Rename(names, 2, ended);
        EXPECT_EQ(batch.m_outcome, ended ? JournalStopped : JournalUnfinished);
        const CRenamePlan undo = PlanUndo(batch);
        ASSERT_EQ(undo.size(), 2u);
        EXPECT_EQ(undo[0].m_strOldPath, m_folder.PathOf("g1"));
        EXPECT_EQ(undo[1].m_strOldPath, m_folder.PathOf("g0"));
        Undo(undo);
        EXPECT_EQ(Names(), before);
    }
}

TEST_F(UndoPlanTest, WhatChangedSinceIsToldAndNeverOverwritten)
{
    for (const char* name : {"taken", "edited", "replaced", "gone", "reborn"})
        m_folder.AddFile(name, name);
    const JournalBatch batch = Rename({{"taken", "taken 2"},
                                       {"edited", "edited 2"},
                                       {"replaced", "replaced 2"},
                                       {"gone", "gone 2"},
                                       {"reborn", "reborn 2"}});
    // Deleted and made anew, before anything else frees an inode: ext4 gives the freed inode
    // number straight to the new file, so only its birth time tells it from the renamed one.
    // The pause lets the file system's clock, which ticks every few milliseconds, move on.
    ASSERT_EQ(::unlink(m_folder.BytesOf("reborn 2").c_str()), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    m_folder.AddFile("reborn 2", "not the renamed file");
    m_folder.AddFile("taken", "someone else's");                               // old name taken
    std::ofstream(m_folder.BytesOf("edited 2"), std::ios::app) << " and more"; // same file
    // Another program saves a new file over it the usual way: written aside, renamed over.
    m_folder.AddFile("replaced 2.tmp", "a new file");
    ASSERT_EQ(::rename(m_folder.BytesOf("replaced 2.tmp").c_str(),
                       m_folder.BytesOf("replaced 2").c_str()),
              0);
    ASSERT_EQ(::unlink(m_folder.BytesOf("gone 2").c_str()), 0); // gone

    const CRenamePlan undo = PlanUndo(batch);
    ASSERT_EQ(undo.size(), 5u);
    const RenameStatus expected[] = {StatusConflict, StatusConflict, StatusConflict, StatusOK,
                                     StatusExisting};
    const char* reasons[] = {"Another file now has this name", "The file is no longer here",
                             "Another file now has this name", "",
                             "Another file or folder now has the old name"};
    for (std::size_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(undo[i].m_status, expected[i]) << i;
        EXPECT_EQ(undo[i].m_strReason.ToUtf8(), reasons[i]) << i;
    }
    Undo(undo);
    EXPECT_EQ(m_folder.Content("edited"), "edited and more");
    EXPECT_EQ(m_folder.Content("taken"), "someone else's");
    EXPECT_EQ(m_folder.Content("taken 2"), "taken");
    EXPECT_EQ(m_folder.Content("replaced 2"), "a new file");
    EXPECT_FALSE(m_folder.Content("replaced"));
    EXPECT_EQ(m_folder.Content("reborn 2"), "not the renamed file");
    EXPECT_FALSE(m_folder.Content("reborn"));
}

} // namespace
