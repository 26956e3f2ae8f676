#include "rename/ClashCounter.h"

#include "parallel/RunInChunks.h"
#include "rename/PlanDisk.h"
#include "rename/RenamePlan.h"
#include "text/PackedText.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace
{

// '/' would move the file into a folder, and these no name may hold.
constexpr std::u32string_view kRefused = U"/|*?<>";

constexpr std::size_t kChunkRows = 512;

CString Quoted(const CString& text)
{
    return CString("\"") + text + CString("\"");
}

using Packed = std::string_view;

constexpr std::uint32_t kNone = UINT32_MAX;

// In a packed text, an ASCII byte is a character of its own where the byte before it ends a
// character.
bool IsCharacterAt(Packed text, std::size_t at)
{
    return at == 0 || (static_cast<unsigned char>(text[at - 1]) & 0x80) == 0;
}

std::size_t FindLast(Packed text, char c, std::size_t from)
{
    for (std::size_t at = text.size(); at > from;)
    {
        at = text.rfind(c, at - 1);
        if (at == Packed::npos || at < from)
            break;
        if (IsCharacterAt(text, at))
            return at;
    }
    return Packed::npos;
}

// Where the name of the packed path begins.
std::size_t NameAt(Packed path)
{
    const std::size_t slash = FindLast(path, '/', 0);
    return slash == Packed::npos ? 0 : slash + 1;
}

// Where the extension of the packed path's name begins, as the rules split a name ('\'
// ends a folder there too); a name whose only dot is its first character (".profile") is all
// stem.
std::size_t ExtensionAt(Packed path)
{
    const std::size_t backslash = FindLast(path, '\\', 0);
    const std::size_t name = std::max(NameAt(path), backslash == Packed::npos ? 0 : backslash + 1);
    const std::size_t dot = FindLast(path, '.', name + 1);
    return dot == Packed::npos ? path.size() : dot;
}

std::size_t HashOf(Packed key)
{
    return std::hash<Packed>{}(key);
}

// Names hashed once and found without allocating: a batch of 100,000 files has a few
// hundred thousand. The names themselves live elsewhere.
class CNameTable
{
public:
    struct Name
    {
        Packed m_key;
        std::uint32_t m_nKeeper = kNone; // the entry that keeps the name
        bool m_bOld = false;             // a file of the batch has it now
    };

    explicit CNameTable(std::size_t expected)
        : m_slots(std::bit_ceil(std::max<std::size_t>(16, 2 * expected)), Slot{0, kNone})
    {
        m_names.reserve(expected);
    }

    Name* Find(Packed key, std::size_t hash)
    {
        const Slot& slot = m_slots[SlotOf(key, hash)];
        return slot.m_nName == kNone ? nullptr : &m_names[slot.m_nName];
    }

    Name& Add(Packed key, std::size_t hash)
    {
        std::size_t at = SlotOf(key, hash);
        if (m_slots[at].m_nName != kNone)
            return m_names[m_slots[at].m_nName];
        if (2 * (m_names.size() + 1) > m_slots.size())
        {
            Grow();
            at = SlotOf(key, hash);
        }
        m_slots[at] = {Tag(hash), static_cast<std::uint32_t>(m_names.size())};
        m_names.push_back({key});
        return m_names.back();
    }

private:
    struct Slot
    {
        std::uint32_t m_nTag; // the upper half of the hash
        std::uint32_t m_nName;
    };

    static std::uint32_t Tag(std::size_t hash)
    {
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(hash) >> 32);
    }

    std::size_t SlotOf(Packed key, std::size_t hash) const
    {
        const std::size_t mask = m_slots.size() - 1;
        const std::uint32_t tag = Tag(hash);
        for (std::size_t at = hash & mask;; at = (at + 1) & mask)
        {
            const Slot& slot = m_slots[at];
            if (slot.m_nName == kNone || (slot.m_nTag == tag && m_names[slot.m_nName].m_key == key))
                return at;
        }
    }

    void Grow()
    {
        std::vector<Slot> old(2 * m_slots.size(), Slot{0, kNone});
        old.swap(m_slots);
        const std::size_t mask = m_slots.size() - 1;
        for (const Slot& slot : old)
        {
            if (slot.m_nName == kNone)
                continue;
            std::size_t at = HashOf(m_names[slot.m_nName].m_key) & mask;
            while (m_slots[at].m_nName != kNone)
                at = (at + 1) & mask;
            m_slots[at] = slot;
        }
    }

    std::vector<Slot> m_slots;
    std::vector<Name> m_names;
};

bool DiffersIgnoringCase(CString a, CString b)
{
    a.MakeLower();
    b.MakeLower();
    return a != b;
}

} // namespace

CString CClashCounter::CheckPattern(const CString& pattern)
{
    const int percent = pattern.Find(U'%');
    if (percent < 0)
        return "The counter needs %d where the number goes";
    int at = percent + 1;
    if (at < pattern.GetLength() && pattern[at] == U'0')
        ++at;
    if (at < pattern.GetLength() && pattern[at] >= U'1' && pattern[at] <= U'9')
        ++at;
    if (at >= pattern.GetLength() || pattern[at] != U'd')
        return "After % the counter takes d, 0d or a width: %d, %3d, %03d";
    if (pattern.Mid(at + 1).Find(U'%') >= 0)
        return "The counter takes one %d and no other %";
    for (const char32_t c : pattern)
    {
        if (kRefused.find(c) != std::u32string_view::npos)
            return "The counter may not hold " + Quoted(CString(std::u32string(1, c)));
        if (c == U'\0')
            return "The counter may not hold a NUL character";
    }
    return {};
}

CClashCounter::CClashCounter(const CString& pattern)
{
    const int percent = pattern.Find(U'%');
    PackText(m_packedBefore, pattern.Left(percent));
    int at = percent + 1;
    if (pattern[at] == U'0')
    {
        m_bZeros = true;
        ++at;
    }
    if (pattern[at] != U'd')
        m_nWidth = static_cast<int>(pattern[at++] - U'0');
    PackText(m_packedAfter, pattern.Mid(at + 1));
}

void CClashCounter::Number(std::string& out, Packed path, std::uint64_t number) const
{
    const std::string digits = std::to_string(number);
    const auto width = static_cast<std::size_t>(m_nWidth);
    const std::size_t ext = ExtensionAt(path);
    out.append(path.substr(0, ext));
    out += m_packedBefore;
    if (digits.size() < width)
        out.append(width - digits.size(), m_bZeros ? '0' : ' ');
    out += digits;
    out += m_packedAfter;
    out.append(path.substr(ext));
}

CString CClashCounter::Number(const CString& path, std::uint64_t number) const
{
    std::string packed;
    PackText(packed, path);
    std::string out;
    Number(out, packed, number);
    return UnpackText(out);
}

std::optional<std::vector<CClashCounter::NumberedPath>>
CClashCounter::Settle(const CStringList& oldPaths, const CStringList& newPaths,
                      const std::vector<char>& leaveAlone, const IgnoresCase& ignoresCase,
                      const FoldCase& foldCase, CPlanDisk& disk, int workers,
                      std::stop_token stop) const
{
    const auto count = static_cast<std::size_t>(newPaths.GetCount());
    const auto packedAt = [](const CStringList& list, std::size_t i)
    { return list.GetPacked(static_cast<int>(i)); };
    const auto run = [&](const std::function<void(std::size_t, std::size_t)>& work)
    {
        return RunInChunks(count, kChunkRows, workers, stop,
                           [&](int, std::size_t first, std::size_t last) { work(first, last); });
    };

    // Names as their folders tell them apart: the packed path itself where case counts,
    // else its folded key, kept here. Worked out and hashed on the workers.
    std::vector<std::string> foldedOld(count);
    std::vector<std::string> foldedNew(count);
    std::vector<Packed> oldKeys(count);
    std::vector<Packed> newKeys(count);
    std::vector<std::size_t> oldHashes(count);
    std::vector<std::size_t> newHashes(count);
    std::vector<char> stays(count, 0); // the file keeps its name: no move frees it
    const bool keyed = run(
        [&](std::size_t first, std::size_t last)
        {
            std::string folder;
            bool known = false;
            bool ignores = false;
            const auto keyOf = [&](Packed path, std::string& folded) -> Packed
            {
                const std::size_t slash = FindLast(path, '/', 0);
                const Packed at = slash == Packed::npos ? Packed(".")
                                  : slash == 0          ? Packed("/")
                                                        : path.substr(0, slash);
                if (!known || at != folder)
                {
                    folder = at;
                    known = true;
                    ignores = ignoresCase(folder);
                }
                if (!ignores)
                    return path;
                PackText(folded, CString(foldCase(UnpackText(path))));
                return folded;
            };
            for (std::size_t i = first; i < last; ++i)
            {
                oldKeys[i] = keyOf(packedAt(oldPaths, i), foldedOld[i]);
                newKeys[i] = keyOf(packedAt(newPaths, i), foldedNew[i]);
                oldHashes[i] = HashOf(oldKeys[i]);
                newHashes[i] = HashOf(newKeys[i]);
                // As its folder sees names, a change of case only keeps the name too.
                stays[i] = leaveAlone[i] || oldKeys[i] == newKeys[i] ||
                           NameAt(packedAt(newPaths, i)) == packedAt(newPaths, i).size();
            }
        });
    if (!keyed)
        return std::nullopt;

    // Who keeps each name: a file that stays keeps its own, then the first file of the
    // batch that gets it. The first of a name is checked on disk too, unless a file of the
    // batch holds it there: that file moves away, or it stays and the name clashes already.
    CNameTable names(2 * count);
    for (std::size_t i = 0; i < count; ++i)
    {
        CNameTable::Name& name = names.Add(oldKeys[i], oldHashes[i]);
        name.m_bOld = true;
        if (stays[i] && name.m_nKeeper == kNone)
            name.m_nKeeper = static_cast<std::uint32_t>(i);
    }
    std::vector<std::uint32_t> keepers(count, kNone); // of the clashing entries' names
    std::vector<char> onDisk(count, 0);               // 1: to be looked up; then the answer
    std::size_t clashes = 0;
    for (std::size_t i = 0; i < count; ++i)
    {
        CNameTable::Name& name = names.Add(newKeys[i], newHashes[i]);
        if (stays[i])
            continue;
        if (name.m_nKeeper == kNone)
        {
            name.m_nKeeper = static_cast<std::uint32_t>(i);
            onDisk[i] = !name.m_bOld;
        }
        else
        {
            keepers[i] = name.m_nKeeper;
            ++clashes;
        }
    }
    std::vector<std::string>().swap(foldedOld);
    std::vector<std::size_t>().swap(oldHashes);
    const bool looked = run(
        [&](std::size_t first, std::size_t last)
        {
            for (std::size_t i = first; i < last; ++i)
            {
                if (!onDisk[i])
                    continue;
                const CString newPath = newPaths[static_cast<int>(i)];
                if (!disk.Exists(newPath))
                {
                    onDisk[i] = 0;
                    continue;
                }
                // A change of case only, on a disk that finds the file under either name.
                const CString oldPath = oldPaths[static_cast<int>(i)];
                onDisk[i] =
                    DiffersIgnoringCase(newPath, oldPath) || !disk.IsSameFile(oldPath, newPath);
            }
        });
    if (!looked || stop.stop_requested())
        return std::nullopt;
    for (std::size_t i = 0; i < count; ++i)
    {
        if (onDisk[i])
        {
            keepers[i] = static_cast<std::uint32_t>(i);
            ++clashes;
        }
    }
    if (clashes == 0)
        return std::vector<NumberedPath>{};

    // No number gives a name that a file of the batch has or gets, nor one given already,
    // nor one that is on disk. The numbers are first given as if the disk had none of them,
    // and those are looked up at once; only where some are there after all, they are given
    // again one by one, asking the disk about each number not yet asked about.
    std::deque<std::string> keys;                    // of the numbers given, in this round
    std::deque<std::string> thereKeys;               // of the names asked about
    std::vector<std::uint64_t> nextNumber(count, 2); // by the entry that keeps the name
    std::vector<NumberedPath> numbered;
    CNameTable given(0);
    CNameTable there(0); // names asked about: m_bOld when they are on disk
    std::string candidate;
    const auto numberAll = [&](bool askDisk) -> bool
    {
        std::fill(nextNumber.begin(), nextNumber.end(), 2);
        // Room for all, so that the table may point into the paths.
        numbered.clear();
        numbered.reserve(clashes);
        keys.clear();
        given = CNameTable(clashes);
        for (std::size_t i = 0; i < count; ++i)
        {
            if (keepers[i] == kNone)
                continue;
            if (stop.stop_requested())
                return false;
            const Packed bare = packedAt(newPaths, i);
            const bool folds = !foldedNew[i].empty();
            for (std::uint64_t& next = nextNumber[keepers[i]];; ++next)
            {
                if (askDisk && stop.stop_requested())
                    return false;
                candidate.clear();
                Number(candidate, bare, next);
                Packed key = candidate;
                if (folds)
                {
                    std::string& folded = keys.emplace_back();
                    PackText(folded, CString(foldCase(UnpackText(candidate))));
                    key = folded;
                }
                const std::size_t hash = HashOf(key);
                if (names.Find(key, hash) || given.Find(key, hash))
                    continue;
                if (askDisk)
                {
                    CNameTable::Name* asked = there.Find(key, hash);
                    if (!asked)
                    {
                        asked = &there.Add(thereKeys.emplace_back(key), hash);
                        asked->m_bOld = disk.Exists(UnpackText(candidate));
                    }
                    if (asked->m_bOld)
                        continue;
                }
                numbered.push_back({i, candidate, onDisk[i] != 0});
                given.Add(folds ? key : Packed(numbered.back().m_strNewPath), hash);
                ++next;
                break;
            }
        }
        return true;
    };
    if (!numberAll(false))
        return std::nullopt;
    std::vector<char> taken(numbered.size(), 0);
    const auto lookUp = [&](int, std::size_t first, std::size_t last)
    {
        for (std::size_t j = first; j < last; ++j)
            taken[j] = disk.Exists(UnpackText(numbered[j].m_strNewPath));
    };
    const bool checked = RunInChunks(numbered.size(), kChunkRows, workers, stop, lookUp);
    if (!checked)
        return std::nullopt;
    if (std::find(taken.begin(), taken.end(), 1) == taken.end())
        return numbered;
    for (std::size_t j = 0; j < numbered.size(); ++j)
    {
        const NumberedPath& each = numbered[j];
        std::string& key = thereKeys.emplace_back();
        if (foldedNew[each.m_nIndex].empty())
            key = each.m_strNewPath;
        else
            PackText(key, CString(foldCase(UnpackText(each.m_strNewPath))));
        there.Add(key, HashOf(key)).m_bOld = taken[j] != 0;
    }
    if (!numberAll(true))
        return std::nullopt;
    return numbered;
}

CStringList CClashCounter::WithNumbers(const CStringList& newPaths,
                                       const std::vector<NumberedPath>& numbered)
{
    const auto count = static_cast<std::size_t>(newPaths.GetCount());
    std::string bytes;
    // About the room the paths took, and a number each.
    bytes.reserve(newPaths.GetPacked(0).size() * count + 8 * numbered.size());
    std::vector<std::size_t> ends(count);
    auto next = numbered.begin();
    for (std::size_t i = 0; i < count; ++i)
    {
        if (next != numbered.end() && next->m_nIndex == i)
            bytes += (next++)->m_strNewPath;
        else
            bytes += newPaths.GetPacked(static_cast<int>(i));
        ends[i] = bytes.size();
    }
    return CStringList::FromPacked(std::move(bytes), std::move(ends));
}

void CClashCounter::Explain(CRenamePlan& plan, const std::vector<NumberedPath>& numbered)
{
    // Two texts for all of them, so that the plan keeps them once.
    const CString inBatch = "an earlier file in the list gets this name without the number";
    const CString onDisk = "another file or folder already has this name without the number";
    const CString numberedInBatch = "Numbered: " + inBatch;
    const CString numberedOnDisk = "Numbered: " + onDisk;
    for (const NumberedPath& each : numbered)
    {
        const RenameStatus status = plan.GetStatus(each.m_nIndex);
        const CString reason = plan.GetReason(each.m_nIndex);
        if (reason.IsEmpty())
            plan.SetStatus(each.m_nIndex, status,
                           each.m_bOnDisk ? numberedOnDisk : numberedInBatch);
        else
            plan.SetStatus(each.m_nIndex, status,
                           reason + " (numbered: " + (each.m_bOnDisk ? onDisk : inBatch) + ")");
    }
}
