/*
 * Checks how CCaseRule changes letters in each of its four kinds, and the two static helpers that
 * decide what counts as a letter and which letters have a capital. Text goes in through
 * CString::FromUtf8 and comes back through ToUtf8, so bytes that are not UTF-8 can be compared
 * exactly. The last test puts the rule into a CRuleList to show how the scope limits the part of a
 * path it sees.
 */
#include "rules/CaseRule.h"

#include "rules/RenameScope.h"
#include "rules/RuleList.h"

#include <gtest/gtest.h>

namespace
{

struct CaseCase
{
    CaseKind kind;
    const char* in;
    const char* out;
};

TEST(CaseRuleTest, Apply)
{
    // A word starts at a letter that follows a non-letter. In "2nd" the digit is no letter, so n
    // starts a word and gives "2Nd". The sign ÷ splits words and gives "A÷B", while × counts as a
    // letter and gives "A×b". The sentence kind raises only the first letter of the text, even
    // after a full stop.
    const CaseCase cases[] = {
        {CaseLower, "", ""},
        {CaseUpper, "", ""},
        {CaseSentence, "", ""},
        {CaseWord, "", ""},
        {CaseLower, "the QUICK brown_fox-2go", "the quick brown_fox-2go"},
        {CaseUpper, "the QUICK brown_fox-2go", "THE QUICK BROWN_FOX-2GO"},
        {CaseSentence, "the QUICK brown_fox-2go", "The quick brown_fox-2go"},
        {CaseWord, "the QUICK brown_fox-2go", "The Quick Brown_Fox-2Go"},
        {CaseWord, "o'neil", "O'Neil"},
        {CaseWord, "2nd", "2Nd"},
        {CaseSentence, "12 monkeys", "12 Monkeys"},
        {CaseSentence, "hello. world", "Hello. world"},
        {CaseSentence, "123 -_.", "123 -_."},
        {CaseWord, "ärlig öl", "Ärlig Öl"},
        {CaseWord, "ÅSA ÄR ÖVER", "Åsa Är Över"},
        {CaseWord, "élan vital", "élan Vital"},
        {CaseWord, "ÉTÉ à Paris", "été à Paris"}, // only a-z, ä, å and ö are capitalised
        {CaseSentence, "ÉLAN vital", "élan vital"},
        {CaseSentence, "£5 note", "£5 note"},
        {CaseWord, "£5 note", "£5 Note"},
        {CaseWord, "a÷b", "A÷B"},
        {CaseWord, "a×b", "A×b"},
        {CaseWord, "aÿb", "AÿB"},
        {CaseWord, "c:\\my docs\\a b.txt", "C:\\My Docs\\A B.Txt"},
        // outside Windows-1252: letters by their Unicode class, initials unchanged
        {CaseUpper, "привет мир", "ПРИВЕТ МИР"},
        {CaseWord, "ПРИВЕТ мир", "привет мир"},
        {CaseWord, "xπy z", "Xπy Z"},
        {CaseWord, "日本a 😀b", "日本a 😀B"},
        {CaseWord, "e\u0301t\u00e9 x", "E\u0301t\u00e9 X"}, // a combining mark continues a word
        // raw Windows-1252 bytes
        {CaseWord, "\xe4pple \xe9t\xe9", "\xc4pple \xe9t\xe9"},
        {CaseUpper, "\xe9t\xe9", "\xc9T\xc9"},
        {CaseWord,
         "a\xf7"
         "b",
         "A\xf7"
         "B"},
    };
    for (const CaseCase& c : cases)
    {
        const CCaseRule rule(c.kind);
        EXPECT_EQ(rule.Apply(CString::FromUtf8(c.in)).ToUtf8(), c.out)
            << c.in << " kind " << c.kind;
    }
}

TEST(CaseRuleTest, LetterTestFollowsWindows1252Bytes)
{
    // The upper bound lies between F6 and F7: ö and the raw byte F6 pass, while ÷, ø and ÿ do not.
    // So ø ends a word, although it is a letter in Unicode.
    for (char32_t c :
         {U'A', U'Z', U'a', U'z', U'£', U'§', U'°', U'×', U'é', U'ö', U'€', U'Š', U'œ', U'\u00A0',
          CString::RawByte(0x80), CString::RawByte(0xF6), U'ж', U'\u0301', U'\u2013'})
        EXPECT_TRUE(CCaseRule::IsLetter(c)) << static_cast<unsigned>(c);
    for (char32_t c : {U'0',
                       U'9',
                       U' ',
                       U'_',
                       U'-',
                       U'.',
                       U'\'',
                       U'\\',
                       U'/',
                       U'@',
                       U'[',
                       U'`',
                       U'{',
                       U'\x7f',
                       U'÷',
                       U'ø',
                       U'ÿ',
                       CString::RawByte(0xF7),
                       CString::RawByte(0xFF),
                       U'😀',
                       U'，'})
        EXPECT_FALSE(CCaseRule::IsLetter(c)) << static_cast<unsigned>(c);
}

TEST(CaseRuleTest, UpperLetterMapsOnlyItsTable)
{
    EXPECT_EQ(CCaseRule::UpperLetter(U'a'), U'A');
    EXPECT_EQ(CCaseRule::UpperLetter(U'z'), U'Z');
    EXPECT_EQ(CCaseRule::UpperLetter(U'ä'), U'Ä');
    EXPECT_EQ(CCaseRule::UpperLetter(U'å'), U'Å');
    EXPECT_EQ(CCaseRule::UpperLetter(U'ö'), U'Ö');
    // A raw byte maps to a raw byte, not to the character Ä; otherwise a name that is not UTF-8
    // would change its encoding.
    EXPECT_EQ(CCaseRule::UpperLetter(CString::RawByte(0xE4)), CString::RawByte(0xC4));
    EXPECT_EQ(CCaseRule::UpperLetter(CString::RawByte(0xF6)), CString::RawByte(0xD6));
    // These come back unchanged, é included, although the upper-case kind does turn é into É. This
    // table serves initials only.
    for (char32_t c : {U'A', U'é', U'ü', U'ß', U'ж', U'1', CString::RawByte(0xE9)})
        EXPECT_EQ(CCaseRule::UpperLetter(c), c) << static_cast<unsigned>(c);
}

TEST(CaseRuleTest, Describe)
{
    // Each description is written in the case it stands for, so the comparison has to be exact.
    EXPECT_EQ(CCaseRule(CaseLower).Describe(), CString("lowercase filename"));
    EXPECT_EQ(CCaseRule(CaseUpper).Describe(), CString("UPPERCASE FILENAME"));
    EXPECT_EQ(CCaseRule(CaseSentence).Describe(), CString("Sentence case filename"));
    EXPECT_EQ(CCaseRule(CaseWord).Describe(), CString("Word Case Filename"));
}

TEST(CaseRuleTest, FullPathScopeCapitalisesTheFolders)
{
    CRuleList rules;
    rules.Add(std::make_unique<CCaseRule>(CaseWord));
    // Under the full path the separators split words, so each folder gets a capital, and so does
    // the extension after its dot. ScopeName hands over only "a b".
    EXPECT_EQ(GetNewPath("/home/ann/my docs/a b.txt", ScopeFullPath, rules),
              CString("/Home/Ann/My Docs/A B.Txt"));
    EXPECT_EQ(GetNewPath("/home/ann/my docs/a b.txt", ScopeName, rules),
              CString("/home/ann/my docs/A B.txt"));
}

} // namespace
