#include "rename/SystemPlanDisk.h"

#include "platform/Files.h"

#include <cerrno>
#include <climits>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

bool CSystemPlanDisk::Exists(const CString& path)
{
    return PathExists(path);
}

bool CSystemPlanDisk::IsSameFile(const CString& from, const CString& to)
{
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
    errno = 0;
    const long nameMax = ::pathconf(bytes.c_str(), _PC_NAME_MAX);
    if (nameMax > 0)
        result.m_nNameMax = nameMax;
    else if (errno == 0)
        result.m_nNameMax = LONG_MAX; // no limit
    return result;
}
