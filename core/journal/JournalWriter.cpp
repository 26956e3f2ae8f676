/*
 * Creates a batch's journal and appends its progress as tab-separated lines. Begin writes the
 * header and the entries, syncs them and only then hands out a writer, which owns the open
 * descriptor. Later calls add lines to one pending buffer that Flush empties, so the file keeps
 * the order of the calls. Plain moves wait there in groups, while the other records go out at once
 * and take the waiting moves with them. Nothing here locks that buffer, so calls on one writer
 * must not overlap.
 */
#include "journal/JournalWriter.h"

#include "files/SaveFile.h"
#include "journal/JournalReader.h"
#include "journal/JournalText.h"
#include "parallel/RunInChunks.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Progress is written in pieces: a write per move would cost a sixth of a move on tmpfs.
constexpr std::size_t kMovesPerWrite = 256;

std::string UtcText(std::time_t time, const char* format)
{
    std::tm utc{};
    ::gmtime_r(&time, &utc);
    char text[32];
    std::strftime(text, sizeof(text), format, &utc);
    return text;
}

void AppendNumber(std::string* out, std::uint64_t value)
{
    // The largest 64-bit value has 20 digits. to_chars adds no terminator, so result.ptr marks the
    // end.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof(digits), value);
    out->append(digits, result.ptr);
}

// Seconds and nine digits of nanoseconds, or "-" for a disk that keeps no birth time.
void AppendBirth(std::string* out, std::uint64_t nanoseconds)
{
    if (nanoseconds == 0)
    {
        *out += '-';
        return;
    }
    AppendNumber(out, nanoseconds / 1000000000u);
    const std::string fraction = std::to_string(nanoseconds % 1000000000u);
    out->append(1, '.');
    // The fraction is padded to nine digits: 5 nanoseconds past second 12 gives 12.000000005,
    // where 12.5 would mean half a second.
    out->append(9 - fraction.size(), '0');
    *out += fraction;
}

// The size and the signed nanoseconds since 1970 of the last change, or "-" twice.
void AppendSizeAndTime(std::string* out, const JournalEntry& entry)
{
    if (!entry.m_bSizeAndTime)
    {
        *out += "-\t-";
        return;
    }
    AppendNumber(out, entry.m_nSize);
    *out += '\t';
    // AppendNumber takes an unsigned value and would turn a time before 1970 into a huge number,
    // so the signed one is converted here.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof(digits), entry.m_nModified);
    out->append(digits, result.ptr);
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
    // Moves still waiting are written, but no end line is added: without a call to End the journal
    // stays unfinished.
    Flush();
    ::close(m_fd);
}

std::unique_ptr<CJournalWriter> CJournalWriter::Begin(const std::string& folder,
                                                      const std::vector<JournalEntry>& entries,
                                                      const std::string& undoOf, std::string* error)
{
    return Begin(
        folder, entries.size(),
        [&entries](std::size_t index, JournalEntry* entry) { *entry = entries[index]; }, undoOf,
        error);
}

std::unique_ptr<CJournalWriter> CJournalWriter::Begin(const std::string& folder, std::size_t count,
                                                      const EntryFiller& fill,
                                                      const std::string& undoOf, std::string* error)
{
    const auto fail = [error](const std::string& text)
    {
        if (error)
            *error = text;
        return nullptr;
    };
    std::string failedFolder;
    int folderError = 0;
    if (!MakeFolders(folder, &failedFolder, &folderError))
        return fail(SystemError("Cannot make the folder " + failedFolder, folderError));
    // The time first, so that names sort as the batches were made.
    std::random_device random;
    // The microseconds keep two batches of one second in the order they were made.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    char micro[24];
    // Zero padding keeps text order equal to time order: 5 microseconds become 000005, which sorts
    // before 000010.
    std::snprintf(micro, sizeof(micro), "%06ld", now.tv_nsec / 1000);
    const std::string id = UtcText(now.tv_sec, "%Y%m%dT%H%M%SZ") + "-" + micro + "-" +
                           std::to_string(::getpid()) + "-" + std::to_string(random() % 1000000);
    const std::string path = JournalPath(folder, id);
    // O_EXCL makes an existing file of this name an error instead of overwriting another batch's
    // journal.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(SystemError("Cannot make " + path, errno));
    std::string text = "kelvane-journal\t4\n";
    text += JoinFields({"batch", UtcText(now.tv_sec, "%Y-%m-%dT%H:%M:%SZ"), std::to_string(count)});
    text += '\n';
    if (!undoOf.empty())
        text += JoinFields({"undo-of", EscapeField(undoOf)}) + '\n';
    // The moves wait for these lines, so a big batch's are made on every core, and each
    // piece goes to the file, in order, as soon as it and those before it are made.
    constexpr std::size_t kChunk = 512;
    // Rounded up, so 1000 entries make 2 chunks and an empty batch makes none.
    std::vector<std::string> chunks((count + kChunk - 1) / kChunk);
    std::vector<char> made(chunks.size(), 0);
    std::size_t nextToWrite = 0;
    std::mutex writing;
    // The header goes out before the workers start, so it precedes the entries. The first error is
    // kept in code, and later chunks are then not written.
    int code = WriteAll(fd, text) ? 0 : errno;
    RunInChunks(count, kChunk, WorkerCount(), {},
                [&](int, std::size_t first, std::size_t last)
                {
                    // Each worker fills the string of its own chunk without the lock, which relies
                    // on first being a multiple of kChunk.
                    std::string& lines = chunks[first / kChunk];
                    // One entry serves the whole chunk, so fill must set each field that matters
                    // or the value of the previous entry stays in it.
                    JournalEntry entry;
                    for (std::size_t i = first; i < last; ++i)
                    {
                        fill(i, &entry);
                        lines += "entry\t";
                        AppendNumber(&lines, entry.m_nDevice);
                        lines += '\t';
                        AppendNumber(&lines, entry.m_nInode);
                        lines += '\t';
                        AppendBirth(&lines, entry.m_nBirth);
                        lines += '\t';
                        AppendSizeAndTime(&lines, entry);
                        lines += '\t';
                        AppendEscaped(&lines, entry.m_strOldPath);
                        lines += '\t';
                        AppendEscaped(&lines, entry.m_strNewPath);
                        lines += '\n';
                    }
                    const std::lock_guard lock(writing);
                    made[first / kChunk] = 1;
                    // If chunk 1 is ready before chunk 0, nothing is written yet; the worker that
                    // finishes chunk 0 then writes both. After an error the loop still advances,
                    // to free the text.
                    for (; nextToWrite < chunks.size() && made[nextToWrite]; ++nextToWrite)
                    {
                        if (code == 0 && !WriteAll(fd, chunks[nextToWrite]))
                            code = errno;
                        // Swapping with an empty string gives the memory back, which clear() need
                        // not do.
                        std::string().swap(chunks[nextToWrite]);
                    }
                });
    // The batch must be on disk before anything moves; a folder sync makes its name last.
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (code == 0 && (::fsync(fd) != 0 || folderFd < 0 || ::fsync(folderFd) != 0))
        code = errno;
    // The outcome is already held in code, because the close and unlink calls below may change
    // errno.
    const bool written = code == 0;
    if (folderFd >= 0)
        ::close(folderFd);
    if (!written)
    {
        ::close(fd);
        ::unlink(path.c_str());
        return fail(SystemError("Cannot write " + path, code));
    }
    // The constructor is private, so make_unique cannot reach it. From here on the writer closes
    // fd.
    return std::unique_ptr<CJournalWriter>(new CJournalWriter(fd, id, path));
}

void CJournalWriter::Moved(std::size_t index)
{
    m_pending += "moved\t";
    m_pending += std::to_string(index);
    m_pending += '\n';
    // Up to 255 moves can be waiting in memory, and a killed program loses those lines.
    if (++m_nPendingMoves >= kMovesPerWrite)
        Flush();
}

void CJournalWriter::Reversed(std::size_t index)
{
    m_pending += "reversed\t";
    m_pending += std::to_string(index);
    m_pending += '\n';
    // Written at once, behind a waiting moved line of the same entry, so a reader going down the
    // file meets the move before its reversal.
    Flush();
}

bool CJournalWriter::Step(std::size_t index, const MoveStep* steps, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
    {
        m_pending += "step\t";
        AppendNumber(&m_pending, index);
        m_pending += '\t';
        m_pending += StepWord(steps[i].m_kind);
        m_pending += '\t';
        AppendEscaped(&m_pending, steps[i].m_path);
        m_pending += '\t';
        AppendEscaped(&m_pending, steps[i].m_source);
        m_pending += '\n';
    }
    // All steps of the move go out in one flush. False also covers moves that were waiting in the
    // same buffer.
    return Flush();
}

bool CJournalWriter::MakingFolder(const std::string& path)
{
    m_pending += "folder\t";
    AppendEscaped(&m_pending, path);
    m_pending += '\n';
    // The folder is announced by path alone, since it has no identity until it exists; MadeFolder
    // adds device and inode afterwards.
    return Flush();
}

void CJournalWriter::MadeFolder(const std::string& path, std::uint64_t device, std::uint64_t inode)
{
    m_pending += "made\t";
    AppendNumber(&m_pending, device);
    m_pending += '\t';
    AppendNumber(&m_pending, inode);
    m_pending += '\t';
    AppendEscaped(&m_pending, path);
    m_pending += '\n';
    Flush();
}

void CJournalWriter::End(JournalOutcome outcome, std::size_t moved)
{
    // Indexed by the value of JournalOutcome, so the words must keep the order of the enum, and a
    // new outcome needs a word here.
    static const char* const words[] = {"unfinished", "complete", "stopped", "failed"};
    m_pending += JoinFields({"end", words[outcome], std::to_string(moved)}) + '\n';
    Flush();
}

bool CJournalWriter::Flush()
{
    // A progress record that cannot be written is not worth stopping a run for: the disk
    // tells what moved. A step is: Step says so.
    const bool written = m_pending.empty() || WriteAll(m_fd, m_pending);
    // Cleared even when the write failed: those lines are dropped, not retried, and the buffer
    // cannot grow without end.
    m_pending.clear();
    m_nPendingMoves = 0;
    return written;
}
