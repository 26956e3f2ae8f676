#pragma once

#include <cstdint>
#include <string>

// One move of a batch as the journal keeps it: the paths as the exact bytes the system
// sees, and the identity of the file that was to move, so that after a crash the disk can
// tell whether it did.
struct JournalEntry
{
    std::string m_strOldPath;
    std::string m_strNewPath;
    std::uint64_t m_nDevice = 0;
    std::uint64_t m_nInode = 0;
    // Nanoseconds since 1970 when the file was made, or 0 where the disk keeps no such time.
    // Some file systems give a freed inode number to the next file at once; this tells the
    // two apart.
    std::uint64_t m_nBirth = 0;

    bool operator==(const JournalEntry&) const = default;
};
