#include "journal/UndoPlan.h"

#include "journal/FileIdentity.h"
#include "parallel/RunInChunks.h"

#include <mutex>
#include <optional>

namespace
{

constexpr std::size_t kChunkEntries = 4096;

// The journal says this move was made; the disk has the last word on the others.
bool RecordedAsMoved(const JournalBatch& batch, std::size_t index)
{
    if (batch.m_outcome == JournalComplete)
        return true;
    if (batch.m_outcome != JournalUnfinished && index < batch.m_nEndMoved)
        return true;
    return index < batch.m_nRecordedMoves;
}

// The way back for entry i, or nothing when it has no way back to take.
std::optional<RenamePlanEntry> UndoEntry(const JournalBatch& batch, std::size_t i)
{
    const JournalEntry& entry = batch.m_entries[i];
    const FileAtPath atNew = LookAt(entry.m_strNewPath, entry);
    const FileAtPath atOld = LookAt(entry.m_strOldPath, entry);
    RenamePlanEntry back{
        StatusOK, CString::FromUtf8(entry.m_strNewPath), CString::FromUtf8(entry.m_strOldPath), {}};
    // On a disk that ignores case, a case-only rename finds the file under both names.
    const bool caseAlias = atNew.m_bSameFile && atOld.m_bSameFile;
    if (atOld.m_bSameFile && !caseAlias)
        return std::nullopt; // this move was never made, or is undone already
    if (!atNew.m_bSameFile)
    {
        if (!RecordedAsMoved(batch, i))
            return std::nullopt; // a crash came before it: nothing to undo
        back.m_status = StatusConflict;
        back.m_strReason =
            atNew.m_bThere ? "Another file now has this name" : "The file is no longer here";
    }
    else if (atOld.m_bThere && !caseAlias)
    {
        back.m_status = StatusExisting;
        back.m_strReason = "Another file or folder now has the old name";
    }
    return back;
}

} // namespace

std::vector<RenamePlanEntry> PlanUndo(const JournalBatch& batch, const RenamePlanOptions& options)
{
    if (!batch.m_strProblem.empty())
        return {};
    const std::size_t count = batch.m_entries.size();
    const std::size_t chunks = (count + kChunkEntries - 1) / kChunkEntries;
    // Chunk c holds the ways back of entries [count - (c+1)*k, count - c*k), last first.
    std::vector<std::vector<RenamePlanEntry>> parts(chunks);
    std::mutex progressLock;
    std::size_t judged = 0;
    const int workers = options.m_nWorkers > 0 ? options.m_nWorkers : WorkerCount();
    const bool finished =
        RunInChunks(chunks, 1, workers, options.m_stop,
                    [&](int, std::size_t first, std::size_t last)
                    {
                        for (std::size_t c = first; c < last; ++c)
                        {
                            const std::size_t end = count - c * kChunkEntries;
                            const std::size_t begin = end > kChunkEntries ? end - kChunkEntries : 0;
                            for (std::size_t i = end; i-- > begin;)
                                if (std::optional<RenamePlanEntry> back = UndoEntry(batch, i))
                                    parts[c].push_back(std::move(*back));
                            if (options.m_progress)
                            {
                                const std::lock_guard lock(progressLock);
                                judged += end - begin;
                                options.m_progress(judged, count);
                            }
                        }
                    });
    if (!finished || options.m_stop.stop_requested())
        return {};
    std::size_t total = 0;
    for (const auto& part : parts)
        total += part.size();
    std::vector<RenamePlanEntry> undo;
    undo.reserve(total);
    for (auto& part : parts)
    {
        for (RenamePlanEntry& back : part)
            undo.push_back(std::move(back));
        std::vector<RenamePlanEntry>().swap(part);
    }
    return undo;
}
