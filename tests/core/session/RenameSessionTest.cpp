/*
 * Drives a rename session over photos in a temporary folder, through the same plan, run and undo
 * calls each time, and checks both the folder and the journal afterwards. A plan comes first and
 * moves nothing; Run carries it out and reports through callbacks, and the journal batch it leaves
 * is what PlanUndo turns into a plan back. The tests cover a full run with its undo, a run whose
 * history can't be made, and a run stopped partway.
 */
#include "session/RenameSession.h"

#include "rules/ReplaceRule.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

namespace
{

// A session over three photos of a folder, renamed by one Replace, its history in the folder.
class RenameSessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each file holds its own first name as content, so a test can tell after a rename which
        // photo ended up under a new name.
        for (const char* name : {"IMG_1.jpg", "IMG_2.jpg", "IMG_3.jpg"})
            m_folder.AddFile(name, name);
        for (const char* name : {"IMG_1.jpg", "IMG_2.jpg", "IMG_3.jpg"})
            m_session.Files().AddTail(m_folder.PathOf(name));
        m_session.Rules().Add(
            std::make_unique<CReplaceRule>("IMG_", "Beach ", false, false, false));
    }

    // The history sits beside the photos under the name "state", so it is taken out of the listing
    // before names are compared.
    std::vector<std::string> Photos() const
    {
        std::vector<std::string> names = m_folder.Names();
        std::erase(names, "state");
        return names;
    }

    // Declared before the session because the session's initializer asks the folder for a path;
    // members are built in the order they are declared.
    CTempFolder m_folder;
    CRenameSession m_session{m_folder.BytesOf("state")};
};

TEST_F(RenameSessionTest, PlanRunUndoAndHistoryWithoutAWindow)
{
    const CRenamePlan plan = m_session.Plan();
    ASSERT_TRUE(PlanIsAllOK(plan));
    EXPECT_EQ(plan[1].m_strNewPath, m_folder.PathOf("Beach 2.jpg"));

    std::vector<std::size_t> progress;
    SessionRunCallbacks callbacks;
    // Progress is told before each move with the count already done, so three files give 0, 1, 2
    // and never 3.
    callbacks.m_progress = [&](std::size_t done, std::size_t, const CString&)
    { progress.push_back(done); };
    callbacks.m_goOnWithoutHistory = [](const std::string&)
    {
        ADD_FAILURE() << "the history can be written";
        return false;
    };
    const SessionRunResult run = m_session.Run(plan, {}, callbacks);
    EXPECT_EQ(run.m_state, SessionRunDone);
    EXPECT_EQ(run.m_nMoved, 3u);
    EXPECT_EQ(progress, (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(Photos(), (std::vector<std::string>{"Beach 1.jpg", "Beach 2.jpg", "Beach 3.jpg"}));
    // The content is still the old name, which shows that this very photo was moved and not
    // another one.
    EXPECT_EQ(m_folder.Content("Beach 2.jpg"), "IMG_2.jpg");

    // The journal was made before the moves and ended after them.
    std::optional<JournalBatch> last = m_session.ReadLastRename();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->m_strId, run.m_strBatchId);
    EXPECT_EQ(last->m_outcome, JournalComplete);
    EXPECT_EQ(last->m_entries.size(), 3u);

    CRenamePlan back = m_session.PlanUndo(*last);
    ASSERT_EQ(back.size(), 3u);
    // Starts at a value the run can't leave by chance, so the 0 expected below proves that RunUndo
    // wrote it.
    std::size_t skipped = 9;
    const SessionRunResult undone = m_session.RunUndo(&back, last->m_strId, {}, &skipped);
    EXPECT_EQ(undone.m_state, SessionRunDone);
    EXPECT_EQ(back.size(), 3u);
    EXPECT_EQ(skipped, 0u);
    EXPECT_EQ(Photos(), (std::vector<std::string>{"IMG_1.jpg", "IMG_2.jpg", "IMG_3.jpg"}));

    const std::vector<JournalBatch> history = m_session.ReadHistory();
    // The undo is a batch of its own and the newest comes first: history[0] is the undo,
    // history[1] the rename it took back.
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0].m_strUndoOf, run.m_strBatchId);
    EXPECT_EQ(m_session.DescribeHistory(history)[1].m_strState, "Undone");
    EXPECT_EQ(m_session.FindLastRename(history), std::string::npos);
    EXPECT_FALSE(m_session.ReadLastRename()) << "the only rename is undone";
    EXPECT_TRUE(m_session.FindBatch(run.m_strBatchId));
    EXPECT_FALSE(m_session.FindBatch("20000101T000000Z-1-1-1"));
}

TEST_F(RenameSessionTest, WithoutAHistoryTheFaceDecidesBeforeAnythingMoves)
{
    // A file where the history's folder should be: the journal cannot be made.
    m_folder.AddFile("state");
    // One plan serves all three runs below, since the two declined ones leave the photos where the
    // plan expects them.
    const CRenamePlan plan = m_session.Plan();
    std::string asked;
    SessionRunCallbacks callbacks;
    callbacks.m_goOnWithoutHistory = [&](const std::string& reason)
    {
        asked = reason;
        return false;
    };
    SessionRunResult run = m_session.Run(plan, {}, callbacks);
    EXPECT_EQ(run.m_state, SessionRunDeclined);
    EXPECT_FALSE(asked.empty());
    EXPECT_EQ(run.m_strNoHistory, asked);
    EXPECT_EQ(Photos(), (std::vector<std::string>{"IMG_1.jpg", "IMG_2.jpg", "IMG_3.jpg"}));

    // No answer at all is a no too.
    EXPECT_EQ(m_session.Run(plan, {}, {}).m_state, SessionRunDeclined);

    callbacks.m_goOnWithoutHistory = [](const std::string&) { return true; };
    run = m_session.Run(plan, {}, callbacks);
    EXPECT_EQ(run.m_state, SessionRunDone);
    EXPECT_TRUE(run.m_strBatchId.empty());
    EXPECT_EQ(Photos(), (std::vector<std::string>{"Beach 1.jpg", "Beach 2.jpg", "Beach 3.jpg"}));
}

TEST_F(RenameSessionTest, AStopEndsTheRunBetweenMovesAndTheJournalSaysHowFar)
{
    const CRenamePlan plan = m_session.Plan();
    std::stop_source stop;
    SessionRunCallbacks callbacks;
    callbacks.m_stop = stop.get_token();
    callbacks.m_progress = [&](std::size_t done, std::size_t, const CString&)
    {
        // With done at 2 two photos have moved and the third is about to; the stop asked for here
        // is seen before that move, so IMG_3.jpg keeps its name.
        if (done == 2)
            stop.request_stop();
    };
    const SessionRunResult run = m_session.Run(plan, {}, callbacks);
    EXPECT_EQ(run.m_state, SessionRunStopped);
    EXPECT_EQ(run.m_nMoved, 2u);
    EXPECT_EQ(Photos(), (std::vector<std::string>{"Beach 1.jpg", "Beach 2.jpg", "IMG_3.jpg"}));
    const std::optional<JournalBatch> last = m_session.ReadLastRename();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->m_outcome, JournalStopped);
    EXPECT_EQ(last->m_nEndMoved, 2u);
    // Undo takes back just the two.
    EXPECT_EQ(m_session.PlanUndo(*last).size(), 2u);
}

} // namespace
