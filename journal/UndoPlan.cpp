#include "journal/UndoPlan.h"

#include <sys/stat.h>

namespace
{

struct Found
{
    bool m_bThere = false;
    bool m_bSameFile = false;
};

Found Look(const std::string& path, const JournalEntry& entry)
{
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0)
        return {};
    return {true, static_cast<std::uint64_t>(status.st_dev) == entry.m_nDevice &&
                      static_cast<std::uint64_t>(status.st_ino) == entry.m_nInode};
}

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

std::vector<RenamePlanEntry> PlanUndo(const JournalBatch& batch)
{
    std::vector<RenamePlanEntry> undo;
    if (!batch.m_strProblem.empty())
        return undo;
    for (std::size_t i = batch.m_entries.size(); i-- > 0;)
    {
        const JournalEntry& entry = batch.m_entries[i];
        const Found atNew = Look(entry.m_strNewPath, entry);
        const Found atOld = Look(entry.m_strOldPath, entry);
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
        undo.push_back(std::move(back));
    }
    return undo;
}
