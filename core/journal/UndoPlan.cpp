#include "journal/UndoPlan.h"

#include "files/Files.h"
#include "files/FolderListing.h"
#include "journal/FileIdentity.h"
#include "parallel/RunInChunks.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_set>

namespace
{

constexpr std::size_t kChunkEntries = 4096;
constexpr const char* kOldNameTaken = "Another file or folder now has the old name";

// The way back for entry i, or nothing when it has no way back to take. The listing serves
// the entries of one batch, which share folders.
std::optional<RenamePlanEntry> UndoEntry(const JournalBatch& batch, std::size_t i,
                                         CFolderListing& listing)
{
    const JournalEntry& entry = batch.m_entries[i];
    FileAtPath atNew = LookAt(entry.m_strNewPath, entry);
    FileAtPath atOld = LookAt(entry.m_strOldPath, entry);
    RenamePlanEntry back{
        StatusOK, CString::FromUtf8(entry.m_strNewPath), CString::FromUtf8(entry.m_strOldPath), {}};
    // A crash before its folder moved left it where its own step took it, inside that folder.
    if (const auto via = batch.m_vias.find(i); !atNew.m_bSameFile && via != batch.m_vias.end())
    {
        if (const FileAtPath atVia = LookAt(via->second, entry); atVia.m_bSameFile)
        {
            atNew = atVia;
            back.m_strOldPath = CString::FromUtf8(via->second);
        }
    }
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
        back.m_strReason = kOldNameTaken;
    }
    else if (atNew.m_match == MatchSizeAndTime)
        back.m_strReason = "Identified by its name, size and time of change: the file system's "
                           "own number for it has changed since the rename";
    return back;
}

// An old name that another file of the batch now has, which goes back too, is free once that
// file has gone: a chain whose free end goes back, or a cycle, which the order takes care of.
// A chain that ends at a name nothing frees stays refused.
void FreeNamesTakenInTheBatch(CRenamePlan* undo)
{
    const std::size_t count = undo->size();
    const auto taken = [undo](std::size_t i) {
        return undo->GetStatus(i) == StatusExisting && undo->GetReason(i) == CString(kOldNameTaken);
    };
    bool any = false;
    for (std::size_t i = 0; i < count && !any; ++i)
        any = taken(i);
    if (!any)
        return;
    // Where each file goes back from: an OK entry, or one whose old name is taken.
    std::unordered_map<CString, std::size_t> bySource;
    for (std::size_t i = 0; i < count; ++i)
    {
        if (undo->GetStatus(i) == StatusOK || taken(i))
            bySource.emplace(undo->GetOldPath(i), i);
    }
    enum : std::uint8_t
    {
        Unknown,
        OnPath,
        Freed,
        Refused
    };
    std::vector<std::uint8_t> state(count, Unknown);
    std::vector<std::size_t> path;
    for (std::size_t start = 0; start < count; ++start)
    {
        if (!taken(start) || state[start] != Unknown)
            continue;
        path.clear();
        std::size_t at = start;
        std::uint8_t outcome = Refused;
        for (;;)
        {
            state[at] = OnPath;
            path.push_back(at);
            const auto next = bySource.find(undo->GetNewPath(at));
            if (next == bySource.end())
                break; // taken by a file that does not go back
            const std::size_t j = next->second;
            if (undo->GetStatus(j) == StatusOK || state[j] == OnPath || state[j] == Freed)
            {
                outcome = Freed; // the free end of the chain goes back, or a cycle closes
                break;
            }
            if (state[j] == Refused)
                break;
            at = j;
        }
        for (const std::size_t each : path)
            state[each] = outcome;
    }
    for (std::size_t i = 0; i < count; ++i)
    {
        if (state[i] == Freed)
            undo->SetStatus(i, StatusOK);
    }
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
        bool m_bVia; // it goes back from where its own step took it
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
    const bool finished = RunInChunks(
        chunks, 1, workers, options.m_stop,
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
                    const bool via = back->m_strOldPath.ToUtf8() != batch.m_entries[i].m_strNewPath;
                    part.m_backs.push_back({static_cast<std::uint32_t>(i),
                                            static_cast<std::uint8_t>(back->m_status), via});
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
            const std::string& from = part.m_backs[at].m_bVia
                                          ? batch.m_vias.at(part.m_backs[at].m_nEntry)
                                          : entry.m_strNewPath;
            RenamePlanEntry back{static_cast<RenameStatus>(part.m_backs[at].m_status),
                                 CString::FromUtf8(from),
                                 CString::FromUtf8(entry.m_strOldPath),
                                 {}};
            if (next < part.m_reasons.size() && part.m_reasons[next].first == at)
                back.m_strReason = std::move(part.m_reasons[next++].second);
            undo.push_back(back);
        }
        part = {};
    }
    FreeNamesTakenInTheBatch(&undo);
    // The way back of a batch with chains and cycles is itself one: it is ordered the same way.
    OrderPlan(&undo);
    if (!batch.m_madeFolders.empty())
    {
        auto folders = std::make_shared<PlanFolders>();
        folders->m_remove = batch.m_madeFolders;
        undo.SetFolders(std::move(folders));
    }
    return undo;
}
