/*
 * Checks that a chain of rules can be written to a JSON file and read back with every setting, and
 * that input which cannot be used is refused with a reason while the caller's chain stays as it
 * was. Helpers build a chain that covers the kinds of rule and turn a chain into comparable texts;
 * the round trip and the refusals both rest on comparing those texts. Other tests cover special
 * and oversized files, the older format, the folders taken from the environment and the list of
 * recently used rule sets. Files are made in a temporary folder, whose listing also shows whether
 * a save left anything behind.
 */
#include "rules/RuleSet.h"

#include "files/SaveFile.h"
#include "rules/CaseRule.h"
#include "rules/CharactersRule.h"
#include "rules/CropRule.h"
#include "rules/MetadataRule.h"
#include "rules/NumberRule.h"
#include "rules/RecentRuleSets.h"
#include "rules/ReplaceRule.h"
#include "rules/RuleList.h"
#include "tests/support/EnvironmentValue.h"
#include "tests/support/TempFolder.h"

#include <climits>
#include <cstdlib>
#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

using Limits = std::numeric_limits<std::int64_t>;

// Every kind with settings that differ from their defaults, texts that need escaping in
// JSON, and texts that are not UTF-8.
CRuleList EveryKind()
{
    // The order matters: the round-trip test looks up rules 0, 1, 3 and 10 of this chain by
    // position, so a rule inserted before them shifts what it checks.
    CRuleList rules;
    rules.Add(std::make_unique<CReplaceRule>(CString::FromUtf8("say \"cheese\" \\ \x01"),
                                             CString::FromUtf8("\\1 'q' \t"), true, true, false));
    // The search text is not valid UTF-8 but the replacement is, so one rule shows both ways of
    // storing a text.
    rules.Add(std::make_unique<CReplaceRule>(CString::FromUtf8("caf\xe9 \xff"),
                                             CString::FromUtf8("caf\xc3\xa9"), false, false, true));
    rules.Add(std::make_unique<CReplaceRule>("", "", false, false, false));
    auto accents =
        std::make_unique<CReplaceRule>(CString::FromUtf8("(e\xcc\x81)"), "E", true, false, false);
    // Matching of accents is not a constructor argument, so it has to be set while the rule is
    // still held here by its own type. The pattern spells é as e and a combining accent.
    accents->SetMatchAccents(true);
    rules.Add(std::move(accents));
    rules.Add(std::make_unique<CCropRule>(CropRight, 3, 2));
    // The ends of the int range show that neither number is narrowed or clamped on its way through
    // the file. The number rule below does the same for 64 bits.
    rules.Add(std::make_unique<CCropRule>(CropLeft, INT_MIN, INT_MAX));
    for (const CaseKind kind : {CaseLower, CaseUpper, CaseSentence, CaseWord})
        rules.Add(std::make_unique<CCaseRule>(kind));
    rules.Add(std::make_unique<CNumberRule>(-7, 3, 4, CropLeft, 2));
    rules.Add(std::make_unique<CNumberRule>(Limits::min(), Limits::max(), CNumberRule::kMaxDigits,
                                            CropRight, INT_MAX));
    rules.Add(std::make_unique<CMetadataRule>(FieldDateTaken, "%Y%m%d %% caf\xc3\xa9", 3,
                                              PlaceRight, 2, MissingUnchanged, true));
    rules.Add(std::make_unique<CMetadataRule>(FieldDisc, "", CMetadataRule::kMaxDigits, PlaceWhole,
                                              0, MissingMark, false));
    // The German flag is true for CharsAscii alone, so both of its values are saved at least once.
    for (const CharactersKind kind :
         {CharsCompose, CharsDecompose, CharsRemoveAccents, CharsAscii, CharsPortable})
        rules.Add(std::make_unique<CCharactersRule>(kind, kind == CharsAscii, "~"));
    // An empty replacement is a valid setting and must not come back as a default character.
    rules.Add(std::make_unique<CCharactersRule>(CharsPortable, false, ""));
    rules.Add(
        std::make_unique<CCharactersRule>(CharsPortable, true, CString::FromUtf8("\xc3\xa9")));
    return rules;
}

// Every setting of every rule, as one text per rule.
std::vector<std::string> Settings(const CRuleList& rules)
{
    // The getters are read one by one because a description can leave a setting out: the one for a
    // crop does not give its start. A setting added to a rule has to be added here too, or the
    // round trip would not notice its loss.
    std::vector<std::string> all;
    for (int i = 0; i < rules.GetCount(); ++i)
    {
        const CRule& rule = rules.GetAt(i);
        std::string text;
        // The chain hands out its rules as the base class, so a cast finds the kind. A kind
        // without a branch here is compared by its description alone.
        if (const auto* r = dynamic_cast<const CReplaceRule*>(&rule))
            text = "replace[" + r->GetSearch().ToUtf8() + "][" + r->GetReplace().ToUtf8() + "]" +
                   std::to_string(r->IsRegExp()) + std::to_string(r->IsSkipCase()) +
                   std::to_string(r->IsReplaceOnce()) + std::to_string(r->IsMatchAccents());
        else if (const auto* c = dynamic_cast<const CCropRule*>(&rule))
            text = "crop " + std::to_string(c->GetSide()) + " " + std::to_string(c->GetCount()) +
                   " " + std::to_string(c->GetStart());
        else if (const auto* k = dynamic_cast<const CCaseRule*>(&rule))
            text = "case " + std::to_string(k->GetKind());
        else if (const auto* n = dynamic_cast<const CNumberRule*>(&rule))
            text = "number " + std::to_string(n->GetStart()) + " " + std::to_string(n->GetStep()) +
                   " " + std::to_string(n->GetDigits()) + " " + std::to_string(n->GetSide()) + " " +
                   std::to_string(n->GetKeep());
        else if (const auto* m = dynamic_cast<const CMetadataRule*>(&rule))
            text = "metadata " + std::to_string(m->GetField()) + " [" + m->GetFormat().ToUtf8() +
                   "] " + std::to_string(m->GetDigits()) + " " + std::to_string(m->GetPlace()) +
                   " " + std::to_string(m->GetKeep()) + " " + std::to_string(m->GetMissing()) +
                   " " + std::to_string(m->IsModifiedLast());
        else if (const auto* h = dynamic_cast<const CCharactersRule*>(&rule))
            text = "characters " + std::to_string(h->GetKind()) + std::to_string(h->IsGerman()) +
                   "[" + h->GetReplacement().ToUtf8() + "]";
        all.push_back(text + " / " + rule.Describe().ToUtf8());
    }
    return all;
}

CRuleList TwoRules()
{
    // Gives the loading tests a chain that is not empty, so that a failed load that clears it, or
    // a successful one that adds to it, can be seen.
    CRuleList rules;
    rules.Add(std::make_unique<CCaseRule>(CaseUpper));
    rules.Add(std::make_unique<CNumberRule>(1, 1, 2, CropRight, 0));
    return rules;
}

TEST(RuleSetTest, EverySettingOfEveryKindComesBackFromTheFile)
{
    const CTempFolder folder;
    const CRuleList saved = EveryKind();
    std::string error;
    // The byte ff makes the file name invalid as UTF-8; the path must reach the file system byte
    // for byte.
    const CString path = folder.PathOf("every kind \xff.json");
    ASSERT_TRUE(SaveRuleSet(path, saved, &error)) << error;
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"every kind \xff.json"}); // no leftovers

    // Starts with two rules that have to disappear: if loading appended to the chain, the settings
    // would not be equal.
    CRuleList loaded = TwoRules();
    ASSERT_TRUE(LoadRuleSet(path, &loaded, &error)) << error;
    EXPECT_EQ(Settings(loaded), Settings(saved));
    // The same chain gives the same names, byte for byte.
    for (const char* name : {"say \"cheese\" \\ \x01 caf\xe9 \xff", "Ab c",
                             "Gr\xc3\xb6\xc3\x9f"
                             "e: CON."})
        for (const std::int64_t position : {0, 1, 99})
            EXPECT_EQ(loaded.Apply(CString::FromUtf8(name), position).ToUtf8(),
                      saved.Apply(CString::FromUtf8(name), position).ToUtf8());

    // The file is readable JSON: texts as strings, bytes that are not UTF-8 as hex.
    const nlohmann::json file = nlohmann::json::parse(*folder.Content("every kind \xff.json"));
    // The file is parsed here with the JSON library directly. A member name that saving and
    // loading both had wrong would pass the round trip but fails these checks.
    EXPECT_EQ(file["format"], "kelvane-rules");
    EXPECT_EQ(file["version"], 2);
    ASSERT_EQ(file["rules"].size(), static_cast<std::size_t>(saved.GetCount()));
    EXPECT_EQ(file["rules"][0]["search"], "say \"cheese\" \\ \x01");
    // The file stores the opposite of the rule's flag: this rule was built with skip case on, so
    // matchCase is false.
    EXPECT_EQ(file["rules"][0]["matchCase"], false);
    // The whole text turns to hex, two digits for each byte, and not just the stray bytes: 63 61
    // 66 is "caf", then come e9, a space as 20, and ff.
    EXPECT_EQ(file["rules"][1]["search"], nlohmann::json({{"bytes", "636166e920ff"}}));
    EXPECT_EQ(file["rules"][1]["replace"], "caf\xc3\xa9");
    EXPECT_EQ(file["rules"][0]["matchAccents"], false);
    EXPECT_EQ(file["rules"][3]["matchAccents"], true);
    // Four replace rules, two crops and four case rules take positions 0 to 9, so the first number
    // rule is at 10.
    EXPECT_EQ(file["rules"][10]["kind"], "number");
    EXPECT_EQ(file["rules"][10]["side"], "left");

    // An empty chain is a rule set too, and saving again replaces the file.
    ASSERT_TRUE(SaveRuleSet(path, CRuleList(), &error)) << error;
    ASSERT_TRUE(LoadRuleSet(path, &loaded, &error)) << error;
    EXPECT_EQ(loaded.GetCount(), 0);
    // Still a single file: the second save took the place of the first and left no temporary file
    // beside it.
    EXPECT_EQ(folder.Names().size(), 1u);
}

struct DamagedCase
{
    const char* what;
    // A std::string, since some rows are put together from pieces or run to millions of
    // characters.
    std::string text;
    const char* reason; // a part of the message
};

std::string WithRules(const std::string& rules)
{
    // The header says version 1, so the replace rules in the table can leave out matchAccents,
    // which version 2 requires. With version 2 here, rows about another member could fail for that
    // reason instead.
    return R"({"format": "kelvane-rules", "version": 1, "rules": [)" + rules + "]}";
}

TEST(RuleSetTest, ADamagedOrNewerFileSaysWhyAndLeavesTheChainAlone)
{
    // A valid rule to put before a bad one, so that the message has to count to rule 2.
    const std::string good = R"({"kind": "case", "case": "word"})";
    // Left open after "digits": a row adds the value and the closing brace, as in number + "21}".
    const std::string number =
        R"({"kind": "number", "start": 1, "step": 1, "side": "left", "keep": 0, "digits": )";
    // Positions in the messages count from 1. The cut-off text ends after six characters of its
    // third line, so the error is at column 7. For the deep nesting, the header takes 52 columns
    // and opens two levels; 62 more brackets reach level 64 at column 114, and the next one, at
    // column 115, is too deep. Numbers just past a limit, such as 9223372036854775808 for a signed
    // 64-bit start, must be refused and not wrapped.
    const DamagedCase cases[] = {
        {"empty", "", "it is not JSON text (line 1, column 1)"},
        {"cut off", "{\n  \"format\": \"kelvane-rules\",\n  \"ver", "(line 3, column 7)"},
        {"not UTF-8",
         WithRules(R"({"kind": "replace", "search": "caf)"
                   "\xe9"
                   R"("})"),
         "not JSON text"},
        {"trailing text", WithRules("") + " x", "not JSON text"},
        {"an array", "[]", "it is not a Kelvane! rule set"},
        {"another format", R"({"format": "other", "version": 1, "rules": []})",
         "not a Kelvane! rule set"},
        {"no format", R"({"version": 1, "rules": []})", "not a Kelvane! rule set"},
        {"no version", R"({"format": "kelvane-rules", "rules": []})", "\"version\" is missing"},
        {"version as text", R"({"format": "kelvane-rules", "version": "1", "rules": []})",
         "\"version\" is missing"},
        {"version 0", R"({"format": "kelvane-rules", "version": 0, "rules": []})",
         "\"version\" is missing"},
        {"version 1.5", R"({"format": "kelvane-rules", "version": 1.5, "rules": []})",
         "\"version\" is missing"},
        {"newer", R"({"format": "kelvane-rules", "version": 3, "rules": []})",
         "it was saved by a newer version of Kelvane! (rule-set format 3; this version reads "
         "format 2)"},
        {"format 2 without matchAccents",
         R"({"format": "kelvane-rules", "version": 2, "rules": [{"kind": "replace",
            "search": "a", "replace": "", "regexp": false, "matchCase": true,
            "replaceOnce": false}]})",
         "rule 1: the member \"matchAccents\" is missing"},
        {"far newer", R"({"format": "kelvane-rules", "version": 18446744073709551615})",
         "newer version"},
        {"no rules", R"({"format": "kelvane-rules", "version": 1})", "no list of \"rules\""},
        {"rules not a list", R"({"format": "kelvane-rules", "version": 1, "rules": {}})",
         "no list of \"rules\""},
        {"rule not an object", WithRules(good + ", 3"), "rule 2: it is not a JSON object"},
        {"no kind", WithRules(R"({"case": "word"})"), "rule 1: it has no \"kind\""},
        {"unknown kind", WithRules(good + R"(, {"kind": "stamp"})"),
         "rule 2: its kind \"stamp\" is not one that this version knows"},
        {"unknown value", WithRules(R"({"kind": "metadata", "value": "iso", "format": "",
            "digits": 2, "place": "whole", "keep": 0, "missing": "mark", "modifiedLast": false})"),
         "rule 1: \"value\" must be \"dateTaken\", \"dateModified\""},
        {"bad date format", WithRules(R"({"kind": "metadata", "value": "dateTaken",
            "format": "%Y-%q", "digits": 2, "place": "whole", "keep": 0, "missing": "mark",
            "modifiedLast": false})"),
         "rule 1: \"format\": %q is not a field of the format"},
        {"metadata digits", WithRules(R"({"kind": "metadata", "value": "track", "format": "",
            "digits": 11, "place": "whole", "keep": 0, "missing": "mark", "modifiedLast": false})"),
         "rule 1: \"digits\" must be a whole number from 1 to 10"},
        {"missing as a flag", WithRules(R"({"kind": "metadata", "value": "track", "format": "",
            "digits": 1, "place": "whole", "keep": 0, "missing": true, "modifiedLast": false})"),
         "rule 1: \"missing\" must be \"unchanged\" or \"mark\""},
        {"search missing", WithRules(R"({"kind": "replace", "replace": "", "regexp": false,
            "matchCase": true, "replaceOnce": false})"),
         "rule 1: the member \"search\" is missing"},
        {"search a number", WithRules(R"({"kind": "replace", "search": 3, "replace": "",
            "regexp": false, "matchCase": true, "replaceOnce": false})"),
         "rule 1: \"search\" must be a string or {\"bytes\": \"<hex>\"}"},
        {"odd hex", WithRules(R"({"kind": "replace", "search": {"bytes": "fff"}, "replace": "",
            "regexp": false, "matchCase": true, "replaceOnce": false})"),
         "\"search\" must be a string"},
        {"not hex", WithRules(R"({"kind": "replace", "search": {"bytes": "zz"}, "replace": "",
            "regexp": false, "matchCase": true, "replaceOnce": false})"),
         "\"search\" must be a string"},
        {"flag as text", WithRules(R"({"kind": "replace", "search": "", "replace": "",
            "regexp": "yes", "matchCase": true, "replaceOnce": false})"),
         "rule 1: \"regexp\" must be true or false"},
        {"count not whole", WithRules(R"({"kind": "crop", "side": "left", "count": 1.5,
            "start": 0})"),
         "rule 1: \"count\" must be a whole number from -2147483648 to 2147483647"},
        {"count too big", WithRules(R"({"kind": "crop", "side": "left", "count": 3000000000,
            "start": 0})"),
         "\"count\" must be a whole number"},
        {"side unknown", WithRules(R"({"kind": "crop", "side": "middle", "count": 1,
            "start": 0})"),
         "rule 1: \"side\" must be \"left\" or \"right\""},
        {"case unknown", WithRules(R"({"kind": "case", "case": "title"})"),
         "\"case\" must be \"lower\", \"upper\", \"sentence\" or \"word\""},
        {"no digits",
         WithRules(R"({"kind": "number", "start": 1, "step": 1, "side": "left", "keep": 0})"),
         "the member \"digits\" is missing"},
        {"digits 0", WithRules(number + "0}"), "\"digits\" must be a whole number from 1 to 20"},
        {"digits 21", WithRules(number + "21}"), "\"digits\" must be a whole number from 1 to 20"},
        {"keep below 0", WithRules(R"({"kind": "number", "start": 1, "step": 1, "digits": 1,
            "side": "left", "keep": -1})"),
         "\"keep\" must be a whole number from 0"},
        {"start beyond 64 bits", WithRules(R"({"kind": "number", "start": 9223372036854775808,
            "step": 1, "digits": 1, "side": "left", "keep": 0})"),
         "\"start\" must be a whole number from -9223372036854775808 to 9223372036854775807"},
        {"step as text", WithRules(R"({"kind": "number", "start": 1, "step": "1", "digits": 1,
            "side": "left", "keep": 0})"),
         "\"step\" must be a whole number"},
        {"second rule damaged", WithRules(good + R"(, {"kind": "case"})"),
         "rule 2: the member \"case\" is missing"},
        {"characters unknown", WithRules(R"({"kind": "characters", "characters": "upper",
            "german": false, "replacement": "_"})"),
         "\"characters\" must be \"compose\", \"decompose\", \"removeAccents\", \"ascii\" or "
         "\"portable\""},
        {"replacement refused", WithRules(R"({"kind": "characters", "characters": "portable",
            "german": false, "replacement": ":"})"),
         "rule 1: \"replacement\" must be empty or one character that FAT and exFAT allow at "
         "the end of a name"},
        {"replacement of two", WithRules(R"({"kind": "characters", "characters": "portable",
            "german": false, "replacement": "__"})"),
         "\"replacement\" must be empty or one character"},
        {"no german", WithRules(R"({"kind": "characters", "characters": "ascii",
            "replacement": "_"})"),
         "the member \"german\" is missing"},
        // A number beyond a double is an error of its own in the library, wherever it is.
        {"version out of range", R"({"format": "kelvane-rules", "version": 1e999999})",
         "it holds what cannot be read as JSON (number overflow parsing '1e999999')"},
        {"count out of range", WithRules(R"({"kind": "crop", "side": "left", "count": -1e400,
            "start": 0})"),
         "number overflow parsing '-1e400'"},
        {"out of range in an unknown member",
         R"({"format": "kelvane-rules", "x": [0, {"y": 2e308}], "version": 1, "rules": []})",
         "number overflow"},
        {"deep nesting", WithRules(std::string(100000, '[') + std::string(100000, ']')),
         "it nests arrays and objects deeper than 64 levels (line 1, column 115)"},
        {"deep nesting cut off", std::string(3'000'000, '{'), "deeper than 64 levels"},
    };
    const CTempFolder folder;
    for (const DamagedCase& c : cases)
    {
        // A new chain for each row, so a row that did change it cannot affect the rows after it.
        CRuleList rules = TwoRules();
        const std::vector<std::string> before = Settings(rules);
        std::string error;
        EXPECT_FALSE(ParseRuleSet(c.text, &rules, &error)) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
        // This must hold even when the first rule of the text was good and the second was not, so
        // the rules that were read may not enter the caller's chain before the whole text has been
        // accepted.
        EXPECT_EQ(Settings(rules), before) << c.what;

        // From a file the same.
        folder.AddFile("damaged.json", c.text);
        // Clears the message from parsing the text; otherwise a load that failed without giving a
        // reason would still pass the check on it.
        error.clear();
        EXPECT_FALSE(LoadRuleSet(folder.PathOf("damaged.json"), &rules, &error)) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(Settings(rules), before) << c.what;
        ::unlink(folder.BytesOf("damaged.json").c_str());
    }
}

TEST(RuleSetTest, OnlyARegularFileOfSomeMiBIsRead)
{
    const CTempFolder folder;
    const std::string fifo = folder.BytesOf("fifo.json");
    // The test makes the FIFO and opens no writer for it. A plain blocking open for reading would
    // wait for one, and the test would hang instead of failing.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    folder.AddLink("link to fifo.json", fifo);
    // Sparse: a gigabyte that takes no room, and a file just over the limit.
    const std::string huge = folder.BytesOf("huge.json");
    // The comma first creates the file and then hands its path to truncate, which stretches it to
    // 1 GiB. The size has to be checked before the content is read into memory.
    ASSERT_EQ(::truncate((folder.AddFile("huge.json"), huge).c_str(), off_t{1} << 30), 0);
    // Spaces after JSON text are allowed, so the size is the one thing wrong with this file.
    folder.AddFile("big.json", WithRules("") + std::string(kRuleSetMaxBytes, ' '));
    // Padded to exactly the limit, which must still be accepted.
    folder.AddFile("just fits.json",
                   WithRules("") + std::string(kRuleSetMaxBytes - WithRules("").size(), ' '));
    // Reading /dev/zero would not come to an end, and /dev/null would look like an empty file, so
    // the kind of file has to be checked and not just the content. The link shows that the file it
    // leads to is what counts.
    const struct
    {
        CString path;
        const char* reason;
    } cases[] = {
        // a FIFO with no writer: opening it must neither wait nor read
        {CString::FromUtf8(fifo), "it is not a regular file"},
        {folder.PathOf("link to fifo.json"), "it is not a regular file"},
        {"/dev/zero", "it is not a regular file"},
        {"/dev/null", "it is not a regular file"},
        {folder.PathOf("huge.json"), "it is larger than 4 MiB, the most that a rule set may have"},
        {folder.PathOf("big.json"), "it is larger than 4 MiB, the most that a rule set may have"},
    };
    for (const auto& c : cases)
    {
        CRuleList rules = TwoRules();
        const std::vector<std::string> before = Settings(rules);
        std::string error;
        EXPECT_FALSE(LoadRuleSet(c.path, &rules, &error)) << c.path.ToUtf8();
        // The whole message is compared here, not a part of it, so a refusal for another reason
        // does not pass.
        EXPECT_EQ(error, c.reason) << c.path.ToUtf8();
        EXPECT_EQ(Settings(rules), before);
    }
    CRuleList rules;
    std::string error;
    EXPECT_TRUE(LoadRuleSet(folder.PathOf("just fits.json"), &rules, &error)) << error;

    // The list of recent rule sets the same: none, and no waiting.
    EXPECT_TRUE(CRecentRuleSets(fifo).Read().empty());
    EXPECT_TRUE(CRecentRuleSets("/dev/zero").Read().empty());
    // Reading the list gives no error, so a file that cannot be used looks the same as having no
    // recent rule sets.
    EXPECT_TRUE(CRecentRuleSets(huge).Read().empty());
    // The path in this list is sound, but the version is beyond the range of a double, which makes
    // the parser fail. The failure has to end as an empty list and not as an exception.
    folder.AddFile("recent.json", R"({"format": "kelvane-recent-rule-sets", "version": 1e999,
                                     "paths": ["/r/a"]})");
    EXPECT_TRUE(CRecentRuleSets(folder.BytesOf("recent.json")).Read().empty());
}

// A set saved before accents could match however they are stored gives the names it gave.
TEST(RuleSetTest, AFileOfTheFirstFormatMatchesCodePointsAsItDid)
{
    CRuleList rules;
    std::string error;
    ASSERT_TRUE(ParseRuleSet(R"({"format": "kelvane-rules", "version": 1, "rules": [
        {"kind": "replace", "search": "caf\u00e9", "replace": "X", "regexp": false,
         "matchCase": true, "replaceOnce": false, "matchAccents": true}]})",
                             &rules, &error))
        << error;
    ASSERT_EQ(rules.GetCount(), 1);
    const auto* rule = dynamic_cast<const CReplaceRule*>(&rules.GetAt(0));
    ASSERT_TRUE(rule);
    EXPECT_FALSE(rule->IsMatchAccents()); // not a member of format 1
    // This name holds e and a combining accent, two code points that look the same as é. Without
    // matching of accents the search does not find them, and the name stays as it is.
    EXPECT_EQ(rules.Apply(CString::FromUtf8("cafe\xcc\x81")).ToUtf8(), "cafe\xcc\x81");
    EXPECT_EQ(rules.Apply(CString::FromUtf8("caf\xc3\xa9")).ToUtf8(), "X");
}

TEST(RuleSetTest, UnknownMembersAreIgnoredAndTheMembersOrderIsFree)
{
    CRuleList rules;
    std::string error;
    // The kind comes after most of its rule's settings, and the version and format after the
    // rules, so reading may not depend on having seen them first.
    ASSERT_TRUE(ParseRuleSet(R"({"rules": [{"side": "right", "keep": 1, "digits": 3, "step": -2,
                                "start": 9, "kind": "number", "note": "mine"}],
                                "version": 1, "format": "kelvane-rules", "saved by": "me"})",
                             &rules, &error))
        << error;
    ASSERT_EQ(rules.GetCount(), 1);
    // The description shows that the values went to the right settings in spite of the order, with
    // the negative step kept as "by -2".
    EXPECT_EQ(rules.GetAt(0).Describe(),
              CString("Number from 9 by -2, 3 digits, at the right, keeping 1 character"));
}

TEST(RuleSetTest, FilesThatCannotBeReadOrWrittenSayWhyAndChangeNothing)
{
    const CTempFolder folder;
    folder.AddFolder("a folder");
    // The same chain serves for loading and saving, and none of the failures up to the added stamp
    // rule may change it.
    CRuleList rules = TwoRules();
    const std::vector<std::string> before = Settings(rules);
    std::string error;
    EXPECT_FALSE(LoadRuleSet(folder.PathOf("missing.json"), &rules, &error));
    EXPECT_EQ(error, "it cannot be read: No such file or directory");
    EXPECT_FALSE(LoadRuleSet(folder.PathOf("a folder"), &rules, &error));
    EXPECT_EQ(error, "it cannot be read: Is a directory");
    EXPECT_EQ(Settings(rules), before);

    // Saving does not create a missing folder; it reports the system's reason.
    EXPECT_FALSE(SaveRuleSet(folder.PathOf("no such folder/rules.json"), rules, &error));
    EXPECT_EQ(error, "No such file or directory");
    EXPECT_FALSE(SaveRuleSet(folder.PathOf("a folder"), rules, &error));
    EXPECT_EQ(error, "Is a directory");
    // The length is given because the literal would otherwise end at its zero character. Passed to
    // the system as a C string, the path would be cut there and name /tmp/ instead.
    EXPECT_FALSE(SaveRuleSet(CString(U"/tmp/\0x", 7), rules, &error));
    EXPECT_EQ(error, "the path cannot name a file");
    // The failed saves left nothing behind, neither a partial file nor a temporary one.
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"a folder"});
    EXPECT_TRUE(folder.Names("a folder").empty());

    // A rule that a rule set cannot keep: nothing is written.
    class CStampRule : public CRule
    {
    public:
        CString Describe() const override { return "stamp"; }
        CString Apply(const CString& name) const override { return name; }
        std::unique_ptr<CRule> Clone() const override { return std::make_unique<CStampRule>(); }
    };
    // The chain already has two rules, so this one is named as rule 3, with its description in
    // brackets. The check that no stamp.json exists shows that a rule which cannot be kept stops
    // the save before the two good ones reach the disk.
    rules.Add(std::make_unique<CStampRule>());
    EXPECT_FALSE(SaveRuleSet(folder.PathOf("stamp.json"), rules, &error));
    EXPECT_EQ(error, "rule 3 (stamp) is of a kind that a rule set cannot keep");
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"a folder"});
}

TEST(RuleSetTest, FoldersFollowXdg)
{
    // The home folder serves as the fallback when an XDG variable gives no usable folder.
    const CEnvironmentValue home("HOME", "/home/ann");
    {
        const CEnvironmentValue data("XDG_DATA_HOME", "/srv/data");
        const CEnvironmentValue config("XDG_CONFIG_HOME", "/srv/config");
        EXPECT_EQ(RuleSetFolder(), "/srv/data/kelvane/rules");
        EXPECT_EQ(CRecentRuleSets::DefaultFile(), "/srv/config/kelvane/recent-rule-sets.json");
    }
    // The XDG rules accept absolute paths alone, so this value counts as not set, and the rule
    // sets go to .local/share below the home folder.
    const CEnvironmentValue data("XDG_DATA_HOME", "relative/data"); // to be ignored
    const CEnvironmentValue config("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(RuleSetFolder(), "/home/ann/.local/share/kelvane/rules");
    EXPECT_EQ(CRecentRuleSets::DefaultFile(), "/home/ann/.config/kelvane/recent-rule-sets.json");

    const CTempFolder folder;
    std::string error;
    // All three levels are missing at first, and one call makes them.
    ASSERT_TRUE(CreateFolders(folder.BytesOf("a/b/c"), &error)) << error;
    EXPECT_EQ(folder.Names("a/b"), std::vector<std::string>{"c"});
    folder.AddFile("file");
    // A regular file stands where a folder is needed, so the call has to fail and pass on the
    // system's reason.
    EXPECT_FALSE(CreateFolders(folder.BytesOf("file/x"), &error));
    EXPECT_NE(error.find("cannot be made: Not a directory"), std::string::npos) << error;
}

TEST(RuleSetTest, RecentListKeepsTheNewestTenOnceEach)
{
    const CTempFolder folder;
    // The folders config and kelvane do not exist yet, so the first addition has to make them
    // before it can write the list.
    const CRecentRuleSets recent(folder.BytesOf("config/kelvane/recent.json"));
    EXPECT_TRUE(recent.Read().empty()); // no file yet
    std::string error;
    // Twelve additions to a list of ten: 0 and 1 drop out, which leaves 11 down to 2.
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(recent.Add(CString::FromUtf8("/r/" + std::to_string(i)), &error)) << error;
    // A path with a stray byte, a line break and quotes, which the list has to store in JSON
    // without changing it.
    const CString odd = CString::FromUtf8("/r/caf\xe9\n\"x\".json");
    ASSERT_TRUE(recent.Add(odd, &error));
    ASSERT_TRUE(recent.Add("/r/5", &error));
    // Adding the odd path pushes out /r/2. Adding /r/5 again moves it to the front and pushes out
    // nothing, since it was already listed; that leaves a gap between 6 and 4.
    std::vector<CString> expected = {"/r/5", odd,    "/r/11", "/r/10", "/r/9",
                                     "/r/8", "/r/7", "/r/6",  "/r/4",  "/r/3"};
    EXPECT_EQ(recent.Read(), expected);
    // A second object with the same file has no memory of the additions, so equality shows that
    // the list is on disk.
    EXPECT_EQ(CRecentRuleSets(recent.GetFile()).Read(), expected); // from the file alone

    ASSERT_TRUE(recent.Remove(odd, &error));
    // Removing a path that is not listed counts as success and changes nothing.
    ASSERT_TRUE(recent.Remove("/r/never", &error));
    // Position 1 holds the odd path that was just removed from the list.
    expected.erase(expected.begin() + 1);
    EXPECT_EQ(recent.Read(), expected);
    EXPECT_EQ(folder.Names("config/kelvane"), std::vector<std::string>{"recent.json"});

    // A damaged list is an empty one, and the next addition starts it again.
    folder.AddFile("damaged.json", "{\"format\": \"kelvane-recent-rule-sets\", \"paths\": [");
    const CRecentRuleSets damaged(folder.BytesOf("damaged.json"));
    EXPECT_TRUE(damaged.Read().empty());
    // The addition must succeed although the existing file cannot be parsed, and the new list then
    // holds this one path.
    ASSERT_TRUE(damaged.Add("/r/a", &error));
    EXPECT_EQ(damaged.Read(), std::vector<CString>{"/r/a"});
}

} // namespace
