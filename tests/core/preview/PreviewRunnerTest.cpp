/*
 * Runs the preview computation on real worker threads and holds its rows against two references:
 * the rules applied to one name at a time, and the rename plan. A collector hands the runner its
 * callbacks and keeps the rows by list index, whatever order the chunks arrive in. One test
 * compares one worker with seven on random lists; the other starts a runner twice and looks at
 * which start delivers and finishes. The collected data is read without a lock, so Wait has to
 * come before any look at it.
 */
#include "preview/PreviewRunner.h"

#include "rename/RenamePlan.h"
#include "rules/CaseRule.h"
#include "rules/CropRule.h"
#include "rules/ReplaceRule.h"

#include <condition_variable>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <random>

namespace
{

// What a runner delivered, gathered from its worker threads.
class CCollected
{
public:
    CPreviewRunner::ChunkDone OnChunk()
    {
        // The callback holds this, so the collector has to live until the runner has made its last
        // call.
        return [this](std::uint64_t generation, std::size_t first, CStringList texts,
                      std::vector<CPreviewRunner::UnusableRow> unusable)
        {
            const std::lock_guard lock(m_mutex);
            for (const CPreviewRunner::UnusableRow& row : unusable)
            {
                EXPECT_EQ(row.m_strReason, CString(CRule::kTooMuchWorkReason));
                // m_nOffset counts inside the chunk: offset 3 in a chunk that starts at row 256 is
                // row 259.
                m_tooMuchWork.push_back(first + row.m_nOffset);
            }
            for (int i = 0; i < texts.GetCount(); ++i)
            {
                // emplace leaves an entry that is already there as it was and gives false, so a
                // row delivered twice is reported and not silently overwritten.
                const bool fresh =
                    m_texts.emplace(first + static_cast<std::size_t>(i), texts[i]).second;
                EXPECT_TRUE(fresh) << "row " << first + i << " came twice";
            }
            m_generations.push_back(generation);
        };
    }
    CPreviewRunner::Finished OnFinished()
    {
        return [this](std::uint64_t generation)
        {
            const std::lock_guard lock(m_mutex);
            m_finished.push_back(generation);
            m_done.notify_all();
        };
    }

    // Keyed by row in the list, so a walk through the map is in row order though chunks finish in
    // no fixed order.
    std::map<std::size_t, CString> m_texts;
    std::vector<std::size_t> m_tooMuchWork;
    std::vector<std::uint64_t> m_generations;
    std::vector<std::uint64_t> m_finished;

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
};

// Computes one whole preview from row 0 and gives its texts in list order, after checking that the
// run finished once, under the generation that Start returned, and that no row is missing.
std::vector<CString> Compute(const CStringList& files, RenameScope scope, const CRuleList& rules,
                             int workers)
{
    CPreviewRunner runner(workers);
    CCollected collected;
    const std::uint64_t generation =
        runner.Start(files, scope, rules, 0, collected.OnChunk(), collected.OnFinished());
    runner.Wait();
    EXPECT_EQ(collected.m_finished, std::vector<std::uint64_t>{generation});
    std::vector<CString> texts;
    for (const auto& [row, text] : collected.m_texts)
    {
        // A gap shows here: without row 5, row 6 would come while five texts are held. Rows
        // missing at the end are seen only by the count after the loop.
        EXPECT_EQ(row, texts.size());
        texts.push_back(text);
    }
    EXPECT_EQ(texts.size(), static_cast<std::size_t>(files.GetCount()));
    return texts;
}

std::unique_ptr<CRule> RandomRule(std::mt19937& random)
{
    // Among them are a backreference, a lookahead, a pattern that matches the empty place at the
    // end, and (a+)+$, which a backtracking matcher may need very many steps to give up on.
    static const char* const patterns[][2] = {
        {"([0-9]+)", "<\\1>"}, {"^(.)(.*)$", "\\2\\1"}, {"(a+)+$", "x"},
        {"a(?!.*.*z)", "A"},   {"\\s+", "_"},           {"(.)\\1", "\\1"},
        {"(?i)IMG", "photo"},  {"$", ".bak"},           {"[aeiou]", ""},
    };
    static const char* const texts[] = {"a", "IMG", "_", ".", "aa"};
    switch (random() % 4)
    {
    case 0:
    {
        const auto& p = patterns[random() % std::size(patterns)];
        return std::make_unique<CReplaceRule>(p[0], p[1], true, random() % 2 == 0,
                                              random() % 2 == 0);
    }
    case 1:
        return std::make_unique<CReplaceRule>(texts[random() % std::size(texts)], "-", false,
                                              random() % 2 == 0, random() % 2 == 0);
    case 2:
        return std::make_unique<CCropRule>(random() % 2 == 0 ? CropLeft : CropRight,
                                           static_cast<int>(random() % 4),
                                           static_cast<int>(random() % 3));
    default:
        // The draw covers 0 to 3, so CaseKind needs a value for each of these.
        return std::make_unique<CCaseRule>(static_cast<CaseKind>(random() % 4));
    }
}

CString RandomPath(std::mt19937& random)
{
    // The long run of a feeds the costly pattern above, and \xFF is never valid in UTF-8, so
    // malformed names go through as well.
    static const char* const pieces[] = {"IMG_", "2026", "aaaaaaaaaaaaaaaaaaaaaaaa",
                                         "!",    " ",    "caf\xC3\xA9",
                                         "\xFF", ".jpg", ".tar.gz",
                                         "z",    "x1"};
    std::string name;
    // One to six pieces, so a name is never empty. With one piece there are few possible names, so
    // a long list may hold the same path twice.
    const int count = 1 + static_cast<int>(random() % 6);
    for (int i = 0; i < count; ++i)
        name += pieces[random() % std::size(pieces)];
    return CString::FromUtf8("/home/ann/" + std::string(random() % 2 ? "Pictures/" : "") + name);
}

// Whatever the number of workers, the rows get what the rules give one name at a time, and
// the plan moves each file to exactly what its row shows.
TEST(PreviewRunnerTest, ManyWorkersGiveWhatOneWorkerAndThePlanGive)
{
    // A fixed seed, so that a failing round comes again on the next run of the same build.
    std::mt19937 random(20261222);
    for (int round = 0; round < 12; ++round)
    {
        CRuleList rules;
        // 0 to 3 rules, the empty rule list included.
        const int ruleCount = static_cast<int>(random() % 4);
        for (int i = 0; i < ruleCount; ++i)
            rules.Add(RandomRule(random));
        CStringList files;
        const int fileCount = 1 + static_cast<int>(random() % 6000);
        for (int i = 0; i < fileCount; ++i)
            files.AddTail(RandomPath(random));
        const auto scope = static_cast<RenameScope>(random() % 3);

        const std::vector<CString> one = Compute(files, scope, rules, 1);
        const std::vector<CString> many = Compute(files, scope, rules, 7);
        ASSERT_EQ(one, many) << "round " << round;
        // The plan has one entry for each file in list order, which lets row i be compared with
        // entry i.
        const CRenamePlan plan = PlanRenames(files, scope, rules);
        ASSERT_EQ(plan.size(), one.size());
        for (int i = 0; i < fileCount; ++i)
        {
            const CString path = files[i];
            ASSERT_EQ(one[static_cast<std::size_t>(i)], rules.Apply(GetScopePart(path, scope)));
            // The row shows the new scope part; put back into the path, it is where the
            // plan moves the file.
            ASSERT_EQ(PutScopePart(path, scope, one[static_cast<std::size_t>(i)]),
                      plan[static_cast<std::size_t>(i)].m_strNewPath)
                << "round " << round << " row " << i;
        }
    }
}

TEST(PreviewRunnerTest, AStartStopsTheOldComputationAndOnlyTheNewOneFinishes)
{
    CStringList files;
    for (int i = 0; i < 200000; ++i)
        files.AddTail(CString::FromUtf8("/f/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!_" + std::to_string(i)));
    CRuleList slow;
    // A name ends in a number, so $ never follows the run of a, and a backtracking matcher tries
    // the many ways to split that run before it gives up. This is to keep the first computation
    // busy until the second Start.
    slow.Add(std::make_unique<CReplaceRule>("(a+)+$", "x", true, false, false));
    CRuleList fast;
    fast.Add(std::make_unique<CCaseRule>(CaseUpper));

    CPreviewRunner runner(4);
    CCollected old;
    CCollected fresh;
    const std::uint64_t first =
        runner.Start(files, ScopeName, slow, 0, old.OnChunk(), old.OnFinished());
    // This computation begins at row 100; the 100 rows before it are not delivered.
    const std::uint64_t second =
        runner.Start(files, ScopeName, fast, 100, fresh.OnChunk(), fresh.OnFinished());
    runner.Wait();
    EXPECT_LT(first, second);
    EXPECT_TRUE(old.m_finished.empty());
    // Fewer rows than files shows that the first computation was cut off. Some may have been
    // delivered before the second Start, so the count is not asked to be zero.
    EXPECT_LT(old.m_texts.size(), 200000u);
    EXPECT_EQ(fresh.m_finished, std::vector<std::uint64_t>{second});
    ASSERT_EQ(fresh.m_texts.size(), 200000u - 100);
    EXPECT_EQ(fresh.m_texts.begin()->first, 100u);
    // Rows keep their index in the whole list: the first text delivered is row 100, made from the
    // file numbered 100, and not row 0.
    EXPECT_EQ(fresh.m_texts.at(100), CString("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAA!_100"));
    for (const std::uint64_t generation : fresh.m_generations)
        EXPECT_EQ(generation, second);
}

} // namespace
