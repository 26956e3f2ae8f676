/*
 * Keeps a text journal of one batch of renames, so that what was planned and what was moved can be
 * read back later. Begin makes a new file, writes a header and a line for every planned move, and
 * syncs the file and its folder before it hands out a writer. Moved and End then add lines to
 * m_pending, and Flush writes them out in pieces. The writer owns the descriptor from then on, and
 * its destructor flushes before it closes.
 */
#include "journal/JournalWriter.h"

#include "journal/JournalText.h"
#include "parallel/RunInChunks.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Progress is written in pieces: a write per move would cost a sixth of a move on tmpfs.
constexpr std::size_t kMovesPerWrite = 256;

bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty())
    {
        // write() may take only part of the bytes, so the view shrinks by what was taken and the
        // loop goes on with the rest.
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

// Every folder of the path that is missing, private to the user as XDG wants.
bool MakeFolders(const std::string& folder)
{
    // The search starts at 1 to step over a leading slash: "/a/b" gives "/a" and then, with no
    // slash left, the whole path.
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1))
    {
        const std::string part = folder.substr(0, slash);
        if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            return true;
    }
}

std::string UtcNow(const char* format)
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    // Both formats in use need at most 20 characters and the ending zero. A longer format must
    // still fit, as the result of strftime is not checked.
    char text[32];
    std::strftime(text, sizeof(text), format, &utc);
    return text;
}

std::string SystemError(const std::string& what, int code)
{
    return what + ": " + std::strerror(code);
}

} // namespace

CJournalWriter::CJournalWriter(int fd, std::string id, std::string path)
    : m_fd(fd), m_strId(std::move(id)), m_strPath(std::move(path))
{
}

CJournalWriter::~CJournalWriter()
{
    Flush();
    ::close(m_fd);
}

std::unique_ptr<CJournalWriter> CJournalWriter::Begin(const std::string& folder,
                                                      const std::vector<JournalEntry>& entries,
                                                      const std::string& undoOf, std::string* error)
{
    const auto fail = [error](const std::string& text)
    {
        if (error)
            *error = text;
        return nullptr;
    };
    if (!MakeFolders(folder))
        return fail(SystemError("Cannot make the folder " + folder, errno));
    // The time first, so that names sort as the batches were made.
    std::random_device random;
    const std::string id = UtcNow("%Y%m%dT%H%M%SZ") + "-" + std::to_string(::getpid()) + "-" +
                           std::to_string(random() % 1000000);
    const std::string path = folder + "/" + id + ".journal";
    // O_EXCL makes a name that is already taken an error, so an older journal is never
    // overwritten.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(SystemError("Cannot make " + path, errno));
    std::string text = "kelvane-journal\t1\n";
    text += JoinFields({"batch", UtcNow("%Y-%m-%dT%H:%M:%SZ"), std::to_string(entries.size())});
    text += '\n';
    if (!undoOf.empty())
        text += JoinFields({"undo-of", EscapeField(undoOf)}) + '\n';
    // The lines of a big batch are made on every core: the moves wait for them.
    constexpr std::size_t kChunk = 4096;
    // Rounded up: 5000 entries give 2 chunks, the second with 904 lines, and no entries give none.
    std::vector<std::string> chunks((entries.size() + kChunk - 1) / kChunk);
    RunInChunks(entries.size(), kChunk, WorkerCount(), {},
                [&](int, std::size_t first, std::size_t last)
                {
                    // Each range fills its own string, so no lock is needed. Entry 4096 starts
                    // slot 1.
                    std::string& lines = chunks[first / kChunk];
                    for (std::size_t i = first; i < last; ++i)
                    {
                        const JournalEntry& entry = entries[i];
                        lines += "entry\t";
                        lines += std::to_string(entry.m_nDevice);
                        lines += '\t';
                        lines += std::to_string(entry.m_nInode);
                        lines += '\t';
                        lines += EscapeField(entry.m_strOldPath);
                        lines += '\t';
                        lines += EscapeField(entry.m_strNewPath);
                        lines += '\n';
                    }
                });
    // The batch must be on disk before anything moves; a folder sync makes its name last.
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool written = WriteAll(fd, text);
    // Slot order is entry order, whichever worker finished first; Moved refers to entries by that
    // index.
    for (const std::string& part : chunks)
        written = written && WriteAll(fd, part);
    written = written && ::fsync(fd) == 0 && folderFd >= 0 && ::fsync(folderFd) == 0;
    // Kept now, because close and unlink below may change errno.
    const int code = errno;
    if (folderFd >= 0)
        ::close(folderFd);
    if (!written)
    {
        ::close(fd);
        ::unlink(path.c_str());
        return fail(SystemError("Cannot write " + path, code));
    }
    return std::unique_ptr<CJournalWriter>(new CJournalWriter(fd, id, path));
}

void CJournalWriter::Moved(std::size_t index)
{
    m_pending += "moved\t";
    m_pending += std::to_string(index);
    m_pending += '\n';
    // With 600 moves the writes come at 256 and 512, and the last 88 wait for End or the
    // destructor.
    if (++m_nPendingMoves >= kMovesPerWrite)
        Flush();
}

void CJournalWriter::End(JournalOutcome outcome, std::size_t moved)
{
    // Indexed by the outcome's value, so the words must stay in the order of the enum.
    static const char* const words[] = {"unfinished", "complete", "stopped", "failed"};
    m_pending += JoinFields({"end", words[outcome], std::to_string(moved)}) + '\n';
    Flush();
}

void CJournalWriter::Flush()
{
    // A progress record that cannot be written is not worth stopping a run for: the disk
    // tells what moved.
    if (!m_pending.empty())
        WriteAll(m_fd, m_pending);
    // Cleared after a failed write too, so those lines are not tried again.
    m_pending.clear();
    m_nPendingMoves = 0;
}
