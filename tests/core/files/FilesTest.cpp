#include "files/Files.h"

#include "files/FileSystemCalls.h"
#include "tests/support/FileSystemCallsGuard.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace
{

CString SystemText(int code)
{
    return CString::FromUtf8(std::strerror(code));
}

ino_t InodeOf(const std::string& path)
{
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

std::vector<std::string> Sorted(const CStringList& list)
{
    std::vector<std::string> items;
    for (const CString& item : list)
        items.push_back(item.ToUtf8());
    std::sort(items.begin(), items.end());
    return items;
}

TEST(FilesTest, PathExistsAndIsFolder)
{
    CTempFolder tmp;
    tmp.AddFile("file");
    tmp.AddFolder("folder");
    tmp.AddLink("link-to-folder", tmp.BytesOf("folder"));
    tmp.AddLink("link-to-file", tmp.BytesOf("file"));
    tmp.AddLink("dangling", tmp.BytesOf("nothing"));
    struct Case
    {
        std::string name;
        bool exists;
        bool folder;
    };
    const Case cases[] = {
        {"file", true, false},
        {"folder", true, true},
        {"link-to-folder", true, true},
        {"link-to-file", true, false},
        {"dangling", true, false}, // a target for a move all the same
        {"missing", false, false},
        {"file/below", false, false},
        {std::string("file\0tail", 9), false, false}, // never cut short at the NUL
    };
    for (const Case& c : cases)
    {
        const CString path = tmp.PathOf(c.name);
        EXPECT_EQ(PathExists(path), c.exists) << c.name;
        EXPECT_EQ(IsFolder(path), c.folder) << c.name;
    }
}

TEST(FilesTest, ListFolderFilesTakesFilesDirectlyInside)
{
    CTempFolder tmp;
    tmp.AddFolder("photos");
    const std::string photos = "photos/";
    for (const char* name : {"a.jpg", "caf\xE9.jpg", "\xFF\xFE", ".config", "..double"})
        tmp.AddFile(photos + name);
    tmp.AddFolder(photos + "sub");
    tmp.AddFile(photos + "sub/inner.jpg");
    tmp.AddFolder(photos + ".hidden");
    tmp.AddLink(photos + "link-to-folder", tmp.BytesOf("photos/sub"));
    tmp.AddLink(photos + "link-to-file", tmp.BytesOf("photos/a.jpg"));
    tmp.AddLink(photos + "dangling", tmp.BytesOf("nothing"));

    const std::string folder = tmp.BytesOf("photos");
    const std::vector<std::string> expected = {
        folder + "/a.jpg",        folder + "/caf\xE9.jpg", folder + "/dangling",
        folder + "/link-to-file", folder + "/\xFF\xFE",
    };
    std::vector<std::string> sortedExpected = expected;
    std::sort(sortedExpected.begin(), sortedExpected.end());
    EXPECT_EQ(Sorted(ListFolderFiles(CString::FromUtf8(folder))), sortedExpected);
    // One separator, also when the folder already ends in one.
    EXPECT_EQ(Sorted(ListFolderFiles(CString::FromUtf8(folder + "/"))), sortedExpected);

    EXPECT_TRUE(ListFolderFiles(tmp.PathOf("missing")).IsEmpty());
    EXPECT_TRUE(ListFolderFiles(tmp.PathOf("photos/a.jpg")).IsEmpty());
}

TEST(FilesTest, ListFolderFilesComesInNaturalOrder)
{
    CTempFolder tmp;
    std::vector<std::string> expected;
    for (int i = 0; i < 50; ++i)
        expected.push_back("IMG_" + std::to_string(i) + ".jpg");
    expected.push_back("IMG_\xFF.jpg"); // not UTF-8: after the digits, its bytes kept
    // Made out of order, so that neither the making nor the system's tables give the order.
    for (int i = 0; i < 50; ++i)
        tmp.AddFile(expected[static_cast<std::size_t>(i * 7919 % 50)]);
    tmp.AddFile(expected.back());

    std::vector<std::string> listed;
    for (const CString& path : ListFolderFiles(CString::FromUtf8(tmp.Bytes())))
        listed.push_back(path.ToUtf8());
    for (std::string& name : expected)
        name = tmp.BytesOf(name);
    EXPECT_EQ(listed, expected);
}

TEST(FilesTest, MoveNeverReplaces)
{
    CTempFolder tmp;
    tmp.AddFile("a", "A");
    tmp.AddFile("b", "B");
    tmp.AddFolder("dir");
    tmp.AddFolder("empty");
    tmp.AddLink("here", ".");
    ASSERT_EQ(::link(tmp.BytesOf("b").c_str(), tmp.BytesOf("b-link").c_str()), 0);
    struct Case
    {
        const char* from;
        const char* to;
    };
    // A plain rename() would replace the file and the empty folder, and would report
    // success for the second link of one file while leaving both names in place. The same
    // name through a linked folder is no letter-case alias.
    const Case cases[] = {
        {"a", "b"}, {"dir", "empty"}, {"b", "b-link"}, {"a", "a"}, {"a", "here/a"}};
    for (const Case& c : cases)
    {
        CString error;
        EXPECT_FALSE(MoveFileNoReplace(tmp.PathOf(c.from), tmp.PathOf(c.to), &error)) << c.from;
        EXPECT_EQ(error, SystemText(EEXIST)) << c.from;
    }
    EXPECT_EQ(tmp.Names(), (std::vector<std::string>{"a", "b", "b-link", "dir", "empty", "here"}));
    EXPECT_EQ(tmp.Content("a"), "A");
    EXPECT_EQ(tmp.Content("b"), "B");
}

TEST(FilesTest, MoveKeepsTheFileAndReportsTheSystemsText)
{
    CTempFolder tmp;
    tmp.AddFile("a", "A");
    const ino_t inode = InodeOf(tmp.BytesOf("a"));
    CString error;
    ASSERT_TRUE(MoveFileNoReplace(tmp.PathOf("a"), tmp.PathOf("b"), &error)) << error.ToUtf8();
    EXPECT_EQ(InodeOf(tmp.BytesOf("b")), inode);
    EXPECT_EQ(tmp.Names(), std::vector<std::string>{"b"});

    EXPECT_FALSE(MoveFileNoReplace(tmp.PathOf("a"), tmp.PathOf("c"), &error));
    EXPECT_EQ(error, SystemText(ENOENT));
    EXPECT_FALSE(MoveFileNoReplace(tmp.PathOf("b"), tmp.PathOf(std::string(300, 'n')), &error));
    EXPECT_EQ(error, SystemText(ENAMETOOLONG));
    // A NUL would make the system act on a shorter path.
    EXPECT_FALSE(MoveFileNoReplace(tmp.PathOf("b"), tmp.PathOf(std::string("c\0d", 3)), &error));
    EXPECT_EQ(error, SystemText(EINVAL));
    EXPECT_TRUE(MoveFileNoReplace(tmp.PathOf("b"), tmp.PathOf("c"), nullptr));
    EXPECT_EQ(tmp.Names(), std::vector<std::string>{"c"});
}

// A file system that refuses RENAME_NOREPLACE, and perhaps links or room for new names,
// acted out through the seam, with another program at work between two calls.
struct Mode
{
    int m_refusal;    // what renameat2 with the flag says
    int m_linkError;  // what link says, or 0
    int m_claimError; // what making a new file or folder says, or 0
    const char* m_name;
};

Mode g_mode;
std::function<void()> g_afterLink;   // another program, right after a link was made
std::function<void()> g_beforeClaim; // right before a new file or folder is made
std::function<void()> g_afterClaim;  // right after
bool g_renameNeverReplaces = false;  // a file system that refuses to rename onto anything
int g_asideError = 0;                // what renaming to a private name says, or 0
std::function<void()> g_afterRename; // right after a rename to a name not our own

int RefuseFlag(int, const char*, int, const char*, unsigned int)
{
    errno = g_mode.m_refusal;
    return -1;
}

int ActedLink(const char* from, const char* to)
{
    if (g_mode.m_linkError != 0)
    {
        errno = g_mode.m_linkError;
        return -1;
    }
    const int result = ::link(from, to);
    if (result == 0 && g_afterLink)
        std::exchange(g_afterLink, nullptr)();
    return result;
}

// A new file or folder made as the acted file system makes it, with another program at
// work just before and just after.
template <typename Make> int ActedClaim(const char* path, Make make)
{
    // Another program knows nothing of our private names.
    const bool ours = std::string(path).find("/.kelvane-") != std::string::npos;
    if (g_beforeClaim && !ours)
        std::exchange(g_beforeClaim, nullptr)();
    if (g_mode.m_claimError != 0)
    {
        errno = g_mode.m_claimError;
        return -1;
    }
    const int result = make();
    if (result >= 0 && g_afterClaim && !ours)
        std::exchange(g_afterClaim, nullptr)();
    return result;
}

int ActedOpen(const char* path, int flags, mode_t mode)
{
    if (!(flags & O_CREAT))
        return ::open(path, flags, mode);
    return ActedClaim(path, [&] { return ::open(path, flags, mode); });
}

int ActedMknod(const char* path, mode_t mode, dev_t device)
{
    return ActedClaim(path, [&] { return ::mknod(path, mode, device); });
}

int ActedMkdir(const char* path, mode_t mode)
{
    return ActedClaim(path, [&] { return ::mkdir(path, mode); });
}

int ActedRename(const char* from, const char* to)
{
    struct stat status;
    if (g_renameNeverReplaces && ::lstat(to, &status) == 0)
    {
        errno = EPERM;
        return -1;
    }
    const std::string name = std::string(to).substr(std::string(to).rfind('/') + 1);
    if (g_asideError != 0 && name.starts_with(".kelvane-"))
    {
        errno = g_asideError;
        return -1;
    }
    const int result = ::rename(from, to);
    if (result == 0 && g_afterRename && !name.starts_with(".kelvane-"))
        std::exchange(g_afterRename, nullptr)();
    return result;
}

class CActedFileSystem
{
public:
    explicit CActedFileSystem(const Mode& mode) : m_guard(Calls())
    {
        g_mode = mode;
        g_afterLink = nullptr;
        g_beforeClaim = nullptr;
        g_afterClaim = nullptr;
        g_renameNeverReplaces = false;
        g_asideError = 0;
        g_afterRename = nullptr;
    }
    ~CActedFileSystem()
    {
        g_afterLink = nullptr;
        g_beforeClaim = nullptr;
        g_afterClaim = nullptr;
        g_afterRename = nullptr;
    }

private:
    static FileSystemCalls Calls()
    {
        FileSystemCalls calls = SystemFileSystemCalls();
        calls.m_renameat2 = RefuseFlag;
        calls.m_link = ActedLink;
        calls.m_open = ActedOpen;
        calls.m_mknod = ActedMknod;
        calls.m_mkdir = ActedMkdir;
        calls.m_rename = ActedRename;
        return calls;
    }

    CFileSystemCallsGuard m_guard;
};

class NoReplaceRefusedTest : public ::testing::TestWithParam<Mode>
{
protected:
    NoReplaceRefusedTest() : m_fs(GetParam()) {}

    bool Move(const char* from, const char* to)
    {
        m_error.Empty();
        return MoveFileNoReplace(m_tmp.PathOf(from), m_tmp.PathOf(to), &m_error);
    }

    CTempFolder m_tmp;
    CActedFileSystem m_fs;
    CString m_error;
};

TEST_P(NoReplaceRefusedTest, MovesFilesLinksAndFolders)
{
    m_tmp.AddFile("file", "F");
    m_tmp.AddLink("link", "file");
    m_tmp.AddFolder("dir");
    m_tmp.AddFile("dir/inside");
    const ino_t inode = InodeOf(m_tmp.BytesOf("file"));

    EXPECT_TRUE(Move("file", "file2")) << m_error.ToUtf8();
    EXPECT_EQ(InodeOf(m_tmp.BytesOf("file2")), inode);
    EXPECT_TRUE(Move("link", "link2")) << m_error.ToUtf8();
    char target[16] = {};
    EXPECT_EQ(::readlink(m_tmp.BytesOf("link2").c_str(), target, sizeof target - 1), 4);
    EXPECT_STREQ(target, "file"); // the link itself moved, not what it points to
    EXPECT_TRUE(Move("dir", "dir2")) << m_error.ToUtf8();
    // Nothing of the ways it went is left behind.
    EXPECT_EQ(m_tmp.Names(), (std::vector<std::string>{"dir2", "file2", "link2"}));
    EXPECT_EQ(m_tmp.Names("dir2"), std::vector<std::string>{"inside"});
    struct stat status;
    ASSERT_EQ(::lstat(m_tmp.BytesOf("file2").c_str(), &status), 0);
    EXPECT_EQ(status.st_nlink, 1u);
}

TEST_P(NoReplaceRefusedTest, StillNeverReplaces)
{
    m_tmp.AddFile("a", "A");
    m_tmp.AddFile("b", "B");
    m_tmp.AddFolder("dir");
    m_tmp.AddFolder("empty");
    m_tmp.AddLink("dangling", "nothing");
    EXPECT_FALSE(Move("a", "b"));
    EXPECT_EQ(m_error, SystemText(EEXIST));
    EXPECT_FALSE(Move("dir", "empty"));
    EXPECT_EQ(m_error, SystemText(EEXIST));
    EXPECT_FALSE(Move("a", "dangling"));
    EXPECT_EQ(m_error, SystemText(EEXIST));
    EXPECT_FALSE(Move("a", "missing/a"));
    EXPECT_EQ(m_error, SystemText(ENOENT));
    EXPECT_FALSE(Move("dir", "dir/sub"));
    EXPECT_EQ(m_error, SystemText(EINVAL));
    EXPECT_FALSE(Move("vanished", "new")); // the claim on "new" goes again
    EXPECT_EQ(m_error, SystemText(ENOENT));
    EXPECT_EQ(m_tmp.Names(), (std::vector<std::string>{"a", "b", "dangling", "dir", "empty"}));
    EXPECT_EQ(m_tmp.Names("dir"), std::vector<std::string>{});
    EXPECT_EQ(m_tmp.Content("b"), "B");
}

const Mode kClaims = {EINVAL, 0, 0, "EINVAL"};
const Mode kNoLinks = {EINVAL, EPERM, 0, "NoLinks"};
const Mode kOnlyLinks = {EINVAL, 0, ENOSPC, "NoRoomButForLinks"};
const Mode kNoRoom = {EINVAL, ENOSPC, ENOSPC, "NoRoom"};

INSTANTIATE_TEST_SUITE_P(FilesTest, NoReplaceRefusedTest,
                         ::testing::Values(kClaims, Mode{ENOSYS, 0, 0, "ENOSYS"}, kNoLinks,
                                           kOnlyLinks, kNoRoom),
                         [](const auto& info) { return std::string(info.param.m_name); });

// Another program at work between two calls of a move: it never loses a file, and the
// result says what really happened.
TEST(FilesTest, NoReplaceRefusedWithAnotherProgramAtWork)
{
    using Names = std::vector<std::string>;
    const auto save = [](const CTempFolder& t, const char* name, const char* content)
    {
        t.AddFile("saving", content);
        ::rename(t.BytesOf("saving").c_str(), t.BytesOf(name).c_str());
    };
    struct Case
    {
        const char* what;
        Mode mode;
        std::function<void(const CTempFolder&)> setUp; // the acts, hooked in
        bool moved;
        int error;
        Names names;
        std::vector<std::pair<const char*, const char*>> contents;
    };
    const Case cases[] = {
        {"a version saved over the old name after the link stays",
         kOnlyLinks,
         [&](const CTempFolder& t) { g_afterLink = [&save, &t] { save(t, "a", "S"); }; },
         true,
         0,
         Names{"a", "b"},
         {{"a", "S"}, {"b", "A"}}},
        {"the old name moved away after the link: nothing moved",
         kOnlyLinks,
         [](const CTempFolder& t) {
             g_afterLink = [&t]
             { ::rename(t.BytesOf("a").c_str(), t.BytesOf("elsewhere").c_str()); };
         },
         false,
         ENOENT,
         Names{"elsewhere"},
         {{"elsewhere", "A"}}},
        {"the old name cannot be taken: the new link goes again",
         kOnlyLinks,
         [](const CTempFolder&) { g_asideError = EACCES; },
         false,
         EACCES,
         Names{"a"},
         {{"a", "A"}}},
        {"the new name made by another program just before the claim",
         kNoLinks,
         [&](const CTempFolder& t) { g_beforeClaim = [&save, &t] { save(t, "b", "O"); }; },
         false,
         EEXIST,
         Names{"a", "b"},
         {{"a", "A"}, {"b", "O"}}},
        {"a version saved over the old name before the rename onto the claim moves",
         kNoLinks,
         [&](const CTempFolder& t) { g_afterClaim = [&save, &t] { save(t, "a", "S"); }; },
         true,
         0,
         Names{"b"},
         {{"b", "S"}}},
        {"a file system that will not rename onto the claim",
         kNoLinks,
         [](const CTempFolder&) { g_renameNeverReplaces = true; },
         true,
         0,
         Names{"b"},
         {{"b", "A"}}},
        {"no room for a link or a claim", kNoRoom, nullptr, true, 0, Names{"b"}, {{"b", "A"}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const CTempFolder tmp;
        tmp.AddFile("a", "A");
        const CActedFileSystem fs(c.mode);
        if (c.setUp)
            c.setUp(tmp);
        CString error;
        EXPECT_EQ(MoveFileNoReplace(tmp.PathOf("a"), tmp.PathOf("b"), &error), c.moved)
            << error.ToUtf8();
        EXPECT_EQ(error, c.moved ? CString() : SystemText(c.error));
        EXPECT_EQ(tmp.Names(), c.names);
        for (const auto& [name, content] : c.contents)
            EXPECT_EQ(tmp.Content(name), content) << name;
    }
}

// What a shell's `>` does to the new name while it is our claim: its data must not go when
// the file is renamed onto the claim.
void WriteInto(const CTempFolder& t, const char* name, const char* content)
{
    const int fd = ::open(t.BytesOf(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ASSERT_EQ(::write(fd, content, std::strlen(content)),
              static_cast<ssize_t>(std::strlen(content)));
    ::close(fd);
}

TEST(FilesTest, WhatAnotherProgramWritesIntoTheClaimIsGivenBack)
{
    const CTempFolder tmp;
    tmp.AddFile("a", "A");
    const CActedFileSystem fs(kNoLinks);
    g_afterClaim = [&tmp] { WriteInto(tmp, "b", "W"); };
    CString error;
    EXPECT_FALSE(MoveFileNoReplace(tmp.PathOf("a"), tmp.PathOf("b"), &error));
    EXPECT_EQ(error.ToUtf8(),
              "Another program wrote to " + tmp.BytesOf("b") +
                  " while the file was being moved there; what it wrote is kept there, "
                  "and the file keeps its old name");
    EXPECT_EQ(tmp.Names(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(tmp.Content("a"), "A");
    EXPECT_EQ(tmp.Content("b"), "W");

    // The old name made again meanwhile: the file stays at the new name, and what was
    // written into the claim goes beside it, under a name the message gives.
    g_afterClaim = [&tmp] { WriteInto(tmp, "c", "W"); };
    g_afterRename = [&tmp] { tmp.AddFile("a", "S"); };
    EXPECT_FALSE(MoveFileNoReplace(tmp.PathOf("a"), tmp.PathOf("c"), &error));
    const std::vector<std::string> names = tmp.Names();
    ASSERT_EQ(names.size(), 4u);
    EXPECT_TRUE(names[0].starts_with(".kelvane-")) << names[0];
    EXPECT_EQ(std::vector<std::string>(names.begin() + 1, names.end()),
              (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(tmp.Content(names[0]), "W");
    EXPECT_EQ(tmp.Content("a"), "S");
    EXPECT_EQ(tmp.Content("c"), "A");
    EXPECT_EQ(error.ToUtf8(),
              "Another program wrote to " + tmp.BytesOf("c") +
                  " while the file was being moved there; the file stays at the new "
                  "name, as it could not go back (" +
                  std::strerror(EEXIST) + "), and what the other program wrote is now at " +
                  tmp.BytesOf(names[0]));
}

// Every name a move makes on the way is told before it is made, so that a journal has it
// when a crash comes in between: all but the file renamed to its new name, or given its old
// one back.
std::vector<std::string> g_told;
std::vector<std::string> g_untold;
std::string g_from, g_to;

void Made(const char* path, bool renamedOrBack = false)
{
    const bool told = std::find(g_told.begin(), g_told.end(), path) != g_told.end();
    if (!told && !(renamedOrBack && (path == g_from || path == g_to)))
        g_untold.push_back(path);
}

TEST(FilesTest, EveryPrivateNameAndClaimIsToldBeforeItIsMade)
{
    FileSystemCalls calls = SystemFileSystemCalls();
    calls.m_renameat2 = RefuseFlag;
    calls.m_link = [](const char* from, const char* to)
    {
        Made(to, to == g_from);
        return ActedLink(from, to);
    };
    calls.m_rename = [](const char* from, const char* to)
    {
        Made(to, true);
        return ActedRename(from, to);
    };
    calls.m_open = [](const char* path, int flags, mode_t mode)
    {
        if (flags & O_CREAT)
            Made(path);
        return ActedOpen(path, flags, mode);
    };
    calls.m_mkdir = [](const char* path, mode_t mode)
    {
        Made(path);
        return ActedMkdir(path, mode);
    };
    const MoveStepSink sink = [](const MoveStep* steps, std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i)
            g_told.emplace_back(steps[i].m_path);
        return true;
    };
    for (const Mode& mode : {kClaims, kNoLinks, kOnlyLinks})
    {
        SCOPED_TRACE(mode.m_name);
        const CTempFolder tmp;
        tmp.AddFile("file", "F");
        tmp.AddFolder("dir");
        const CActedFileSystem acted(mode);
        const CFileSystemCallsGuard guard(calls);
        g_told.clear();
        g_untold.clear();
        for (const auto& [from, to] : {std::pair{"file", "file2"}, {"dir", "dir2"}})
        {
            g_from = tmp.BytesOf(from);
            g_to = tmp.BytesOf(to);
            CString error;
            EXPECT_TRUE(MoveFileNoReplaceBytes(g_from, g_to, &error, &sink)) << error.ToUtf8();
        }
        EXPECT_EQ(g_untold, std::vector<std::string>{});
        EXPECT_FALSE(g_told.empty());
        EXPECT_EQ(tmp.Names(), (std::vector<std::string>{"dir2", "file2"}));
    }

    // A sink that cannot take a step down stops the move before it.
    const MoveStepSink refusing = [](const MoveStep*, std::size_t) { return false; };
    const CTempFolder tmp;
    tmp.AddFile("file", "F");
    const CActedFileSystem acted(kNoLinks);
    CString error;
    EXPECT_FALSE(
        MoveFileNoReplaceBytes(tmp.BytesOf("file"), tmp.BytesOf("file2"), &error, &refusing));
    EXPECT_EQ(error.ToUtf8(), "The rename history cannot record the next step of this move");
    EXPECT_EQ(tmp.Names(), std::vector<std::string>{"file"});
}

// On a file system that will not rename a folder onto an empty one (FAT through FUSE), the
// claim goes again and the folder is renamed onto the free name.
TEST(FilesTest, FolderWhereRenamingOntoTheClaimIsRefused)
{
    const CTempFolder tmp;
    tmp.AddFolder("dir");
    tmp.AddFile("dir/inside", "I");
    const CActedFileSystem fs(kNoLinks);
    g_renameNeverReplaces = true;
    CString error;
    EXPECT_TRUE(MoveFileNoReplace(tmp.PathOf("dir"), tmp.PathOf("dir2"), &error)) << error.ToUtf8();
    EXPECT_EQ(tmp.Names(), std::vector<std::string>{"dir2"});
    EXPECT_EQ(tmp.Content("dir2/inside"), "I");

    // An empty folder that another program makes at the new name just before the claim
    // stays, and so does the folder that was to move.
    g_beforeClaim = [&tmp] { tmp.AddFolder("dir3"); };
    EXPECT_FALSE(MoveFileNoReplace(tmp.PathOf("dir2"), tmp.PathOf("dir3"), &error));
    EXPECT_EQ(error, SystemText(EEXIST));
    EXPECT_EQ(tmp.Names(), (std::vector<std::string>{"dir2", "dir3"}));
    EXPECT_EQ(tmp.Content("dir2/inside"), "I");
}

// A folder that ignores letter case, acted out over a real one: a name that is not there
// exactly is found under any case, and a move onto a name found that way is refused.
std::string FoldedPath(const char* path)
{
    struct stat status;
    const std::string exact = path;
    const std::size_t slash = exact.rfind('/');
    if (::lstat(path, &status) == 0 || slash == std::string::npos)
        return exact;
    const std::string folder = exact.substr(0, slash);
    const std::string name = exact.substr(slash + 1);
    std::string found = exact;
    if (DIR* dir = ::opendir(folder.c_str()))
    {
        while (const dirent* entry = ::readdir(dir))
        {
            if (::strcasecmp(entry->d_name, name.c_str()) == 0)
                found = folder + '/' + entry->d_name;
        }
        ::closedir(dir);
    }
    return found;
}

int FoldedLstat(const char* path, struct stat* status)
{
    return ::lstat(FoldedPath(path).c_str(), status);
}

int FoldedRename(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags)
{
    struct stat status;
    if ((flags & RENAME_NOREPLACE) && ::lstat(FoldedPath(to).c_str(), &status) == 0)
    {
        errno = EEXIST;
        return -1;
    }
    return ::renameat2(fromFolder, FoldedPath(from).c_str(), toFolder, to, flags);
}

FileSystemCalls FoldedCalls(int (*renameat2)(int, const char*, int, const char*, unsigned int))
{
    FileSystemCalls calls = SystemFileSystemCalls();
    calls.m_renameat2 = renameat2;
    calls.m_lstat = FoldedLstat;
    return calls;
}

TEST(FilesTest, CaseOnlyRenameOnFolderThatIgnoresCase)
{
    CTempFolder tmp;
    tmp.AddFile("Report.txt", "R");
    tmp.AddFile("a.txt", "A");
    tmp.AddFile("b.txt", "B");
    const CFileSystemCallsGuard guard(FoldedCalls(FoldedRename));
    CString error;
    EXPECT_TRUE(MoveFileNoReplace(tmp.PathOf("Report.txt"), tmp.PathOf("report.txt"), &error))
        << error.ToUtf8();
    EXPECT_EQ(tmp.Content("report.txt"), "R");

    // Another file under a name that differs only in case is still refused.
    EXPECT_TRUE(MoveFileNoReplace(tmp.PathOf("a.txt"), tmp.PathOf("X.txt"), &error));
    EXPECT_FALSE(MoveFileNoReplace(tmp.PathOf("b.txt"), tmp.PathOf("x.txt"), &error));
    EXPECT_EQ(error, SystemText(EEXIST));
    EXPECT_EQ(tmp.Names(), (std::vector<std::string>{"X.txt", "b.txt", "report.txt"}));
    EXPECT_EQ(tmp.Content("X.txt"), "A");
    EXPECT_EQ(tmp.Content("b.txt"), "B");
}

int g_folderReads = 0;

DIR* CountingOpendir(const char* path)
{
    ++g_folderReads;
    return ::opendir(path);
}

// Reading a large folder is slow; it is needed only where a second link could be the
// other spelling. The folder is always read again after the move to confirm the case.
TEST(FilesTest, CaseOnlyRenameReadsTheFolderOnlyWhenNeeded)
{
    using Names = std::vector<std::string>;
    struct Case
    {
        const char* what;
        const char* secondLink; // another name for the file, or none
        const char* to;
        bool moved;
        int folderReads;
        Names names;
    };
    const Case cases[] = {
        {"one link", nullptr, "report.txt", true, 1, Names{"report.txt"}},
        {"a second link elsewhere", "copy", "report.txt", true, 2, Names{"copy", "report.txt"}},
        {"a second link is the other spelling", "REPORT.txt", "REPORT.txt", false, 1,
         Names{"REPORT.txt", "Report.txt"}},
    };
    FileSystemCalls calls = FoldedCalls(FoldedRename);
    calls.m_opendir = CountingOpendir;
    const CFileSystemCallsGuard guard(calls);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const CTempFolder tmp;
        tmp.AddFile("Report.txt", "R");
        if (c.secondLink)
        {
            ASSERT_EQ(::link(tmp.BytesOf("Report.txt").c_str(), tmp.BytesOf(c.secondLink).c_str()),
                      0);
        }
        g_folderReads = 0;
        CString error;
        EXPECT_EQ(MoveFileNoReplace(tmp.PathOf("Report.txt"), tmp.PathOf(c.to), &error), c.moved)
            << error.ToUtf8();
        EXPECT_EQ(g_folderReads, c.folderReads);
        EXPECT_EQ(tmp.Names(), c.names);
        EXPECT_EQ(tmp.Content(c.names.back()), "R");
    }
}

// Moves out of the temporary name fail: the file goes back, or the error says where it is.
int g_tempMovesToFail = 0;

int FoldedRenameFailingFromTemporary(int fromFolder, const char* from, int toFolder, const char* to,
                                     unsigned int flags)
{
    const std::string name = std::string(from).substr(std::string(from).rfind('/') + 1);
    if (name.starts_with(".kelvane-") && g_tempMovesToFail > 0)
    {
        --g_tempMovesToFail;
        errno = EIO;
        return -1;
    }
    return FoldedRename(fromFolder, from, toFolder, to, flags);
}

TEST(FilesTest, CaseOnlyRenameThatFailsHalfwaySaysWhereTheFileIs)
{
    const CFileSystemCallsGuard guard(FoldedCalls(FoldedRenameFailingFromTemporary));
    for (const int failing : {1, 2})
    {
        SCOPED_TRACE(failing);
        const CTempFolder tmp;
        tmp.AddFile("Report.txt", "R");
        g_tempMovesToFail = failing;
        CString error;
        EXPECT_FALSE(MoveFileNoReplace(tmp.PathOf("Report.txt"), tmp.PathOf("report.txt"), &error));
        const std::vector<std::string> names = tmp.Names();
        ASSERT_EQ(names.size(), 1u);
        EXPECT_EQ(tmp.Content(names[0]), "R");
        if (failing == 1)
        {
            EXPECT_EQ(names[0], "Report.txt"); // back under its own name
            EXPECT_EQ(error, SystemText(EIO));
        }
        else
        {
            EXPECT_TRUE(names[0].starts_with(".kelvane-")) << names[0];
            EXPECT_EQ(error, SystemText(EIO) + "; the file is now at " + tmp.PathOf(names[0]));
        }
    }
    g_tempMovesToFail = 0;
}

} // namespace
