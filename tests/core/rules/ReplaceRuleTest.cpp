/*
 * Checks the rule that replaces text in a name: which matches it finds, how far ignoring case
 * goes, how it treats other scripts and stray bytes, and how it describes itself. The table tests
 * go through one helper that takes and gives bytes, so a row can hold text that is not valid
 * UTF-8. Further tests change, clone and assign a rule to see that no setting stays behind or is
 * shared, and run it in a chain beside a case rule to show that order matters.
 */
#include "rules/ReplaceRule.h"

#include "rules/CaseRule.h"
#include "rules/RuleList.h"

#include <gtest/gtest.h>
#include <string>

namespace
{

struct PlainCase
{
    const char* search;
    const char* replace;
    // True lets a letter from A to Z match its other case; the description calls the opposite
    // "match case".
    bool skipCase;
    bool once;
    const char* in; // bytes: FromUtf8 keeps invalid ones as raw bytes
    const char* out;
};

std::string ApplyPlain(const PlainCase& c)
{
    // The third argument is the regexp flag. It is off, so characters that are special in a
    // pattern are searched for literally.
    const CReplaceRule rule(CString::FromUtf8(c.search), CString::FromUtf8(c.replace), false,
                            c.skipCase, c.once);
    return rule.Apply(CString::FromUtf8(c.in)).ToUtf8();
}

TEST(ReplaceRuleTest, PlainText)
{
    // Matches are taken from left to right without overlap, and the search goes on after each one:
    // "aa" in "aaa" takes the first two letters and leaves "Xa". After a failed partial match the
    // search must go back far enough: "aab" in "AaAAB" without case fails at the first and second
    // letters and matches from the third, giving "AaX".
    const PlainCase cases[] = {
        {"an", "", false, false, "banana", "ba"},
        {"aa", "X", false, false, "aaaa", "XX"},
        {"aa", "X", false, false, "aaa", "Xa"},
        {"a", "aa", false, false, "banana", "baanaanaa"}, // inserted text is not searched
        {"an", "AN", false, true, "banana", "bANana"},
        {"xyz", "Q", false, false, "banana", "banana"},
        {"bananas", "X", false, false, "banana", "banana"},
        {"banana", "X", false, false, "banana", "X"},
        {"x", "y", false, false, "", ""},
        // a partial match that fails must not hide the real one starting inside it
        {"aab", "X", false, false, "aaab", "aX"},
        {"ababc", "X", false, false, "abababc", "abX"},
        {"abab", "X", false, false, "abababab", "XX"},
        {"aab", "X", true, false, "AaAAB", "AaX"},
        // plain text has no template: backslashes and digits go in as stored
        {"a", "\\1\\", false, false, "cat", "c\\1\\t"},
    };
    for (const PlainCase& c : cases)
        EXPECT_EQ(ApplyPlain(c), c.out) << c.search << " -> " << c.replace << " in " << c.in;
}

TEST(ReplaceRuleTest, SkipCaseFoldsOnlyAToZ)
{
    // A text with letters beyond A to Z can still match when the difference lies in the ASCII
    // ones: "straße" finds "Straße" because just the S is folded. ß is not treated as SS, so
    // "STRASSE" stays.
    const PlainCase cases[] = {
        {"report", "memo", false, false, "Report", "Report"},
        {"report", "memo", true, false, "Report-REPORT", "memo-memo"},
        {"ReP", "xY", true, true, "a rep REP", "a xY REP"}, // replacement goes in as stored
        {"e", "x", true, false, "É é E", "É é x"},
        {"é", "x", true, false, "É é", "É x"},
        {"straße", "x", true, false, "STRASSE Straße", "STRASSE x"},
        {"мумий", "x", true, false, "Мумий мумий", "Мумий x"},
        {"σ", "x", true, false, "Σσ", "Σx"},
        // the bytes 0x20 apart outside the letters are different characters
        {"[@", "x", true, false, "{` [@", "{` x"},
        {"^_", "x", true, false, "~\x7f ^_", "~\x7f x"},
    };
    for (const PlainCase& c : cases)
        EXPECT_EQ(ApplyPlain(c), c.out) << c.search << " in " << c.in;
}

TEST(ReplaceRuleTest, WorksOnCharactersOfAnyScript)
{
    // Some literals are split in two because a hex escape takes in every hex digit after it: with
    // the b straight after \xff, the compiler would read one longer escape.
    const PlainCase cases[] = {
        {"Мумий", "Mumiy", false, false, "Мумий Тролль", "Mumiy Тролль"},
        {"龍", "竜", false, false, "坂本龍一 龍", "坂本竜一 竜"},
        {"🎉", "-", false, false, "🎉party🎉", "-party-"},
        {"é", "e", false, false, "résumé.pdf", "resume.pdf"},
        // invalid bytes: searched for, and kept byte for byte around a replacement
        {"\xff", "_", false, false,
         "a\xff"
         "b\xff",
         "a_b_"},
        {"b", "c", false, false,
         "a\xff"
         "b\xc3",
         "a\xff"
         "c\xc3"},
        {"\xc3", "x", true, false, "\xc3\xa9\xc3", "\xc3\xa9x"}, // é is not its first byte
    };
    for (const PlainCase& c : cases)
        EXPECT_EQ(ApplyPlain(c), c.out) << c.search << " in " << c.in;
}

TEST(ReplaceRuleTest, EmptySearchChangesNothingWhateverTheFlags)
{
    for (int flags = 0; flags < 8; ++flags)
    {
        // Bit 0 of the counter is regexp, bit 1 skip case and bit 2 replace once, so 0 to 7 covers
        // every combination. An empty text could be said to match before each letter; the rule
        // leaves the name alone instead of inserting X there.
        const CReplaceRule rule("", "X", flags & 1, flags & 2, flags & 4);
        EXPECT_EQ(rule.Apply("banana"), CString("banana")) << flags;
        EXPECT_EQ(rule.Apply(""), CString("")) << flags;
    }
}

TEST(ReplaceRuleTest, Describe)
{
    // Search and replacement are shown between quotes without escaping, so quotes inside them
    // appear as they are. The row with "[" has an unfinished bracket expression as its regexp, and
    // its description must still come out.
    struct
    {
        CReplaceRule rule;
        const char* text;
    } const cases[] = {
        {{"report", "memo", false, false, false},
         "Replace \"report\" with \"memo\"  [match case, replace all]"},
        {{"a", "b", false, true, true}, "Replace \"a\" with \"b\"  [skip case, replace once]"},
        {{"([0-9]+)", "(\\1)", true, false, true},
         "Regexp replace \"([0-9]+)\" with \"(\\1)\"  [match case, replace once]"},
        {{"[", "", true, true, false}, "Regexp replace \"[\" with \"\"  [skip case, replace all]"},
        {{"say \"hi\"", "\"", false, false, false},
         "Replace \"say \"hi\"\" with \"\"\"  [match case, replace all]"},
        {{"", "", false, false, false}, "Replace \"\" with \"\"  [match case, replace all]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.rule.Describe().ToUtf8(), c.text);
}

TEST(ReplaceRuleTest, SetOverwritesEverySetting)
{
    CReplaceRule rule("", "", false, false, false);
    // Skip case lets "A" match the first a of "banana", and replace once leaves the other two,
    // which gives "bxnana".
    rule.Set("A", "x", false, true, true);
    EXPECT_EQ(rule.Apply("banana"), CString("bxnana"));
    EXPECT_EQ(rule.GetSearch(), CString("A"));
    EXPECT_EQ(rule.GetReplace(), CString("x"));
    EXPECT_FALSE(rule.IsRegExp());
    EXPECT_TRUE(rule.IsSkipCase());
    EXPECT_TRUE(rule.IsReplaceOnce());

    rule.Set("an", "", false, false, false); // a shorter search than before
    // Both matches are removed, so the replace-once flag of the earlier call is gone as well.
    EXPECT_EQ(rule.Apply("banana"), CString("ba"));
}

TEST(ReplaceRuleTest, CloneIsIndependentOfItsOriginal)
{
    CReplaceRule rule("an", "AN", false, false, true);
    const std::unique_ptr<CRule> clone = rule.Clone();
    EXPECT_EQ(clone->Describe(), rule.Describe());
    EXPECT_EQ(clone->Apply("banana"), CString("bANana"));

    // The original changes after the clone was made; had they shared their settings, the clone
    // would now turn b into c.
    rule.Set("b", "c", false, false, false);
    EXPECT_EQ(clone->Describe(), CString("Replace \"an\" with \"AN\"  [match case, replace once]"));
    EXPECT_EQ(clone->Apply("banana"), CString("bANana"));
    EXPECT_EQ(rule.Apply("banana"), CString("canana"));

    // Every flag starts as true here, so a flag that the assignment missed would show. With
    // replace once left on, "bob" would become "cob" and not "coc".
    CReplaceRule assigned("x", "y", true, true, true);
    assigned = rule;
    EXPECT_EQ(assigned.Describe(), rule.Describe());
    EXPECT_EQ(assigned.Apply("bob"), CString("coc"));
}

TEST(ReplaceRuleTest, ChainOrderMatters)
{
    // Upper case comes first, so the rule that matches case finds each A of "BANANA". In the other
    // order it meets "banana", finds no A, and the case rule then changes the letters.
    CRuleList upperFirst;
    upperFirst.Add(std::make_unique<CCaseRule>(CaseUpper));
    upperFirst.Add(std::make_unique<CReplaceRule>("A", "x", false, false, false));
    EXPECT_EQ(upperFirst.Apply("banana"), CString("BxNxNx"));

    CRuleList replaceFirst;
    replaceFirst.Add(std::make_unique<CReplaceRule>("A", "x", false, false, false));
    replaceFirst.Add(std::make_unique<CCaseRule>(CaseUpper));
    EXPECT_EQ(replaceFirst.Apply("banana"), CString("BANANA"));
}

} // namespace
