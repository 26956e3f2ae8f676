#include "names/NameMatch.h"

#include "names/FileIndex.h"
#include "parallel/WorkerCrew.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{

// One thread with chunks larger than any list here, and many workers with a row or two a
// chunk: every result must be the same.
const NameListWork kWorks[] = {{1, std::size_t{1} << 20, 1 << 20}, {8, 1, 1}, {3, 1, 2}};

CStringList Paths(const std::vector<std::string>& paths)
{
    CStringList list;
    for (const std::string& path : paths)
        list.AddTail(CString::FromUtf8(path));
    return list;
}

NameList Parsed(const std::string& text)
{
    NameList list;
    std::string error;
    EXPECT_TRUE(ParseNameList(text, NameListTabs, &list, &error)) << error;
    return list;
}

// The new path of each file, joined from packed bytes where it can be, is what PutScopePart
// makes of the texts, in every scope.
TEST(NameMatchTest, NewPathsAreThoseOfTheScope)
{
    const std::vector<std::string> paths = {
        "/d/a.jpg",       "/d.x/noext",          "/d/.hidden",  "/d/two.dots.tar.gz",
        "C:x.txt",        "C:\\win\\dir.d\\f",   "/d/sub\\b.c", "/d/caf\xC3\xA9.jpg",
        "/d/raw\xFF.jpg", "/d/\xF0\x9F\x98\x80",
    };
    const std::vector<std::string> names = {
        "New",  "with.dot", "sub/dir.x", "\xC3\xA9t\xC3\xA9", "\xE9", "/abs/p.q", "..",
        "a\\b", "Z.Z",      "\xFF",
    };
    NameList list;
    list.m_newNames = Paths(names);
    list.m_lines.resize(names.size());
    const CStringList files = Paths(paths);
    for (const RenameScope scope : {ScopeName, ScopeNameExt, ScopeFullPath})
        for (const NameListWork& work : kWorks)
        {
            SCOPED_TRACE("scope " + std::to_string(scope));
            CTypedNames typed;
            const NameListOutcome outcome = MatchNameList(list, files, scope, &typed, work);
            ASSERT_FALSE(outcome.m_bRefused);
            EXPECT_EQ(outcome.m_nNamed, paths.size());
            for (std::size_t i = 0; i < paths.size(); ++i)
            {
                const CString name = CString::FromUtf8(names[i]);
                const CString expected =
                    name[0] == U'/' ? name : PutScopePart(files[static_cast<int>(i)], scope, name);
                EXPECT_EQ(typed.Find(files[static_cast<int>(i)]), expected) << paths[i];
            }
        }
}

// A table in any order, on any number of workers: paths not in the set named once each in
// the list's order, a file named twice with the same name taken once, an empty name taken
// as none, and of two different names for one file the first such pair told.
TEST(NameMatchTest, TablesGiveTheSameOutcomeOnAnyWorkers)
{
    const CStringList files = Paths({"/d/a.jpg", "/d/b.jpg", "/d/c.jpg", "/d/b.jpg", "/d/e.jpg"});
    const struct
    {
        const char* m_pszWhat;
        std::string m_strText;
        bool m_bRefused;
        std::uint32_t m_nFirstLine;
        std::uint32_t m_nSecondLine;
        std::size_t m_nNamed;
        std::vector<std::string> m_unknown;
        std::vector<std::string> m_newNames; // of each file, "" for none
    } cases[] = {
        {"unknown paths, twice the same name, an empty name",
         "/x/1\tP\n/d/c.jpg\tC\n/x/2\tQ\n/d/a.jpg\tA\n/x/1\tR\n/d/c.jpg\tC\n/d/e.jpg\t\n"
         "/d/b.jpg\t/e/B.png\n/x/3\tS\n",
         false,
         0,
         0,
         3,
         {"/x/1", "/x/2", "/x/3"},
         {"/d/A.jpg", "/e/B.png", "/d/C.jpg", "/e/B.png", ""}},
        {"a path named twice in the set is one file",
         "/d/b.jpg\tB\n/d/b.jpg\tB\n",
         false,
         0,
         0,
         1,
         {},
         {"", "/d/B.jpg", "", "/d/B.jpg", ""}},
        {"the first of two faults",
         "/d/a.jpg\tA\n/d/b.jpg\tB\n/d/e.jpg\tE\n/d/b.jpg\tX\n/d/a.jpg\tY\n",
         true,
         2,
         4,
         0,
         {},
         {"", "", "", "", ""}},
        {"a fault after the same name twice",
         "/x/1\tP\n/d/e.jpg\tE\n/d/e.jpg\tE\n/d/a.jpg\tA\n/d/e.jpg\tF\n",
         true,
         2,
         5,
         0,
         {"/x/1"},
         {"", "", "", "", ""}},
    };
    for (const auto& c : cases)
        for (const NameListWork& work : kWorks)
        {
            SCOPED_TRACE(std::string(c.m_pszWhat) + ", chunks of " +
                         std::to_string(work.m_nChunkRows));
            CTypedNames typed;
            const NameListOutcome outcome =
                MatchNameList(Parsed(c.m_strText), files, ScopeName, &typed, work);
            EXPECT_EQ(outcome.m_bRefused, c.m_bRefused);
            EXPECT_EQ(outcome.m_nFirstLine, c.m_nFirstLine);
            EXPECT_EQ(outcome.m_nSecondLine, c.m_nSecondLine);
            EXPECT_EQ(outcome.m_nNamed, c.m_nNamed);
            std::vector<std::string> unknown;
            for (const CString& path : outcome.m_unknown)
                unknown.push_back(path.ToUtf8());
            EXPECT_EQ(unknown, c.m_unknown);
            for (int i = 0; i < files.GetCount(); ++i)
            {
                const std::optional<CString> found = typed.Find(files[i]);
                EXPECT_EQ(found ? found->ToUtf8() : std::string(), c.m_newNames[i]) << i;
            }
        }
}

// Equal paths, put in on many workers at once, are found by the first of them, whichever
// worker came first; built again and again, so that the workers race.
TEST(NameMatchTest, AnIndexFindsTheFirstOfEqualPaths)
{
    std::vector<std::string> paths;
    for (int i = 0; i < 4000; ++i)
        paths.push_back("/d/f" + std::to_string(i % 7));
    const CStringList files = Paths(paths);
    for (const int workers : {1, 8})
    {
        CWorkerCrew crew(workers);
        for (int round = 0; round < 25; ++round)
        {
            const CFileIndex index(files, crew, 1);
            for (int i = 0; i < 4000; ++i)
                ASSERT_EQ(index.Find(files.GetPacked(i)), static_cast<std::size_t>(i % 7)) << i;
            ASSERT_EQ(index.Find(files.GetPacked(0).substr(1)), CFileIndex::kNone);
        }
    }
}

} // namespace
