#include "journal/BatchEntries.h"

#include "journal/FileIdentity.h"
#include "files/Files.h"

void BatchEntry(const RenamePlanEntry& move, JournalEntry* entry)
{
    PathBytes(move.m_strOldPath, &entry->m_strOldPath);
    PathBytes(move.m_strNewPath, &entry->m_strNewPath);
    // The entry may be one a worker reuses: nothing of the last file may stay in it.
    if (!TakeIdentity(entry->m_strOldPath, entry))
    {
        entry->m_nDevice = entry->m_nInode = entry->m_nBirth = entry->m_nSize = 0;
        entry->m_nModified = 0;
        entry->m_bSizeAndTime = false;
    }
}
