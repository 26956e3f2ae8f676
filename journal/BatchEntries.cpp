#include "journal/BatchEntries.h"

#include "journal/FileIdentity.h"
#include "parallel/RunInChunks.h"
#include "platform/Files.h"

void BatchEntry(const RenamePlanEntry& move, JournalEntry* entry)
{
    PathBytes(move.m_strOldPath, &entry->m_strOldPath);
    PathBytes(move.m_strNewPath, &entry->m_strNewPath);
    if (!TakeIdentity(entry->m_strOldPath, entry))
        entry->m_nDevice = entry->m_nInode = entry->m_nBirth = 0;
}

std::vector<JournalEntry> BatchEntries(const std::vector<RenamePlanEntry>& plan)
{
    std::vector<JournalEntry> entries(plan.size());
    RunInChunks(plan.size(), 1024, WorkerCount(), {},
                [&](int, std::size_t first, std::size_t last)
                {
                    for (std::size_t i = first; i < last; ++i)
                        BatchEntry(plan[i], &entries[i]);
                });
    return entries;
}
