#include "rules/ReplaceRule.h"

#define PCRE2_CODE_UNIT_WIDTH 32
#include <gtest/gtest.h>
#include <pcre2.h>
#include <string>
#include <vector>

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
    // Unbounded, either pattern would run for ages on this name. The work on a name has a
    // budget, and a name that runs out of it stays as it is: the b at the end is not
    // reached...
    EXPECT_EQ(ApplyRegex({"(a+)+$|b", "X", false, false, (as + "b").c_str(), ""}), as + "b");
    // ...and a replacement made before is not kept either.
    EXPECT_EQ(ApplyRegex({"x|(a+)+$", "Y", false, false, ("x" + as + "b").c_str(), ""}),
              "x" + as + "b");
    EXPECT_EQ(ApplyRegex({"(a+)+$", "Y", true, true, (as + "b").c_str(), ""}), as + "b");
}

TEST(RegExpReplaceTest, EveryRuleRunsOutOnTheSameNames)
{
    // The budget is counted in the library's own units: whether a name runs out of it does
    // not depend on the names a rule saw before it, or on which copy of the rule it is.
    const CString names[] = {
        "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!_000001", // unbounded, its ! would be replaced
        "b!c",
        CString(std::u32string(4000, U'a') + U"!"),
        "aaa!",
    };
    const CString expected[] = {names[0], "bXc", names[2], "aaaX"};
    CReplaceRule forward("(a+)+$|!", "X", true, false, false);
    const CReplaceRule backward("(a+)+$|!", "X", true, false, false);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(forward.Apply(names[i]), expected[i]) << i;
    const std::unique_ptr<CRule> clone = forward.Clone();
    for (std::size_t i = 4; i-- > 0;)
    {
        EXPECT_EQ(backward.Apply(names[i]), expected[i]) << i;
        EXPECT_EQ(clone->Apply(names[i]), expected[i]) << i;
    }
}

// The replace loop with no bound on the work, each match written as <match>: what the rule
// must give whenever its budget pays for the answer.
CString Unbounded(const std::u32string& pattern, bool once, const CString& name)
{
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code* code =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                      PCRE2_NEVER_UTF | PCRE2_NEVER_UCP, &error, &errorOffset, nullptr);
    pcre2_match_data* match = pcre2_match_data_create(20, nullptr);
    pcre2_match_context* context = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(context, 4'000'000'000U);
    pcre2_set_depth_limit(context, 4'000'000'000U);
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match);
    const std::u32string& chars = name.Chars();
    std::u32string result;
    std::size_t rest = 0;
    for (;;)
    {
        const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(chars.data() + rest),
                                   chars.size() - rest, 0, 0, match, context);
        if (rc <= 0 || (!once && ovector[0] >= ovector[1]))
            break;
        result.append(chars, rest, ovector[0]);
        result += U'<';
        result.append(chars, rest + ovector[0], ovector[1] - ovector[0]);
        result += U'>';
        rest += ovector[1];
        if (once)
            break;
    }
    result.append(chars, rest);
    pcre2_match_context_free(context);
    pcre2_match_data_free(match);
    pcre2_code_free(code);
    return CString(std::move(result));
}

struct LongCase
{
    std::u32string pattern;
    bool once;
    std::u32string name;
};

// mustChange: the cases are matches the budget must pay for, with the JIT. Otherwise they
// are about what is found, by the JIT and by the interpreter.
void ExpectUnbounded(const std::vector<LongCase>& cases, bool mustChange)
{
    for (const LongCase& c : cases)
    {
        const CString name(c.name);
        const CString expected = Unbounded(c.pattern, c.once, name);
        if (mustChange)
        {
            EXPECT_NE(expected, name) << CString(c.pattern).ToUtf8();
        }
        for (const std::u32string& prefix : {std::u32string(), std::u32string(U"(*NO_JIT)")})
        {
            if (mustChange && !prefix.empty())
                break;
            const CReplaceRule rule(CString(prefix + c.pattern), "<\\0>", true, false, c.once);
            EXPECT_EQ(rule.Apply(name), expected)
                << CString(prefix + c.pattern).ToUtf8() << " on " << c.name.size();
        }
    }
}

TEST(RegExpReplaceTest, LongNamesGetTheirMatches)
{
    std::u32string path;
    for (char32_t i = 0; path.size() < 4000; ++i)
    {
        path += U"/dir-";
        path += U'a' + i % 26;
        path += U"_sub.x";
    }
    path += U"/file-name 2020.txt";
    ExpectUnbounded(
        {
            {U"^(.*)/(.*)$", false, path},
            {U"(.*)-(.*)", false, path},
            {U"(.*)/([^/]*)$", true, path},
            {U"[^/]+$", false, path},
            {U"(\\w+)\\.txt$", false, path},
            {U"([a-z]+) 2020", true, path},
            {U"[0-9]+", false, path},
            {U"_sub", false, path},
        },
        true);
}

TEST(RegExpReplaceTest, ManyCheapMatchesInOneName)
{
    // Each match pays for its own work: thousands of them do not use up the name's budget.
    std::u32string numbers;
    for (char32_t i = 0; numbers.size() < 9990; ++i)
    {
        numbers += U'n';
        numbers += U'0' + i % 10;
        numbers += U"7 ";
    }
    ExpectUnbounded(
        {
            {U".", false, std::u32string(10'000, U'q')},
            {U"^a", false, std::u32string(10'000, U'a')},
            {U"([0-9]+)", false, numbers},
        },
        true);
}

TEST(RegExpReplaceTest, ALongRestIsSearchedPieceByPieceAsAWhole)
{
    // A long rest is searched a window at a time; what crosses the end of a window, looks
    // back over its start, or depends on where the search began must come out as from
    // one search of the whole rest.
    const auto c = [](std::size_t count) { return std::u32string(count, U'c'); };
    ExpectUnbounded(
        {
            {U"ab$", false, c(70) + U"ab"},
            {U"ab$", false, c(14) + U"ab" + c(60)},
            {U"a+", false, c(14) + U"aaaaa" + c(60) + U"aaa"},
            {U"a(?!b)", false, c(15) + U"ab" + c(14) + U"ab" + c(40) + U"a"},
            {U"(?<=a)b", false, c(15) + U"ab" + c(60)},
            {U"a\\Kb", false, c(15) + U"ab" + c(60)},
            {U"c\\b", false, c(16) + U" " + c(60)},
            {U"c{20}", false, c(85)},
            {U"(?=c{40}$)c", false, c(100)},
            {U"$", true, c(100)},
            {U"x?", false, c(70)},
            {U"(?m)^c", false, c(30) + U"\ndddddddddd\n" + c(30)},
            {U".*x", false, c(70) + U"x"},
            {U"[de]", false, c(70) + U"d"},
            {U"c(*COMMIT)x|e", false, c(1) + std::u32string(70, U'd') + U"e"},
            {U"c|\\Gb", false, std::u32string(16, U'd') + U"b" + c(60)},
            {U"c+(*SKIP)x|c", false, std::u32string(10, U'd') + c(10) + std::u32string(60, U'd')},
        },
        false);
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
