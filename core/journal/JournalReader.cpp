/*
 * Turns the rename journals of a folder back into JournalBatch records. ReadHistory and both
 * ReadJournal forms end in ReadJournalAt, which opens one file, cuts what it reads into lines and
 * hands them in turn to ParseLine; that fills the batch and keeps its place in a ParseState. The
 * order of lines matters: header, batch line, the promised number of entries, and only then the
 * records of what was done. The first line that does not fit sets m_strProblem, which ends the
 * reading, so callers must look at it before they trust the rest. RecordedAsMoved and MovedOnDisk
 * then answer, for one entry, what the records and the disk say.
 */
#include "journal/JournalReader.h"

#include "files/FolderListing.h"
#include "files/SaveFile.h"
#include "journal/FileIdentity.h"
#include "journal/JournalText.h"
#include "parallel/RunInChunks.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr std::string_view kSuffix = ".journal";
// An entry holds two escaped paths of at most PATH_MAX bytes, four characters a byte, and a
// few numbers; nothing a journal writes comes near this.
constexpr std::size_t kMaxLine = 1u << 20;
constexpr std::size_t kReadBytes = 1u << 16;

// The whole text must be the number: from_chars stops at the first other character, so "12x"
// parses as 12 and fails on the end check. In that case *value has been written all the same; use
// it only after true.
bool ToNumber(std::string_view text, std::uint64_t* value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// "-", or seconds and nine digits of nanoseconds.
bool ToBirth(std::string_view text, std::uint64_t* nanoseconds)
{
    if (text == "-")
    {
        *nanoseconds = 0;
        return true;
    }
    // Exactly nine digits make the fraction a count of nanoseconds as it stands: "12.000000005"
    // gives 12 * 1000000000 + 5. Zero seconds are refused because 0 means unknown. The upper
    // bound, 18446744072 seconds, leaves room for the largest fraction, so the sum cannot wrap.
    const std::size_t dot = text.find('.');
    std::uint64_t seconds = 0;
    std::uint64_t fraction = 0;
    if (dot == std::string_view::npos || text.size() - dot - 1 != 9 ||
        !ToNumber(text.substr(0, dot), &seconds) || !ToNumber(text.substr(dot + 1), &fraction) ||
        seconds == 0 || seconds > UINT64_MAX / 1000000000u - 1)
        return false;
    *nanoseconds = seconds * 1000000000u + fraction;
    return true;
}

// Two dashes mean unknown and leave the entry untouched, so the caller must have cleared it. A
// single dash is broken, as it does not parse as a number. The time is signed and may lie before
// 1970.
bool ToSizeAndTime(std::string_view size, std::string_view time, JournalEntry* entry)
{
    if (size == "-" && time == "-")
        return true;
    const auto [end, error] =
        std::from_chars(time.data(), time.data() + time.size(), entry->m_nModified);
    if (error != std::errc() || end != time.data() + time.size() || time.empty() ||
        !ToNumber(size, &entry->m_nSize))
        return false;
    entry->m_bSizeAndTime = true;
    return true;
}

// "step <index> <kind> <path> <source>"; false when the line is broken. Only the steps of
// the latest move are kept: every earlier move had ended, and cleaned up after itself.
bool ReadStep(const std::vector<std::string_view>& fields, std::uint64_t count, int version,
              JournalBatch* batch)
{
    std::vector<JournalStep>* steps = &batch->m_steps;
    JournalStep step;
    std::uint64_t index = 0;
    const auto path = UnescapeField(fields[3]);
    const auto source = UnescapeField(fields[4]);
    // An index below count is what lets later code use it on the batch's entries without another
    // check.
    if (!ToNumber(fields[1], &index) || index >= count || !StepKindOf(fields[2], &step.m_kind) ||
        !path || !source)
        return false;
    step.m_nIndex = static_cast<std::size_t>(index);
    step.m_strPath = *path;
    step.m_strSource = *source;
    if (version >= 4)
    {
        // The moves are made in the plan's order, not the entries': the last entry that wrote
        // a step is the one that may have left something on the way. A cycle's private
        // name stays open until its file comes out of it.
        if (step.m_kind == MoveStepVia)
        {
            // Returning here keeps this step out of m_steps, so it neither clears nor joins the
            // steps of the latest move.
            batch->m_vias[step.m_nIndex] = step.m_strPath;
            return true;
        }
        // Kept in a second list that a change of index does not clear; RecordMove drops it once
        // this entry is recorded as moved or reversed.
        if (step.m_kind == MoveStepPrivate)
            batch->m_privates.push_back(step);
        // Any change of index starts afresh, upwards or downwards: after steps for entries 2, 5
        // and 3, those of 3 remain. Under the older rule below, the same lines would leave those
        // of 5.
        if (!steps->empty() && steps->back().m_nIndex != step.m_nIndex)
            steps->clear();
        steps->push_back(std::move(step));
        return true;
    }
    // Before version 4 the highest index counts as the latest move, so a step of a lower one is
    // passed over.
    if (!steps->empty() && steps->back().m_nIndex > step.m_nIndex)
        return true;
    if (!steps->empty() && steps->back().m_nIndex < step.m_nIndex)
        steps->clear();
    steps->push_back(std::move(step));
    return true;
}

// Counts the leading word too: version 1 has "entry", device, inode and two paths. Version 2 adds
// the birth time, version 3 the size and time of change.
std::size_t EntryFields(int version)
{
    return version == 1 ? 5 : version == 2 ? 6 : 8;
}

// ParseLine compares the version as a single character, so this has to stay below 10.
constexpr int kNewestVersion = 4;

// A move recorded as made, or as taken back, from version 4 on.
void RecordMove(JournalBatch& batch, std::size_t index, bool made)
{
    // Sized at the first record, which ParseLine accepts only after the last entry; m_nEntries is
    // final by then and index lies below it.
    if (batch.m_recorded.empty())
        batch.m_recorded.resize(batch.m_nEntries, false);
    batch.m_recorded[index] = made;
    // This is the highest index ever recorded plus one, not a number of moves: records for 0 and 3
    // give 4, and a reversal does not lower it. From version 4 on RecordedAsMoved goes by the
    // flags instead.
    if (made)
        batch.m_nRecordedMoves = std::max<std::size_t>(batch.m_nRecordedMoves, index + 1);
    std::erase_if(batch.m_privates,
                  [index](const JournalStep& step) { return step.m_nIndex == index; });
}

// Where the reading of one journal is.
struct ParseState
{
    bool m_bHeader = false;
    int m_nVersion = 0;
    // What the batch line promises. Entries are taken until it is reached, and records of moves,
    // steps, folders and the end only once it is.
    std::uint64_t m_nCount = 0;
    std::size_t m_nLine = 0;
};

// The line number is that of the line being read, counted from 1, so ++m_nLine has to come before
// any call.
void Damaged(const ParseState& state, JournalBatch& batch, const std::string& why)
{
    batch.m_strProblem = "Line " + std::to_string(state.m_nLine) + " " + why;
}

// The one place that knows a journal's lines: reads one whole line (without its line break)
// into the batch, an entry line into *entry. True for a sound entry; a line that does not fit
// sets the batch's problem.
bool ParseLine(std::string_view line, ParseState& state, JournalBatch& batch, JournalEntry* entry)
{
    ++state.m_nLine;
    const std::vector<std::string_view> fields = SplitFields(line);
    const std::string_view kind = fields[0];
    if (!state.m_bHeader)
    {
        if (kind != "kelvane-journal" || fields.size() != 2)
            Damaged(state, batch, "is not the start of a journal");
        else if (fields[1].size() != 1 || fields[1][0] < '1' || fields[1][0] > '0' + kNewestVersion)
            Damaged(state, batch, "names a version of the journal that this program does not know");
        else
            state.m_nVersion = batch.m_nVersion = fields[1][0] - '0';
        state.m_bHeader = true;
        return false;
    }
    const std::uint64_t count = state.m_nCount;
    // Taken once: with m_strTime filled, a second batch line falls through to the last branch as
    // damage. The time is kept as text, and BatchTime falls back to the id when it does not parse.
    if (kind == "batch" && fields.size() == 3 && batch.m_strTime.empty() &&
        ToNumber(fields[2], &state.m_nCount))
        batch.m_strTime = fields[1];
    else if (kind == "undo-of" && fields.size() == 2)
    {
        const auto id = UnescapeField(fields[1]);
        if (id)
            batch.m_strUndoOf = *id;
        else
            Damaged(state, batch, "names the undone batch in a broken form");
    }
    else if (kind == "entry" && fields.size() == EntryFields(state.m_nVersion) &&
             !batch.m_strTime.empty() && batch.m_nEntries < count)
    {
        // Version 1 kept no birth time, version 2 no size and time of change.
        const std::size_t paths = EntryFields(state.m_nVersion) - 2;
        // The paths are the last two fields whatever the version: 3 and 4 in version 1, 4 and 5 in
        // version 2, 6 and 7 from version 3 on.
        auto oldPath = UnescapeField(fields[paths]);
        auto newPath = UnescapeField(fields[paths + 1]);
        // The entry is reused from line to line: what this line does not say is unknown.
        entry->m_nBirth = 0;
        entry->m_nSize = 0;
        entry->m_nModified = 0;
        entry->m_bSizeAndTime = false;
        if (!ToNumber(fields[1], &entry->m_nDevice) || !ToNumber(fields[2], &entry->m_nInode) ||
            (state.m_nVersion > 1 && !ToBirth(fields[3], &entry->m_nBirth)) ||
            (state.m_nVersion > 2 && !ToSizeAndTime(fields[4], fields[5], entry)) || !oldPath ||
            !newPath)
        {
            Damaged(state, batch, "holds a broken entry");
            return false;
        }
        entry->m_strOldPath = std::move(*oldPath);
        entry->m_strNewPath = std::move(*newPath);
        // Counted only once the entry has proved sound; ReadJournalAt takes m_nEntries - 1 as its
        // index right after.
        ++batch.m_nEntries;
        return true;
    }
    else if (kind == "moved" && fields.size() == 2 && batch.m_nEntries == count)
    {
        // Before version 4 a record stands for its entry and those before it: "moved" with index 4
        // gives 5, and RecordedAsMoved then holds for 0 to 4.
        std::uint64_t index = 0;
        if (!ToNumber(fields[1], &index) || index >= count)
            Damaged(state, batch, "records a move that the batch does not have");
        else if (state.m_nVersion >= 4)
            RecordMove(batch, static_cast<std::size_t>(index), true);
        else
            batch.m_nRecordedMoves = std::max<std::size_t>(batch.m_nRecordedMoves, index + 1);
    }
    else if (kind == "reversed" && fields.size() == 2 && state.m_nVersion >= 4 &&
             batch.m_nEntries == count)
    {
        std::uint64_t index = 0;
        if (!ToNumber(fields[1], &index) || index >= count)
            Damaged(state, batch, "records a move that the batch does not have");
        else
            RecordMove(batch, static_cast<std::size_t>(index), false);
    }
    else if (kind == "step" && fields.size() == 5 && state.m_nVersion >= 3 &&
             batch.m_nEntries == count)
    {
        if (!ReadStep(fields, count, state.m_nVersion, &batch))
            Damaged(state, batch, "records a step of a move in a broken form");
    }
    else if (kind == "folder" && fields.size() == 2 && state.m_nVersion >= 4 &&
             batch.m_nEntries == count)
    {
        // The path is checked for its form but not stored; folders that were really made come with
        // the "made" lines.
        if (!UnescapeField(fields[1]))
            Damaged(state, batch, "names a folder to be made in a broken form");
    }
    else if (kind == "made" && fields.size() == 4 && state.m_nVersion >= 4 &&
             batch.m_nEntries == count)
    {
        MadeFolder made;
        auto path = UnescapeField(fields[3]);
        if (!ToNumber(fields[1], &made.m_nDevice) || !ToNumber(fields[2], &made.m_nInode) ||
            !path || path->empty())
            Damaged(state, batch, "records a folder made in a broken form");
        else
        {
            made.m_strPath = std::move(*path);
            batch.m_madeFolders.push_back(std::move(made));
        }
    }
    else if (kind == "end" && fields.size() == 3 && batch.m_nEntries == count)
    {
        std::uint64_t moved = 0;
        const std::string_view word = fields[1];
        // An unknown word maps to JournalUnfinished, which no end line may state, so the check
        // below can use it as the sign of a broken line.
        const JournalOutcome outcome = word == "complete"  ? JournalComplete
                                       : word == "stopped" ? JournalStopped
                                       : word == "failed"  ? JournalFailed
                                                           : JournalUnfinished;
        if (outcome == JournalUnfinished || !ToNumber(fields[2], &moved) || moved > count)
            Damaged(state, batch, "ends the batch in a broken form");
        batch.m_outcome = outcome;
        batch.m_nEndMoved = moved;
    }
    else
        Damaged(state, batch, "is not a line a journal holds here");
    return false;
}

std::string CannotRead(int code)
{
    return std::string("The journal cannot be read: ") + std::strerror(code);
}

// The journal `name` in the folder, opened only when it is a regular file there: a link (to
// /dev/zero, say) is not followed, and a pipe or a device is neither opened nor read.
int OpenJournal(int folder, const char* name, std::string* problem)
{
    // Looked at before opening, because opening alone can block on a pipe or set off something in
    // a device.
    struct stat status;
    if (::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
    {
        *problem = CannotRead(errno);
        return -1;
    }
    if (S_ISLNK(status.st_mode))
    {
        *problem = "The journal is a link, not a file of its own";
        return -1;
    }
    if (!S_ISREG(status.st_mode))
    {
        *problem = "The journal is not a regular file";
        return -1;
    }
    // Checked again on what was opened, in case it was replaced meanwhile.
    const int fd =
        ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    // O_NOFOLLOW fails with ELOOP when a link took the file's place after the first look, hence
    // the same message as above.
    if (fd < 0)
    {
        *problem =
            errno == ELOOP ? "The journal is a link, not a file of its own" : CannotRead(errno);
        return -1;
    }
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
    {
        *problem = "The journal is not a regular file";
        ::close(fd);
        return -1;
    }
    // The caller owns the descriptor and closes it.
    return fd;
}

JournalBatch ReadJournalAt(int folder, const std::string& name, JournalPart part,
                           const JournalEntryVisit* visit)
{
    JournalBatch batch;
    // The id is set before the journal is opened, so a batch that cannot be read still says which
    // one it is.
    batch.m_strId = name;
    if (batch.m_strId.ends_with(kSuffix))
        batch.m_strId.resize(batch.m_strId.size() - kSuffix.size());
    const int fd = OpenJournal(folder, name.c_str(), &batch.m_strProblem);
    if (fd < 0)
        return batch;

    ParseState state;
    JournalEntry entry;
    const auto take = [&](std::string_view line)
    {
        if (!ParseLine(line, state, batch, &entry))
            return;
        // The entry is overwritten by the next entry line, so a visitor has to copy what it wants
        // to keep. Entries ahead of a damaged line have been visited by the time the damage is
        // found.
        if (visit)
            (*visit)(batch.m_nEntries - 1, entry);
        // A head keeps the first kHeadEntries entries, while m_nEntries still counts them all.
        if (part == JournalWhole || batch.m_entries.size() < kHeadEntries)
            batch.m_entries.push_back(entry);
    };
    std::string buffer(kReadBytes, '\0');
    std::string pending; // the start of a line that goes on in the next read
    while (batch.m_strProblem.empty())
    {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            batch.m_strProblem = CannotRead(errno);
            break;
        }
        if (got == 0)
            break; // an unfinished last line was cut off by a crash: it is left out
        std::string_view chunk(buffer.data(), static_cast<std::size_t>(got));
        // Reads of "ab\ncd" and "e\n" give the lines "ab" and "cde": the tail of the first waits
        // in pending. A line that lies whole in the buffer is parsed there without a copy.
        for (std::size_t end;
             batch.m_strProblem.empty() && (end = chunk.find('\n')) != std::string_view::npos;)
        {
            if (pending.empty())
                take(chunk.substr(0, end));
            else
            {
                pending.append(chunk.substr(0, end));
                take(pending);
                pending.clear();
            }
            chunk.remove_prefix(end + 1);
        }
        if (!batch.m_strProblem.empty())
            break;
        // No line break is left in chunk here, so this limits how far pending can grow on a file
        // without any.
        if (pending.size() + chunk.size() > kMaxLine)
        {
            // This line never reaches ParseLine, which otherwise does the counting.
            ++state.m_nLine;
            Damaged(state, batch, "is longer than any line a journal holds");
            break;
        }
        pending.append(chunk);
    }
    ::close(fd);
    // Catches a journal that ends early yet holds no bad line, such as 3 entries where 5 were
    // promised. A missing end line is not damage: that is how a batch cut short by a crash looks.
    if (batch.m_strProblem.empty() &&
        (!state.m_bHeader || batch.m_strTime.empty() || batch.m_nEntries != state.m_nCount))
        batch.m_strProblem = "The journal was cut off before all of its files were written";
    return batch;
}

JournalBatch ReadJournalPath(const std::string& path, JournalPart part,
                             const JournalEntryVisit* visit)
{
    // "/a.journal" splits into "/" and "a.journal", and a bare name is looked up in the current
    // folder. The ban on links applies to the journal, not to its folder.
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
    {
        JournalBatch batch;
        batch.m_strId =
            name.ends_with(kSuffix) ? name.substr(0, name.size() - kSuffix.size()) : name;
        batch.m_strProblem = CannotRead(errno);
        return batch;
    }
    JournalBatch batch = ReadJournalAt(fd, name, part, visit);
    ::close(fd);
    return batch;
}

// Hidden files are passed over, and so is a bare ".journal", which would leave an empty id.
bool IsJournalName(std::string_view name)
{
    return name.size() > kSuffix.size() && name.ends_with(kSuffix) && name[0] != '.';
}

} // namespace

JournalBatch ReadJournal(const std::string& path, JournalPart part)
{
    return ReadJournalPath(path, part, nullptr);
}

JournalBatch ReadJournal(const std::string& path, const JournalEntryVisit& visit)
{
    return ReadJournalPath(path, JournalHead, &visit);
}

std::string JournalPath(const std::string& folder, const std::string& id)
{
    return folder + "/" + id + std::string(kSuffix);
}

std::string HistoryFolder()
{
    return XdgFolder("XDG_STATE_HOME", "/.local/state") + "/kelvane";
}

// Gives the batches newest first. A journal that cannot be read takes its place in the list with
// its problem set; *error is for the folder itself and is left alone when the reading succeeds.
std::vector<JournalBatch> ReadHistory(const std::string& folder, JournalPart part,
                                      std::string* error)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
    {
        // A folder that does not exist is an empty history, not an error.
        if (errno != ENOENT && error)
            *error = std::strerror(errno);
        return {};
    }
    std::vector<std::string> names;
    for (;;)
    {
        // readdir returns null both at the end and on failure; only an errno cleared before the
        // call tells them apart.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry)
            break;
        if (IsJournalName(entry->d_name))
            names.emplace_back(entry->d_name);
    }
    if (errno != 0)
    {
        if (error)
            *error = std::strerror(errno);
        ::closedir(dir);
        return {};
    }
    // Ids start with their UTC time, year first, so the order of the bytes is the order of time.
    std::sort(names.begin(), names.end());
    // Sized beforehand so that each worker fills slots of its own and needs no lock.
    std::vector<JournalBatch> batches(names.size());
    // Journals of big batches take a while each; they are read side by side.
    const int fd = ::dirfd(dir);
    // Slot i takes the name i places from the end: of three names, slot 0 gets names[2]. The
    // descriptor belongs to dir, so closedir must wait until the workers are done.
    RunInChunks(names.size(), 1, WorkerCount(), {},
                [&](int, std::size_t first, std::size_t last)
                {
                    for (std::size_t i = first; i < last; ++i)
                        batches[i] = ReadJournalAt(fd, names[names.size() - 1 - i], part, nullptr);
                });
    ::closedir(dir);
    return batches;
}

void PruneHistory(const std::string& folder, std::size_t keep)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    // The names are gathered and the folder closed before anything is deleted, so the listing is
    // not changed while it is being read.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir))
        if (IsJournalName(entry->d_name))
            names.emplace_back(entry->d_name);
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    // Removes the oldest: of 5 names with keep 2, those at 0, 1 and 2 go. Adding keep to i, rather
    // than taking it from the size, avoids wrapping below zero when there are fewer names than
    // keep.
    for (std::size_t i = 0; i + keep < names.size(); ++i)
        ::unlink((folder + "/" + names[i]).c_str());
}

bool RecordedAsMoved(const JournalBatch& batch, std::size_t index)
{
    if (batch.m_outcome == JournalComplete)
        return true;
    // Moves need not follow the order of the entries here, so a count could not say which were
    // made. The size check covers a batch without any record, whose flags were never sized.
    if (batch.m_nVersion >= 4)
        return index < batch.m_recorded.size() && batch.m_recorded[index];
    // In older journals moves count from the first entry on: a batch stopped after 2 made those of
    // 0 and 1.
    if (batch.m_outcome != JournalUnfinished && index < batch.m_nEndMoved)
        return true;
    return index < batch.m_nRecordedMoves;
}

// Uses a listing of its own for one entry. For many entries of a batch, call EntryMovedOnDisk with
// a shared listing, as MovesMade does, so that folders are not read again each time.
bool MovedOnDisk(const JournalEntry& entry)
{
    CFolderListing listing;
    return EntryMovedOnDisk(entry, listing);
}
