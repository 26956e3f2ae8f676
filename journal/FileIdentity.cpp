/*
 * Tells files apart by device, inode and birth time instead of by name: TakeIdentity reads the
 * three from the disk, and LookAt reads them afresh to compare with a recorded entry.
 */
#include "journal/FileIdentity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

bool TakeIdentity(const std::string& path, JournalEntry* entry)
{
    struct statx status;
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT,
                STATX_INO | STATX_BTIME, &status) != 0)
        return false;
    // makedev gives what stat's st_dev holds, so journals of either kind compare alike.
    entry->m_nDevice = makedev(status.stx_dev_major, status.stx_dev_minor);
    entry->m_nInode = status.stx_ino;
    // 5 seconds and 7 nanoseconds give 5000000007; a time not reported, or with seconds not above
    // zero, becomes 0, which LookAt takes as unknown.
    entry->m_nBirth = (status.stx_mask & STATX_BTIME) && status.stx_btime.tv_sec > 0
                          ? static_cast<std::uint64_t>(status.stx_btime.tv_sec) * 1000000000u +
                                status.stx_btime.tv_nsec
                          : 0;
    return true;
}

FileAtPath LookAt(const std::string& path, const JournalEntry& entry)
{
    JournalEntry found;
    // Any failed look ends here, a folder that may not be searched as well as a missing file.
    if (!TakeIdentity(path, &found))
        return {};
    const bool sameBirth =
        entry.m_nBirth == 0 || found.m_nBirth == 0 || entry.m_nBirth == found.m_nBirth;
    return {true,
            found.m_nDevice == entry.m_nDevice && found.m_nInode == entry.m_nInode && sameBirth};
}
