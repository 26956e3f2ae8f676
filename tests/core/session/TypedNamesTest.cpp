#include "names/NameList.h"
#include "parallel/WorkerCrew.h"
#include "preview/PreviewRunner.h"
#include "rules/NumberRule.h"
#include "rules/ReplaceRule.h"
#include "session/RenameSession.h"
#include "tests/support/TempFolder.h"
#include "text/PackedText.h"

#include <gtest/gtest.h>
#include <memory>
#include <mutex>

namespace
{

// Four photos numbered by a rule, with their history in the folder.
class TypedNamesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"})
        {
            m_folder.AddFile(name);
            m_session.Files().AddTail(m_folder.PathOf(name));
        }
        m_session.Rules().Add(std::make_unique<CNumberRule>(1, 1, 2, CropRight, 0));
    }

    std::vector<std::string> NewNames(const CRenamePlan& plan) const
    {
        std::vector<std::string> names;
        const std::size_t cut = m_folder.Bytes().size() + 1;
        for (const RenamePlanEntry& entry : plan)
            names.push_back(entry.m_strNewPath.ToUtf8().substr(cut));
        return names;
    }

    NameList Parsed(const std::string& text)
    {
        NameList list;
        std::string error;
        EXPECT_TRUE(ParseNameList(text, NameListTabs, &list, &error)) << error;
        return list;
    }

    CTempFolder m_folder;
    CRenameSession m_session{m_folder.BytesOf("state")};
};

// A typed name is that file's result: the rules leave it alone, and the others keep the
// numbers of their places, so that typing one name never moves another.
TEST_F(TypedNamesTest, TypedNameStandsInPlaceOfTheRules)
{
    EXPECT_EQ(NewNames(m_session.Plan()),
              (std::vector<std::string>{"a01.jpg", "b02.jpg", "c03.jpg", "d04.jpg"}));
    m_session.TypedNames().Set(m_folder.PathOf("b.jpg"), m_folder.PathOf("Beach.png"));
    m_session.Rules().Add(std::make_unique<CReplaceRule>("0", "-", false, false, false));
    EXPECT_EQ(NewNames(m_session.Plan()),
              (std::vector<std::string>{"a-1.jpg", "Beach.png", "c-3.jpg", "d-4.jpg"}));

    // By its path: sorted or thinned out, the name stays on its file.
    m_session.Files() = m_session.Files().Permuted({3, 2, 1, 0});
    m_session.Files().RemoveSorted({0});
    EXPECT_EQ(NewNames(m_session.Plan()),
              (std::vector<std::string>{"c-1.jpg", "Beach.png", "a-3.jpg"}));
    // The preview shows the same as the plan.
    CPreviewRunner preview(2);
    std::mutex lock;
    std::vector<std::string> shown(3);
    preview.Start(
        m_session.Files(), ScopeName, m_session.Rules(), 0,
        [&](std::uint64_t, std::size_t first, CStringList texts,
            std::vector<CPreviewRunner::UnusableRow>)
        {
            const std::lock_guard guard(lock);
            for (int i = 0; i < texts.GetCount(); ++i)
                shown[first + static_cast<std::size_t>(i)] = texts[i].ToUtf8();
        },
        [](std::uint64_t) {}, m_session.TypedNames());
    preview.Wait();
    EXPECT_EQ(shown, (std::vector<std::string>{"c-1", "Beach", "a-3"}));

    EXPECT_TRUE(m_session.TypedNames().Remove(m_folder.PathOf("b.jpg")));
    EXPECT_FALSE(m_session.TypedNames().Remove(m_folder.PathOf("b.jpg")));
    EXPECT_TRUE(m_session.TypedNames().IsEmpty());
    EXPECT_EQ(NewNames(m_session.Plan())[1], "b-2.jpg");
}

TEST_F(TypedNamesTest, OneColumnNamesTheFilesInTheirOrder)
{
    // An empty line keeps that file's name: here the rules' result.
    NameListOutcome outcome = m_session.TakeNameList(Parsed("Anna\n\nCleo\n/x/Dora.gif\n"));
    EXPECT_FALSE(outcome.m_bRefused);
    EXPECT_EQ(outcome.m_nNamed, 3u);
    const CRenamePlan plan = m_session.Plan();
    EXPECT_EQ(plan[0].m_strNewPath, m_folder.PathOf("Anna.jpg"));
    EXPECT_EQ(plan[1].m_strNewPath, m_folder.PathOf("b02.jpg"));
    EXPECT_EQ(plan[3].m_strNewPath, CString("/x/Dora.gif"));

    // A line more or less is refused with both counts, and nothing changes.
    for (const char* text : {"P\nQ\nR\n", "P\nQ\nR\nS\nT\n", ""})
    {
        outcome = m_session.TakeNameList(Parsed(text));
        EXPECT_TRUE(outcome.m_bRefused);
        EXPECT_EQ(outcome.m_nFiles, 4u);
        EXPECT_NE(outcome.m_nLines, 4u);
        EXPECT_EQ(m_session.Plan()[0].m_strNewPath, m_folder.PathOf("Anna.jpg"));
    }
}

TEST_F(TypedNamesTest, TwoColumnsNameFilesByPath)
{
    const std::string a = m_folder.BytesOf("a.jpg");
    const std::string c = m_folder.BytesOf("c.jpg");
    const NameList list =
        Parsed(a + "\tAnna\n/elsewhere/x.jpg\tX\n" + c + "\t" + m_folder.BytesOf("sub/C.JPG") +
               "\n/elsewhere/y.jpg\tY\n" + a + "\tAnna\n");
    const NameListOutcome outcome = m_session.TakeNameList(list);
    EXPECT_FALSE(outcome.m_bRefused);
    EXPECT_EQ(outcome.m_nNamed, 2u);
    EXPECT_EQ(outcome.m_unknown,
              (std::vector<CString>{CString("/elsewhere/x.jpg"), CString("/elsewhere/y.jpg")}));
    EXPECT_EQ(NewNames(m_session.Plan()),
              (std::vector<std::string>{"Anna.jpg", "b02.jpg", "sub/C.JPG", "d04.jpg"}));

    // The same file given two names is refused, both lines named, and nothing changes.
    const NameListOutcome twice = m_session.TakeNameList(Parsed(
        "Old path\tNew path\n" + a + "\tP\n" + m_folder.BytesOf("b.jpg") + "\tQ\n" + a + "\tR\n"));
    EXPECT_TRUE(twice.m_bRefused);
    EXPECT_EQ(twice.m_nFirstLine, 2u);
    EXPECT_EQ(twice.m_nSecondLine, 4u);
    EXPECT_EQ(NewNames(m_session.Plan())[0], "Anna.jpg");
    EXPECT_EQ(NewNames(m_session.Plan())[1], "b02.jpg");
}

// A copy holds the names as they were when it was made.
TEST(TypedNamesCopyTest, CopiesDoNotSeeLaterChanges)
{
    CTypedNames names;
    EXPECT_FALSE(names.NewPathsOf(CStringList()));
    names.Set("/d/a", "/d/b");
    const CTypedNames copy = names;
    names.Set("/d/a", "/d/c");
    names.Set("/d/x", "/d/y");
    ASSERT_TRUE(copy.Find("/d/a"));
    EXPECT_EQ(*copy.Find("/d/a"), CString("/d/b"));
    EXPECT_FALSE(copy.Find("/d/x"));
    EXPECT_EQ(*names.Find("/d/a"), CString("/d/c"));
}

// Many names set, given again, removed and set anew: each look-up finds what was set last,
// through the table's growth and the removals.
TEST(TypedNamesCopyTest, ManyNamesComeAndGo)
{
    CTypedNames names;
    const auto path = [](const char* kind, int i)
    { return CString::FromUtf8(kind + std::to_string(i)); };
    for (int i = 0; i < 3000; ++i)
        names.Set(path("/old/", i), path("/new/", i));
    for (int i = 0; i < 3000; i += 2)
        EXPECT_TRUE(names.Remove(path("/old/", i)));
    for (int i = 0; i < 3000; i += 3)
        names.Set(path("/old/", i), path("/again/", i));
    EXPECT_EQ(names.GetCount(), 1500u + 500u);
    for (int i = 0; i < 3000; ++i)
    {
        const std::optional<CString> found = names.Find(path("/old/", i));
        if (i % 3 == 0)
            EXPECT_EQ(found, path("/again/", i));
        else if (i % 2 == 0)
            EXPECT_FALSE(found) << i;
        else
            EXPECT_EQ(found, path("/new/", i));
    }
    CStringList files;
    files.AddTail(path("/old/", 1));
    files.AddTail(path("/old/", 2));
    const auto newPathOf = names.NewPathsOf(files);
    CString newPath;
    EXPECT_TRUE(newPathOf(0, newPath));
    EXPECT_EQ(newPath, path("/new/", 1));
    EXPECT_FALSE(newPathOf(1, newPath));
    for (int i = 0; i < 3000; ++i)
        names.Remove(path("/old/", i));
    EXPECT_TRUE(names.IsEmpty());
    EXPECT_TRUE(newPathOf(0, newPath)) << "what the plan was given stays as it was";
}

// A list's names set at once on many workers are those set one by one: new names, names
// given again, names that were removed, through the table's growth.
TEST(TypedNamesCopyTest, ManyNamesAtOnceAreThoseSetOneByOne)
{
    const auto packed = [](const std::string& text)
    {
        std::string bytes;
        PackText(bytes, CString::FromUtf8(text));
        return bytes;
    };
    CTypedNames before;
    for (int i = 0; i < 3000; ++i)
        before.Set(CString::FromUtf8("/old/" + std::to_string(i)), CString("/first"));
    for (int i = 0; i < 3000; i += 4)
        before.Remove(CString::FromUtf8("/old/" + std::to_string(i)));
    // Every other old name again, some of them removed, and as many new ones.
    std::vector<std::string> keys;
    std::vector<std::string> values;
    for (int i = 0; i < 6000; i += 2)
    {
        keys.push_back(packed("/old/" + std::to_string(i)));
        values.push_back(packed("/v\xC3\xA9/" + std::to_string(i)));
    }
    for (const int workers : {1, 8})
    {
        CTypedNames oneByOne = before;
        for (std::size_t k = 0; k < keys.size(); ++k)
            oneByOne.SetPacked(keys[k], values[k]);
        CTypedNames atOnce = before;
        CWorkerCrew crew(workers);
        atOnce.SetManyPacked(
            keys.size(), [&](std::size_t k) { return std::string_view(keys[k]); },
            [&](std::size_t k) { return std::string_view(values[k]); }, crew);
        EXPECT_EQ(atOnce.GetCount(), oneByOne.GetCount());
        for (int i = 0; i < 6000; ++i)
        {
            const CString path = CString::FromUtf8("/old/" + std::to_string(i));
            ASSERT_EQ(atOnce.Find(path), oneByOne.Find(path)) << i;
        }
        EXPECT_EQ(before.Find(CString("/old/2")), CString("/first"));
        // The table takes single names as before.
        atOnce.Set(CString("/old/1"), CString("/later"));
        EXPECT_TRUE(atOnce.Remove(CString("/old/2")));
        EXPECT_EQ(atOnce.Find(CString("/old/1")), CString("/later"));
        EXPECT_FALSE(atOnce.Find(CString("/old/2")));
        // Into the table as it is, a removed slot taken again.
        const std::string again[] = {packed("/old/2"), packed("/old/9999")};
        atOnce.SetManyPacked(
            2, [&](std::size_t k) { return std::string_view(again[k]); },
            [&](std::size_t) { return std::string_view(again[0]); }, crew);
        EXPECT_EQ(atOnce.Find(CString("/old/2")), CString("/old/2"));
        EXPECT_EQ(atOnce.Find(CString("/old/9999")), CString("/old/2"));
        EXPECT_EQ(atOnce.GetCount(), oneByOne.GetCount() + 1);
    }
}

} // namespace
