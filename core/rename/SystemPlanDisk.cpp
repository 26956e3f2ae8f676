#include "rename/SystemPlanDisk.h"

#include "files/FileSystemCalls.h"
#include "files/Files.h"
#include "files/MountTable.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <linux/fs.h>
#include <linux/magic.h>
#include <optional>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>

namespace
{

// Fewer look-ups than this take about a millisecond where a listing could serve them: not
// worth checking the folder for.
constexpr std::size_t kMinLookUps = 256;
// A folder is read only where it holds at most this many entries for each look-up: an entry
// read costs a fraction of a name looked up, but a folder of millions is read for long.
constexpr std::size_t kEntriesPerLookUp = 8;

// The folder and the name in it, as the system resolves the path.
std::pair<std::string_view, std::string_view> SplitPath(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return {".", path};
    return {slash == 0 ? std::string_view("/") : path.substr(0, slash), path.substr(slash + 1)};
}

// How much a folder's size grows for each entry, at the least where names average eight
// bytes (a large folder has few shorter ones): counting too many entries only makes a
// listing rarer. 0 where the listing may not answer as a look-up of the name does: on
// a file system not known to compare names byte for byte, or in a folder that ignores
// letter case.
std::size_t BytesPerEntry(int folder, const struct statfs& fileSystem)
{
    switch (fileSystem.f_type)
    {
    case TMPFS_MAGIC:
    case EXT4_SUPER_MAGIC: // ext2 and ext3 as well
    {
        int flags = 0; // the kernel writes an int, whatever the request's type says
        if (::ioctl(folder, FS_IOC_GETFLAGS, &flags) != 0 || (flags & FS_CASEFOLD_FL) != 0)
            return 0;
        // tmpfs counts 20 for each entry; ext gives 8 bytes and the name, in whole blocks.
        return fileSystem.f_type == TMPFS_MAGIC ? 20 : 16;
    }
    case BTRFS_SUPER_MAGIC:
        return 16; // the name twice
    default:
        return 0;
    }
}

// Whether the folder's listing answers look-ups exactly and takes less time than this many
// of them, one after another; *folder is what it is then.
bool IsWorthReading(const std::string& path, std::size_t lookUps, struct stat* folder)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct statfs fileSystem;
    const std::size_t bytesPerEntry =
        ::fstatfs(fd, &fileSystem) == 0 ? BytesPerEntry(fd, fileSystem) : 0;
    // "." is looked up as any name in the folder is, so this fails where names cannot be
    // looked up (a folder that may be read but not searched).
    const bool worth =
        bytesPerEntry > 0 && ::fstatat(fd, ".", folder, 0) == 0 &&
        lookUps * kEntriesPerLookUp >= static_cast<std::size_t>(folder->st_size) / bytesPerEntry;
    ::close(fd);
    return worth;
}

// Where the kernel renames nothing (every rename there fails), by the file system's type;
// null for the others.
const char* NoRenamesFileSystem(const struct statfs& fileSystem)
{
    switch (static_cast<unsigned long>(fileSystem.f_type))
    {
    case PROC_SUPER_MAGIC:
        return "proc";
    case SYSFS_MAGIC:
        return "sysfs";
    case CGROUP2_SUPER_MAGIC: // the first cgroup version renames its folders, this one not
        return "cgroup2";
    case DEBUGFS_MAGIC:
        return "debugfs";
    case TRACEFS_MAGIC:
        return "tracefs";
    case SECURITYFS_MAGIC:
        return "securityfs";
    case DEVPTS_SUPER_MAGIC:
        return "devpts";
    case EFIVARFS_MAGIC:
        return "efivarfs";
    case SELINUX_MAGIC:
        return "selinuxfs";
    case SMACK_MAGIC:
        return "smackfs";
    case BINFMTFS_MAGIC:
        return "binfmt_misc";
    default:
        return nullptr;
    }
}

// The name spelled in other letter case, or empty where case cannot change it.
std::string OtherCase(const std::string& name)
{
    const CString text = CString::FromUtf8(name);
    CString other = text;
    other.MakeUpper();
    if (other == text)
        other.MakeLower();
    return other == text ? std::string() : other.ToUtf8();
}

std::string Join(const std::string& folder, const std::string& name)
{
    return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

// Looks a name of the folder up in other letter case: found, and not listed in that
// spelling, the file system ignores case; not found, it keeps case apart. Without `name`,
// the first name of the folder that has letters. Unknown where there is none, or the
// system will not say. A few calls, outside the seam that tests count the plan's look-ups
// by: only a folder that ignores case is read whole.
std::optional<bool> FindsOtherCase(const std::string& folder, const std::string* name)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return std::nullopt;
    std::string other = name ? OtherCase(*name) : std::string();
    while (!name && other.empty())
    {
        const dirent* entry = ::readdir(dir);
        if (!entry)
            break;
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            other = OtherCase(entry->d_name);
    }
    // 1 where it ignores case, 0 where it keeps case apart, -1 where it is not known.
    int found = -1;
    struct stat status;
    if (other.empty())
        found = -1;
    else if (::lstat(Join(folder, other).c_str(), &status) != 0)
        found = errno == ENOENT ? 0 : -1;
    else
    {
        ::rewinddir(dir);
        found = 1;
        while (const dirent* entry = ::readdir(dir))
        {
            if (other == entry->d_name)
            {
                found = 0;
                break;
            }
        }
    }
    ::closedir(dir);
    if (found < 0)
        return std::nullopt;
    return found == 1;
}

} // namespace

bool CSystemPlanDisk::IsStillThere(const CString& path)
{
    return Exists(path);
}

bool CSystemPlanDisk::IsOwnFile(const CString& path)
{
    struct stat status;
    return ::lstat(path.ToUtf8().c_str(), &status) != 0 || status.st_uid == ::geteuid();
}

bool CSystemPlanDisk::Exists(const CString& path)
{
    const std::string bytes = path.ToUtf8();
    if (bytes.find('\0') != std::string::npos)
        return false;
    if (const FolderIndex* index = m_index.load(std::memory_order_acquire))
    {
        const auto [folder, name] = SplitPath(bytes);
        if (const auto found = index->find(folder);
            found != index->end() && found->second->m_bExpected.load(std::memory_order_acquire) &&
            !found->second->m_bAbandoned.load(std::memory_order_acquire))
        {
            ListedFolder& listed = *found->second;
            std::call_once(listed.m_once, [&listed] { List(listed); });
            if (listed.m_bListed)
                return listed.m_names.Contains(name);
        }
    }
    // The answer a status of the name gives, for less work: AT_EACCESS keeps the kernel from
    // taking on the real ids for a check that needs none.
    return GetFileSystemCalls().m_faccessat(AT_FDCWD, bytes.c_str(), F_OK,
                                            AT_SYMLINK_NOFOLLOW | AT_EACCESS) == 0;
}

void CSystemPlanDisk::ExpectLookUps(const CString& folder, std::size_t files, std::size_t others,
                                    std::size_t threads)
{
    // Too few files had no early word either.
    const std::size_t lookUps = files + others;
    if (lookUps < kMinLookUps)
        return;
    std::string bytes = folder.ToUtf8();
    if (bytes.find('\0') != std::string::npos)
        return;
    // A file just listed is found in the kernel's memory of names, by many threads at once.
    // A name that is not there gains little from them: tmpfs looks for it one thread at a
    // time and keeps no memory of not finding it, and a disk may have to read for it.
    const std::size_t oneAfterAnother = files / std::max<std::size_t>(1, threads) + others;
    struct stat folderStatus;
    if (!IsWorthReading(bytes, oneAfterAnother, &folderStatus))
    {
        // A reading begun early is given up: the names are looked up instead.
        Abandon(bytes);
        return;
    }
    Expect(std::move(bytes), lookUps, true);
}

// Kept where the early word has not come yet, so that it reads nothing then.
void CSystemPlanDisk::Abandon(const std::string& folder)
{
    Expect(folder, 0, false)->m_bAbandoned.store(true, std::memory_order_release);
}

void CSystemPlanDisk::ExpectLookUpsSoon(const CString& folder, std::size_t lookUps)
{
    if (lookUps < kMinLookUps)
        return;
    std::string bytes = folder.ToUtf8();
    if (bytes.find('\0') != std::string::npos)
        return;
    ListedFolder* listed = Expect(std::move(bytes), lookUps, false);
    // Read now where these look-ups alone, one after another, would be worth it: more may
    // come. Where ExpectLookUps then finds that look-ups side by side take less time, the
    // reading stops there.
    struct stat folderStatus;
    if (IsWorthReading(listed->m_folder, lookUps, &folderStatus))
        std::call_once(listed->m_once, [listed] { List(*listed); });
}

CSystemPlanDisk::ListedFolder* CSystemPlanDisk::Expect(std::string folder, std::size_t lookUps,
                                                       bool confirmed)
{
    const std::lock_guard lock(m_listedMutex);
    const FolderIndex* current = m_index.load(std::memory_order_relaxed);
    if (current)
    {
        if (const auto found = current->find(folder); found != current->end())
        {
            ListedFolder& listed = *found->second;
            std::size_t known = listed.m_nLookUps.load();
            while (known < lookUps && !listed.m_nLookUps.compare_exchange_weak(known, lookUps))
            {
            }
            if (confirmed)
                listed.m_bExpected = true;
            return &listed;
        }
    }
    auto listed = std::make_unique<ListedFolder>();
    listed->m_folder = folder;
    listed->m_nLookUps = lookUps;
    listed->m_bExpected = confirmed;
    auto index =
        current ? std::make_unique<FolderIndex>(*current) : std::make_unique<FolderIndex>();
    index->emplace(std::move(folder), listed.get());
    ListedFolder* added = listed.get();
    m_listed.push_back(std::move(listed));
    m_index.store(index.get(), std::memory_order_release);
    m_indexes.push_back(std::move(index));
    return added;
}

// Leaves the folder unlisted where its listing would not be exact, or would cost more than
// the look-ups it saves; anything that fails does the same.
void CSystemPlanDisk::List(ListedFolder& listed)
{
    if (listed.m_bAbandoned.load(std::memory_order_acquire))
        return;
    const char* path = listed.m_folder.c_str();
    struct stat folder;
    if (!IsWorthReading(listed.m_folder, listed.m_nLookUps.load(), &folder))
        return;
    // Read through the calls that tests can take over, as any folder the program reads, and
    // only while it is the folder checked.
    DIR* dir = GetFileSystemCalls().m_opendir(path);
    if (!dir)
        return;
    struct stat read;
    if (::fstat(::dirfd(dir), &read) == 0 && read.st_dev == folder.st_dev &&
        read.st_ino == folder.st_ino)
        listed.m_bListed = listed.m_names.Read(dir, &listed.m_bAbandoned);
    ::closedir(dir);
}

bool CSystemPlanDisk::IsSameFile(const CString& from, const CString& to)
{
    const std::lock_guard lock(m_listingMutex);
    return IsCaseAlias(from, to, m_listing);
}

PlanFolder CSystemPlanDisk::GetFolder(const CString& folder)
{
    PlanFolder result;
    const std::string bytes = folder.ToUtf8();
    struct stat status;
    if (bytes.find('\0') != std::string::npos)
    {
        result.m_state = FolderMissing;
        return result;
    }
    if (::stat(bytes.c_str(), &status) != 0)
    {
        result.m_state = errno == ENOENT || errno == ENOTDIR ? FolderMissing : FolderUnreachable;
        return result;
    }
    if (!S_ISDIR(status.st_mode))
    {
        result.m_state = FolderNotAFolder;
        return result;
    }
    result.m_nDevice = static_cast<std::uint64_t>(status.st_dev);
    result.m_bLosesFolderContents = LosesFolderContents(bytes, result.m_nDevice);
    result.m_bIgnoresCase = IgnoresCase(bytes, status);
    result.m_names = FatNames(bytes, result.m_nDevice);
    struct statfs fileSystem;
    if (::statfs(bytes.c_str(), &fileSystem) == 0)
        result.m_pszNoRenames = NoRenamesFileSystem(fileSystem);
    // Root may rename anyone's files there (strictly, whoever may change any file's owner).
    result.m_bOwnFilesOnly =
        (status.st_mode & S_ISVTX) != 0 && ::geteuid() != 0 && status.st_uid != ::geteuid();
    // With the effective ids, as the rename is checked; a read-only mount says so too.
    if (::faccessat(AT_FDCWD, bytes.c_str(), W_OK | X_OK, AT_EACCESS) != 0 &&
        (errno == EACCES || errno == EPERM || errno == EROFS))
        result.m_nNoWrite = errno;
    errno = 0;
    const long nameMax = ::pathconf(bytes.c_str(), _PC_NAME_MAX);
    if (nameMax > 0)
        result.m_nNameMax = nameMax;
    else if (errno == 0)
        result.m_nNameMax = LONG_MAX; // no limit
    return result;
}

bool CSystemPlanDisk::IsFolder(const CString& path)
{
    return ::IsFolder(path);
}

// fusefat (FAT through FUSE) empties a folder that it renames.
bool CSystemPlanDisk::LosesFolderContents(const std::string& folder, std::uint64_t device)
{
    // Held while the table of mounts is read, so that it is read once for each device.
    const std::lock_guard lock(m_devicesMutex);
    const auto known = m_losesFolderContents.find(device);
    if (known != m_losesFolderContents.end())
        return known->second;
    struct statfs fileSystem;
    constexpr long kFuseMagic = 0x65735546;
    const bool loses = ::statfs(folder.c_str(), &fileSystem) == 0 &&
                       fileSystem.f_type == kFuseMagic && MountType(device) == "fuse.fusefat";
    m_losesFolderContents.emplace(device, loses);
    return loses;
}

// FAT and exFAT by the kernel's drivers or through FUSE. exfat-fuse mounts as a plain
// "fuseblk", as ntfs-3g does: a device that reads as NTFS keeps its names.
PlanNames CSystemPlanDisk::FatNames(const std::string& folder, std::uint64_t device)
{
    struct statfs fileSystem;
    if (::statfs(folder.c_str(), &fileSystem) != 0)
        return NamesAny;
    switch (static_cast<unsigned long>(fileSystem.f_type))
    {
    case MSDOS_SUPER_MAGIC:
    case EXFAT_SUPER_MAGIC:
        return NamesFat;
    case FUSE_SUPER_MAGIC:
        break;
    default:
        return NamesAny;
    }
    const std::lock_guard lock(m_devicesMutex);
    if (const auto known = m_fatNames.find(device); known != m_fatNames.end())
        return known->second;
    std::string source;
    const std::string type = MountType(device, &source);
    PlanNames names = NamesAny;
    if (type == "fuse.fusefat")
        names = NamesFatAscii;
    else if (type == "fuse.exfat" || type == "fuseblk.exfat")
        names = NamesFat;
    else if (type == "fuseblk")
    {
        names = NamesFat;
        char boot[11] = {};
        struct stat device;
        const int fd = ::stat(source.c_str(), &device) == 0 && S_ISBLK(device.st_mode)
                           ? ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY)
                           : -1;
        if (fd >= 0)
        {
            if (::pread(fd, boot, sizeof boot, 0) == static_cast<ssize_t>(sizeof boot) &&
                std::memcmp(boot + 3, "NTFS    ", 8) == 0)
                names = NamesAny;
            ::close(fd);
        }
    }
    m_fatNames.emplace(device, names);
    return names;
}

// Known from the file system's type where it tells; else the file system is seen to find a
// name under other case, once for each device.
bool CSystemPlanDisk::IgnoresCase(const std::string& folder, const struct stat& status)
{
    struct statfs fileSystem;
    if (::statfs(folder.c_str(), &fileSystem) != 0)
        return false;
    switch (static_cast<unsigned long>(fileSystem.f_type))
    {
    case MSDOS_SUPER_MAGIC:
    case EXFAT_SUPER_MAGIC:
        return true;
    case TMPFS_MAGIC:
    case EXT4_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    {
        // These may fold case folder by folder.
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        const bool folds = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL);
        ::close(fd);
        return folds;
    }
    case BTRFS_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
        return false;
    default:
        break;
    }
    const auto device = static_cast<std::uint64_t>(status.st_dev);
    // Held while the device is looked at, so that it is looked at once.
    const std::lock_guard lock(m_caseMutex);
    if (const auto known = m_ignoresCase.find(device); known != m_ignoresCase.end())
        return known->second;
    std::optional<bool> ignores;
    if (MountType(device) == "fuse.fusefat")
        ignores = true;
    if (!ignores)
        ignores = FindsOtherCase(folder, nullptr);
    if (!ignores)
    {
        // A folder that holds nothing in letters may have them in its own name, where its
        // parent is on the same file system.
        const std::size_t slash = folder.find_last_of('/');
        struct stat parent;
        if (slash != std::string::npos && slash > 0 && slash + 1 < folder.size())
        {
            const std::string above = folder.substr(0, slash);
            const std::string name = folder.substr(slash + 1);
            if (::stat(above.c_str(), &parent) == 0 && parent.st_dev == status.st_dev)
                ignores = FindsOtherCase(above, &name);
        }
    }
    if (!ignores)
        return false; // not known: taken as keeping case apart, as most do
    m_ignoresCase.emplace(device, *ignores);
    return *ignores;
}
