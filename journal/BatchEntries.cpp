/*
 * Fills one entry from a planned move, paths first, because the identity is looked up by the old
 * path just stored.
 */
#include "journal/BatchEntries.h"

#include "journal/FileIdentity.h"
#include "platform/Files.h"

void BatchEntry(const RenamePlanEntry& move, JournalEntry* entry)
{
    PathBytes(move.m_strOldPath, &entry->m_strOldPath);
    PathBytes(move.m_strNewPath, &entry->m_strNewPath);
    // A failed look leaves the fields alone, so a reused entry would keep another file's identity.
    if (!TakeIdentity(entry->m_strOldPath, entry))
        entry->m_nDevice = entry->m_nInode = entry->m_nBirth = 0;
}
