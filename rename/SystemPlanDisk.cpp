#include "rename/SystemPlanDisk.h"

#include "platform/FileSystemCalls.h"
#include "platform/Files.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <fstream>
#include <linux/fs.h>
#include <linux/magic.h>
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

} // namespace

bool CSystemPlanDisk::Exists(const CString& path)
{
    const std::string bytes = path.ToUtf8();
    if (bytes.find('\0') != std::string::npos)
        return false;
    if (const FolderIndex* index = m_index.load(std::memory_order_acquire))
    {
        const auto [folder, name] = SplitPath(bytes);
        if (const auto found = index->find(folder); found != index->end())
        {
            ListedFolder& listed = *found->second;
            std::call_once(listed.m_once, [&listed] { List(listed); });
            if (listed.m_bListed)
                return listed.m_names.Contains(name);
        }
    }
    struct stat status;
    return GetFileSystemCalls().m_lstat(bytes.c_str(), &status) == 0;
}

void CSystemPlanDisk::ExpectLookUps(const CString& folder, std::size_t lookUps)
{
    if (lookUps < kMinLookUps)
        return;
    std::string bytes = folder.ToUtf8();
    if (bytes.find('\0') != std::string::npos)
        return;
    const std::lock_guard lock(m_listedMutex);
    const FolderIndex* current = m_index.load(std::memory_order_relaxed);
    if (current && current->contains(bytes))
        return;
    auto listed = std::make_unique<ListedFolder>();
    listed->m_folder = bytes;
    listed->m_nLookUps = lookUps;
    auto index =
        current ? std::make_unique<FolderIndex>(*current) : std::make_unique<FolderIndex>();
    index->emplace(std::move(bytes), listed.get());
    m_listed.push_back(std::move(listed));
    m_index.store(index.get(), std::memory_order_release);
    m_indexes.push_back(std::move(index));
}

// Leaves the folder unlisted where its listing would not be exact, or would cost more than
// the look-ups it saves; anything that fails does the same.
void CSystemPlanDisk::List(ListedFolder& listed)
{
    const char* path = listed.m_folder.c_str();
    const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct statfs fileSystem;
    struct stat folder;
    const std::size_t bytesPerEntry =
        ::fstatfs(fd, &fileSystem) == 0 ? BytesPerEntry(fd, fileSystem) : 0;
    // "." is looked up as any name in the folder is, so this fails where names cannot be
    // looked up (a folder that may be read but not searched).
    const bool worth = bytesPerEntry > 0 && ::fstatat(fd, ".", &folder, 0) == 0 &&
                       listed.m_nLookUps * kEntriesPerLookUp >=
                           static_cast<std::size_t>(folder.st_size) / bytesPerEntry;
    ::close(fd);
    if (!worth)
        return;
    // Read through the calls that tests can take over, as any folder the program reads, and
    // only while it is the folder checked.
    DIR* dir = GetFileSystemCalls().m_opendir(path);
    if (!dir)
        return;
    struct stat read;
    if (::fstat(::dirfd(dir), &read) == 0 && read.st_dev == folder.st_dev &&
        read.st_ino == folder.st_ino)
        listed.m_bListed = listed.m_names.Read(dir);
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

// fusefat (FAT through FUSE) empties a folder that it renames. It is known by the type that
// the system's table of mounts gives the folder's device.
bool CSystemPlanDisk::LosesFolderContents(const std::string& folder, std::uint64_t device)
{
    // Held while the table of mounts is read, so that it is read once for each device.
    const std::lock_guard lock(m_devicesMutex);
    const auto known = m_losesFolderContents.find(device);
    if (known != m_losesFolderContents.end())
        return known->second;
    bool loses = false;
    struct statfs fileSystem;
    constexpr long kFuseMagic = 0x65735546;
    if (::statfs(folder.c_str(), &fileSystem) == 0 && fileSystem.f_type == kFuseMagic)
    {
        const std::string id = std::to_string(major(static_cast<dev_t>(device))) + ":" +
                               std::to_string(minor(static_cast<dev_t>(device)));
        std::ifstream mounts("/proc/self/mountinfo");
        std::string line;
        while (std::getline(mounts, line))
        {
            // "36 35 0:52 / /mnt rw,... - fuse.fusefat fusefat rw": the third field is the
            // device, the first after the dash the type.
            std::istringstream fields(line);
            std::string mountId, parentId, lineDevice;
            fields >> mountId >> parentId >> lineDevice;
            const std::size_t dash = line.find(" - ");
            if (lineDevice == id && dash != std::string::npos &&
                line.compare(dash + 3, 13, "fuse.fusefat ") == 0)
            {
                loses = true;
                break;
            }
        }
    }
    m_losesFolderContents.emplace(device, loses);
    return loses;
}
