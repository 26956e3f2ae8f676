#include "rename/RenameRun.h"

#include "files/Files.h"
#include "rename/RenamePlan.h"

#include <algorithm>
#include <future>
#include <string>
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

RenameRunResult RunRenames(const CRenamePlan& plan, const RenameRunOptions& options)
{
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
                return {static_cast<int>(i), {}, true};
            CString error;
            current = i;
            // A path that cannot be made into bytes gets the usual error from the move.
            const bool moved =
                batch.m_ok[i - first]
                    ? MoveFileNoReplaceBytes(batch.m_from[i - first], batch.m_to[i - first], &error,
                                             sink)
                    : MoveFileNoReplace(plan.GetOldPath(i), plan.GetNewPath(i), &error);
            if (!moved)
                return {static_cast<int>(i), error};
            if (options.m_moved)
                options.m_moved(i);
        }
    }
    return {-1, {}};
}
