/*
 * Runs RunRenames on real files in temporary folders and compares the result with what the folders
 * then hold. Tests give it either files, a scope and rules, or a finished plan; several plan first
 * and then change the folder, so that the run meets a state the plan did not see. A result holds
 * the zero-based index of the entry where the run ended, or -1 when it got through, along with the
 * error text and a flag for a requested stop. Moves made before that entry stay made, and later
 * entries are left alone.
 */
#include "rename/RenameRun.h"

#include "files/FileSystemCalls.h"
#include "files/Files.h"
#include "rename/RenamePlan.h"
#include "rules/CaseRule.h"
#include "rules/RuleList.h"
#include "tests/support/FileSystemCallsGuard.h"
#include "tests/support/PathMapRule.h"
#include "tests/support/TempFolder.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <stop_token>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{

using Names = std::vector<std::string>;

// Takes the expected text from strerror for the same errno value, so the tests compare error codes
// without fixing the system's wording.
CString SystemText(int code)
{
    return CString::FromUtf8(std::strerror(code));
}

// GoogleTest builds a new fixture object for each test, so each one starts with an m_tmp of its
// own and no names left by another test.
class RenameRunTest : public ::testing::Test
{
protected:
    // Files named in the temporary folder, in this order.
    CStringList Files(const Names& names) const
    {
        CStringList files;
        for (const std::string& name : names)
            files.AddTail(m_tmp.PathOf(name));
        return files;
    }

    // Under ScopeNameExt: gives each listed name its new name.
    static CRuleList NameRules(const std::map<std::string, std::string>& renames)
    {
        return PathMapRules(renames);
    }

    CTempFolder m_tmp;
};

TEST_F(RenameRunTest, MovesEveryFile)
{
    m_tmp.AddFile("a.txt", "A");
    m_tmp.AddFile("b.txt", "B");
    m_tmp.AddFile("c.txt", "C");
    const CStringList files = Files({"a.txt", "b.txt", "c.txt"});
    CRuleList rules;
    rules.Add(std::make_unique<CCaseRule>(CaseUpper));
    ASSERT_TRUE(PlanIsAllOK(PlanRenames(files, ScopeName, rules)));

    // The plan checked above is not passed on: this overload gets the same files, scope and rules
    // and works from those.
    const RenameRunResult result = RunRenames(files, ScopeName, rules);
    // Success has to be -1, because 0 already means that the first file failed.
    EXPECT_EQ(result.m_nFailed, -1);
    EXPECT_EQ(result.m_strError, CString());
    EXPECT_EQ(m_tmp.Names(), (Names{"A.txt", "B.txt", "C.txt"}));
    EXPECT_EQ(m_tmp.Content("A.txt"), "A");
    EXPECT_EQ(m_tmp.Content("C.txt"), "C");
}

// The list order b, a, c differs from the alphabetical one, and both b and a want the name t.
// Whichever goes first gets it, so t holding "B" proves that the list order was followed. Then a
// finds t taken and the run ends at index 1.
TEST_F(RenameRunTest, MovesInFileSetOrderAndStopsAtTheFirstFailure)
{
    m_tmp.AddFile("b", "B");
    m_tmp.AddFile("a", "A");
    m_tmp.AddFile("c", "C");
    const CRuleList rules = NameRules({{"a", "t"}, {"b", "t"}, {"c", "u"}});
    const RenameRunResult result = RunRenames(Files({"b", "a", "c"}), ScopeNameExt, rules);
    EXPECT_EQ(result.m_nFailed, 1);
    EXPECT_EQ(result.m_strError, SystemText(EEXIST));
    EXPECT_EQ(m_tmp.Names(), (Names{"a", "c", "t"})); // c was not tried
    EXPECT_EQ(m_tmp.Content("t"), "B");
    EXPECT_EQ(m_tmp.Content("a"), "A");
}

TEST_F(RenameRunTest, TargetMadeAfterThePlanIsNeverReplaced)
{
    m_tmp.AddFile("a", "A");
    m_tmp.AddFile("b", "B");
    m_tmp.AddFile("c", "C");
    const CStringList files = Files({"a", "b", "c"});
    const CRuleList rules = NameRules({{"a", "a1"}, {"b", "b1"}, {"c", "c1"}});
    ASSERT_TRUE(PlanIsAllOK(PlanRenames(files, ScopeNameExt, rules)));
    // Added after the plan was found all OK, so only the run itself can notice that b1 is taken.
    // The move of a to a1 comes before the clash and is not undone.
    m_tmp.AddFile("b1", "someone else's");

    const RenameRunResult result = RunRenames(files, ScopeNameExt, rules);
    EXPECT_EQ(result.m_nFailed, 1);
    EXPECT_EQ(result.m_strError, SystemText(EEXIST));
    EXPECT_EQ(m_tmp.Names(), (Names{"a1", "b", "b1", "c"}));
    EXPECT_EQ(m_tmp.Content("a1"), "A");
    EXPECT_EQ(m_tmp.Content("b"), "B");
    EXPECT_EQ(m_tmp.Content("b1"), "someone else's");
}

TEST_F(RenameRunTest, FailuresStopWithTheSystemsText)
{
    struct Case
    {
        const char* what;
        std::string newName; // for b, the second of three files
        // Changes the folder between plan and run. Rows without a change give nullptr, which makes
        // an empty std::function; calling that would throw, hence the test before the call.
        std::function<void(const CTempFolder&)> afterPlan;
        int error;
        bool refusedByPlan = false; // the run meets it only when asked without a plan
    };
    // Each row makes b, at index 1, fail for another reason. A 300-byte name is over the usual
    // Linux limit of 255 bytes. The second link matters because a plain POSIX rename between two
    // links to one file reports success and does nothing, while the run has to report EEXIST. A
    // dangling link also counts as a taken name, although its target does not exist.
    const Case cases[] = {
        {"target folder missing", "no-folder/b", nullptr, ENOENT, true},
        {"name too long", std::string(300, 'n'), nullptr, ENAMETOOLONG, true},
        {"file vanished", "b2", [](const CTempFolder& t) { ::unlink(t.BytesOf("b").c_str()); },
         ENOENT},
        {"second link of the same file", "b-link",
         [](const CTempFolder& t) { ::link(t.BytesOf("b").c_str(), t.BytesOf("b-link").c_str()); },
         EEXIST},
        {"dangling link", "dangling", [](const CTempFolder& t) { t.AddLink("dangling", "none"); },
         EEXIST},
        {"folder", "folder", [](const CTempFolder& t) { t.AddFolder("folder"); }, EEXIST},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A folder for each row, because a row leaves a2 behind and that would block the move of a
        // in the next one.
        const CTempFolder tmp;
        tmp.AddFile("a", "A");
        tmp.AddFile("b", "B");
        tmp.AddFile("c", "C");
        const CStringList files = {tmp.PathOf("a"), tmp.PathOf("b"), tmp.PathOf("c")};
        const CRuleList rules = NameRules({{"a", "a2"}, {"b", c.newName}, {"c", "c2"}});
        const auto plan = PlanRenames(files, ScopeNameExt, rules);
        // An ASSERT leaves the whole test function, so one wrong plan also ends the rows after it.
        ASSERT_EQ(PlanIsAllOK(plan), !c.refusedByPlan);
        if (c.refusedByPlan)
        {
            EXPECT_EQ(plan[1].m_status, StatusBadName);
        }
        if (c.afterPlan)
            c.afterPlan(tmp);

        // Runs even when the plan refused b: this overload can be called without a plan, and the
        // error then has to come from the system.
        const RenameRunResult result = RunRenames(files, ScopeNameExt, rules);
        EXPECT_EQ(result.m_nFailed, 1);
        EXPECT_EQ(result.m_strError, SystemText(c.error));
        EXPECT_EQ(tmp.Content("a2"), "A");
        EXPECT_EQ(tmp.Content("c"), "C");
        EXPECT_FALSE(PathExists(tmp.PathOf("c2")));
        // In the row where b is unlinked there is nothing left to read; in the others b must still
        // have its content.
        if (PathExists(tmp.PathOf("b")))
        {
            EXPECT_EQ(tmp.Content("b"), "B");
        }
    }
}

TEST_F(RenameRunTest, FailureOnTheFirstFileChangesNothing)
{
    m_tmp.AddFile("a", "A");
    m_tmp.AddFile("b", "B");
    const Names before = m_tmp.Names();
    // The folder "missing" does not exist and the run must not create it. The failure at index 0
    // comes before any move, so the names afterwards equal those taken before.
    const CRuleList rules = NameRules({{"a", "missing/a"}, {"b", "b2"}});
    const RenameRunResult result = RunRenames(Files({"a", "b"}), ScopeNameExt, rules);
    EXPECT_EQ(result.m_nFailed, 0);
    EXPECT_EQ(result.m_strError, SystemText(ENOENT));
    EXPECT_EQ(m_tmp.Names(), before);
}

TEST_F(RenameRunTest, MovesIntoOtherFoldersAndRenamesFolders)
{
    m_tmp.AddFile("a.txt", "A");
    m_tmp.AddFolder("sub");
    m_tmp.AddFolder("photos");
    m_tmp.AddFile("photos/p.jpg");
    const CRuleList rules = NameRules({{"a.txt", "sub/a.txt"}, {"photos", "pictures"}});
    const CStringList files = Files({"a.txt", "photos"});
    ASSERT_TRUE(PlanIsAllOK(PlanRenames(files, ScopeNameExt, rules)));
    EXPECT_EQ(RunRenames(files, ScopeNameExt, rules).m_nFailed, -1);
    // Names() gives the top level only: a.txt has gone into sub, and photos has become pictures.
    // The file inside the folder was not in the list and moves along with it.
    EXPECT_EQ(m_tmp.Names(), (Names{"pictures", "sub"}));
    EXPECT_EQ(m_tmp.Content("sub/a.txt"), "A");
    EXPECT_EQ(m_tmp.Names("pictures"), Names{"p.jpg"});
}

TEST_F(RenameRunTest, NamesThatAreNotUtf8KeepTheirBytes)
{
    m_tmp.AddFolder("in");
    m_tmp.AddFile("in/caf\xE9.txt", "1");
    m_tmp.AddFile("in/\xFF\xFE.dat", "2");
    const CStringList files = ListFolderFiles(m_tmp.PathOf("in"));
    ASSERT_EQ(files.GetCount(), 2);
    CRuleList rules;
    rules.Add(std::make_unique<CCaseRule>(CaseUpper)); // raw bytes by their Windows-1252 pairs
    ASSERT_TRUE(PlanIsAllOK(PlanRenames(files, ScopeName, rules)));

    EXPECT_EQ(RunRenames(files, ScopeName, rules).m_nFailed, -1);
    // With CaseUpper the byte E9 becomes C9, FF becomes 9F and FE becomes DE. The extensions stay
    // in lower case because ScopeName leaves them out. Any detour through replacement characters
    // would lose these bytes.
    EXPECT_EQ(m_tmp.Names("in"), (Names{"CAF\xC9.txt", "\x9F\xDE.dat"}));
    EXPECT_EQ(m_tmp.Content("in/CAF\xC9.txt"), "1");
    EXPECT_EQ(m_tmp.Content("in/\x9F\xDE.dat"), "2");
}

// Old and new name differ in nothing but case. The plan must not take that for a clash, and
// afterwards only the lower-case name may be listed.
TEST_F(RenameRunTest, CaseOnlyRename)
{
    m_tmp.AddFile("Report.txt", "R");
    const CStringList files = Files({"Report.txt"});
    CRuleList rules;
    rules.Add(std::make_unique<CCaseRule>(CaseLower));
    ASSERT_TRUE(PlanIsAllOK(PlanRenames(files, ScopeName, rules)));
    EXPECT_EQ(RunRenames(files, ScopeName, rules).m_nFailed, -1);
    EXPECT_EQ(m_tmp.Names(), Names{"report.txt"});
    EXPECT_EQ(m_tmp.Content("report.txt"), "R");
}

// The run over a plan moves each entry to the plan's new path; the rules are not asked again.
TEST_F(RenameRunTest, RunOverAPlanMovesToThePlansNewPaths)
{
    m_tmp.AddFile("a", "A");
    m_tmp.AddFolder("dir");
    m_tmp.AddFile("dir/in", "I");
    m_tmp.AddFolder("sub");
    // Written by hand instead of by PlanRenames, so the new paths can come from nowhere else. One
    // entry moves a file into another folder, the other renames a folder that has a file in it.
    const CRenamePlan plan = {
        {StatusOK, m_tmp.PathOf("a"), m_tmp.PathOf("sub/a2"), {}},
        {StatusOK, m_tmp.PathOf("dir"), m_tmp.PathOf("folder"), {}},
    };
    const RenameRunResult result = RunRenames(plan);
    EXPECT_EQ(result.m_nFailed, -1);
    EXPECT_FALSE(result.m_bStopped);
    EXPECT_EQ(m_tmp.Names(), (Names{"folder", "sub"}));
    EXPECT_EQ(m_tmp.Content("sub/a2"), "A");
    EXPECT_EQ(m_tmp.Content("folder/in"), "I");
}

// The progress callback asks for the stop, which fixes the exact moment without threads or timing.
// The run has to look at the token after the callback and before the move: with stopBefore 2, a
// and b are moved, the callback for c asks for the stop, and c keeps its name.
TEST_F(RenameRunTest, RunOverAPlanStopsBetweenMovesWhenAskedAndAtTheFirstFailure)
{
    struct Case
    {
        const char* what;
        int stopBefore; // the move before which a stop is asked for; -1 for none
        bool taken;     // c's new name is taken after the plan
        // For a stopped run this is the index of the first entry not moved, so only the stopped
        // flag tells a stop from a failure.
        int failed;
        bool stopped;
        Names names;
    };
    // In the last row the move of c fails at index 2, so the callback that would ask for a stop at
    // 3 is not reached and the flag stays false.
    const Case cases[] = {
        {"stopped before the first move", 0, false, 0, true, {"a", "b", "c", "d"}},
        {"stopped part-way", 2, false, 2, true, {"a2", "b2", "c", "d"}},
        {"not stopped", -1, false, -1, false, {"a2", "b2", "c2", "d2"}},
        {"a failure before the stop", 3, true, 2, false, {"a2", "b2", "c", "c2", "d"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const CTempFolder tmp;
        for (const char* name : {"a", "b", "c", "d"})
            tmp.AddFile(name, name);
        const CStringList files = {tmp.PathOf("a"), tmp.PathOf("b"), tmp.PathOf("c"),
                                   tmp.PathOf("d")};
        const auto plan = PlanRenames(
            files, ScopeNameExt, NameRules({{"a", "a2"}, {"b", "b2"}, {"c", "c2"}, {"d", "d2"}}));
        ASSERT_TRUE(PlanIsAllOK(plan));
        // Must come after PlanRenames, or the plan would see the taken name and the assertion on
        // it would fail.
        if (c.taken)
            tmp.AddFile("c2", "someone else's");

        std::stop_source stop;
        std::vector<std::pair<std::size_t, CString>> calls;
        RenameRunOptions options;
        options.m_stop = stop.get_token();
        // Captures calls, stop and c by reference, so they have to outlive the run. A stopBefore
        // of -1 matches no count, since done starts at 0.
        options.m_progress = [&](std::size_t done, std::size_t total, const CString& current)
        {
            EXPECT_EQ(total, 4u);
            calls.emplace_back(done, current);
            if (static_cast<int>(done) == c.stopBefore)
                stop.request_stop();
        };
        const RenameRunResult result = RunRenames(plan, options);
        EXPECT_EQ(result.m_nFailed, c.failed);
        EXPECT_EQ(result.m_bStopped, c.stopped);
        // A stop is not an error and leaves the text empty.
        EXPECT_EQ(result.m_strError, c.taken ? SystemText(EEXIST) : CString());
        EXPECT_EQ(tmp.Names(), c.names);
        // Once before each move tried, with the file that moves next.
        const std::size_t tried = c.failed < 0 ? 4 : static_cast<std::size_t>(c.failed) + 1;
        // Failing or stopping at index 2 means three calls, for 0, 1 and 2; a full run means four.
        // This is an ASSERT because the loop below uses the call index to reach into files.
        ASSERT_EQ(calls.size(), tried);
        for (std::size_t i = 0; i < calls.size(); ++i)
        {
            EXPECT_EQ(calls[i].first, i);
            EXPECT_EQ(calls[i].second, files[static_cast<int>(i)]);
        }
        if (c.taken)
        {
            EXPECT_EQ(tmp.Content("c2"), "someone else's");
        }
    }
}

// A folder that is not on the temporary folder's file system, or empty when none is found.
std::string OtherFileSystem(const std::string& than)
{
    struct stat here;
    if (::stat(than.c_str(), &here) != 0)
        return {};
    const std::string candidates[] = {"/dev/shm", "/run/user/" + std::to_string(::getuid()),
                                      "/var/tmp", "/run", "/tmp"};
    for (const std::string& candidate : candidates)
    {
        struct stat there;
        // The device number tells file systems apart, and is read only once stat has filled the
        // structure. Write access is needed because the test makes a folder there.
        if (::stat(candidate.c_str(), &there) == 0 && there.st_dev != here.st_dev &&
            ::access(candidate.c_str(), W_OK) == 0)
            return candidate;
    }
    return {};
}

TEST_F(RenameRunTest, MoveAcrossFileSystemsFailsAndCopiesNothing)
{
    const std::string parent = OtherFileSystem(m_tmp.Bytes());
    if (parent.empty())
        GTEST_SKIP() << "no second file system to move to";
    const CTempFolder other(parent);
    m_tmp.AddFile("a", "A");
    CRuleList rules;
    // Keys and values are full paths, to match ScopeFullPath, under which the rule is given the
    // whole path.
    rules.Add(std::make_unique<CPathMapRule>(
        std::map<CString, CString>{{m_tmp.PathOf("a"), other.PathOf("a")}}));

    const auto plan = PlanRenames(Files({"a"}), ScopeFullPath, rules);
    EXPECT_EQ(plan[0].m_status, StatusBadName);
    EXPECT_EQ(plan[0].m_strReason, "The folder " + CString::FromUtf8(other.Bytes()) +
                                       " is on another file system; files are never copied");

    // Asked again without the plan's refusal, so the move reaches the system and fails with EXDEV.
    // The file must stay where it was and the other folder must stay empty.
    const RenameRunResult result = RunRenames(Files({"a"}), ScopeFullPath, rules);
    EXPECT_EQ(result.m_nFailed, 0);
    EXPECT_EQ(result.m_strError, SystemText(EXDEV));
    EXPECT_EQ(m_tmp.Content("a"), "A");
    EXPECT_EQ(other.Names(), Names{});
}

// Has the signature of renameat2 and fails as that call does on a file system without support for
// the flag: -1 with errno set to EINVAL.
int RefuseFlag(int, const char*, int, const char*, unsigned int)
{
    errno = EINVAL;
    return -1;
}

TEST_F(RenameRunTest, FileSystemThatRefusesNoReplace)
{
    m_tmp.AddFile("a", "A");
    m_tmp.AddFolder("dir");
    m_tmp.AddFile("b", "B");
    m_tmp.AddFile("taken", "T");
    m_tmp.AddFile("c", "C");
    FileSystemCalls calls = SystemFileSystemCalls();
    // Only this entry is replaced; the rest of the table stays the system's own.
    calls.m_renameat2 = RefuseFlag;
    const CFileSystemCallsGuard guard(calls);
    const CRuleList rules = NameRules({{"a", "a2"}, {"dir", "dir2"}, {"b", "taken"}, {"c", "c2"}});

    const RenameRunResult result = RunRenames(Files({"a", "dir", "b", "c"}), ScopeNameExt, rules);
    // With renameat2 always refusing, a and dir must still get their new names some other way, for
    // a file as well as a folder. That other way must also respect an existing target: b stops at
    // index 2 and "taken" keeps its content.
    EXPECT_EQ(result.m_nFailed, 2);
    EXPECT_EQ(result.m_strError, SystemText(EEXIST));
    EXPECT_EQ(m_tmp.Names(), (Names{"a2", "b", "c", "dir2", "taken"}));
    EXPECT_EQ(m_tmp.Content("taken"), "T");
    EXPECT_EQ(m_tmp.Content("b"), "B");
}

} // namespace
