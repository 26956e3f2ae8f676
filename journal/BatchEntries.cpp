#include "journal/BatchEntries.h"

#include "parallel/RunInChunks.h"
#include "platform/Files.h"

#include <sys/stat.h>

std::vector<JournalEntry> BatchEntries(const std::vector<RenamePlanEntry>& plan)
{
    std::vector<JournalEntry> entries(plan.size());
    RunInChunks(plan.size(), 1024, WorkerCount(), {},
                [&](int, std::size_t first, std::size_t last)
                {
                    for (std::size_t i = first; i < last; ++i)
                    {
                        JournalEntry& entry = entries[i];
                        PathBytes(plan[i].m_strOldPath, &entry.m_strOldPath);
                        PathBytes(plan[i].m_strNewPath, &entry.m_strNewPath);
                        struct stat status;
                        if (::lstat(entry.m_strOldPath.c_str(), &status) == 0)
                        {
                            entry.m_nDevice = static_cast<std::uint64_t>(status.st_dev);
                            entry.m_nInode = static_cast<std::uint64_t>(status.st_ino);
                        }
                    }
                });
    return entries;
}
