#include "journal/BatchEntries.h"

#include "files/Files.h"
#include "journal/FileIdentity.h"

namespace
{

void TakeIdentityOrNone(JournalEntry* entry)
{
    // The entry may be one a worker reuses: nothing of the last file may stay in it.
    if (!TakeIdentity(entry->m_strOldPath, entry))
    {
        entry->m_nDevice = entry->m_nInode = entry->m_nBirth = entry->m_nSize = 0;
        entry->m_nModified = 0;
        entry->m_bSizeAndTime = false;
    }
}

} // namespace

void BatchEntry(const RenamePlanEntry& move, JournalEntry* entry)
{
    PathBytes(move.m_strOldPath, &entry->m_strOldPath);
    PathBytes(move.m_strNewPath, &entry->m_strNewPath);
    TakeIdentityOrNone(entry);
}

void BatchEntry(const CRenamePlan& plan, std::size_t index, JournalEntry* entry)
{
    entry->m_strOldPath = plan.GetOldPathBytes(index);
    entry->m_strNewPath = plan.GetNewPathBytes(index);
    TakeIdentityOrNone(entry);
}
