/*
 * Checks that a file's number follows from its position in the list, as start plus position times
 * step, and lands at the right place in the name. A table first calls ApplyAt on single rules,
 * with padding, kept characters and the ends of the 64-bit range. Then the rule joins a chain,
 * where the position passes through CRuleList and GetNewPath. The last test numbers a million
 * files through the preview, collects the rows and compares them with two rename plans, which ask
 * CEmptyDisk instead of a real disk.
 */
#include "rules/NumberRule.h"

#include "preview/PreviewRunner.h"
#include "rename/RenamePlan.h"
#include "rules/CaseRule.h"
#include "rules/RenameScope.h"
#include "rules/ReplaceRule.h"
#include "rules/RuleList.h"

#include <climits>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <mutex>

namespace
{

using Limits = std::numeric_limits<std::int64_t>;

struct NumberCase
{
    std::int64_t start;
    std::int64_t step;
    // The least number of digits, not counting a minus sign. Values out of range are brought to
    // the nearest end: 0 acts as 1 and 500 as 20.
    int digits;
    CropSide side;
    // How many characters stay between the number and the chosen end: 2 from the left turns abcd
    // into ab1cd.
    int keep;
    // Counts from zero, so start 10 and step 5 at position 3 give 10 + 3 * 5 = 25.
    std::int64_t position;
    const char* in;
    const char* out;
};

TEST(NumberRuleTest, Apply)
{
    // Start 3 and step -1 at position 8 give -5, written -005 at three digits. Near the 64-bit
    // ends a result that still fits must be exact: -5 plus the largest value ends in 802, not in
    // 807.
    const NumberCase cases[] = {
        {1, 1, 1, CropRight, 0, 0, "IMG", "IMG1"},
        {1, 1, 3, CropRight, 0, 0, "Holiday ", "Holiday 001"},
        {1, 1, 3, CropRight, 0, 41, "Holiday ", "Holiday 042"},
        {1, 1, 3, CropLeft, 0, 41, " Holiday", "042 Holiday"},
        {10, 5, 2, CropLeft, 0, 3, "a", "25a"},
        {0, 10, 4, CropRight, 0, 7, "", "0070"},
        // wider than the padding: every digit stays
        {1, 1, 3, CropRight, 0, 999, "a", "a1000"},
        {1, 1, 1, CropRight, 0, 999'999, "a", "a1000000"},
        // counting down below zero: the sign goes before the zeros
        {3, -1, 3, CropRight, 0, 0, "a", "a003"},
        {3, -1, 3, CropRight, 0, 8, "a", "a-005"},
        {-12, 0, 1, CropLeft, 0, 5, "a", "-12a"},
        // kept characters, counted as Crop counts them
        {1, 1, 1, CropLeft, 2, 0, "abcd", "ab1cd"},
        {1, 1, 1, CropRight, 1, 0, "abcd", "abc1d"},
        {7, 1, 2, CropLeft, 2, 0, "Ñandú😀", "Ña07ndú😀"},
        {7, 1, 2, CropRight, 2, 0, "Ñandú😀", "Ñand07ú😀"},
        {1, 1, 1, CropLeft, 1, 0,
         "\xff\xfe"
         "ab",
         "\xff"
         "1\xfe"
         "ab"},
        // a keep count beyond the name puts the number at the other end
        {1, 1, 1, CropLeft, 10, 0, "abc", "abc1"},
        {1, 1, 1, CropRight, 10, 0, "abc", "1abc"},
        {1, 1, 1, CropLeft, INT_MAX, 0, "abc", "abc1"},
        {1, 1, 1, CropRight, INT_MAX, 0, "", "1"},
        // settings no page makes: brought into range
        {1, 1, 0, CropLeft, -4, 0, "ab", "1ab"},
        {1, 1, 500, CropRight, 0, 0, "a", "a00000000000000000001"},
        // the 64-bit ends, and results beyond them held at those ends
        {Limits::max(), 0, 1, CropLeft, 0, 0, "", "9223372036854775807"},
        {Limits::min(), 0, 1, CropLeft, 0, 0, "", "-9223372036854775808"},
        {Limits::min(), 0, 20, CropLeft, 0, 0, "", "-09223372036854775808"},
        {Limits::max(), 1, 1, CropLeft, 0, 1, "", "9223372036854775807"},
        {Limits::min(), -1, 1, CropLeft, 0, 1, "", "-9223372036854775808"},
        {0, Limits::max(), 1, CropLeft, 0, Limits::max(), "", "9223372036854775807"},
        {0, Limits::min(), 1, CropLeft, 0, 2, "", "-9223372036854775808"},
        {0, Limits::max(), 1, CropLeft, 0, -3, "", "-9223372036854775808"},
        {-5, Limits::max(), 1, CropLeft, 0, 1, "", "9223372036854775802"},
        {5, Limits::min(), 1, CropLeft, 0, 1, "", "-9223372036854775803"},
    };
    for (const NumberCase& c : cases)
    {
        // The position comes in with each call, so the cases need no order among themselves.
        const CNumberRule rule(c.start, c.step, c.digits, c.side, c.keep);
        EXPECT_EQ(rule.ApplyAt(CString::FromUtf8(c.in), c.position).ToUtf8(), c.out)
            << c.in << " start " << c.start << " step " << c.step << " digits " << c.digits
            << " side " << c.side << " keep " << c.keep << " position " << c.position;
    }
}

TEST(NumberRuleTest, DescribeAndSettings)
{
    // The three texts cover the wording that varies: digit or digits, character or characters, and
    // no keeping part at all when nothing is kept.
    EXPECT_EQ(CNumberRule(1, 1, 3, CropRight, 0).Describe(),
              CString("Number from 1 by 1, 3 digits, at the right"));
    EXPECT_EQ(CNumberRule(10, -2, 1, CropLeft, 1).Describe(),
              CString("Number from 10 by -2, 1 digit, at the left, keeping 1 character"));
    EXPECT_EQ(CNumberRule(0, 5, 2, CropRight, 4).Describe(),
              CString("Number from 0 by 5, 2 digits, at the right, keeping 4 characters"));

    CNumberRule rule(1, 1, 1, CropLeft, 0);
    // Set brings values into range as the constructor does: 99 digits become the maximum and a
    // keep of -1 becomes 0.
    rule.Set(-3, 7, 99, CropRight, -1);
    EXPECT_EQ(rule.GetStart(), -3);
    EXPECT_EQ(rule.GetStep(), 7);
    EXPECT_EQ(rule.GetDigits(), CNumberRule::kMaxDigits);
    EXPECT_EQ(rule.GetSide(), CropRight);
    EXPECT_EQ(rule.GetKeep(), 0);
    // Cloned before the next Set, so the clone must go on with start -3 and step 7: position 2
    // gives -3 + 2 * 7 = 11, padded to twenty digits.
    const std::unique_ptr<CRule> clone = rule.Clone();
    rule.Set(1, 1, 1, CropLeft, 0);
    EXPECT_EQ(clone->ApplyAt("a", 2), CString("a00000000000000000011"));
    // Without a position a rule numbers as for the first file.
    EXPECT_EQ(clone->Apply("a"), clone->ApplyAt("a", 0));
}

// The chain hands each rule the position; the other kinds give what they always gave.
TEST(NumberRuleTest, TheChainPassesThePositionAndOtherKindsIgnoreIt)
{
    CRuleList rules;
    rules.Add(std::make_unique<CReplaceRule>("IMG_", "Holiday ", false, false, false));
    rules.Add(std::make_unique<CCaseRule>(CaseUpper));
    // Neither a replacement nor a case rule depends on the position, so the chain reports that it
    // does not either, and one number rule is enough to change that.
    EXPECT_FALSE(rules.UsesPosition());
    for (const std::int64_t position : {std::int64_t{0}, std::int64_t{5}, Limits::max()})
        EXPECT_EQ(rules.Apply("IMG_x", position), rules.Apply("IMG_x"));
    rules.Add(std::make_unique<CNumberRule>(1, 2, 3, CropRight, 0));
    // Comes after the number to show that later rules work on the numbered text: IMG_x becomes
    // Holiday x, HOLIDAY X, HOLIDAY X001 and last HOLIDAY_X001.
    rules.Add(std::make_unique<CReplaceRule>("Y ", "Y_", false, false, false));
    EXPECT_TRUE(rules.UsesPosition());
    EXPECT_TRUE(rules.Clone().UsesPosition());
    EXPECT_EQ(rules.Apply("IMG_x", 0), CString("HOLIDAY_X001"));
    EXPECT_EQ(rules.Apply("IMG_x", 4), CString("HOLIDAY_X009"));
    EXPECT_EQ(GetNewPath("/d/IMG_x.jpg", ScopeName, rules, 4), CString("/d/HOLIDAY_X009.jpg"));
    // With the extension in scope the chain gets IMG_x.jpg whole, so the number lands behind the
    // extension and the extension is put in capitals too.
    EXPECT_EQ(GetNewPath("/d/IMG_x.jpg", ScopeNameExt, rules, 4), CString("/d/HOLIDAY_X.JPG009"));
}

// Nothing is on this disk but its folders.
class CEmptyDisk : public CPlanDisk
{
public:
    // With no path taken on disk, a row that is not OK cannot be blamed on a file in the way.
    bool Exists(const CString&) override { return false; }
    bool IsSameFile(const CString&, const CString&) override { return false; }
    PlanFolder GetFolder(const CString&) override { return {}; }
    bool IsFolder(const CString&) override { return false; }
};

// A million files numbered by the parallel preview: each row gets the number of its
// position, and the plan, with or without the rows' texts, moves each file to its row.
TEST(NumberRuleTest, AMillionFilesAreNumberedByPositionInThePreviewAndThePlan)
{
    constexpr int kFiles = 1'000'000;
    CStringList files;
    // The old numbers run downwards, so no file's old number equals its new one, and a number
    // carried over from the old name would show.
    for (int i = 0; i < kFiles; ++i)
        files.AddTail(CString::FromUtf8("/photos/IMG_" + std::to_string(kFiles - i) + ".jpg"));
    CRuleList rules;
    // Must come before the number rule: in the other order [0-9]+ would also take the digits just
    // added.
    rules.Add(std::make_unique<CReplaceRule>("IMG_[0-9]+", "Holiday ", true, false, true));
    rules.Add(std::make_unique<CNumberRule>(1, 1, 3, CropRight, 0));

    // Full size from the start, because batches are written by index and may arrive in any order.
    std::vector<CString> rows(kFiles);
    // Guards both rows and delivered, which the callback changes.
    std::mutex rowsMutex;
    std::size_t delivered = 0;
    CPreviewRunner runner(8);
    runner.Start(
        files, ScopeName, rules, 0,
        [&](std::uint64_t, std::size_t first, CStringList texts,
            std::vector<CPreviewRunner::UnusableRow>)
        {
            const std::lock_guard lock(rowsMutex);
            for (int i = 0; i < texts.GetCount(); ++i)
                rows[first + static_cast<std::size_t>(i)] = texts[i];
            delivered += static_cast<std::size_t>(texts.GetCount());
        },
        [](std::uint64_t) {});
    // The callback holds references to the locals above, and rows is read without the lock from
    // here on, so all batches must be in first.
    runner.Wait();
    ASSERT_EQ(delivered, static_cast<std::size_t>(kFiles));
    EXPECT_EQ(rows[0], CString("Holiday 001"));
    EXPECT_EQ(rows[8], CString("Holiday 009"));
    // Position 998 is the last that fits three digits; the next row grows to four instead of being
    // cut.
    EXPECT_EQ(rows[998], CString("Holiday 999"));
    EXPECT_EQ(rows[999], CString("Holiday 1000"));
    EXPECT_EQ(rows[kFiles - 1], CString("Holiday 1000000"));

    CEmptyDisk disk;
    RenamePlanOptions options;
    options.m_nWorkers = 8;
    const CRenamePlan plan = PlanRenames(files, ScopeName, rules, disk, options);
    // The shown texts of every other row taken as known, the rest worked out again.
    options.m_knownNewPart = [&rows](std::size_t index, CString& part)
    {
        if (index % 2 != 0)
            return false;
        part = rows[index];
        return true;
    };
    const CRenamePlan planWithRows = PlanRenames(files, ScopeName, rules, disk, options);
    // The loop below indexes both plans by the same i, so a wrong size has to stop the test here.
    ASSERT_EQ(plan.size(), static_cast<std::size_t>(kFiles));
    ASSERT_EQ(planWithRows.size(), plan.size());
    EXPECT_TRUE(PlanIsAllOK(plan));
    for (std::size_t i = 0; i < plan.size(); ++i)
    {
        const CString expected = PutScopePart(files[static_cast<int>(i)], ScopeName, rows[i]);
        // Stops at the first difference; an EXPECT could print a million of them.
        ASSERT_EQ(plan[i].m_strNewPath, expected) << i;
        ASSERT_EQ(planWithRows[i].m_strNewPath, expected) << i;
    }
    EXPECT_EQ(plan[41].m_strNewPath, CString("/photos/Holiday 042.jpg"));
}

} // namespace
