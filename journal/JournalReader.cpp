/*
 * Reads journals of renames back from a folder, noting what is wrong with one in its batch instead
 * of failing. JournalNames sorts the files by name; ReadHistory reads from the last name to the
 * first and PruneHistory deletes from the first, so both take the order of names for the order of
 * age. ReadJournal goes through one file line by line and accepts a line according to those before
 * it. A file that breaks off after its entries gives an unfinished batch without a problem, and
 * MovedOnDisk can then tell from the files' identities which moves took place.
 */
#include "journal/JournalReader.h"

#include "journal/FileIdentity.h"
#include "journal/JournalText.h"
#include "parallel/RunInChunks.h"
#include "platform/SaveFile.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr std::string_view kSuffix = ".journal";
// A head may end in the middle of a line; that piece has no line break and is dropped like a line
// cut off by a crash.
constexpr std::size_t kHeadBytes = 4096;

bool ToNumber(std::string_view text, std::uint64_t* value)
{
    // from_chars stops at the first character that is no digit, so comparing end refuses "12x"; a
    // number beyond 64 bits comes back as an error.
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
    const std::size_t dot = text.find('.');
    std::uint64_t seconds = 0;
    std::uint64_t fraction = 0;
    // Exactly nine digits let the fraction be added unscaled: "12.000000005" becomes 12000000005.
    // Zero seconds are refused because a birth of 0 means unknown, and the upper bound keeps the
    // product and the sum within 64 bits.
    if (dot == std::string_view::npos || text.size() - dot - 1 != 9 ||
        !ToNumber(text.substr(0, dot), &seconds) || !ToNumber(text.substr(dot + 1), &fraction) ||
        seconds == 0 || seconds > UINT64_MAX / 1000000000u - 1)
        return false;
    *nanoseconds = seconds * 1000000000u + fraction;
    return true;
}

// "step <index> <kind> <path> <source>"; false when the line is broken. Only the steps of
// the latest move are kept: every earlier move had ended, and cleaned up after itself.
bool ReadStep(const std::vector<std::string_view>& fields, std::uint64_t count,
              std::vector<JournalStep>* steps)
{
    // The caller has to pass five fields, since they are read here before any check.
    JournalStep step;
    std::uint64_t index = 0;
    const auto path = UnescapeField(fields[3]);
    const auto source = UnescapeField(fields[4]);
    if (!ToNumber(fields[1], &index) || index >= count || !StepKindOf(fields[2], &step.m_kind) ||
        !path || !source)
        return false;
    step.m_nIndex = static_cast<std::size_t>(index);
    step.m_strPath = *path;
    step.m_strSource = *source;
    // Steps for moves 4, 4 and 7 leave just the one of 7. A later line for move 5 is then passed
    // over without counting as damage, and another for 7 is appended, which keeps the order of
    // announcement.
    if (!steps->empty() && steps->back().m_nIndex > step.m_nIndex)
        return true;
    if (!steps->empty() && steps->back().m_nIndex < step.m_nIndex)
        steps->clear();
    steps->push_back(std::move(step));
    return true;
}

std::vector<std::string> JournalNames(const std::string& folder)
{
    std::vector<std::string> names;
    // A folder that cannot be opened gives no names, so a history not yet begun reads as empty.
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir))
    {
        const std::string_view name = entry->d_name;
        // The size check drops a file named just ".journal", whose id would be empty; names with a
        // leading dot are passed over.
        if (name.size() > kSuffix.size() && name.ends_with(kSuffix) && name[0] != '.')
            names.emplace_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

JournalBatch ReadJournal(const std::string& path, JournalPart part)
{
    const bool headOnly = part == JournalHead;
    JournalBatch batch;
    const std::size_t slash = path.rfind('/');
    batch.m_strId = path.substr(slash == std::string::npos ? 0 : slash + 1);
    if (batch.m_strId.ends_with(kSuffix))
        batch.m_strId.resize(batch.m_strId.size() - kSuffix.size());
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        batch.m_strProblem = "The journal cannot be read";
        return batch;
    }
    std::string text;
    if (headOnly)
    {
        // The lines before the entries are short; a batch of a million entries is not read.
        text.resize(kHeadBytes);
        in.read(text.data(), static_cast<std::streamsize>(text.size()));
        // A short file fills less than the buffer; without the cut its zero bytes would be parsed
        // as text.
        text.resize(static_cast<std::size_t>(in.gcount()));
    }
    else
    {
        std::stringstream content;
        content << in.rdbuf();
        text = content.str();
    }

    std::uint64_t count = 0;
    bool header = false;
    int version = 0;
    std::size_t lineNumber = 0;
    const auto damaged = [&](const std::string& why)
    { batch.m_strProblem = "Line " + std::to_string(lineNumber) + " " + why; };
    // The count from the batch line is the gate: entries are taken while there are fewer than
    // that, and moved, step and end lines once there are exactly that many. A line out of its
    // place matches no branch and is reported as damage, which ends the loop.
    for (std::size_t at = 0; at < text.size() && batch.m_strProblem.empty();)
    {
        ++lineNumber;
        const std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            break; // cut off by a crash: the line was never finished
        // The fields are views into text, which must stay unchanged while they are in use.
        const std::vector<std::string_view> fields =
            SplitFields(std::string_view(text).substr(at, end - at));
        at = end + 1;
        const std::string_view kind = fields[0];
        // The first entry ends a head: the time and what the batch undoes come before it. Neither
        // the entries nor the outcome is filled in then.
        if (headOnly && header && kind == "entry")
            return batch;
        if (!header)
        {
            if (kind != "kelvane-journal" || fields.size() != 2)
                damaged("is not the start of a journal");
            else if (fields[1] != "1" && fields[1] != "2" && fields[1] != "3")
                damaged("names a version of the journal that this program does not know");
            else
                version = fields[1][0] - '0';
            header = true;
            continue;
        }
        // The empty time lets one batch line through; a second one would change the count under
        // entries already taken, and falls to the last branch as damage.
        if (kind == "batch" && fields.size() == 3 && batch.m_strTime.empty() &&
            ToNumber(fields[2], &count))
            batch.m_strTime = fields[1];
        else if (kind == "undo-of" && fields.size() == 2)
        {
            const auto id = UnescapeField(fields[1]);
            if (id)
                batch.m_strUndoOf = *id;
            else
                damaged("names the undone batch in a broken form");
        }
        else if (kind == "entry" && fields.size() == (version == 1 ? 5u : 6u) &&
                 !batch.m_strTime.empty() && batch.m_entries.size() < count)
        {
            // Version 1 kept no birth time.
            const std::size_t paths = version == 1 ? 3 : 4;
            // Version 1 has device, inode and two paths after the word, so the paths start at
            // field 3; later versions put the birth time at 3 and the paths at 4.
            JournalEntry entry;
            const auto oldPath = UnescapeField(fields[paths]);
            const auto newPath = UnescapeField(fields[paths + 1]);
            if (!ToNumber(fields[1], &entry.m_nDevice) || !ToNumber(fields[2], &entry.m_nInode) ||
                (version > 1 && !ToBirth(fields[3], &entry.m_nBirth)) || !oldPath || !newPath)
            {
                damaged("holds a broken entry");
                break;
            }
            entry.m_strOldPath = *oldPath;
            entry.m_strNewPath = *newPath;
            batch.m_entries.push_back(std::move(entry));
        }
        else if (kind == "moved" && fields.size() == 2 && batch.m_entries.size() == count)
        {
            std::uint64_t index = 0;
            if (!ToNumber(fields[1], &index) || index >= count)
                damaged("records a move that the batch does not have");
            else
                batch.m_nRecordedMoves = std::max<std::size_t>(batch.m_nRecordedMoves, index + 1);
        }
        else if (kind == "step" && fields.size() == 5 && version >= 3 &&
                 batch.m_entries.size() == count)
        {
            if (!ReadStep(fields, count, &batch.m_steps))
                damaged("records a step of a move in a broken form");
        }
        else if (kind == "end" && fields.size() == 3 && batch.m_entries.size() == count)
        {
            std::uint64_t moved = 0;
            const std::string_view word = fields[1];
            // An end line cannot say unfinished, so that value serves here as the mark of an
            // unknown word.
            const JournalOutcome outcome = word == "complete"  ? JournalComplete
                                           : word == "stopped" ? JournalStopped
                                           : word == "failed"  ? JournalFailed
                                                               : JournalUnfinished;
            if (outcome == JournalUnfinished || !ToNumber(fields[2], &moved) || moved > count)
                damaged("ends the batch in a broken form");
            batch.m_outcome = outcome;
            batch.m_nEndMoved = moved;
        }
        else
            damaged("is not a line a journal holds here");
    }
    if (headOnly)
    {
        // Without an entry in the bytes read, a head is sound as long as the header and the batch
        // line were whole.
        if (batch.m_strProblem.empty() && (!header || batch.m_strTime.empty()))
            batch.m_strProblem = "The journal was cut off before all of its files were written";
        return batch;
    }
    // Five files announced and three entries read means the crash came while the list was being
    // written. A missing end line is no problem: the outcome just stays JournalUnfinished.
    if (batch.m_strProblem.empty() &&
        (!header || batch.m_strTime.empty() || batch.m_entries.size() != count))
        batch.m_strProblem = "The journal was cut off before all of its files were written";
    return batch;
}

std::string JournalPath(const std::string& folder, const std::string& id)
{
    return folder + "/" + id + std::string(kSuffix);
}

std::string HistoryFolder()
{
    return XdgFolder("XDG_STATE_HOME", "/.local/state") + "/kelvane";
}

std::vector<JournalBatch> ReadHistory(const std::string& folder, JournalPart part)
{
    const std::vector<std::string> names = JournalNames(folder);
    // The vector has its full size before the work starts, so each worker fills its own elements
    // and none of them moves.
    std::vector<JournalBatch> batches(names.size());
    // Journals of big batches take a while each; they are read side by side.
    RunInChunks(names.size(), 1, part == JournalHead ? 1 : WorkerCount(), {},
                [&](int, std::size_t first, std::size_t last)
                {
                    // Names are sorted upwards, so the index is turned round: of three names,
                    // batch 0 comes from names[2], the newest.
                    for (std::size_t i = first; i < last; ++i)
                        batches[i] = ReadJournal(folder + "/" + names[names.size() - 1 - i], part);
                });
    return batches;
}

void PruneHistory(const std::string& folder, std::size_t keep)
{
    const std::vector<std::string> names = JournalNames(folder);
    // Adding keep on the left avoids an unsigned wrap when there are fewer names than that. With
    // 102 names and keep 100, names 0 and 1 go; with 100 or fewer, none.
    for (std::size_t i = 0; i + keep < names.size(); ++i)
        ::unlink((folder + "/" + names[i]).c_str());
}

bool MovedOnDisk(const JournalEntry& entry)
{
    // A file found at neither path counts as not moved, and so does one whose new path now holds a
    // different file.
    if (!LookAt(entry.m_strNewPath, entry).m_bSameFile)
        return false;
    // A file with two names could be at both; then it did not move.
    return !LookAt(entry.m_strOldPath, entry).m_bSameFile;
}
