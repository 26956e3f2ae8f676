/*
 * Writes whole files by way of a temporary one, and makes and locates the folders they go into.
 * SaveFileAside passes its text through WriteAll, and the target keeps its old content until the
 * final rename. CreateFolders only turns the failure of MakeFolders into a message.
 */
#include "files/SaveFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty())
    {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A write may take only part: of 10 bytes with 4 written, the next round starts at the
        // fifth.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool SaveFileAside(const std::string& path, std::string_view text, SaveStep* step, int* code)
{
    const auto fail = [step, code](SaveStep failed, int error)
    {
        *step = failed;
        *code = error;
        return false;
    };
    // Beside the file, so that the rename stays on its file system; made with the usual
    // permissions, the umask applying.
    std::random_device seed;
    std::mt19937_64 random(seed());
    std::string temporary;
    int fd = -1;
    // O_EXCL refuses a name already in use, so no other file is overwritten. Only that refusal is
    // worth another random name; any other error would come back each time.
    for (int tries = 0; fd < 0 && tries < 100; ++tries)
    {
        temporary = path + ".tmp-" + std::to_string(random() % 1'000'000'000);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return fail(SaveMake, errno);
    // On disk before it takes the name, so that a crash cannot leave an empty file there.
    const bool written = WriteAll(fd, text) && ::fsync(fd) == 0;
    // Kept now, because close and unlink may change errno. An error from close counts only when
    // writing and syncing went well, so the first failure is the one reported.
    int error = errno;
    const bool closed = ::close(fd) == 0;
    if (written && !closed)
        error = errno;
    if (!written || !closed)
    {
        ::unlink(temporary.c_str());
        return fail(SaveWrite, error);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0)
    {
        error = errno;
        ::unlink(temporary.c_str());
        return fail(SaveRename, error);
    }
    return true;
}

bool MakeFolders(const std::string& folder, std::string* failed, int* code)
{
    // Each slash ends one folder to make, parents first: "/a/b" gives "/a", then "/a/b" when no
    // slash is left. The search starts at 1 to pass over the root's slash.
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1))
    {
        const std::string part = folder.substr(0, slash);
        // A folder already there is the normal case, so EEXIST does not stop the walk.
        if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
        {
            *code = errno;
            *failed = part;
            return false;
        }
        if (slash == std::string::npos)
            return true;
    }
}

bool CreateFolders(const std::string& folder, std::string* error)
{
    std::string failed;
    int code = 0;
    if (MakeFolders(folder, &failed, &code))
        return true;
    *error = "the folder " + failed + " cannot be made: " + std::strerror(code);
    return false;
}

std::string XdgFolder(const char* variable, const char* underHome)
{
    const char* value = std::getenv(variable);
    if (value && value[0] == '/')
        return value;
    const char* home = std::getenv("HOME");
    std::string base = home && home[0] == '/' ? home : "";
    // Without an absolute HOME, the user database supplies the home folder.
    if (base.empty())
        if (const passwd* user = ::getpwuid(::getuid()))
            base = user->pw_dir;
    return base + underHome;
}
