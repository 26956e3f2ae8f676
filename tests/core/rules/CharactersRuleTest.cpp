#include "rules/CharactersRule.h"

#include "rules/RuleList.h"

#include <gtest/gtest.h>
#include <unicode/translit.h>

namespace
{

struct CharactersCase
{
    const char* in;
    const char* compose;
    const char* decompose;
    const char* removeAccents;
    const char* ascii;
    const char* asciiGerman;
};

// NFD forms written out, so that a table row shows which code points go in.
#define E_ACUTE_NFD "e\xCC\x81"
#define U_UML_NFD "u\xCC\x88"

TEST(CharactersRuleTest, EachKindOverNamesOfManyLanguages)
{
    const CharactersCase cases[] = {
        {"plain_name-01", "plain_name-01", "plain_name-01", "plain_name-01", "plain_name-01",
         "plain_name-01"},
        // French, composed and as a Mac stores it
        {"crème brûlée", "crème brûlée", "cre\xCC\x80me bru\xCC\x82l" E_ACUTE_NFD "e",
         "creme brulee", "creme brulee", "creme brulee"},
        {"cr" E_ACUTE_NFD "pe", "crépe", "cr" E_ACUTE_NFD "pe", "crepe", "crepe", "crepe"},
        // German
        {"Müller Straße", "Müller Straße", "M" U_UML_NFD "ller Straße", "Muller Straße",
         "Muller Strasse", "Mueller Strasse"},
        {"M" U_UML_NFD "ller ÄRGER", "Müller ÄRGER", "M" U_UML_NFD "ller A\xCC\x88RGER",
         "Muller ARGER", "Muller ARGER", "Mueller AERGER"},
        // Nordic: ø and å; æ has no plain letter
        {"Ærøskøbing Ålesund", "Ærøskøbing Ålesund", "Ærøskøbing A\xCC\x8Alesund",
         "Æroskobing Alesund", "AEroskobing Alesund", "AEroskobing Alesund"},
        // Polish: ł has no decomposition but one plain letter
        {"Łódź", "Łódź",
         "Ło\xCC\x81"
         "dz\xCC\x81",
         "Lodz", "Lodz", "Lodz"},
        // Vietnamese: two accents on one letter
        {"Tiếng Việt", "Tiếng Việt", "Tie\xCC\x82\xCC\x81ng Vie\xCC\xA3\xCC\x82t", "Tieng Viet",
         "Tieng Viet", "Tieng Viet"},
        // Greek loses its accents, and Plain ASCII writes it in Latin
        {"Αθήνα", "Αθήνα", "Αθη\xCC\x81να", "Αθηνα", "Athena", "Athena"},
        // Marks that make another letter in other scripts stay
        {"Йошкар が", "Йошкар が", "И\xCC\x86ошкар か\xE3\x82\x99", "Йошкар が", "Joskar ga",
         "Joskar ga"},
        {"中文", "中文", "中文", "中文", "zhong wen", "zhong wen"},
        // No plain form: kept by every kind
        {"party 😀", "party 😀", "party 😀", "party 😀", "party 😀", "party 😀"},
        // A fraction slash would become a separator: it stays
        {"1⁄2 café", "1⁄2 café", "1⁄2 caf" E_ACUTE_NFD, "1⁄2 cafe", "1⁄2 cafe", "1⁄2 cafe"},
        // and the German rules still see each word whole around it
        {"½ Äpfel", "½ Äpfel", "½ A\xCC\x88pfel", "½ Apfel", "½ Apfel", "½ Aepfel"},
        {"a/é", "a/é", "a/" E_ACUTE_NFD, "a/e", "a/e", "a/e"},
    };
    for (const CharactersCase& c : cases)
    {
        SCOPED_TRACE(c.in);
        const CString name = CString::FromUtf8(c.in);
        const auto apply = [&](CharactersKind kind, bool german)
        { return CCharactersRule(kind, german, "_").Apply(name).ToUtf8(); };
        EXPECT_EQ(apply(CharsCompose, false), c.compose);
        EXPECT_EQ(apply(CharsDecompose, false), c.decompose);
        EXPECT_EQ(apply(CharsRemoveAccents, false), c.removeAccents);
        EXPECT_EQ(apply(CharsAscii, false), c.ascii);
        EXPECT_EQ(apply(CharsAscii, true), c.asciiGerman);
    }
}

// A name that is not UTF-8 keeps its bytes under every kind, and the characters around
// them are changed as usual.
TEST(CharactersRuleTest, BytesThatAreNotUtf8AreKept)
{
    const CString name = CString::FromUtf8("caf\xE9-\xC3\xA9t\xC3\xA9\xFF:");
    const std::pair<CharactersKind, const char*> expected[] = {
        {CharsCompose, "caf\xE9-\xC3\xA9t\xC3\xA9\xFF:"},
        {CharsDecompose, "caf\xE9-" E_ACUTE_NFD "t" E_ACUTE_NFD "\xFF:"},
        {CharsRemoveAccents, "caf\xE9-ete\xFF:"},
        {CharsAscii, "caf\xE9-ete\xFF:"},
        {CharsPortable, "caf\xE9-\xC3\xA9t\xC3\xA9\xFF_"},
    };
    for (const auto& [kind, out] : expected)
    {
        SCOPED_TRACE(kind);
        const CString result = CCharactersRule(kind, false, "_").Apply(name);
        EXPECT_EQ(result.ToUtf8(), out);
        EXPECT_EQ(CString::FromUtf8(result.ToUtf8()), result); // bytes, not U+FFFD
    }
}

TEST(CharactersRuleTest, PortableNames)
{
    const std::tuple<const char*, const char*, const char*> cases[] = {
        // name, refused characters to "_", refused characters removed
        {"a:b*c?d\"e<f>g|h\\i", "a_b_c_d_e_f_g_h_i", "abcdefghi"},
        {"tab\there\x01\x1F", "tab_here__", "tabhere"},
        {"del\x7F ok", "del\x7F ok", "del\x7F ok"},
        {"ends in dots...", "ends in dots", "ends in dots"},
        {"ends in space . ", "ends in space", "ends in space"},
        {"trailing colon.:", "trailing colon._", "trailing colon"},
        {"CON", "CON_", "CON_"},
        {"nul.txt", "nul_.txt", "nul_.txt"},
        {"Com1 .tar.gz", "Com1_ .tar.gz", "Com1_ .tar.gz"},
        {"LPT\xC2\xB9", "LPT\xC2\xB9_", "LPT\xC2\xB9_"},
        {"CON.", "CON_", "CON_"},
        {"CONSOLE", "CONSOLE", "CONSOLE"},
        {"COM10", "COM10", "COM10"},
        {"x.CON", "x.CON", "x.CON"},
        {"C:ON", "C_ON", "CON_"}, // removing what is refused can make a device name
        {"/home/ann/a:b/CON. ", "/home/ann/a_b/CON_", "/home/ann/ab/CON_"},
        {"../x?", "../x_", "../x"},
        {"é:ü 😀", "é_ü 😀", "éü 😀"},
        {"", "", ""},
    };
    for (const auto& [in, replaced, removed] : cases)
    {
        SCOPED_TRACE(in);
        const CString name = CString::FromUtf8(in);
        EXPECT_EQ(CCharactersRule(CharsPortable, false, "_").Apply(name).ToUtf8(), replaced);
        EXPECT_EQ(CCharactersRule(CharsPortable, false, "").Apply(name).ToUtf8(), removed);
    }
    EXPECT_EQ(CCharactersRule(CharsPortable, false, "~").Apply("a:b").ToUtf8(), "a~b");
}

// Names in Latin letters skip Any-Latin; the names come out as the whole chain gives them.
TEST(CharactersRuleTest, PlainAsciiOfLatinNamesIsTheWholeChains)
{
    for (const bool german : {false, true})
    {
        UErrorCode error = U_ZERO_ERROR;
        const std::unique_ptr<icu::Transliterator> chain(icu::Transliterator::createInstance(
            german ? "Any-Latin; de-ASCII; Latin-ASCII" : "Any-Latin; Latin-ASCII", UTRANS_FORWARD,
            error));
        ASSERT_TRUE(U_SUCCESS(error));
        const CCharactersRule rule(CharsAscii, german, "_");
        for (const char* name : {"Ärger über Öl – “Straße” № 5 ©2024 😀.jpg", "Œuvre ǅ ĳ ﬁ ＦＵＬＬ",
                                 "Sm\xC3\xB8rrebr\xC3\xB8"
                                 "d \xE2\x80\x94 Dvo\xC5\x99\xC3\xA1k",
                                 "Mu\xCC\x88ller e\xCC\x81te\xCC\x81 \xC4\xB1\xC5\x82"})
        {
            icu::UnicodeString whole = icu::UnicodeString::fromUTF8(name);
            chain->transliterate(whole);
            std::string expected;
            whole.toUTF8String(expected);
            EXPECT_EQ(rule.Apply(CString::FromUtf8(name)).ToUtf8(), expected) << name;
        }
    }
}

TEST(CharactersRuleTest, OnlyPortableCharactersMayReplace)
{
    for (const char* good : {"", "_", "-", "~", "é", "😀"})
        EXPECT_TRUE(CCharactersRule::IsPortableReplacement(CString::FromUtf8(good))) << good;
    for (const char* bad : {":", "/", "\\", "\"", "\t", ".", " ", "__", "\xFF"})
        EXPECT_FALSE(CCharactersRule::IsPortableReplacement(CString::FromUtf8(bad))) << bad;
}

TEST(CharactersRuleTest, DescribeAndClone)
{
    const std::tuple<CharactersKind, bool, const char*, const char*> cases[] = {
        {CharsCompose, false, "_", "Compose (NFC)"},
        {CharsDecompose, true, "_", "Decompose (NFD)"},
        {CharsRemoveAccents, false, "_", "Remove accents"},
        {CharsAscii, false, "_", "Plain ASCII"},
        {CharsAscii, true, "_", "Plain ASCII (German)"},
        {CharsPortable, false, "_", "Portable names (\"_\" for refused characters)"},
        {CharsPortable, false, "", "Portable names (refused characters removed)"},
    };
    for (const auto& [kind, german, replacement, text] : cases)
        EXPECT_EQ(CCharactersRule(kind, german, replacement).Describe().ToUtf8(), text);

    // A clone has a transliterator of its own and goes on after the original is gone.
    auto rule = std::make_unique<CCharactersRule>(CharsAscii, true, "_");
    const std::unique_ptr<CRule> copy = rule->Clone();
    rule->Set(CharsCompose, false, "");
    EXPECT_EQ(copy->Apply("Größe").ToUtf8(), "Groesse");
    rule.reset();
    EXPECT_EQ(copy->Describe().ToUtf8(), "Plain ASCII (German)");
    EXPECT_EQ(copy->Apply("Übel").ToUtf8(), "Uebel");
}

} // namespace
