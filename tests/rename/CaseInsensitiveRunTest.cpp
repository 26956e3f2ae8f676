/*
 * Plans and runs renames on a mounted file system that ignores letter case, where two spellings
 * can mean one file. The fixture mounts it below an outer temporary folder, puts a second
 * temporary folder inside and probes that case is really ignored. Each test fills that inner
 * folder, builds a file list and a rule list and passes them to the planner; two go on to the run
 * with the same arguments. The inner folder must be gone before the unmount.
 */
#include "platform/Files.h"
#include "rename/RenamePlan.h"
#include "rename/RenameRun.h"
#include "rules/CaseRule.h"
#include "rules/RuleList.h"
#include "tests/support/PathMapRule.h"
#include "tests/support/TempFolder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <optional>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. It hands the child the same environment.
extern char** environ;

namespace
{

using Names = std::vector<std::string>;

// Runs a program quietly; true when it ran and exited with 0.
bool RunQuietly(std::vector<std::string> args)
{
    // The pointers refer to the strings in args, which was taken by value so that they are
    // writable. There must be at least one argument, as argv[0] names the program.
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    // Returns an error number instead of setting errno. A program that cannot be started gives
    // false, like one that exits with an error.
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    int status = 0;
    // Waiting also reaps the child. Death by a signal counts as failure.
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Renames on a real file system that ignores letter case: a tmpfs mounted with casefold
// (Linux 6.13 and later, no tools needed) or else a small vfat image (mkfs.vfat from
// dosfstools and a loop device). Needs root; skipped where neither can be made.
class CaseInsensitiveRunTest : public ::testing::Test
{
protected:
    // GTEST_SKIP returns from here and the test body is not run, but TearDown still is, so it has
    // to cope with a half-finished setup.
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "mounting a file system that ignores case needs root";
        m_mountPoint = m_outer.BytesOf("mnt");
        m_outer.AddFolder("mnt");
        std::string folder;
        if (MountCasefoldTmpfs(&folder) || MountVfatImage(&folder))
            m_folder.emplace(folder);
        else
            GTEST_SKIP() << "neither a casefold tmpfs nor a vfat image could be mounted";
        ASSERT_TRUE(m_folder->IsValid());
        // Found under "pROBE" only if case is ignored. This also catches a tmpfs that mounted but
        // whose folder did not take the casefold flag. The probe is removed again because tests
        // compare the complete list of names.
        m_folder->AddFile("Probe");
        if (!PathExists(m_folder->PathOf("pROBE")))
            GTEST_SKIP() << "the mounted file system does not ignore case";
        ::unlink(m_folder->BytesOf("Probe").c_str());
    }

    void TearDown() override
    {
        // This folder lies inside the mount, so it goes first. If the mount is still busy, the
        // second call detaches it lazily.
        m_folder.reset();
        if (m_mounted && ::umount2(m_mountPoint.c_str(), 0) != 0)
            ::umount2(m_mountPoint.c_str(), MNT_DETACH);
    }

    bool MountCasefoldTmpfs(std::string* folder)
    {
        // A kernel that does not know the casefold option refuses the mount, and SetUp turns to
        // the vfat image.
        if (::mount("tmpfs", m_mountPoint.c_str(), "tmpfs", 0, "casefold,size=4m") != 0)
            return false;
        m_mounted = true;
        *folder = m_mountPoint + "/ci";
        ::mkdir(folder->c_str(), 0755);
        const int fd = ::open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int flags = 0;
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0)
        {
            // Added to the flags just read, so the others stay. The flag can be set only on an
            // empty directory, hence the newly made "ci".
            flags |= FS_CASEFOLD_FL;
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        if (fd >= 0)
            ::close(fd);
        return true;
    }

    bool MountVfatImage(std::string* folder)
    {
        const std::string image = m_outer.BytesOf("vfat.img");
        const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        // 8 << 20 is 8388608 bytes, or 8 MiB, set as a length without writing any data.
        const bool sized = ::ftruncate(fd, 8 << 20) == 0;
        ::close(fd);
        // The PATH may lack the sbin directories, so they are tried by full path after the plain
        // name.
        if (!sized ||
            !(RunQuietly({"mkfs.vfat", image}) || RunQuietly({"/usr/sbin/mkfs.vfat", image}) ||
              RunQuietly({"/sbin/mkfs.vfat", image})))
            return false;
        if (!RunQuietly({"mount", "-t", "vfat", "-o", "loop", image, m_mountPoint}))
            return false;
        // Set only after a successful mount, so TearDown never unmounts something that is not
        // there.
        m_mounted = true;
        *folder = m_mountPoint;
        return true;
    }

    // Keeps the order of the names, because m_nFailed is an index into this list.
    CStringList Files(const Names& names) const
    {
        CStringList files;
        for (const std::string& name : names)
            files.AddTail(m_folder->PathOf(name));
        return files;
    }

    // Declared first and so destroyed last, after TearDown has unmounted what lies below it.
    CTempFolder m_outer;
    std::string m_mountPoint;
    bool m_mounted = false;
    std::optional<CTempFolder> m_folder; // inside the mounted file system
};

TEST_F(CaseInsensitiveRunTest, CaseOnlyRename)
{
    m_folder->AddFile("Report.txt", "R");
    const CStringList files = Files({"Report.txt"});
    CRuleList rules;
    rules.Add(std::make_unique<CCaseRule>(CaseLower));
    ASSERT_TRUE(PlanIsAllOK(PlanRenames(files, ScopeName, rules))); // found, but itself

    const RenameRunResult result = RunRenames(files, ScopeName, rules);
    EXPECT_EQ(result.m_nFailed, -1) << result.m_strError.ToUtf8();
    // Names shows the spelling on disk. A mere existence check would pass here even without a
    // rename.
    EXPECT_EQ(m_folder->Names(), Names{"report.txt"});
    EXPECT_EQ(m_folder->Content("report.txt"), "R");
}

TEST_F(CaseInsensitiveRunTest, NewNamesThatDifferOnlyInCaseStopAtTheSecond)
{
    m_folder->AddFile("a.txt", "A");
    m_folder->AddFile("b.txt", "B");
    const CStringList files = Files({"a.txt", "b.txt"});
    CRuleList rules;
    // With ScopeNameExt the rule sees the extension too, so the keys carry ".txt"; under ScopeName
    // they would be "a" and "b".
    rules.Add(std::make_unique<CPathMapRule>(
        std::map<CString, CString>{{"a.txt", "X.txt"}, {"b.txt", "x.txt"}}));
    // The plan does not notice that X.txt and x.txt are one file here. The run does: entry 0
    // creates X.txt, then entry 1 fails with EEXIST.
    ASSERT_TRUE(PlanIsAllOK(PlanRenames(files, ScopeNameExt, rules)));

    const RenameRunResult result = RunRenames(files, ScopeNameExt, rules);
    EXPECT_EQ(result.m_nFailed, 1);
    EXPECT_EQ(result.m_strError, CString::FromUtf8(std::strerror(EEXIST)));
    EXPECT_EQ(m_folder->Names(), (Names{"X.txt", "b.txt"}));
    EXPECT_EQ(m_folder->Content("X.txt"), "A");
    EXPECT_EQ(m_folder->Content("b.txt"), "B");
}

TEST_F(CaseInsensitiveRunTest, PlanFindsAnotherFileSpelledInOtherCase)
{
    m_folder->AddFile("a.txt");
    m_folder->AddFile("B.txt");
    CRuleList rules;
    rules.Add(std::make_unique<CPathMapRule>(std::map<CString, CString>{{"a", "b"}}));
    const auto plan = PlanRenames(Files({"a.txt", "B.txt"}), ScopeName, rules);
    ASSERT_EQ(plan.size(), 2u);
    // The new name b.txt is found on disk as B.txt, which is a different file from a.txt, unlike
    // in a case-only rename.
    EXPECT_EQ(plan[0].m_status, StatusExisting);
}

} // namespace
