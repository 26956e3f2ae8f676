/*
 * Turns name lists, as tab-separated or CSV text, into a NameList and checks its parallel arrays:
 * new names, old paths where there are two columns, and the line an entry came from. Text cases go
 * straight to ParseNameList under several splits of the work and must come out alike. File cases
 * are written to a temporary folder and go through ReadNameList, which must also say why a path
 * cannot be read. The last test sends a CRenamePlan out through SaveNameTable and expects the same
 * paths back.
 */
#include "names/NameList.h"

#include "rename/RenamePlan.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace
{

// One stretch on one thread, every line a stretch of its own, and stretches that end
// inside lines, on several workers: each gives the same list, or the same fault.
const NameListWork kWorks[] = {{1, std::size_t{1} << 20, 1024}, {4, 1, 1}, {3, 5, 1}};

// Compares as bytes, because names need not be valid UTF-8: a lone \xE9 has to survive the way
// into CString and back out through ToUtf8.
std::vector<std::string> Texts(const CStringList& list)
{
    std::vector<std::string> texts;
    for (const CString& text : list)
        texts.push_back(text.ToUtf8());
    return texts;
}

struct ListCase
{
    const char* m_pszWhat;
    NameListFormat m_format;
    std::string m_strText;
    bool m_bTwoColumns;
    // Stays empty for a one-column list, whose names go to the files by position; that is why an
    // empty line there must remain an entry, while in a table it is skipped.
    std::vector<std::string> m_oldPaths;
    std::vector<std::string> m_newNames;
    std::vector<std::uint32_t> m_lines;
};

TEST(NameListTest, ListsThatAreTaken)
{
    // A doubled backslash leaves the escape for the parser: a\\x09b reaches it as backslash, x, 0,
    // 9 and must take just two hex digits, so that b stays a letter. A single backslash makes the
    // raw byte here, and such a literal is cut in two where the next letter is itself a hex digit,
    // as the A of Anna after \xBF.
    const ListCase cases[] = {
        {"one column",
         NameListTabs,
         "Anna\nBert\nCleo\n",
         false,
         {},
         {"Anna", "Bert", "Cleo"},
         {1, 2, 3}},
        {"no final line end", NameListTabs, "Anna\nBert", false, {}, {"Anna", "Bert"}, {1, 2}},
        {"CR LF and a BOM",
         NameListTabs,
         "\xEF\xBB\xBF"
         "Anna\r\nBert\r\n",
         false,
         {},
         {"Anna", "Bert"},
         {1, 2}},
        // An empty line keeps its place: the file in it keeps its name.
        {"an empty line",
         NameListTabs,
         "Anna\n\nCleo\n",
         false,
         {},
         {"Anna", "", "Cleo"},
         {1, 2, 3}},
        {"an empty line at the end counts",
         NameListTabs,
         "Anna\n\n",
         false,
         {},
         {"Anna", ""},
         {1, 2}},
        {"commas belong to a name", NameListTabs, "Smith, Anna\n", false, {}, {"Smith, Anna"}, {1}},
        {"escaped tab, line feed, backslash, raw byte",
         NameListTabs,
         "a\\x09b\nc\\x0Ad\ne\\\\f\ng\\xFFh\n",
         false,
         {},
         {"a\tb", "c\nd", "e\\f", "g\xFFh"},
         {1, 2, 3, 4}},
        {"raw bytes that are not UTF-8 stay",
         NameListTabs,
         "caf\xE9\n",
         false,
         {},
         {"caf\xE9"},
         {1}},
        {"two columns with the heading",
         NameListTabs,
         "Old path\tNew path\n/d/a.jpg\tBeach\n\n/d/b.jpg\t/e/c.jpg\n",
         true,
         {"/d/a.jpg", "/d/b.jpg"},
         {"Beach", "/e/c.jpg"},
         {2, 4}},
        {"two columns, an empty new name",
         NameListTabs,
         "/d/a.jpg\t\n",
         true,
         {"/d/a.jpg"},
         {""},
         {1}},
        {"CSV of one column",
         NameListCsv,
         "Anna\r\n\"Smith, Bert\"\r\n",
         false,
         {},
         {"Anna", "Smith, Bert"},
         {1, 2}},
        {"CSV as a spreadsheet writes it",
         NameListCsv,
         "Old path,New path\r\n/d/a.jpg,\"Smith, \"\"Bert\"\"\"\r\n\"/d/b,c.jpg\",x\r\n",
         true,
         {"/d/a.jpg", "/d/b,c.jpg"},
         {"Smith, \"Bert\"", "x"},
         {2, 3}},
        {"CSV, a line break in quotes",
         NameListCsv,
         "/d/a.jpg,\"two\nlines\"\n/d/b.jpg,y",
         true,
         {"/d/a.jpg", "/d/b.jpg"},
         {"two\nlines", "y"},
         {1, 3}},
        {"CSV keeps the escaping",
         NameListCsv,
         "/d/a\\x09.jpg,b\\\\c\n",
         true,
         {"/d/a\t.jpg"},
         {"b\\c"},
         {1}},
        {"an empty file", NameListTabs, "", false, {}, {}, {}},
        {"the heading only on the first line",
         NameListTabs,
         "/d/a.jpg\tx\r\nOld path\tNew path\r\n",
         true,
         {"/d/a.jpg", "Old path"},
         {"x", "New path"},
         {1, 2}},
    };
    for (const ListCase& c : cases)
        for (const NameListWork& work : kWorks)
        {
            // The byte size differs in the three entries of kWorks, so it is enough to tell which
            // split failed.
            SCOPED_TRACE(std::string(c.m_pszWhat) + ", stretches of " +
                         std::to_string(work.m_nChunkBytes));
            // A fresh list and error for each run, so that entries of an earlier split cannot hide
            // ones that this split lost.
            NameList list;
            std::string error;
            ASSERT_TRUE(ParseNameList(c.m_strText, c.m_format, &list, &error, work)) << error;
            EXPECT_EQ(list.m_bTwoColumns, c.m_bTwoColumns);
            EXPECT_EQ(Texts(list.m_oldPaths), c.m_oldPaths);
            EXPECT_EQ(Texts(list.m_newNames), c.m_newNames);
            EXPECT_EQ(list.m_lines, c.m_lines);
        }
}

TEST(NameListTest, ListsThatAreRefusedSayWhere)
{
    const struct
    {
        const char* m_pszWhat;
        NameListFormat m_format;
        std::string m_strText;
        std::string m_strError;
    } cases[] = {
        {"three columns", NameListTabs, "a\tb\tc\n", "line 1 has 3 columns"},
        {"one and two columns", NameListTabs, "a\n/d/b\tc\n",
         "line 2 has two columns, and line 1 one"},
        {"a bad escape", NameListTabs, "a\nC:\\dir\n", "line 2 holds a backslash"},
        {"a raw control character", NameListTabs,
         "a\x01"
         "b\n",
         "line 1 holds"},
        {"no old path", NameListTabs, "\tb\n", "line 1 has a new name but no old path"},
        {"an unclosed quote", NameListCsv, "a,b\n\"c,d\n", "line 2 opens a quoted field"},
        {"text after a quote", NameListCsv, "\"a\"b,c\n", "line 1 has text after the closing"},
        {"the first of several faults", NameListTabs, "/d/a\tx\n\n/d/b\tx\ty\n\tz\n/d/c\n",
         "line 3 has 3 columns"},
        {"a table whose first tab comes late", NameListTabs, "a\nb\n\n/d/c\tx\n",
         "line 4 has two columns, and line 1 one"},
        {"a bad escape after empty lines", NameListTabs, "/d/a\tx\n\n\n/d/b\t\\q\n",
         "line 4 holds a backslash"},
    };
    for (const auto& c : cases)
        for (const NameListWork& work : kWorks)
        {
            SCOPED_TRACE(std::string(c.m_pszWhat) + ", stretches of " +
                         std::to_string(work.m_nChunkBytes));
            NameList list;
            std::string error;
            EXPECT_FALSE(ParseNameList(c.m_strText, c.m_format, &list, &error, work));
            EXPECT_NE(error.find(c.m_strError), std::string::npos) << error;
        }
}

// A long table, parsed in stretches of a few lines on many workers, is the one that a single
// stretch gives; a fault far down is told by its line all the same.
TEST(NameListTest, StretchesOfALongListJoinInOrder)
{
    std::string text = "Old path\tNew path\r\n";
    for (int i = 0; i < 3000; ++i)
    {
        const std::string n = std::to_string(i);
        text += i % 7 == 0 ? "\n" : "";
        text += "/d/f" + n + (i % 5 == 0 ? "\\x09\xC3\xA9" : "") + ".jpg\t" +
                (i % 11 == 0 ? "" : "Holiday " + n + (i % 3 == 0 ? "\\\\\xFF" : "")) +
                (i % 2 == 0 ? "\r\n" : "\n");
    }
    // The reference for the other splits: the text is far shorter than the 1 MiB stretch of
    // kWorks[0], so one thread parses it in one go.
    NameList whole;
    std::string error;
    ASSERT_TRUE(ParseNameList(text, NameListTabs, &whole, &error, kWorks[0])) << error;
    // Ends the test on a wrong count, since the fixed indexes below, up to 2901, rely on it.
    ASSERT_EQ(whole.m_newNames.GetCount(), 3000);
    EXPECT_EQ(whole.m_oldPaths[5].ToUtf8(), "/d/f5\t\xC3\xA9.jpg");
    EXPECT_EQ(whole.m_newNames[3].ToUtf8(), "Holiday 3\\\xFF");
    for (const NameListWork& work : {NameListWork{8, 100, 1}, NameListWork{16, 1, 1}})
    {
        NameList list;
        ASSERT_TRUE(ParseNameList(text, NameListTabs, &list, &error, work)) << error;
        EXPECT_EQ(list.m_oldPaths, whole.m_oldPaths);
        EXPECT_EQ(list.m_newNames, whole.m_newNames);
        EXPECT_EQ(list.m_lines, whole.m_lines);
    }

    // The path of entry 2901 left out, and another fault after it.
    const std::string path = "/d/f2901.jpg";
    // The tab in the search makes the match a whole path. Entry 2901 suits this because 2901 is no
    // multiple of 5 or 11: its path carries no escape that would defeat the search, and its new
    // name is not empty.
    const std::size_t late = text.find(path + "\t");
    const std::string faulty =
        text.substr(0, late) + text.substr(late + path.size()) + "/d/x\ty\tz\n";
    const std::string line =
        "line " + std::to_string(whole.m_lines[2901]) + " has a new name but no old path";
    for (const NameListWork& work : {kWorks[0], NameListWork{8, 100, 1}})
    {
        NameList list;
        EXPECT_FALSE(ParseNameList(faulty, NameListTabs, &list, &error, work));
        EXPECT_NE(error.find(line), std::string::npos) << error;
    }
}

// A big list is read in pieces by the workers; what is no plain file says why, as before.
TEST(NameListTest, ReadingAListTellsWhyItCannot)
{
    CTempFolder folder;
    std::string big;
    // Gives about 6.7 million bytes with no heading and no empty line, so entry i is on line i +
    // 1.
    for (int i = 0; i < 300000; ++i)
        big += "/d/f" + std::to_string(i) + "\tName " + std::to_string(i) + "\n";
    folder.AddFile("big.tsv", big);
    NameList list;
    std::string error;
    ASSERT_TRUE(ReadNameList(folder.BytesOf("big.tsv"), &list, &error)) << error;
    ASSERT_EQ(list.m_newNames.GetCount(), 300000);
    EXPECT_EQ(list.m_oldPaths[299999].ToUtf8(), "/d/f299999");
    EXPECT_EQ(list.m_newNames[123456].ToUtf8(), "Name 123456");
    EXPECT_EQ(list.m_lines[299999], 300000u);

    folder.AddFile("empty.txt");
    // The list still holds the 300000 entries from above, so this also checks that reading
    // replaces the old content instead of adding to it.
    EXPECT_TRUE(ReadNameList(folder.BytesOf("empty.txt"), &list, &error)) << error;
    EXPECT_TRUE(list.m_newNames.IsEmpty());
    folder.AddFolder("folder.txt");
    // Nothing opens the writing end, so a plain blocking open for reading would wait forever and
    // hang the test; the refusal has to come without such a wait.
    ASSERT_EQ(::mkfifo(folder.BytesOf("fifo.txt").c_str(), 0600), 0);
    for (const auto& [name, reason] : {std::pair{"missing.txt", "it cannot be read: No such file"},
                                       std::pair{"folder.txt", "it cannot be read: Is a directory"},
                                       std::pair{"fifo.txt", "it is not a regular file"}})
    {
        // Without this the message of the previous path could satisfy the search below.
        error.clear();
        EXPECT_FALSE(ReadNameList(folder.BytesOf(name), &list, &error)) << name;
        EXPECT_NE(error.find(reason), std::string::npos) << error;
    }
}

// The ending counts in either case of letters, and a name without one is read as tab-separated.
TEST(NameListTest, FormatFollowsTheFileName)
{
    EXPECT_EQ(NameListFormatOf("/home/a/names.csv"), NameListCsv);
    EXPECT_EQ(NameListFormatOf("/home/a/NAMES.CSV"), NameListCsv);
    EXPECT_EQ(NameListFormatOf("/home/a/names.tsv"), NameListTabs);
    EXPECT_EQ(NameListFormatOf("/home/a/names"), NameListTabs);
}

// What the confirmation window saves comes back byte for byte, however odd the names.
TEST(NameListTest, SavedPlanReadsBack)
{
    CTempFolder folder;
    // Characters that would break a table written raw: its column separator, its line end, a byte
    // that is not UTF-8 and the escape character itself. The new paths add a comma and quotes,
    // which must pass through the tab format unchanged. These paths are just text; no such files
    // are created.
    const std::vector<std::string> olds = {folder.BytesOf("tab\there"), folder.BytesOf("new\nline"),
                                           folder.BytesOf("raw\xFF"
                                                          "byte"),
                                           folder.BytesOf("back\\slash")};
    CStringList oldPaths;
    CStringList newPaths;
    for (const std::string& old : olds)
    {
        oldPaths.AddTail(CString::FromUtf8(old));
        newPaths.AddTail(CString::FromUtf8(old + ",\"x\""));
    }
    const CRenamePlan plan(oldPaths, newPaths);
    std::string error;
    ASSERT_TRUE(SaveNameTable(plan, folder.BytesOf("plan.tsv"), &error)) << error;
    NameList list;
    ASSERT_TRUE(ReadNameList(folder.BytesOf("plan.tsv"), &list, &error)) << error;
    EXPECT_TRUE(list.m_bTwoColumns);
    EXPECT_EQ(Texts(list.m_oldPaths), Texts(oldPaths));
    EXPECT_EQ(Texts(list.m_newNames), Texts(newPaths));
    // Escaped, a line per entry and the heading, whatever the names hold.
    const std::string table = NameTable(plan);
    // The heading and four entries. Written raw, the line feed in the second old path and in its
    // new path would make it 7.
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 5);
    EXPECT_TRUE(table.starts_with("Old path\tNew path\n"));

    EXPECT_FALSE(ReadNameList(folder.BytesOf("missing.tsv"), &list, &error));
    EXPECT_NE(error.find("cannot be read"), std::string::npos) << error;
}

} // namespace
