#include "rename/RenameRun.h"

#include "files/FileSystemCalls.h"
#include "files/Files.h"
#include "rename/RenamePlan.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>
#include <string>
#include <sys/stat.h>
#include <unordered_map>
#include <utility>
#include <vector>

RenameRunResult RunRenames(const CStringList& files, RenameScope scope, const CRuleList& rules)
{
    for (int i = 0; i < files.GetCount(); ++i)
    {
        const CString& path = files[i];
        CString error;
        if (!MoveFileNoReplace(path, GetNewPath(path, scope, rules, i), &error))
            return {i, error};
    }
    return {-1, {}};
}

namespace
{

// The bytes of a batch of moves, made on another thread while the batch before moves.
struct BytePaths
{
    std::vector<std::string> m_from;
    std::vector<std::string> m_to;
    std::vector<char> m_ok; // both paths could be made into bytes
};

constexpr std::size_t kBatch = 1024;

BytePaths ToBytePaths(const CRenamePlan& plan, std::size_t first, std::size_t last)
{
    BytePaths batch;
    batch.m_from.resize(last - first);
    batch.m_to.resize(last - first);
    batch.m_ok.resize(last - first);
    for (std::size_t i = first; i < last; ++i)
        batch.m_ok[i - first] = PathBytes(plan.GetOldPath(i), &batch.m_from[i - first]) &&
                                PathBytes(plan.GetNewPath(i), &batch.m_to[i - first]);
    return batch;
}

} // namespace

bool WasMoved(const RenameRunResult& result, std::size_t index)
{
    if (!result.m_moved.empty())
        return index < result.m_moved.size() && result.m_moved[index];
    return result.m_nFailed < 0 || index < static_cast<std::size_t>(result.m_nFailed);
}

namespace
{

std::string FolderBytes(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Makes the plan's folders as the first file is about to go into each.
class CFolderMaker
{
public:
    CFolderMaker(const CRenamePlan& plan, const RenameRunOptions& options) : m_options(options)
    {
        if (const PlanFolders* folders = plan.GetFolders())
            for (const std::string& folder : folders->m_make)
                m_pending.emplace(folder, false);
    }

    // The folders above `to` that the plan makes are there, or *error says why not.
    bool Before(const std::string& to, CString* error)
    {
        if (m_pending.empty())
            return true;
        std::vector<std::string> chain;
        for (std::string folder = FolderBytes(to);; folder = FolderBytes(folder))
        {
            const auto found = m_pending.find(folder);
            if (found == m_pending.end() || found->second)
                break;
            chain.push_back(folder);
        }
        for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        {
            if (!Make(*it, error))
                return false;
            m_pending[*it] = true;
        }
        return true;
    }

private:
    static std::string FolderBytes(const std::string& path)
    {
        const std::size_t slash = path.rfind('/');
        if (slash == std::string::npos)
            return ".";
        return slash == 0 ? std::string("/") : path.substr(0, slash);
    }

    bool Make(const std::string& folder, CString* error)
    {
        if (m_options.m_makingFolder && !m_options.m_makingFolder(folder))
        {
            *error = "The rename history cannot record the folder to be made";
            return false;
        }
        const FileSystemCalls& calls = GetFileSystemCalls();
        struct stat status;
        if (calls.m_mkdir(folder.c_str(), 0777) == 0)
        {
            if (m_options.m_madeFolder && calls.m_lstat(folder.c_str(), &status) == 0)
                m_options.m_madeFolder({folder, static_cast<std::uint64_t>(status.st_dev),
                                        static_cast<std::uint64_t>(status.st_ino)});
            return true;
        }
        const int code = errno;
        // Another program made it meanwhile: it is used, but it is not ours.
        if (code == EEXIST && ::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
            return true;
        if (code == EEXIST)
            *error = CString::FromUtf8(folder) + " is a file, not a folder";
        else
            *error = "Cannot make the folder " + CString::FromUtf8(folder) + ": " +
                     CString::FromUtf8(std::strerror(code));
        return false;
    }

    const RenameRunOptions& m_options;
    std::unordered_map<std::string, bool> m_pending; // made yet
};

} // namespace

std::vector<std::string> RemoveMadeFolders(const std::vector<MadeFolder>& folders)
{
    std::vector<std::string> kept;
    for (auto it = folders.rbegin(); it != folders.rend(); ++it)
    {
        const FileSystemCalls& calls = GetFileSystemCalls();
        struct stat status;
        const char* path = it->m_strPath.c_str();
        // Gone, or no longer the one that was made: not ours to remove.
        if (calls.m_lstat(path, &status) != 0 || !S_ISDIR(status.st_mode) ||
            static_cast<std::uint64_t>(status.st_dev) != it->m_nDevice ||
            static_cast<std::uint64_t>(status.st_ino) != it->m_nInode)
            continue;
        // Not empty, as a rule (fusefat says so with another errno than ENOTEMPTY).
        if (calls.m_rmdir(path) != 0)
            kept.push_back(it->m_strPath);
    }
    return kept;
}

namespace
{

// The steps of an ordered plan, one after another, with what each made so that a chain or
// cycle that fails part-way can be taken back.
class COrderedRun
{
public:
    COrderedRun(const CRenamePlan& plan, const RenameRunOptions& options)
        : m_plan(plan), m_order(*plan.GetOrder()), m_options(options), m_moved(plan.size(), false),
          m_folders(plan, options)
    {
        // Entries that travel with a folder of the batch have no step of their own.
        for (const auto& [entry, target] : m_order.m_stepTargets)
        {
            const int folder = m_order.m_notes[entry].m_nFolder;
            if (folder >= 0 && target == plan.GetOldPathBytes(entry))
                m_carried.emplace(static_cast<std::uint32_t>(folder), entry);
        }
        if (options.m_step)
            m_sink = [this](const MoveStep* steps, std::size_t count)
            { return m_options.m_step(m_nCurrent, steps, count); };
    }

    RenameRunResult Run()
    {
        const std::vector<OrderStep>& steps = m_order.m_steps;
        const std::size_t total = m_plan.size();
        for (std::size_t at = 0; at < steps.size(); ++at)
        {
            const OrderStep& step = steps[at];
            m_nGroup = step.m_nGroup;
            if (m_options.m_progress)
                m_options.m_progress(m_nMoved, total, m_plan.GetOldPath(step.m_nEntry));
            // Never between the private name of a cycle and its way out of it.
            if (m_private.empty() && m_options.m_stop.stop_requested())
                return Result(static_cast<int>(step.m_nEntry), {}, true);
            CString error;
            if (!Take(step, &error))
            {
                const std::size_t reversed = TakeBack(&error);
                return Result(static_cast<int>(step.m_nEntry), error, false, reversed);
            }
        }
        return Result(-1, {}, false);
    }

private:
    enum MadeKind
    {
        MadeMove,        // old path to step target
        MadeToPrivate,   // old path to the cycle's private name
        MadeFromPrivate, // the cycle's private name to step target
        MadeExchange,    // old path and m_nOther's traded names
    };
    struct Made
    {
        std::uint32_t m_nEntry;
        MadeKind m_kind;
        std::uint32_t m_nOther = 0;
        std::uint32_t m_nGroup = 0;
    };

    bool Move(std::uint32_t entry, const std::string& from, const std::string& to, CString* error)
    {
        m_nCurrent = entry;
        // A NUL would end the path early for the system, which would then act on another.
        if (from.find('\0') != std::string::npos || to.find('\0') != std::string::npos)
        {
            *error = CString::FromUtf8(std::strerror(EINVAL));
            return false;
        }
        if (!m_folders.Before(to, error))
            return false;
        return MoveFileNoReplaceBytes(from, to, error, m_options.m_step ? &m_sink : nullptr);
    }

    bool Announce(std::uint32_t entry, MoveStepKind kind, const std::string& path,
                  const std::string& source, CString* error)
    {
        const MoveStep step{kind, path, source};
        if (!m_options.m_step || m_options.m_step(entry, &step, 1))
            return true;
        *error = "The rename history cannot record the next step of this move";
        return false;
    }

    // False where the entry was there already.
    bool Mark(std::uint32_t entry, bool arrived)
    {
        if (m_moved[entry] == arrived)
            return false;
        m_moved[entry] = arrived;
        m_nMoved += arrived ? 1 : static_cast<std::size_t>(-1);
        if (arrived && m_options.m_moved)
            m_options.m_moved(entry);
        if (!arrived && m_options.m_reversed)
            m_options.m_reversed(entry);
        return true;
    }

    void Arrived(std::uint32_t entry, bool arrived)
    {
        if (m_carried.empty())
        {
            Mark(entry, arrived);
            return;
        }
        // The entries inside a folder went with it, and come back with it.
        std::vector<std::uint32_t> pending{entry};
        while (!pending.empty())
        {
            const std::uint32_t each = pending.back();
            pending.pop_back();
            if (!Mark(each, arrived))
                continue;
            const auto [first, last] = m_carried.equal_range(each);
            for (auto it = first; it != last; ++it)
                pending.push_back(it->second);
        }
    }

    bool Take(const OrderStep& step, CString* error)
    {
        const std::uint32_t entry = step.m_nEntry;
        switch (step.m_kind)
        {
        case StepMove:
        {
            std::string from = m_plan.GetOldPathBytes(entry);
            std::string to = m_plan.GetStepTarget(entry);
            // Undo after a crash must find it there, before its folder takes it further.
            if (m_order.m_stepTargets.contains(entry) &&
                !Announce(entry, MoveStepVia, to, from, error))
                return false;
            if (!Move(entry, from, to, error))
                return false;
            m_made.push_back({entry, MadeMove, 0, m_nGroup});
            Arrived(entry, true);
            return true;
        }
        case StepToPrivate:
        {
            std::string from = m_plan.GetOldPathBytes(entry);
            std::string to = PrivateNameIn(FolderBytes(from));
            // On record before it is made, so that a crash leaves nothing unknown.
            if (!Announce(entry, MoveStepPrivate, to, from, error) || !Move(entry, from, to, error))
                return false;
            m_private = to;
            m_cyclePrivate = std::move(to);
            m_made.push_back({entry, MadeToPrivate, 0, m_nGroup});
            return true;
        }
        case StepFromPrivate:
        {
            std::string to = m_plan.GetStepTarget(entry);
            if (!Move(entry, m_private, to, error))
                return false;
            m_private.clear();
            m_made.push_back({entry, MadeFromPrivate, 0, m_nGroup});
            Arrived(entry, true);
            return true;
        }
        case StepExchange:
            break;
        }
        const std::string first = m_plan.GetOldPathBytes(entry);
        const std::string second = m_plan.GetOldPathBytes(step.m_nOther);
        // Where the folder's file system refused an exchange once, it is not asked again.
        const std::string folder = FolderBytes(first);
        bool refused = folder == m_exchangeRefusedIn;
        if (!refused && !Announce(entry, MoveStepExchange, second, first, error))
            return false;
        if (!refused && ExchangeFiles(first, second, error, &refused))
        {
            // Taken back, the two trade names again: one record of it is enough.
            m_made.push_back({entry, MadeExchange, step.m_nOther, m_nGroup});
            Arrived(entry, true);
            Arrived(step.m_nOther, true);
            return true;
        }
        if (!refused)
            return false;
        m_exchangeRefusedIn = folder;
        error->Empty();
        for (const OrderStep& each : ExchangeFallback(step))
        {
            if (!Take(each, error))
                return false;
        }
        return true;
    }

    // Takes back the moves of the failed chain or cycle, last first; each finds its old name
    // free again. Returns how many went back; a move that cannot go back stops it, and the
    // error says where that file is.
    std::size_t TakeBack(CString* error)
    {
        std::size_t reversed = 0;
        for (std::size_t made = m_made.size(); made-- > 0;)
        {
            const Made last = m_made[made];
            if (last.m_nGroup != m_nGroup)
                continue;
            const std::string old = m_plan.GetOldPathBytes(last.m_nEntry);
            CString backError;
            bool back = false;
            std::string at;
            switch (last.m_kind)
            {
            case MadeMove:
                at = m_plan.GetStepTarget(last.m_nEntry);
                back = Move(last.m_nEntry, at, old, &backError);
                break;
            case MadeToPrivate:
                at = m_cyclePrivate;
                back = Move(last.m_nEntry, at, old, &backError);
                break;
            case MadeFromPrivate:
                at = m_plan.GetStepTarget(last.m_nEntry);
                back = Move(last.m_nEntry, at, m_cyclePrivate, &backError);
                break;
            case MadeExchange:
            {
                at = old;
                bool refused = false;
                back =
                    ExchangeFiles(old, m_plan.GetOldPathBytes(last.m_nOther), &backError, &refused);
                break;
            }
            }
            if (!back)
            {
                *error += "; taking back the moves of its chain failed at " +
                          CString::FromUtf8(at) + ": " + backError;
                return reversed;
            }
            ++reversed;
            switch (last.m_kind)
            {
            case MadeExchange:
                Arrived(last.m_nOther, false);
                Arrived(last.m_nEntry, false);
                break;
            case MadeMove:
                Arrived(last.m_nEntry, false);
                break;
            case MadeFromPrivate:
                // Back under the private name: not at its new path, nor yet at its old one.
                m_private = m_cyclePrivate;
                Arrived(last.m_nEntry, false);
                break;
            case MadeToPrivate:
                m_private.clear();
                if (m_options.m_reversed)
                    m_options.m_reversed(last.m_nEntry);
                break;
            }
        }
        return reversed;
    }

    RenameRunResult Result(int failed, CString error, bool stopped, std::size_t reversed = 0)
    {
        RenameRunResult result{failed, std::move(error), stopped};
        result.m_nMoved = m_nMoved;
        if (failed >= 0)
            result.m_moved = std::move(m_moved);
        result.m_nReversed = reversed;
        if (reversed > 0)
            result.m_strError +=
                CString("; the ") + CString(std::to_string(reversed).c_str()) +
                (reversed == 1 ? " move made before it in its chain was taken back"
                               : " moves made before it in its chain were taken back");
        return result;
    }

    const CRenamePlan& m_plan;
    const PlanOrder& m_order;
    const RenameRunOptions& m_options;
    std::vector<bool> m_moved;
    std::size_t m_nMoved = 0;
    std::unordered_multimap<std::uint32_t, std::uint32_t> m_carried; // by folder
    // Every move made, in order: a chain's steps may lie apart, between those of others (a
    // cycle's never do), and a failure takes back those of its own chain.
    std::vector<Made> m_made;
    std::uint32_t m_nGroup = 0;      // the chain or cycle of the current step
    std::string m_private;           // where the file of the current cycle waits, or empty
    std::string m_cyclePrivate;      // the private name of the last cycle
    std::string m_exchangeRefusedIn; // the folder whose file system refused an exchange
    std::uint32_t m_nCurrent = 0;
    MoveStepSink m_sink;
    CFolderMaker m_folders;
};

} // namespace

namespace
{

RenameRunResult RunPlan(const CRenamePlan& plan, const RenameRunOptions& options)
{
    if (plan.GetOrder())
        return COrderedRun(plan, options).Run();
    CFolderMaker folders(plan, options);
    const std::size_t count = plan.size();
    const auto convert = [&plan, count](std::size_t first)
    { return ToBytePaths(plan, first, std::min(count, first + kBatch)); };
    std::size_t current = 0;
    MoveStepSink steps;
    if (options.m_step)
        steps = [&options, &current](const MoveStep* step, std::size_t stepCount)
        { return options.m_step(current, step, stepCount); };
    const MoveStepSink* sink = options.m_step ? &steps : nullptr;
    std::future<BytePaths> next;
    if (count > 0)
        next = std::async(std::launch::async, convert, 0);
    for (std::size_t first = 0; first < count; first += kBatch)
    {
        const BytePaths batch = next.get();
        const std::size_t last = std::min(count, first + kBatch);
        if (last < count)
            next = std::async(std::launch::async, convert, last);
        for (std::size_t i = first; i < last; ++i)
        {
            if (options.m_progress)
                options.m_progress(i, count, plan.GetOldPath(i));
            if (options.m_stop.stop_requested())
            {
                RenameRunResult stopped{static_cast<int>(i), {}, true};
                stopped.m_nMoved = i;
                return stopped;
            }
            CString error;
            current = i;
            // A path that cannot be made into bytes gets the usual error from the move.
            const bool moved =
                batch.m_ok[i - first]
                    ? folders.Before(batch.m_to[i - first], &error) &&
                          MoveFileNoReplaceBytes(batch.m_from[i - first], batch.m_to[i - first],
                                                 &error, sink)
                    : MoveFileNoReplace(plan.GetOldPath(i), plan.GetNewPath(i), &error);
            if (!moved)
            {
                RenameRunResult failed{static_cast<int>(i), error};
                failed.m_nMoved = i;
                return failed;
            }
            if (options.m_moved)
                options.m_moved(i);
        }
    }
    RenameRunResult done{-1, {}};
    done.m_nMoved = count;
    return done;
}

} // namespace

RenameRunResult RunRenames(const CRenamePlan& plan, const RenameRunOptions& options)
{
    RenameRunResult result = RunPlan(plan, options);
    if (const PlanFolders* folders = plan.GetFolders(); folders && !folders->m_remove.empty())
        result.m_keptFolders = RemoveMadeFolders(folders->m_remove);
    return result;
}
