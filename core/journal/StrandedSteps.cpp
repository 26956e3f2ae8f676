#include "journal/StrandedSteps.h"

#include "files/Files.h"
#include "journal/FileIdentity.h"
#include "rename/RenameRun.h"

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace
{

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The exact name is in its folder. A file system that ignores case finds a name under any
// spelling, and the system then keeps that spelling as a name of the file for a while, even
// after the file goes: only names that the folder lists are looked up.
bool Listed(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return FolderHasName(folder, name);
}

bool Stat(const std::string& path, struct stat* status)
{
    return !path.empty() && Listed(path) && ::lstat(path.c_str(), status) == 0;
}

bool IsEntrysFile(const std::string& path, const JournalEntry& entry)
{
    return Listed(path) && LookAt(path, entry).m_bSameFile;
}

bool IsEmptyFolder(const std::string& path)
{
    DIR* dir = ::opendir(path.c_str());
    if (!dir)
        return false;
    bool empty = true;
    while (const dirent* entry = ::readdir(dir))
    {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
        {
            empty = false;
            break;
        }
    }
    ::closedir(dir);
    return empty;
}

// An entry made empty that the rename never reached: the file is still where it was to come
// from. A claim that the file did reach is the file, which may be empty itself.
bool IsUnusedClaim(const std::string& path, const std::string& source, const JournalEntry& entry)
{
    struct stat status;
    if (!Stat(path, &status) || !IsEntrysFile(source, entry))
        return false;
    // A folder has one name, and the entry's is at source: an empty folder here is the claim,
    // even where its size and time of change look like the entry's.
    if (S_ISDIR(status.st_mode))
        return IsEmptyFolder(path);
    if (IsEntrysFile(path, entry))
        return false;
    return S_ISREG(status.st_mode) && status.st_size == 0 && status.st_nlink == 1;
}

bool SameBytes(const std::string& a, const std::string& b)
{
    const int first = ::open(a.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    const int second = first < 0 ? -1 : ::open(b.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    bool same = second >= 0;
    std::vector<char> one(65536);
    std::vector<char> two(65536);
    while (same)
    {
        const ssize_t got = ::read(first, one.data(), one.size());
        if (got <= 0)
        {
            same = got == 0 && ::read(second, two.data(), 1) == 0;
            break;
        }
        std::size_t have = 0;
        while (have < static_cast<std::size_t>(got))
        {
            const ssize_t more =
                ::read(second, two.data() + have, static_cast<std::size_t>(got) - have);
            if (more <= 0)
                break;
            have += static_cast<std::size_t>(more);
        }
        same =
            have == static_cast<std::size_t>(got) && std::memcmp(one.data(), two.data(), have) == 0;
    }
    if (first >= 0)
        ::close(first);
    if (second >= 0)
        ::close(second);
    return same;
}

// A second link of the file at one of `others`: taking it away loses nothing. Where the
// file system shows no links (sshfs counts one for every name), a file of the same bytes
// is taken for it, as taking it away loses nothing either.
bool IsSecondName(const std::string& path, std::initializer_list<const std::string*> others)
{
    struct stat status;
    if (!Stat(path, &status) || S_ISDIR(status.st_mode))
        return false;
    for (const std::string* other : others)
    {
        struct stat found;
        if (*other == path || !Stat(*other, &found))
            continue;
        if (status.st_nlink >= 2 && SameFile(status, found))
            return true;
        if (status.st_nlink == 1 && found.st_nlink == 1 && S_ISREG(status.st_mode) &&
            S_ISREG(found.st_mode) && status.st_size == found.st_size && !SameFile(status, found) &&
            SameBytes(path, *other))
            return true;
    }
    return false;
}

std::vector<const JournalStep*> OpenSteps(const JournalBatch& batch)
{
    std::vector<const JournalStep*> steps;
    if (!batch.m_strProblem.empty() || batch.m_steps.empty())
        return steps;
    const std::size_t index = batch.m_steps.back().m_nIndex;
    // A move that ended cleaned up after itself; a failed one may have left its file aside.
    // From version 4 on the journal records each move by its entry.
    const bool open = batch.m_nVersion >= 4
                          ? batch.m_outcome != JournalComplete &&
                                batch.m_outcome != JournalStopped && !RecordedAsMoved(batch, index)
                      : batch.m_outcome == JournalUnfinished ? index >= batch.m_nRecordedMoves
                      : batch.m_outcome == JournalFailed     ? index == batch.m_nEndMoved
                                                             : false;
    if (!open || index >= batch.m_entries.size())
        return steps;
    for (auto step = batch.m_steps.rbegin(); step != batch.m_steps.rend(); ++step)
        steps.push_back(&*step);
    return steps;
}

// What one step left, judged as the disk stands now. The last step is judged first, so a
// claim made for a file already aside goes before the file comes back.
bool Judge(const JournalBatch& batch, const JournalStep& step, const JournalEntry& entry,
           StrandedItem* item)
{
    struct stat status;
    if (!Stat(step.m_strPath, &status))
        return false;
    item->m_strPath = step.m_strPath;
    switch (step.m_kind)
    {
    case MoveStepClaim:
        // Without a source it is a file of our own that tried how the folder takes links.
        if (step.m_strSource.empty() ? !S_ISREG(status.st_mode) || status.st_size != 0
                                     : !IsUnusedClaim(step.m_strPath, step.m_strSource, entry))
            return false;
        item->m_action = StrandedRemoveClaim;
        return true;
    case MoveStepLink:
        if (!IsSecondName(step.m_strPath, {&step.m_strSource}))
            return false;
        item->m_action = StrandedRemoveLink;
        return true;
    case MoveStepAside:
        break;
    case MoveStepPrivate:  // judged with its cycle
    case MoveStepExchange: // one call: nothing is left on the way
    case MoveStepVia:
        return false;
    }
    if (IsSecondName(step.m_strPath, {&step.m_strSource, &entry.m_strOldPath, &entry.m_strNewPath}))
    {
        item->m_action = StrandedRemoveLink;
        return true;
    }
    if (IsUnusedClaim(step.m_strPath, step.m_strSource, entry) ||
        IsUnusedClaim(step.m_strPath, entry.m_strOldPath, entry))
    {
        item->m_action = StrandedRemoveClaim;
        return true;
    }
    item->m_strTarget = entry.m_strOldPath;
    // A file on its way out of a cycle's private name goes back there: the cycle is taken
    // back after it.
    for (const JournalStep& open : batch.m_privates)
    {
        if (open.m_nIndex == step.m_nIndex && open.m_strPath == step.m_strSource &&
            !Stat(open.m_strPath, &status))
        {
            item->m_strTarget = open.m_strPath;
            item->m_action = StrandedMoveBack;
            return true;
        }
    }
    if (Stat(entry.m_strOldPath, &status))
    {
        item->m_action = StrandedCannotMend;
        item->m_strReason = "The file that was " + entry.m_strOldPath + " is under the private " +
                            "name " + step.m_strPath + ", and its old name is taken by another " +
                            "file";
        return true;
    }
    item->m_action = StrandedMoveBack;
    return true;
}

// The cycles whose file still waits under its private name.
std::vector<const JournalStep*> OpenPrivates(const JournalBatch& batch)
{
    std::vector<const JournalStep*> open;
    if (!batch.m_strProblem.empty() || batch.m_outcome == JournalComplete)
        return open;
    for (const JournalStep& step : batch.m_privates)
    {
        struct stat status;
        if (!RecordedAsMoved(batch, step.m_nIndex) && Stat(step.m_strPath, &status))
            open.push_back(&step);
    }
    return open;
}

// Takes back the moves of the cycle that the file under the private name left: each member
// that took the old name of the one before it goes back, the last first, and then the file
// comes back to its own old name. False, with the reason, where one cannot.
bool TakeBackCycle(const JournalBatch& batch, const JournalStep& open, std::string* problem)
{
    std::unordered_map<std::string_view, std::size_t> byNewPath;
    byNewPath.reserve(batch.m_entries.size());
    for (std::size_t i = 0; i < batch.m_entries.size(); ++i)
        byNewPath.emplace(batch.m_entries[i].m_strNewPath, i);
    // The members in the order they moved: the one that took the file's old name first.
    std::vector<std::size_t> moved;
    std::string_view name = open.m_strSource;
    for (std::size_t guard = 0; guard < batch.m_entries.size(); ++guard)
    {
        const auto found = byNewPath.find(name);
        if (found == byNewPath.end() || found->second == open.m_nIndex)
            break;
        const JournalEntry& member = batch.m_entries[found->second];
        if (!IsEntrysFile(member.m_strNewPath, member) || IsEntrysFile(member.m_strOldPath, member))
            break;
        moved.push_back(found->second);
        name = member.m_strOldPath;
    }
    for (auto member = moved.rbegin(); member != moved.rend(); ++member)
    {
        const JournalEntry& entry = batch.m_entries[*member];
        CString error;
        if (!MoveFileNoReplace(CString::FromUtf8(entry.m_strNewPath),
                               CString::FromUtf8(entry.m_strOldPath), &error))
        {
            *problem = "The file that was " + entry.m_strOldPath + " cannot go back from " +
                       entry.m_strNewPath + ": " + error.ToUtf8() + "; the file that was " +
                       open.m_strSource + " is under the private name " + open.m_strPath;
            return false;
        }
    }
    CString error;
    if (!MoveFileNoReplace(CString::FromUtf8(open.m_strPath), CString::FromUtf8(open.m_strSource),
                           &error))
    {
        *problem = "The file that was " + open.m_strSource + " is under the private name " +
                   open.m_strPath + " and cannot go back: " + error.ToUtf8();
        return false;
    }
    return true;
}

} // namespace

std::vector<StrandedItem> FindStranded(const JournalBatch& batch)
{
    std::vector<StrandedItem> items;
    std::set<std::string_view> judged;
    for (const JournalStep* step : OpenSteps(batch))
    {
        StrandedItem item;
        if (!judged.count(step->m_strPath) &&
            Judge(batch, *step, batch.m_entries[step->m_nIndex], &item))
        {
            judged.insert(step->m_strPath);
            items.push_back(std::move(item));
        }
    }
    for (const JournalStep* open : OpenPrivates(batch))
    {
        StrandedItem item;
        item.m_action = StrandedMoveBack;
        item.m_strPath = open->m_strPath;
        item.m_strTarget = open->m_strSource;
        item.m_bCycle = true;
        items.push_back(std::move(item));
    }
    return items;
}

MendResult MendStranded(const JournalBatch& batch)
{
    MendResult result;
    std::set<std::string_view> judged;
    for (const JournalStep* step : OpenSteps(batch))
    {
        StrandedItem item;
        if (judged.count(step->m_strPath) ||
            !Judge(batch, *step, batch.m_entries[step->m_nIndex], &item))
            continue;
        judged.insert(step->m_strPath);
        const char* path = item.m_strPath.c_str();
        bool mended = false;
        CString error;
        switch (item.m_action)
        {
        case StrandedRemoveClaim:
        {
            struct stat status;
            mended = ::lstat(path, &status) == 0 &&
                     (S_ISDIR(status.st_mode) ? ::rmdir(path) : ::unlink(path)) == 0;
            break;
        }
        case StrandedRemoveLink:
            mended = ::unlink(path) == 0;
            break;
        case StrandedMoveBack:
            mended = MoveFileNoReplace(CString::FromUtf8(item.m_strPath),
                                       CString::FromUtf8(item.m_strTarget), &error);
            if (!mended)
                item.m_strReason = "The file that was " + item.m_strTarget + " is under the " +
                                   "private name " + item.m_strPath +
                                   " and cannot go back: " + error.ToUtf8();
            break;
        case StrandedCannotMend:
            break;
        }
        if (mended)
            ++result.m_nMended;
        else if (!item.m_strReason.empty())
            result.m_problems.push_back(item.m_strReason);
        else
            result.m_problems.push_back(item.m_strPath + ", left on the way by the rename, " +
                                        "cannot be removed");
    }
    // A cycle cut short is taken back whole, as if none of it had happened.
    for (const JournalStep* open : OpenPrivates(batch))
    {
        std::string problem;
        if (TakeBackCycle(batch, *open, &problem))
            ++result.m_nMended;
        else
            result.m_problems.push_back(problem);
    }
    // A folder made for files that never went in (the run was cut short before them) is
    // the batch's own and empty: it goes; one that holds anything waits for undo.
    if (!batch.m_madeFolders.empty())
        RemoveMadeFolders(batch.m_madeFolders);
    return result;
}

std::string DescribeStranded(const std::vector<StrandedItem>& items)
{
    std::size_t files = 0;
    std::size_t leftovers = 0;
    std::size_t stuck = 0;
    for (const StrandedItem& item : items)
    {
        switch (item.m_action)
        {
        case StrandedMoveBack:
            ++files;
            break;
        case StrandedRemoveClaim:
        case StrandedRemoveLink:
            ++leftovers;
            break;
        case StrandedCannotMend:
            ++stuck;
            break;
        }
    }
    const auto count = [](std::size_t n, const char* one, const char* many)
    { return std::to_string(n) + " " + (n == 1 ? one : many); };
    std::string text;
    const auto add = [&text](const std::string& part)
    { text += (text.empty() ? "" : ", ") + part; };
    if (files > 0)
        add(count(files, "file left under a private name", "files left under private names"));
    // A cycle's file is named: its old name is another's new name meanwhile.
    for (const StrandedItem& item : items)
    {
        if (item.m_bCycle)
            add(item.m_strPath + " holds the file that belongs at " + item.m_strTarget);
    }
    if (leftovers > 0)
        add(count(leftovers, "leftover name to remove", "leftover names to remove"));
    if (stuck > 0)
        add(count(stuck, "file left under a private name, its old name taken",
                  "files left under private names, their old names taken"));
    return text;
}
