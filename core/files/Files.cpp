#include "files/Files.h"

#include "files/FileSystemCalls.h"
#include "files/FolderListing.h"
#include "files/MountTable.h"
#include "text/NaturalOrder.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <fstream>
#include <initializer_list>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <utility>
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

bool FolderListsName(const FileSystemCalls& fs, const std::string& folder, const std::string& name)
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
// where it is, so that the user can find it. m_reason, when set, is told in place of the
// system's text for m_code.
struct MoveResult
{
    int m_code = 0; // or the errno of the call that failed
    std::string m_strandedAt;
    std::string m_reason;
    // What another program wrote into a claim for a file that was on its way back had to go
    // to this private name.
    std::string m_othersDataAt;
};

// The calls, and who hears of the steps before they are taken.
struct Mover
{
    const FileSystemCalls& m_fs;
    const MoveStepSink* m_steps;
    // A file claim is held open through the rename onto it, except where the file system
    // cannot rename onto an open file (fusefat then damages the folder).
    bool m_holdClaims = true;

    bool Announce(std::initializer_list<MoveStep> steps) const
    {
        return !m_steps || !*m_steps || (*m_steps)(steps.begin(), steps.size());
    }
};

MoveResult Failed(int code, std::string reason = {})
{
    MoveResult result;
    result.m_code = code;
    result.m_reason = std::move(reason);
    return result;
}

MoveResult NotRecorded()
{
    return Failed(ECANCELED, "The rename history cannot record the next step of this move");
}

// Removes a link made a moment ago, only while it still names the file it was made for.
// Another program would have to replace that very name between the check and the removal.
void RemoveOwnLink(const FileSystemCalls& fs, const char* path, const struct stat& made)
{
    struct stat now;
    if (fs.m_lstat(path, &now) == 0 && SameFile(now, made))
        fs.m_unlink(path);
}

// Takes a claim away again while it is still empty and still the entry that was made (fd
// holds a file claim open): whatever else another program may have put there meanwhile
// stays. rmdir takes only an empty folder.
void RemoveClaim(const FileSystemCalls& fs, const char* path, int fd, bool folder)
{
    struct stat made;
    struct stat now;
    if (folder)
        fs.m_rmdir(path);
    else if (fs.m_lstat(path, &now) == 0 && S_ISREG(now.st_mode) && now.st_size == 0 &&
             (fd < 0 || (fs.m_fstat(fd, &made) == 0 && SameFile(now, made))))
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
        return Failed(EEXIST);
    if (errno != ENOENT)
        return Failed(errno);
    return Failed(fs.m_rename(from, to) == 0 ? 0 : errno);
}

bool OutOfRoom(int code)
{
    return code == ENOSPC || code == EDQUOT;
}

bool WriteAllTo(int fd, const char* data, std::size_t size)
{
    while (size > 0)
    {
        const ssize_t done = ::write(fd, data, size);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        data += done;
        size -= static_cast<std::size_t>(done);
    }
    return true;
}

// Writes what is in `claim` (an open file that lost its name) to a new file at `path`;
// false, leaving nothing there, when the name is taken or the data cannot be written.
bool WriteClaimTo(const FileSystemCalls& fs, int claim, const std::string& path)
{
    const int fd =
        fs.m_open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    char buffer[65536];
    off_t at = 0;
    bool written = true;
    for (;;)
    {
        const ssize_t got = ::pread(claim, buffer, sizeof buffer, at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
        {
            written = got == 0;
            break;
        }
        if (!WriteAllTo(fd, buffer, static_cast<std::size_t>(got)))
        {
            written = false;
            break;
        }
        at += got;
    }
    written = ::close(fd) == 0 && written;
    if (!written)
        fs.m_unlink(path.c_str());
    return written;
}

// Where what another program wrote into a claim went: the claim's own name when it is free
// again, else a private name beside it; empty when it could not be written anywhere.
std::string GiveDataBack(const FileSystemCalls& fs, int claim, const std::string& path)
{
    if (WriteClaimTo(fs, claim, path))
        return path;
    const std::string beside = PrivateName(FolderOf(path));
    return WriteClaimTo(fs, claim, beside) ? beside : std::string();
}

MoveResult MoveOntoClaim(const Mover& mover, const char* from, const char* to, bool folder,
                         bool* noRoom, bool giveBack);

// Another program opened the claim with O_TRUNC (a shell's `>`, most save code) and wrote
// into it between its making and the rename, which took the claim's name and so its data:
// the file goes back to its old name, and what the other program wrote to the new one.
MoveResult GiveClaimBack(const Mover& mover, const char* from, const char* to, int claim)
{
    bool noRoom = false;
    const MoveResult back = MoveOntoClaim(mover, to, from, false, &noRoom, false);
    const std::string where = back.m_code == 0 ? GiveDataBack(mover.m_fs, claim, to)
                                               : GiveDataBack(mover.m_fs, claim, from);
    std::string reason = "Another program wrote to " + std::string(to) + " while the file was " +
                         "being moved there; ";
    if (back.m_code == 0 && where == to)
        reason += "what it wrote is kept there, and the file keeps its old name";
    else if (back.m_code == 0)
        reason += "the file keeps its old name, and what the other program wrote is now at " +
                  (where.empty() ? std::string("no name: it could not be written") : where);
    else
        reason += "the file stays at the new name, as it could not go back (" +
                  std::string(std::strerror(back.m_code)) + "), and what the other program " +
                  "wrote is now at " +
                  (where.empty() ? std::string("no name: it could not be written") : where);
    if (!back.m_othersDataAt.empty())
        reason += "; what another program wrote to " + std::string(from) +
                  " as the file went back is now at " + back.m_othersDataAt;
    MoveResult result = Failed(EBUSY, reason);
    if (back.m_code != 0)
        result.m_strandedAt = to;
    return result;
}

// The new name is claimed first with an entry of our own, which fails where anything is
// there, and the file is renamed onto the claim; a version saved over the old name
// meanwhile is what moves. A file claim is held open through the rename: what another
// program wrote into it meanwhile can still be read, and is given back (giveBack), or is
// kept beside when the file going back to its old name is what met it. What remains:
// another program that renames something onto the claim between the claim and the rename
// loses it, as it would lose our file a moment later. A file claim for a folder is refused
// by the rename and made again as a folder.
MoveResult MoveOntoClaim(const Mover& mover, const char* from, const char* to, bool folder,
                         bool* noRoom, bool giveBack)
{
    const FileSystemCalls& fs = mover.m_fs;
    if (!mover.Announce({{MoveStepClaim, to, from}}))
        return NotRecorded();
    int claim = -1;
    if (folder
            ? fs.m_mkdir(to, 0700) != 0
            : (claim = fs.m_open(to, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)) < 0)
    {
        *noRoom = OutOfRoom(errno);
        return Failed(errno);
    }
    struct Closer
    {
        int m_fd;
        ~Closer()
        {
            if (m_fd >= 0)
                ::close(m_fd);
        }
    } closer{claim};
    if (claim >= 0 && !mover.m_holdClaims)
    {
        // Where a claim cannot be held open through the rename, what another program wrote
        // into it by now, or put there in its place, at least is seen, and the move is not
        // made.
        struct stat made;
        struct stat now;
        const bool looked = fs.m_fstat(claim, &made) == 0;
        ::close(std::exchange(closer.m_fd, -1));
        if (!looked || fs.m_lstat(to, &now) != 0)
            return Failed(looked ? errno : EIO);
        if (!SameFile(now, made))
            return Failed(EEXIST);
        if (now.st_size > 0)
            return Failed(EBUSY, "Another program wrote to " + std::string(to) +
                                     " while the file was being moved there; what it wrote is " +
                                     "kept there, and the file keeps its old name");
        claim = -1;
    }
    if (fs.m_rename(from, to) == 0)
    {
        struct stat status;
        if (claim < 0 || fs.m_fstat(claim, &status) != 0 || status.st_size == 0)
            return {};
        if (giveBack)
            return GiveClaimBack(mover, from, to, claim);
        MoveResult kept;
        kept.m_othersDataAt = GiveDataBack(fs, claim, PrivateName(FolderOf(to)));
        if (kept.m_othersDataAt.empty())
            kept.m_othersDataAt = "no name: it could not be written";
        return kept;
    }
    const int code = errno;
    RemoveClaim(fs, to, claim, folder);
    if (!folder && code == ENOTDIR)
    {
        struct stat source;
        if (fs.m_lstat(from, &source) == 0 && S_ISDIR(source.st_mode))
            return MoveOntoClaim(mover, from, to, true, noRoom, giveBack);
    }
    // Some file systems (FAT through FUSE) will not rename a folder onto an empty one.
    if (code == EPERM || code == EEXIST || code == ENOTEMPTY)
        return MoveAfterCheck(fs, from, to);
    return Failed(code);
}

// Where links work but each name shows as a file of its own (sshfs numbers every path apart
// and counts one link for each): the old name is taken aside under a private name first,
// which no other program touches, and the new name is made as a link of that, which never
// replaces anything. The old name is free for a moment, which loses nothing: a version
// another program saves there meanwhile stays there. No file's identity is needed.
MoveResult MoveAsideThenLink(const Mover& mover, const char* from, const char* to,
                             const std::string& aside)
{
    const FileSystemCalls& fs = mover.m_fs;
    if (!mover.Announce({{MoveStepAside, aside, from}, {MoveStepLink, to, aside}}))
        return NotRecorded();
    if (fs.m_rename(from, aside.c_str()) != 0)
        return Failed(errno);
    if (fs.m_link(aside.c_str(), to) == 0)
    {
        fs.m_unlink(aside.c_str());
        return {};
    }
    const int code = errno;
    // Back under the old name, unless another program has made that again meanwhile.
    if (fs.m_link(aside.c_str(), from) == 0)
    {
        fs.m_unlink(aside.c_str());
        return Failed(code);
    }
    MoveResult stranded = Failed(code);
    stranded.m_strandedAt = aside;
    return stranded;
}

// Where the file system has links: the new name is made as a second link of the file,
// which never replaces anything and leaves no moment where another program could write
// into a name of ours; then the old name is taken aside under a private name, and that
// goes only if it is the very file that was linked. A version that another program saved
// over the old name meanwhile is put back there.
MoveResult MoveByLink(const Mover& mover, const char* from, const char* to, bool* linksRefused)
{
    const FileSystemCalls& fs = mover.m_fs;
    *linksRefused = false;
    const std::string aside = PrivateName(FolderOf(from));
    if (!mover.Announce({{MoveStepLink, to, from}, {MoveStepAside, aside, from}}))
        return NotRecorded();
    if (fs.m_link(from, to) != 0)
    {
        const int code = errno;
        *linksRefused = code == EPERM || code == EOPNOTSUPP || code == ENOSYS || code == EMLINK ||
                        OutOfRoom(code);
        return Failed(code);
    }
    struct stat moved;
    if (fs.m_lstat(to, &moved) != 0)
        return Failed(errno);
    if (fs.m_rename(from, aside.c_str()) != 0)
    {
        // The old name stays (or another program took it away): the move did not happen.
        const int code = errno;
        RemoveOwnLink(fs, to, moved);
        return Failed(code);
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
    MoveResult stranded = Failed(errno);
    stranded.m_strandedAt = aside;
    return stranded;
}

bool IsBelow(std::string_view path, std::string_view folder)
{
    return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

// The folder where the file system last refused RENAME_NOREPLACE: moves into it go the
// other way at once, which saves a call that fails for each of them. Only a hint: both ways
// never replace.
thread_local std::string t_refusedIn;

// fusefat damages a folder when a file is renamed onto one held open (entries vanish,
// others show the folder's own bytes), and gives a file it renames the time of the rename
// as its time of change. It is known by its type in the table of mounts.
bool IsFusefat(const std::string& folder)
{
    struct statfs fileSystem;
    struct stat status;
    constexpr long kFuseMagic = 0x65735546;
    if (::statfs(folder.c_str(), &fileSystem) != 0 || fileSystem.f_type != kFuseMagic ||
        ::stat(folder.c_str(), &status) != 0)
        return false;
    return MountType(status.st_dev) == "fuse.fusefat";
}

enum LinkSupport
{
    LinksShown,   // a link is a second name of the same file, as the numbers show
    LinksUnseen,  // links are made, but every name shows as a file of its own (sshfs)
    LinksRefused, // exFAT, FAT
    LinksUntried, // no room for a file to try them with
};

// How the folder's file system takes links, tried on a file of our own under a private
// name, so that no file of the user's is linked before the way is known.
LinkSupport ProbeLinks(const Mover& mover, const std::string& folder, MoveResult* failure)
{
    const FileSystemCalls& fs = mover.m_fs;
    const std::string first = PrivateName(folder);
    const std::string second = PrivateName(folder);
    if (!mover.Announce({{MoveStepClaim, first, {}}, {MoveStepLink, second, first}}))
    {
        *failure = NotRecorded();
        return LinksUntried;
    }
    const int fd =
        fs.m_open(first.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
    {
        *failure = Failed(errno);
        return LinksUntried;
    }
    ::close(fd);
    LinkSupport support = LinksRefused;
    struct stat status;
    if (fs.m_link(first.c_str(), second.c_str()) == 0)
    {
        support = fs.m_lstat(second.c_str(), &status) == 0 && status.st_nlink >= 2 ? LinksShown
                                                                                   : LinksUnseen;
        fs.m_unlink(second.c_str());
    }
    else if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS)
    {
        *failure = Failed(errno);
        support = LinksUntried;
    }
    fs.m_unlink(first.c_str());
    return support;
}

// What the last folder probed takes; moves into it need not ask again.
thread_local std::string t_probedIn;
thread_local LinkSupport t_links = LinksUntried;
thread_local bool t_holdClaims = true;
thread_local bool t_resetsTimes = false;

// The times a file had before a move that the file system would change, put back after
// it: a rename changes no date of the user's, and undo knows the file by them.
class CKeptTimes
{
public:
    CKeptTimes(const FileSystemCalls& fs, const char* path)
    {
        struct stat status;
        m_bKept = fs.m_lstat(path, &status) == 0 && S_ISREG(status.st_mode);
        if (m_bKept)
        {
            m_times[0] = status.st_atim;
            m_times[1] = status.st_mtim;
        }
    }

    void PutOn(const char* path) const
    {
        if (m_bKept)
            ::utimensat(AT_FDCWD, path, m_times, AT_SYMLINK_NOFOLLOW);
    }

private:
    bool m_bKept = false;
    struct timespec m_times[2] = {};
};

bool IsFolderEntry(const FileSystemCalls& fs, const char* path, int* code)
{
    struct stat status;
    if (fs.m_lstat(path, &status) != 0)
    {
        *code = errno;
        return false;
    }
    *code = 0;
    return S_ISDIR(status.st_mode);
}

MoveResult MoveByTheWayTaken(const Mover& mover, const char* from, const char* to);

// One move that never replaces anything.
MoveResult MoveOnce(const Mover& mover, const std::string& fromBytes, const std::string& toBytes)
{
    const FileSystemCalls& fs = mover.m_fs;
    const char* from = fromBytes.c_str();
    const char* to = toBytes.c_str();
    const std::string_view folderOfTo = FolderView(toBytes);
    if (folderOfTo != t_refusedIn)
    {
        if (fs.m_renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
            return {};
        const int code = errno;
        if (code != EINVAL && code != ENOSYS)
            return Failed(code);
        // The file system may refuse the flag (NFS, sshfs, most FUSE file systems).
        t_refusedIn = folderOfTo;
    }
    // EINVAL is also a folder moved into itself: no claim is made inside it.
    if (IsBelow(toBytes, fromBytes))
        return Failed(EINVAL);
    if (folderOfTo != t_probedIn)
    {
        const std::string folder(folderOfTo);
        MoveResult failure;
        const LinkSupport support = ProbeLinks(mover, folder, &failure);
        // Without room for a new file, a claim cannot be made either; links may still be.
        if (support == LinksUntried && !OutOfRoom(failure.m_code))
            return failure;
        t_probedIn = folder;
        t_links = support;
        const bool fusefat = IsFusefat(folder);
        t_holdClaims = support != LinksRefused || !fusefat;
        t_resetsTimes = fusefat;
    }
    if (!t_resetsTimes)
        return MoveByTheWayTaken(mover, from, to);
    const CKeptTimes times(fs, from);
    MoveResult result = MoveByTheWayTaken(mover, from, to);
    if (result.m_code == 0)
        times.PutOn(to);
    return result;
}

// The move by the way that the folder's file system was found to take.
MoveResult MoveByTheWayTaken(const Mover& mover, const char* from, const char* to)
{
    const FileSystemCalls& fs = mover.m_fs;
    bool folder = false;
    int code = 0;
    switch (t_links)
    {
    case LinksShown:
    case LinksUntried:
    {
        bool linksRefused = false;
        MoveResult result = MoveByLink(mover, from, to, &linksRefused);
        // A folder has no links, nor has a file with as many as it can take.
        if (!linksRefused)
            return result;
        if (t_links == LinksUntried && OutOfRoom(result.m_code))
            return MoveAfterCheck(fs, from, to);
        folder = IsFolderEntry(fs, from, &code);
        break;
    }
    case LinksUnseen:
        folder = IsFolderEntry(fs, from, &code);
        if (code == 0 && !folder)
            return MoveAsideThenLink(mover, from, to, PrivateName(FolderOf(from)));
        break;
    case LinksRefused:
        break;
    }
    if (code != 0)
        return Failed(code);
    Mover claiming = mover;
    claiming.m_holdClaims = t_holdClaims;
    bool noRoom = false;
    MoveResult result = MoveOntoClaim(claiming, from, to, folder, &noRoom, true);
    return noRoom ? MoveAfterCheck(fs, from, to) : result;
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
MoveResult MoveThroughTemporaryName(const Mover& mover, const std::string& from,
                                    const std::string& to)
{
    const std::string temporary = PrivateName(FolderOf(from));
    if (!mover.Announce({{MoveStepAside, temporary, from}}))
        return NotRecorded();
    MoveResult result = MoveOnce(mover, from, temporary);
    if (result.m_code != 0)
        return result;
    result = MoveOnce(mover, temporary, to);
    if (result.m_code != 0 && result.m_strandedAt.empty())
    {
        const MoveResult back = MoveOnce(mover, temporary, from);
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
    // The names one after another in one buffer: a string each would cost an allocation
    // for every long name, and a hundred thousand of them are read at a time.
    std::string names;
    std::vector<std::size_t> ends;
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
        names += entry->d_name;
        ends.push_back(names.size());
        if (read)
            read->store(ends.size(), std::memory_order_relaxed);
    }
    std::vector<std::string_view> views(ends.size());
    for (std::size_t i = 0, begin = 0; i < ends.size(); begin = ends[i++])
        views[i] = std::string_view(names).substr(begin, ends[i] - begin);
    // The system lists a folder in the order of its own tables; people expect a file
    // manager's.
    const std::vector<std::size_t> order = CNaturalOrder().Order(views);
    if (stop.stop_requested())
        return fail(ECANCELED);
    const std::string prefix =
        !folderBytes.empty() && folderBytes.back() == '/' ? folderBytes : folderBytes + '/';
    // Sized once, and packed from the bytes: each path goes into the list as it is read.
    if (!views.empty())
        files.Reserve(views.size(), views.size() * prefix.size() + names.size());
    std::string path = prefix;
    for (const std::size_t index : order)
    {
        path.resize(prefix.size());
        path += views[index];
        files.AddTailUtf8(path);
    }
    return files;
}

std::string PrivateNameIn(const std::string& folder)
{
    return PrivateName(folder);
}

bool ExchangeFiles(const std::string& first, const std::string& second, CString* error,
                   bool* refused)
{
    *refused = false;
    if (GetFileSystemCalls().m_renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(),
                                         RENAME_EXCHANGE) == 0)
        return true;
    const int code = errno;
    *refused = code == EINVAL || code == ENOSYS || code == EOPNOTSUPP;
    SetSystemError(error, code);
    return false;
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
                            CString* error, const MoveStepSink* steps)
{
    const FileSystemCalls& fs = GetFileSystemCalls();
    const Mover mover{fs, steps};
    MoveResult result = MoveOnce(mover, fromBytes, toBytes);
    CFolderListing listing(fs.m_opendir);
    if (result.m_code == EEXIST && IsCaseAliasBytes(fs, fromBytes, toBytes, listing))
    {
        result = MoveThroughTemporaryName(mover, fromBytes, toBytes);
        if (result.m_code == 0 && !FolderListsName(fs, FolderOf(toBytes), NameOf(toBytes)))
        {
            SetError(error, "The file system did not keep the new letter case");
            return false;
        }
    }
    if (result.m_code != 0)
    {
        if (!result.m_reason.empty())
            SetError(error, CString::FromUtf8(result.m_reason));
        else
            SetSystemError(error, result.m_code);
        if (error && result.m_reason.empty() && !result.m_strandedAt.empty())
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

bool FolderHasName(const std::string& folder, const std::string& name)
{
    return FolderListsName(GetFileSystemCalls(), folder, name);
}
