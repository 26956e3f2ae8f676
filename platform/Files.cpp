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

bool FolderHasName(const FileSystemCalls& fs, const std::string& folder, const std::string& name)
{
    DIR* dir = fs.m_opendir(folder.c_str());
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

// A failed move can still have taken the file from its old name; m_strandedAt then says
// where it is, so that the user can find it.
struct MoveResult
{
    int m_code = 0; // or the errno of the call that failed
    std::string m_strandedAt;
};

enum class Holds
{
    File,
    Nothing,
    Other, // another file, or the path cannot be read
};

Holds WhatIsAt(const FileSystemCalls& fs, const char* path, const struct stat& file)
{
    struct stat status;
    if (fs.m_lstat(path, &status) != 0)
        return errno == ENOENT ? Holds::Nothing : Holds::Other;
    return status.st_dev == file.st_dev && status.st_ino == file.st_ino ? Holds::File
                                                                        : Holds::Other;
}

// One move that never replaces anything.
MoveResult MoveOnce(const FileSystemCalls& fs, const char* from, const char* to)
{
    if (fs.m_renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return {};
    const int code = errno;
    if (code != EINVAL && code != ENOSYS)
        return {code, {}};
    // The file system may refuse the flag (NFS, many FUSE file systems). Without it only a
    // move that cannot replace is safe: a new link fails on an existing target.
    struct stat status;
    if (fs.m_lstat(to, &status) == 0)
        return {EEXIST, {}};
    if (errno != ENOENT)
        return {errno, {}};
    if (fs.m_lstat(from, &status) != 0)
        return {errno, {}};
    if (S_ISDIR(status.st_mode))
    {
        // Folders cannot be linked; the target was free a moment ago.
        return {fs.m_rename(from, to) == 0 ? 0 : errno, {}};
    }
    if (fs.m_link(from, to) != 0)
        return {errno, {}};
    if (fs.m_unlink(from) != 0)
    {
        const int unlinkCode = errno;
        // Other programs may have changed either name meanwhile. The new link goes again
        // only while the old name still holds the file: it may be the last name left.
        const Holds atFrom = WhatIsAt(fs, from, status);
        if (WhatIsAt(fs, to, status) != Holds::File)
            return {unlinkCode, {}};
        if (atFrom == Holds::File)
        {
            fs.m_unlink(to);
            return {unlinkCode, {}};
        }
        if (atFrom == Holds::Nothing)
            return {}; // the old name is gone and the file has the new one, as asked
        return {unlinkCode, to};
    }
    return {};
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
    if (name.empty() || name == "." || name == "..")
        return false;
    // A file with one link has one name, so two spellings in one folder that both find it
    // can only be the file system folding case; a second link could be the other spelling.
    // A different folder could be the same one through a symbolic link.
    if (target.st_nlink == 1 && FolderOf(from) == FolderOf(to) && NameOf(from) != name)
        return true;
    return !FolderHasName(fs, FolderOf(to), name);
}

// Such a file system takes a move onto the same file for a no-op, so the file goes
// through a free name in its folder first.
MoveResult MoveThroughTemporaryName(const FileSystemCalls& fs, const std::string& from,
                                    const std::string& to)
{
    static std::atomic<unsigned> s_serial = 0;
    const std::string folder = FolderOf(from);
    std::string temporary;
    MoveResult result{EEXIST, {}};
    for (int attempt = 0; attempt < 100 && result.m_code == EEXIST; ++attempt)
    {
        temporary = Join(folder, ".kelvane-" + std::to_string(::getpid()) + "-" +
                                     std::to_string(++s_serial));
        result = MoveOnce(fs, from.c_str(), temporary.c_str());
    }
    if (result.m_code != 0)
        return result;
    result = MoveOnce(fs, temporary.c_str(), to.c_str());
    if (result.m_code != 0 && result.m_strandedAt.empty())
    {
        const MoveResult back = MoveOnce(fs, temporary.c_str(), from.c_str());
        if (back.m_code != 0)
            result.m_strandedAt = back.m_strandedAt.empty() ? temporary : back.m_strandedAt;
    }
    return result;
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
    MoveResult result = MoveOnce(fs, fromBytes.c_str(), toBytes.c_str());
    if (result.m_code == EEXIST && IsCaseOnlyRename(fs, fromBytes, toBytes))
    {
        result = MoveThroughTemporaryName(fs, fromBytes, toBytes);
        if (result.m_code == 0 && !FolderHasName(fs, FolderOf(toBytes), NameOf(toBytes)))
        {
            SetError(error, "The file system did not keep the new letter case");
            return false;
        }
    }
    if (result.m_code != 0)
    {
        SetSystemError(error, result.m_code);
        if (error && !result.m_strandedAt.empty())
            *error += "; the file is now at " + CString::FromUtf8(result.m_strandedAt);
        return false;
    }
    return true;
}
