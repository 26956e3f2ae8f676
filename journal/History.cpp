/*
 * Turns journal batches into the rows of the history and decides which renames can be undone.
 * DescribeHistory collects the ids that undo batches name, then walks from the newest batch to the
 * oldest while CTouched gathers the paths and files of the renames still in effect. Each rename is
 * judged against what the newer ones left there, so the batches must come newest first. The
 * journal of an unfinished batch may not say how far it got, so MovesMade asks the disk, and
 * describing such a batch can mean looking at many files.
 */
#include "journal/History.h"

#include "journal/StrandedSteps.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace
{

constexpr std::size_t kFirstNames = 3;

bool Digits(std::string_view text, std::size_t at, std::size_t count, int* value)
{
    if (at + count > text.size())
        return false;
    // from_chars accepts a minus sign for an int, so "-5" has to be refused here.
    for (std::size_t i = at; i < at + count; ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    const char* first = text.data() + at;
    const auto [end, error] = std::from_chars(first, first + count, *value);
    return error == std::errc() && end == first + count;
}

// "2026-12-22T12:15:00Z" as the journal writes it, or "20261222T121500Z" from an id.
bool ParseUtc(std::string_view text, std::tm* utc)
{
    // Both forms hold six fields at fixed places: the seconds start at 17 in the dashed form and
    // at 13 in the other, with the Z two further on. What follows the Z is not looked at, so an id
    // may go on after its time.
    const bool dashed = text.size() >= 20 && text[4] == '-';
    const std::size_t at[] = {0,
                              dashed ? 5u : 4u,
                              dashed ? 8u : 6u,
                              dashed ? 11u : 9u,
                              dashed ? 14u : 11u,
                              dashed ? 17u : 13u};
    const std::size_t length[] = {4, 2, 2, 2, 2, 2};
    int* fields[] = {&utc->tm_year, &utc->tm_mon, &utc->tm_mday,
                     &utc->tm_hour, &utc->tm_min, &utc->tm_sec};
    for (std::size_t i = 0; i < 6; ++i)
        if (!Digits(text, at[i], length[i], fields[i]))
            return false;
    const std::size_t t = dashed ? 10 : 8;
    // Digits has shown that the text reaches to the end of the seconds, so text[t] is in range;
    // the Z lies one further and needs its own length check.
    if (text[t] != 'T' || text.size() <= at[5] + 2 || text[at[5] + 2] != 'Z')
        return false;
    utc->tm_year -= 1900;
    utc->tm_mon -= 1;
    return utc->tm_mon >= 0 && utc->tm_mon < 12;
}

std::string LocalText(std::string_view utcText)
{
    std::tm utc{};
    if (!ParseUtc(utcText, &utc))
        return {};
    // timegm reads the fields as UTC, where mktime would take them for local time; the zone is
    // applied once, by localtime_r.
    const std::time_t time = ::timegm(&utc);
    std::tm local{};
    if (!::localtime_r(&time, &local))
        return {};
    char text[32];
    return std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M", &local) ? text : "";
}

std::string WhenOfId(const std::string& id)
{
    const std::string when = LocalText(id);
    return when.empty() ? id : when;
}

// The moves the journal says may have been made; after a crash every one of them may.
std::size_t MovesShown(const JournalBatch& batch)
{
    // With five entries and an end line that says 2, this gives 2, the moves 0 and 1; the limit
    // keeps callers inside m_entries. An unfinished batch gives all five, an upper bound that
    // MovesMade narrows down.
    if (batch.m_outcome == JournalStopped || batch.m_outcome == JournalFailed)
        return std::min(batch.m_nEndMoved, batch.m_entries.size());
    return batch.m_entries.size();
}

std::string Moved(std::size_t moved, std::size_t total)
{
    return std::to_string(moved) + " of " + std::to_string(total) + " moved";
}

// "Stopped part-way: 2 of 5 moved", or empty for a batch that ran to its end.
std::string PartWay(const JournalBatch& batch)
{
    const std::size_t total = batch.m_entries.size();
    switch (batch.m_outcome)
    {
    case JournalComplete:
        return {};
    case JournalStopped:
        return "Stopped part-way: " + Moved(batch.m_nEndMoved, total);
    case JournalFailed:
        return "Stopped part-way at an error: " + Moved(batch.m_nEndMoved, total);
    case JournalUnfinished:
        break;
    }
    return "Stopped part-way, the program ended: " + Moved(MovesMade(batch).size(), total);
}

std::string FirstNames(const JournalBatch& batch)
{
    std::string names;
    for (std::size_t i = 0; i < batch.m_entries.size(); ++i)
    {
        if (i > 0)
            names += ", ";
        // The separator is already in, so four files give "a, b, c, …" while three end without the
        // mark.
        if (i == kFirstNames)
            return names + "\xE2\x80\xA6"; // …
        const std::string& path = batch.m_entries[i].m_strNewPath;
        const std::size_t slash = path.rfind('/');
        names += slash == std::string::npos ? path : path.substr(slash + 1);
    }
    return names;
}

// The paths and files of the renames still in effect, newer than the batch being judged.
class CTouched
{
public:
    void Add(const JournalBatch& batch)
    {
        for (std::size_t i = 0; i < MovesShown(batch); ++i)
        {
            const JournalEntry& entry = batch.m_entries[i];
            m_paths.insert(entry.m_strOldPath);
            m_paths.insert(entry.m_strNewPath);
            // Inode 0 means that no identity was taken. Put in the set, it would make unrelated
            // files without one look like the same file.
            if (entry.m_nInode != 0)
                m_files.emplace(entry.m_nDevice, entry.m_nInode);
        }
    }

    std::size_t Count(const JournalBatch& batch) const
    {
        std::size_t count = 0;
        for (std::size_t i = 0; i < MovesShown(batch); ++i)
        {
            const JournalEntry& entry = batch.m_entries[i];
            // A move counts once however many of the three match, so the result is a number of
            // files. The identity finds what paths miss: after a to b here, something else may
            // rename b to x, and a newer batch x to y shares no path with this one.
            if (m_paths.count(entry.m_strOldPath) || m_paths.count(entry.m_strNewPath) ||
                (entry.m_nInode != 0 && m_files.count({entry.m_nDevice, entry.m_nInode})))
                ++count;
        }
        return count;
    }

private:
    // Views of the batches' own paths, which outlive this.
    std::unordered_set<std::string_view> m_paths;
    struct FileHash
    {
        std::size_t operator()(const std::pair<std::uint64_t, std::uint64_t>& file) const
        {
            // Multiplying the device first tells swapped pairs apart; a plain XOR would hash both
            // (1, 2) and (2, 1) from 3.
            return std::hash<std::uint64_t>()(file.first * 0x9E3779B97F4A7C15u ^ file.second);
        }
    };
    std::unordered_set<std::pair<std::uint64_t, std::uint64_t>, FileHash> m_files;
};

std::set<std::string> UndoneIds(const std::vector<JournalBatch>& history)
{
    std::set<std::string> undone;
    // An undo marks its rename whatever its own outcome was, so one that stopped part-way counts
    // too.
    for (const JournalBatch& batch : history)
        if (!batch.m_strUndoOf.empty())
            undone.insert(batch.m_strUndoOf);
    return undone;
}

} // namespace

std::string BatchWhen(const JournalBatch& batch)
{
    const std::string when = LocalText(batch.m_strTime);
    return when.empty() ? WhenOfId(batch.m_strId) : when;
}

std::vector<std::size_t> MovesMade(const JournalBatch& batch)
{
    std::vector<std::size_t> moves;
    // A crash can fall between a move and its record. With five entries and three recorded moves,
    // 0, 1 and 2 are taken on the journal's word without a look at the disk, and 3 and 4 are in
    // the result only if the disk shows them moved.
    for (std::size_t i = 0; i < MovesShown(batch); ++i)
        if (batch.m_outcome != JournalUnfinished || i < batch.m_nRecordedMoves ||
            MovedOnDisk(batch.m_entries[i]))
            moves.push_back(i);
    return moves;
}

std::size_t LastRename(const std::vector<JournalBatch>& history)
{
    const std::set<std::string> undone = UndoneIds(history);
    for (std::size_t i = 0; i < history.size(); ++i)
        if (history[i].m_strUndoOf.empty() && !undone.count(history[i].m_strId))
            return i;
    return std::string::npos;
}

std::vector<HistoryItem> DescribeHistory(const std::vector<JournalBatch>& history)
{
    const std::set<std::string> undone = UndoneIds(history);
    std::unordered_map<std::string, std::size_t> byId;
    // emplace keeps the first batch of an id, which is the newest.
    for (std::size_t i = 0; i < history.size(); ++i)
        byId.emplace(history[i].m_strId, i);
    const std::size_t last = LastRename(history);

    std::vector<HistoryItem> items(history.size());
    CTouched inEffect;
    // Say the newest batch renamed b to c and an older one a to b. The newest finds the set empty,
    // can be undone and adds b and c; the older one then finds its b there and has to wait. Had
    // the newest been undone, its turn would have ended before the Add, leaving the older one
    // free.
    for (std::size_t i = 0; i < history.size(); ++i)
    {
        const JournalBatch& batch = history[i];
        HistoryItem& item = items[i];
        item.m_strWhen = BatchWhen(batch);
        item.m_bLast = i == last;
        if (!batch.m_strProblem.empty())
        {
            item.m_strState = "Damaged: " + batch.m_strProblem;
            item.m_strWhyNot = "The record of this rename is damaged, so it cannot be undone.";
            continue;
        }
        item.m_strFiles = std::to_string(batch.m_entries.size());
        item.m_strFirstNames = FirstNames(batch);
        std::string partWay = PartWay(batch);
        if (const std::string stranded = DescribeStranded(FindStranded(batch)); !stranded.empty())
            partWay += "; " + stranded;
        if (!batch.m_strUndoOf.empty())
        {
            // The undone batch may no longer be in the history, as old journals are pruned; its id
            // then still gives a time.
            const auto undoneBatch = byId.find(batch.m_strUndoOf);
            item.m_strState =
                "Undo of " + (undoneBatch == byId.end() ? WhenOfId(batch.m_strUndoOf)
                                                        : BatchWhen(history[undoneBatch->second]));
            if (!partWay.empty())
                item.m_strState += "; " + partWay;
            item.m_strWhyNot = "This is an undo; it cannot be undone in turn.";
            continue;
        }
        if (undone.count(batch.m_strId))
        {
            item.m_strState = "Undone";
            item.m_strWhyNot = "This rename was undone already.";
            continue;
        }
        item.m_strState = partWay.empty() ? "Complete" : partWay;
        // Zero comes from an end line that says so or from a batch without entries; a crashed
        // batch counts in full here and stays open to undo. Count has to come before the Add
        // below, or the batch would meet its own paths and block itself.
        if (MovesShown(batch) == 0)
            item.m_strWhyNot = "No file of this rename was moved; there is nothing to undo.";
        else if (const std::size_t shared = inEffect.Count(batch))
            item.m_strWhyNot = "Undo the newer renames first: " + std::to_string(shared) +
                               " of these files " + (shared == 1 ? "was" : "were") +
                               " renamed again later.";
        else
            item.m_bCanUndo = true;
        // Only older batches are judged against it.
        if (i + 1 < history.size())
            inEffect.Add(batch);
    }
    return items;
}
