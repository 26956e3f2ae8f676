/*
 * Drives the journal's writer, reader and text escaping against real files in a temporary folder.
 * The usual path is to take the identity of some files, write them out with CJournalWriter::Begin,
 * report progress through Step, Moved and End, drop the writer, and compare what ReadJournal or
 * ReadHistory gives back. Several tests then cut the written text at a known place, or append a
 * bad line, and expect the reader to name the line it stopped at. Two tests fork a child, one to
 * be killed halfway through its renames and one to read under a memory cap. The last test covers
 * where the history folder lies, which depends on the process environment.
 */
#include "journal/BatchEntries.h"
#include "journal/FileIdentity.h"
#include "journal/JournalReader.h"
#include "journal/JournalText.h"
#include "journal/JournalWriter.h"
#include "tests/support/TempFolder.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

TEST(JournalTextTest, EveryNameComesBackByteForByteAndStaysOnItsLine)
{
    // The mix covers control characters, text that already looks like an escape, valid UTF-8 and
    // several kinds of invalid UTF-8. The name with a NUL needs its length given, 3 + 1 + 6 = 10,
    // because a plain literal would end at the NUL.
    const std::string names[] = {
        "plain name.txt",
        "tab\there",
        "new\nline",
        "back\\slash",
        "looks like \\x41",
        "caf\xC3\xA9 \xF0\x9F\x8E\x89",
        "\xFF\xFE raw",
        "\xC0\x80 overlong",
        "\xED\xA0\x80 surrogate",
        "\x80 lone continuation",
        "cut \xE2\x82",
        std::string("nul\0inside", 10),
        "\x7F del",
    };
    for (const std::string& name : names)
    {
        const std::string field = EscapeField(name);
        // A tab parts the fields of a journal line and a newline ends it, so neither may survive
        // escaping; otherwise one name would read as two fields or two lines.
        EXPECT_EQ(field.find_first_of("\t\n"), std::string::npos) << field;
        const auto back = UnescapeField(field);
        ASSERT_TRUE(back) << field;
        EXPECT_EQ(*back, name) << field;
    }
    // A person reads valid UTF-8 as it is.
    EXPECT_EQ(EscapeField("caf\xC3\xA9 \xF0\x9F\x8E\x89"), "caf\xC3\xA9 \xF0\x9F\x8E\x89");
    // A byte that is not part of valid UTF-8 becomes a backslash, an x and two hex digits, four
    // characters in the file.
    EXPECT_EQ(EscapeField("\xFF"), "\\xFF");
    // In turn: an unknown escape, one hex digit instead of two, digits that are not hex, a tab
    // that should have been escaped, and a backslash with nothing after it. Each is refused rather
    // than taken literally.
    for (const char* broken : {"\\q", "\\x4", "\\xZZ", "raw\ttab", "end\\"})
        EXPECT_FALSE(UnescapeField(broken)) << broken;
}

class JournalTest : public ::testing::Test
{
protected:
    // The fixture only names this folder. Begin makes it, with its parent, so a test that uses no
    // writer has to make both itself.
    std::string History() const { return m_folder.BytesOf("state/kelvane"); }

    // Files made in the folder, with the identity the journal keeps.
    std::vector<JournalEntry>
    MakeBatch(const std::vector<std::pair<std::string, std::string>>& names)
    {
        std::vector<JournalEntry> entries;
        for (const auto& [from, to] : names)
        {
            // The content is the file's own name, so its size is the length of the name; the test
            // of sizes relies on that. The file must exist before TakeIdentity looks at it.
            m_folder.AddFile(from, from);
            JournalEntry entry{m_folder.BytesOf(from), m_folder.BytesOf(to)};
            // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used
            // in a function that returns one.
            EXPECT_TRUE(TakeIdentity(entry.m_strOldPath, &entry)) << from;
            entries.push_back(entry);
        }
        return entries;
    }

    // GoogleTest builds a new fixture for each test, so no test sees the files or history of
    // another.
    CTempFolder m_folder;
};

TEST_F(JournalTest, ABatchReadsBackAsItWasWritten)
{
    const auto entries = MakeBatch(
        {{"caf\xC3\xA9.txt", "CAF\xC3\x89.txt"}, {"\xFF\xFE.bin", "raw.bin"}, {"a\tb", "a b"}});
    std::string error;
    // The third argument names the batch that this one undoes; it comes back as m_strUndoOf. An
    // empty string is passed where the batch undoes nothing.
    auto journal = CJournalWriter::Begin(History(), entries, "earlier-batch", &error);
    ASSERT_TRUE(journal) << error;
    journal->Moved(0);
    journal->Moved(1);
    // Two of three moves are reported, so the outcome is a stop and not completion. The count
    // given here is stored apart from the Moved lines and is checked separately as m_nEndMoved.
    journal->End(JournalStopped, 2);
    // The id has to be copied out before the writer is destroyed on the next line.
    const std::string id = journal->GetId();
    journal.reset();

    struct stat folder;
    ASSERT_EQ(::stat(History().c_str(), &folder), 0);
    // The mask drops the file type bits and leaves the permissions: the owner alone may enter, as
    // the journals list the user's file names.
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    const std::vector<JournalBatch> history = ReadHistory(History());
    ASSERT_EQ(history.size(), 1u);
    const JournalBatch& batch = history[0];
    EXPECT_EQ(batch.m_strProblem, "");
    EXPECT_EQ(batch.m_strId, id);
    EXPECT_EQ(batch.m_strUndoOf, "earlier-batch");
    EXPECT_EQ(batch.m_entries, entries);
    EXPECT_EQ(batch.m_outcome, JournalStopped);
    EXPECT_EQ(batch.m_nEndMoved, 2u);
    EXPECT_EQ(batch.m_nRecordedMoves, 2u);
    // The time itself differs from run to run, so just its length is compared, 20 characters.
    EXPECT_EQ(batch.m_strTime.size(), std::string("2026-12-22T12:00:00Z").size());
    EXPECT_NE(batch.m_entries[0].m_nBirth, 0u) << "ext4 and tmpfs keep a birth time";
    // Its head: enough to find and list the batch, with only the first names kept.
    const JournalBatch head = ReadJournal(JournalPath(History(), id), JournalHead);
    EXPECT_EQ(head.m_strProblem, "");
    EXPECT_EQ(head.m_strId, id);
    EXPECT_EQ(head.m_strTime, batch.m_strTime);
    EXPECT_EQ(head.m_strUndoOf, "earlier-batch");
    EXPECT_EQ(head.m_nEntries, entries.size());
    // The smaller of the two counts keeps the expectation right whether kHeadEntries is above or
    // below the three entries here. m_nEntries still tells the full count.
    EXPECT_EQ(head.m_entries,
              std::vector<JournalEntry>(entries.begin(),
                                        entries.begin() + std::min(entries.size(), kHeadEntries)));
    EXPECT_EQ(head.m_nRecordedMoves, 2u);
    EXPECT_EQ(head.m_outcome, JournalStopped);
    // Streamed, every entry comes by in order without being kept.
    std::vector<JournalEntry> streamed;
    const JournalBatch visited = ReadJournal(JournalPath(History(), id),
                                             [&](std::size_t index, const JournalEntry& entry)
                                             {
                                                 // The index must equal the number of entries seen so
                                                 // far, which rules out gaps, repeats and a changed
                                                 // order.
                                                 EXPECT_EQ(index, streamed.size());
                                                 streamed.push_back(entry);
                                             });
    EXPECT_EQ(streamed, entries);
    EXPECT_EQ(visited.m_nEntries, entries.size());
    EXPECT_NE(ReadJournal(m_folder.BytesOf("nothing.journal"), JournalHead).m_strProblem, "");

    // The first version kept no birth time; its journals still read.
    const std::string older = m_folder.BytesOf("older.journal");
    // The stream is a temporary, closed at the end of this statement, so the text is on file
    // before ReadJournal opens it. The doubled backslash puts an escape into the file, which must
    // read back as the single byte E9.
    std::ofstream(older, std::ios::binary)
        << "kelvane-journal\t1\nbatch\t2026-12-01T10:00:00Z\t1\n"
           "entry\t2049\t7\t/a/caf\\xE9\t/a/b\nend\tcomplete\t1\n";
    const JournalBatch first = ReadJournal(older);
    EXPECT_EQ(first.m_strProblem, "");
    // The trailing 0 is the birth time, the value that stands for one not known.
    EXPECT_EQ(first.m_entries, (std::vector<JournalEntry>{{"/a/caf\xE9", "/a/b", 2049, 7, 0}}));
    // Nor did the second keep a size or a time of change.
    std::ofstream(older, std::ios::binary | std::ios::trunc)
        << "kelvane-journal\t2\nbatch\t2026-12-01T10:00:00Z\t1\n"
           "entry\t2049\t7\t1764583200.000000005\t/a\t/b\nend\tcomplete\t1\n";
    const JournalBatch second = ReadJournal(older);
    EXPECT_EQ(second.m_strProblem, "");
    // Seconds and nanoseconds are joined into one count: 1764583200 * 1000000000 + 5. The nine
    // digits after the point matter, as the leading zeros place the 5.
    EXPECT_EQ(second.m_entries,
              (std::vector<JournalEntry>{{"/a", "/b", 2049, 7, 1764583200000000005u}}));
}

TEST_F(JournalTest, SizeAndTimeOfChangeReadBackForEveryFile)
{
    auto entries = MakeBatch({{"old", "OLD"}, {"empty", "EMPTY"}});
    // Changed before 1970, and a file of some size; then an entry of a file that was not
    // there, written from an entry that a worker reused.
    const timespec times[2] = {{0, UTIME_OMIT}, {-86400 * 3650, 250}};
    ASSERT_EQ(::utimensat(AT_FDCWD, entries[0].m_strOldPath.c_str(), times, 0), 0);
    // MakeBatch took the identity before the time was changed, so it has to be taken again.
    ASSERT_TRUE(TakeIdentity(entries[0].m_strOldPath, &entries[0]));
    EXPECT_TRUE(entries[0].m_bSizeAndTime);
    // The nanoseconds count forward from the second even before 1970, hence -315360000000000000 +
    // 250 = -315359999999999750. The LL suffix keeps the product from overflowing an int.
    EXPECT_EQ(entries[0].m_nModified, -86400LL * 3650 * 1000000000 + 250);
    EXPECT_EQ(entries[0].m_nSize, 3u);
    EXPECT_EQ(entries[1].m_nSize, 5u);
    const CRenamePlan plan = {
        {StatusOK, m_folder.PathOf("old"), m_folder.PathOf("OLD"), {}},
        {StatusOK, m_folder.PathOf("missing"), m_folder.PathOf("MISSING"), {}},
    };
    std::string error;
    // This form of Begin asks for the entries one by one through a callback instead of taking a
    // finished vector.
    auto journal = CJournalWriter::Begin(
        History(), plan.size(),
        [&](std::size_t index, JournalEntry* entry) { BatchEntry(plan[index], entry); }, "",
        &error);
    ASSERT_TRUE(journal) << error;
    const std::string path = journal->GetPath();
    journal.reset();
    const JournalBatch batch = ReadJournal(path);
    ASSERT_EQ(batch.m_strProblem, "");
    ASSERT_EQ(batch.m_entries.size(), 2u);
    EXPECT_EQ(batch.m_entries[0], entries[0]);
    // Only the two paths are set in the expected entry. If the size, time or inode of "old" stayed
    // behind in a reused entry, this comparison would fail.
    EXPECT_EQ(batch.m_entries[1],
              (JournalEntry{m_folder.BytesOf("missing"), m_folder.BytesOf("MISSING")}));
}

// A step is in the file the moment Step returns, before the name is made: a killed program
// leaves it there. Only the latest move's steps are kept, in the order they were taken.
TEST_F(JournalTest, StepsOfAMoveAreOnDiskBeforeTheyAreTaken)
{
    const auto entries = MakeBatch({{"one", "ONE"}, {"two", "TWO"}, {"three", "THREE"}});
    std::string error;
    auto journal = CJournalWriter::Begin(History(), entries, "", &error);
    ASSERT_TRUE(journal) << error;
    const std::string path = journal->GetPath();
    const std::string odd = "/a/.kelvane-1-2-3\tcaf\xE9";
    // The second step carries a path with a tab and a lone E9 byte, so steps go through the same
    // escaping as entries.
    const MoveStep first[] = {{MoveStepLink, "/a/ONE", "/a/one"}, {MoveStepAside, odd, "/a/one"}};
    ASSERT_TRUE(journal->Step(0, first, 2));
    journal->Moved(0);
    const MoveStep second[] = {{MoveStepClaim, "/a/TWO", "/a/two"}};
    ASSERT_TRUE(journal->Step(1, second, 1));
    const MoveStep probe[] = {{MoveStepClaim, "/a/.kelvane-9", ""}};
    // A second call for the same move adds to its steps and does not replace them. The empty
    // second path must survive as an empty field.
    ASSERT_TRUE(journal->Step(1, probe, 1));
    // Read while the writer still holds it, as after a kill.
    JournalBatch batch = ReadJournal(path);
    EXPECT_EQ(batch.m_strProblem, "");
    EXPECT_EQ(batch.m_nRecordedMoves, 1u) << "the progress before a step goes with it";
    // Both steps belong to move 1. Those of move 0 were dropped once a step of a later move was
    // read.
    EXPECT_EQ(batch.m_steps, (std::vector<JournalStep>{{1, MoveStepClaim, "/a/TWO", "/a/two"},
                                                       {1, MoveStepClaim, "/a/.kelvane-9", ""}}));
    // Move 0 comes after move 1 here, out of order, so the reader has to pass over its steps and
    // keep the two it has.
    journal->Step(0, first, 2);
    journal.reset();
    batch = ReadJournal(path);
    EXPECT_EQ(batch.m_steps.size(), 2u) << "a step of an earlier move changes nothing";

    // The first move's steps, names with a tab and a byte that is not UTF-8 kept exactly.
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses round the first argument keep this from being parsed as the
    // declaration of a function.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t cut = text.find("moved\t0");
    ASSERT_NE(cut, std::string::npos);
    // Cutting before the progress line of move 0 also removes everything about move 1, which makes
    // move 0 the latest move again and its steps the ones that are kept.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text.substr(0, cut);
    batch = ReadJournal(path);
    EXPECT_EQ(batch.m_steps, (std::vector<JournalStep>{{0, MoveStepLink, "/a/ONE", "/a/one"},
                                                       {0, MoveStepAside, odd, "/a/one"}}));

    for (const char* broken :
         {"step\t9\tclaim\t/a\t/b\n", "step\t0\tcopy\t/a\t/b\n", "step\t0\tclaim\t/a\n"})
    {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text.substr(0, cut) << broken;
        EXPECT_NE(ReadJournal(path).m_strProblem.find("Line 8"), std::string::npos) << broken;
    }
    // Version 2 knew no steps.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        << "kelvane-journal\t2\nbatch\t2026-12-01T10:00:00Z\t1\n"
           "entry\t2049\t7\t-\t/a/b\t/a/c\nstep\t0\tclaim\t/a/c\t/a/b\n";
    EXPECT_NE(ReadJournal(path).m_strProblem.find("Line 4"), std::string::npos);
}

// A folder announced before it is made is ours only once its identity is on record too.
TEST_F(JournalTest, AFolderMadeForNewNamesIsOursOnlyWithItsIdentity)
{
    const auto entries = MakeBatch({{"one", "new/ONE"}, {"two", "theirs/TWO"}});
    std::string error;
    auto journal = CJournalWriter::Begin(History(), entries, "", &error);
    ASSERT_TRUE(journal) << error;
    const std::string odd = "/a/caf\xE9\tnew";
    // No folder is made on disk in this test; the device and inode below are plain numbers that
    // have to come back unchanged.
    ASSERT_TRUE(journal->MakingFolder(odd));
    journal->MadeFolder(odd, 2049, 77);
    // Another program made this one first: used, never recorded as made.
    ASSERT_TRUE(journal->MakingFolder("/a/theirs"));
    const std::string path = journal->GetPath();
    // Read while the writer still holds it, as after a kill.
    JournalBatch batch = ReadJournal(path);
    EXPECT_EQ(batch.m_strProblem, "");
    // Two folders were announced, but "/a/theirs" has no matching MadeFolder call and so must not
    // appear. Taking it for ours could lead to removing a folder that another program made.
    ASSERT_EQ(batch.m_madeFolders.size(), 1u);
    EXPECT_EQ(batch.m_madeFolders[0].m_strPath, odd);
    EXPECT_EQ(batch.m_madeFolders[0].m_nDevice, 2049u);
    EXPECT_EQ(batch.m_madeFolders[0].m_nInode, 77u);
    journal.reset();

    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char* broken :
         {"made\t1\t/a/b\n", "made\tx\t2\t/a/b\n", "made\t1\t2\t\n", "folder\t/a\\q\n"})
    {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text << broken;
        EXPECT_NE(ReadJournal(path).m_strProblem.find("Line 8"), std::string::npos) << broken;
    }
}

TEST_F(JournalTest, ACutOrDamagedJournalIsToldAndTheOthersStayUsable)
{
    const auto entries = MakeBatch({{"one", "ONE"}, {"two", "TWO"}});
    std::string error;
    auto journal = CJournalWriter::Begin(History(), entries, "", &error);
    ASSERT_TRUE(journal) << error;
    journal->Moved(0);
    journal->End(JournalComplete, 2);
    const std::string path = journal->GetPath();
    journal.reset();
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t entriesEnd = text.find("moved");
    ASSERT_NE(entriesEnd, std::string::npos);

    struct Case
    {
        std::string text;
        bool sound;
        // Part of the expected message. For a sound case it is empty, which find always matches,
        // so there the comparison with c.sound does the checking.
        const char* problem;
    };
    // Adding 3 keeps "mov", an unfinished line. Taking away 5 removes the newline and the end of
    // the last path, so the second entry is incomplete although the batch needs it.
    const Case cases[] = {
        // A crash in the middle of a progress line: the batch is sound, only unfinished.
        {text.substr(0, entriesEnd + 3), true, ""},
        {text.substr(0, entriesEnd), true, ""},
        // Cut within the entries: its files are not all known.
        {text.substr(0, entriesEnd - 5), false, "cut off"},
        {text.substr(0, entriesEnd) + "garbage\n" + text.substr(entriesEnd), false, "Line 5"},
        {"kelvane-journal\t5\n", false, "version"},
        // A birth time, size or time of change in a form never written.
        {text.substr(0, entriesEnd) + "entry\t1\t2\t12.5\t3\t4\ta\tb\n", false, "Line 5"},
        {text.substr(0, entriesEnd) + "entry\t1\t2\t-\t3\t-\ta\tb\n", false, "Line 5"},
        {text.substr(0, entriesEnd) + "entry\t1\t2\t-\t-3\t4\ta\tb\n", false, "Line 5"},
        {text.substr(0, entriesEnd) + "entry\t1\t2\t-\t3\t4.5\ta\tb\n", false, "Line 5"},
        // An entry of an older version in a journal of this one.
        {text.substr(0, entriesEnd) + "entry\t1\t2\t-\ta\tb\n", false, "Line 5"},
        {"", false, "cut off"},
    };
    for (const Case& c : cases)
    {
        const std::string broken = m_folder.BytesOf("broken.journal");
        std::ofstream(broken, std::ios::binary | std::ios::trunc) << c.text;
        const JournalBatch batch = ReadJournal(broken);
        EXPECT_EQ(batch.m_strProblem.empty(), c.sound) << batch.m_strProblem;
        EXPECT_NE(batch.m_strProblem.find(c.problem), std::string::npos) << batch.m_strProblem;
        if (c.sound)
        {
            EXPECT_EQ(batch.m_entries, entries);
            // The end line lies after both cuts, so the batch counts as unfinished even though the
            // writer had completed it.
            EXPECT_EQ(batch.m_outcome, JournalUnfinished);
        }
    }
    // The sound journal next to a broken one still reads.
    std::ofstream(History() + "/00000000T000000Z-1-1.journal") << "kelvane-journal\t1\nbat";
    const std::vector<JournalBatch> history = ReadHistory(History());
    // The broken journal is listed with its problem and not left out. Its name starts with zeros
    // and sorts as the oldest, and the history comes newest first, so it is the second.
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0].m_strProblem, "");
    EXPECT_EQ(history[0].m_outcome, JournalComplete);
    EXPECT_NE(history[1].m_strProblem, "");
}

// The program killed after k of n moves: the journal knows the batch, and the disk tells
// exactly which k moved, whatever progress reached the journal.
TEST_F(JournalTest, AfterAKillTheDiskTellsWhatMoved)
{
    constexpr int kFiles = 600;
    constexpr int kMoved = 300 + 7;
    std::vector<std::pair<std::string, std::string>> names;
    for (int i = 0; i < kFiles; ++i)
        names.emplace_back("f" + std::to_string(i), "moved " + std::to_string(i));
    const auto entries = MakeBatch(names);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        std::string error;
        auto journal = CJournalWriter::Begin(History(), entries, "", &error);
        // The child leaves through _Exit, as a failed ASSERT would merely return and let it go on
        // as a second copy of the test program. The distinct codes show up in the status the
        // parent prints.
        if (!journal)
            std::_Exit(2);
        for (int i = 0; i < kMoved; ++i)
        {
            // The rename comes before Moved, so the journal may lag behind the disk but never runs
            // ahead of it. That is why the recorded count is checked as at most 307 and not as
            // exactly 307.
            if (::rename(entries[static_cast<std::size_t>(i)].m_strOldPath.c_str(),
                         entries[static_cast<std::size_t>(i)].m_strNewPath.c_str()) != 0)
                std::_Exit(3);
            journal->Moved(static_cast<std::size_t>(i));
        }
        ::kill(::getpid(), SIGKILL);
        std::_Exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // SIGKILL cannot be caught, so nothing is flushed or destroyed on the way out. An exit code
    // instead of the signal means the child failed earlier.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    const std::vector<JournalBatch> history = ReadHistory(History());
    ASSERT_EQ(history.size(), 1u);
    const JournalBatch& batch = history[0];
    EXPECT_EQ(batch.m_strProblem, "");
    EXPECT_EQ(batch.m_outcome, JournalUnfinished);
    EXPECT_LE(batch.m_nRecordedMoves, static_cast<std::size_t>(kMoved));
    ASSERT_EQ(batch.m_entries, entries);
    // File 306 is the last one moved and 307 the first one that was not. The answer must be right
    // for each file, including moves whose progress was never written.
    for (int i = 0; i < kFiles; ++i)
        EXPECT_EQ(MovedOnDisk(batch.m_entries[static_cast<std::size_t>(i)]), i < kMoved) << i;
}

// Whatever else lies in the history folder under a journal's name, reading it neither hangs
// nor grows: a pipe, links out of the folder, huge sparse files. Read in a child with a cap on
// its address space, so that a reader that hangs or slurps fails instead of taking the
// machine.
TEST_F(JournalTest, ReadingTheHistoryNeverHangsNorGrowsWhateverTheFolderHolds)
{
    const auto entries = MakeBatch({{"one", "ONE"}, {"two", "TWO"}});
    std::string error;
    auto journal = CJournalWriter::Begin(History(), entries, "", &error);
    ASSERT_TRUE(journal) << error;
    journal->End(JournalComplete, 2);
    const std::string sound = journal->GetId();
    const std::string soundText =
        m_folder.Content("state/kelvane/" + sound + ".journal").value_or("");
    journal.reset();
    // Adding 10 keeps the seconds at two digits, so the names sort by i, and the year 2099 puts
    // them ahead of the sound journal.
    const auto name = [](int i) { return "20991231T0000" + std::to_string(10 + i) + "Z-1-1"; };
    const std::string folder = History() + "/";
    // Opening a pipe for reading normally blocks until a writer comes, and none ever does here.
    ASSERT_EQ(::mkfifo((folder + name(0) + ".journal").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", (folder + name(1) + ".journal").c_str()), 0);
    // A sound journal elsewhere is not taken in through a link either.
    std::ofstream(m_folder.BytesOf("elsewhere.journal"), std::ios::binary) << soundText;
    ASSERT_EQ(::symlink(m_folder.BytesOf("elsewhere.journal").c_str(),
                        (folder + name(2) + ".journal").c_str()),
              0);
    // The cast comes before the shift, as 3 << 30 does not fit an int. The result is 3 GiB for
    // each of four files.
    constexpr off_t kSparse = off_t(3) << 30;
    for (int i = 3; i < 7; ++i)
    {
        const std::string path = folder + name(i) + ".journal";
        std::ofstream(path, std::ios::binary)
            << "kelvane-journal\t2\nbatch\t2099-12-31T00:00:00Z\t5\n";
        ASSERT_EQ(::truncate(path.c_str(), kSparse), 0);
    }

    int results[2];
    ASSERT_EQ(::pipe(results), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        ::close(results[0]);
        ::alarm(60);
#ifndef __SANITIZE_ADDRESS__ // its shadow memory needs far more address space
        // A reader that tries to hold such a line runs into this limit and gets an exception,
        // which the child turns into exit code 3.
        const rlimit space{rlim_t(4) << 30, rlim_t(4) << 30};
        ::setrlimit(RLIMIT_AS, &space);
#endif
        std::string text;
        try
        {
            // Both ways of reading are tried, heads first; the expected text is built in the same
            // order.
            for (const JournalPart part : {JournalHead, JournalWhole})
                for (const JournalBatch& batch : ReadHistory(History(), part))
                    text += batch.m_strId + "\t" + batch.m_strProblem + "\n";
        }
        catch (...)
        {
            std::_Exit(3); // out of memory, most likely
        }
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        text += "maxrss\t" + std::to_string(usage.ru_maxrss) + "\n";
        const bool written =
            ::write(results[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        std::_Exit(written ? 0 : 1);
    }
    ::close(results[1]);
    std::string text;
    char buffer[4096];
    // read returns 0 once no write end is open, so the parent has to close its own copy first or
    // this loop would never finish.
    for (ssize_t got; (got = ::read(results[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    ::close(results[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child that hangs is ended by the alarm signal, so it fails here as not having exited.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    std::string expected;
    const std::string problems[] = {
        "The journal is not a regular file",
        "The journal is a link, not a file of its own",
        "The journal is a link, not a file of its own",
        "Line 3 is longer than any line a journal holds",
    };
    for (int part = 0; part < 2; ++part)
    {
        // Counting down matches the history's order, newest first. Indexes 3 to 6 are the four
        // sparse files and share the last message.
        for (int i = 6; i >= 0; --i)
            expected += name(i) + "\t" + problems[std::min(i, 3)] + "\n";
        expected += sound + "\t\n";
    }
    const std::size_t rss = text.rfind("maxrss\t");
    ASSERT_NE(rss, std::string::npos);
    EXPECT_EQ(text.substr(0, rss), expected);
    // The 7 skips "maxrss" and its tab. Linux gives ru_maxrss in kilobytes, so the limit is 200
    // MiB, far below the size of one sparse file.
    EXPECT_LT(std::stol(text.substr(rss + 7)), 200L * 1024) << "kB at most";

    // A history that is not a folder cannot be read, and says so.
    const std::string notAFolder = m_folder.BytesOf("not a folder");
    std::ofstream(notAFolder) << "";
    std::string why;
    EXPECT_TRUE(ReadHistory(notAFolder, JournalHead, &why).empty());
    EXPECT_EQ(why, std::strerror(ENOTDIR));
    why.clear();
    EXPECT_TRUE(ReadHistory(m_folder.BytesOf("missing"), JournalHead, &why).empty());
    EXPECT_EQ(why, "") << "no history yet is not a fault";
}

TEST_F(JournalTest, TheHistoryKeepsTheNewestBatches)
{
    ASSERT_EQ(::mkdir(m_folder.BytesOf("state").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(History().c_str(), 0700), 0);
    // The days run from 10 to 14, so keeping two must leave 14 and 13. The files are empty, which
    // means that both the order and the ids come from the file names.
    for (int i = 10; i < 15; ++i)
        std::ofstream(History() + "/202612" + std::to_string(i) + "T000000Z-1-1.journal") << "";
    PruneHistory(History(), 2);
    const std::vector<JournalBatch> left = ReadHistory(History());
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].m_strId, "20261214T000000Z-1-1");
    EXPECT_EQ(left[1].m_strId, "20261213T000000Z-1-1");
}

TEST(JournalFolderTest, TheHistoryLivesInTheStateFolder)
{
    const char* oldState = std::getenv("XDG_STATE_HOME");
    // The value is copied because setenv may invalidate the pointer that getenv returned.
    const std::string saved = oldState ? oldState : "";
    ::setenv("XDG_STATE_HOME", "/srv/state", 1);
    EXPECT_EQ(HistoryFolder(), "/srv/state/kelvane");
    ::setenv("XDG_STATE_HOME", "relative/state", 1); // to be ignored
    // Without HOME there is no fallback path to compare with, so that check is skipped.
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    if (!home.empty())
    {
        EXPECT_EQ(HistoryFolder(), home + "/.local/state/kelvane");
    }
    // A variable that was not set is removed again and not set to an empty string, so later tests
    // in this process find the environment as it was.
    if (oldState)
        ::setenv("XDG_STATE_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_STATE_HOME");
}

} // namespace
