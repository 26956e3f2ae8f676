#include "files/Files.h"
#include "rename/RenamePlan.h"
#include "rename/RenameRun.h"
#include "rules/CaseRule.h"
#include "rules/ReplaceRule.h"
#include "rules/RuleList.h"
#include "tests/support/FuseMount.h"
#include "tests/support/PathMapRule.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <new>
#include <optional>
#include <ostream>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

using Names = std::vector<std::string>;

// The native file system (no mount) or one of the FUSE ones, and how many files to use.
// fusefat's every call takes longer the more a folder holds (some milliseconds at 300
// names), so a few hundred files would take it minutes.
struct FileSystem
{
    const char* m_name;
    std::optional<FuseKind> m_kind;
    int m_files; // for a run while another program works
    int m_batch;
};

void PrintTo(const FileSystem& fileSystem, std::ostream* out)
{
    *out << fileSystem.m_name;
}

class FuseRunTest : public ::testing::TestWithParam<FileSystem>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_outer.IsValid());
        if (!GetParam().m_kind)
        {
            m_root = m_outer.Bytes();
            return;
        }
        m_mount.emplace(*GetParam().m_kind, m_outer.Bytes());
        if (m_mount->GetState() == CFuseMount::Unavailable)
            GTEST_SKIP() << m_mount->Problem();
        ASSERT_TRUE(m_mount->IsMounted()) << m_mount->Problem();
        m_root = m_mount->Path();
    }

    CTempFolder m_outer;
    std::optional<CFuseMount> m_mount;
    std::string m_root; // where the test's folders go
};

// ---- Another program at work in the folder while a run goes ----------------------------

constexpr int kMaxFiles = 300;
constexpr int kRounds = 4;
constexpr int kRunsWithOther = 25; // at most, in each round

enum class Other
{
    Saver,    // saves each file over its old name, through a temporary file, as editors do
    Creator,  // makes new names' files just as the run reaches them
    Shuffler, // renames the file the run is at away and back
};

std::string Number(int i)
{
    char text[16];
    std::snprintf(text, sizeof text, "%03d", i);
    return text;
}
std::string SourceName(int i)
{
    return "f" + Number(i);
}
std::string TargetName(int i)
{
    return "g" + Number(i);
}
std::string AsideName(int i)
{
    return "h" + Number(i);
}
std::string OriginalText(int i)
{
    return SourceName(i) + " original\n";
}
std::string SavedText(int i, int version)
{
    return SourceName(i) + " saved " + std::to_string(version) + "\n";
}
std::string CreatedText(int i)
{
    return TargetName(i) + " created\n";
}

// A text the test wrote: whose it is and which version (0 for the original).
struct Content
{
    enum Kind
    {
        Original,
        Saved,
        Created,
        Unknown,
    } m_kind = Unknown;
    int m_file = -1;
    int m_version = 0;
};

Content Parse(const std::string& text)
{
    int file = -1;
    int version = 0;
    if (std::sscanf(text.c_str(), "f%3d original", &file) == 1 && file >= 0 && file < kMaxFiles &&
        text == OriginalText(file))
        return {Content::Original, file, 0};
    if (std::sscanf(text.c_str(), "f%3d saved %d", &file, &version) == 2 && file >= 0 &&
        file < kMaxFiles && text == SavedText(file, version))
        return {Content::Saved, file, version};
    if (std::sscanf(text.c_str(), "g%3d created", &file) == 1 && file >= 0 && file < kMaxFiles &&
        text == CreatedText(file))
        return {Content::Created, file, 0};
    return {};
}

std::string Shown(const std::string& text)
{
    std::string shown = text;
    if (!shown.empty() && shown.back() == '\n')
        shown.pop_back();
    return "'" + shown + "'";
}

// Problems one to a line, the first 25 of them.
std::string Listed(const std::vector<std::string>& problems)
{
    std::string text;
    for (std::size_t p = 0; p < problems.size() && p < 25; ++p)
        text += "\n  " + problems[p];
    if (problems.size() > 25)
        text += "\n  ... and " + std::to_string(problems.size() - 25) + " more";
    return text;
}

// What the other program really did, in memory it shares with the test.
struct Record
{
    std::atomic<int> m_stop{0};
    std::atomic<int> m_ready{0};
    std::atomic<int> m_failedStep{0}; // one of its own steps failed, so the test means nothing
    std::atomic<int> m_failedCode{0};
    std::atomic<long> m_actions{0};               // saves, creations, round trips
    std::atomic<long> m_clashes{0};               // the run was there first
    std::atomic<int> m_completed[kMaxFiles] = {}; // saver: last version renamed over the old name
    std::atomic<int> m_lost[kMaxFiles] = {};      // saver: 1 + a version gone when it came back
    std::atomic<int> m_created[kMaxFiles] = {};   // creator: made the new name and wrote it
    std::atomic<int> m_parked[kMaxFiles] = {};    // shuffler: the file is at its other name
};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<long>::is_always_lock_free);

const char* const kStepNames[] = {"",
                                  "write its temporary file",
                                  "rename it over the old name",
                                  "create a new name",
                                  "rename a file away",
                                  "rename a file back"};

// Every path the other program uses, made before it starts, so that it only makes calls.
struct Paths
{
    Paths(const CTempFolder& folder, int files)
    {
        for (int i = 0; i < files; ++i)
        {
            m_source.push_back(folder.BytesOf(SourceName(i)));
            m_target.push_back(folder.BytesOf(TargetName(i)));
            m_aside.push_back(folder.BytesOf(AsideName(i)));
            m_temporary.push_back(folder.BytesOf(".save-" + Number(i)));
            m_savedPrefix.push_back(SourceName(i) + " saved ");
            m_original.push_back(OriginalText(i));
            m_created.push_back(CreatedText(i));
        }
    }
    std::vector<std::string> m_source, m_target, m_aside, m_temporary, m_savedPrefix, m_original,
        m_created;
};

// The other program: a forked child that keeps to system calls and ends with _exit.
struct Child
{
    Other m_other;
    Record& m_record;
    const Paths& m_paths;
    const std::vector<int>& m_order; // the run's entries, in its order
    unsigned m_seed;
};

unsigned Random(Child& child)
{
    child.m_seed ^= child.m_seed << 13;
    child.m_seed ^= child.m_seed >> 17;
    child.m_seed ^= child.m_seed << 5;
    return child.m_seed;
}

// Lands the next step anywhere among the run's steps for one file: a wait of any length
// up to some hundred microseconds, short ones as often as long ones.
void Jitter(Child& child)
{
    std::atomic<unsigned> spin = Random(child) % (1u << (Random(child) % 16));
    while (spin.fetch_sub(1, std::memory_order_relaxed) > 0)
    {
    }
}

bool Stopped(const Child& child)
{
    return child.m_record.m_stop.load() != 0;
}

[[noreturn]] void Fail(Child& child, int step)
{
    child.m_record.m_failedCode = errno;
    child.m_record.m_failedStep = step;
    _exit(1);
}

[[noreturn]] void IdleUntilStopped(const Child& child)
{
    while (!Stopped(child))
        ::usleep(100);
    _exit(0);
}

// Waits until the run has moved the entry before `at` (its old name is gone), so that the
// run is now at `at`; false when told to stop first.
bool WaitForRun(const Child& child, std::size_t at)
{
    if (at == 0)
        return !Stopped(child);
    const char* before = child.m_paths.m_source[child.m_order[at - 1]].c_str();
    struct stat status;
    while (!Stopped(child))
    {
        if (::lstat(before, &status) != 0 && errno == ENOENT)
            return true;
    }
    return false;
}

// The text of a version of file i (0: the original), without allocating; its length.
std::size_t VersionText(const Child& child, int i, int version, char (&text)[64])
{
    const std::string& fixed =
        version == 0 ? child.m_paths.m_original[i] : child.m_paths.m_savedPrefix[i];
    std::memcpy(text, fixed.data(), fixed.size());
    std::size_t length = fixed.size();
    if (version == 0)
        return length;
    char digits[16];
    int count = 0;
    for (int v = version; v > 0; v /= 10)
        digits[count++] = static_cast<char>('0' + v % 10);
    while (count > 0)
        text[length++] = digits[--count];
    text[length++] = '\n';
    return length;
}

bool Holds(const char* path, const char* text, std::size_t length)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[64];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    return got == static_cast<ssize_t>(length) && std::memcmp(buffer, text, length) == 0;
}

// Before saving again: the last version saved (or the original) must still be at the old
// name or, moved by the run, at the new one. The old name is read first: a version only
// ever goes from there to the new name, never back. A move under way may hold it
// elsewhere for a moment, so it is looked for again before it counts as lost.
void CheckLastVersion(Child& child, int i)
{
    char text[64];
    const int version = child.m_record.m_completed[i];
    const std::size_t length = VersionText(child, i, version, text);
    for (int look = 0; look < 50; ++look)
    {
        if (Holds(child.m_paths.m_source[i].c_str(), text, length) ||
            Holds(child.m_paths.m_target[i].c_str(), text, length))
            return;
        ::usleep(200);
    }
    if (child.m_record.m_lost[i] == 0)
        child.m_record.m_lost[i] = version + 1;
}

bool Exists(const std::string& path)
{
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0;
}

// Rides along with the run: saves the file it is coming to, now or the moment the run
// reaches it (its new name appears), and moves on once the run is past it.
[[noreturn]] void Save(Child& child)
{
    Record& record = child.m_record;
    for (std::size_t at = 0; at < child.m_order.size();)
    {
        const int i = child.m_order[at];
        const std::string& target = child.m_paths.m_target[i];
        CheckLastVersion(child, i);
        const int version = record.m_completed[i] + 1;
        char text[64];
        const std::size_t length = VersionText(child, i, version, text);
        const char* temporary = child.m_paths.m_temporary[i].c_str();
        const int fd = ::open(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, text, length) != static_cast<ssize_t>(length) || ::close(fd) != 0)
            Fail(child, 1);
        if (Random(child) % 4 != 0)
        {
            while (!Exists(target))
            {
                if (Stopped(child))
                {
                    ::unlink(temporary);
                    _exit(0);
                }
            }
            Jitter(child);
        }
        if (::rename(temporary, child.m_paths.m_source[i].c_str()) != 0)
            Fail(child, 2);
        record.m_completed[i] = version;
        ++record.m_actions;
        if (Exists(target))
            ++at;
        if (Stopped(child))
            _exit(0);
    }
    IdleUntilStopped(child);
}

[[noreturn]] void Create(Child& child)
{
    Record& record = child.m_record;
    for (std::size_t at = Random(child) % 16; at < child.m_order.size();
         at += 1 + Random(child) % 16)
    {
        // Sometimes from one entry before, so as to land anywhere in the run's steps.
        if (!WaitForRun(child, at > 0 && Random(child) % 2 ? at - 1 : at))
            _exit(0);
        Jitter(child);
        const int i = child.m_order[at];
        const int fd = ::open(child.m_paths.m_target[i].c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
        {
            if (errno != EEXIST)
                Fail(child, 3);
            ++record.m_clashes;
            continue;
        }
        const std::string& text = child.m_paths.m_created[i];
        if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
            ::close(fd) != 0)
            Fail(child, 3);
        record.m_created[i] = 1;
        ++record.m_actions;
    }
    IdleUntilStopped(child);
}

// Back under the old name, never over anything there.
bool MoveBack(const char* aside, const char* source)
{
    if (::renameat2(AT_FDCWD, aside, AT_FDCWD, source, RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL)
        return false;
    struct stat status;
    if (::lstat(source, &status) == 0)
    {
        errno = EEXIST;
        return false;
    }
    return ::rename(aside, source) == 0;
}

[[noreturn]] void Shuffle(Child& child)
{
    Record& record = child.m_record;
    for (std::size_t at = Random(child) % 32; at < child.m_order.size();
         at += 1 + Random(child) % 32)
    {
        if (!WaitForRun(child, at))
            _exit(0);
        const int i = child.m_order[at];
        const char* source = child.m_paths.m_source[i].c_str();
        const char* aside = child.m_paths.m_aside[i].c_str();
        for (unsigned turn = 1 + Random(child) % 3; turn > 0; --turn)
        {
            Jitter(child);
            if (::rename(source, aside) != 0)
            {
                if (errno != ENOENT)
                    Fail(child, 4);
                ++record.m_clashes;
                break;
            }
            record.m_parked[i] = 1;
            if (!MoveBack(aside, source))
                Fail(child, 5);
            record.m_parked[i] = 0;
            ++record.m_actions;
        }
    }
    IdleUntilStopped(child);
}

[[noreturn]] void RunChild(Child child)
{
    child.m_record.m_ready = 1;
    switch (child.m_other)
    {
    case Other::Saver:
        Save(child);
    case Other::Creator:
        Create(child);
    case Other::Shuffler:
        Shuffle(child);
    }
    _exit(0);
}

// Everything wrong with the folder after a run, each told in full.
std::vector<std::string> CheckFolder(const CTempFolder& folder, int files, Other other,
                                     const Record& record, const std::vector<bool>& moved,
                                     const std::vector<bool>& stranded, const std::string& error)
{
    std::vector<std::string> problems;
    std::map<std::string, std::string> entries;
    std::map<std::string, Names> where; // text -> the names that hold it
    for (const std::string& name : folder.Names())
    {
        const std::string text = folder.Content(name).value_or("<unreadable>");
        entries[name] = text;
        where[text].push_back(name);
    }
    const auto at = [&entries](const std::string& name) -> const std::string*
    {
        const auto found = entries.find(name);
        return found == entries.end() ? nullptr : &found->second;
    };
    const auto somewhere = [&where](const std::string& text) { return where.count(text) != 0; };

    for (const auto& [text, names] : where)
    {
        if (names.size() > 1)
        {
            std::string list;
            for (const std::string& name : names)
                list += " " + name;
            problems.push_back(Shown(text) + " is at more than one name:" + list);
        }
    }
    for (const auto& [name, text] : entries)
    {
        const bool known = name.size() == 4 &&
                           (name[0] == 'f' || name[0] == 'g' || name[0] == 'h') &&
                           name.substr(1) == Number(std::atoi(name.c_str() + 1)) &&
                           std::atoi(name.c_str() + 1) < files;
        if (!known && error.find("/" + name) == std::string::npos)
            problems.push_back("unexpected entry " + name + " holding " + Shown(text));
    }

    auto expected = static_cast<std::size_t>(files);
    for (int i = 0; i < files; ++i)
    {
        const std::string source = SourceName(i);
        const std::string target = TargetName(i);
        const std::string* atSource = at(source);
        const std::string* atTarget = at(target);
        const std::string* atAside = at(AsideName(i));
        const int last = record.m_completed[i];
        const bool made = record.m_created[i] != 0;
        const bool parked = record.m_parked[i] != 0;
        // The file's own text: its original or a version the saver wrote; its version.
        const auto version = [i](const std::string* text) -> std::optional<int>
        {
            if (!text)
                return std::nullopt;
            const Content content = Parse(*text);
            if (content.m_file != i ||
                (content.m_kind != Content::Original && content.m_kind != Content::Saved))
                return std::nullopt;
            return content.m_version;
        };
        const auto holding = [](const std::string* text)
        { return text ? "holds " + Shown(*text) : std::string("is missing"); };

        if (moved[i])
        {
            const std::optional<int> movedVersion = version(atTarget);
            if (!movedVersion)
                problems.push_back(source + " was reported moved, but " + target + " " +
                                   holding(atTarget));
            if (atAside)
                problems.push_back(source + " was reported moved, but " + AsideName(i) + " " +
                                   holding(atAside));
            if (atSource)
            {
                // Only the saver makes the old name again, with a later version.
                const std::optional<int> later = version(atSource);
                if (!later || !movedVersion || *later <= *movedVersion)
                    problems.push_back(source + " was reported moved to " + target + ", which " +
                                       holding(atTarget) + ", but " + source + " " +
                                       holding(atSource));
            }
            if (movedVersion && last > *movedVersion)
                ++expected;
        }
        else if (!stranded[i])
        {
            if (atTarget && !(made && *atTarget == CreatedText(i)))
                problems.push_back(source + " was not moved, but " + target + " " +
                                   holding(atTarget));
            const std::string name = parked ? AsideName(i) : source;
            if (!version(at(name)))
                problems.push_back(source + " was not moved, but " + name + " " +
                                   holding(at(name)) +
                                   (parked ? " (the other program left it there)" : ""));
        }

        if (!(other == Other::Saver && last > 0) && !somewhere(OriginalText(i)))
            problems.push_back("lost: " + Shown(OriginalText(i)) + " is nowhere");
        if (const int lost = record.m_lost[i]; lost > 0)
            problems.push_back(
                "lost: " + Shown(lost == 1 ? OriginalText(i) : SavedText(i, lost - 1)) +
                " was at neither " + source + " nor " + target +
                " when the other program came to save " + source + " again");
        if (last > 0 && !somewhere(SavedText(i, last)))
            problems.push_back("lost: " + Shown(SavedText(i, last)) +
                               ", the last version the other program saved over " + source +
                               ", is nowhere");
        if (made)
        {
            ++expected;
            if (!atTarget || *atTarget != CreatedText(i))
                problems.push_back("overwritten: " + target +
                                   ", which the other program made, now " + holding(atTarget));
        }
    }
    if (entries.size() != expected)
        problems.push_back("the folder holds " + std::to_string(entries.size()) + " entries; " +
                           std::to_string(expected) + " were expected");
    return problems;
}

struct Tally
{
    int m_runs = 0;
    long m_actions = 0;
    long m_clashes = 0;
    std::map<std::string, int> m_errors; // why runs stopped early, and how often
};

// Starts the other program on the run's entries; false when it could not start.
pid_t StartChild(const Child& child)
{
    child.m_record.m_stop = 0;
    child.m_record.m_ready = 0;
    child.m_record.m_actions = 0;
    child.m_record.m_clashes = 0;
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        // Not left running should the test die.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            _exit(1);
        RunChild(child);
    }
    while (pid > 0 && !child.m_record.m_ready)
    {
        int status;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return -1;
        ::usleep(50);
    }
    return pid;
}

// Rounds of a run of many files (f### to g###) while another program works in the same
// folder. Like a user, after a run that stopped early the test plans the rest again,
// leaves out what the plan does not pass, and runs again; at last, once the other program
// has stopped, the rest must move. The folder is checked after every run.
void RunWhileOtherWorks(const std::string& root, const FileSystem& fileSystem, Other other)
{
    const int fileCount = fileSystem.m_files;
    std::vector<std::pair<std::string, std::string>> renames;
    for (int i = 0; i < fileCount; ++i)
        renames.emplace_back(SourceName(i), TargetName(i));
    const CRuleList rules = PathMapRules(renames);
    void* memory =
        ::mmap(nullptr, sizeof(Record), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED) << std::strerror(errno);
    struct Unmap
    {
        void* m_memory;
        ~Unmap() { ::munmap(m_memory, sizeof(Record)); }
    } unmap{memory};
    const char* const otherNames[] = {"saver", "creator", "shuffler"};
    const char* otherName = otherNames[static_cast<int>(other)];
    Tally tally;

    for (int round = 0; round < kRounds; ++round)
    {
        const CTempFolder folder(root);
        ASSERT_TRUE(folder.IsValid());
        for (int i = 0; i < fileCount; ++i)
            ASSERT_NO_FATAL_FAILURE(folder.AddFile(SourceName(i), OriginalText(i)));
        const Paths paths(folder, fileCount);
        Record* record = new (memory) Record;
        std::vector<bool> moved(fileCount, false);
        std::vector<bool> stranded(fileCount, false);
        std::vector<int> left;
        for (int i = 0; i < fileCount; ++i)
            left.push_back(i);

        for (int run = 0; run <= kRunsWithOther && !left.empty(); ++run)
        {
            const bool withOther = run < kRunsWithOther;
            if (!withOther)
                run = kRunsWithOther;
            CStringList files;
            for (const int i : left)
                files.AddTail(folder.PathOf(SourceName(i)));
            const CRenamePlan plan = PlanRenames(files, ScopeNameExt, rules);
            std::vector<int> order;
            files = CStringList();
            for (std::size_t k = 0; k < plan.size(); ++k)
            {
                if (plan[k].m_status == StatusOK)
                {
                    order.push_back(left[k]);
                    files.AddTail(plan[k].m_strOldPath);
                }
            }
            if (order.empty())
                break;

            pid_t child = -1;
            if (withOther)
            {
                child = StartChild({other, *record, paths, order,
                                    static_cast<unsigned>(round * 7919 + run * 104729) | 1u});
                ASSERT_GT(child, 0) << "the other program did not start";
            }
            const RenameRunResult result = RunRenames(files, ScopeNameExt, rules);
            if (withOther)
            {
                record->m_stop = 1;
                int status = 0;
                ASSERT_EQ(::waitpid(child, &status, 0), child) << std::strerror(errno);
                ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                    << "the other program (" << otherName << ") could not "
                    << kStepNames[record->m_failedStep] << ": "
                    << std::strerror(record->m_failedCode) << " (wait status " << status << ")";
            }

            const std::string error = result.m_strError.ToUtf8();
            const std::size_t movedCount =
                result.m_nFailed < 0 ? order.size() : static_cast<std::size_t>(result.m_nFailed);
            for (std::size_t k = 0; k < movedCount && k < order.size(); ++k)
                moved[order[k]] = true;
            std::vector<std::string> problems;
            if (result.m_nFailed >= static_cast<int>(order.size()) || result.m_nFailed < -1)
                problems.push_back("the run reported failing at entry " +
                                   std::to_string(result.m_nFailed));
            else if (result.m_nFailed >= 0 && error.find(folder.Bytes()) != std::string::npos)
                stranded[order[movedCount]] = true; // it has left its old name, and says where
            if ((result.m_nFailed >= 0) == error.empty())
                problems.push_back("the run's error text " + Shown(error) + " does not fit " +
                                   (result.m_nFailed < 0 ? "a complete run" : "a failure"));
            if (!withOther && result.m_nFailed >= 0)
                problems.push_back("with the other program stopped, the rest did not move");
            const std::vector<std::string> found =
                CheckFolder(folder, fileCount, other, *record, moved, stranded, error);
            problems.insert(problems.end(), found.begin(), found.end());
            if (withOther)
            {
                ++tally.m_runs;
                tally.m_actions += record->m_actions;
                tally.m_clashes += record->m_clashes;
                if (result.m_nFailed >= 0)
                    ++tally.m_errors[error];
            }
            if (!problems.empty())
            {
                const std::string outcome = result.m_nFailed < 0 || movedCount >= order.size()
                                                ? std::string("reported complete")
                                                : "reported stopping at " +
                                                      SourceName(order[movedCount]) + " with " +
                                                      Shown(error);
                FAIL() << fileSystem.m_name << ", " << otherName << ", round " << round + 1
                       << ", run " << run + 1 << " of " << order.size() << " entries "
                       << (withOther ? "while the other program worked" : "after it stopped")
                       << ", " << outcome << "; the other program did " << record->m_actions
                       << " things:" << Listed(problems);
            }
            left.clear();
            for (std::size_t k = movedCount; k < order.size(); ++k)
                if (!stranded[order[k]])
                    left.push_back(order[k]);
        }
        record->~Record();
    }

    int stoppedEarly = 0;
    std::string errors;
    for (const auto& [text, times] : tally.m_errors)
    {
        stoppedEarly += times;
        errors += ", " + std::to_string(times) + "x " + Shown(text);
    }
    std::cout << "[ races   ] " << fileSystem.m_name << ", " << otherName << ": " << tally.m_runs
              << " runs with it, " << stoppedEarly << " stopped early" << errors
              << "; the other program did " << tally.m_actions << " things, found the run there "
              << tally.m_clashes << " times\n";
}

TEST_P(FuseRunTest, NothingLostWhileAnEditorSavesTheFiles)
{
    RunWhileOtherWorks(m_root, GetParam(), Other::Saver);
}

TEST_P(FuseRunTest, NothingOverwrittenWhileAnotherProgramCreatesTheNewNames)
{
    RunWhileOtherWorks(m_root, GetParam(), Other::Creator);
}

TEST_P(FuseRunTest, NothingLostWhileAnotherProgramMovesTheFilesAwayAndBack)
{
    RunWhileOtherWorks(m_root, GetParam(), Other::Shuffler);
}

// ---- Batches ------------------------------------------------------------------------------

using Renames = std::vector<std::pair<std::string, std::string>>;

// Makes the folders (each with a file inside) and the files, plans and runs the rules over
// them, and checks that exactly the new names are there, holding what the old ones held.
void RenameBatch(const std::string& root, const Renames& folders, const Renames& files,
                 RenameScope scope, const CRuleList& rules)
{
    const CTempFolder folder(root);
    ASSERT_TRUE(folder.IsValid());
    Renames all = folders;
    all.insert(all.end(), files.begin(), files.end());
    CStringList paths;
    for (const auto& [from, to] : folders)
    {
        ASSERT_NO_FATAL_FAILURE(folder.AddFolder(from));
        ASSERT_NO_FATAL_FAILURE(folder.AddFile(from + "/inside", from));
    }
    // A time in the past, in whole even seconds as FAT keeps them: a rename changes no date.
    const struct timespec kept[2] = {{1577872800, 0}, {1577872800, 0}};
    for (const auto& [from, to] : files)
    {
        ASSERT_NO_FATAL_FAILURE(folder.AddFile(from, from));
        ASSERT_EQ(::utimensat(AT_FDCWD, folder.PathOf(from).ToUtf8().c_str(), kept, 0), 0);
    }
    for (const auto& [from, to] : all)
        paths.AddTail(folder.PathOf(from));

    const CRenamePlan plan = PlanRenames(paths, scope, rules);
    ASSERT_EQ(plan.size(), all.size());
    std::vector<std::string> refused;
    for (std::size_t i = 0; i < plan.size(); ++i)
    {
        ASSERT_EQ(plan[i].m_strNewPath, folder.PathOf(all[i].second));
        if (plan[i].m_status != StatusOK)
            refused.push_back(all[i].first + ": status " + std::to_string(plan[i].m_status) + " " +
                              plan[i].m_strReason.ToUtf8());
    }
    ASSERT_TRUE(refused.empty()) << "the plan refuses" << Listed(refused);

    const RenameRunResult result = RunRenames(paths, scope, rules);
    EXPECT_EQ(result.m_nFailed, -1)
        << "stopped at " << all[static_cast<std::size_t>(std::max(result.m_nFailed, 0))].first
        << ": " << result.m_strError.ToUtf8();
    Names expected;
    for (const auto& [from, to] : all)
        expected.push_back(to);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folder.Names(), expected);
    std::vector<std::string> wrong;
    for (const auto& [from, to] : folders)
    {
        if (folder.Names(to) != Names{"inside"} || folder.Content(to + "/inside") != from)
            wrong.push_back("the folder " + to + " does not hold what " + from + " held");
    }
    for (const auto& [from, to] : files)
    {
        const std::optional<std::string> content = folder.Content(to);
        struct stat status;
        if (content != from)
            wrong.push_back(to + (content ? " holds " + Shown(*content) : " is missing") +
                            ", not what " + from + " held");
        else if (::stat(folder.PathOf(to).ToUtf8().c_str(), &status) != 0 ||
                 status.st_mtim.tv_sec != kept[1].tv_sec)
            wrong.push_back(to + " has another time of change than " + from + " had");
    }
    EXPECT_TRUE(wrong.empty()) << "after the run:" << Listed(wrong);
}

// fusefat drops what a folder holds when it renames it (plain mv shows it), so the plan
// refuses folders there and the batches leave them out.
bool RenamesFolders(const FileSystem& fileSystem)
{
    return fileSystem.m_kind != FuseKind::Fat;
}

TEST_P(FuseRunTest, RenamesABatch)
{
    Renames folders;
    if (RenamesFolders(GetParam()))
        folders = {{"photo album 1", "Image album 1"}, {"photo album 2", "Image album 2"}};
    Renames files;
    for (int i = 0; i < GetParam().m_batch; ++i)
        files.emplace_back("photo " + Number(i) + ".jpg", "Image " + Number(i) + ".jpg");
    CRuleList rules;
    rules.Add(std::make_unique<CReplaceRule>("photo", "Image", false, false, true));
    RenameBatch(m_root, folders, files, ScopeName, rules);
}

TEST_P(FuseRunTest, RenamesABatchInLetterCaseOnly)
{
    Renames folders;
    if (RenamesFolders(GetParam()))
        folders = {{"Album1", "album1"}, {"Album2", "album2"}};
    Renames files;
    for (int i = 0; i < GetParam().m_batch; ++i)
        files.emplace_back("Report" + Number(i) + ".TXT", "report" + Number(i) + ".txt");
    CRuleList rules;
    rules.Add(std::make_unique<CCaseRule>(CaseLower));
    RenameBatch(m_root, folders, files, ScopeNameExt, rules);
}

// Where renaming a folder would empty it, the plan refuses it and the folder keeps its files.
TEST_P(FuseRunTest, FolderRenameRefusedWhereTheFileSystemWouldEmptyIt)
{
    const CTempFolder folder(m_root);
    ASSERT_TRUE(folder.IsValid());
    folder.AddFolder("Album");
    folder.AddFile("Album/inside", "I");
    folder.AddFile("photo", "P");
    CRuleList rules;
    rules.Add(std::make_unique<CCaseRule>(CaseUpper));
    const auto plan =
        PlanRenames({folder.PathOf("Album"), folder.PathOf("photo")}, ScopeNameExt, rules);
    ASSERT_EQ(plan.size(), 2u);
    EXPECT_EQ(plan[1].m_status, StatusOK);
    if (RenamesFolders(GetParam()))
    {
        EXPECT_EQ(plan[0].m_status, StatusOK);
        return;
    }
    EXPECT_EQ(plan[0].m_status, StatusBadName);
    EXPECT_EQ(plan[0].m_strReason,
              "This file system (fusefat) loses what a folder holds when the folder is renamed");
    EXPECT_EQ(folder.Content("Album/inside"), "I");
}

INSTANTIATE_TEST_SUITE_P(FileSystems, FuseRunTest,
                         ::testing::Values(FileSystem{"native", std::nullopt, 300, 200},
                                           FileSystem{"bindfs", FuseKind::Bindfs, 300, 200},
                                           FileSystem{"exfat", FuseKind::Exfat, 300, 200},
                                           FileSystem{"fusefat", FuseKind::Fat, 40, 60},
                                           FileSystem{"sshfs", FuseKind::Sshfs, 300, 200}),
                         [](const ::testing::TestParamInfo<FileSystem>& info)
                         { return std::string(info.param.m_name); });

} // namespace
