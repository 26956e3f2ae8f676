/*
 * Checks that the bound on a regular expression's work does not change everyday results, and that
 * a name which exceeds it is kept and flagged. Unbounded is the yardstick: it runs the same
 * replace loop directly on PCRE2 with the limits raised out of the way. Tables of stretched names,
 * long paths and common patterns go through both it and the rule, with the JIT allowed and with it
 * turned off. The remaining tests use patterns that backtrack heavily and follow the flag from a
 * single rule through a chain to the preview's marked rows and the plan's status.
 */
#include "preview/PreviewRunner.h"
#include "rename/RenamePlan.h"
#include "rules/ReplaceRule.h"
#include "rules/RuleList.h"
#include "tests/support/TempFolder.h"

// Has to stand before pcre2.h is included: it makes the plain pcre2_ names mean the 32-bit
// functions, whose code units have the size of a char32_t.
#define PCRE2_CODE_UNIT_WIDTH 32
#include <gtest/gtest.h>
#include <mutex>
#include <pcre2.h>
#include <string>
#include <vector>

namespace
{

// Every group of every match, as the rule's template <\0|\1|...|\9> writes them.
const CString kAllGroups = "<\\0|\\1|\\2|\\3|\\4|\\5|\\6|\\7|\\8|\\9>";

// The replace loop with no bound at all, on the interpreter (which has no stack of its own
// to run out of): what the rule must give for every name here.
CString Unbounded(const std::u32string& pattern, bool skipCase, bool once, const CString& name)
{
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    // One code unit is already one character here, so UTF mode is ruled out, even when a pattern
    // asks for it with (*UTF).
    pcre2_code* code =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                      PCRE2_NEVER_UTF | PCRE2_NEVER_UCP | (skipCase ? PCRE2_CASELESS : 0), &error,
                      &errorOffset, nullptr);
    EXPECT_NE(code, nullptr) << CString(pattern).ToUtf8();
    // EXPECT_NE only records the failure, so the function still has to leave before the null
    // pattern is used.
    if (!code)
        return name;
    // Room for the whole match and groups 1 to 19; the template reads no further than group 9.
    pcre2_match_data* match = pcre2_match_data_create(20, nullptr);
    pcre2_match_context* context = pcre2_match_context_create(nullptr);
    // The library's default limits would end a costly match with an error, and the yardstick would
    // then be bounded as well.
    pcre2_set_match_limit(context, UINT32_MAX);
    pcre2_set_depth_limit(context, UINT32_MAX);
    // Counted in kibibytes, unlike the two limits above, which are plain counts.
    pcre2_set_heap_limit(context, 4'000'000'000U);
    // Fetched once: the pointer belongs to the match data, and each pcre2_match call writes its
    // offsets there anew.
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match);
    const std::u32string& chars = name.Chars();
    std::u32string result;
    std::size_t rest = 0;
    for (;;)
    {
        // The rest is passed as a subject of its own, not as an offset into the name. So ^IMG_
        // matches twice in IMG_IMG_1, and a look-behind does not see text that was already
        // replaced.
        const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(chars.data() + rest),
                                   chars.size() - rest, 0, 0, match, context);
        // Codes below PCRE2_ERROR_NOMATCH are real errors, such as a limit reached; without this
        // check they would pass for the end of the matches.
        EXPECT_GE(rc, PCRE2_ERROR_NOMATCH) << CString(pattern).ToUtf8();
        // An rc of 0 means that the groups did not fit the match data. An empty match ends a
        // replace-all, since rest would not move and the loop would never finish; with once it is
        // still written, as an insertion.
        if (rc <= 0 || (!once && ovector[0] >= ovector[1]))
            break;
        // Offsets count from rest, so ovector[0] is also the length of the text before the match.
        result.append(chars, rest, ovector[0]);
        result += U'<';
        for (int group = 0; group < 10; ++group)
        {
            if (group > 0)
                result += U'|';
            // rc is one more than the highest group that took part, and a lower group may still be
            // unset. For copy( \d+)? on copy, rc is 1 and the match is written as copy followed by
            // nine bars.
            if (group < rc && ovector[2 * group] != PCRE2_UNSET)
                result.append(chars, rest + ovector[2 * group],
                              ovector[2 * group + 1] - ovector[2 * group]);
        }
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

// Names as people have them, each stretched to a length with words before its extension.
std::vector<CString> EverydayNames()
{
    // Name and extension are kept apart so that the filler goes between them. Where a c or d
    // follows an escape the literal is split, or the letter would be read as another hex digit.
    const std::vector<std::pair<std::string, std::string>> bodies = {
        {"IMG_2023-07-14_153012", ".jpg"},
        {"Holiday in Rome 2019 - Day 3 (edited)", ".JPEG"},
        {"The Beatles - 03 - Help!", ".mp3"},
        {"report_final_v2 (1)", ".docx.bak"},
        {"DSC01234", ".JPG"},
        {"scan 2021-01-05 invoice 4711", ".pdf"},
        {"My Document, copy 2", ".txt"},
        {"episode.S02E05.1080p.WEB-DL", ".mkv"},
        {"backup_2020_12_31", ".tar.gz"},
        {"r\xc3\xa9sum\xc3\xa9 \xe2\x80\x93 \xc3\x9cn\xc3\xaf"
         "c\xc3\xb6"
         "d\xc3\xa9 \xe6\x9d\xb1\xe4\xba\xac \xe2\x9c\x93",
         ".odt"},
        {"notes", ""},
        {"20.12.2022 Meeting with ann@example.com 1920x1080", ".png.bak"},
    };
    // The filler has spaces, an underscore, a hyphen, a dot and digits of its own, so many
    // patterns also find matches in the stretched part.
    const std::string words = " and more of the same words_in-a.name 42";
    std::vector<CString> names;
    for (const auto& [body, extension] : bodies)
        // A name a chain has made long is matched as a path is; the longest are counted
        // from the first try.
        for (const std::size_t length : {20, 33, 64, 100, 150, 200, 240, 255, 3000, 4096})
        {
            // Lengths are counted in code points, not in UTF-8 bytes, which matters for the
            // accented name.
            std::u32string chars = CString::FromUtf8(body).Chars();
            const std::u32string tail = CString::FromUtf8(extension).Chars();
            for (std::size_t i = 0; chars.size() + tail.size() < length; ++i)
                chars += static_cast<char32_t>(words[i % words.size()]);
            // Cuts a body that is too long, so that each name has exactly the wanted length: for
            // 20 characters with .JPEG the body keeps 15. The inner min stops the unsigned
            // subtraction from wrapping if an extension were longer than the length.
            chars.resize(std::min(chars.size(), length - std::min(length, tail.size())));
            chars += tail;
            names.push_back(CString(std::move(chars)));
        }
    return names;
}

// Full paths up to the longest a path may be, 4,096 characters with its end.
std::vector<CString> EverydayPaths()
{
    const std::vector<std::string> names = {"IMG_2023-07-14_153012.jpg",
                                            "report_final_v2 (1).docx.bak",
                                            "The Beatles - 03 - Help!.mp3", "notes"};
    std::vector<CString> paths;
    for (const std::size_t length : {300, 1024, 2048, 4096})
        for (const std::string& name : names)
        {
            std::string path = "/home/user/Pictures";
            for (int i = 0; path.size() + name.size() + 1 < length; ++i)
                path += i % 3 == 0 ? "/2023" : i % 3 == 1 ? "/Summer holiday" : "/with friends_x";
            // The loop ends at or past the wanted length, so this only ever shortens. For 300
            // characters and the name notes, 294 remain, and the slash and the name make up the
            // rest.
            path.resize(length - name.size() - 1);
            paths.push_back(CString::FromUtf8(path + "/" + name));
        }
    return paths;
}

struct Everyday
{
    const char32_t* pattern;
    bool skipCase;
    bool once;
};

// Anchors, lazy and greedy groups, look-arounds, alternations, classes, dates, numbers,
// extensions: what people type.
const Everyday kEveryday[] = {
    {U"(?!.*\\.bak$)^(.*)$", false, false},
    {U"^(.*?)_(\\d{4})-(\\d\\d)-(\\d\\d)(.*)$", false, false},
    {U"^IMG_", false, false},
    {U"\\.jpe?g$", true, false},
    {U"(\\d+)", false, false},
    {U"[0-9]{4}", false, true},
    {U"^(.*)\\.([^.]*)$", false, false},
    {U"(.*)-(.*)", false, false},
    {U" +", false, false},
    {U"\\s+", false, false},
    {U"_+", false, false},
    {U"[^\\w.-]", false, false},
    {U"^\\s+|\\s+$", false, false},
    {U"(\\w+)\\s+(\\w+)", false, false},
    {U"\\b(\\w)(\\w*)\\b", false, false},
    {U"the", true, false},
    {U"\\((\\d+)\\)", false, false},
    {U" \\(\\d+\\)(?=\\.)", false, true},
    {U"(19|20)\\d\\d", false, false},
    {U"(\\d{1,2})\\.(\\d{1,2})\\.(\\d{4})", false, false},
    {U"S(\\d\\d)E(\\d\\d)", true, false},
    {U"\\.(tar\\.gz|tgz|zip|7z)$", false, false},
    {U"^(.{0,20}).*$", false, false},
    {U"(.)\\1", false, false},
    {U"(?<=\\d)(?=(?:\\d{3})+\\b)", false, true},
    {U"[aeiou]", true, false},
    {U"[A-Z]{2,}", false, false},
    {U"copy( \\d+)?", true, false},
    {U"(?:final|draft|v\\d+)", false, false},
    {U"^(?:[^/]*/)*", false, true},
    {U"[^/]+$", false, false},
    {U"/([^/]+)/([^/]+)$", false, false},
    {U"(.*?)(\\d+)(.*)", false, false},
    {U"^(.+?)\\s*-\\s*(.+?)\\s*-\\s*(.+)$", false, false},
    {U"(\\d+)x(\\d+)", false, false},
    {U"\\d+(?=\\.\\w+$)", false, false},
    {U"^\\d+[ ._-]*", false, false},
    {U"(?<!\\d)\\d{2}(?!\\d)", false, false},
    {U"[[:punct:]]+", false, false},
    {U"[[:upper:]][[:lower:]]+", false, false},
    {U"(jpg|jpeg|png|gif)$", true, false},
    {U"^(.*?)(?:\\s*\\(\\d+\\))?(\\.[^.]+)?$", false, false},
    {U".*", false, false},
    {U"(?:^|_)(\\w)", false, false},
    {U"\\.bak$", false, false},
    {U"(\\w+)@(\\w+)\\.com", false, false},
    {U"[-_ ]+", false, false},
    {U"(.*)(\\.[^.]+)$", false, true},
    {U"\\b\\w", false, false},
    {U"^(.)(.*)(.)$", false, false},
    {U"(?i)holiday|day|the", false, false},
    {U"([^.]+)\\.([^.]+)\\.bak$", false, false},
};

TEST(RegexBudgetTest, EverydayPatternsGetTheUnboundedResult)
{
    std::vector<CString> names = EverydayNames();
    for (CString& path : EverydayPaths())
        names.push_back(std::move(path));
    for (const Everyday& e : kEveryday)
    {
        // The template writes out the groups, so a wrong group shows even where the match itself
        // has the right bounds.
        const CReplaceRule rule(CString(e.pattern), kAllGroups, true, e.skipCase, e.once);
        for (const CString& name : names)
        {
            bool tooMuchWork = false;
            const CString result = rule.RegExpReplace(name, tooMuchWork);
            // Checked apart from the text: a name that was given up on comes back unchanged, which
            // for a pattern without a match would look like the right answer.
            EXPECT_FALSE(tooMuchWork) << CString(e.pattern).ToUtf8() << " on " << name.ToUtf8();
            EXPECT_EQ(result, Unbounded(e.pattern, e.skipCase, e.once, name))
                << CString(e.pattern).ToUtf8() << " on " << name.GetLength() << " characters";
        }
    }
}

TEST(RegexBudgetTest, AnInterpretedPatternGetsTheSameResult)
{
    // Without the JIT (typed, or where the JIT cannot run) the work is counted the same way.
    const std::vector<CString> names = EverydayNames();
    for (const Everyday& e : kEveryday)
    {
        // PCRE2 accepts (*NO_JIT) only at the very start of a pattern. It changes how the match is
        // run and not what it finds, so the expected text comes from the pattern without it.
        const std::u32string pattern = std::u32string(U"(*NO_JIT)") + e.pattern;
        const CReplaceRule rule(CString(pattern), kAllGroups, true, e.skipCase, e.once);
        // Each body has ten lengths in a row, and a step of 7 shares no factor with 10, so the
        // sample still meets every body and every length.
        for (std::size_t i = 0; i < names.size(); i += 7)
        {
            bool tooMuchWork = false;
            EXPECT_EQ(rule.RegExpReplace(names[i], tooMuchWork),
                      Unbounded(e.pattern, e.skipCase, e.once, names[i]))
                << CString(pattern).ToUtf8() << " on " << names[i].ToUtf8();
            EXPECT_FALSE(tooMuchWork);
        }
    }
}

TEST(RegexBudgetTest, ANameThatNeedsTooMuchWorkIsFlaggedAndKept)
{
    // The run of 40 letters can be split among the repeats of (a+)+ in 2^39 ways, and the ! at the
    // end makes $ fail for each of them.
    const CString as(std::u32string(40, U'a') + U"!");
    const struct
    {
        const char* pattern;
        CString name;
    } cases[] = {
        {"(a+)+$", as},
        {"x|(a+)+$", CString("x") + as}, // a replacement made before it is not kept
        {"(*NO_JIT)(a|aa)+$", as},
        {"(.*)\\1\\1x|!", CString(std::u32string(600, U'a') + U"!")},
        {"(?=(.*)*z)", CString(std::u32string(3000, U'a'))},
    };
    for (const auto& c : cases)
    {
        const CReplaceRule rule(c.pattern, "X", true, false, false);
        bool tooMuchWork = false;
        // In the second case the x has already matched when the rest runs out of budget, yet the
        // name must come back with its x.
        EXPECT_EQ(rule.RegExpReplace(c.name, tooMuchWork), c.name) << c.pattern;
        EXPECT_TRUE(tooMuchWork) << c.pattern;
    }

    // The chain passes the flag on, and the rules after it still work on the name.
    CRuleList chain;
    // This rule gives up on the name and hands it on unchanged, so the next one still finds the !
    // and turns it into a question mark.
    chain.Add(std::make_unique<CReplaceRule>("(a+)+$", "X", true, false, false));
    chain.Add(std::make_unique<CReplaceRule>("!", "?", false, false, false));
    bool tooMuchWork = false;
    EXPECT_EQ(chain.ApplyChecked(as, 0, tooMuchWork), CString(std::u32string(40, U'a') + U"?"));
    EXPECT_TRUE(tooMuchWork);
    // Cleared by hand, so the check below does not depend on whether ApplyChecked lowers a flag
    // left from an earlier name.
    tooMuchWork = false;
    EXPECT_EQ(chain.ApplyChecked("b!", 0, tooMuchWork), CString("b?"));
    EXPECT_FALSE(tooMuchWork);
}

} // namespace

namespace
{

// What the preview shows and what the plan says of a name the pattern gives up on: the
// marker, and "Bad name" with the reason, never "the new name is the same as the old one".
TEST(RegexBudgetTest, ThePreviewMarksAndThePlanRefusesANameThatNeedsTooMuchWork)
{
    // Real files, because the PlanRenames call below is not given a disk to ask.
    const CTempFolder folder;
    const std::string slow = std::string(40, 'a') + "!";
    CStringList files;
    // The slow name stands between two quick ones, to show that giving up on it does not affect
    // its neighbours.
    for (const std::string& name :
         {std::string("photo 1.jpg"), slow + ".jpg", std::string("x.jpg")})
    {
        folder.AddFile(name);
        files.AddTail(folder.PathOf(name));
    }
    CRuleList rules;
    // The quick names become pic 1 and pic, two different targets, so both can be OK in the plan.
    rules.Add(std::make_unique<CReplaceRule>("(a+)+$|photo|x", "pic", true, false, false));

    CPreviewRunner runner(2);
    std::mutex mutex;
    std::vector<std::size_t> marked;
    runner.Start(
        files, ScopeName, rules, 0,
        [&](std::uint64_t, std::size_t first, CStringList,
            std::vector<CPreviewRunner::UnusableRow> rows)
        {
            const std::lock_guard lock(mutex);
            for (const CPreviewRunner::UnusableRow& row : rows)
                marked.push_back(first + row.m_nOffset);
        },
        [](std::uint64_t) {});
    // After this marked can be read without the lock.
    runner.Wait();
    // The braces hold one element, the index 1, and not a size: only the slow name is marked.
    EXPECT_EQ(marked, std::vector<std::size_t>{1});

    const CRenamePlan plan = PlanRenames(files, ScopeName, rules);
    ASSERT_EQ(plan.size(), 3u);
    EXPECT_EQ(plan[0].m_status, StatusOK);
    EXPECT_EQ(plan[1].m_status, StatusBadName);
    EXPECT_EQ(plan[1].m_strReason, CString("The pattern needs too much work on this name"));
    EXPECT_EQ(plan[2].m_status, StatusOK);
}

} // namespace
