#include "journal/UndoPlan.h"

#include "journal/FileIdentity.h"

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

} // namespace

CRenamePlan PlanUndo(const JournalBatch& batch)
{
    CRenamePlan undo;
    if (!batch.m_strProblem.empty())
        return undo;
    for (std::size_t i = batch.m_entries.size(); i-- > 0;)
    {
        const JournalEntry& entry = batch.m_entries[i];
        const FileAtPath atNew = LookAt(entry.m_strNewPath, entry);
        const FileAtPath atOld = LookAt(entry.m_strOldPath, entry);
        RenamePlanEntry back{StatusOK,
                             CString::FromUtf8(entry.m_strNewPath),
                             CString::FromUtf8(entry.m_strOldPath),
                             {}};
        // On a disk that ignores case, a case-only rename finds the file under both names.
        const bool caseAlias = atNew.m_bSameFile && atOld.m_bSameFile;
        if (atOld.m_bSameFile && !caseAlias)
            continue; // this move was never made
        if (!atNew.m_bSameFile)
        {
            if (!RecordedAsMoved(batch, i))
                continue; // a crash came before it: nothing to undo
            back.m_status = StatusConflict;
            back.m_strReason =
                atNew.m_bThere ? "Another file now has this name" : "The file is no longer here";
        }
        else if (atOld.m_bThere && !caseAlias)
        {
            back.m_status = StatusExisting;
            back.m_strReason = "Another file or folder now has the old name";
        }
        undo.push_back(back);
    }
    return undo;
}
