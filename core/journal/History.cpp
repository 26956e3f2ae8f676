#include "journal/History.h"

#include "journal/FileIdentity.h"
#include "journal/StrandedSteps.h"
#include "files/FolderListing.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace
{

bool Digits(std::string_view text, std::size_t at, std::size_t count, int* value)
{
    if (at + count > text.size())
        return false;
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
    if (text[t] != 'T' || text.size() <= at[5] + 2 || text[at[5] + 2] != 'Z')
        return false;
    utc->tm_year -= 1900;
    utc->tm_mon -= 1;
    return utc->tm_mon >= 0 && utc->tm_mon < 12;
}

std::optional<std::int64_t> UtcSeconds(std::string_view text)
{
    std::tm utc{};
    if (!ParseUtc(text, &utc))
        return std::nullopt;
    return static_cast<std::int64_t>(::timegm(&utc));
}

// The moves the journal says may have been made; after a crash every one of them may.
std::size_t MovesShown(const JournalBatch& batch)
{
    if (batch.m_outcome == JournalStopped || batch.m_outcome == JournalFailed)
        return std::min(batch.m_nEndMoved, batch.m_nEntries);
    return batch.m_nEntries;
}

// How many moves the batch made; only a batch cut short by a crash asks the disk.
std::size_t MovesMadeCount(const JournalBatch& batch, const JournalEntries& entries)
{
    if (batch.m_outcome != JournalUnfinished)
        return MovesShown(batch);
    std::size_t made = 0;
    entries(batch,
            [&](std::size_t i, const JournalEntry& entry)
            {
                if (RecordedAsMoved(batch, i) || MovedOnDisk(entry))
                    ++made;
            });
    return made;
}

std::string Moved(std::size_t moved, std::size_t total)
{
    return std::to_string(moved) + " of " + std::to_string(total) + " moved";
}

// "Stopped part-way: 2 of 5 moved", or empty for a batch that ran to its end.
std::string PartWay(const JournalBatch& batch, const JournalEntries& entries)
{
    const std::size_t total = batch.m_nEntries;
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
    return "Stopped part-way, the program ended: " + Moved(MovesMadeCount(batch, entries), total);
}

std::string FirstNames(const JournalBatch& batch)
{
    std::string names;
    const std::size_t shown = std::min({batch.m_entries.size(), batch.m_nEntries, kHeadEntries});
    for (std::size_t i = 0; i < shown; ++i)
    {
        if (i > 0)
            names += ", ";
        const std::string& path = batch.m_entries[i].m_strNewPath;
        const std::size_t slash = path.rfind('/');
        names += slash == std::string::npos ? path : path.substr(slash + 1);
    }
    if (batch.m_nEntries > shown)
        names += ", \xE2\x80\xA6"; // …
    return names;
}

// The paths and files of the renames still in effect, newer than the batch being judged,
// kept as sorted 64-bit hashes: a million moves take 24 MB, not their texts. Two different
// paths sharing a hash (about one chance in ten million at a million moves) could only
// make an undo look blocked, never let one through: the undo plan asks the disk anyway.
class CTouched
{
public:
    // Whether a newer rename took part in the move; the move is kept aside for Commit.
    bool Shares(const JournalEntry& entry)
    {
        const std::uint64_t oldPath = PathHash(entry.m_strOldPath);
        const std::uint64_t newPath = PathHash(entry.m_strNewPath);
        const std::uint64_t file = FileHash(entry);
        m_newPaths.push_back(oldPath);
        m_newPaths.push_back(newPath);
        if (entry.m_nInode != 0)
            m_newFiles.push_back(file);
        return Has(m_paths, oldPath) || Has(m_paths, newPath) ||
               (entry.m_nInode != 0 && Has(m_files, file));
    }
    // The moves kept aside count for the older batches.
    void Commit()
    {
        Merge(m_paths, m_newPaths);
        Merge(m_files, m_newFiles);
    }
    void Forget()
    {
        m_newPaths.clear();
        m_newFiles.clear();
    }

private:
    static std::uint64_t Mix(std::uint64_t x)
    {
        x ^= x >> 30;
        x *= 0xBF58476D1CE4E5B9u;
        x ^= x >> 27;
        x *= 0x94D049BB133111EBu;
        return x ^ (x >> 31);
    }
    static std::uint64_t PathHash(const std::string& path)
    {
        return Mix(std::hash<std::string_view>()(path));
    }
    static std::uint64_t FileHash(const JournalEntry& entry)
    {
        return Mix(Mix(entry.m_nDevice) ^ entry.m_nInode);
    }
    static bool Has(const std::vector<std::uint64_t>& set, std::uint64_t hash)
    {
        return std::binary_search(set.begin(), set.end(), hash);
    }
    static void Merge(std::vector<std::uint64_t>& set, std::vector<std::uint64_t>& added)
    {
        std::sort(added.begin(), added.end());
        const std::size_t middle = set.size();
        set.insert(set.end(), added.begin(), added.end());
        std::inplace_merge(set.begin(), set.begin() + static_cast<std::ptrdiff_t>(middle),
                           set.end());
        set.erase(std::unique(set.begin(), set.end()), set.end());
        added.clear();
        added.shrink_to_fit();
    }

    std::vector<std::uint64_t> m_paths;
    std::vector<std::uint64_t> m_files;
    std::vector<std::uint64_t> m_newPaths;
    std::vector<std::uint64_t> m_newFiles;
};

// How many moves of each batch its undos put back.
std::unordered_map<std::string, std::size_t> PutBack(const std::vector<JournalBatch>& heads,
                                                     const JournalEntries& entries)
{
    std::unordered_map<std::string, std::size_t> back;
    for (const JournalBatch& batch : heads)
        // A damaged undo cannot say what it put back; the disk tells at the next undo.
        if (!batch.m_strUndoOf.empty() && batch.m_strProblem.empty())
            back[batch.m_strUndoOf] += MovesMadeCount(batch, entries);
    return back;
}

// What undos put back of a batch that is not an undo: nothing, some, or all.
enum UndoneState
{
    UndoneNone,
    UndonePart,
    UndoneAll,
};

UndoneState Undone(const JournalBatch& batch, std::size_t back, const JournalEntries& entries,
                   std::size_t* made)
{
    *made = 0;
    if (back == 0)
        return UndoneNone;
    *made = MovesMadeCount(batch, entries);
    if (back >= *made)
        return UndoneAll;
    // The disk decides what is left: only a file still at its new name can go back. Where
    // none is (put back by hand, or gone), the batch is as undone as it can be.
    const std::size_t shown = MovesShown(batch);
    bool left = false;
    entries(batch,
            [&](std::size_t index, const JournalEntry& entry)
            {
                if (!left && index < shown)
                    left = LookAt(entry.m_strNewPath, entry).m_bSameFile;
            });
    return left ? UndonePart : UndoneAll;
}

std::size_t FindLast(const std::vector<JournalBatch>& heads, const JournalEntries& entries,
                     const std::unordered_map<std::string, std::size_t>& back)
{
    for (std::size_t i = 0; i < heads.size(); ++i)
    {
        if (!heads[i].m_strUndoOf.empty())
            continue;
        const auto found = back.find(heads[i].m_strId);
        std::size_t made = 0;
        if (Undone(heads[i], found == back.end() ? 0 : found->second, entries, &made) != UndoneAll)
            return i;
    }
    return std::string::npos;
}

void WholeEntries(const JournalBatch& batch, const JournalEntryVisit& visit)
{
    for (std::size_t i = 0; i < batch.m_entries.size(); ++i)
        visit(i, batch.m_entries[i]);
}

// Batches read whole, with their counts as heads have them.
std::vector<JournalBatch> Counted(std::vector<JournalBatch> history)
{
    for (JournalBatch& batch : history)
        batch.m_nEntries = batch.m_entries.size();
    return history;
}

} // namespace

HistoryTexts PlainHistoryTexts()
{
    return {[](std::int64_t seconds)
            {
                const std::time_t time = static_cast<std::time_t>(seconds);
                std::tm local{};
                char text[32];
                if (!::localtime_r(&time, &local) ||
                    !std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &local))
                    return std::to_string(seconds);
                return std::string(text);
            },
            [](std::size_t count) { return std::to_string(count); }};
}

JournalEntries FolderEntries(const std::string& folder)
{
    return [folder](const JournalBatch& head, const JournalEntryVisit& visit)
    { ReadJournal(JournalPath(folder, head.m_strId), visit); };
}

std::optional<std::int64_t> BatchTime(const JournalBatch& batch)
{
    if (const auto time = UtcSeconds(batch.m_strTime))
        return time;
    return UtcSeconds(batch.m_strId);
}

std::vector<std::size_t> MovesMade(const JournalBatch& batch)
{
    std::vector<std::size_t> moves;
    CFolderListing listing; // each folder read once, not once for each case-only rename in it
    for (std::size_t i = 0; i < batch.m_entries.size(); ++i)
        if (RecordedAsMoved(batch, i) ||
            (batch.m_outcome == JournalUnfinished && EntryMovedOnDisk(batch.m_entries[i], listing)))
            moves.push_back(i);
    return moves;
}

std::size_t LastRename(const std::vector<JournalBatch>& heads, const JournalEntries& entries)
{
    return FindLast(heads, entries, PutBack(heads, entries));
}

std::size_t LastRename(const std::vector<JournalBatch>& history)
{
    return LastRename(Counted(history), WholeEntries);
}

std::vector<HistoryItem> DescribeHistory(const std::vector<JournalBatch>& history,
                                         const HistoryTexts& texts)
{
    return DescribeHistory(Counted(history), WholeEntries, texts);
}

std::vector<HistoryItem> DescribeHistory(const std::vector<JournalBatch>& heads,
                                         const JournalEntries& entries, const HistoryTexts& texts)
{
    const std::unordered_map<std::string, std::size_t> back = PutBack(heads, entries);
    std::unordered_map<std::string, std::size_t> byId;
    for (std::size_t i = 0; i < heads.size(); ++i)
        byId.emplace(heads[i].m_strId, i);
    const std::size_t last = FindLast(heads, entries, back);
    const auto when = [&](const JournalBatch& batch)
    {
        const std::optional<std::int64_t> time = BatchTime(batch);
        return time ? texts.m_time(*time) : batch.m_strId;
    };
    // An undo names its batch by time and size, or by its id where another shares both.
    const auto undone = [&](const std::string& id)
    {
        const auto found = byId.find(id);
        if (found == byId.end())
            return id;
        const JournalBatch& batch = heads[found->second];
        const std::string text = when(batch);
        for (const JournalBatch& other : heads)
            if (other.m_strId != id && other.m_strProblem.empty() &&
                other.m_nEntries == batch.m_nEntries && when(other) == text)
                return id;
        return text + " (" + texts.m_count(batch.m_nEntries) +
               (batch.m_nEntries == 1 ? " file)" : " files)");
    };

    std::vector<HistoryItem> items(heads.size());
    CTouched inEffect;
    for (std::size_t i = 0; i < heads.size(); ++i)
    {
        const JournalBatch& batch = heads[i];
        HistoryItem& item = items[i];
        item.m_when = BatchTime(batch);
        item.m_strWhen = when(batch);
        item.m_bLast = i == last;
        if (!batch.m_strProblem.empty())
        {
            item.m_strState = "Damaged: " + batch.m_strProblem;
            item.m_strWhyNot = "The record of this rename is damaged, so it cannot be undone.";
            continue;
        }
        item.m_files = batch.m_nEntries;
        item.m_strFirstNames = FirstNames(batch);
        std::string partWay = PartWay(batch, entries);
        if (const std::string stranded = DescribeStranded(FindStranded(batch)); !stranded.empty())
            partWay += "; " + stranded;
        if (!batch.m_strUndoOf.empty())
        {
            item.m_strState = "Undo of " + undone(batch.m_strUndoOf);
            if (!partWay.empty())
                item.m_strState += "; " + partWay;
            item.m_strWhyNot = "This is an undo; it cannot be undone in turn.";
            continue;
        }
        const auto found = back.find(batch.m_strId);
        const std::size_t putBack = found == back.end() ? 0 : found->second;
        std::size_t made = 0;
        const UndoneState state = Undone(batch, putBack, entries, &made);
        if (state == UndoneAll)
        {
            item.m_strState = "Undone";
            item.m_strWhyNot = "This rename was undone already.";
            continue;
        }
        item.m_strState = state == UndonePart ? "Undone in part: " + std::to_string(putBack) +
                                                    " of " + std::to_string(made) + " back"
                          : partWay.empty() ? "Complete"
                                            : partWay;
        const std::size_t shown = MovesShown(batch);
        if (shown == 0)
        {
            item.m_strWhyNot = "No file of this rename was moved; there is nothing to undo.";
            continue;
        }
        std::size_t shared = 0;
        entries(batch,
                [&](std::size_t index, const JournalEntry& entry)
                {
                    if (index < shown && inEffect.Shares(entry))
                        ++shared;
                });
        // Only older batches are judged against it.
        if (i + 1 < heads.size())
            inEffect.Commit();
        else
            inEffect.Forget();
        if (shared)
            item.m_strWhyNot = "Undo the newer renames first: " + std::to_string(shared) +
                               " of these files " + (shared == 1 ? "was" : "were") +
                               " renamed again later.";
        else
            item.m_bCanUndo = true;
    }
    return items;
}
