#include "journal/UndoPlan.h"

#include "journal/FileIdentity.h"
#include "parallel/RunInChunks.h"
#include "platform/Files.h"
#include "platform/FolderListing.h"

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

// The way back for entry i, or nothing when it has no way back to take. The listing serves
// the entries of one batch, which share folders.
std::optional<RenamePlanEntry> UndoEntry(const JournalBatch& batch, std::size_t i,
                                         CFolderListing& listing)
{
    const JournalEntry& entry = batch.m_entries[i];
    const FileAtPath atNew = LookAt(entry.m_strNewPath, entry);
    FileAtPath atOld = LookAt(entry.m_strOldPath, entry);
    RenamePlanEntry back{
        StatusOK, CString::FromUtf8(entry.m_strNewPath), CString::FromUtf8(entry.m_strOldPath), {}};
    // On a disk that ignores case, a case-only rename finds the file under its old spelling
    // too, or (exFAT, FAT) something numbered apart: the run's judgement says whether it is
    // the same entry, and not a second link or another file.
    if (atNew.m_bSameFile && atOld.m_bThere &&
        IsCaseAlias(back.m_strOldPath, back.m_strNewPath, listing))
        atOld = {};
    const bool recorded = RecordedAsMoved(batch, i);
    if (atOld.m_bSameFile && !(atNew.m_bSameFile && recorded))
        return std::nullopt; // this move was never made
    if (atNew.m_match == MatchUnproven)
    {
        back.m_status = StatusConflict;
        back.m_strReason = "The file here differs in size or time of change from the renamed "
                           "file, and nothing else on this file system can prove that it is "
                           "the same file";
    }
    else if (!atNew.m_bSameFile)
    {
        if (!recorded)
            return std::nullopt; // a crash came before it: nothing to undo
        back.m_status = StatusConflict;
        back.m_strReason =
            atNew.m_bThere ? "Another file now has this name" : "The file is no longer here";
    }
    else if (atOld.m_bSameFile)
    {
        back.m_status = StatusExisting;
        back.m_strReason = "Another link of this file now has the old name";
    }
    else if (atOld.m_bThere)
    {
        back.m_status = StatusExisting;
        back.m_strReason = "Another file or folder now has the old name";
    }
    else if (atNew.m_match == MatchSizeAndTime)
        back.m_strReason = "Identified by its name, size and time of change: the file system's "
                           "own number for it has changed since the rename";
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
                        // One listing a worker: the entries share folders.
                        CFolderListing listing;
                        for (std::size_t c = first; c < last; ++c)
                        {
                            const std::size_t end = count - c * kChunkEntries;
                            const std::size_t begin = end > kChunkEntries ? end - kChunkEntries : 0;
                            for (std::size_t i = end; i-- > begin;)
                                if (std::optional<RenamePlanEntry> back = UndoEntry(batch, i, listing))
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
