/*
 * Turns the moves a batch made into a tab-separated table and saves it under a name the user
 * chose. SaveMovesTable writes the whole table to a temporary file in the same folder, syncs and
 * closes it, and only then renames it over the target. Until that last step a file already at the
 * target keeps its old content, and each failure after the temporary was made removes it.
 */
#include "journal/MovesTable.h"

#include "journal/History.h"
#include "journal/JournalText.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <unistd.h>

namespace
{

bool Fail(std::string* error, const std::string& what, int code)
{
    if (error)
        *error = what + ": " + std::strerror(code);
    return false;
}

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
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// A new file of ours beside path, made with the usual permissions (the umask applies);
// -1 with errno set when the folder takes none.
int MakeTemporary(const std::string& path, std::string* temporary)
{
    const std::size_t slash = path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        *temporary = folder + ".kelvane-" + std::to_string(random() % 100000000) + ".tmp";
        // Only a name clash is worth another random number; other errors go back at once with
        // errno intact.
        const int fd = ::open(temporary->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

} // namespace

std::string MovesTable(const JournalBatch& batch)
{
    std::string table = "Old path\tNew path\n";
    // MovesMade gives indexes into m_entries, so planned moves that were not made stay out.
    for (const std::size_t i : MovesMade(batch))
    {
        const JournalEntry& entry = batch.m_entries[i];
        table += JoinFields({EscapeField(entry.m_strOldPath), EscapeField(entry.m_strNewPath)});
        table += '\n';
    }
    return table;
}

bool SaveMovesTable(const JournalBatch& batch, const std::string& path, std::string* error)
{
    const std::string table = MovesTable(batch);
    std::string temporary;
    const int fd = MakeTemporary(path, &temporary);
    if (fd < 0)
    {
        const int code = errno;
        const std::size_t slash = path.rfind('/');
        // For the message only: "a.tsv" gives ".", "/a.tsv" gives "/" and "/x/a.tsv" gives "/x".
        const std::string folder = slash == std::string::npos ? "."
                                   : slash == 0               ? "/"
                                                              : path.substr(0, slash);
        return Fail(error, "Cannot make a file in " + folder, code);
    }
    // On disk before it takes the name, so that a crash cannot leave an empty file there.
    const bool written = WriteAll(fd, table) && ::fsync(fd) == 0;
    int code = errno;
    const bool closed = ::close(fd) == 0;
    // close can report a late write error. Its errno counts only when the write went well, or it
    // would hide the first cause.
    if (written && !closed)
        code = errno;
    if (!written || !closed)
    {
        ::unlink(temporary.c_str());
        return Fail(error, "Cannot write " + path, code);
    }
    // Both names are in one folder, so the rename replaces the target in a single step.
    if (::rename(temporary.c_str(), path.c_str()) != 0)
    {
        code = errno;
        ::unlink(temporary.c_str());
        return Fail(error, "Cannot save " + path, code);
    }
    return true;
}
