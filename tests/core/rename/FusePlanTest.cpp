/*
 * Compares what the plan says of a rename with what happens when it is run, on a native folder, on
 * FUSE mounts, and in places that refuse renames. The parameterized tests get their root folder
 * from the fixture and build full paths in it; the others set up permissions, a read-only mount or
 * kernel file systems themselves. A refused entry is often run on its own all the same, to show
 * that the refusal was right. Where root's rights would hide a refusal, planning and running move
 * into a child process under an ordinary user, and the verdicts come back as text.
 */
#include "rename/RenamePlan.h"
#include "rename/RenameRun.h"
#include "tests/support/FuseMount.h"
#include "tests/support/PathMapRule.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{

using Names = std::vector<std::string>;
using Renames = std::vector<std::pair<std::string, std::string>>; // full byte paths

struct FileSystem
{
    const char* m_name;
    // Empty for the native case, where the tests work straight in the temporary folder, without a
    // mount.
    std::optional<FuseKind> m_kind;
    // Set for the FAT and exFAT entries alone, so the test of refused names also reads it as the
    // mark of their naming rules.
    bool m_bIgnoresCase;
};

// gtest finds this through the type of its argument and prints the name instead of the bytes of
// the struct.
void PrintTo(const FileSystem& fileSystem, std::ostream* out)
{
    *out << fileSystem.m_name;
}

// The files are the first of each pair, and the rule maps each to its second. Both are full paths,
// so a rename may also change the folder.
CRenamePlan Plan(const Renames& renames)
{
    CStringList files;
    for (const auto& rename : renames)
        files.AddTail(CString::FromUtf8(rename.first));
    return PlanRenames(files, ScopeFullPath, PathMapRules(renames));
}

// The entry run on its own, as if the plan had let it through.
RenameRunResult RunAlone(const RenamePlanEntry& entry)
{
    // With one entry in the plan, m_nFailed is 0 for a move that failed and -1 for one that was
    // made.
    return RunRenames(CRenamePlan{entry});
}

// What the plan says must be what the run meets, on each file system the files may be on.
class FusePlanTest : public ::testing::TestWithParam<FileSystem>
{
protected:
    // The native case keeps the outer folder as the root; the others put the root inside a mount.
    // A mount that is unavailable skips the test, while one that was tried and failed is an error.
    void SetUp() override
    {
        ASSERT_TRUE(m_outer.IsValid());
        std::string root = m_outer.Bytes();
        if (GetParam().m_kind)
        {
            m_mount.emplace(*GetParam().m_kind, m_outer.Bytes());
            if (m_mount->GetState() == CFuseMount::Unavailable)
                GTEST_SKIP() << m_mount->Problem();
            ASSERT_TRUE(m_mount->IsMounted()) << m_mount->Problem();
            root = m_mount->Path();
        }
        m_folder.emplace(root);
        ASSERT_TRUE(m_folder->IsValid());
    }

    std::string At(const std::string& name) const { return m_folder->BytesOf(name); }

    // Destroyed from last to first: the folder in the mount, then the mount, then the folder that
    // holds it. Another order would take the mount away from under m_folder.
    CTempFolder m_outer;
    std::optional<CFuseMount> m_mount;
    std::optional<CTempFolder> m_folder;
};

TEST_P(FusePlanTest, AFileThatIsGoneIsABadName)
{
    m_folder->AddFile("a", "A");
    // The second entry lacks its file and the third its whole folder; both get the same status and
    // reason. The first shows that they do not spoil an entry beside them.
    const auto plan = Plan(
        {{At("a"), At("a2")}, {At("gone"), At("gone2")}, {At("no-folder/x"), At("no-folder/y")}});
    ASSERT_EQ(plan.size(), 3u);
    EXPECT_EQ(plan[0].m_status, StatusOK);
    // Entry 0 is left out: it could be renamed, and the listing below expects a to be there still.
    for (std::size_t i = 1; i < plan.size(); ++i)
    {
        SCOPED_TRACE(plan[i].m_strOldPath.ToUtf8());
        EXPECT_EQ(plan[i].m_status, StatusBadName);
        EXPECT_EQ(plan[i].m_strReason.ToUtf8(), "The file is no longer here");
        EXPECT_EQ(RunAlone(plan[i]).m_nFailed, 0);
    }
    EXPECT_EQ(m_folder->Names(), Names{"a"});
}

// Two spellings of one name are one name where the folder ignores case: the run could make
// only the first, so the plan refuses the pair. Where case is kept apart they are two.
TEST_P(FusePlanTest, NamesThatDifferOnlyInCase)
{
    const bool ignores = GetParam().m_bIgnoresCase;
    const char* twins = "A later file in the list gets the same new name in other letter case, "
                        "and this folder ignores case";
    struct Case
    {
        const char* what;
        Names files;
        std::vector<std::pair<const char*, const char*>> renames;
        // One status for each entry, used only where case is ignored; elsewhere StatusOK is
        // expected for each.
        std::vector<RenameStatus> whereIgnored;
        std::vector<const char*> reasons; // where case is ignored
        Names after;                      // where case is kept apart, everything OK
        bool unicode = false;             // fusefat makes no names beyond ASCII
    };
    // In the second case c.txt comes first in the list, yet its new name is D.txt in other case,
    // so where case is ignored D.txt has to move to e.txt before it. The third uses U+03C3 and
    // U+03C2, two small letters with the same capital, U+03A3. Their order in after is that of the
    // bytes, CF 82 before CF 83.
    const Case cases[] = {
        {"two new names",
         {"a.txt", "b.txt"},
         {{"a.txt", "X.txt"}, {"b.txt", "x.txt"}},
         {StatusConflict, StatusOK},
         {twins, ""},
         {"X.txt", "x.txt"}},
        {"the old name of another file of the list, which moves first",
         {"c.txt", "D.txt"},
         {{"c.txt", "d.txt"}, {"D.txt", "e.txt"}},
         {StatusOK, StatusOK},
         {"", ""},
         {"d.txt", "e.txt"}},
        {"final sigma, which exFAT folds with sigma",
         {"s1", "s2"},
         {{"s1", "\xCF\x83.txt"}, {"s2", "\xCF\x82.txt"}},
         {StatusConflict, StatusOK},
         {twins, ""},
         {"\xCF\x82.txt", "\xCF\x83.txt"},
         true},
        {"a case-only rename is the file itself",
         {"Report.txt"},
         {{"Report.txt", "report.txt"}},
         {StatusOK},
         {""},
         {"report.txt"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.unicode && GetParam().m_kind == FuseKind::Fat)
            continue;
        // A folder of its own for each case, inside the fixture's, so names left by one case
        // cannot clash in the next.
        const CTempFolder folder(m_folder->Bytes());
        for (const std::string& name : c.files)
            folder.AddFile(name, name);
        Renames renames;
        for (const auto& [from, to] : c.renames)
            renames.emplace_back(folder.BytesOf(from), folder.BytesOf(to));
        const auto plan = Plan(renames);
        ASSERT_EQ(plan.size(), c.renames.size());
        for (std::size_t i = 0; i < plan.size(); ++i)
        {
            EXPECT_EQ(plan[i].m_status, ignores ? c.whereIgnored[i] : StatusOK) << i;
            EXPECT_EQ(plan[i].m_strReason.ToUtf8(), ignores ? c.reasons[i] : "") << i;
        }
        // Run as it stands: where the plan said OK, every move is made; where it refused, the
        // run stops.
        const RenameRunResult result = RunRenames(plan);
        // Which entry stops a refused plan is not checked, only that one does.
        if (PlanIsAllOK(plan))
        {
            EXPECT_EQ(result.m_nFailed, -1) << result.m_strError.ToUtf8();
            EXPECT_EQ(folder.Names(), c.after);
        }
        else
            EXPECT_GE(result.m_nFailed, 0);
    }
}

// FAT and exFAT refuse names that other file systems take: the plan says so, instead of a
// run that stops part-way; the names they take are renamed there.
TEST_P(FusePlanTest, NamesThatFatAndExfatRefuse)
{
    // fat covers exFAT too; fusefat is true for FAT alone, whose mount refuses two more of the
    // names below, those with U+007F and with \xc3\xa9.
    const bool fat = GetParam().m_bIgnoresCase;
    const bool fusefat = GetParam().m_kind == FuseKind::Fat;
    const std::string fatOnly = "FAT and exFAT do not allow ";
    struct Case
    {
        const char* name;
        std::string onFat; // the reason; empty where FAT takes the name
        // Set for names refused on each file system tried here, the native one too; it is looked
        // at before onFat.
        std::string everywhere = {};
    };
    // Some accepted names are near misses: CONSOLE.txt only begins with CON, and x.CON has it
    // after the dot. nul.txt and "Com1 .log" are refused, so small letters, an extension or a
    // space before the dot do not hide a device name. In raw\xe9x the x ends the hex escape; a
    // letter from a to f there would be read as part of it.
    const Case cases[] = {
        {"co:lon", fatOnly + ": in a name"},
        {"q\"uote", fatOnly + "\" in a name"},
        {"back\\slash", fatOnly + "\\ in a name"},
        {"ctl\x01x", fatOnly + "the control character U+0001 in a name"},
        {"tab\tx", fatOnly + "the control character U+0009 in a name"},
        {"raw\xe9x", fatOnly + "bytes that are not UTF-8 in a name"},
        {"dot.", fatOnly + "a name to end in a dot or a space"},
        {"space ", fatOnly + "a name to end in a dot or a space"},
        {"CON", fatOnly + "CON as a name: Windows keeps it for a device"},
        {"nul.txt", fatOnly + "nul as a name: Windows keeps it for a device"},
        {"Com1 .log", fatOnly + "Com1 as a name: Windows keeps it for a device"},
        {"pi|pe", "", "A name may not hold \"|\""},
        {"qu?", "", "A name may not hold \"?\""},
        {"plain name.txt", ""},
        {"CONSOLE.txt", ""},
        {"x.CON", ""},
        {" lead", ""},
        {"del\x7f", fusefat ? "This file system (fusefat) does not allow U+007F in a name" : ""},
        {"caf\xc3\xa9",
         fusefat ? "This file system (fusefat) does not allow \xc3\xa9 in a name" : ""},
    };
    Renames renames;
    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        const std::string from = "from" + std::to_string(i);
        // The old names are plain ones that each of the file systems takes, so a name under test
        // is first met by the plan.
        m_folder->AddFile(from, from);
        renames.emplace_back(At(from), At(cases[i].name));
    }
    const auto plan = Plan(renames);
    ASSERT_EQ(plan.size(), std::size(cases));
    // Entries the plan refused are left out of the run, so that they cannot stop it. expected gets
    // a file's new name if it is to move and its old one if not, so one listing checks both kinds.
    CRenamePlan passing;
    Names expected;
    for (std::size_t i = 0; i < plan.size(); ++i)
    {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string reason = !c.everywhere.empty() ? c.everywhere : fat ? c.onFat : "";
        EXPECT_EQ(plan[i].m_status, reason.empty() ? StatusOK : StatusBadName);
        EXPECT_EQ(plan[i].m_strReason.ToUtf8(), reason);
        if (plan[i].m_status == StatusOK)
        {
            passing.push_back(plan[i]);
            expected.push_back(c.name);
        }
        else
            expected.push_back("from" + std::to_string(i));
    }
    const RenameRunResult result = RunRenames(passing);
    EXPECT_EQ(result.m_nFailed, -1) << result.m_strError.ToUtf8();
    // Names() lists in sorted order, while expected was filled in the order of the cases.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(m_folder->Names(), expected);
}

// m_name becomes part of the test's name, where gtest takes only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(FileSystems, FusePlanTest,
                         ::testing::Values(FileSystem{"native", std::nullopt, false},
                                           FileSystem{"bindfs", FuseKind::Bindfs, false},
                                           FileSystem{"exfat", FuseKind::Exfat, true},
                                           FileSystem{"fusefat", FuseKind::Fat, true}),
                         [](const ::testing::TestParamInfo<FileSystem>& info)
                         { return std::string(info.param.m_name); });

// One line for each entry: status, whether the run of it alone failed, reason.
std::string Judge(const CRenamePlan& plan)
{
    // Each entry is really run after the plan is made, so the entries must not depend on one
    // another. The status is written as its number, and the run as 1 if it failed and 0 if not.
    std::ostringstream lines;
    for (const RenamePlanEntry& entry : plan)
        lines << entry.m_status << ' ' << (RunAlone(entry).m_nFailed == 0) << ' '
              << entry.m_strReason.ToUtf8() << '\n';
    return lines.str();
}

constexpr int kCannotBecomeNobody = 2; // the child's exit code

// Plans and runs in a child that is an ordinary user (nobody, where this runs as root), and
// gives back what Judge says. *unavailable where root here may not become another user.

std::optional<std::string> JudgeAsAnOrdinaryUser(const Renames& renames, std::string* problem,
                                                 bool* unavailable)
{
    // A process that gives up root this way cannot take it back, so a child does it and sends its
    // text through this pipe, while the parent stays who it was.
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0)
    {
        *problem = std::strerror(errno);
        return std::nullopt;
    }
    // The child leaves by _exit, so it runs none of the destructors and exit handlers it
    // inherited; those belong to the parent.
    if (child == 0)
    {
        ::close(pipeFds[0]);
        // The user id goes last: once it is given up, the process may no longer change its groups.
        // A run that is not root skips this and judges as the user it is.
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(kCannotBecomeNobody);
        CStringList files;
        for (const auto& rename : renames)
            files.AddTail(CString::FromUtf8(rename.first));
        RenamePlanOptions options;
        options.m_nWorkers = 1; // no threads of the parent's to meet in the child
        const std::string text =
            Judge(PlanRenames(files, ScopeFullPath, PathMapRules(renames), options));
        // A short write counts as a failure and gives exit code 3, apart from the 2 for a refused
        // change of user.
        const bool written =
            ::write(pipeFds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::_exit(written ? 0 : 3);
    }
    ::close(pipeFds[1]);
    // The parent has closed its own write end by now; with that open, read would wait for more
    // even after the child had ended.
    std::string text;
    char buffer[4096];
    // Read to the end before waitpid: a child whose text is larger than the pipe holds waits for a
    // reader, and waiting for the child first would never end.
    for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // This exit code leads to a skipped test; the other failures leave *unavailable as it was, so
    // the caller fails.
    if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotBecomeNobody)
    {
        *problem = "root here may not take another user's identity";
        *unavailable = true;
        return std::nullopt;
    }
    // An end by a signal counts here too, not just a nonzero exit code.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    {
        *problem = "the child ended with " + std::to_string(status);
        return std::nullopt;
    }
    return text;
}

// Root may write anywhere, so the folders an ordinary user may not write to or search are
// judged by one. The run of each refused entry must fail as the plan said.
TEST(FusePlanTest, FoldersTheUserMayNotRenameIn)
{
    const CTempFolder tmp;
    ASSERT_TRUE(tmp.IsValid());
    // The other user has to pass through this folder to reach those inside it.
    ASSERT_EQ(::chmod(tmp.Bytes().c_str(), 0755), 0);
    tmp.AddFolder("open");
    tmp.AddFolder("locked");
    tmp.AddFolder("hidden");
    tmp.AddFolder("shared");
    tmp.AddFile("open/a");
    tmp.AddFile("open/b");
    tmp.AddFile("open/e");
    tmp.AddFile("locked/c");
    tmp.AddFile("hidden/d");
    // As in /tmp: anyone may make files there, and rename only their own. Only root can
    // give the child a file of another user.
    const bool root = ::geteuid() == 0;
    tmp.AddFile("shared/mine");
    tmp.AddFile("shared/theirs");
    if (root)
    {
        // theirs is left with root, so the child meets one file of its own and one that is not.
        ASSERT_EQ(::chown(tmp.BytesOf("shared/mine").c_str(), 65534, 65534), 0);
    }
    const auto mode = [&tmp](const char* name, mode_t bits)
    { return ::chmod(tmp.BytesOf(name).c_str(), bits) == 0; };
    // locked lacks the write bit; hidden has it but lacks the search bit, so the names in it
    // cannot be reached; shared has the sticky bit. The files are added before this, since an
    // ordinary user could not add them to locked or hidden afterwards.
    ASSERT_TRUE(mode("open", 0777) && mode("locked", 0555) && mode("hidden", 0666) &&
                mode("shared", 01777));
    const std::string locked = tmp.BytesOf("locked");
    const std::string hidden = tmp.BytesOf("hidden");
    // The first three stay in their folder, the next two move from open into a folder that refuses
    // them, which has its own wording, and the last is the child's own file in the sticky folder.
    Renames renames = {
        {tmp.BytesOf("open/a"), tmp.BytesOf("open/a2")},
        {tmp.BytesOf("locked/c"), tmp.BytesOf("locked/c2")},
        {tmp.BytesOf("hidden/d"), tmp.BytesOf("hidden/d2")},
        {tmp.BytesOf("open/b"), tmp.BytesOf("locked/b")},
        {tmp.BytesOf("open/e"), tmp.BytesOf("hidden/e")},
        {tmp.BytesOf("shared/mine"), tmp.BytesOf("shared/mine2")},
    };
    // Without root, theirs would belong to the same user as mine and could be renamed, so it is
    // judged only as root.
    if (root)
        renames.emplace_back(tmp.BytesOf("shared/theirs"), tmp.BytesOf("shared/theirs2"));
    std::string problem;
    bool unavailable = false;
    const auto judged = JudgeAsAnOrdinaryUser(renames, &problem, &unavailable);
    // Put back before the ways out below, so that an ordinary user too can list and clear these
    // folders.
    ASSERT_TRUE(mode("hidden", 0755) && mode("locked", 0755));
    if (unavailable)
        GTEST_SKIP() << problem;
    ASSERT_TRUE(judged) << problem;
    // Builds the same text as Judge, with 1 for a run that fails; the two formats have to change
    // together.
    const auto line = [](RenameStatus status, bool runFails, const std::string& reason)
    { return std::to_string(status) + (runFails ? " 1 " : " 0 ") + reason + "\n"; };
    std::string expected = line(StatusOK, false, "") +
                           line(StatusBadName, true, "No permission to rename files in " + locked) +
                           line(StatusBadName, true, "No permission to rename files in " + hidden) +
                           line(StatusBadName, true, "No permission to move files into " + locked) +
                           line(StatusBadName, true, "No permission to move files into " + hidden) +
                           line(StatusOK, false, "");
    if (root)
        expected +=
            line(StatusBadName, true,
                 "No permission to rename another user's files in " + tmp.BytesOf("shared"));
    EXPECT_EQ(*judged, expected);
    EXPECT_EQ(tmp.Names("locked"), Names{"c"});
    EXPECT_EQ(tmp.Names("hidden"), Names{"d"});
    // Of the files in open only a moved; b and e stayed because their target folders refused them.
    EXPECT_EQ(tmp.Names("open"), (Names{"a2", "b", "e"}));
    EXPECT_EQ(tmp.Names("shared"), (Names{"mine2", "theirs"}));
}

// A mount that is read-only refuses root as well.
TEST(FusePlanTest, AReadOnlyMount)
{
    const CTempFolder tmp;
    ASSERT_TRUE(tmp.IsValid());
    tmp.AddFolder("files");
    tmp.AddFolder("view");
    tmp.AddFile("files/a");
    const std::string view = tmp.BytesOf("view");
    // Mounting takes a privilege, so the test is skipped where the call is refused.
    if (::mount(tmp.BytesOf("files").c_str(), view.c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "cannot bind a folder here: " << std::strerror(errno);
    // Declared after tmp and view, so it is destroyed before them: the mount is gone before the
    // folder under it goes, and the path it refers to is still there.
    struct Unmount
    {
        const std::string& m_path;
        ~Unmount() { ::umount2(m_path.c_str(), MNT_DETACH); }
    } unmount{view};
    // A bind mount gets its read-only flag from a second call that remounts it; the call that
    // makes the bind would ignore MS_RDONLY.
    ASSERT_EQ(::mount(nullptr, view.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);
    // The path goes through view. The same folder under files is not read-only, so the refusal
    // comes from the mount and not from the folder's mode.
    const auto plan = Plan({{view + "/a", view + "/b"}});
    ASSERT_EQ(plan.size(), 1u);
    EXPECT_EQ(plan[0].m_status, StatusBadName);
    EXPECT_EQ(plan[0].m_strReason.ToUtf8(),
              "The folder " + view + " is on a file system that is read-only");
    EXPECT_EQ(RunAlone(plan[0]).m_nFailed, 0);
    EXPECT_EQ(tmp.Names("files"), Names{"a"});
}

// The kernel's own file systems rename nothing, whoever asks.
TEST(FusePlanTest, FileSystemsThatRenameNothing)
{
    struct Case
    {
        const char* from;
        const char* to;
        // The f_type that statfs must report before the case is tried.
        unsigned long type;
        const char* reason;
    };
    const Case cases[] = {
        {"/proc/self/comm", "/proc/self/comm2", PROC_SUPER_MAGIC,
         "This file system (proc) renames no files"},
        {"/sys/kernel/uevent_seqnum", "/sys/kernel/uevent_seqnum2", SYSFS_MAGIC,
         "This file system (sysfs) renames no files"},
    };
    int tried = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.from);
        struct statfs fileSystem;
        struct stat status;
        // Something else may be mounted at the path, or the file may be absent, which would give
        // another reason; such a case is passed over.
        if (::statfs(c.from, &fileSystem) != 0 ||
            static_cast<unsigned long>(fileSystem.f_type) != c.type ||
            ::lstat(c.from, &status) != 0)
            continue;
        // Counted so that a test in which no case could be tried is shown as skipped and not as
        // passed.
        ++tried;
        const auto plan = Plan({{c.from, c.to}});
        ASSERT_EQ(plan.size(), 1u);
        EXPECT_EQ(plan[0].m_status, StatusBadName);
        EXPECT_EQ(plan[0].m_strReason.ToUtf8(), c.reason);
        EXPECT_EQ(RunAlone(plan[0]).m_nFailed, 0);
    }
    if (tried == 0)
        GTEST_SKIP() << "neither /proc nor /sys is mounted here";
}

} // namespace
