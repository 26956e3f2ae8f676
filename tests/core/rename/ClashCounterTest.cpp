/*
 * Checks how files that would get the same new name are told apart by a number. The pattern check
 * and the place of the number are tried on the counter directly; the other tests go through
 * PlanIn, which turns short names into paths in a real folder and plans them with the counter
 * switched on. Files are on the disk before the plan is made, because the counter also looks at
 * what is there. Two tests then run the plan and read the contents back, to see that no file was
 * lost or mixed up with another.
 */
#include "rename/ClashCounter.h"

#include "rename/RenamePlan.h"
#include "rename/RenameRun.h"
#include "tests/support/FuseMount.h"
#include "tests/support/PathMapRule.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace
{

using Names = std::vector<std::string>;
using Renames = std::vector<std::pair<std::string, std::string>>; // names in one folder

// Both texts begin with N, by which ClashesAreNumbered below tells a numbered entry from one with
// another reason.
const char* const kInBatch =
    "Numbered: an earlier file in the list gets this name without the number";
const char* const kOnDisk =
    "Numbered: another file or folder already has this name without the number";

// The batch as the rules would name it, in a real folder, settled by the counter.
CRenamePlan PlanIn(const CTempFolder& folder, const Renames& renames, const char* pattern,
                   int workers = 0)
{
    CStringList files;
    Renames paths;
    for (const auto& [from, to] : renames)
    {
        files.AddTail(folder.PathOf(from));
        // An empty new name stays empty. Joined to the folder it would be a path, and the case of
        // a name that is no name could not be tried.
        paths.emplace_back(folder.BytesOf(from), to.empty() ? "" : folder.BytesOf(to));
    }
    RenamePlanOptions options;
    options.m_clashes = ClashesCounter;
    options.m_strCounter = pattern;
    options.m_nWorkers = workers;
    return PlanRenames(files, ScopeFullPath, PathMapRules(paths), options);
}

// The new names of the plan, without the folder.
Names NewNames(const CRenamePlan& plan)
{
    Names names;
    for (const RenamePlanEntry& entry : plan)
    {
        const std::string path = entry.m_strNewPath.ToUtf8();
        // "/d/IMG (2).jpg" gives "IMG (2).jpg". Without a slash rfind gives npos, and npos + 1 is
        // 0, so an empty path gives an empty name and does not throw.
        names.push_back(path.substr(path.rfind('/') + 1));
    }
    return names;
}

TEST(ClashCounterTest, PatternsAreCheckedAsTyped)
{
    const char* needsD = "The counter needs %d where the number goes";
    const char* afterPercent = "After % the counter takes d, 0d or a width: %d, %3d, %03d";
    // An empty reason means that the pattern is accepted. A width is a single digit, with or
    // without a 0 before it: %3d and %02d pass, while %10d is refused. A second % is refused with
    // a d after it, as in %d%d, or with nothing, as in %d%.
    const std::pair<const char*, const char*> cases[] = {
        {" (%d)", ""},
        {"_%02d", ""},
        {"%d", ""},
        {"-%3d", ""},
        {"%0d", ""},
        {"", needsD},
        {"_", needsD},
        {"%", afterPercent},
        {"%x", afterPercent},
        {"%02", afterPercent},
        {"%10d", afterPercent},
        {"%-2d", afterPercent},
        {"%d%d", "The counter takes one %d and no other %"},
        {"%d%", "The counter takes one %d and no other %"},
        {"/%d", "The counter may not hold \"/\""},
        {"%d?", "The counter may not hold \"?\""},
    };
    for (const auto& [pattern, reason] : cases)
    {
        SCOPED_TRACE(pattern);
        const std::string found = CClashCounter::CheckPattern(pattern).ToUtf8();
        EXPECT_EQ(found, reason);
    }
}

TEST(ClashCounterTest, TheNumberGoesBeforeTheExtension)
{
    // The number goes before the last dot of the last path part, unless that dot is the part's
    // first character. One literal is split before b because b is a hex digit and would be read as
    // part of the escape; in the literal after it the dot ends the escape by itself.
    const std::pair<const char*, const char*> cases[] = {
        {"/d/IMG.jpg", "/d/IMG (2).jpg"},
        {"/d/IMG_0001.jpg", "/d/IMG_0001 (2).jpg"}, // a number in the name stays as it is
        {"/d/archive.tar.gz", "/d/archive.tar (2).gz"},
        {"/d/README", "/d/README (2)"},
        {"/d/.profile", "/d/.profile (2)"},
        {"/d.x/file", "/d.x/file (2)"},
        {"/d/a.b\\c", "/d/a.b\\c (2)"}, // the rules take '\' for a folder's end
        // Packed, U+1700 ends in the byte of '.', U+1780 in that of '/'.
        {"/d/a\xE1\x9C\x80" "b", "/d/a\xE1\x9C\x80" "b (2)"},
        {"/d/k\xE1\x9E\x80.txt", "/d/k\xE1\x9E\x80 (2).txt"},
    };
    const CClashCounter counter(" (%d)");
    for (const auto& [path, numbered] : cases)
        EXPECT_EQ(counter.Number(CString::FromUtf8(path), 2).ToUtf8(), numbered);
    // The width is a minimum: 7 becomes 07 under %02d, 123 stays whole, and %3d pads 4 with two
    // spaces.
    EXPECT_EQ(CClashCounter("_%02d").Number("/d/a.b", 7).ToUtf8(), "/d/a_07.b");
    EXPECT_EQ(CClashCounter("_%02d").Number("/d/a.b", 123).ToUtf8(), "/d/a_123.b");
    EXPECT_EQ(CClashCounter("-%3d").Number("/d/a.b", 4).ToUtf8(), "/d/a-  4.b");
    EXPECT_EQ(CClashCounter("%d").Number("/d/a.b", 10).ToUtf8(), "/d/a10.b");
}

// What each file of a batch is named, with what is already in its folder.
TEST(ClashCounterTest, ClashesAreNumbered)
{
    struct Case
    {
        const char* what;
        Names onDisk; // besides the batch's files
        // The old name and the name the rules would give, in list order.
        Renames renames;
        const char* pattern;
        // The planned names in the order of renames, not the folder's listing.
        Names after;
        std::vector<const char*> reasons; // of the numbered entries, "" elsewhere
    };
    // Numbers start at 2, and one is passed over if the name it makes is taken: by a file on the
    // disk, by a name the rules give elsewhere in the batch, even later, or by the old name of a
    // batch file, even one that moves away. So with IMG.jpg and IMG (2).jpg on the disk, a and b
    // get 3 and 4. A file that keeps its name wins over one that comes earlier in the list.
    const Case cases[] = {
        {"inside the batch",
         {},
         {{"a", "IMG.jpg"}, {"b", "IMG.jpg"}, {"c", "other.jpg"}, {"d", "IMG.jpg"}},
         " (%d)",
         {"IMG.jpg", "IMG (2).jpg", "other.jpg", "IMG (3).jpg"},
         {"", kInBatch, "", kInBatch}},
        {"with files on kOnDisk, numbered ones among them",
         {"IMG.jpg", "IMG (2).jpg"},
         {{"a", "IMG.jpg"}, {"b", "IMG.jpg"}},
         " (%d)",
         {"IMG (3).jpg", "IMG (4).jpg"},
         {kOnDisk, kInBatch}},
        {"a number already in the name",
         {},
         {{"a", "IMG_0001.jpg"}, {"b", "IMG_0001.jpg"}, {"c", "IMG_0002.jpg"}},
         "_%02d",
         {"IMG_0001.jpg", "IMG_0001_02.jpg", "IMG_0002.jpg"},
         {"", kInBatch, ""}},
        {"a number the rules gave another file is not given again",
         {},
         {{"a", "IMG.jpg"}, {"b", "IMG.jpg"}, {"c", "IMG (2).jpg"}},
         " (%d)",
         {"IMG.jpg", "IMG (3).jpg", "IMG (2).jpg"},
         {"", kInBatch, ""}},
        {"nor the old name of a file of the batch",
         {},
         {{"IMG (2).jpg", "x.jpg"}, {"a", "IMG.jpg"}, {"b", "IMG.jpg"}},
         " (%d)",
         {"x.jpg", "IMG.jpg", "IMG (3).jpg"},
         {"", "", kInBatch}},
        {"a file that keeps its name keeps it, wherever it is in the list",
         {},
         {{"a", "IMG.jpg"}, {"IMG.jpg", "IMG.jpg"}},
         " (%d)",
         {"IMG (2).jpg", "IMG.jpg"},
         {kInBatch, "The new name is the same as the old one"}},
        {"no number without a clash",
         {"b.jpg"},
         {{"a", "x.jpg"}, {"b", "y.jpg"}},
         " (%d)",
         {"x.jpg", "y.jpg"},
         {"", ""}},
        {"a name that is no name gets no number",
         {},
         {{"a", ""}, {"b", ""}},
         " (%d)",
         {"", ""},
         {"The new name is empty", "The new name is empty"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new folder for each case, so that the files of one cannot clash with those of the
        // next.
        const CTempFolder folder;
        ASSERT_TRUE(folder.IsValid());
        for (const std::string& name : c.onDisk)
            folder.AddFile(name);
        for (const auto& rename : c.renames)
            folder.AddFile(rename.first);
        const CRenamePlan plan = PlanIn(folder, c.renames, c.pattern);
        EXPECT_EQ(NewNames(plan), c.after);
        ASSERT_EQ(plan.size(), c.reasons.size());
        for (std::size_t i = 0; i < plan.size(); ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_EQ(plan.GetReason(i).ToUtf8(), c.reasons[i]);
            // A number settles the clash, so the entry stays OK although it has a reason. The
            // texts for an unchanged or an empty name begin with T and are passed over here, and
            // in an empty reason [0] is the closing zero byte.
            if (c.reasons[i][0] == 'N')
            {
                EXPECT_EQ(plan.GetStatus(i), StatusOK);
            }
        }
    }
}

// A name that a file of the batch gives up is free: the plan orders such moves, so the
// counter leaves the name as the rules made it.
TEST(ClashCounterTest, ANameThatAFileOfTheBatchMovesAwayFromIsNoClash)
{
    const CTempFolder folder;
    ASSERT_TRUE(folder.IsValid());
    folder.AddFile("IMG.jpg");
    folder.AddFile("a");
    // IMG.jpg is still on the disk while the plan is made, so a lookup alone would report a clash;
    // what decides is that entry 0 gives the name up.
    const CRenamePlan plan = PlanIn(folder, {{"IMG.jpg", "old.jpg"}, {"a", "IMG.jpg"}}, " (%d)");
    EXPECT_EQ(NewNames(plan), (Names{"old.jpg", "IMG.jpg"}));
    EXPECT_TRUE(plan.GetReason(1).ToUtf8().find("Numbered") == std::string::npos);
}

// Planned again, or by another number of workers, the batch gets the same names; and the
// names it gets are what the run makes, with nothing lost.
TEST(ClashCounterTest, ASecondPlanEqualsTheFirstAndTheRunMakesIt)
{
    const CTempFolder folder;
    ASSERT_TRUE(folder.IsValid());
    Renames renames;
    Names expected;
    for (int i = 0; i < 2000; ++i)
    {
        const std::string from = "f" + std::to_string(i);
        // Each file holds its old name, so its content tells after the run where it came from.
        folder.AddFile(from, from);
        // i / 3 puts three files on each name: f0, f1 and f2 on shot0.jpg. The last name,
        // shot666.jpg, gets only f1998 and f1999.
        renames.emplace_back(from, "shot" + std::to_string(i / 3) + ".jpg");
    }
    // Takes number 3 from outside the batch, so f2, the third on shot0.jpg, has to become shot0
    // (4).jpg.
    folder.AddFile("shot0 (3).jpg", "there");
    const CRenamePlan first = PlanIn(folder, renames, " (%d)", 1);
    // Nothing is renamed between these plans, so the disk gives the same answers each time.
    for (const int workers : {1, 4})
    {
        const CRenamePlan again = PlanIn(folder, renames, " (%d)", workers);
        ASSERT_EQ(again.size(), first.size());
        for (std::size_t i = 0; i < first.size(); ++i)
        {
            ASSERT_EQ(again.GetNewPath(i), first.GetNewPath(i)) << i;
            ASSERT_EQ(again.GetReason(i), first.GetReason(i)) << i;
        }
    }
    EXPECT_EQ(NewNames(first)[0], "shot0.jpg");
    EXPECT_EQ(NewNames(first)[1], "shot0 (2).jpg");
    EXPECT_EQ(NewNames(first)[2], "shot0 (4).jpg");
    EXPECT_EQ(NewNames(first)[3], "shot1.jpg");
    ASSERT_TRUE(PlanIsAllOK(first));
    ASSERT_EQ(RunRenames(first).m_nFailed, -1);
    // The 2000 files of the batch and the one that was there: a move that overwrote another file
    // would leave fewer.
    EXPECT_EQ(folder.Names().size(), 2001u);
    EXPECT_EQ(folder.Content("shot0 (3).jpg"), "there");
    EXPECT_EQ(folder.Content("shot0 (4).jpg"), "f2");
    EXPECT_EQ(folder.Content("shot666 (2).jpg"), "f1999");
}

// A number that makes the name too long for the folder is said so; the name is never cut.
TEST(ClashCounterTest, ANumberThatPassesTheNameLengthLimitIsABadName)
{
    const CTempFolder folder;
    ASSERT_TRUE(folder.IsValid());
    const std::string fits(251, 'n'); // with ".txt", the 255 bytes of a name here
    folder.AddFile(fits + ".txt");
    folder.AddFile("a");
    // 251 and 4 bytes fill the limit of 255, and " (2)" adds 4 more, which makes 259.
    const CRenamePlan plan = PlanIn(folder, {{"a", fits + ".txt"}}, " (%d)");
    ASSERT_EQ(plan.size(), 1u);
    EXPECT_EQ(plan.GetStatus(0), StatusBadName);
    EXPECT_EQ(NewNames(plan)[0], fits + " (2).txt");
    // The two reasons are joined: the length comes first, and the numbering follows in brackets
    // with a small n.
    EXPECT_EQ(plan.GetReason(0).ToUtf8(),
              "Longer than the 255 bytes a name may have here (numbered: another file or folder "
              "already has this name without the number)");
}

// Where the disk ignores case, names that differ only in case clash, with the batch and with
// what is there; the run then makes every numbered name beside what was there.
TEST(ClashCounterTest, ACaseInsensitiveDisk)
{
    const CTempFolder outer;
    ASSERT_TRUE(outer.IsValid());
    // The folder lies in the mount and the mount in outer. They are destroyed in the reverse of
    // this order, so the declarations must stay as they are.
    CFuseMount mount(FuseKind::Exfat, outer.Bytes());
    if (mount.GetState() == CFuseMount::Unavailable)
        GTEST_SKIP() << mount.Problem();
    ASSERT_TRUE(mount.IsMounted()) << mount.Problem();
    const CTempFolder folder(mount.Path());
    ASSERT_TRUE(folder.IsValid());
    folder.AddFile("IMG.jpg", "there");
    // Takes number 2 from img.JPG only because case is ignored, which is why a becomes img
    // (3).JPG.
    folder.AddFile("img (2).JPG", "there too");
    // b and c get names that differ only in case, so the later one is numbered. Report.txt changes
    // only its own case and keeps its new name, so d is numbered although it comes earlier in the
    // list.
    const Renames renames = {{"a", "img.JPG"},
                             {"b", "Photo.png"},
                             {"c", "PHOTO.PNG"},
                             {"d", "Report.txt"},
                             {"Report.txt", "report.txt"}};
    for (const auto& rename : renames)
        if (rename.first.size() == 1)
            folder.AddFile(rename.first, rename.first);
    folder.AddFile("Report.txt", "report");
    const CRenamePlan plan = PlanIn(folder, renames, " (%d)");
    EXPECT_EQ(NewNames(plan),
              (Names{"img (3).JPG", "Photo.png", "PHOTO (2).PNG", "Report (2).txt", "report.txt"}));
    EXPECT_EQ(plan.GetReason(0).ToUtf8(), kOnDisk);
    EXPECT_EQ(plan.GetReason(2).ToUtf8(), kInBatch);
    EXPECT_EQ(plan.GetReason(3).ToUtf8(), kInBatch);
    EXPECT_EQ(plan.GetReason(4).ToUtf8(), "");
    ASSERT_TRUE(PlanIsAllOK(plan));
    ASSERT_EQ(RunRenames(plan).m_nFailed, -1);
    // The two files that were there and the five of the batch, in byte order, where capitals come
    // before small letters.
    EXPECT_EQ(folder.Names(), (Names{"IMG.jpg", "PHOTO (2).PNG", "Photo.png", "Report (2).txt",
                                     "img (2).JPG", "img (3).JPG", "report.txt"}));
    EXPECT_EQ(folder.Content("IMG.jpg"), "there");
    EXPECT_EQ(folder.Content("img (2).JPG"), "there too");
    EXPECT_EQ(folder.Content("img (3).JPG"), "a");
    EXPECT_EQ(folder.Content("Report (2).txt"), "d");
    EXPECT_EQ(folder.Content("report.txt"), "report");
}

} // namespace
