/*
 * Builds journal batches in memory and checks the rows DescribeHistory makes of them, the batch
 * LastRename picks, the time BatchTime reads and the table MovesTable gives. The helpers derive a
 * batch's id and time from one minute, and an undo refers to its batch by that id. Tests that
 * depend on what is still renamed work on real files in a temporary folder, since there the disk
 * has a say beside the journal. The time zone belongs to the whole process, so the history fixture
 * sets it before each test and restores it afterwards.
 */
#include "journal/History.h"

#include "journal/FileIdentity.h"
#include "journal/MovesTable.h"
#include "tests/support/TempFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace
{

constexpr std::size_t kAll = ~std::size_t(0);

// The device is 7 throughout, so two entries with the same inode stand for the same file, whatever
// their paths say.
JournalEntry Move(const std::string& from, const std::string& to, std::uint64_t inode)
{
    return {"/pics/" + from, "/pics/" + to, 7, inode};
}

// A batch begun at 12:mm UTC on 2026-12-22; endMoved kAll: every entry.
JournalBatch Batch(int minute, std::vector<JournalEntry> entries,
                   JournalOutcome outcome = JournalComplete, std::size_t endMoved = kAll,
                   std::string undoOf = {})
{
    // The minute must lie between 0 and 59. Minute 1 gives the id 20261222T120100Z-1-1 and the
    // time 2026-12-22T12:01:00Z, so two batches of the same minute get the same id unless the test
    // changes one.
    JournalBatch batch;
    const std::string mm = (minute < 10 ? "0" : "") + std::to_string(minute);
    batch.m_strId = "20261222T12" + mm + "00Z-1-" + std::to_string(minute);
    batch.m_strTime = "2026-12-22T12:" + mm + ":00Z";
    batch.m_outcome = outcome;
    // The size has to be read before the entries are moved from on the next line.
    batch.m_nEndMoved = endMoved == kAll ? entries.size() : endMoved;
    batch.m_entries = std::move(entries);
    batch.m_strUndoOf = std::move(undoOf);
    return batch;
}

// An undo of the batch that put back `count` of its files (kAll: every one).
JournalBatch UndoOf(int minute, const JournalBatch& undone, std::size_t count = kAll)
{
    // Walks from the last move to the first and swaps the two paths, keeping device and inode.
    // With a count of 1, the undo of "photos" holds only B.jpg to b.jpg; with 0 it holds no entry
    // at all.
    std::vector<JournalEntry> back;
    for (auto entry = undone.m_entries.rbegin(); entry != undone.m_entries.rend(); ++entry)
        if (back.size() < count)
            back.push_back(
                {entry->m_strNewPath, entry->m_strOldPath, entry->m_nDevice, entry->m_nInode});
    // The end count follows from the entries put back, not from the size of the undone batch.
    return Batch(minute, back, JournalComplete, kAll, undone.m_strId);
}

// The problem text is what marks the batch as damaged. The time is cleared but the id stays, so
// the time can still be had from there.
JournalBatch Damaged(int minute, std::string problem)
{
    JournalBatch batch = Batch(minute, {});
    batch.m_strTime.clear();
    batch.m_strProblem = std::move(problem);
    return batch;
}

// The times are local: these tests read them in UTC, or in the zone they set.
class HistoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The value is copied into a string because the pointer from getenv may no longer hold
        // once setenv changes the variable.
        const char* zone = std::getenv("TZ");
        m_bHadZone = zone != nullptr;
        m_strZone = zone ? zone : "";
        SetZone("UTC");
    }
    void TearDown() override
    {
        if (m_bHadZone)
            ::setenv("TZ", m_strZone.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    // The C library takes up a changed TZ for certain only after tzset, as localtime_r need not
    // look at the variable itself.
    static void SetZone(const char* zone)
    {
        ::setenv("TZ", zone, 1);
        ::tzset();
    }

    // Keeps a TZ that was not set apart from one set to an empty string, which TearDown must
    // restore differently.
    bool m_bHadZone = false;
    std::string m_strZone;
};

TEST_F(HistoryTest, WhichBatchCanBeUndoneAndWhyNot)
{
    // Inodes 1 and 2 are the files the later batches touch again; the batches below share either a
    // path or an inode with this one, or nothing.
    const JournalBatch photos = Batch(0, {Move("a.jpg", "A.jpg", 1), Move("b.jpg", "B.jpg", 2)});
    const JournalBatch notes = Batch(1, {Move("notes", "NOTES", 3)});
    const JournalBatch renamedAgain = Batch(2, {Move("A.jpg", "beach.jpg", 1)});
    // Inode 9 is a different file, so only the path a.jpg ties this batch to "photos": putting
    // a.jpg back would find its old name taken.
    const JournalBatch takesOldName = Batch(2, {Move("other", "a.jpg", 9)});
    // The same files, moved again under other names: found by device and inode alone.
    const JournalBatch sameFiles =
        Batch(2, {{"/elsewhere/x", "/elsewhere/y", 7, 1}, {"/elsewhere/z", "/elsewhere/w", 7, 2}});
    // Stopped before its second move, the one that would have touched "photos".
    const JournalBatch stoppedShort =
        Batch(2, {Move("c", "d", 4), Move("B.jpg", "e", 2)}, JournalStopped, 1);
    const JournalBatch stoppedAtOnce = Batch(3, {Move("f", "g", 5)}, JournalStopped, 0);
    // No end was written, so the end count of 0 says nothing; the one recorded move is what makes
    // the row read "1 of 2 moved".
    JournalBatch crashed = Batch(3, {Move("h", "i", 6), Move("j", "k", 8)}, JournalUnfinished, 0);
    crashed.m_nRecordedMoves = 1;
    // Has the same time and number of files as takesOldName, and only the added letter tells their
    // ids apart. A label made of time and size would fit both.
    JournalBatch twin = Batch(2, {Move("p", "q", 12)});
    twin.m_strId += "b";
    // Its undo was stopped before it put anything back.
    JournalBatch undoStopped = UndoOf(6, photos);
    undoStopped.m_outcome = JournalStopped;
    undoStopped.m_nEndMoved = 0;

    const std::string again1 =
        "Undo the newer renames first: 1 of these files was renamed again later.";
    const std::string undone = "This rename was undone already.";
    const std::string isUndo = "This is an undo; it cannot be undone in turn.";
    const std::string damaged = "The record of this rename is damaged, so it cannot be undone.";
    struct Row
    {
        std::string m_strState;
        std::string m_strWhyNot; // empty: it can be undone
    };
    struct Case
    {
        const char* m_pszName;
        std::vector<JournalBatch> m_history; // newest first
        std::vector<Row> m_rows;
        // Index of the newest batch that is neither an undo nor undone, or npos if there is none.
        // It need not be one that can be undone: a damaged batch, or one that moved nothing, still
        // counts when it is the newest.
        std::size_t m_nLast;
    };
    // Rows match the history by index. In an undo's label the number of files is that of the batch
    // undone, so an undo that put back one file of "photos" still says "(2 files)". A newer rename
    // that was undone no longer blocks older ones, and neither does its undo, though both name the
    // same files.
    const Case cases[] = {
        {"the newest, and an older one with no shared file",
         {notes, photos},
         {{"Complete", ""}, {"Complete", ""}},
         0},
        {"an older one whose new name a newer rename moved again",
         {renamedAgain, notes, photos},
         {{"Complete", ""}, {"Complete", ""}, {"Complete", again1}},
         0},
        {"an older one whose old name a newer rename took",
         {takesOldName, photos},
         {{"Complete", ""}, {"Complete", again1}},
         0},
        {"an older one whose files moved again elsewhere",
         {sameFiles, photos},
         {{"Complete", ""},
          {"Complete", "Undo the newer renames first: 2 of these files were renamed again later."}},
         0},
        {"undone, and the undo itself",
         {UndoOf(5, notes), notes, photos},
         {{"Undo of 2026-12-22 12:01:00 (1 file)", isUndo}, {"Undone", undone}, {"Complete", ""}},
         2},
        {"once the newer rename is undone, the older one can be",
         {UndoOf(5, renamedAgain), renamedAgain, photos},
         {{"Undo of 2026-12-22 12:02:00 (1 file)", isUndo}, {"Undone", undone}, {"Complete", ""}},
         2},
        {"an undo of a batch no longer in the history names it by its id",
         {UndoOf(5, notes)},
         {{"Undo of 20261222T120100Z-1-1", isUndo}},
         std::string::npos},
        {"two undos that put back a file each undid the batch",
         {UndoOf(6, photos, 1), UndoOf(5, photos, 1), photos},
         {{"Undo of 2026-12-22 12:00:00 (2 files)", isUndo},
          {"Undo of 2026-12-22 12:00:00 (2 files)", isUndo},
          {"Undone", undone}},
         std::string::npos},
        {"an undo stopped before its first move undid nothing",
         {undoStopped, photos},
         {{"Undo of 2026-12-22 12:00:00 (2 files); Stopped part-way: 0 of 2 moved", isUndo},
          {"Complete", ""}},
         1},
        {"an undo of none of its files leaves the batch in effect",
         {UndoOf(5, renamedAgain, 0), renamedAgain, photos},
         {{"Undo of 2026-12-22 12:02:00 (1 file)", isUndo}, {"Complete", ""}, {"Complete", again1}},
         1},
        {"two batches alike in time and size: the undo names its own by id",
         {UndoOf(5, takesOldName), takesOldName, twin},
         {{"Undo of " + takesOldName.m_strId, isUndo}, {"Undone", undone}, {"Complete", ""}},
         2},
        {"a damaged journal stands in no one's way",
         {Damaged(9, "Line 5 is not a line a journal holds here"), renamedAgain, photos},
         {{"Damaged: Line 5 is not a line a journal holds here", damaged},
          {"Complete", ""},
          {"Complete", again1}},
         0},
        {"only the moves made count, and a batch that made none has nothing to undo",
         {stoppedAtOnce, stoppedShort, photos},
         {{"Stopped part-way: 0 of 1 moved",
           "No file of this rename was moved; there is nothing to undo."},
          {"Stopped part-way: 1 of 2 moved", ""},
          {"Complete", ""}},
         0},
        {"a failed batch, and one the program did not finish",
         {crashed, Batch(1, {Move("l", "m", 10), Move("n", "o", 11)}, JournalFailed, 1)},
         {{"Stopped part-way, the program ended: 1 of 2 moved", ""},
          {"Stopped part-way at an error: 1 of 2 moved", ""}},
         0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_pszName);
        const std::vector<HistoryItem> items = DescribeHistory(c.m_history);
        // Must stop the case on a mismatch, as the loop below indexes both lists with the same
        // number.
        ASSERT_EQ(items.size(), c.m_rows.size());
        for (std::size_t i = 0; i < items.size(); ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_EQ(items[i].m_strState, c.m_rows[i].m_strState);
            EXPECT_EQ(items[i].m_strWhyNot, c.m_rows[i].m_strWhyNot);
            // The button state and the reason must agree: a row can be undone exactly when it
            // gives no reason against it.
            EXPECT_EQ(items[i].m_bCanUndo, c.m_rows[i].m_strWhyNot.empty());
            EXPECT_EQ(items[i].m_bLast, i == c.m_nLast);
        }
        // LastRename must agree with the row flagged as last. For npos no index matches, so the
        // loop above has required every flag to be false.
        EXPECT_EQ(LastRename(c.m_history), c.m_nLast);
    }
}

TEST_F(HistoryTest, ARowShowsWhenHowManyAndTheFirstNewNames)
{
    std::vector<JournalEntry> four;
    for (const char* name : {"one", "two", "caf\xC3\xA9", "four"})
        four.push_back(Move(std::string("old ") + name, name, 0));
    // Four files show three names and an ellipsis, while exactly three show no ellipsis. The
    // damaged batch has no file count at all, which is not the same as a count of 0.
    std::vector<JournalBatch> history = {Batch(15, four), Batch(16, {four[0], four[1], four[2]}),
                                         Damaged(17, "The journal was cut off")};
    const std::vector<HistoryItem> items = DescribeHistory(history);
    EXPECT_EQ(items[0].m_strWhen, "2026-12-22 12:15:00");
    EXPECT_EQ(items[0].m_files, 4u);
    EXPECT_EQ(items[0].m_strFirstNames, "one, two, caf\xC3\xA9, \xE2\x80\xA6");
    EXPECT_EQ(items[1].m_strFirstNames, "one, two, caf\xC3\xA9");
    EXPECT_EQ(items[2].m_files, std::nullopt);
    EXPECT_EQ(items[2].m_strFirstNames, "");
    // A journal that lost its time still has it in its name.
    EXPECT_EQ(items[2].m_strWhen, "2026-12-22 12:17:00");

    // In the POSIX form the sign counts westward, so CET-1 is one hour ahead of UTC and 12:15 is
    // shown as 13:15.
    SetZone("CET-1");
    EXPECT_EQ(DescribeHistory(history)[0].m_strWhen, "2026-12-22 13:15:00");
    // 20809 days of 86400 seconds plus 44100 seconds for 12:15. The zone set above must not shift
    // it.
    const std::int64_t time = 1797941700; // 2026-12-22T12:15:00Z
    EXPECT_EQ(BatchTime(history[0]), time);
    // With the time unreadable, the id 20261222T121500Z-1-15 still yields the same moment. Once
    // the id is unreadable too there is no time, and the row shows the id as it stands.
    history[0].m_strTime = "garbage";
    EXPECT_EQ(BatchTime(history[0]), time);
    history[0].m_strId = "not a time";
    EXPECT_EQ(BatchTime(history[0]), std::nullopt);
    EXPECT_EQ(DescribeHistory(history)[0].m_strWhen, "not a time");
}

// Which files of a batch undone in part are still renamed is the disk's to say.
TEST_F(HistoryTest, ABatchUndoneInPartStaysToUndoWhileAFileIsStillRenamed)
{
    CTempFolder folder;
    std::vector<JournalEntry> moves;
    for (const char* name : {"a", "b", "c"})
    {
        folder.AddFile(name, name);
        JournalEntry entry{folder.BytesOf(name), folder.BytesOf(std::string(name) + " 2")};
        // The identity is taken at the old path, so this has to come before the rename; a rename
        // within the folder keeps device and inode, and the entry then fits the file at its new
        // name.
        ASSERT_TRUE(TakeIdentity(entry.m_strOldPath, &entry));
        ASSERT_EQ(::rename(entry.m_strOldPath.c_str(), entry.m_strNewPath.c_str()), 0);
        moves.push_back(entry);
    }
    const JournalBatch renamed = Batch(0, moves);
    // The undo put back c, the last move, and not the others.
    ASSERT_EQ(::rename(moves[2].m_strNewPath.c_str(), moves[2].m_strOldPath.c_str()), 0);
    // UndoOf starts from the last entry, so a count of 1 matches the rename of c just made on
    // disk.
    const std::vector<JournalBatch> history = {UndoOf(5, renamed, 1), renamed};
    std::vector<HistoryItem> items = DescribeHistory(history);
    EXPECT_EQ(items[1].m_strState, "Undone in part: 1 of 3 back");
    EXPECT_TRUE(items[1].m_bCanUndo);
    EXPECT_TRUE(items[1].m_bLast);
    EXPECT_EQ(LastRename(history), 1u);

    // The others put back by hand, or gone: nothing is left to undo.
    ASSERT_EQ(::rename(moves[0].m_strNewPath.c_str(), moves[0].m_strOldPath.c_str()), 0);
    // b is at neither name now. A deleted file cannot be put back, so it must not keep the batch
    // open, and the state becomes "Undone" though only two of three files are back.
    ASSERT_EQ(::unlink(moves[1].m_strNewPath.c_str()), 0);
    items = DescribeHistory(history);
    EXPECT_EQ(items[1].m_strState, "Undone");
    EXPECT_FALSE(items[1].m_bCanUndo);
    EXPECT_EQ(LastRename(history), std::string::npos);
}

class MovesTableTest : public ::testing::Test
{
protected:
    // Makes the file at its old name and returns the entry for a move not yet made; Rename carries
    // it out.
    JournalEntry File(const std::string& from, const std::string& to)
    {
        m_folder.AddFile(from, from);
        struct stat status;
        // An ASSERT would not compile here, since it returns without a value and this function
        // returns an entry.
        EXPECT_EQ(::lstat(m_folder.BytesOf(from).c_str(), &status), 0);
        return {m_folder.BytesOf(from), m_folder.BytesOf(to),
                static_cast<std::uint64_t>(status.st_dev),
                static_cast<std::uint64_t>(status.st_ino)};
    }
    void Rename(const JournalEntry& entry) const
    {
        ASSERT_EQ(::rename(entry.m_strOldPath.c_str(), entry.m_strNewPath.c_str()), 0);
    }

    CTempFolder m_folder;
};

TEST_F(MovesTableTest, EveryMoveMadeIsOneRowWhateverTheName)
{
    const JournalBatch batch = Batch(0, {{"/p/tab\there", "/p/new\nline", 1, 1},
                                         {"/p/back\\slash", "/p/caf\xC3\xA9", 1, 2},
                                         {"/p/\xFF raw", "/p/raw", 1, 3}});
    // Tabs and newlines in names are escaped, as they would otherwise split a column or a row. The
    // backslash is doubled so that a name holding the text \x09 differs from one holding a tab.
    // Valid UTF-8 passes unchanged, but the stray byte FF is escaped.
    EXPECT_EQ(MovesTable(batch), "Old path\tNew path\n"
                                 "/p/tab\\x09here\t/p/new\\x0Aline\n"
                                 "/p/back\\\\slash\t/p/caf\xC3\xA9\n"
                                 "/p/\\xFF raw\t/p/raw\n");
    JournalBatch stopped = batch;
    stopped.m_outcome = JournalStopped;
    stopped.m_nEndMoved = 1;
    EXPECT_EQ(MovesTable(stopped), "Old path\tNew path\n/p/tab\\x09here\t/p/new\\x0Aline\n");
}

// After a crash the journal's own records count, and the disk tells the moves whose
// records were lost.
TEST_F(MovesTableTest, AfterACrashTheDiskTellsWhatMoved)
{
    JournalBatch batch = Batch(0, {File("a", "A"), File("b", "B"), File("c", "C"), File("d", "D")},
                               JournalUnfinished, 0);
    // The record covers only the first entry, a. The move of c is made on disk without a record,
    // and b and d stay where they were.
    batch.m_nRecordedMoves = 1;
    Rename(batch.m_entries[0]);
    Rename(batch.m_entries[2]);
    // Takes a's file away from its new name, so the disk no longer shows that move and its row can
    // come only from the record.
    ASSERT_EQ(::rename(m_folder.BytesOf("A").c_str(), m_folder.BytesOf("A2").c_str()), 0);
    const std::string row = "\t" + m_folder.Bytes() + "/";
    EXPECT_EQ(MovesTable(batch), "Old path\tNew path\n" + m_folder.Bytes() + "/a" + row + "A\n" +
                                     m_folder.Bytes() + "/c" + row + "C\n");
}

TEST_F(MovesTableTest, SavingPutsTheWholeTableInPlaceOrNothing)
{
    const JournalBatch batch = Batch(0, {Move("x", "y", 1)});
    const std::string table = MovesTable(batch);
    m_folder.AddFile("list.tsv", "an older list");
    std::string error;
    // Replacing is what the user agreed to in the Save dialog.
    ASSERT_TRUE(SaveMovesTable(batch, m_folder.BytesOf("list.tsv"), &error)) << error;
    EXPECT_EQ(m_folder.Content("list.tsv"), table);
    ASSERT_TRUE(SaveMovesTable(batch, m_folder.BytesOf("new.tsv"), &error)) << error;
    EXPECT_EQ(m_folder.Content("new.tsv"), table);
    // The exact list of names also proves that no temporary file stays behind after a successful
    // save.
    EXPECT_EQ(m_folder.Names(), (std::vector<std::string>{"list.tsv", "new.tsv"}));

    m_folder.AddFile("a file", "");
    // A plain file stands where the folder should be, so the save fails at making its new file,
    // and the message names that folder rather than the target.
    EXPECT_FALSE(SaveMovesTable(batch, m_folder.BytesOf("a file/list.tsv"), &error));
    EXPECT_EQ(error, "Cannot make a file in " + m_folder.BytesOf("a file") + ": " +
                         std::strerror(ENOTDIR));
    // Refused at the last step: nothing of ours is left behind.
    m_folder.AddFolder("a folder");
    // The target is itself a folder, which a file cannot replace, so the failure comes only when
    // the finished table is to be put in place.
    EXPECT_FALSE(SaveMovesTable(batch, m_folder.BytesOf("a folder"), &error));
    EXPECT_EQ(error, "Cannot save " + m_folder.BytesOf("a folder") + ": " + std::strerror(EISDIR));
    EXPECT_EQ(m_folder.Names(),
              (std::vector<std::string>{"a file", "a folder", "list.tsv", "new.tsv"}));
}

} // namespace
