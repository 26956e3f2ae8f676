/*
 * Runs a replacement rule with accent matching on and checks that composed and decomposed letters
 * find each other, in plain and in regular expression searches, while text outside a match keeps
 * its stored form. A table drives most of this: each row builds a rule, switches the setting on
 * and sends the name through ApplyChecked, then through a clone. The second test switches the
 * setting on and off on one rule and watches a copy of it.
 */
#include "rules/ReplaceRule.h"

#include <gtest/gtest.h>

namespace
{

// é composed (NFC) and decomposed (NFD), as a Mac, a Samba share or a camera may store it.
#define E_NFC "\xC3\xA9"
// A literal of its own: neighbouring literals are joined after their escapes are read, so an e or
// a digit that follows cannot become a further hex digit of \x81.
#define E_NFD "e\xCC\x81"
#define CAPITAL_E_NFD "E\xCC\x81"

struct AccentCase
{
    const char* what;
    const char* search;
    const char* replace;
    bool regExp;
    bool skipCase;
    bool once;
    const char* name;
    const char* out;
};

TEST(MatchAccentsTest, NamesAndPatternsInEitherForm)
{
    // In the case with two accents the name holds e, dot below, acute, x, and the search is the
    // single letter e with dot below: the first two code points go and the acute stays behind the
    // X. In the group case the text put in through \1 comes out composed.
    const AccentCase cases[] = {
        {"NFC search, NFD name, at the end", E_NFC, "E", false, false, false, "caf" E_NFD, "cafE"},
        {"NFD search, NFC name", E_NFD, "E", false, false, false, "caf" E_NFC, "cafE"},
        {"NFC on NFC", E_NFC, "E", false, false, false, "caf" E_NFC, "cafE"},
        {"at the start, the rest as stored", E_NFC, "E", false, false, true, E_NFD "t" E_NFD,
         "Et" E_NFD},
        {"in the middle; untouched accents keep their form", "br\xC3\xBBl" E_NFC "e", "X", false,
         false, false, "cre\xCC\x80me bru\xCC\x82l" E_NFD "e!", "cre\xCC\x80me X!"},
        {"e is not the e of a decomposed e-acute", "e", E_NFD, false, false, false,
         "caf" E_NFD " e", "caf" E_NFD " " E_NFD},
        {"replace once", E_NFC, "_", false, false, true, E_NFD E_NFD, "_" E_NFD},
        {"a letter with two accents: the one not searched stays", "\xE1\xBA\xB9", "X", false, false,
         false, "e\xCC\xA3\xCC\x81x", "X\xCC\x81x"},
        {"skipping case folds A-Z only", "caf" E_NFC, "X", false, true, false, "CAF" CAPITAL_E_NFD,
         "CAF" CAPITAL_E_NFD},
        {"skipping case, capital searched", "caf\xC3\x89", "X", false, true, false,
         "CAF" CAPITAL_E_NFD ".jpg", "X.jpg"},
        {"matching case", "Caf" E_NFC, "X", false, false, false, "caf" E_NFD, "caf" E_NFD},
        {"regex: a dot is the whole letter", "caf.$", "X", true, false, false, "caf" E_NFD, "X"},
        {"regex: at the start", "^" E_NFC, "X", true, false, false, E_NFD "lan", "Xlan"},
        {"regex: a group", "(" E_NFD "+)t", "[\\1]", true, false, false, "d" E_NFD E_NFD "t" E_NFD,
         "d[" E_NFC E_NFC "]" E_NFD},
        {"regex: caseless", "CAF" E_NFC, "x", true, true, false, "caf" E_NFD "!", "x!"},
        {"regex: no match keeps the name as stored", "z", "x", true, false, false, "caf" E_NFD,
         "caf" E_NFD},
        {"not UTF-8: the bytes stay", E_NFC, "X", false, false, false,
         "caf\xE9 " E_NFD "t\xE9\xCC\x81", "caf\xE9 Xt\xE9\xCC\x81"},
        {"a sign that composes to a letter", "\xCE\xA9", "O", false, false, false,
         "100 \xE2\x84\xA6 \xE4\xB8\xAD", "100 O \xE4\xB8\xAD"},
        {"regex, not UTF-8", "t.", "X", true, false, false, "\xFF" E_NFD "t" E_NFD "\xFF",
         "\xFF" E_NFD "X\xFF"},
    };
    for (const AccentCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        CReplaceRule rule(CString::FromUtf8(c.search), CString::FromUtf8(c.replace), c.regExp,
                          c.skipCase, c.once);
        // A new rule has the setting off, so it must be set before the first name is applied.
        rule.SetMatchAccents(true);
        bool tooMuchWork = false;
        // Compared as UTF-8 bytes, so a result in the wrong form fails although it would look the
        // same.
        EXPECT_EQ(rule.ApplyChecked(CString::FromUtf8(c.name), 0, tooMuchWork).ToUtf8(), c.out);
        EXPECT_FALSE(tooMuchWork);
        // A clone, as each worker has, matches the same way.
        EXPECT_EQ(rule.Clone()->Apply(CString::FromUtf8(c.name)).ToUtf8(), c.out);
    }
}

// Without the setting, as rule sets of the first format give it, code points compare as
// they are stored.
TEST(MatchAccentsTest, ClearedComparesCodePoints)
{
    CReplaceRule plain(E_NFC, "E", false, false, false);
    EXPECT_FALSE(plain.IsMatchAccents());
    EXPECT_EQ(plain.Apply("caf" E_NFD).ToUtf8(), "caf" E_NFD);
    EXPECT_EQ(plain.Apply("caf" E_NFC).ToUtf8(), "cafE");
    CReplaceRule regExp("caf.$", "X", true, false, false);
    // The name is five code points here, with the accent last, so one dot after caf does not reach
    // the end.
    EXPECT_EQ(regExp.Apply("caf" E_NFD).ToUtf8(), "caf" E_NFD);

    plain.SetMatchAccents(true);
    EXPECT_EQ(plain.Apply("caf" E_NFD).ToUtf8(), "cafE");
    // The copy takes the setting as it is now; clearing it on the original later must not reach
    // the copy.
    CReplaceRule copy = plain;
    EXPECT_TRUE(copy.IsMatchAccents());
    plain.SetMatchAccents(false);
    EXPECT_EQ(plain.Apply("caf" E_NFD).ToUtf8(), "caf" E_NFD);
    EXPECT_EQ(copy.Apply("caf" E_NFD).ToUtf8(), "cafE");
}

} // namespace
