#include "text/StringList.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{

TEST(CStringTest, ValidUtf8DecodesToCodePoints)
{
    const CString s = "é😀ж";
    ASSERT_EQ(s.GetLength(), 3);
    EXPECT_EQ(s[0], U'é');
    EXPECT_EQ(s[1], U'\U0001F600');
    EXPECT_EQ(s[2], U'ж');
    EXPECT_EQ(s.ToUtf8(), "é😀ж");
}

// Names on disk need not be UTF-8; every byte must come back exactly.
TEST(CStringTest, InvalidBytesRoundTripExactly)
{
    const std::string cases[] = {
        "\xff",                 // never valid
        "caf\xe9.txt",          // Latin-1 é
        "\xc3",                 // truncated sequence at the end
        "\xc3(",                // bad continuation
        "\xc0\xaf",             // overlong '/'
        "\xed\xa0\x80",         // encoded surrogate
        "\xf4\x90\x80\x80",     // beyond U+10FFFF
        "\xe2\x82",             // truncated three-byte sequence
        "ok\xed\xb3\xbf\x80ok", // the escape range itself, written as UTF-8
    };
    for (const std::string& bytes : cases)
    {
        const CString s = CString::FromUtf8(bytes);
        EXPECT_EQ(s.ToUtf8(), bytes) << "input of " << bytes.size() << " bytes";
    }
    const CString latin1 = CString::FromUtf8("caf\xe9");
    ASSERT_EQ(latin1.GetLength(), 4);
    EXPECT_EQ(latin1[3], CString::RawByte(0xe9));
}

TEST(CStringTest, SubstringBounds)
{
    const CString s = "abcdef";
    struct Case
    {
        CString got;
        CString want;
    } cases[] = {
        {s.Left(0), ""},         {s.Left(-1), ""},     {s.Left(2), "ab"},     {s.Left(6), "abcdef"},
        {s.Left(99), "abcdef"},  {s.Right(0), ""},     {s.Right(-3), ""},     {s.Right(2), "ef"},
        {s.Right(99), "abcdef"}, {s.Mid(0), "abcdef"}, {s.Mid(-5), "abcdef"}, {s.Mid(4), "ef"},
        {s.Mid(6), ""},          {s.Mid(99), ""},      {s.Mid(1, 2), "bc"},   {s.Mid(-1, 2), "ab"},
        {s.Mid(2, -1), ""},      {s.Mid(4, 99), "ef"}, {s.Mid(7, 1), ""},     {s.Mid(0, 0), ""},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
}

TEST(CStringTest, BoundsCountCharactersNotBytes)
{
    const CString s = "ñaño😀";
    EXPECT_EQ(s.GetLength(), 5);
    EXPECT_EQ(s.Left(2), CString("ña"));
    EXPECT_EQ(s.Right(1), CString("😀"));
    EXPECT_EQ(s.Mid(2, 1), CString("ñ"));
    EXPECT_EQ(s.Find("o😀"), 3);
    EXPECT_EQ(s.Find(U'ñ'), 0);
}

TEST(CStringTest, Find)
{
    const CString s = "banana";
    EXPECT_EQ(s.Find("an"), 1);
    EXPECT_EQ(s.Find("nab"), -1);
    EXPECT_EQ(s.Find(U'n'), 2);
    EXPECT_EQ(s.Find(U'x'), -1);
    EXPECT_EQ(CString().Find(U'a'), -1);
    EXPECT_EQ(CString("ab").Find("abc"), -1);
}

TEST(CStringTest, CaseMappingKeepsLengthAndRawBytes)
{
    struct Case
    {
        const char* in;
        const char* lower;
        const char* upper;
    } cases[] = {
        {"Hello World", "hello world", "HELLO WORLD"},
        {"ÉLAN Été", "élan été", "ÉLAN ÉTÉ"},
        {"ΣΟΦΊΑ σοφία", "σοφία σοφία", "ΣΟΦΊΑ ΣΟΦΊΑ"},
        {"Straße", "straße", "STRAßE"}, // simple mapping: ß has no one-letter capital
        {"日本 😀", "日本 😀", "日本 😀"},
        // raw Windows-1252 bytes follow that code page's pairs and stay raw
        {"\xc9t\xe9", "\xe9t\xe9", "\xc9T\xc9"},
        {"\xff\x9f", "\xff\xff", "\x9f\x9f"},
        {"\xd7\xf7", "\xd7\xf7", "\xd7\xf7"},
    };
    for (const Case& c : cases)
    {
        CString lower = CString::FromUtf8(c.in);
        CString upper = lower;
        lower.MakeLower();
        upper.MakeUpper();
        EXPECT_EQ(lower.ToUtf8(), c.lower) << c.in;
        EXPECT_EQ(upper.ToUtf8(), c.upper) << c.in;
        EXPECT_EQ(lower.GetLength(), CString::FromUtf8(c.in).GetLength());
    }
}

TEST(CStringListTest, RemoveAtIgnoresIndexOutsideList)
{
    CStringList list{"a", "b", "c"};
    list.RemoveAt(-1);
    list.RemoveAt(3);
    ASSERT_EQ(list.GetCount(), 3);
    list.RemoveAt(1);
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list[0], CString("a"));
    EXPECT_EQ(list[1], CString("c"));
    list.RemoveAll();
    EXPECT_TRUE(list.IsEmpty());
}

// The packed buffer must give back every code unit a rule can produce, not just UTF-8.
TEST(CStringListTest, TextsComeBackExactly)
{
    const std::u32string odd = {U'a',   0x7F,     0x80,     0x3FFF,     0x4000, 0xD800, 0xDC41,
                                0xDCFF, 0x10FFFF, 0x110000, 0xFFFFFFFF, U'\0',  U'z'};
    const CString texts[] = {CString(), CString("plain.txt"), CString(odd),
                             CString::FromUtf8("caf\xC3\xA9 \xFF\xFE.jpg"), CString()};
    CStringList list;
    for (const CString& text : texts)
        list.AddTail(text);
    ASSERT_EQ(list.GetCount(), 5);
    int i = 0;
    for (const CString& text : list)
        EXPECT_EQ(text.Chars(), texts[i++].Chars()) << "entry " << i - 1;
}

TEST(CStringListTest, CopiesAreUntouchedByChangesToEachOther)
{
    CStringList list{"a", "bb", "ccc", "dddd", "eeeee"};
    const CStringList snapshot = list;
    list.RemoveSorted({0, 2, 4});
    list.AddTail("f");
    EXPECT_EQ(snapshot, (CStringList{"a", "bb", "ccc", "dddd", "eeeee"}));
    EXPECT_EQ(list, (CStringList{"bb", "dddd", "f"}));

    // Removing in place, when nothing else shares the buffer, keeps the right bytes.
    CStringList alone{"one", "two", "three", "four"};
    alone.RemoveSorted({1, 3, 7});
    EXPECT_EQ(alone, (CStringList{"one", "three"}));
    alone.RemoveSorted({0, 1});
    EXPECT_TRUE(alone.IsEmpty());
    alone.AddTail("again");
    EXPECT_EQ(alone[0], CString("again"));
}

// A list joins another whole: into an empty one, a filled one, and itself; the lists it
// came from or shares with stay as they were.
TEST(CStringListTest, AListAddedWholeKeepsEveryTextAndLeavesTheOthers)
{
    const CStringList tail{"x", "", "caf\xe9"};
    CStringList empty;
    empty.AddTail(tail);
    EXPECT_EQ(empty, tail);
    empty.AddTail("y");
    EXPECT_EQ(tail, (CStringList{"x", "", "caf\xe9"}));

    CStringList list{"a", "bb"};
    const CStringList before = list;
    list.AddTail(tail);
    EXPECT_EQ(list, (CStringList{"a", "bb", "x", "", "caf\xe9"}));
    EXPECT_EQ(before, (CStringList{"a", "bb"}));
    list.AddTail(list);
    EXPECT_EQ(list.GetCount(), 10);
    EXPECT_EQ(list[9], CString("caf\xe9"));
    EXPECT_EQ(list[6], CString("bb"));
    list.AddTail(CStringList());
    EXPECT_EQ(list.GetCount(), 10);
}

} // namespace

// Packed straight from a path's bytes, a text must be exactly the one FromUtf8 makes: valid
// sequences of every length, and each kind of byte that is not one.
TEST(CStringListTest, TextsAddedAsBytesAreThoseFromUtf8MakesOf)
{
    std::vector<std::string> bytes = {
        "",
        "/photos/IMG_0001.jpg",
        "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xDF\xBF \xEF\xBF\xBF \xF4\x8F\xBF\xBF",
        "\xFF\xFE stray \x80 continuation",
        "\xC0\xAF overlong, \xED\xA0\x80 surrogate, \xF4\x90\x80\x80 beyond U+10FFFF",
        "cut short: \xE2\x82",
        "\xF0\x9F\x98",
        std::string("a\0b", 3),
    };
    // And bytes of every value in random order, which meet every lead and continuation.
    std::uint32_t seed = 12345;
    for (int n = 0; n < 200; ++n)
    {
        std::string random;
        for (int i = 0; i < 24; ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            random += static_cast<char>(seed >> 24);
        }
        bytes.push_back(random);
    }
    CStringList fromBytes;
    CStringList fromTexts;
    for (const std::string& each : bytes)
    {
        fromBytes.AddTailUtf8(each);
        fromTexts.AddTail(CString::FromUtf8(each));
    }
    ASSERT_EQ(fromBytes.GetCount(), fromTexts.GetCount());
    for (int i = 0; i < fromBytes.GetCount(); ++i)
    {
        EXPECT_EQ(fromBytes.GetPacked(i), fromTexts.GetPacked(i)) << "entry " << i;
        EXPECT_EQ(fromBytes[i].ToUtf8(), bytes[static_cast<std::size_t>(i)]) << "entry " << i;
    }
}
