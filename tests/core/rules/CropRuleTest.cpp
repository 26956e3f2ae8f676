/*
 * Checks which characters CCropRule removes, given a side, a count and a number of characters to
 * skip from that side first. A table covers ordinary, oversized and negative values; the other
 * tests cover the description, the effect of the scope and changing a rule through Set.
 */
#include "rules/CropRule.h"

#include "rules/RenameScope.h"
#include "rules/RuleList.h"

#include <climits>
#include <gtest/gtest.h>

namespace
{

struct CropCase
{
    CropSide side;
    int count;
    int start;
    const char* in;
    const char* out;
};

TEST(CropRuleTest, Apply)
{
    // With count 3 and start 2, the left side keeps "ab", drops "cde" and gives "abfgh"; the right
    // side keeps "gh", drops "def" and gives "abcgh". A start at or past the end changes nothing.
    // INT_MAX with start 2 must give "ab", so adding the two must not overflow.
    const CropCase cases[] = {
        {CropLeft, 3, 0, "abcdefgh", "defgh"},
        {CropLeft, 3, 2, "abcdefgh", "abfgh"},
        {CropRight, 3, 0, "abcdefgh", "abcde"},
        {CropRight, 3, 2, "abcdefgh", "abcgh"},
        {CropLeft, 10, 2, "abcdefgh", "ab"},
        {CropRight, 10, 2, "abcdefgh", "gh"},
        {CropLeft, 3, 8, "abcdefgh", "abcdefgh"},
        {CropRight, 3, 9, "abcdefgh", "abcdefgh"},
        {CropLeft, 0, 4, "abcdefgh", "abcdefgh"},
        {CropRight, 0, 4, "abcdefgh", "abcdefgh"},
        {CropLeft, 5, 0, "", ""},
        {CropRight, 5, 3, "", ""},
        // characters, not bytes
        {CropLeft, 2, 1, "Ñandú😀x", "Ñdú😀x"},
        {CropRight, 1, 1, "日本語😀", "日本😀"},
        {CropLeft, 1, 0,
         "\xff\xfe"
         "abc",
         "\xfe"
         "abc"},
        // values the editor never makes still give a result
        {CropLeft, -2, 1, "abcdef", "aabcdef"},
        {CropRight, -2, 0, "abcdef", "abcdef"},
        {CropLeft, INT_MAX, INT_MAX, "abcdef", "abcdef"},
        {CropLeft, INT_MAX, 2, "abcdef", "ab"},
        {CropRight, INT_MAX, INT_MAX, "abcdef", "abcdef"},
        {CropRight, INT_MIN, INT_MIN, "abcdef", "abcdef"},
    };
    for (const CropCase& c : cases)
    {
        const CCropRule rule(c.side, c.count, c.start);
        EXPECT_EQ(rule.Apply(CString::FromUtf8(c.in)).ToUtf8(), c.out)
            << c.in << " side " << c.side << " count " << c.count << " start " << c.start;
    }
}

TEST(CropRuleTest, Describe)
{
    EXPECT_EQ(CCropRule(CropLeft, 1, 5).Describe(),
              CString("Crop 1 characters from the left side"));
    EXPECT_EQ(CCropRule(CropRight, 12, 0).Describe(),
              CString("Crop 12 characters from the right side"));
    EXPECT_EQ(CCropRule(CropLeft, -3, 0).Describe(),
              CString("Crop -3 characters from the left side"));
}

TEST(CropRuleTest, ScopeDecidesWhetherTheExtensionIsCropped)
{
    CRuleList rules;
    rules.Add(std::make_unique<CCropRule>(CropRight, 2, 0));
    // ScopeName takes "rt" from "report"; ScopeNameExt takes "xt" from the extension.
    EXPECT_EQ(GetNewPath("/d/report.txt", ScopeName, rules), CString("/d/repo.txt"));
    EXPECT_EQ(GetNewPath("/d/report.txt", ScopeNameExt, rules), CString("/d/report.t"));
}

TEST(CropRuleTest, SetOverwritesEverySetting)
{
    // Starts with other values for side, count and start, so a setting that Set left out would
    // show in the result.
    CCropRule rule(CropLeft, 0, 0);
    rule.Set(CropRight, 3, 2);
    EXPECT_EQ(rule.Apply("abcdefgh"), CString("abcgh"));
    EXPECT_EQ(rule.GetSide(), CropRight);
}

} // namespace
