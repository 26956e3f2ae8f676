#include "platform/Files.h"

#include "platform/FileSystemCalls.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The bytes of a path for the system; false when it holds a NUL, which the system would
// take for the end of the path and so act on another path.
bool ToBytes(const CString& path, std::string* bytes)
{
    *bytes = path.ToUtf8();
    return bytes->find('\0') == std::string::npos;
}

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Join(const std::string& folder, const std::string& name)
{
    if (!folder.empty() && folder.back() == '/')
        return folder + name;
    return folder + '/' + name;
}

bool FolderHasName(const std::string& folder, const std::string& name)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return false;
    bool found = false;
    while (const dirent* entry = ::readdir(dir))
    {
        if (name == entry->d_name)
        {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// One move that never replaces anything: 0, or the errno of the call that failed.
int MoveOnce(const FileSystemCalls& fs, const char* from, const char* to)
{
    if (fs.m_renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    const int code = errno;
    if (code != EINVAL && code != ENOSYS)
        return code;
    // The file system may refuse the flag (NFS, many FUSE file systems). Without it only a
    // move that cannot replace is safe: a new link fails on an existing target.
    struct stat status;
    if (fs.m_lstat(to, &status) == 0)
        return EEXIST;
    if (errno != ENOENT)
        return errno;
    if (fs.m_lstat(from, &status) != 0)
        return errno;
    if (S_ISDIR(status.st_mode))
    {
        // Folders cannot be linked; the target was free a moment ago.
        return fs.m_rename(from, to) == 0 ? 0 : errno;
    }
    if (fs.m_link(from, to) != 0)
        return errno;
    if (fs.m_unlink(from) != 0)
    {
        const int unlinkCode = errno;
        fs.m_unlink(to);
        return unlinkCode;
    }
    return 0;
}

// On a file system that ignores letter case, a target that differs from the source only
// in case is found as the source itself: same file, but its exact name is not listed.
bool IsCaseOnlyRename(const FileSystemCalls& fs, const std::string& from, const std::string& to)
{
    struct stat source;
    struct stat target;
    if (fs.m_lstat(from.c_str(), &source) != 0 || fs.m_lstat(to.c_str(), &target) != 0)
        return false;
    if (source.st_dev != target.st_dev || source.st_ino != target.st_ino)
        return false;
    const std::string name = NameOf(to);
    return !name.empty() && name != "." && name != ".." && !FolderHasName(FolderOf(to), name);
}

// Such a file system takes a move onto the same file for a no-op, so the file goes
// through a free name in its folder first.
int MoveThroughTemporaryName(const FileSystemCalls& fs, const std::string& from,
                             const std::string& to)
{
    static std::atomic<unsigned> s_serial = 0;
    const std::string folder = FolderOf(from);
    std::string temporary;
    int code = EEXIST;
    for (int attempt = 0; attempt < 100 && code == EEXIST; ++attempt)
    {
        temporary = Join(folder, ".kelvane-" + std::to_string(::getpid()) + "-" +
                                     std::to_string(++s_serial));
        code = MoveOnce(fs, from.c_str(), temporary.c_str());
    }
    if (code != 0)
        return code;
    code = MoveOnce(fs, temporary.c_str(), to.c_str());
    if (code != 0)
        MoveOnce(fs, temporary.c_str(), from.c_str()); // back under its own name
    return code;
}

void SetError(CString* error, const CString& text)
{
    if (error)
        *error = text;
}

void SetSystemError(CString* error, int code)
{
    SetError(error, CString::FromUtf8(std::strerror(code)));
}

} // namespace

bool PathExists(const CString& path)
{
    std::string bytes;
    struct stat status;
    return ToBytes(path, &bytes) && ::lstat(bytes.c_str(), &status) == 0;
}

bool AreDifferentFiles(const CString& a, const CString& b)
{
    std::string bytesA;
    std::string bytesB;
    struct stat statusA;
    struct stat statusB;
    if (!ToBytes(a, &bytesA) || !ToBytes(b, &bytesB) || ::lstat(bytesA.c_str(), &statusA) != 0 ||
        ::lstat(bytesB.c_str(), &statusB) != 0)
        return false;
    return statusA.st_dev != statusB.st_dev || statusA.st_ino != statusB.st_ino;
}

bool IsFolder(const CString& path)
{
    std::string bytes;
    struct stat status;
    return ToBytes(path, &bytes) && ::stat(bytes.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

CStringList ListFolderFiles(const CString& folder)
{
    CStringList files;
    std::string folderBytes;
    if (!ToBytes(folder, &folderBytes))
        return files;
    DIR* dir = ::opendir(folderBytes.c_str());
    if (!dir)
        return files;
    const int dirFd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir))
    {
        if (entry->d_name[0] == '.')
            continue;
        if (entry->d_type == DT_DIR)
            continue;
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK)
        {
            struct stat status;
            if (::fstatat(dirFd, entry->d_name, &status, 0) == 0 && S_ISDIR(status.st_mode))
                continue;
        }
        files.AddTail(CString::FromUtf8(Join(folderBytes, entry->d_name)));
    }
    ::closedir(dir);
    return files;
}

bool MoveFileNoReplace(const CString& from, const CString& to, CString* error)
{
    std::string fromBytes;
    std::string toBytes;
    if (!ToBytes(from, &fromBytes) || !ToBytes(to, &toBytes))
    {
        SetSystemError(error, EINVAL);
        return false;
    }
    const FileSystemCalls& fs = GetFileSystemCalls();
    int code = MoveOnce(fs, fromBytes.c_str(), toBytes.c_str());
    if (code == EEXIST && IsCaseOnlyRename(fs, fromBytes, toBytes))
    {
        code = MoveThroughTemporaryName(fs, fromBytes, toBytes);
        if (code == 0 && !FolderHasName(FolderOf(toBytes), NameOf(toBytes)))
        {
            SetError(error, "The file system did not keep the new letter case");
            return false;
        }
    }
    if (code != 0)
    {
        SetSystemError(error, code);
        return false;
    }
    return true;
}
