#include "rename/SystemPlanDisk.h"

#include "platform/Files.h"

#include <cerrno>
#include <climits>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

bool CSystemPlanDisk::Exists(const CString& path)
{
    return PathExists(path);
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
