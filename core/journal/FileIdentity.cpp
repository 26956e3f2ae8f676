#include "journal/FileIdentity.h"

#include "text/CString.h"
#include "files/Files.h"
#include "files/FolderListing.h"

#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>

namespace
{

constexpr long kFuseSuperMagic = 0x65735546;
constexpr std::int64_t kBillion = 1000000000;

// FUSE file systems (sshfs, exfat-fuse, fusefat) deal inode numbers as files are looked
// up, afresh at each mount, and may reuse the same device number for the next mount: their
// numbers prove nothing once the mount is gone. The folder is asked, since the path itself
// may be a link that statfs would follow.
bool NumbersFilesAfresh(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    struct statfs status;
    return ::statfs(folder.c_str(), &status) == 0 && status.f_type == kFuseSuperMagic;
}

FileMatch Judge(const std::string& path, const JournalEntry& found, const JournalEntry& entry)
{
    const bool bothBorn = entry.m_nBirth != 0 && found.m_nBirth != 0;
    if (bothBorn && entry.m_nBirth != found.m_nBirth)
        return MatchNone;
    const bool sizeAndTime = entry.m_bSizeAndTime && found.m_bSizeAndTime &&
                             entry.m_nSize == found.m_nSize &&
                             entry.m_nModified == found.m_nModified;
    if (found.m_nDevice == entry.m_nDevice && found.m_nInode == entry.m_nInode)
    {
        // A journal older than size and time keeps the judgement it always had.
        if (bothBorn || sizeAndTime || !entry.m_bSizeAndTime)
            return MatchSame;
        return MatchUnproven;
    }
    // Where the numbers hold, other numbers are another file; where they cannot, only the
    // size and time of change can tell, and a file that differs in them may still be the
    // renamed one, changed since.
    if (!entry.m_bSizeAndTime || (found.m_nDevice == entry.m_nDevice && !NumbersFilesAfresh(path)))
        return MatchNone;
    return sizeAndTime ? MatchSizeAndTime : MatchUnproven;
}

} // namespace

bool TakeIdentity(const std::string& path, JournalEntry* entry)
{
    struct statx status;
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT,
                STATX_INO | STATX_BTIME | STATX_SIZE | STATX_MTIME, &status) != 0)
        return false;
    // makedev gives what stat's st_dev holds, so journals of either kind compare alike.
    entry->m_nDevice = makedev(status.stx_dev_major, status.stx_dev_minor);
    entry->m_nInode = status.stx_ino;
    entry->m_nBirth = (status.stx_mask & STATX_BTIME) && status.stx_btime.tv_sec > 0
                          ? static_cast<std::uint64_t>(status.stx_btime.tv_sec) * 1000000000u +
                                status.stx_btime.tv_nsec
                          : 0;
    // A time that nanoseconds cannot hold (before 1678, after 2261) is left unknown.
    const std::int64_t seconds = status.stx_mtime.tv_sec;
    entry->m_bSizeAndTime = (status.stx_mask & STATX_SIZE) && (status.stx_mask & STATX_MTIME) &&
                            seconds < INT64_MAX / kBillion && seconds > INT64_MIN / kBillion;
    entry->m_nSize = entry->m_bSizeAndTime ? status.stx_size : 0;
    entry->m_nModified = entry->m_bSizeAndTime ? seconds * kBillion + status.stx_mtime.tv_nsec : 0;
    return true;
}

FileAtPath LookAt(const std::string& path, const JournalEntry& entry)
{
    JournalEntry found;
    if (!TakeIdentity(path, &found))
        return {};
    FileMatch match = Judge(path, found, entry);
    // A folder's size and time of change follow what it holds, which the batch itself may
    // move in and out: for a folder, its numbers decide.
    struct stat status;
    if (match == MatchUnproven && found.m_nDevice == entry.m_nDevice &&
        found.m_nInode == entry.m_nInode && ::lstat(path.c_str(), &status) == 0 &&
        S_ISDIR(status.st_mode))
        match = MatchSame;
    return {true, match == MatchSame || match == MatchSizeAndTime, match};
}

bool EntryMovedOnDisk(const JournalEntry& entry, CFolderListing& listing)
{
    if (!LookAt(entry.m_strNewPath, entry).m_bSameFile)
        return false;
    if (!LookAt(entry.m_strOldPath, entry).m_bSameFile)
        return true;
    // Found under both names: a second link means it did not move, and the run's own
    // judgement of a case-only rename tells that from one entry under two spellings.
    return IsCaseAlias(CString::FromUtf8(entry.m_strNewPath), CString::FromUtf8(entry.m_strOldPath),
                       listing);
}
