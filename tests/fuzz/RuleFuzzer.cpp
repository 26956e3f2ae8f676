// libFuzzer target over every rule kind: random settings and names, with the invariants
// that hold for any input checked after every call.

#include "rules/CaseRule.h"
#include "rules/CropRule.h"
#include "rules/ReplaceRule.h"
#include "rules/RuleList.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>

namespace
{

// Aborts instead of returning an error, because libFuzzer reports an abort as a crash and keeps
// the input that led to it. Unlike assert, it also works in builds with NDEBUG.
void Check(bool ok, const char* what)
{
    if (!ok)
    {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// Folds A-Z alone, so É or the Kelvin sign stays as it is: the reference must fold no more than
// the rule's caseless search does.
char32_t FoldAsciiCase(char32_t c)
{
    return c >= U'A' && c <= U'Z' ? c + (U'a' - U'A') : c;
}

// One character becomes one character, so an index found in the folded text is valid in the
// original.
CString Folded(const CString& s)
{
    std::u32string chars = s.Chars();
    for (char32_t& c : chars)
        c = FoldAsciiCase(c);
    return CString(std::move(chars));
}

// The plain-text replacement written the simple way, with CString's own operations: find
// in the rest, append, take the rest after the occurrence.
CString ReferencePlain(const CString& name, const CString& search, const CString& replace,
                       bool skipCase, bool once)
{
    // An empty text would be found at 0 again and again without rest getting shorter, so the loop
    // would not end.
    if (search.IsEmpty())
        return name;
    const CString needle = skipCase ? Folded(search) : search;
    CString result;
    CString rest = name;
    for (;;)
    {
        // The search looks at a folded copy, but the pieces are cut from rest itself, which keeps
        // the case of what stays. With case skipped, "x" to "-" in "aXbxc" gives "a-" with "bxc"
        // left, then "a-b-" with "c" left, then "a-b-c". Replacements go straight to result and
        // are not searched again.
        const int at = (skipCase ? Folded(rest) : rest).Find(needle);
        if (at < 0)
            break;
        result += rest.Left(at);
        result += replace;
        rest = rest.Mid(at + search.GetLength());
        if (once)
            break;
    }
    result += rest;
    return result;
}

// A pattern that matches exactly the text, and a template that expands to exactly it.
CString QuotedPattern(const CString& text)
{
    CString pattern;
    for (char32_t c : text)
    {
        const bool alnum =
            (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z');
        // A backslash makes ASCII punctuation literal, "a.b" becoming "a\.b". Before a letter or
        // digit it could give a meaning instead, as in \b or \1, so those stay bare.
        if (c < 0x80 && !alnum)
            pattern += U'\\';
        pattern += c;
    }
    return pattern;
}

CString LiteralTemplate(const CString& text)
{
    CString t;
    for (char32_t c : text)
    {
        // A backslash is doubled so that a text such as "\1" is inserted as written and not taken
        // for a group.
        if (c == U'\\')
            t += U'\\';
        t += c;
    }
    return t;
}

// Whether result is a start of input followed by an end of it.
bool IsPrefixPlusSuffix(const CString& result, const CString& input)
{
    int prefix = 0;
    while (prefix < result.GetLength() && prefix < input.GetLength() &&
           result[prefix] == input[prefix])
        ++prefix;
    int suffix = 0;
    while (suffix < result.GetLength() && suffix < input.GetLength() &&
           result[result.GetLength() - 1 - suffix] == input[input.GetLength() - 1 - suffix])
        ++suffix;
    // The two runs may overlap, hence >= and not ==: for "aab" from "aaab" the prefix is 2 and the
    // suffix 3, and 5 covers the length of 3.
    return prefix + suffix >= result.GetLength();
}

CString Lowered(CString s)
{
    s.MakeLower();
    return s;
}

void FuzzReplace(const CString& search, const CString& replace, const CString& name)
{
    // Counts through the four combinations of the two switches: bit 1 skips case, bit 2 stops
    // after one replacement.
    for (int flags = 0; flags < 4; ++flags)
    {
        const bool skipCase = flags & 1;
        const bool once = flags & 2;

        const CReplaceRule plain(search, replace, false, skipCase, once);
        const CString plainResult = plain.Apply(name);
        Check(plainResult == ReferencePlain(name, search, replace, skipCase, once),
              "plain replacement as the simple algorithm gives it");
        plain.Describe();

        // The same literal as a pattern: the regex loop and PCRE2's caseless matching
        // must agree with the plain search (no empty matches, only A-Z folded).
        const CReplaceRule quoted(QuotedPattern(search), LiteralTemplate(replace), true, skipCase,
                                  once);
        Check(quoted.Apply(name) == plainResult, "quoted pattern as plain text");

        // Here the search is used as a pattern as it stands, and it may not even be a valid one.
        // No simple algorithm gives the expected text, so the rule is compared with itself:
        // repeated, cloned and set anew.
        const CReplaceRule regex(search, replace, true, skipCase, once);
        const CString regexResult = regex.Apply(name);
        if (search.IsEmpty())
            Check(regexResult == name, "empty pattern changes nothing");
        Check(regex.Apply(name) == regexResult, "same result twice");
        const std::unique_ptr<CRule> clone = regex.Clone();
        Check(clone->Apply(name) == regexResult, "clone gives the same result");
        Check(clone->Describe() == regex.Describe(), "clone has the same description");
        // Starts with both switches reversed and as plain text, so that a setting Set forgot to
        // take over is likely to show.
        CReplaceRule reset("x", "y", false, !skipCase, !once);
        reset.Set(search, replace, true, skipCase, once);
        Check(reset.Apply(name) == regexResult, "Set gives the same rule");
        if (!search.IsEmpty())
            Check(regex.RegExpReplace(name) == regexResult, "Apply is RegExpReplace");
    }
}

void FuzzCrop(int count, int start, const CString& name)
{
    for (CropSide side : {CropLeft, CropRight})
    {
        const CCropRule rule(side, count, start);
        const CString result = rule.Apply(name);
        rule.Describe();
        Check(IsPrefixPlusSuffix(result, name), "crop keeps a start and an end of the text");
        // The check above would also pass "abab" made from "ab", whose start and end may overlap
        // in the name, so the length needs its own check. A negative count is held only to the
        // check above.
        if (count >= 0)
            Check(result.GetLength() <= name.GetLength(), "crop never lengthens");
        // With a name of 5 characters, a start of 5 or more leaves nothing to remove, from either
        // side.
        if (count == 0 || (count > 0 && start >= name.GetLength()))
            Check(result == name, "crop with nothing to remove changes nothing");
    }
}

void FuzzCase(const CString& name)
{
    const CString lower = Lowered(name);
    for (CaseKind kind : {CaseLower, CaseUpper, CaseSentence, CaseWord})
    {
        const CCaseRule rule(kind);
        const CString result = rule.Apply(name);
        rule.Describe();
        // Mapping must be one character to one: ß, for example, may not become SS.
        Check(result.GetLength() == name.GetLength(), "case keeps the length");
        // Upper case is left out: σ and ς share the capital Σ, so lowering it again cannot tell
        // which of them stood there.
        if (kind != CaseUpper)
            Check(Lowered(result) == lower, "case changes letter case only");
        for (char32_t c : result)
        {
            // Only ASCII is checked, because other letters may lack a partner in the other case.
            if (kind == CaseLower)
                Check(c < U'A' || c > U'Z', "lowercase leaves no A-Z");
            if (kind == CaseUpper)
                Check(c < U'a' || c > U'z', "uppercase leaves no a-z");
        }
    }
}

// Pieces that make the interesting cases likely: letters with and without a case partner
// in A-Z, invalid bytes, emoji, pattern and template syntax.
constexpr const char* kPieces[] = {
    "a",      "A",   "b",      "B",      "k",         "K",    "s",    "S",    "0",
    "1",      "-",   " ",      ".",      "\\",        "(",    ")",    "[",    "]",
    "*",      "+",   "?",      "|",      "^",         "$",    "{2}",  "\\1",  "\\0",
    "é",      "É",   "ä",      "Ä",      "σ",         "Σ",    "ς",    "ſ",    "\u212a",
    "ß",      "ü",   "🎉",      "坂",     "\xff",      "\xc3", "\xa9", "\xe4", "(*UTF)",
    "(*UCP)", "\\w", "(?<=a)", "(a+)+$", "\\x{dcff}", "[^a]", "(?i)", "\\b",  "\\Q",
};

// Either raw bytes, or a run of the pieces above; the text is made from the bytes.
std::string Bytes(FuzzedDataProvider& in, std::size_t maxLength, bool fromPieces)
{
    if (!fromPieces)
        return in.ConsumeRandomLengthString(maxLength);
    std::string bytes;
    // For pieces, maxLength limits their number and not the bytes: 64 allows up to 32 pieces, some
    // of them several bytes long.
    const std::size_t count = in.ConsumeIntegralInRange<std::size_t>(0, maxLength / 2);
    // Once the input is used up, the provider returns the lowest value of a range, so without the
    // second condition the rest would be filled with the first piece, "a".
    for (std::size_t i = 0; i < count && in.remaining_bytes() > 0; ++i)
        bytes += kPieces[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kPieces) - 1)];
    return bytes;
}

} // namespace

// The order of the Consume calls is the layout of an input: moving one gives saved corpus files
// another meaning.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const int count = in.ConsumeIntegral<int>();
    const int start = in.ConsumeIntegral<int>();
    const auto caseKind = static_cast<CaseKind>(in.ConsumeIntegralInRange<int>(0, 3));
    // Bits 1 and 2 set the chain's first replacement, 4 the crop side, 8 and 16 its last
    // replacement, and 32 the source of the texts. So 37, which is 32 + 4 + 1, means pieces, a
    // crop from the right and a first rule that skips case.
    const uint8_t flags = in.ConsumeIntegral<uint8_t>();
    const bool fromPieces = flags & 32;
    const std::string searchBytes = Bytes(in, 64, fromPieces);
    const std::string replaceBytes = Bytes(in, 32, fromPieces);
    // Raw mode takes whatever remains, so the name has to be read last.
    const std::string nameBytes =
        fromPieces ? Bytes(in, 512, true) : in.ConsumeRemainingBytesAsString();

    const CString search = CString::FromUtf8(searchBytes);
    const CString replace = CString::FromUtf8(replaceBytes);
    const CString name = CString::FromUtf8(nameBytes);
    Check(name.ToUtf8() == nameBytes, "bytes -> text -> bytes");
    Check(search.ToUtf8() == searchBytes, "bytes -> text -> bytes");

    FuzzReplace(search, replace, name);
    // The first call takes the ints as they come, negative and huge ones included. The masked ones
    // lie between 0 and 31 even when the int is negative: -1 & 0x1F is 31.
    FuzzCrop(count, start, name);
    // small settings reach the interesting bounds far more often than random ints
    FuzzCrop(count & 0x1F, start & 0x1F, name);
    FuzzCase(name);

    CRuleList chain;
    chain.Add(std::make_unique<CReplaceRule>(search, replace, true, flags & 1, flags & 2));
    chain.Add(
        std::make_unique<CCropRule>(flags & 4 ? CropRight : CropLeft, count & 0xF, start & 0xF));
    chain.Add(std::make_unique<CCaseRule>(caseKind));
    chain.Add(std::make_unique<CReplaceRule>(search, replace, false, flags & 8, flags & 16));
    // Feeds each rule the text the one before it made, which is what the chain's Apply must come
    // to.
    CString step = name;
    for (int i = 0; i < chain.GetCount(); ++i)
        step = chain.GetAt(i).Apply(step);
    Check(chain.Apply(name) == step, "chain applies its rules in order");
    // The chain has four rules, at 0 to 3, so a remainder of 4, as from flags 9, tries an index
    // just past the end. The Apply after it only has to run without a crash.
    chain.RemoveAt(flags % 5);
    chain.Apply(name);
    return 0;
}
