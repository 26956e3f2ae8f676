/*
 * Checks how a path is split into drive, folder, name and extension, which of these a scope
 * selects, and how the result of a rule chain is put back between the parts that the scope leaves
 * alone. Tables drive the split and the new path, with a rule of fixed text as the chain, so a
 * wrong path there comes from the splitting or joining and not from a rule. The remaining tests
 * take an empty chain, which must give the path back unchanged, and stray bytes, which must come
 * through as they were.
 */
#include "rules/RenameScope.h"

#include "rules/RuleList.h"

#include <gtest/gtest.h>

namespace
{

// Stands for any chain: always gives the same text.
class CFixedRule : public CRule
{
public:
    explicit CFixedRule(CString text) : m_text(std::move(text)) {}
    CString Describe() const override { return m_text; }
    CString Apply(const CString&) const override { return m_text; }
    std::unique_ptr<CRule> Clone() const override { return std::make_unique<CFixedRule>(*this); }

private:
    CString m_text;
};

TEST(RenameScopeTest, SplitPath)
{
    // Drive, folder, name and extension joined in this order give the path again, so separators
    // and the dot belong to a part and none is dropped. The last dot after the last separator
    // starts the extension: "backup.2020.tar.gz" gives ".gz", while the dot in
    // "C:\old.stuff\notes" belongs to the folder.
    struct Case
    {
        const char* path;
        const char* drive;
        const char* dir;
        const char* name;
        const char* ext;
    } cases[] = {
        {"C:\\docs\\report.txt", "C:", "\\docs\\", "report", ".txt"},
        {"C:/docs/report.txt", "C:", "/docs/", "report", ".txt"},
        {"/home/ann/Photos/IMG_0001.JPG", "", "/home/ann/Photos/", "IMG_0001", ".JPG"},
        {"C:\\docs\\README", "C:", "\\docs\\", "README", ""},
        {"backup.2020.tar.gz", "", "", "backup.2020.tar", ".gz"},
        {"/home/ann/.profile", "", "/home/ann/", "", ".profile"},
        {"report.", "", "", "report", "."},
        {"C:\\old.stuff\\notes", "C:", "\\old.stuff\\", "notes", ""},
        {"\\\\server\\share\\a.txt", "", "\\\\server\\share\\", "a", ".txt"},
        {"C:report.txt", "C:", "", "report", ".txt"},
        {"a/b\\c.d", "", "a/b\\", "c", ".d"},
        {"", "", "", "", ""},
        {"C:", "C:", "", "", ""},
        {":x", "", "", ":x", ""},
        {"/music/Björk/ヨガ.flac", "", "/music/Björk/", "ヨガ", ".flac"},
    };
    for (const Case& c : cases)
    {
        // Both kinds of separator count on any path, and the last of either ends the folder:
        // "a/b\c.d" has the folder "a/b\". A colon with nothing before it makes no drive, so ":x"
        // is all name.
        const PathParts parts = SplitPath(c.path);
        EXPECT_EQ(parts.m_strDrive, CString(c.drive)) << c.path;
        EXPECT_EQ(parts.m_strDir, CString(c.dir)) << c.path;
        EXPECT_EQ(parts.m_strName, CString(c.name)) << c.path;
        EXPECT_EQ(parts.m_strExt, CString(c.ext)) << c.path;
    }
}

TEST(RenameScopeTest, ScopePart)
{
    const CString path = "C:\\docs\\report.txt";
    EXPECT_EQ(GetScopePart(path, ScopeName), CString("report"));
    EXPECT_EQ(GetScopePart(path, ScopeNameExt), CString("report.txt"));
    EXPECT_EQ(GetScopePart(path, ScopeFullPath), path);
    EXPECT_EQ(GetScopePart("C:\\docs\\README", ScopeNameExt), CString("README"));
    // The leading dot already starts the extension, which leaves the name empty.
    EXPECT_EQ(GetScopePart("/home/ann/.profile", ScopeName), CString(""));
}

TEST(RenameScopeTest, NewPathPutsTheResultBetweenTheUntouchedParts)
{
    struct Case
    {
        const char* path;
        // The scope decides what survives around the result. For "a.txt" and the result "a.b",
        // ScopeName keeps the extension and gives "a.b.txt", while ScopeNameExt replaces it and
        // gives "a.b".
        RenameScope scope;
        // An empty result is used as it is, with no return to the old name, and separators in it
        // stay, so "old/report" names a file one folder deeper.
        const char* result; // what the chain gives
        const char* newPath;
    } cases[] = {
        {"C:\\docs\\report.txt", ScopeName, "summary", "C:\\docs\\summary.txt"},
        {"C:\\docs\\README", ScopeName, "notes", "C:\\docs\\notes"},
        {"C:\\docs\\README", ScopeNameExt, "notes", "C:\\docs\\notes"},
        {"/home/ann/.profile", ScopeName, "old", "/home/ann/old.profile"},
        {"a.txt", ScopeName, "a.b", "a.b.txt"},
        {"a.txt", ScopeNameExt, "a.b", "a.b"},
        {"C:\\docs\\report.txt", ScopeName, "", "C:\\docs\\.txt"},
        {"C:\\docs\\report.txt", ScopeNameExt, "", "C:\\docs\\"},
        {"C:\\docs\\report.txt", ScopeFullPath, "", ""},
        {"C:\\docs\\report.txt", ScopeName, "old\\report", "C:\\docs\\old\\report.txt"},
        {"/srv/x/report.txt", ScopeName, "old/report", "/srv/x/old/report.txt"},
        {"/srv/x/report.txt", ScopeFullPath, "/tmp/y", "/tmp/y"},
    };
    for (const Case& c : cases)
    {
        // A new chain for each row, since a rule left from the row before would still run.
        CRuleList rules;
        rules.Add(std::make_unique<CFixedRule>(c.result));
        EXPECT_EQ(GetNewPath(c.path, c.scope, rules), CString(c.newPath))
            << c.path << " scope " << c.scope;
    }
}

TEST(RenameScopeTest, EmptyChainKeepsEveryPath)
{
    // With no rules the selected part comes back as it went in, so a difference here means that
    // splitting and joining lost something, such as the lone dot of "x.".
    const CRuleList rules;
    for (const char* path : {"C:\\docs\\report.txt", "/a/b.c/d", "x.", ".y", ""})
        for (RenameScope scope : {ScopeName, ScopeNameExt, ScopeFullPath})
            EXPECT_EQ(GetNewPath(path, scope, rules), CString(path));
}

TEST(RenameScopeTest, RawBytesSurviveTheNewPath)
{
    // The byte e9 followed by a slash is no complete UTF-8 sequence, and ff and fe do not occur in
    // UTF-8 at all. The comparison is made on bytes, because a replacement character in their
    // place would name another file.
    const std::string bytes = "/data/caf\xe9/\xff\xfe.mp3";
    const CRuleList rules;
    EXPECT_EQ(GetNewPath(CString::FromUtf8(bytes), ScopeName, rules).ToUtf8(), bytes);
}

// Stray bytes that a rule joins into a real character are that character on disk, and the
// new path must say so, or two targets with the same bytes would not be seen as one.
TEST(RenameScopeTest, NewPathIsTheTextOfItsBytes)
{
    CRuleList rules;
    // The byte c3 opens a two-byte sequence and a9 can only continue one, so each half is invalid
    // by itself and they form é only once joined.
    rules.Add(
        std::make_unique<CFixedRule>(CString::FromUtf8("caf\xc3") + CString::FromUtf8("\xa9")));
    const CString newPath = GetNewPath("/d/x.txt", ScopeName, rules);
    EXPECT_EQ(newPath, CString("/d/café.txt"));
    // The bytes would be right even if the two halves had stayed separate stray bytes, so the
    // comparison as text above is needed too.
    EXPECT_EQ(newPath.ToUtf8(), "/d/caf\xc3\xa9.txt");
}

} // namespace
