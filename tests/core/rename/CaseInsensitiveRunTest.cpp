/*
 * Plans and runs small batches on mounted file systems that take two spellings of a name for one
 * file. Each test gets a new mount with a folder in it, adds files there and asks the plan for its
 * verdict; two of the three then run the batch and read the folder back. The fixture first proves
 * that the mount really ignores case, since the expectations mean nothing otherwise.
 */
#include "files/Files.h"
#include "rename/RenamePlan.h"
#include "rename/RenameRun.h"
#include "rules/CaseRule.h"
#include "rules/RuleList.h"
#include "tests/support/FuseMount.h"
#include "tests/support/PathMapRule.h"
#include "tests/support/TempFolder.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <unistd.h>

// The test's parameter by name, in the output.
static void PrintTo(FuseKind kind, std::ostream* out)
{
    *out << CFuseMount::Name(kind);
}

namespace
{

using Names = std::vector<std::string>;

// Renames on the file systems that ignore letter case which users meet most: FAT and
// exFAT, as FUSE mounts them.
class CaseInsensitiveRunTest : public ::testing::TestWithParam<FuseKind>
{
protected:
    // A mount that cannot be had here skips the test; one that was tried and failed is a failure.
    // Both ways out of SetUp also keep the test body from running, so the bodies may use m_folder
    // unchecked.
    void SetUp() override
    {
        ASSERT_TRUE(m_outer.IsValid());
        m_mount.emplace(GetParam(), m_outer.Bytes());
        if (m_mount->GetState() == CFuseMount::Unavailable)
            GTEST_SKIP() << m_mount->Problem();
        ASSERT_TRUE(m_mount->IsMounted()) << m_mount->Problem();
        m_folder.emplace(m_mount->Path());
        ASSERT_TRUE(m_folder->IsValid());
        // Created as Probe and looked up as pROBE, it is found only where case is ignored. It is
        // removed again so that Names() lists just what a test adds.
        m_folder->AddFile("Probe");
        ASSERT_TRUE(PathExists(m_folder->PathOf("pROBE")))
            << CFuseMount::Name(GetParam()) << " should ignore letter case";
        ::unlink(m_folder->BytesOf("Probe").c_str());
    }

    CStringList Files(const Names& names) const
    {
        CStringList files;
        for (const std::string& name : names)
            files.AddTail(m_folder->PathOf(name));
        return files;
    }

    // The order matters: members are destroyed from last to first, so the folder inside the mount
    // goes before the mount, and the mount before the folder that holds it.
    CTempFolder m_outer;
    std::optional<CFuseMount> m_mount;
    std::optional<CTempFolder> m_folder; // inside the mounted file system
};

TEST_P(CaseInsensitiveRunTest, CaseOnlyRename)
{
    m_folder->AddFile("Report.txt", "R");
    const CStringList files = Files({"Report.txt"});
    CRuleList rules;
    rules.Add(std::make_unique<CCaseRule>(CaseLower));
    ASSERT_TRUE(PlanIsAllOK(PlanRenames(files, ScopeName, rules))); // found, but itself

    const RenameRunResult result = RunRenames(files, ScopeName, rules);
    // m_nFailed is the index of the entry at which the run stopped, or -1 when it made every move.
    EXPECT_EQ(result.m_nFailed, -1) << result.m_strError.ToUtf8();
    // A lookup of report.txt would succeed even if nothing had been renamed, so the spelling is
    // read from the folder's listing.
    EXPECT_EQ(m_folder->Names(), Names{"report.txt"});
    EXPECT_EQ(m_folder->Content("report.txt"), "R");
}

TEST_P(CaseInsensitiveRunTest, NewNamesThatDifferOnlyInCaseStopAtTheSecond)
{
    m_folder->AddFile("a.txt", "A");
    m_folder->AddFile("b.txt", "B");
    const CStringList files = Files({"a.txt", "b.txt"});
    CRuleList rules;
    rules.Add(std::make_unique<CPathMapRule>(
        std::map<CString, CString>{{"a.txt", "X.txt"}, {"b.txt", "x.txt"}}));
    // The plan refuses what the run, given the batch all the same, stops at.
    const auto plan = PlanRenames(files, ScopeNameExt, rules);
    ASSERT_EQ(plan.size(), 2u);
    EXPECT_EQ(plan[0].m_status, StatusConflict);
    EXPECT_EQ(plan[0].m_strReason, CString("A later file in the list gets the same new name in "
                                           "other letter case, and this folder ignores case"));

    const RenameRunResult result = RunRenames(files, ScopeNameExt, rules);
    // a.txt is X.txt by then, so x.txt already exists for entry 1. The run stops without
    // overwriting it and leaves the first move made.
    EXPECT_EQ(result.m_nFailed, 1);
    EXPECT_EQ(result.m_strError.ToUtf8(), std::strerror(EEXIST));
    EXPECT_EQ(m_folder->Names(), (Names{"X.txt", "b.txt"}));
    EXPECT_EQ(m_folder->Content("X.txt"), "A");
    EXPECT_EQ(m_folder->Content("b.txt"), "B");
}

TEST_P(CaseInsensitiveRunTest, PlanFindsAnotherFileSpelledInOtherCase)
{
    m_folder->AddFile("a.txt");
    m_folder->AddFile("B.txt");
    CRuleList rules;
    // With ScopeName the rule is given names without their extension, so a.txt is looked up as a
    // and becomes b.txt.
    rules.Add(std::make_unique<CPathMapRule>(std::map<CString, CString>{{"a", "b"}}));
    const auto plan = PlanRenames(Files({"a.txt", "B.txt"}), ScopeName, rules);
    ASSERT_EQ(plan.size(), 2u);
    // B.txt is in the batch and keeps its name, which is the new name of a.txt there.
    EXPECT_EQ(plan[0].m_status, StatusConflict);
    EXPECT_EQ(plan[0].m_strReason.ToUtf8(), "A later file in the list gets the same new name in "
                                            "other letter case, and this folder ignores case");
    // Outside the list, it is a file on the disk.
    const auto alone = PlanRenames(Files({"a.txt"}), ScopeName, rules);
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_EQ(alone[0].m_status, StatusExisting);
}

// gtest takes only letters, digits and underscores in these names, and they must differ.
INSTANTIATE_TEST_SUITE_P(FuseFileSystems, CaseInsensitiveRunTest,
                         ::testing::Values(FuseKind::Fat, FuseKind::Exfat),
                         [](const ::testing::TestParamInfo<FuseKind>& info)
                         { return info.param == FuseKind::Fat ? "fusefat" : "exfat"; });

} // namespace
