/*
 * Turns a rule chain into JSON text and back, and moves that text to and from files. Writing asks
 * each rule for its concrete type and stores its settings under a "kind"; reading picks the
 * constructor by that kind and takes the settings through a reader that remembers the first fault.
 * The name tables tie the two directions together, since the place of a word in its table stands
 * for an enum value. Failures come back as false with a reason in *error, and a chain under
 * construction reaches the caller only once its last rule has been made.
 */
#include "rules/RuleSet.h"

#include "metadata/DateFormat.h"
#include "files/Files.h"
#include "files/SaveFile.h"
#include "rules/CaseRule.h"
#include "rules/CharactersRule.h"
#include "rules/CropRule.h"
#include "rules/JsonText.h"
#include "rules/MetadataRule.h"
#include "rules/NumberRule.h"
#include "rules/ReplaceRule.h"
#include "rules/RuleList.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using Json = nlohmann::ordered_json;

namespace
{

constexpr const char* kFormat = "kelvane-rules";

const char* SideName(CropSide side)
{
    return side == CropLeft ? "left" : "right";
}

const char* CaseName(CaseKind kind)
{
    switch (kind)
    {
    case CaseLower:
        return "lower";
    case CaseUpper:
        return "upper";
    case CaseSentence:
        return "sentence";
    case CaseWord:
        return "word";
    }
    // Reached only by a value outside the four kinds; RuleToJson then reports the rule as one it
    // cannot write.
    return nullptr;
}

// Writing indexes these tables with the enum value and reading casts the found index back, so the
// entries must stay in the order of the enum. Moving one would give existing files another
// meaning.
constexpr const char* kPlaces[] = {"left", "right", "whole"};
constexpr const char* kMissing[] = {"unchanged", "mark"};

Json MetadataToJson(const CMetadataRule& rule)
{
    return Json{{"kind", "metadata"},
                {"value", FieldKey(rule.GetField())},
                {"format", TextToJson(rule.GetFormat())},
                {"digits", rule.GetDigits()},
                {"place", kPlaces[rule.GetPlace()]},
                {"keep", rule.GetKeep()},
                {"missing", kMissing[rule.GetMissing()]},
                {"modifiedLast", rule.IsModifiedLast()}};
}
constexpr const char* kCharacters[] = {"compose", "decompose", "removeAccents", "ascii",
                                       "portable"};

// An empty result means that the rule has no written form. The ordered JSON type keeps the members
// as listed, so "kind" comes first in each rule. A member added here has to be read in
// RuleFromJson too, under the same name.
std::optional<Json> RuleToJson(const CRule& rule)
{
    // The file stores "matchCase", the opposite of the rule's skip-case flag; RuleFromJson negates
    // it again. A rule that skips case is written as false and comes back as skipping case.
    if (const auto* replace = dynamic_cast<const CReplaceRule*>(&rule))
        return Json{{"kind", "replace"},
                    {"search", TextToJson(replace->GetSearch())},
                    {"replace", TextToJson(replace->GetReplace())},
                    {"regexp", replace->IsRegExp()},
                    {"matchCase", !replace->IsSkipCase()},
                    {"replaceOnce", replace->IsReplaceOnce()},
                    {"matchAccents", replace->IsMatchAccents()}};
    if (const auto* crop = dynamic_cast<const CCropRule*>(&rule))
        return Json{{"kind", "crop"},
                    {"side", SideName(crop->GetSide())},
                    {"count", crop->GetCount()},
                    {"start", crop->GetStart()}};
    if (const auto* caseRule = dynamic_cast<const CCaseRule*>(&rule))
    {
        const char* name = CaseName(caseRule->GetKind());
        if (!name)
            return std::nullopt;
        return Json{{"kind", "case"}, {"case", name}};
    }
    if (const auto* number = dynamic_cast<const CNumberRule*>(&rule))
        return Json{{"kind", "number"},
                    {"start", number->GetStart()},
                    {"step", number->GetStep()},
                    {"digits", number->GetDigits()},
                    {"side", SideName(number->GetSide())},
                    {"keep", number->GetKeep()}};
    if (const auto* metadata = dynamic_cast<const CMetadataRule*>(&rule))
        return MetadataToJson(*metadata);
    if (const auto* characters = dynamic_cast<const CCharactersRule*>(&rule))
        return Json{{"kind", "characters"},
                    {"characters", kCharacters[characters->GetKind()]},
                    {"german", characters->IsGerman()},
                    {"replacement", TextToJson(characters->GetReplacement())}};
    return std::nullopt;
}

// Reads the members of one rule, each told by its name; the first fault is kept.
class CRuleReader
{
public:
    // Keeps a reference to the rule's JSON, which therefore has to outlive the reader.
    CRuleReader(const Json& rule, std::size_t index) : m_rule(rule), m_nIndex(index) {}

    const std::string& Error() const { return m_strError; }
    bool Failed() const { return !m_strError.empty(); }
    // Rules are counted from 1 in messages, so index 0 is reported as "rule 1". Later faults are
    // dropped, as they may only follow from the first.
    void Fail(const std::string& reason)
    {
        if (m_strError.empty())
            m_strError = "rule " + std::to_string(m_nIndex + 1) + ": " + reason;
    }

    CString Text(const char* name)
    {
        CString text;
        if (const Json* value = Member(name); value && !JsonToText(*value, &text))
            Fail(Quote(name) + " must be a string or {\"bytes\": \"<hex>\"}");
        return text;
    }

    bool Flag(const char* name)
    {
        const Json* value = Member(name);
        if (value && !value->is_boolean())
            Fail(Quote(name) + " must be true or false");
        // A missing member, a wrong type and an earlier fault all give false, so the caller has to
        // ask Failed() before it relies on the value.
        return value && value->is_boolean() && value->get<bool>();
    }

    std::int64_t Number(const char* name, std::int64_t least, std::int64_t most)
    {
        const Json* value = Member(name);
        // Member has already recorded the fault here; the lower bound is returned just to have a
        // value within the range.
        if (!value)
            return least;
        std::optional<std::int64_t> number;
        if (value->is_number_unsigned())
        {
            // Compared while still unsigned, since a number above the signed range would change
            // its value in the cast. For example, 9223372036854775808 is larger than the largest
            // int64, so number stays empty and the range message follows. This needs a `most` that
            // is not negative.
            const auto unsignedValue = value->get<std::uint64_t>();
            if (unsignedValue <= static_cast<std::uint64_t>(most))
                number = static_cast<std::int64_t>(unsignedValue);
        }
        else if (value->is_number_integer())
            number = value->get<std::int64_t>();
        if (!number || *number < least || *number > most)
        {
            Fail(Quote(name) + " must be a whole number from " + std::to_string(least) + " to " +
                 std::to_string(most));
            return least;
        }
        return *number;
    }

    int Int(const char* name, int least = std::numeric_limits<int>::min(),
            int most = std::numeric_limits<int>::max())
    {
        // The default bounds are those of int, and narrower ones are ints as well, so the cast
        // cannot lose digits: 2147483648 is refused in Number before it gets here.
        return static_cast<int>(Number(name, least, most));
    }

    // The index of the member's value among the names.
    template <typename Names> int Choice(const char* name, const Names& names)
    {
        const Json* value = Member(name);
        if (!value)
            return 0;
        // The comparison is exact, letter case included. A value that is not a string skips the
        // search and ends in the same message as an unknown word.
        if (value->is_string())
            for (std::size_t i = 0; i < std::size(names); ++i)
                if (value->get_ref<const std::string&>() == names[i])
                    return static_cast<int>(i);
        std::string list;
        // Joins the allowed words with commas and puts "or" before the last one: for the three
        // places the message ends in "left", "right" or "whole", and for the two sides in "left"
        // or "right".
        for (std::size_t i = 0; i < std::size(names); ++i)
            list += (i == 0 ? "" : i + 1 == std::size(names) ? " or " : ", ") + Quote(names[i]);
        Fail(Quote(name) + " must be " + list);
        return 0;
    }

private:
    static std::string Quote(const char* name) { return std::string("\"") + name + "\""; }

    const Json* Member(const char* name)
    {
        // After a fault no further member is looked up, so the remaining reads fall through to
        // their fallback values and RuleFromJson needs a single check at its end.
        if (Failed())
            return nullptr;
        const auto found = m_rule.find(name);
        if (found == m_rule.end())
        {
            Fail("the member " + Quote(name) + " is missing");
            return nullptr;
        }
        return &*found;
    }

    const Json& m_rule;
    std::size_t m_nIndex;
    std::string m_strError;
};

// Must hold the words that SideName writes, in the order of the CropSide values, because the index
// is cast to that type.
constexpr const char* kSides[] = {"left", "right"};
// The reading side of CaseName: the same words, in the order of the CaseKind values.
constexpr const char* kCases[] = {"lower", "upper", "sentence", "word"};

// Returns null with *error set when the rule cannot be made. The version is that of the whole file
// and decides which members are expected.
std::unique_ptr<CRule> RuleFromJson(const Json& rule, std::size_t index, std::uint64_t version,
                                    std::string* error)
{
    const std::string at = "rule " + std::to_string(index + 1) + ": ";
    if (!rule.is_object())
    {
        *error = at + "it is not a JSON object";
        return nullptr;
    }
    const auto kind = rule.find("kind");
    if (kind == rule.end() || !kind->is_string())
    {
        *error = at + "it has no \"kind\"";
        return nullptr;
    }
    const std::string& name = kind->get_ref<const std::string&>();
    CRuleReader read(rule, index);
    std::unique_ptr<CRule> made;
    if (name == "replace")
    {
        const CString search = read.Text("search");
        const CString replace = read.Text("replace");
        const bool regExp = read.Flag("regexp");
        const bool matchCase = read.Flag("matchCase");
        const bool replaceOnce = read.Flag("replaceOnce");
        // The version is tested first, so a format 1 file is never asked for the member; otherwise
        // its absence would be reported as a fault.
        const bool matchAccents = version >= 2 && read.Flag("matchAccents");
        auto replaceRule =
            std::make_unique<CReplaceRule>(search, replace, regExp, !matchCase, replaceOnce);
        replaceRule->SetMatchAccents(matchAccents);
        made = std::move(replaceRule);
    }
    else if (name == "crop")
    {
        const auto side = static_cast<CropSide>(read.Choice("side", kSides));
        const int count = read.Int("count");
        const int start = read.Int("start");
        made = std::make_unique<CCropRule>(side, count, start);
    }
    else if (name == "case")
        made = std::make_unique<CCaseRule>(static_cast<CaseKind>(read.Choice("case", kCases)));
    else if (name == "number")
    {
        using Limits = std::numeric_limits<std::int64_t>;
        const std::int64_t start = read.Number("start", Limits::min(), Limits::max());
        const std::int64_t step = read.Number("step", Limits::min(), Limits::max());
        const int digits = read.Int("digits", CNumberRule::kMinDigits, CNumberRule::kMaxDigits);
        const auto side = static_cast<CropSide>(read.Choice("side", kSides));
        // The lower bound of 0 refuses a negative count, while the upper bound stays that of int.
        const int keep = read.Int("keep", 0);
        made = std::make_unique<CNumberRule>(start, step, digits, side, keep);
    }
    else if (name == "metadata")
    {
        // The table is filled in enum order from the same FieldKey that MetadataToJson writes
        // with, so the index found is the field's value and a new field needs no second list.
        const char* fields[FieldCount];
        for (int i = 0; i < FieldCount; ++i)
            fields[i] = FieldKey(static_cast<MetadataField>(i));
        const auto field = static_cast<MetadataField>(read.Choice("value", fields));
        const CString format = read.Text("format");
        const int digits = read.Int("digits", CMetadataRule::kMinDigits, CMetadataRule::kMaxDigits);
        const auto place = static_cast<MetadataPlace>(read.Choice("place", kPlaces));
        const int keep = read.Int("keep", 0);
        const auto missing = static_cast<MetadataMissing>(read.Choice("missing", kMissing));
        const bool modifiedLast = read.Flag("modifiedLast");
        // A date written with a format that does not check would name files with its
        // unknown fields as typed.
        if (const std::string problem = CDateFormat::Check(format.ToUtf8());
            !read.Failed() && IsDateField(field) && !problem.empty())
            read.Fail("\"format\": " + problem);
        made = std::make_unique<CMetadataRule>(field, format, digits, place, keep, missing,
                                               modifiedLast);
    }
    else if (name == "characters")
    {
        const auto kind = static_cast<CharactersKind>(read.Choice("characters", kCharacters));
        const bool german = read.Flag("german");
        const CString replacement = read.Text("replacement");
        if (!read.Failed() && !CCharactersRule::IsPortableReplacement(replacement))
            read.Fail("\"replacement\" must be empty or one character that FAT and exFAT "
                      "allow at the end of a name");
        made = std::make_unique<CCharactersRule>(kind, german, replacement);
    }
    else
    {
        *error = at + "its kind \"" + name + "\" is not one that this version knows";
        return nullptr;
    }
    // One check for all kinds. After a fault the rule above was built from fallback values such as
    // false or an empty text, so it is dropped here and must not be returned.
    if (read.Failed())
    {
        *error = read.Error();
        return nullptr;
    }
    return made;
}

std::string SystemError(int error)
{
    // Copied into a string, since a later strerror call may overwrite the text it returned.
    return std::strerror(error);
}

// The chain that a parsed file describes, or false with the reason.
bool RuleSetFromJson(const Json& file, CRuleList* rules, std::string* error)
{
    const auto format = file.is_object() ? file.find("format") : file.end();
    if (!file.is_object() || format == file.end() || *format != kFormat)
    {
        *error = "it is not a Kelvane! rule set";
        return false;
    }
    // A whole number from 1; the library reads every one without a sign as unsigned.
    const auto version = file.find("version");
    // The sign and type test comes before the value is fetched: -1, 1.0 and "1" are refused by it,
    // and 0 by the comparison with 1.
    if (version == file.end() || !version->is_number_unsigned() ||
        version->get<std::uint64_t>() < 1)
    {
        *error = "its \"version\" is missing or not a format version";
        return false;
    }
    // Tested before the rules are looked at, so that a file from a newer format is reported as
    // such and not as holding an unknown kind or a missing member.
    if (version->get<std::uint64_t>() > kRuleSetVersion)
    {
        *error = "it was saved by a newer version of Kelvane! (rule-set format " + version->dump() +
                 "; this version reads format " + std::to_string(kRuleSetVersion) + ")";
        return false;
    }
    const auto list = file.find("rules");
    if (list == file.end() || !list->is_array())
    {
        *error = "it has no list of \"rules\"";
        return false;
    }
    // Filled aside and moved to *rules after the last rule, so a fault in the third rule leaves
    // the caller's chain as it was, without the first two. An empty list is accepted and gives an
    // empty chain.
    CRuleList chain;
    for (std::size_t i = 0; i < list->size(); ++i)
    {
        std::unique_ptr<CRule> rule =
            RuleFromJson((*list)[i], i, version->get<std::uint64_t>(), error);
        if (!rule)
            return false;
        chain.Add(std::move(rule));
    }
    *rules = std::move(chain);
    return true;
}

} // namespace

bool RuleSetText(const CRuleList& rules, std::string* text, std::string* error)
{
    // *text is assigned only after every rule has been converted; when one is refused, the
    // caller's string is left alone.
    Json list = Json::array();
    for (int i = 0; i < rules.GetCount(); ++i)
    {
        std::optional<Json> rule = RuleToJson(rules.GetAt(i));
        if (!rule)
        {
            *error = "rule " + std::to_string(i + 1) + " (" + rules.GetAt(i).Describe().ToUtf8() +
                     ") is of a kind that a rule set cannot keep";
            return false;
        }
        list.push_back(std::move(*rule));
    }
    const Json file{{"format", kFormat}, {"version", kRuleSetVersion}, {"rules", std::move(list)}};
    *text = file.dump(2) + "\n";
    return true;
}

bool ParseRuleSet(std::string_view text, CRuleList* rules, std::string* error)
{
    Json file;
    if (!ParseJsonText(text, &file, error))
        return false;
    // Covers only the building of the chain, as ParseJsonText reports its own failures through its
    // result. An exception cannot leave *rules half filled, since it is assigned in the last step.
    try
    {
        return RuleSetFromJson(file, rules, error);
    }
    catch (const Json::exception& e)
    {
        // Every member is checked before it is used; should the library still refuse one,
        // that is a refusal too.
        *error = std::string("it cannot be read as a rule set (") + e.what() + ")";
        return false;
    }
}

bool SaveRuleSet(const CString& path, const CRuleList& rules, std::string* error)
{
    std::string text;
    // The whole text is made before the path is used, so a rule that cannot be written ends the
    // save without touching the disk.
    if (!RuleSetText(rules, &text, error))
        return false;
    std::string bytes;
    if (!PathBytes(path, &bytes) || bytes.empty())
    {
        *error = "the path cannot name a file";
        return false;
    }
    // Both are filled in by the save; only the error code goes into the message, the step is not
    // used further.
    SaveStep step = SaveMake;
    int code = 0;
    if (!SaveFileAside(bytes, text, &step, &code))
    {
        *error = SystemError(code);
        return false;
    }
    return true;
}

bool LoadRuleSet(const CString& path, CRuleList* rules, std::string* error)
{
    std::string bytes;
    if (!PathBytes(path, &bytes))
    {
        *error = "the path cannot name a file";
        return false;
    }
    std::string text;
    // The size limit is handed to the read itself, so that an oversized file is turned away before
    // any parsing. The reason for a refusal comes from the helper, as it does from ParseRuleSet
    // below.
    if (!ReadSmallFile(bytes, kRuleSetMaxBytes, "a rule set", &text, error))
        return false;
    return ParseRuleSet(text, rules, error);
}

std::string RuleSetFolder()
{
    return XdgFolder("XDG_DATA_HOME", "/.local/share") + "/kelvane/rules";
}
