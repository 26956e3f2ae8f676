/*
 * Checks OrderMoves, which turns a batch of renames into an ordered list of steps, first on paths
 * alone and then on real folders. Table-driven cases compare the steps, or the statuses of refused
 * batches, with short texts, and single tests cover blocked entries, notes and a long shift. For
 * the disk tests, CBatchMaker creates random files together with their requests, OrderMoves plans
 * them, and Execute carries the plan out. The resulting tree is compared with Expected, which is
 * worked out from the requests and not from the steps. The tree must be read after the files are
 * made and before Execute runs; the same batch is then reversed, planned afresh and run back.
 */
#include "rename/MoveOrder.h"

#include "tests/support/FuseMount.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{

using Moves = std::vector<std::pair<std::string, std::string>>;

// Requests puts this before the names and Short takes it off again, so the tables can hold bare
// relative names. The trailing slash belongs to it: "a" becomes "/t/a".
const std::string kRoot = "/t/";

std::vector<MoveRequest> Requests(const Moves& moves, bool ignoreCase = false)
{
    std::vector<MoveRequest> requests;
    for (const auto& [from, to] : moves)
        requests.push_back({kRoot + from, kRoot + to, ignoreCase, true});
    return requests;
}

std::string Short(const std::string& path)
{
    return path.starts_with(kRoot) ? path.substr(kRoot.size()) : path;
}

// A step as "old>target", "old>~" and "~>target" around a private name, "a<>b" for an
// exchange.
std::vector<std::string> Steps(const std::vector<MoveRequest>& requests, const MoveOrder& order)
{
    std::vector<std::string> texts;
    for (const OrderStep& step : order.m_steps)
    {
        const std::string from = Short(requests[step.m_nEntry].m_strOldPath);
        // The target is where the entry goes at the moment of its step, which can differ from the
        // requested new path. With D to E and D/x to E/y, x is renamed while D still has its old
        // name, so the text is "D/x>D/y".
        const std::string to = Short(order.m_entries[step.m_nEntry].m_strStepTarget);
        switch (step.m_kind)
        {
        case StepMove:
            texts.push_back(from + ">" + to);
            break;
        case StepToPrivate:
            texts.push_back(from + ">~");
            break;
        case StepFromPrivate:
            texts.push_back("~>" + to);
            break;
        case StepExchange:
            texts.push_back(from + "<>" + to);
            break;
        }
    }
    return texts;
}

// One batch that can be ordered in full. The cases are filled by position, so one that ignores
// case has to spell out m_bExchange as well.
struct ShapeCase
{
    const char* m_name;
    Moves m_moves;
    // The whole list of steps in the exact order, in the notation of Steps.
    std::vector<std::string> m_steps;
    bool m_bExchange = true;
    bool m_bIgnoreCase = false;
};

// GoogleTest finds this by argument-dependent lookup and prints the name when a case fails;
// without it the output would be a dump of the struct's bytes.
void PrintTo(const ShapeCase& shape, std::ostream* out)
{
    *out << shape.m_name;
}

class MoveOrderShapes : public ::testing::TestWithParam<ShapeCase>
{
};

TEST_P(MoveOrderShapes, OrdersTheSteps)
{
    const ShapeCase& shape = GetParam();
    const std::vector<MoveRequest> requests = Requests(shape.m_moves, shape.m_bIgnoreCase);
    MoveOrderOptions options;
    options.m_bExchange = shape.m_bExchange;
    const MoveOrder order = OrderMoves(requests, options);
    // Fatal, because the comparison of steps below would say little about a batch that was
    // refused.
    ASSERT_TRUE(order.m_bAllOrdered);
    for (const MoveOrderEntry& entry : order.m_entries)
        EXPECT_EQ(entry.m_status, OrderOK) << entry.m_strReason.ToUtf8();
    // Compares order as well as content, so another sequence that would work equally well on disk
    // still fails here. A change in how OrderMoves picks among independent moves means changing
    // the tables.
    EXPECT_EQ(Steps(requests, order), shape.m_steps);
}

// In "Cycle" b steps aside to a private name, which frees b for a; that frees a for c, and that
// frees c for b's return. In "FolderSwapWithEntries" q is to end in A, but the folder that will be
// called A is still B before the exchange, so its step goes to B/q. Likewise
// "IntoTheFolderThatTakesItsName" moves A into B, and B then takes the name A.
INSTANTIATE_TEST_SUITE_P(
    Shapes, MoveOrderShapes,
    ::testing::Values(
        ShapeCase{"Swap", {{"a", "b"}, {"b", "a"}}, {"a<>b"}},
        ShapeCase{"SwapWithoutExchange", {{"a", "b"}, {"b", "a"}}, {"a>~", "b>a", "~>b"}, false},
        // Exchange only within one folder.
        ShapeCase{
            "SwapAcrossFolders", {{"x/a", "y/b"}, {"y/b", "x/a"}}, {"x/a>~", "y/b>x/a", "~>y/b"}},
        ShapeCase{"Cycle", {{"b", "c"}, {"a", "b"}, {"c", "a"}}, {"b>~", "a>b", "c>a", "~>c"}},
        ShapeCase{"Chain", {{"a", "b"}, {"b", "c"}, {"c", "d"}}, {"c>d", "b>c", "a>b"}},
        ShapeCase{
            "ShiftDown", {{"f1", "f0"}, {"f2", "f1"}, {"f3", "f2"}}, {"f1>f0", "f2>f1", "f3>f2"}},
        ShapeCase{"ChainAndCycle",
                  {{"a", "b"}, {"x", "y"}, {"b", "a"}, {"y", "z"}},
                  {"y>z", "a<>b", "x>y"}},
        ShapeCase{"FolderWithEntryInside", {{"D", "E"}, {"D/x", "E/y"}}, {"D/x>D/y", "D>E"}},
        ShapeCase{"NestedFolders",
                  {{"D", "E"}, {"D/S", "E/T"}, {"D/S/x", "E/T/y"}},
                  {"D/S/x>D/S/y", "D/S>D/T", "D>E"}},
        ShapeCase{"EntryCarriedByItsFolder", {{"D/x", "E/x"}, {"D", "E"}}, {"D>E"}},
        ShapeCase{"OutOfAndIntoARenamedFolder",
                  {{"D/x", "x2"}, {"y", "E/y"}, {"D", "E"}},
                  {"D/x>x2", "y>D/y", "D>E"}},
        ShapeCase{"CycleInsideARenamedFolder",
                  {{"D", "E"}, {"D/a", "E/b"}, {"D/b", "E/c"}, {"D/c", "E/a"}},
                  {"D/a>~", "D/c>D/a", "D/b>D/c", "~>D/b", "D>E"}},
        ShapeCase{"FolderSwapWithEntries",
                  {{"A", "B"}, {"B", "A"}, {"A/x", "B/y"}, {"q", "A/q"}},
                  {"A/x>A/y", "q>B/q", "A<>B"}},
        // A folder takes A's name, and A moves into it.
        ShapeCase{"IntoTheFolderThatTakesItsName", {{"A", "A/A"}, {"B", "A"}}, {"A>B/A", "B>A"}},
        ShapeCase{"CaseOnlyRename", {{"a", "A"}}, {"a>A"}, true, true},
        // Ignoring case, a.jpg's new name is b.jpg's old one.
        // An exchange would keep the old spellings.
        ShapeCase{"SwapByCase",
                  {{"a.jpg", "B.jpg"}, {"b.jpg", "A.jpg"}},
                  {"a.jpg>~", "b.jpg>A.jpg", "~>B.jpg"},
                  true,
                  true},
        // Ignoring case, "i" is the folder that D becomes, though spelt otherwise there.
        ShapeCase{"RenamedFolderSpeltOtherwise",
                  {{"D", "\u0130"}, {"D/x", "i/y"}},
                  {"D/x>D/y", "D>\u0130"},
                  true,
                  true},
        ShapeCase{"NoSwapWhenCaseCounts",
                  {{"a.jpg", "B.jpg"}, {"b.jpg", "A.jpg"}},
                  {"a.jpg>B.jpg", "b.jpg>A.jpg"}}),
    [](const ::testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.m_name); });

struct RefusedCase
{
    const char* m_name;
    Moves m_moves;
    // One status per move, in the order of m_moves; OrderOK marks entries that have no fault of
    // their own in a batch that is refused.
    std::vector<MoveOrderStatus> m_statuses;
    bool m_bIgnoreCase = false;
};

void PrintTo(const RefusedCase& refused, std::ostream* out)
{
    *out << refused.m_name;
}

class MoveOrderRefusals : public ::testing::TestWithParam<RefusedCase>
{
};

TEST_P(MoveOrderRefusals, GivesReasonsAndNoSteps)
{
    const RefusedCase& refused = GetParam();
    const std::vector<MoveRequest> requests = Requests(refused.m_moves, refused.m_bIgnoreCase);
    const MoveOrder order = OrderMoves(requests);
    EXPECT_FALSE(order.m_bAllOrdered);
    // A batch is ordered whole or not at all: a single refused entry empties the step list, even
    // where other entries are OrderOK.
    EXPECT_TRUE(order.m_steps.empty());
    // Fatal, since the loop below indexes both lists with the same i.
    ASSERT_EQ(order.m_entries.size(), refused.m_statuses.size());
    for (std::size_t i = 0; i < refused.m_statuses.size(); ++i)
    {
        EXPECT_EQ(order.m_entries[i].m_status, refused.m_statuses[i]) << i;
        // A reason must be present exactly when the status is something other than OrderOK.
        EXPECT_EQ(order.m_entries[i].m_strReason.IsEmpty(), refused.m_statuses[i] == OrderOK) << i;
    }
}

// When several requests want one name, the earlier one is refused and the last keeps its claim;
// when one file is listed twice, the second listing is refused. In "CycleWithARefusedMember" c and
// d both want a, so c is refused. Then b cannot have c's name, a cannot have b's, and d cannot
// have a's, which leaves those three blocked.
INSTANTIATE_TEST_SUITE_P(
    Refusals, MoveOrderRefusals,
    ::testing::Values(
        RefusedCase{"TwoWantOneName", {{"a", "c"}, {"b", "c"}}, {OrderSameNewName, OrderOK}},
        RefusedCase{"TwoWantOneNameIgnoringCase",
                    {{"a", "P"}, {"b", "p"}},
                    {OrderSameNewName, OrderOK},
                    true},
        RefusedCase{"SameFileTwice", {{"a", "b"}, {"a", "c"}}, {OrderOK, OrderSameFile}},
        RefusedCase{"FolderIntoItself", {{"A", "A/B"}}, {OrderIntoItself}},
        // A would go into C before C comes out of it.
        RefusedCase{"IntoAFolderThatComesOutOfIt",
                    {{"A", "C/A"}, {"A/C", "C"}},
                    {OrderTangled, OrderBlocked}},
        RefusedCase{"FolderBelowItself", {{"A", "A/B/C"}, {"x", "y"}}, {OrderIntoItself, OrderOK}},
        // D goes away, and nothing takes its name: x would travel with it.
        RefusedCase{
            "IntoAFolderThatLeaves", {{"x", "D/x"}, {"D", "E"}}, {OrderFolderLeaves, OrderOK}},
        // The cycle cannot close once one of it is refused; the chain behind waits too.
        RefusedCase{"CycleWithARefusedMember",
                    {{"a", "b"}, {"b", "c"}, {"c", "a"}, {"d", "a"}},
                    {OrderBlocked, OrderBlocked, OrderSameNewName, OrderBlocked}},
        // x takes its own folder's name: the folder must go first, and x before it.
        RefusedCase{
            "EntryTakesItsFolderName", {{"A/x", "A"}, {"A", "B"}}, {OrderTangled, OrderTangled}}),
    [](const ::testing::TestParamInfo<RefusedCase>& info)
    { return std::string(info.param.m_name); });

TEST(MoveOrderTest, EntriesThatStayBlockWhatNeedsTheirPlace)
{
    std::vector<MoveRequest> requests = Requests({{"a", "b"}, {"c", "a"}, {"d", "e"}});
    // The entry stays in the batch but keeps its place, so "a" does not become free for the second
    // request. The third request has nothing to do with either and stays OrderOK, though no steps
    // are given for it.
    requests[0].m_bMoves = false;
    const MoveOrder order = OrderMoves(requests);
    EXPECT_EQ(order.m_entries[0].m_status, OrderNotMoved);
    EXPECT_EQ(order.m_entries[1].m_status, OrderBlocked);
    EXPECT_EQ(order.m_entries[1].m_strReason.ToUtf8(), "Waits for /t/a, which cannot be moved");
    EXPECT_EQ(order.m_entries[2].m_status, OrderOK);
    EXPECT_TRUE(order.m_steps.empty());
}

TEST(MoveOrderTest, NotesSayWhyAnEntryWaits)
{
    // Gives one note per request, in the order of the requests and not of the steps; an empty
    // string means there is nothing to explain.
    const auto notesOf = [](const Moves& moves, bool exchange)
    {
        const std::vector<MoveRequest> requests = Requests(moves);
        MoveOrderOptions options;
        options.m_bExchange = exchange;
        const MoveOrder order = OrderMoves(requests, options);
        std::vector<std::string> notes;
        for (std::size_t i = 0; i < requests.size(); ++i)
            notes.push_back(MoveNote(requests, order, i).ToUtf8());
        return notes;
    };
    EXPECT_EQ(notesOf({{"b.jpg", "a.jpg"}, {"a.jpg", "z.jpg"}, {"q", "r"}}, true),
              (std::vector<std::string>{"Goes after a.jpg, whose old name it takes", "", ""}));
    // The steps behind these notes are a to a private name, c to a, b to c, and the private name
    // to b. So b waits for c and c waits for a, while a itself waits for nobody at the start.
    EXPECT_EQ(
        notesOf({{"a", "b"}, {"b", "c"}, {"c", "a"}}, true),
        (std::vector<std::string>{"Part of a cycle of 3: goes through a temporary name",
                                  "Part of a cycle of 3: goes after c, whose old name it takes",
                                  "Part of a cycle of 3: goes after a, whose old name it takes"}));
    EXPECT_EQ(notesOf({{"a", "b"}, {"b", "a"}}, true),
              (std::vector<std::string>{"Part of a cycle of 2: trades names with b in one step",
                                        "Part of a cycle of 2: trades names with a in one step"}));
    EXPECT_EQ(
        notesOf({{"a", "b"}, {"b", "a"}}, false),
        (std::vector<std::string>{"Part of a cycle of 2: goes through a temporary name",
                                  "Part of a cycle of 2: goes after a, whose old name it takes"}));
    // The 3 entries counted for D are more than the steps made inside it: D/z needs no step
    // because the rename of D carries it, and w comes in from outside.
    EXPECT_EQ(notesOf({{"D", "E"}, {"D/x", "E/y"}, {"D/z", "E/z"}, {"w", "E/w"}}, true),
              (std::vector<std::string>{
                  "Goes after the 3 entries inside it", "Goes before its folder D is renamed",
                  "Moves with its folder D", "Goes into the folder D before that is renamed"}));
}

// Long shapes are ordered without recursion and in one pass; the figures are in the benchmark.
TEST(MoveOrderTest, OrdersALongShiftFromItsFreeEnd)
{
    constexpr int kCount = 100000;
    std::vector<MoveRequest> requests;
    // Request i moves name i to i + 1, so each but the last wants a name that the following
    // request still holds. Only the name 100000 is free.
    for (int i = 0; i < kCount; ++i)
        requests.push_back({kRoot + std::to_string(i), kRoot + std::to_string(i + 1), false, true});
    const MoveOrder order = OrderMoves(requests);
    ASSERT_TRUE(order.m_bAllOrdered);
    ASSERT_EQ(order.m_steps.size(), static_cast<std::size_t>(kCount));
    // The last request has to go first: step 0 is entry 99999, step 1 is entry 99998, and so on
    // down to entry 0.
    for (int i = 0; i < kCount; ++i)
        ASSERT_EQ(order.m_steps[static_cast<std::size_t>(i)].m_nEntry,
                  static_cast<std::uint32_t>(kCount - 1 - i));
}

// ---- Steps carried out on a real folder ----

using Tree = std::map<std::string, std::string>; // relative path: content, or "/" for a folder

// Adds what lies under root + below to the tree. `below` is empty at the top and otherwise starts
// with a slash, so keys look like "/g0/c1_0". The result comes back through a reference because
// fatal GoogleTest assertions need a function that returns void.
void ReadTree(const std::string& root, const std::string& below, Tree& tree)
{
    DIR* dir = ::opendir((root + below).c_str());
    ASSERT_NE(dir, nullptr) << root + below << ": " << std::strerror(errno);
    while (const dirent* item = ::readdir(dir))
    {
        const std::string name = item->d_name;
        // Following these two entries would make the recursion run in circles.
        if (name == "." || name == "..")
            continue;
        const std::string relative = below + "/" + name;
        struct stat info = {};
        // lstat looks at the entry itself, so a symbolic link to a folder would not be entered.
        ASSERT_EQ(::lstat((root + relative).c_str(), &info), 0);
        if (S_ISDIR(info.st_mode))
        {
            tree[relative] = "/";
            ReadTree(root, relative, tree);
            continue;
        }
        std::string content(static_cast<std::size_t>(info.st_size), '\0');
        const int fd = ::open((root + relative).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        // One read is expected to fetch the whole file; a short read fails the comparison with the
        // size below.
        const ssize_t got = ::read(fd, content.data(), content.size());
        ::close(fd);
        ASSERT_EQ(got, info.st_size);
        tree[relative] = content;
    }
    ::closedir(dir);
}

// A failure inside ReadTree is recorded by GoogleTest but does not stop this function, which then
// returns whatever was gathered.
Tree TreeOf(const std::string& root)
{
    Tree tree;
    ReadTree(root, "", tree);
    return tree;
}

// Where everything of `before` is to be once the batch has run: each path travels with
// the deepest entry of the batch at or above it.
Tree Expected(const Tree& before, const std::vector<MoveRequest>& moves, const std::string& root)
{
    // Old path to new path, both with the root cut off but the slash after it kept, so that they
    // match the keys of Tree.
    std::map<std::string, std::string> newOf;
    for (const MoveRequest& move : moves)
        newOf[move.m_strOldPath.substr(root.size())] = move.m_strNewPath.substr(root.size());
    Tree after;
    for (const auto& [path, content] : before)
    {
        // A path with no batch entry at or above it stays where it is.
        std::string at = path;
        // Tries the full path, then its parent folders from the inside out. With D to E and D/S to
        // E/T, "/g0/D/S/still" is not in the map itself but "/g0/D/S" is, which gives
        // "/g0/E/T/still". Searching from end - 1 steps past the slash found last time, and end
        // reaches 0 at the leading slash, which ends the loop.
        for (std::size_t end = path.size(); end != std::string::npos && end > 0;
             end = path.rfind('/', end - 1))
        {
            const auto found = newOf.find(path.substr(0, end));
            if (found != newOf.end())
            {
                at = found->second + path.substr(end);
                // The deepest match must win and be the last one applied: its new path already
                // contains the new names of the folders above it.
                break;
            }
        }
        after[at] = content;
    }
    return after;
}

// Makes the steps with plain renameat2, never replacing anything; an exchange as one call,
// or as the moves that stand for it where the file system refuses (or `noExchange`).
void Execute(const std::vector<MoveRequest>& moves, const MoveOrder& order, bool noExchange)
{
    // Entry index to the full path it is parked at. toPrivate fills it and fromPrivate empties it,
    // so whatever is left at the end is a file that never reached its new name.
    std::map<std::uint32_t, std::string> privateNames;
    int serial = 0;
    // Returns 0 or the errno value, so that a failed assertion shows the cause and the exchange
    // can tell EINVAL from other errors.
    const auto move = [](const std::string& from, const std::string& to, unsigned flags)
    { return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) == 0 ? 0 : errno; };
    const auto toPrivate = [&](std::uint32_t entry)
    {
        // The private name lies in the entry's own folder and is kept as a full path. It would no
        // longer be right if that folder were renamed before fromPrivate runs, so the plan has to
        // finish a cycle inside a folder before renaming the folder.
        const std::string& from = moves[entry].m_strOldPath;
        const std::string name =
            from.substr(0, from.rfind('/')) + "/.kelvane-private-" + std::to_string(serial++);
        // RENAME_NOREPLACE makes the call fail if the target exists, so a step that comes too
        // early shows up as an error and not as a lost file.
        ASSERT_EQ(move(from, name, RENAME_NOREPLACE), 0) << from;
        privateNames[entry] = name;
    };
    const auto plain = [&](std::uint32_t entry)
    {
        ASSERT_EQ(move(moves[entry].m_strOldPath, order.m_entries[entry].m_strStepTarget,
                       RENAME_NOREPLACE),
                  0)
            << moves[entry].m_strOldPath << " to " << order.m_entries[entry].m_strStepTarget;
    };
    const auto fromPrivate = [&](std::uint32_t entry)
    {
        // at() throws if no step to a private name came before for this entry.
        ASSERT_EQ(
            move(privateNames.at(entry), order.m_entries[entry].m_strStepTarget, RENAME_NOREPLACE),
            0);
        privateNames.erase(entry);
    };
    for (const OrderStep& step : order.m_steps)
    {
        switch (step.m_kind)
        {
        case StepMove:
            plain(step.m_nEntry);
            break;
        case StepToPrivate:
            toPrivate(step.m_nEntry);
            break;
        case StepFromPrivate:
            fromPrivate(step.m_nEntry);
            break;
        case StepExchange:
        {
            // With noExchange the error of a file system without exchange is simulated, so the
            // fallback is exercised wherever the test runs.
            const int error =
                noExchange ? EINVAL
                           : move(moves[step.m_nEntry].m_strOldPath,
                                  order.m_entries[step.m_nEntry].m_strStepTarget, RENAME_EXCHANGE);
            if (error == EINVAL)
            {
                // The fallback steps read their targets from the same order, so the plan must hold
                // a step target for both members of an exchange, although the exchange is one step
                // of one entry.
                for (const OrderStep& fallback : ExchangeFallback(step))
                {
                    if (fallback.m_kind == StepToPrivate)
                        toPrivate(fallback.m_nEntry);
                    else if (fallback.m_kind == StepMove)
                        plain(fallback.m_nEntry);
                    else
                        fromPrivate(fallback.m_nEntry);
                }
            }
            else
                ASSERT_EQ(error, 0);
            break;
        }
        }
        // A fatal assertion in one of the lambdas leaves only that lambda. Without this check the
        // remaining steps would run on a tree they were not planned for.
        if (::testing::Test::HasFatalFailure())
            return;
    }
    EXPECT_TRUE(privateNames.empty());
}

// Random batches of the shapes users make, each in files of its own under `root`.
class CBatchMaker
{
public:
    // Keeps a reference to the generator, which must outlive this object; what is drawn here moves
    // on the sequence that the next batch sees.
    CBatchMaker(std::string root, std::mt19937& random) : m_root(std::move(root)), m_random(random)
    {
    }

    void Make()
    {
        const int shapes = Pick(2, 6);
        for (int shape = 0; shape < shapes; ++shape)
        {
            // A new folder for each shape keeps their fixed names apart, such as "/D" or
            // "/bill-01.pdf".
            const std::string folder = NewFolder();
            switch (Pick(0, 6))
            {
            case 0:
                Cycle(folder, folder, Pick(2, 50));
                break;
            case 1:
                Shift(folder, folder, Pick(1, 40), Pick(0, 1) == 0);
                break;
            case 2:
                Chain(folder, Pick(1, 12));
                break;
            case 3:
                RenamedFolder(folder);
                break;
            case 4:
                FolderSwap(folder);
                break;
            case 5:
                CrossCycle(folder, Pick(2, 20));
                break;
            default:
                for (int swap = Pick(1, 8); swap > 0; --swap)
                    Cycle(folder, folder, 2);
                break;
            }
        }
        // Mixes the shapes and puts folders before or after their contents, so the plan cannot
        // lean on the order in which requests arrive.
        std::shuffle(m_moves.begin(), m_moves.end(), m_random);
    }

    const std::vector<MoveRequest>& Moves() const { return m_moves; }

private:
    // Both bounds are included. The standard does not fix how this distribution uses the
    // generator, so one seed may give other batches with another standard library.
    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }

    std::string NewFolder()
    {
        const std::string folder = "/g" + std::to_string(m_nSerial++);
        MakeFolder(folder);
        return folder;
    }
    void MakeFolder(const std::string& relative)
    {
        ASSERT_EQ(::mkdir((m_root + relative).c_str(), 0755), 0) << relative;
    }
    void MakeFile(const std::string& relative)
    {
        // O_EXCL makes two shapes that choose the same name fail here and not overwrite each
        // other.
        const int fd =
            ::open((m_root + relative).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << relative;
        // The content holds the path where the file began, which makes it unique in the batch.
        // That is how the tree comparison notices two files that ended up in each other's place.
        const std::string content = "content of " + relative;
        ASSERT_EQ(::write(fd, content.data(), content.size()),
                  static_cast<ssize_t>(content.size()));
        ::close(fd);
    }
    void Add(const std::string& from, const std::string& to)
    {
        m_moves.push_back({m_root + from, m_root + to, false, true});
    }

    // Files in `folder`, each moved to the next one's name as `newFolder` holds it.
    void Cycle(const std::string& folder, const std::string& newFolder, int length)
    {
        const std::string stem = "/c" + std::to_string(m_nSerial++) + "_";
        for (int i = 0; i < length; ++i)
        {
            MakeFile(folder + stem + std::to_string(i));
            // With length 3 the names go 0 to 1, 1 to 2 and 2 to 0. newFolder differs from folder
            // when the folder itself is renamed in the same batch, since requests name the final
            // place.
            Add(folder + stem + std::to_string(i),
                newFolder + stem + std::to_string((i + 1) % length));
        }
    }
    // A cycle whose members lie by turns in two folders.
    void CrossCycle(const std::string& parent, int length)
    {
        MakeFolder(parent + "/p");
        MakeFolder(parent + "/q");
        // Even members lie in p and odd ones in q, so p/x0 goes to q/x1 and so on. With an odd
        // length the closing move stays within p: for 3 it is p/x2 to p/x0.
        const auto path = [&](int i)
        { return parent + (i % 2 == 0 ? "/p" : "/q") + "/x" + std::to_string(i); };
        for (int i = 0; i < length; ++i)
        {
            MakeFile(path(i));
            Add(path(i), path((i + 1) % length));
        }
    }
    // Counting up, bill-01 to bill-03 become bill-02 to bill-04; counting down, they become
    // bill-00 to bill-02. The names carry no serial number, so a folder can take one shift.
    void Shift(const std::string& folder, const std::string& newFolder, int count, bool up)
    {
        const auto name = [](int number)
        {
            char text[32];
            std::snprintf(text, sizeof text, "/bill-%02d.pdf", number);
            return std::string(text);
        };
        for (int i = 1; i <= count; ++i)
        {
            MakeFile(folder + name(i));
            Add(folder + name(i), newFolder + name(up ? i + 1 : i - 1));
        }
    }
    // Names in a random order, each taking the next one's; the last goes to a free name.
    void Chain(const std::string& folder, int length)
    {
        std::vector<std::string> names;
        // Makes one name more than there are files; after the shuffle the last one has no file and
        // is the free end of the chain.
        for (int i = 0; i <= length; ++i)
            names.push_back(folder + "/h" + std::to_string(m_nSerial++));
        std::shuffle(names.begin(), names.end(), m_random);
        for (int i = 0; i < length; ++i)
        {
            MakeFile(names[static_cast<std::size_t>(i)]);
            Add(names[static_cast<std::size_t>(i)], names[static_cast<std::size_t>(i) + 1]);
        }
    }
    // A folder renamed with entries inside: a cycle, a shift, a subfolder renamed with a
    // file inside, a file that stays, one that moves out and one that comes in.
    void RenamedFolder(const std::string& parent)
    {
        const std::string from = parent + "/D";
        const std::string to = parent + "/E";
        MakeFolder(from);
        // The requests below give new paths under E, the name the folder has in the end, although
        // E does not exist until D is renamed.
        Add(from, to);
        Cycle(from, to, Pick(2, 5));
        Shift(from, to, Pick(1, 5), Pick(0, 1) == 0);
        MakeFolder(from + "/S");
        Add(from + "/S", to + "/T");
        MakeFile(from + "/S/inner");
        Add(from + "/S/inner", to + "/T/inner2");
        // No request is added for this file or for "kept". They must travel with their folders, to
        // E/T/still and E/kept.
        MakeFile(from + "/S/still");
        MakeFile(from + "/kept");
        MakeFile(from + "/leaves");
        // Has to leave before D is renamed, because afterwards its old path is gone.
        Add(from + "/leaves", parent + "/left");
        MakeFile(parent + "/comes");
        Add(parent + "/comes", to + "/came");
    }
    void FolderSwap(const std::string& parent)
    {
        MakeFolder(parent + "/A");
        MakeFolder(parent + "/B");
        Add(parent + "/A", parent + "/B");
        Add(parent + "/B", parent + "/A");
        // The files lie in A, and A becomes B, so their new names are given under B. B/kept has no
        // request and should end as A/kept.
        Cycle(parent + "/A", parent + "/B", Pick(2, 4));
        MakeFile(parent + "/B/kept");
    }

    std::string m_root;
    std::mt19937& m_random;
    std::vector<MoveRequest> m_moves;
    // Shared by the folders, cycles and chains of a batch, which keeps their generated names
    // distinct.
    int m_nSerial = 0;
};

// Text for a failed assertion: the first entry that is not OrderOK, with its reason, or an empty
// string if there is none.
std::string FirstRefusal(const std::vector<MoveRequest>& moves, const MoveOrder& order)
{
    for (std::size_t i = 0; i < moves.size(); ++i)
    {
        if (order.m_entries[i].m_status != OrderOK)
            return moves[i].m_strOldPath + ": " + order.m_entries[i].m_strReason.ToUtf8();
    }
    return {};
}

void RunRandomBatches(const std::string& parent, unsigned seed, int batches)
{
    std::cout << "random batches under " << parent << ", seed " << seed << "\n";
    // One generator serves the whole run, so a batch depends on those before it. Repeating batch 7
    // means running batches 0 to 6 with the same seed as well.
    std::mt19937 random(seed);
    for (int batch = 0; batch < batches; ++batch)
    {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", batch " + std::to_string(batch));
        const CTempFolder folder(parent);
        ASSERT_TRUE(folder.IsValid());
        CBatchMaker maker(folder.Bytes(), random);
        maker.Make();
        // Assertions inside CBatchMaker leave only the helper they are in, so failures in making
        // the files are caught here.
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        const Tree before = TreeOf(folder.Bytes());
        MoveOrderOptions options;
        // Over four batches this and noExchange give three ways: batch 0 plans exchanges and makes
        // them, batch 2 plans them but runs the fallback, and batches 1 and 3 are planned without
        // any.
        options.m_bExchange = batch % 2 == 0;

        const MoveOrder order = OrderMoves(maker.Moves(), options);
        ASSERT_TRUE(order.m_bAllOrdered) << FirstRefusal(maker.Moves(), order);
        const bool noExchange = batch % 4 == 2;
        Execute(maker.Moves(), order, noExchange);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        ASSERT_EQ(TreeOf(folder.Bytes()), Expected(before, maker.Moves(), folder.Bytes()));

        std::vector<MoveRequest> back = maker.Moves();
        // The way back is ordered anew and not played backwards. D to E with D/x to E/y turns into
        // E to D with E/y to D/x, again a folder renamed with an entry inside.
        for (MoveRequest& move : back)
            std::swap(move.m_strOldPath, move.m_strNewPath);
        const MoveOrder backOrder = OrderMoves(back, options);
        ASSERT_TRUE(backOrder.m_bAllOrdered) << FirstRefusal(back, backOrder);
        Execute(back, backOrder, noExchange);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        ASSERT_EQ(TreeOf(folder.Bytes()), before);
    }
}

TEST(MoveOrderOnDisk, RandomBatchesEndWhereTheyArePlannedAndGoBack)
{
    RunRandomBatches(CTempFolder::DefaultParent(), 20261225, 100);
}

TEST(MoveOrderOnDisk, RandomBatchesOnExt4)
{
    // Declared before the mount so that it is destroyed after it; the mount is built on this
    // folder.
    const CTempFolder outer;
    const CFuseMount mount(FuseKind::Ext4, outer.Bytes());
    // Skips when such a mount is unavailable here; a mount that fails in another way fails the
    // test below.
    if (mount.GetState() == CFuseMount::Unavailable)
        GTEST_SKIP() << mount.Problem();
    ASSERT_TRUE(mount.IsMounted()) << mount.Problem();
    RunRandomBatches(mount.Path(), 4, 100);
}

TEST(MoveOrderOnDisk, RandomBatchesOnTmpfs)
{
    struct stat info = {};
    if (::stat("/dev/shm", &info) != 0 || !S_ISDIR(info.st_mode) || ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no writable /dev/shm here";
    RunRandomBatches("/dev/shm", 7, 100);
}

} // namespace
