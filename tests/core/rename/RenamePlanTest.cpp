#include "rename/RenamePlan.h"

#include "files/FileSystemCalls.h"
#include "files/Files.h"
#include "rename/SystemPlanDisk.h"
#include "rules/CaseRule.h"
#include "rules/RuleList.h"
#include "tests/support/FileSystemCallsGuard.h"
#include "tests/support/FuseMount.h"
#include "tests/support/PathMapRule.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <dirent.h>
#include <functional>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <stop_token>
#include <string>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{

using Rename = std::pair<const char*, const char*>; // old path, new path

CRuleList MapRules(const std::vector<Rename>& renames)
{
    return PathMapRules(renames);
}

CStringList OldPaths(const std::vector<Rename>& renames)
{
    CStringList files;
    for (const auto& rename : renames)
        files.AddTail(CString::FromUtf8(rename.first));
    return files;
}

// Stands in for the disk: the listed paths exist, compared exactly or, as on a file
// system that ignores letter case, after lower-casing; every folder is there, and a path
// found under other case is the file itself.
class CListedDisk : public CPlanDisk
{
public:
    CListedDisk(const std::vector<const char*>& paths, bool ignoreCase,
                std::vector<CString>* asked = nullptr)
        : m_bIgnoreCase(ignoreCase), m_pAsked(asked)
    {
        for (const char* path : paths)
            m_existing.insert(Key(CString::FromUtf8(path)));
    }

    bool Exists(const CString& path) override
    {
        if (m_pAsked)
        {
            const std::lock_guard lock(m_askedMutex);
            m_pAsked->push_back(path);
        }
        return m_existing.contains(Key(path));
    }
    bool IsSameFile(const CString&, const CString&) override { return true; }
    PlanFolder GetFolder(const CString&) override
    {
        PlanFolder folder;
        folder.m_bIgnoresCase = m_bIgnoreCase;
        return folder;
    }
    bool IsFolder(const CString&) override { return false; }

private:
    CString Key(CString path) const
    {
        if (m_bIgnoreCase)
            path.MakeLower();
        return path;
    }

    std::set<CString> m_existing;
    bool m_bIgnoreCase;
    std::mutex m_askedMutex; // the plan's workers ask at once
    std::vector<CString>* m_pAsked;
};

struct PlanCase
{
    const char* what;
    std::vector<Rename> renames; // in file-set order; the same old path gets the same new one
    std::vector<const char*> existing;
    bool ignoreCase;
    std::vector<RenameStatus> expected;
};

const RenameStatus OK = StatusOK;
const RenameStatus Bad = StatusBadName;
const RenameStatus Conflict = StatusConflict;
const RenameStatus Existing = StatusExisting;

const PlanCase kCases[] = {
    {"plain rename", {{"/d/a", "/d/b"}}, {"/d/a"}, false, {OK}},
    {"name left unchanged", {{"/d/a", "/d/a"}}, {"/d/a"}, false, {Conflict}},
    {"empty new path", {{"/d/a", ""}}, {}, false, {Bad}},
    {"each bad character",
     {{"/d/1", "/d/a|b"},
      {"/d/2", "/d/a*b"},
      {"/d/3", "/d/a?b"},
      {"/d/4", "/d/a<b"},
      {"/d/5", "/d/a>b"}},
     {},
     false,
     {Bad, Bad, Bad, Bad, Bad}},
    {"slash, backslash, colon and quote are left to the system",
     {{"/d/1", "/d/sub/a"}, {"/d/2", "/d/a\\b"}, {"/d/3", "/d/a:b"}, {"/d/4", "/d/a\"b"}},
     {},
     false,
     {OK, OK, OK, OK}},
    {"bad name is tested before conflict", {{"/d/a*", "/d/a*"}}, {"/d/a*"}, false, {Bad}},
    {"absolute path made relative",
     {{"/d/1", "d/1"}, {"/d/2", "./d/2"}, {"/d/3", " /d/3"}, {"/d/4", "//d/4"}},
     {"d/1"},
     false,
     {Bad, Bad, Bad, OK}},
    {"made relative is bad before conflict",
     {{"/d/a", "d/b"}, {"/d/b", "d/b"}},
     {},
     false,
     {Bad, Bad}},
    {"a relative path may stay relative", {{"d/a", "d/b"}, {"d/c", "/d/c"}}, {}, false, {OK, OK}},
    {"shared new path: all but the last conflict",
     {{"/d/a", "/d/t"}, {"/d/b", "/d/t"}, {"/d/c", "/d/t"}},
     {},
     false,
     {Conflict, Conflict, OK}},
    {"the last of a shared new path goes on to the disk",
     {{"/d/a", "/d/t"}, {"/d/b", "/d/t"}},
     {"/d/t"},
     false,
     {Conflict, Existing}},
    {"same path twice in the set", {{"/d/a", "/d/b"}, {"/d/a", "/d/b"}}, {}, false, {Conflict, OK}},
    {"onto a later file, which moves first",
     {{"/d/a", "/d/b"}, {"/d/b", "/d/c"}},
     {},
     false,
     {OK, OK}},
    {"onto an earlier file, which moves first",
     {{"/d/a", "/d/c"}, {"/d/b", "/d/a"}},
     {},
     false,
     {OK, OK}},
    {"a name freed in the batch is not asked of the disk",
     {{"/d/a", "/d/b"}, {"/d/b", "/d/c"}},
     {"/d/a", "/d/b"},
     false,
     {OK, OK}},
    {"a swap and a cycle of three",
     {{"/d/a", "/d/b"}, {"/d/b", "/d/a"}, {"/d/c", "/d/e"}, {"/d/e", "/d/f"}, {"/d/f", "/d/c"}},
     {"/d/a", "/d/b", "/d/c", "/d/e", "/d/f"},
     false,
     {OK, OK, OK, OK, OK}},
    {"onto a file that waits for one that cannot move",
     {{"/d/a", "/d/b"}, {"/d/b", "/d/e"}},
     {"/d/a", "/d/b", "/d/e"},
     false,
     {Conflict, Existing}},
    {"onto another file spelled in other case, case-sensitive disk",
     {{"/d/a", "/d/b"}, {"/d/B", "/d/c"}},
     {"/d/a", "/d/B"},
     false,
     {OK, OK}},
    {"onto another file of the list spelled in other case, disk ignores case",
     {{"/d/a", "/d/b"}, {"/d/B", "/d/c"}},
     {"/d/a", "/d/B"},
     true,
     {OK, OK}},
    {"onto one that stays, spelled in other case, disk ignores case",
     {{"/d/a", "/d/b"}, {"/d/B", "/d/B"}},
     {"/d/a", "/d/B"},
     true,
     {Conflict, Conflict}},
    {"onto a file outside the list spelled in other case, disk ignores case",
     {{"/d/a", "/d/b"}},
     {"/d/a", "/d/B"},
     true,
     {Existing}},
    {"case-only rename finds the file itself",
     {{"/d/Report.txt", "/d/report.txt"}, {"/d/notes", "/d/NOTES"}},
     {"/d/Report.txt", "/d/notes"},
     true,
     {OK, OK}},
    {"case-only rename beyond A-Z and of raw bytes",
     {{"/d/\xC3\x84rger", "/d/\xC3\xA4rger"}, {"/d/caf\xC9", "/d/caf\xE9"}},
     {"/d/\xC3\x84rger", "/d/caf\xC9"},
     true,
     {OK, OK}},
    {"new paths that differ only in case are one where case is ignored",
     {{"/d/a", "/d/X"}, {"/d/b", "/d/x"}, {"/d/c", "/d/Y"}, {"/d/e", "/d/y"}},
     {"/d/a", "/d/b", "/d/c", "/d/e", "/d/Y"},
     true,
     {Conflict, OK, Conflict, Existing}},
    {"new paths that differ only in case are two where case is kept apart",
     {{"/d/a", "/d/X"}, {"/d/b", "/d/x"}},
     {"/d/a", "/d/b"},
     false,
     {OK, OK}},
    {"the same file twice, renamed in case",
     {{"/d/a", "/d/A"}, {"/d/a", "/d/A"}},
     {"/d/a"},
     true,
     {Conflict, OK}},
    {"in other folders, names that differ in case are apart",
     {{"/d/a", "/d/X"}, {"/e/b", "/e/x"}, {"/d/c", "/e/A"}},
     {"/d/a", "/e/b", "/d/c"},
     true,
     {OK, OK, OK}},
    {"existing target", {{"/d/a", "/d/e"}}, {"/d/a", "/d/e"}, false, {Existing}},
    {"existing target in another folder", {{"/d/a", "/e/a"}}, {"/d/a", "/E/A"}, true, {Existing}},
};

TEST(RenamePlanTest, Statuses)
{
    for (const PlanCase& c : kCases)
    {
        const CRuleList rules = MapRules(c.renames);
        CListedDisk disk(c.existing, c.ignoreCase);
        const auto plan = PlanRenames(OldPaths(c.renames), ScopeFullPath, rules, disk);
        std::vector<RenameStatus> statuses;
        for (const RenamePlanEntry& entry : plan)
        {
            statuses.push_back(entry.m_status);
            EXPECT_EQ(entry.m_strReason.IsEmpty(), entry.m_status == StatusOK) << c.what;
        }
        EXPECT_EQ(statuses, c.expected) << c.what;
        EXPECT_EQ(PlanIsAllOK(plan), std::all_of(c.expected.begin(), c.expected.end(),
                                                 [](RenameStatus s) { return s == StatusOK; }))
            << c.what;
    }
}

// The path with its name lower-cased, its folder as spelled.
CString LowerName(const CString& path)
{
    const std::size_t slash = path.Chars().rfind(U'/') + 1; // 0 without one
    CString name(path.Chars().substr(slash));
    name.MakeLower();
    return CString(path.Chars().substr(0, slash)) + name;
}

bool IsBadByScanning(const CString& from, const CString& to)
{
    return to.IsEmpty() || to.Chars().find_first_of(U"|*?<>") != std::u32string::npos ||
           (from.Chars().starts_with(U'/') && !to.Chars().starts_with(U'/'));
}

// The classification as first described, scans of the pending list and the file set, with
// absolute paths kept absolute; where folders ignore case, names that differ only in case
// are also one among the new names and the old.
std::vector<RenameStatus> PlanByScanning(const std::vector<CString>& olds,
                                         const std::vector<CString>& news,
                                         const std::function<bool(const CString&)>& exists,
                                         bool ignoreCase)
{
    std::vector<RenameStatus> statuses;
    for (std::size_t i = 0; i < olds.size(); ++i)
    {
        const auto sameButCase =
            [&](std::size_t from, std::size_t to, const auto& paths, const CString& other)
        {
            for (std::size_t j = from; j < to; ++j)
            {
                if (LowerName(paths[j]) == LowerName(news[i]) && paths[j] != other &&
                    (&paths == &olds || !IsBadByScanning(olds[j], news[j])))
                    return true;
            }
            return false;
        };
        const CString& to = news[i];
        const auto later = news.begin() + static_cast<std::ptrdiff_t>(i) + 1;
        CString lowerTo = to;
        CString lowerFrom = olds[i];
        lowerTo.MakeLower();
        lowerFrom.MakeLower();
        if (IsBadByScanning(olds[i], to))
            statuses.push_back(StatusBadName);
        else if (std::find(later, news.end(), to) != news.end() ||
                 std::find(olds.begin(), olds.end(), to) != olds.end())
            statuses.push_back(StatusConflict);
        else if (ignoreCase && (sameButCase(i + 1, news.size(), news, to) ||
                                sameButCase(0, olds.size(), olds, olds[i])))
            statuses.push_back(StatusConflict);
        else if (exists(to) && lowerTo != lowerFrom)
            statuses.push_back(StatusExisting);
        else
            statuses.push_back(StatusOK);
    }
    return statuses;
}

TEST(RenamePlanTest, SameStatusesAsScanningTheLists)
{
    // Few distinct names, so that shared new paths, renames onto the set and names that
    // differ only in case come up all the time.
    const char* names[] = {"a", "A", "b", "B", "c", "d*", "", "e", "E", "f"};
    std::mt19937 random(7);
    const auto pick = [&random, &names]
    { return CString(names[random() % std::size(names)]) + CString("/") + names[random() % 4]; };
    for (int round = 0; round < 20; ++round)
    {
        std::map<CString, CString> results;
        std::vector<CString> olds;
        std::vector<CString> news;
        CStringList files;
        for (int i = 0; i < 300; ++i)
        {
            const CString from = pick();
            const CString to = results.emplace(from, pick()).first->second;
            olds.push_back(from);
            news.push_back(to);
            files.AddTail(from);
        }
        CListedDisk disk({"a/a", "e/b", "E/B", "f/A", "c/c"}, round % 2 == 1);
        const auto exists = [&disk](const CString& path) { return disk.Exists(path); };
        CRuleList rules;
        rules.Add(std::make_unique<CPathMapRule>(results));
        std::vector<RenameStatus> statuses;
        for (const RenamePlanEntry& entry : PlanRenames(files, ScopeFullPath, rules, disk))
            statuses.push_back(entry.m_status);
        ASSERT_EQ(statuses, PlanByScanning(olds, news, exists, round % 2 == 1))
            << "round " << round;
    }
}

// Counts how often the chain runs, over all its copies.
class CCountingRule : public CRule
{
public:
    explicit CCountingRule(std::atomic<int>* calls) : m_calls(calls) {}
    CString Describe() const override { return "count"; }
    CString Apply(const CString& name) const override
    {
        ++*m_calls;
        return name + U'2';
    }
    std::unique_ptr<CRule> Clone() const override { return std::make_unique<CCountingRule>(*this); }

private:
    std::atomic<int>* m_calls;
};

TEST(RenamePlanTest, EntriesFollowTheFileSetAndAskTheDiskOnlyWhenNeeded)
{
    std::atomic<int> applied = 0;
    CRuleList rules;
    rules.Add(std::make_unique<CCountingRule>(&applied));
    const CStringList files = {"/d/b.txt", "/d/a.txt", "/d/a.txt", "/d/b2.txt", "/d/*.txt"};
    std::vector<CString> asked;
    CListedDisk disk({}, false, &asked);
    const auto plan = PlanRenames(files, ScopeName, rules, disk);
    EXPECT_EQ(applied, files.GetCount()); // each new path is worked out once
    ASSERT_EQ(plan.size(), 5u);
    const char* newPaths[] = {"/d/b2.txt", "/d/a2.txt", "/d/a2.txt", "/d/b22.txt", "/d/*2.txt"};
    // The first waits for the fourth; the set names a.txt twice.
    const RenameStatus statuses[] = {OK, Conflict, Conflict, OK, Bad};
    for (std::size_t i = 0; i < plan.size(); ++i)
    {
        EXPECT_EQ(plan[i].m_strOldPath, files[static_cast<int>(i)]) << i;
        EXPECT_EQ(plan[i].m_strNewPath, CString(newPaths[i])) << i;
        EXPECT_EQ(plan[i].m_status, statuses[i]) << i;
    }
    std::sort(asked.begin(), asked.end()); // the workers ask in no set order
    EXPECT_EQ(asked, (std::vector<CString>{"/d/a2.txt", "/d/b22.txt"}));
    EXPECT_FALSE(PlanIsAllOK(plan));

    EXPECT_TRUE(PlanRenames({}, ScopeName, rules).empty());
    EXPECT_FALSE(PlanIsAllOK({}));
}

TEST(RenamePlanTest, OnTheRealDisk)
{
    CTempFolder tmp;
    tmp.AddFile("Report.txt");
    tmp.AddFile("a");
    tmp.AddFile("b");
    tmp.AddFile("c");
    tmp.AddFile("file");
    tmp.AddFolder("folder");
    tmp.AddLink("dangling", "nothing");
    const std::vector<std::string> olds = {"Report.txt", "a", "b", "c", "nothing-there"};
    const std::vector<std::string> news = {"report.txt", "folder", "dangling", "file", "d"};
    std::vector<std::string> bytes;
    for (std::size_t i = 0; i < olds.size(); ++i)
    {
        bytes.push_back(tmp.BytesOf(olds[i]));
        bytes.push_back(tmp.BytesOf(news[i]));
    }
    std::vector<Rename> renames;
    for (std::size_t i = 0; i < bytes.size(); i += 2)
        renames.emplace_back(bytes[i].c_str(), bytes[i + 1].c_str());

    const CRuleList rules = MapRules(renames);
    std::vector<RenameStatus> statuses;
    for (const RenamePlanEntry& entry : PlanRenames(OldPaths(renames), ScopeFullPath, rules))
        statuses.push_back(entry.m_status);
    // A case-only rename is OK whether or not this disk ignores case; a file that is gone
    // cannot be renamed.
    EXPECT_EQ(statuses, (std::vector<RenameStatus>{OK, Existing, Existing, Existing, Bad}));
}

// Where letter case is kept apart, a target that differs from the file only in case is
// another file, and renaming onto it must be refused before anything moves.
TEST(RenamePlanTest, ACaseOnlyTargetThatIsAnotherFileIsExisting)
{
    CTempFolder tmp;
    tmp.AddFile("photo.jpg");
    tmp.AddFile("PHOTO.jpg");
    const std::string from = tmp.BytesOf("photo.jpg");
    const std::string to = tmp.BytesOf("PHOTO.jpg");
    struct stat lower;
    struct stat upper;
    if (::lstat(from.c_str(), &lower) != 0 || ::lstat(to.c_str(), &upper) != 0 ||
        lower.st_ino == upper.st_ino)
        GTEST_SKIP() << "this folder ignores letter case";
    const std::vector<Rename> renames = {{from.c_str(), to.c_str()}};
    const CRuleList rules = MapRules(renames);
    EXPECT_EQ(PlanRenames(OldPaths(renames), ScopeFullPath, rules)[0].m_status, StatusExisting);

    // The same names where the disk finds the file itself at the target.
    class CSameFileDisk : public CSystemPlanDisk
    {
    public:
        bool IsSameFile(const CString&, const CString&) override { return true; }
    } sameFile;
    EXPECT_EQ(PlanRenames(OldPaths(renames), ScopeFullPath, rules, sameFile)[0].m_status, StatusOK);
}

// What a run would fail on is refused before anything moves, with the reason for the user.
TEST(RenamePlanTest, RefusesWhatTheRunWouldFailOn)
{
    CTempFolder tmp;
    tmp.AddFile("a");
    tmp.AddFile("b");
    tmp.AddFile("file");
    tmp.AddFolder("dir");
    tmp.AddFile("dir/inside");
    tmp.AddFolder("dir/sub");
    tmp.AddFolder("other");
    ASSERT_EQ(::link(tmp.BytesOf("b").c_str(), tmp.BytesOf("B").c_str()), 0);
    const std::string longPath = []
    {
        std::string path;
        while (path.size() < 4200)
            path += std::string(200, 'x') + "/";
        return path + "a";
    }();
    std::string accented;
    for (int i = 0; i < 128; ++i)
        accented += "\xC3\xA9";
    struct Case
    {
        const char* what;
        std::vector<std::pair<std::string, std::string>> renames; // names in the folder
        std::vector<RenameStatus> statuses;
        std::vector<std::string> reasons; // @ stands for the folder
    };
    const Case cases[] = {
        {"a name of 255 bytes", {{"a", std::string(255, 'n')}}, {OK}, {""}},
        {"a name of 256 bytes",
         {{"a", std::string(256, 'n')}},
         {Bad},
         {"Longer than the 255 bytes a name may have here"}},
        {"bytes are counted, not characters",
         {{"a", accented}},
         {Bad},
         {"Longer than the 255 bytes a name may have here"}},
        {"a path longer than the system takes",
         {{"a", longPath}},
         {Bad},
         {"Longer than the 4095 bytes a path may have"}},
        {"a NUL", {{"a", std::string("a\0b", 3)}}, {Bad}, {"A name may not hold a NUL character"}},
        {"no such folder", {{"a", "Fotos/a"}}, {Bad}, {"The folder @/Fotos does not exist"}},
        {"a file for a folder", {{"a", "file/a"}}, {Bad}, {"@/file is not a folder"}},
        {"no name after the folder", {{"a", "a2/"}}, {Bad}, {"The new name is empty"}},
        {"a folder into itself",
         {{"dir", "dir/sub/dir"}},
         {Bad},
         {"A folder cannot be moved into itself"}},
        {"a folder and a file in it, both to their final paths",
         {{"dir", "dir2"}, {"dir/inside", "dir2/inside2"}},
         {OK, OK},
         {"", ""}},
        {"a file in a folder that moves, to a path the folder leaves",
         {{"dir", "dir2"}, {"dir/inside", "dir/inside2"}},
         {Conflict, Conflict},
         {"Waits for @/dir/inside, which cannot be moved",
          "It would go into the folder @/dir, which is renamed in this batch too"}},
        {"a file into a folder that is renamed, by the folder's new path",
         {{"a", "dir2/a"}, {"dir", "dir2"}},
         {OK, OK},
         {"", ""}},
        {"a file into a folder that is renamed, by its old path",
         {{"a", "dir/a"}, {"dir", "dir2"}},
         {Conflict, OK},
         {"It would go into the folder @/dir, which is renamed in this batch too", ""}},
        {"a file into a folder that moves, where the folder holds that name",
         {{"a", "dir2/inside"}, {"dir", "dir2"}},
         {Existing, Conflict},
         {"Another file or folder already has this name", "Waits for @/a, which cannot be moved"}},
        {"names that only begin alike are not nested",
         {{"dir", "dir2"}, {"a", "dirt"}, {"other", "other2"}, {"dir/sub", "dir2/sub2"}},
         {OK, OK, OK, OK},
         {"", "", "", ""}},
        {"a second link spelled in other case",
         {{"b", "B"}},
         {Existing},
         {"Another file or folder already has this name"}},
    };
    const auto withFolder = [&tmp](std::string text)
    {
        for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at))
            text.replace(at, 1, tmp.Bytes());
        return CString::FromUtf8(text);
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<std::pair<std::string, std::string>> paths;
        for (const auto& [from, to] : c.renames)
            paths.emplace_back(tmp.BytesOf(from), tmp.BytesOf(to));
        CStringList files;
        for (const auto& path : paths)
            files.AddTail(CString::FromUtf8(path.first));
        const auto plan = PlanRenames(files, ScopeFullPath, PathMapRules(paths));
        ASSERT_EQ(plan.size(), c.statuses.size());
        for (std::size_t i = 0; i < plan.size(); ++i)
        {
            EXPECT_EQ(plan[i].m_status, c.statuses[i]) << i;
            EXPECT_EQ(plan[i].m_strReason, withFolder(c.reasons[i])) << i;
        }
    }
}

// On a real folder: files f0..., folders d0... with files x0... in them, and where the
// disk keeps case apart, F0, F10... beside f0, f10....
void MakeMixedFolder(const CTempFolder& tmp, int files, bool caseTwins)
{
    for (int i = 0; i < files; ++i)
    {
        tmp.AddFile("f" + std::to_string(i));
        if (caseTwins && i % 10 == 0)
            tmp.AddFile("F" + std::to_string(i));
    }
    for (int d = 0; d < 10; ++d)
    {
        tmp.AddFolder("d" + std::to_string(d));
        for (int x = 0; x < 10; ++x)
            tmp.AddFile("d" + std::to_string(d) + "/x" + std::to_string(x));
    }
}

// A random batch over such a folder where every kind of entry comes up, often across the
// rows that the workers take apart: shared new paths, names of the batch and of the disk,
// case-only renames, bad names, missing folders, folders renamed with files in or into
// them. An old path listed twice gets the same new path, as from any chain.
std::vector<std::pair<std::string, std::string>> MixedBatch(const CTempFolder& tmp, int files,
                                                            int size, std::mt19937& random)
{
    const auto pick = [&random](int below) { return std::to_string(random() % below); };
    std::map<std::string, std::string> newNames;
    std::vector<std::pair<std::string, std::string>> batch;
    for (int i = 0; i < size; ++i)
    {
        std::string from = "f" + pick(files);
        switch (random() % 32)
        {
        case 0:
            // Once only: the other entries of a folder listed twice are twins whatever is
            // in the folder.
            if (const std::string folder = "d" + pick(10); !newNames.contains(folder))
                from = folder;
            break;
        case 1:
            from = "d" + pick(10) + "/x" + pick(10);
            break;
        case 2:
        case 3:
            from = "gone" + pick(50);
            break;
        }
        std::string to;
        switch (random() % 16)
        {
        case 0:
            to = "f" + pick(files);
            break;
        case 1:
            to = std::string(1, static_cast<char>(std::toupper(from[0]))) + from.substr(1);
            break;
        case 2:
            to = "bad*" + pick(files);
            break;
        case 3:
            to = "missing/" + from;
            break;
        case 4:
            to = "d" + pick(10) + "/n" + pick(files); // the folder may be renamed too
            break;
        case 5:
            to = "f" + pick(files) + "/n";
            break;
        case 6:
            to = from;
            break;
        case 7:
            to = "F" + pick(files / 10) + "0";
            break;
        default:
            to = "n" + pick(files * 4);
        }
        to = newNames.emplace(from, to).first->second;
        batch.emplace_back(tmp.BytesOf(from), tmp.BytesOf(to));
    }
    return batch;
}

// Workers judge the entries apart and in any order, and must come to the plan of one.
void ExpectManyWorkersGiveThePlanOfOne(const CTempFolder& tmp, int files, int size, int rounds)
{
    std::mt19937 random(11);
    // What the order refuses: a move that waits for a refused one, one that would go into a
    // folder the batch moves away.
    const char* nestings[] = {"Waits for ", ", which is renamed in this batch too"};
    std::set<RenameStatus> statuses;
    std::set<std::string> nestingReasons;
    for (int round = 0; round < rounds; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        const auto batch = MixedBatch(tmp, files, size, random);
        CStringList paths;
        for (const auto& rename : batch)
            paths.AddTail(CString::FromUtf8(rename.first));
        const CRuleList rules = PathMapRules(batch);
        RenamePlanOptions one;
        one.m_nWorkers = 1;
        RenamePlanOptions many;
        many.m_nWorkers = 8;
        const auto expected = PlanRenames(paths, ScopeFullPath, rules, one);
        const auto plan = PlanRenames(paths, ScopeFullPath, rules, many);
        ASSERT_EQ(plan.size(), batch.size());
        ASSERT_EQ(expected.size(), batch.size());
        for (std::size_t i = 0; i < plan.size(); ++i)
        {
            ASSERT_EQ(plan[i].m_strOldPath, expected[i].m_strOldPath) << i;
            ASSERT_EQ(plan[i].m_strNewPath, expected[i].m_strNewPath) << i;
            ASSERT_EQ(plan[i].m_status, expected[i].m_status) << i;
            ASSERT_EQ(plan[i].m_strReason, expected[i].m_strReason) << i;
            statuses.insert(plan[i].m_status);
            for (const char* nesting : nestings)
            {
                if (plan[i].m_strReason.ToUtf8().find(nesting) != std::string::npos)
                    nestingReasons.insert(nesting);
            }
        }
    }
    // The batches held every kind, or the test shows nothing.
    EXPECT_EQ(statuses.size(), 4u);
    EXPECT_EQ(nestingReasons.size(), std::size(nestings));
}

TEST(RenamePlanTest, ManyWorkersGiveThePlanOfOne)
{
    const CTempFolder tmp;
    MakeMixedFolder(tmp, 2000, true);
    ExpectManyWorkersGiveThePlanOfOne(tmp, 2000, 6000, 4);
}

// There the plan asks the disk whether a target found under other case is the file itself,
// from every worker at once.
TEST(RenamePlanTest, ManyWorkersGiveThePlanOfOneWhereCaseIsIgnored)
{
    const CTempFolder outer;
    const CFuseMount mount(FuseKind::Exfat, outer.Bytes());
    if (mount.GetState() == CFuseMount::Unavailable)
        GTEST_SKIP() << mount.Problem();
    ASSERT_TRUE(mount.IsMounted()) << mount.Problem();
    const CTempFolder tmp(mount.Path());
    // Files enough that some are outside the batch: other names met in other case are
    // those of the batch.
    MakeMixedFolder(tmp, 2000, false);
    ExpectManyWorkersGiveThePlanOfOne(tmp, 2000, 3000, 2);
}

std::atomic<int> g_lstats = 0;
std::atomic<int> g_folderReads = 0;

int CountingLstat(const char* path, struct stat* status)
{
    ++g_lstats;
    return ::lstat(path, status);
}

int CountingFaccessat(int folder, const char* path, int mode, int flags)
{
    ++g_lstats;
    return ::faccessat(folder, path, mode, flags);
}

DIR* CountingOpendir(const char* path)
{
    ++g_folderReads;
    return ::opendir(path);
}

// Counts the look-ups of single names and the folders read while it lives.
class CCountedCalls
{
public:
    CCountedCalls() : m_guard(Calls())
    {
        g_lstats = 0;
        g_folderReads = 0;
    }

    int LStats() const { return g_lstats; }
    int FolderReads() const { return g_folderReads; }

private:
    static FileSystemCalls Calls()
    {
        FileSystemCalls calls = SystemFileSystemCalls();
        calls.m_lstat = CountingLstat;
        calls.m_faccessat = CountingFaccessat;
        calls.m_opendir = CountingOpendir;
        return calls;
    }

    CFileSystemCallsGuard m_guard;
};

// The real disk, asked about each name on its own.
class CLookUpDisk : public CSystemPlanDisk
{
public:
    void ExpectLookUps(const CString&, std::size_t, std::size_t, std::size_t) override {}
};

CRenamePlan PlanBatch(const std::vector<std::pair<std::string, std::string>>& batch,
                      CPlanDisk* disk = nullptr, int workers = 8)
{
    CStringList files;
    for (const auto& rename : batch)
        files.AddTail(CString::FromUtf8(rename.first));
    RenamePlanOptions options;
    options.m_nWorkers = workers;
    const CRuleList rules = PathMapRules(batch);
    return disk ? PlanRenames(files, ScopeFullPath, rules, *disk, options)
                : PlanRenames(files, ScopeFullPath, rules, options);
}

// Many look-ups into one folder are answered from one reading of it, where the file system
// finds a name exactly when the folder lists it byte for byte.
class FolderListingTest : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        if (::access(GetParam(), W_OK) != 0)
            GTEST_SKIP() << GetParam() << " cannot be written in";
    }

    // tmpfs, ext2/3/4 and btrfs.
    static bool ListsExactly(const std::string& folder)
    {
        struct statfs fileSystem;
        return ::statfs(folder.c_str(), &fileSystem) == 0 &&
               (fileSystem.f_type == TMPFS_MAGIC || fileSystem.f_type == EXT4_SUPER_MAGIC ||
                fileSystem.f_type == BTRFS_SUPER_MAGIC);
    }
};

TEST_P(FolderListingTest, GivesThePlanOfLookingEachNameUp)
{
    const CTempFolder tmp(GetParam());
    constexpr int kFiles = 3000;
    for (int i = 0; i < kFiles; ++i)
        tmp.AddFile("f" + std::to_string(i));
    tmp.AddLink("dangling", "nothing");
    tmp.AddFile("caf\xE9");
    tmp.AddFolder("sub");
    // Half the files are renamed; the other half, and the other names, are in the way.
    std::vector<std::pair<std::string, std::string>> batch;
    for (int i = 0; i < kFiles / 2; ++i)
    {
        const std::string other = std::to_string(kFiles / 2 + i);
        std::string to = "new" + std::to_string(i);
        if (i % 4 == 0)
            to = "f" + other;
        else if (i % 4 == 1)
            to = "F" + other;
        else if (i % 8 == 2)
            to = "F" + std::to_string(i);
        batch.emplace_back(tmp.BytesOf("f" + std::to_string(i)), tmp.BytesOf(to));
    }
    const std::vector<std::pair<std::string, RenameStatus>> named = {
        {"dangling", Existing}, {"nothing", OK}, {"caf\xE9", Existing}, {"CAF\xC9", OK},
        {"sub", Existing},      {".", Existing}, {"..", Existing},      {"sub/x", OK},
    };
    for (std::size_t i = 0; i < named.size(); ++i)
    {
        const std::string from = "s" + std::to_string(i);
        tmp.AddFile(from);
        batch.emplace_back(tmp.BytesOf(from), tmp.BytesOf(named[i].first));
    }

    CLookUpDisk eachName;
    CRenamePlan expected;
    {
        const CCountedCalls calls;
        expected = PlanBatch(batch, &eachName);
        EXPECT_GE(calls.LStats(), kFiles / 2);
    }
    const CCountedCalls calls;
    const auto plan = PlanBatch(batch);
    ASSERT_EQ(plan.size(), batch.size());
    ASSERT_EQ(expected.size(), batch.size());
    for (std::size_t i = 0; i < plan.size(); ++i)
    {
        SCOPED_TRACE(batch[i].second);
        EXPECT_EQ(plan[i].m_status, expected[i].m_status);
        EXPECT_EQ(plan[i].m_strReason, expected[i].m_strReason);
    }
    const std::size_t first = static_cast<std::size_t>(kFiles / 2);
    for (std::size_t i = 0; i < named.size(); ++i)
        EXPECT_EQ(plan[first + i].m_status, named[i].second) << named[i].first;
    EXPECT_EQ(plan[0].m_status, Existing);
    EXPECT_EQ(plan[1].m_status, OK);
    if (ListsExactly(tmp.Bytes()))
    {
        // Read once, by one of the workers, and hardly a name looked up on its own.
        EXPECT_EQ(calls.FolderReads(), 1);
        EXPECT_LT(calls.LStats(), kFiles / 20);
    }
    else
        EXPECT_GE(calls.LStats(), kFiles / 2);
}

// A folder whose every file takes another's name is read by one thread in the time that
// many threads look its files up. Names that are not there yet gain little from threads,
// so a folder renamed to new names is read however many there are.
TEST_P(FolderListingTest, ManyThreadsLookTheNamesUpThatOneWouldRead)
{
    const CTempFolder tmp(GetParam());
    constexpr int kFiles = 16384;
    std::vector<std::pair<std::string, std::string>> swaps;
    std::vector<std::pair<std::string, std::string>> renamed;
    for (int i = 0; i < kFiles; ++i)
    {
        tmp.AddFile("f" + std::to_string(i));
        swaps.emplace_back(tmp.BytesOf("f" + std::to_string(i)),
                           tmp.BytesOf("f" + std::to_string(i ^ 1)));
        renamed.emplace_back(tmp.BytesOf("f" + std::to_string(i)),
                             tmp.BytesOf("new" + std::to_string(i)));
    }
    for (const int workers : {1, 16})
    {
        SCOPED_TRACE(workers);
        for (const auto* batch : {&swaps, &renamed})
        {
            SCOPED_TRACE(batch == &swaps ? "swaps" : "new names");
            const CCountedCalls calls;
            EXPECT_TRUE(PlanIsAllOK(PlanBatch(*batch, nullptr, workers)));
            if (!ListsExactly(tmp.Bytes()))
                continue;
            if (workers == 1 || batch == &renamed)
            {
                EXPECT_EQ(calls.FolderReads(), 1);
                EXPECT_LT(calls.LStats(), kFiles / 20);
            }
            else
                EXPECT_GE(calls.LStats(), kFiles);
        }
    }
}

// Reading a large folder costs more than looking a few names up in it.
TEST_P(FolderListingTest, ASmallBatchInALargeFolderLooksEachNameUp)
{
    const CTempFolder tmp(GetParam());
    for (int i = 0; i < 5000; ++i)
        tmp.AddFile("f" + std::to_string(i));
    for (const int size : {3, 300})
    {
        SCOPED_TRACE(size);
        std::vector<std::pair<std::string, std::string>> batch;
        for (int i = 0; i < size; ++i)
            batch.emplace_back(tmp.BytesOf("f" + std::to_string(i)),
                               tmp.BytesOf("new" + std::to_string(i)));
        const CCountedCalls calls;
        EXPECT_TRUE(PlanIsAllOK(PlanBatch(batch)));
        EXPECT_EQ(calls.FolderReads(), 0);
        EXPECT_EQ(calls.LStats(), 2 * size); // the file, and its new name
    }
}

INSTANTIATE_TEST_SUITE_P(RenamePlanTest, FolderListingTest,
                         ::testing::Values("/dev/shm", "/var/tmp"),
                         [](const ::testing::TestParamInfo<const char*>& info)
                         { return std::string(info.index == 0 ? "devShm" : "varTmp"); });

// exFAT finds a name under any letter case, which its listing does not show: each name is
// looked up on its own, however many go into the folder.
TEST(RenamePlanTest, NoFolderListingWhereCaseIsIgnored)
{
    const CTempFolder outer;
    const CFuseMount mount(FuseKind::Exfat, outer.Bytes());
    if (mount.GetState() == CFuseMount::Unavailable)
        GTEST_SKIP() << mount.Problem();
    ASSERT_TRUE(mount.IsMounted()) << mount.Problem();
    const CTempFolder tmp(mount.Path());
    constexpr int kFiles = 600;
    for (int i = 0; i < kFiles; ++i)
        tmp.AddFile("f" + std::to_string(i));
    // As many look-ups as names in the folder. "F2" for f1 is f2's name in other case, which
    // f2 frees by moving first.
    std::vector<std::pair<std::string, std::string>> batch;
    std::vector<RenameStatus> statuses;
    for (int i = 0; i < kFiles; ++i)
    {
        const char* to[] = {"F", "F", "new"}; // the file itself, another file, nothing
        const int number = i % 3 == 1 ? i + 1 : i;
        batch.emplace_back(tmp.BytesOf("f" + std::to_string(i)),
                           tmp.BytesOf(to[i % 3] + std::to_string(number)));
        statuses.push_back(OK);
    }
    const CCountedCalls calls;
    std::vector<RenameStatus> planned;
    for (const RenamePlanEntry& entry : PlanBatch(batch))
        planned.push_back(entry.m_status);
    EXPECT_EQ(planned, statuses);
    EXPECT_GE(calls.LStats(), kFiles);
}

TEST(RenamePlanTest, ProgressAndStop)
{
    CStringList files;
    for (int i = 0; i < 20000; ++i)
        files.AddTail(CString::FromUtf8("/d/f" + std::to_string(i)));
    CRuleList rules;
    rules.Add(std::make_unique<CCaseRule>(CaseUpper));
    CListedDisk disk({}, false);

    std::vector<std::pair<std::size_t, std::size_t>> calls;
    std::atomic<int> inside = 0;
    std::atomic<bool> overlapped = false;
    RenamePlanOptions options;
    options.m_nWorkers = 8;
    options.m_progress = [&](std::size_t done, std::size_t total)
    {
        if (++inside > 1)
            overlapped = true;
        calls.emplace_back(done, total);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        --inside;
    };
    const auto plan = PlanRenames(files, ScopeName, rules, disk, options);
    EXPECT_TRUE(PlanIsAllOK(plan));
    EXPECT_FALSE(overlapped);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), std::make_pair(std::size_t{20000}, std::size_t{20000}));
    for (std::size_t i = 0; i < calls.size(); ++i)
    {
        EXPECT_EQ(calls[i].second, 20000u);
        if (i > 0)
        {
            EXPECT_GT(calls[i].first, calls[i - 1].first);
        }
        if (i > 0 && i + 1 < calls.size())
        {
            EXPECT_GE(calls[i].first - calls[i - 1].first, 4096u);
        }
    }

    // Stopped from its own progress, or before it began: no plan, so nothing can run.
    std::stop_source stop;
    options.m_stop = stop.get_token();
    options.m_progress = [&stop](std::size_t, std::size_t) { stop.request_stop(); };
    EXPECT_TRUE(PlanRenames(files, ScopeName, rules, disk, options).empty());
    options.m_progress = nullptr;
    EXPECT_TRUE(PlanRenames(files, ScopeName, rules, disk, options).empty());
}

TEST(RenamePlanTest, RealRulesUnderTheScope)
{
    CRuleList rules;
    rules.Add(std::make_unique<CCaseRule>(CaseUpper));
    const CStringList files = {"/d/photo.jpg", "/d/PHOTO.jpg"};
    CListedDisk disk({}, false);
    const auto plan = PlanRenames(files, ScopeName, rules, disk);
    ASSERT_EQ(plan.size(), 2u);
    EXPECT_EQ(plan[0].m_strNewPath, CString("/d/PHOTO.jpg"));
    EXPECT_EQ(plan[0].m_status, StatusConflict);
    EXPECT_EQ(plan[1].m_status, StatusConflict);
}

} // namespace

// The packed entries read back exactly as they went in, whatever their characters, and a
// copy that changes leaves the plan it came from alone.
TEST(RenamePlanTest, EntriesReadBackAsTheyWentIn)
{
    const CString raw = CString::FromUtf8("/a/\xFF\xFE raw");
    // U+1780 packs with '/' as its last byte: it must not split a path.
    const CString slashByte = CString("/a/") + CString(std::u32string(1, U'\u1780')) + "/b";
    const CRenamePlan entries = {
        {StatusOK, "/a/x", "/a/y", {}},
        {StatusConflict, raw, slashByte, "Another file in the list has this name"},
        {StatusExisting, "/a/Größe 🎉", "/a/GRÖSSE 🎉", "Another file in the list has this name"},
        {StatusBadName, "/a/z", "", "The new name is empty"},
    };
    CRenamePlan plan;
    for (const RenamePlanEntry& entry : entries)
        plan.push_back(entry);
    const CRenamePlan copy = plan;
    CRenamePlan changed = plan;
    changed.SetStatus(0, StatusConflict, "A later file in the list gets the same new name");
    changed.push_back({StatusOK, "/a/new", "/a/newer", {}});

    ASSERT_EQ(plan.size(), entries.size());
    const CRenamePlan* const reads[] = {&plan, &copy};
    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        for (const CRenamePlan* read : reads)
        {
            const RenamePlanEntry entry = (*read)[i];
            EXPECT_EQ(entry.m_status, entries[i].m_status) << i;
            EXPECT_EQ(entry.m_strOldPath, entries[i].m_strOldPath) << i;
            EXPECT_EQ(entry.m_strNewPath, entries[i].m_strNewPath) << i;
            EXPECT_EQ(entry.m_strReason, entries[i].m_strReason) << i;
            EXPECT_EQ(read->GetNewPathLength(i), entries[i].m_strNewPath.GetLength()) << i;
        }
    }
    ASSERT_EQ(changed.size(), entries.size() + 1);
    EXPECT_EQ(changed[0].m_status, StatusConflict);
    EXPECT_EQ(changed[0].m_strReason, "A later file in the list gets the same new name");
    EXPECT_EQ(changed[2].m_strReason, "Another file in the list has this name");
    EXPECT_EQ(changed[4].m_strNewPath, "/a/newer");
    EXPECT_FALSE(PlanIsAllOK(plan));
    EXPECT_TRUE(PlanIsAllOK(CRenamePlan{{StatusOK, "/a/x", "/a/y", {}}}));
    EXPECT_FALSE(PlanIsAllOK(CRenamePlan()));
}

// A folder whose name holds a character packed with the byte of '/' is still one folder:
// what lies in it is found, and nothing is found where a name merely holds that byte.
TEST(RenamePlanTest, FoldersWhoseNamesPackWithTheSlashByte)
{
    const CString khmer(std::u32string(1, U'\u1780'));
    const std::string folder = (CString("/d/") + khmer).ToUtf8();
    const std::string inside = folder + "/x";
    const std::string other = (CString("/d/") + khmer + "y").ToUtf8();
    CListedDisk disk({}, false);
    const std::vector<std::pair<std::string, std::string>> batch = {
        {folder, folder + "2"}, {inside, inside + "2"}, {other, other + "2"}};
    CStringList files;
    for (const auto& rename : batch)
        files.AddTail(CString::FromUtf8(rename.first));
    const CRenamePlan plan = PlanRenames(files, ScopeFullPath, PathMapRules(batch), disk);
    ASSERT_EQ(plan.size(), 3u);
    EXPECT_EQ(plan[1].m_strReason.ToUtf8(),
              "It would go into the folder " + folder + ", which is renamed in this batch too");
    EXPECT_EQ(plan[0].m_strReason.ToUtf8(), "Waits for " + inside + ", which cannot be moved");
    EXPECT_EQ(plan[2].m_strReason.ToUtf8().find("renamed in this batch"), std::string::npos);
}

// Where nothing lies in a folder of the batch, the plan orders the moves from its own
// look-ups of the paths; it must come to what OrderPlan makes of the same entries judged the
// same way: the same statuses, reasons, steps and notes. Random chains and cycles through a
// real folder, with entries the disk or the name refuses (and those that wait for them) and
// a file listed twice.
TEST(RenamePlanTest, PlainMovesGetTheOrderOfTheirPaths)
{
    const CTempFolder tmp;
    constexpr int kFiles = 3000;
    for (int i = 0; i < kFiles; ++i)
        tmp.AddFile("f" + std::to_string(i));
    std::mt19937 random(5);
    std::set<std::string> seen; // kinds of entries met, or the test shows nothing
    for (int round = 0; round < 6; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        // Every other round has only moves that can all be made.
        const bool refusals = round % 2 == 1;
        std::vector<int> files(kFiles);
        std::vector<int> targets(kFiles);
        for (int i = 0; i < kFiles; ++i)
            files[i] = targets[i] = i;
        std::shuffle(files.begin(), files.end(), random);
        std::shuffle(targets.begin(), targets.end(), random);
        std::vector<std::pair<std::string, std::string>> batch;
        for (int i = 0; i < kFiles; ++i)
        {
            if (refusals && i % 8 == 0)
                continue; // not in the batch: its name is in the way
            std::string to = "f" + std::to_string(targets[i]);
            if (random() % 40 == 0 || targets[i] == files[i])
                to = "n" + std::to_string(i);
            else if (refusals && random() % 40 == 0)
                to = "bad*" + std::to_string(i);
            batch.emplace_back(tmp.BytesOf("f" + std::to_string(files[i])), tmp.BytesOf(to));
            if (refusals && random() % 100 == 0)
                batch.push_back(batch[random() % batch.size()]);
        }
        CStringList paths;
        for (const auto& rename : batch)
            paths.AddTail(CString::FromUtf8(rename.first));
        RenamePlanOptions options;
        options.m_nWorkers = 4;
        const CRenamePlan plan = PlanRenames(paths, ScopeFullPath, PathMapRules(batch), options);
        ASSERT_EQ(plan.size(), batch.size());

        // The entries as judged before the order: those it refused were OK.
        CStringList newPaths;
        for (const auto& rename : batch)
            newPaths.AddTail(CString::FromUtf8(rename.second));
        CRenamePlan judged(paths, newPaths);
        for (std::size_t i = 0; i < plan.size(); ++i)
        {
            const std::string reason = plan[i].m_strReason.ToUtf8();
            if (reason.starts_with("Waits for ") ||
                reason == "The same file is earlier in the list")
                seen.insert(reason.substr(0, 10));
            else if (plan[i].m_status != OK)
                judged.SetStatus(i, plan[i].m_status, plan[i].m_strReason);
            seen.insert(std::to_string(plan[i].m_status));
        }
        OrderPlan(&judged, std::vector<char>(plan.size(), 0));

        for (std::size_t i = 0; i < plan.size(); ++i)
        {
            ASSERT_EQ(plan[i].m_status, judged[i].m_status) << i;
            ASSERT_EQ(plan[i].m_strReason, judged[i].m_strReason) << i;
        }
        ASSERT_EQ(PlanIsAllOK(plan), !refusals);
        ASSERT_EQ(plan.GetOrder() != nullptr, !refusals);
        ASSERT_EQ(judged.GetOrder() != nullptr, !refusals);
        if (refusals)
            continue;
        const std::vector<OrderStep>& steps = plan.GetOrder()->m_steps;
        const std::vector<OrderStep>& expected = judged.GetOrder()->m_steps;
        ASSERT_EQ(steps.size(), expected.size());
        for (std::size_t at = 0; at < steps.size(); ++at)
        {
            ASSERT_EQ(steps[at].m_kind, expected[at].m_kind) << at;
            ASSERT_EQ(steps[at].m_nEntry, expected[at].m_nEntry) << at;
            ASSERT_EQ(steps[at].m_nOther, expected[at].m_nOther) << at;
            ASSERT_EQ(steps[at].m_nGroup, expected[at].m_nGroup) << at;
            seen.insert("step " + std::to_string(steps[at].m_kind));
        }
        for (std::size_t i = 0; i < plan.size(); ++i)
            ASSERT_EQ(plan.GetNote(i), judged.GetNote(i)) << i;
    }
    EXPECT_EQ(seen, (std::set<std::string>{"0", "1", "2", "3", "Waits for ", "The same f", "step 0",
                                           "step 1", "step 2", "step 3"}));
}
