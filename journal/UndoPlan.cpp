#include "journal/UndoPlan.h"

#include "journal/FileIdentity.h"
#include "platform/Files.h"
#include "platform/FolderListing.h"

#include <optional>

namespace
{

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

std::vector<RenamePlanEntry> PlanUndo(const JournalBatch& batch)
{
    std::vector<RenamePlanEntry> undo;
    if (!batch.m_strProblem.empty())
        return undo;
    CFolderListing listing;
    for (std::size_t i = batch.m_entries.size(); i-- > 0;)
        if (std::optional<RenamePlanEntry> back = UndoEntry(batch, i, listing))
            undo.push_back(std::move(*back));
    return undo;
}
