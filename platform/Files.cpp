#include "platform/Files.h"

#include "platform/FileSystemCalls.h"
#include "platform/FolderListing.h"
#include "sort/NaturalOrder.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <random>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

// The bytes of a path for the system; false when it holds a NUL, which the system would
// take for the end of the path and so act on another path.
bool ToBytes(const CString& path, std::string* bytes)
{
    *bytes = path.ToUtf8();
    return bytes->find('\0') == std::string::npos;
}

std::string_view FolderView(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string FolderOf(const std::string& path)
{
    return std::string(FolderView(path));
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

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string RandomToken()
{
    unsigned int high = 0;
    unsigned int low = 0;
    try
    {
        std::random_device device;
        high = device();
        low = device();
    }
    catch (const std::exception&)
    {
        low =
            static_cast<unsigned int>(std::chrono::steady_clock::now().time_since_epoch().count());
    }
    char token[17];
    std::snprintf(token, sizeof token, "%08x%08x", high, low);
    return token;
}

// A name in the folder that no other program makes: this process, a random token and a
// serial number. Moves through it need no check for something already there.
std::string PrivateName(const std::string& folder)
{
    static const std::string s_token = RandomToken();
    static std::atomic<unsigned> s_serial = 0;
    return Join(folder, ".kelvane-" + std::to_string(::getpid()) + "-" + s_token + "-" +
                            std::to_string(++s_serial));
}

// A failed move can still have taken the file from its old name; m_strandedAt then says
// where it is, so that the user can find it.
struct MoveResult
{
    int m_code = 0; // or the errno of the call that failed
    std::string m_strandedAt;
};

// Removes a link made a moment ago, only while it still names the file it was made for.
// Another program would have to replace that very name between the check and the removal.
void RemoveOwnLink(const FileSystemCalls& fs, const char* path, const struct stat& made)
{
    struct stat now;
    if (fs.m_lstat(path, &now) == 0 && SameFile(now, made))
        fs.m_unlink(path);
}

// Takes a claim away again while it is still empty, as it was made: whatever else another
// program may have put there meanwhile stays. rmdir takes only an empty folder.
void RemoveClaim(const FileSystemCalls& fs, const char* path, bool folder)
{
    struct stat now;
    if (folder)
        fs.m_rmdir(path);
    else if (fs.m_lstat(path, &now) == 0 && S_ISREG(now.st_mode) && now.st_size == 0)
        fs.m_unlink(path);
}

// The last way, where the file system leaves no other: the target is checked, then renamed
// to. It is taken only where neither a claim nor a link can be made for lack of room, so
// that no other program can make a new file there either, or where the file system refused
// to rename onto a claim, so that it refuses to replace that kind of thing at all (and a
// folder never replaces a file or a folder with something in it). What remains is another
// program renaming something onto the same new name between the check and the rename.
MoveResult MoveAfterCheck(const FileSystemCalls& fs, const char* from, const char* to)
{
    struct stat status;
    if (fs.m_lstat(to, &status) == 0)
        return {EEXIST, {}};
    if (errno != ENOENT)
        return {errno, {}};
    return {fs.m_rename(from, to) == 0 ? 0 : errno, {}};
}

bool OutOfRoom(int code)
{
    return code == ENOSPC || code == EDQUOT;
}

// Makes a new, empty entry of the kind at `path`, failing where anything is there.
int MakeClaim(const FileSystemCalls& fs, const char* path, bool folder)
{
    if (folder)
    {
        if (fs.m_mkdir(path, 0700) != 0)
            return errno;
    }
    else if (fs.m_mknod(path, S_IFREG | 0600, 0) != 0)
    {
        // mknod is one call less than open and close where the file system takes it.
        if (errno != EPERM && errno != ENOSYS && errno != EOPNOTSUPP)
            return errno;
        const int fd = fs.m_open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return errno;
        ::close(fd);
    }
    return 0;
}

// The new name is claimed first with an entry of our own, which fails where anything is
// there, and the file is renamed onto the claim; a version saved over the old name
// meanwhile is what moves, so nothing is lost. What remains: another program that renames
// something onto the claim between the claim and the rename loses it, as it would lose our
// file a moment later. A file claim for a folder is refused by the rename and made again as
// a folder, so that a file, the usual case, costs no look-up first.
MoveResult MoveOntoClaim(const FileSystemCalls& fs, const char* from, const char* to, bool folder,
                         bool* noRoom)
{
    if (const int code = MakeClaim(fs, to, folder); code != 0)
    {
        *noRoom = OutOfRoom(code);
        return {code, {}};
    }
    if (fs.m_rename(from, to) == 0)
        return {};
    const int code = errno;
    RemoveClaim(fs, to, folder);
    if (!folder && code == ENOTDIR)
    {
        struct stat source;
        if (fs.m_lstat(from, &source) == 0 && S_ISDIR(source.st_mode))
            return MoveOntoClaim(fs, from, to, true, noRoom);
    }
    // Some file systems (FAT through FUSE) will not rename a folder onto an empty one.
    if (code == EPERM || code == EEXIST || code == ENOTEMPTY)
        return MoveAfterCheck(fs, from, to);
    return {code, {}};
}

// Where there is no room for a claim but links can still be made (a full inode table):
// the new name is made as a second link of the file, which never replaces anything; then
// the old name is taken aside under a private name, and that goes only if it is the very
// file that was linked. A version that another program saved over the old name meanwhile
// is put back there.
MoveResult MoveByLink(const FileSystemCalls& fs, const char* from, const char* to,
                      bool* linksRefused)
{
    *linksRefused = false;
    if (fs.m_link(from, to) != 0)
    {
        const int code = errno;
        *linksRefused = code == EPERM || code == EOPNOTSUPP || code == EMLINK || OutOfRoom(code);
        return {code, {}};
    }
    struct stat moved;
    if (fs.m_lstat(to, &moved) != 0)
        return {errno, {}};
    const std::string aside = PrivateName(FolderOf(from));
    if (fs.m_rename(from, aside.c_str()) != 0)
    {
        // The old name stays (or another program took it away): the move did not happen.
        const int code = errno;
        RemoveOwnLink(fs, to, moved);
        return {code, {}};
    }
    struct stat taken;
    if (fs.m_lstat(aside.c_str(), &taken) == 0 && SameFile(taken, moved))
    {
        fs.m_unlink(aside.c_str());
        return {};
    }
    if (fs.m_link(aside.c_str(), from) == 0)
    {
        fs.m_unlink(aside.c_str());
        return {};
    }
    return {errno, aside};
}

bool IsBelow(std::string_view path, std::string_view folder)
{
    return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

// The folder where the file system last refused RENAME_NOREPLACE: moves into it go the
// other way at once, which saves a call that fails for each of them. Only a hint: both ways
// never replace.
thread_local std::string t_refusedIn;

// One move that never replaces anything.
MoveResult MoveOnce(const FileSystemCalls& fs, const std::string& fromBytes,
                    const std::string& toBytes)
{
    const char* from = fromBytes.c_str();
    const char* to = toBytes.c_str();
    const std::string_view folderOfTo = FolderView(toBytes);
    if (folderOfTo != t_refusedIn)
    {
        if (fs.m_renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
            return {};
        const int code = errno;
        if (code != EINVAL && code != ENOSYS)
            return {code, {}};
        // The file system may refuse the flag (NFS, sshfs, most FUSE file systems).
        t_refusedIn = folderOfTo;
    }
    // EINVAL is also a folder moved into itself: no claim is made inside it.
    if (IsBelow(toBytes, fromBytes))
        return {EINVAL, {}};
    bool noRoom = false;
    MoveResult result = MoveOntoClaim(fs, from, to, false, &noRoom);
    if (!noRoom)
        return result;
    struct stat source;
    if (fs.m_lstat(from, &source) != 0)
        return {errno, {}};
    bool linksRefused = true; // folders have none
    if (!S_ISDIR(source.st_mode))
        result = MoveByLink(fs, from, to, &linksRefused);
    return linksRefused ? MoveAfterCheck(fs, from, to) : result;
}

// `to` was found on disk: is it `from` itself, under a spelling that differs in letter case?
bool IsCaseAliasBytes(const FileSystemCalls& fs, const std::string& from, const std::string& to,
                      CFolderListing& listing)
{
    struct stat source;
    struct stat target;
    if (fs.m_lstat(from.c_str(), &source) != 0 || fs.m_lstat(to.c_str(), &target) != 0 ||
        source.st_dev != target.st_dev)
        return false;
    const std::string name = NameOf(to);
    if (name.empty() || name == "." || name == ".." || name == NameOf(from))
        return false;
    const std::string folder = FolderOf(to);
    const bool sameFolder = FolderOf(from) == folder;
    // A file with one link has one name, so two spellings in one folder that both find it
    // can only be the file system folding case; a second link could be the other spelling.
    if (SameFile(source, target) && target.st_nlink == 1 && sameFolder)
        return true;
    // The exact name listed is another file, or another link of this one.
    if (listing.HasName(folder, name))
        return false;
    if (SameFile(source, target))
        return true;
    // Some file systems (exFAT through FUSE) make up an inode number for each spelling: then
    // it is the file itself when its old name is the only one in the folder that matches.
    std::string one;
    return sameFolder && listing.CountIgnoringCase(folder, name, &one) == 1 && one == NameOf(from);
}

// Such a file system takes a move onto the same file for a no-op, so the file goes
// through a private name in its folder first.
MoveResult MoveThroughTemporaryName(const FileSystemCalls& fs, const std::string& from,
                                    const std::string& to)
{
    const std::string temporary = PrivateName(FolderOf(from));
    MoveResult result = MoveOnce(fs, from, temporary);
    if (result.m_code != 0)
        return result;
    result = MoveOnce(fs, temporary, to);
    if (result.m_code != 0 && result.m_strandedAt.empty())
    {
        const MoveResult back = MoveOnce(fs, temporary, from);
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

bool IsFolder(const CString& path)
{
    std::string bytes;
    struct stat status;
    return ToBytes(path, &bytes) && ::stat(bytes.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

CStringList ListFolderFiles(const CString& folder, int* error, std::stop_token stop,
                            std::atomic<std::size_t>* read)
{
    CStringList files;
    const auto fail = [&](int code)
    {
        if (error)
            *error = code;
        return CStringList();
    };
    if (error)
        *error = 0;
    std::string folderBytes;
    if (!ToBytes(folder, &folderBytes))
        return fail(EINVAL);
    DIR* dir = ::opendir(folderBytes.c_str());
    if (!dir)
        return fail(errno);
    const int dirFd = ::dirfd(dir);
    std::vector<std::string> names;
    for (;;)
    {
        if (stop.stop_requested())
        {
            ::closedir(dir);
            return fail(ECANCELED);
        }
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry)
        {
            // Part of a listing would pass for all of it.
            const int code = errno;
            ::closedir(dir);
            if (code != 0)
                return fail(code);
            break;
        }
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
        names.emplace_back(entry->d_name);
        if (read)
            read->store(names.size(), std::memory_order_relaxed);
    }
    // The system lists a folder in the order of its own tables; people expect a file
    // manager's.
    CNaturalOrder().Sort(names);
    if (stop.stop_requested())
        return fail(ECANCELED);
    for (const std::string& name : names)
        files.AddTail(CString::FromUtf8(Join(folderBytes, name)));
    return files;
}

bool PathBytes(const CString& path, std::string* bytes)
{
    return ToBytes(path, bytes);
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
    return MoveFileNoReplaceBytes(fromBytes, toBytes, error);
}

bool MoveFileNoReplaceBytes(const std::string& fromBytes, const std::string& toBytes,
                            CString* error)
{
    const FileSystemCalls& fs = GetFileSystemCalls();
    MoveResult result = MoveOnce(fs, fromBytes, toBytes);
    CFolderListing listing(fs.m_opendir);
    if (result.m_code == EEXIST && IsCaseAliasBytes(fs, fromBytes, toBytes, listing))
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

bool IsCaseAlias(const CString& from, const CString& to, CFolderListing& listing)
{
    std::string fromBytes;
    std::string toBytes;
    return ToBytes(from, &fromBytes) && ToBytes(to, &toBytes) &&
           IsCaseAliasBytes(GetFileSystemCalls(), fromBytes, toBytes, listing);
}
