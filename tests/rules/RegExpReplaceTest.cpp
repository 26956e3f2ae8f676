#include "rules/ReplaceRule.h"

#include <gtest/gtest.h>
#include <string>

namespace
{

struct RegexCase
{
    const char* pattern;
    const char* replace;
    bool skipCase;
    bool once;
    const char* in; // bytes: FromUtf8 keeps invalid ones as raw bytes
    const char* out;
};

std::string ApplyRegex(const RegexCase& c)
{
    const CReplaceRule rule(CString::FromUtf8(c.pattern), CString::FromUtf8(c.replace), true,
                            c.skipCase, c.once);
    return rule.Apply(CString::FromUtf8(c.in)).ToUtf8();
}

void ExpectCases(const RegexCase* begin, const RegexCase* end)
{
    for (const RegexCase* c = begin; c != end; ++c)
        EXPECT_EQ(ApplyRegex(*c), c->out)
            << "pattern " << c->pattern << " template " << c->replace << " name " << c->in
            << (c->skipCase ? " skip case" : "") << (c->once ? " once" : " all");
}

template <std::size_t N> void ExpectCases(const RegexCase (&cases)[N])
{
    ExpectCases(cases, cases + N);
}

TEST(RegExpReplaceTest, Template)
{
    const RegexCase cases[] = {
        {"([a-z]+)-([a-z]+)", "\\2-\\1", false, false, "alpha-beta", "beta-alpha"},
        {"[0-9]+", "(\\0)", false, false, "a1b22", "a(1)b(22)"},
        {"(x)|y", "[\\1]", false, false, "y", "[]"},    // group took no part
        {"a", "[\\1]", false, false, "cat", "c[]t"},    // no such group
        {"(a)", "\\10", false, false, "cat", "ca0t"},   // \10 is group 1, then 0
        {"a", "a\\\\b", false, false, "cat", "ca\\bt"}, // two backslashes give one
        {"a", "a\\nb", false, false, "cat", "canbt"},   // \n is the letter n
        {"a", "x\\", false, false, "cat", "cxt"},       // a lone last backslash is dropped
        {"a", "\\", false, false, "cat", "ct"},
        {"(a)(b)?", "<\\2\\1\\0>", false, false, "abac", "<baab><aa>c"},
        // a later match with fewer groups must not see an earlier match's groups
        {"(a)|(b)", "<\\2>", false, false, "ba", "<b><>"},
    };
    ExpectCases(cases);
}

TEST(RegExpReplaceTest, ReplaceLoop)
{
    const RegexCase cases[] = {
        {"^a", "X", false, false, "aab", "XXb"}, // every rest is a subject of its own
        {"a?", "X", false, false, "aab", "XXb"}, // stops at the empty match before b
        {"b?", "X", false, false, "abc", "abc"}, // the first match is empty
        {"b?", "X", false, true, "abc", "Xabc"}, // replace once inserts at an empty match
        {"$", "X", false, true, "abc", "abcX"},
        {"a", "X", false, true, "banana", "bXnana"},
        {"x", "X", false, false, "banana", "banana"},
        {"a|(?<=a)b", "X", false, false, "ab", "Xb"}, // nothing before the rest is seen
        {"[0-9]+", "#", false, false, "", ""},
        {".*", "<\\0>", false, false, "abc", "<abc>"},
    };
    ExpectCases(cases);
}

TEST(RegExpReplaceTest, CharactersAreCodePoints)
{
    const RegexCase cases[] = {
        {"a.c", "X", false, false, "a🎉c aéc a😀😀c", "X X a😀😀c"}, // . is one character
        {".", "[\\0]", false, true, "🎉x", "[🎉]x"},
        // a group's offsets are character positions, with multibyte characters before it
        {"([0-9]+)", "<\\1>", false, false, "Björk 坂本龍一 12 Мумий 3",
         "Björk 坂本龍一 <12> Мумий <3>"},
        {"^(.)(.*)$", "\\2\\1", false, false, "Ñandú😀", "andú😀Ñ"},
        {"[а-я]+", "x", false, false, "Мумий Тролль", "Мx Тx"},
        {"\\w+", "x", false, false, "éa_1é", "éxé"}, // \w is ASCII only
        // raw bytes: matched by themselves, and written back byte for byte
        {"\xff", "-", false, false,
         "a\xff"
         "b",
         "a-b"},
        {"[\\x{dc80}-\\x{dcff}]", "?", false, false, "caf\xe9 \xc3\xa9", "caf? \xc3\xa9"},
        {"[0-9]", "X", false, false,
         "\xfe"
         "1\xc3",
         "\xfe"
         "X\xc3"},
        {"(.)\\1", "\\1", false, false, "\xff\xff\xfe", "\xff\xfe"},
    };
    ExpectCases(cases);
}

TEST(RegExpReplaceTest, CaselessPairsOnlyAToZ)
{
    const RegexCase cases[] = {
        {"abc", "x", true, false, "ABC aBc", "x x"},
        {"abc", "x", false, false, "ABC abc", "ABC x"},
        {"[a-z]+", "x", true, false, "QED-é", "x-é"},
        {"é", "x", true, false, "É é", "É x"},
        {"É", "x", true, false, "É é", "x é"},
        {"σ", "x", true, false, "Σ ς σ", "Σ ς x"},
        {"ä", "x", true, false, "Ä ä", "Ä x"},
        {"k", "x", true, false, "\u212a K", "\u212a x"}, // not the Kelvin sign
        {"s", "x", true, false, "\u017f S", "\u017f x"}, // not the long s
        {"[à-þ]", "x", true, false, "ÉÀé", "ÉÀx"},
    };
    ExpectCases(cases);
}

TEST(RegExpReplaceTest, PatternsThatChangeNothing)
{
    const RegexCase cases[] = {
        {"[abc", "X", false, false, "abc", "abc"}, // does not compile
        {"(", "X", true, true, "abc", "abc"},
        {"a{2,1}", "X", false, false, "aaa", "aaa"},
        {"", "X", false, false, "abc", "abc"}, // an empty search is never applied
        {"", "X", false, true, "abc", "abc"},
        // a typed (*UTF) or (*UCP) does not compile; in effect, either would match here
        {"(*UTF)é", "X", true, false, "É", "É"},
        {"(*UCP)\\w", "X", false, false, "é", "é"},
        {"(*UCP)é", "X", true, false, "É", "É"},
        // twenty groups that all take part do not fit in the result; nineteen do
        {"(a)(a)(a)(a)(a)(a)(a)(a)(a)(a)(a)(a)(a)(a)(a)(a)(a)(a)(a)(a)", "X", false, false,
         "aaaaaaaaaaaaaaaaaaaab", "aaaaaaaaaaaaaaaaaaaab"},
        {"(a)(a)(a)(a)(a)(a)(a)(a)(a)(a)(a)(a)(a)(a)(a)(a)(a)(a)(a)", "X", false, false,
         "aaaaaaaaaaaaaaaaaaab", "Xb"},
    };
    ExpectCases(cases);
}

TEST(RegExpReplaceTest, BacktrackingIsBounded)
{
    const std::string as(64, 'a');
    // Unbounded, either pattern would run for ages on this name. A match that hits the
    // limit counts as no match, so the b at the end is not reached...
    EXPECT_EQ(ApplyRegex({"(a+)+$|b", "X", false, false, (as + "b").c_str(), ""}), as + "b");
    // ...and the replacements made before it stay.
    EXPECT_EQ(ApplyRegex({"x|(a+)+$", "Y", false, false, ("x" + as + "b").c_str(), ""}),
              "Y" + as + "b");
    EXPECT_EQ(ApplyRegex({"(a+)+$", "Y", true, true, (as + "b").c_str(), ""}), as + "b");
}

TEST(RegExpReplaceTest, LongNameBeyondTheJitStackStillMatches)
{
    // Too deep for the JIT stack; the interpreter, with its own limits, takes over.
    const std::string name(150'000, 'a');
    EXPECT_EQ(ApplyRegex({"(a|b)*?$", "X", false, true, name.c_str(), ""}), "X");
}

TEST(RegExpReplaceTest, SetRecompiles)
{
    CReplaceRule rule("a+", "X", true, false, false);
    EXPECT_EQ(rule.Apply("baac"), CString("bXc"));
    rule.Set("c", "X", true, false, false);
    EXPECT_EQ(rule.Apply("baac"), CString("baaX"));
    rule.Set("C", "<\\0>", true, true, false);
    EXPECT_EQ(rule.Apply("baac"), CString("baa<c>"));
    rule.Set("a.", "X", false, false, false); // plain text now: the dot is a dot
    EXPECT_EQ(rule.Apply("aba."), CString("abX"));
    rule.Set("[", "X", true, false, false);
    EXPECT_EQ(rule.Apply("a[b"), CString("a[b"));
    rule.Set("b", "X", true, false, false); // a failed pattern is not kept
    EXPECT_EQ(rule.Apply("a[b"), CString("a[X"));
}

TEST(RegExpReplaceTest, ClonesHaveTheirOwnPattern)
{
    auto rule = std::make_unique<CReplaceRule>("([0-9]+)", "<\\1>", true, false, false);
    const std::unique_ptr<CRule> clone = rule->Clone();
    CReplaceRule copy(*rule);
    EXPECT_EQ(clone->Describe(), rule->Describe());
    EXPECT_EQ(clone->Apply("a1b22"), CString("a<1>b<22>"));

    rule->Set("b", "X", true, false, false);
    EXPECT_EQ(rule->Apply("a1b22"), CString("a1X22"));
    EXPECT_EQ(clone->Apply("a1b22"), CString("a<1>b<22>"));

    rule.reset(); // the clones must not use anything the original freed
    EXPECT_EQ(clone->Apply("x9"), CString("x<9>"));
    EXPECT_EQ(copy.Apply("x9"), CString("x<9>"));

    CReplaceRule assigned("q", "", true, false, false);
    assigned = copy;
    copy.Set("9", "nine", true, false, false);
    EXPECT_EQ(assigned.Apply("x9"), CString("x<9>"));
    EXPECT_EQ(copy.Apply("x9"), CString("xnine"));
}

TEST(RegExpReplaceTest, RegExpReplaceOnAPlainRuleChangesNothing)
{
    const CReplaceRule rule("a", "X", false, false, false);
    EXPECT_EQ(rule.RegExpReplace("banana"), CString("banana"));
}

} // namespace
