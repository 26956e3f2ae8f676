#include "journal/UndoPlan.h"

#include "journal/FileIdentity.h"
#include "parallel/RunInChunks.h"
#include "files/Files.h"
#include "files/FolderListing.h"

#include <cstdint>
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

CRenamePlan PlanUndo(const JournalBatch& batch, const RenamePlanOptions& options)
{
    if (!batch.m_strProblem.empty())
        return {};
    const std::size_t count = batch.m_entries.size();
    const std::size_t chunks = (count + kChunkEntries - 1) / kChunkEntries;
    // Chunk c holds the ways back of entries [count - (c+1)*k, count - c*k), last first: only
    // which entries and how they stand, their paths taken from the batch once at the end, so
    // that a million entries are never held twice.
    struct Back
    {
        std::uint32_t m_nEntry;
        std::uint8_t m_status;
    };
    struct Part
    {
        std::vector<Back> m_backs;
        std::vector<std::pair<std::size_t, CString>> m_reasons; // by place in m_backs
    };
    std::vector<Part> parts(chunks);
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
                            Part& part = parts[c];
                            for (std::size_t i = end; i-- > begin;)
                            {
                                std::optional<RenamePlanEntry> back = UndoEntry(batch, i, listing);
                                if (!back)
                                    continue;
                                if (!back->m_strReason.IsEmpty())
                                    part.m_reasons.emplace_back(part.m_backs.size(),
                                                                std::move(back->m_strReason));
                                part.m_backs.push_back({static_cast<std::uint32_t>(i),
                                                        static_cast<std::uint8_t>(back->m_status)});
                            }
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
    std::size_t entries = 0;
    std::size_t oldBytes = 0;
    std::size_t newBytes = 0;
    for (const Part& part : parts)
    {
        entries += part.m_backs.size();
        for (const Back& back : part.m_backs)
        {
            oldBytes += batch.m_entries[back.m_nEntry].m_strNewPath.size();
            newBytes += batch.m_entries[back.m_nEntry].m_strOldPath.size();
        }
    }
    CRenamePlan undo;
    // Packed, a name takes as many bytes as its UTF-8 or a few more.
    undo.reserve(entries, oldBytes, newBytes);
    for (Part& part : parts)
    {
        std::size_t next = 0;
        for (std::size_t at = 0; at < part.m_backs.size(); ++at)
        {
            const JournalEntry& entry = batch.m_entries[part.m_backs[at].m_nEntry];
            RenamePlanEntry back{static_cast<RenameStatus>(part.m_backs[at].m_status),
                                 CString::FromUtf8(entry.m_strNewPath),
                                 CString::FromUtf8(entry.m_strOldPath),
                                 {}};
            if (next < part.m_reasons.size() && part.m_reasons[next].first == at)
                back.m_strReason = std::move(part.m_reasons[next++].second);
            undo.push_back(back);
        }
        part = {};
    }
    return undo;
}
