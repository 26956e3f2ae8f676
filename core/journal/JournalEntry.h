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
    // The file's size and last change (nanoseconds since 1970), where the journal keeps them
    // (not before version 3): they find the file again where a file system numbers its files
    // afresh at each mount.
    bool m_bSizeAndTime = false;
    std::uint64_t m_nSize = 0;
    std::int64_t m_nModified = 0;

    bool operator==(const JournalEntry&) const = default;
};
