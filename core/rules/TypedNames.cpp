/*
 * Maps a file's packed old path to its new path through a hash table kept in copy-on-write
 * storage. Keys and values lie in one byte buffer, entries hold offsets into it, and slots hold 1
 * + an entry's index, so the buffer can move or be copied without mending anything. Look-ups test
 * for empty and then use Probe; changes go through Own first, which gives them a block that no
 * copy shares. Entries, removed ones included, take at most half the slots, which is what lets
 * Probe end; Rehash rebuilds the table before an addition would break that rule.
 */
#include "rules/TypedNames.h"

#include "parallel/WorkerCrew.h"
#include "text/PackedText.h"

#include <atomic>
#include <bit>

namespace
{

std::string Packed(const CString& text)
{
    std::string bytes;
    PackText(bytes, text);
    return bytes;
}

std::size_t HashOf(std::string_view bytes)
{
    return std::hash<std::string_view>{}(bytes);
}

} // namespace

std::size_t CTypedNames::Probe(const Names& names, std::string_view key, bool* found)
{
    // The slot count is a power of two, at least 16, so the mask replaces a division: with 16
    // slots the mask is 15, and a probe at slot 15 goes on at slot 0. A table with no slots would
    // give a mask of all ones and a read out of bounds.
    const std::size_t mask = names.m_slots.size() - 1;
    std::size_t at = HashOf(key) & mask;
    std::size_t reuse = SIZE_MAX;
    for (;; at = (at + 1) & mask)
    {
        const std::uint32_t slot = names.m_slots[at];
        if (slot == 0)
        {
            *found = false;
            return reuse != SIZE_MAX ? reuse : at;
        }
        if (slot == kRemoved)
        {
            // The first removed slot is remembered for an insertion, but the search goes on: the
            // key may still stand further along the run, and stopping here would enter it twice.
            reuse = reuse != SIZE_MAX ? reuse : at;
            continue;
        }
        if (KeyOf(names, names.m_entries[slot - 1]) == key)
        {
            *found = true;
            return at;
        }
    }
}

void CTypedNames::Rehash(Names& names, std::size_t entries, CWorkerCrew* crew)
{
    // Removed entries go, and the values they or a new name left behind.
    if (names.m_entries.size() > names.m_nLive)
    {
        // The survivors are copied into fresh buffers, so entry indexes change here. Indexes and
        // slot positions taken before a Rehash are worthless after it.
        Names live;
        live.m_entries.reserve(std::max(entries, names.m_nLive));
        for (const Entry& entry : names.m_entries)
        {
            if (entry.m_nValueLength == kGone)
                continue;
            const std::size_t keyAt = live.m_bytes.size();
            Append(live, KeyOf(names, entry));
            Append(live, ValueOf(names, entry));
            live.m_entries.push_back(
                {keyAt, keyAt + entry.m_nKeyLength, entry.m_nKeyLength, entry.m_nValueLength});
        }
        names.m_bytes = std::move(live.m_bytes);
        names.m_entries = std::move(live.m_entries);
    }
    // On the workers the table is cleared where each of them writes first, then filled.
    names.m_slots.clear();
    // Twice the entries, rounded up to a power of two: 9 entries ask for 18 slots and get 32. The
    // resize leaves the slots unset, so they must all be cleared before the first entry is placed.
    names.m_slots.resize(std::bit_ceil(std::max<std::size_t>(16, 2 * entries)));
    constexpr std::size_t kChunk = 1024;
    const auto clear = [&names](std::size_t first, std::size_t last)
    {
        std::fill(names.m_slots.begin() + static_cast<std::ptrdiff_t>(first),
                  names.m_slots.begin() + static_cast<std::ptrdiff_t>(last), 0);
    };
    const auto place = [&names](std::size_t first, std::size_t last)
    {
        for (std::size_t i = first; i < last; ++i)
            PlaceEntry(names, i);
    };
    if (crew)
    {
        crew->Run(names.m_slots.size(), 16 * kChunk, clear);
        crew->Run(names.m_entries.size(), kChunk, place);
    }
    else
    {
        clear(0, names.m_slots.size());
        // Every entry is live at this point: either the removed ones were dropped above, or the
        // entry count equalled m_nLive and there were none. A removed entry placed here would be
        // found again.
        place(0, names.m_entries.size());
    }
}

void CTypedNames::PlaceEntry(Names& names, std::size_t i)
{
    // Keys that differ never look at each other's slots, so a free one is taken by a swap
    // alone; the order they come in only moves them within their probe runs.
    const std::size_t mask = names.m_slots.size() - 1;
    const auto mine = static_cast<std::uint32_t>(i + 1);
    for (std::size_t at = HashOf(KeyOf(names, names.m_entries[i])) & mask;; at = (at + 1) & mask)
    {
        // Relaxed order is enough, since a slot carries only a number and a worker placing an
        // entry reads no entry but its own. When another worker wins the slot, the swap fails and
        // the probe moves on to the next.
        std::atomic_ref<std::uint32_t> slot(names.m_slots[at]);
        std::uint32_t held = slot.load(std::memory_order_relaxed);
        if ((held == 0 || held == kRemoved) &&
            slot.compare_exchange_strong(held, mine, std::memory_order_relaxed))
            return;
    }
}

CTypedNames::Names& CTypedNames::Own()
{
    if (!m_pNames)
    {
        m_pNames = std::make_shared<Names>();
        // Even an empty block gets its 16 free slots, because Probe cannot run on a table without
        // any.
        Rehash(*m_pNames, 0);
    }
    else if (m_pNames.use_count() > 1)
        m_pNames = std::make_shared<Names>(*m_pNames);
    return *m_pNames;
}

bool CTypedNames::HasPacked(std::string_view packedOldPath) const
{
    if (IsEmpty())
        return false;
    bool found = false;
    Probe(*m_pNames, packedOldPath, &found);
    return found;
}

std::optional<CString> CTypedNames::Find(const CString& oldPath) const
{
    // Tested here as well as in FindPacked, to spare packing the path when there are no names.
    if (IsEmpty())
        return std::nullopt;
    return FindPacked(Packed(oldPath));
}

std::optional<CString> CTypedNames::FindPacked(std::string_view packedOldPath) const
{
    if (IsEmpty())
        return std::nullopt;
    bool found = false;
    const std::size_t at = Probe(*m_pNames, packedOldPath, &found);
    if (!found)
        return std::nullopt;
    return UnpackText(ValueOf(*m_pNames, m_pNames->m_entries[m_pNames->m_slots[at] - 1]));
}

void CTypedNames::Set(const CString& oldPath, const CString& newPath)
{
    SetPacked(Packed(oldPath), Packed(newPath));
}

void CTypedNames::SetPacked(std::string_view packedOldPath, std::string_view packedNewPath)
{
    Names& names = Own();
    bool found = false;
    std::size_t at = Probe(names, packedOldPath, &found);
    if (found)
    {
        // The old value stays in the buffer unused, as a name typed again is rare.
        Entry& entry = names.m_entries[names.m_slots[at] - 1];
        // The offset is taken before the append, while the buffer's end is where the new value
        // will start. Appending moves only the bytes, so the reference to the entry stays good.
        entry.m_nValueAt = names.m_bytes.size();
        entry.m_nValueLength = static_cast<std::uint32_t>(packedNewPath.size());
        Append(names, packedNewPath);
        return;
    }
    // Removed entries count too, since their slots are still in use. With 16 slots the ninth entry
    // sets this off, as 18 > 16. If four of the eight were removed, only 5 entries are asked for
    // and the table stays at 16 slots, swept of the removed ones.
    if (2 * (names.m_entries.size() + 1) > names.m_slots.size())
    {
        Rehash(names, names.m_nLive + 1);
        // The rebuilt table has other positions, so the slot found before no longer applies.
        at = Probe(names, packedOldPath, &found);
    }
    const std::size_t keyAt = names.m_bytes.size();
    Append(names, packedOldPath);
    Append(names, packedNewPath);
    names.m_entries.push_back({keyAt, keyAt + packedOldPath.size(),
                               static_cast<std::uint32_t>(packedOldPath.size()),
                               static_cast<std::uint32_t>(packedNewPath.size())});
    names.m_slots[at] = static_cast<std::uint32_t>(names.m_entries.size());
    ++names.m_nLive;
}

void CTypedNames::SetManyPacked(std::size_t count,
                                const std::function<std::string_view(std::size_t)>& packedOldPath,
                                const std::function<std::string_view(std::size_t)>& packedNewPath,
                                CWorkerCrew& crew)
{
    if (count == 0)
        return;
    // Any rebuild has to come before the first pass, which notes entry indexes in held. The room
    // is reckoned as if every name were new, so the table cannot run short while the workers fill
    // it.
    Names& names = Own();
    if (2 * (names.m_entries.size() + count) > names.m_slots.size())
        Rehash(names, names.m_nLive + count, &crew);

    // A first pass finds the names the table holds already and sizes what each chunk adds;
    // a second writes the chunks in place and puts the new entries in the table.
    constexpr std::size_t kChunk = 1024;
    const std::size_t chunks = (count + kChunk - 1) / kChunk;
    std::vector<std::uint32_t> held(names.m_nLive > 0 ? count : 0, 0); // 1 + an entry's index
    std::vector<std::size_t> chunkBytes(chunks + 1, 0);
    std::vector<std::size_t> chunkEntries(chunks + 1, 0);
    // This pass only reads the table, and each worker writes its own elements of held and of the
    // two sums. Both passes count on a call covering one chunk that starts at a multiple of
    // kChunk. The two callbacks run on several workers at once, and packedNewPath must give the
    // same length in both passes.
    crew.Run(count, kChunk,
             [&](std::size_t first, std::size_t last)
             {
                 std::size_t bytes = 0;
                 std::size_t entries = 0;
                 for (std::size_t i = first; i < last; ++i)
                 {
                     const std::string_view key = packedOldPath(i);
                     bool found = false;
                     if (!held.empty())
                     {
                         const std::size_t at = Probe(names, key, &found);
                         if (found)
                             held[i] = names.m_slots[at];
                     }
                     bytes += (found ? 0 : key.size()) + packedNewPath(i).size();
                     entries += found ? 0 : 1;
                 }
                 chunkBytes[first / kChunk + 1] = bytes;
                 chunkEntries[first / kChunk + 1] = entries;
             });
    chunkBytes[0] = names.m_bytes.size();
    chunkEntries[0] = names.m_entries.size();
    // Running sums turn the sizes into starting places. With 10 entries held and 2500 new names
    // there are 3 chunks of 1024, 1024 and 452, which start at entries 10, 1034 and 2058 and end
    // at 2510.
    for (std::size_t chunk = 0; chunk < chunks; ++chunk)
    {
        chunkBytes[chunk + 1] += chunkBytes[chunk];
        chunkEntries[chunk + 1] += chunkEntries[chunk];
    }
    const std::size_t added = chunkEntries[chunks] - names.m_entries.size();
    // Both grow before the second pass, as the workers write through plain pointers and a buffer
    // that moved under them would be lost.
    names.m_bytes.resize(chunkBytes[chunks]);
    names.m_entries.resize(chunkEntries[chunks]);
    crew.Run(count, kChunk,
             [&](std::size_t first, std::size_t last)
             {
                 std::size_t byteAt = chunkBytes[first / kChunk];
                 std::size_t entry = chunkEntries[first / kChunk];
                 char* const bytes = names.m_bytes.data();
                 for (std::size_t i = first; i < last; ++i)
                 {
                     const std::string_view value = packedNewPath(i);
                     // The index noted in the first pass is used instead of a new probe, as other
                     // workers are changing the slots now. An old path given twice would have two
                     // workers writing one entry, or one key placed twice.
                     if (!held.empty() && held[i] != 0)
                     {
                         Entry& old = names.m_entries[held[i] - 1];
                         old.m_nValueAt = byteAt;
                         old.m_nValueLength = static_cast<std::uint32_t>(value.size());
                     }
                     else
                     {
                         const std::string_view key = packedOldPath(i);
                         std::copy(key.begin(), key.end(), bytes + byteAt);
                         names.m_entries[entry] = {byteAt, byteAt + key.size(),
                                                   static_cast<std::uint32_t>(key.size()),
                                                   static_cast<std::uint32_t>(value.size())};
                         byteAt += key.size();
                         std::copy(value.begin(), value.end(), bytes + byteAt);
                         // Key bytes and entry must be written by now, because PlaceEntry reads
                         // the key back through them to hash it.
                         PlaceEntry(names, entry++);
                         byteAt += value.size();
                         continue;
                     }
                     std::copy(value.begin(), value.end(), bytes + byteAt);
                     byteAt += value.size();
                 }
             });
    names.m_nLive += added;
}

void CTypedNames::Reserve(std::size_t more, std::size_t bytes)
{
    Names& names = Own();
    names.m_entries.reserve(names.m_entries.size() + more);
    names.m_bytes.reserve(names.m_bytes.size() + bytes);
    // One rebuild up front replaces several while a list is read: room for 1000 names in a new
    // table takes 2048 slots.
    if (2 * (names.m_entries.size() + more) > names.m_slots.size())
        Rehash(names, names.m_nLive + more);
}

bool CTypedNames::Remove(const CString& oldPath)
{
    if (IsEmpty())
        return false;
    const std::string key = Packed(oldPath);
    bool found = false;
    // Looked up before Own, so that asking for a name that isn't there never clones a shared
    // block.
    Probe(*m_pNames, key, &found);
    if (!found)
        return false;
    Names& names = Own();
    if (names.m_nLive == 1)
    {
        // With the last name gone the whole block is let go, and look-ups are back to testing a
        // null pointer.
        m_pNames.reset();
        return true;
    }
    const std::size_t at = Probe(names, key, &found);
    // The entry is marked first, since the slot overwritten next is the way to its index.
    names.m_entries[names.m_slots[at] - 1].m_nValueLength = kGone;
    // Marked removed and not free, so that probes pass over it. If two keys both hash to slot 5,
    // the second stands in slot 6, and a free slot 5 would end the search before reaching it.
    names.m_slots[at] = kRemoved;
    --names.m_nLive;
    return true;
}

std::function<bool(std::size_t index, CString& newPath)>
CTypedNames::NewPathsOf(const CStringList& files) const
{
    if (IsEmpty())
        return {};
    // Both shared, not copied: the caller may change its own meanwhile.
    return
        [names = std::shared_ptr<const Names>(m_pNames), files](std::size_t index, CString& newPath)
    {
        bool found = false;
        const std::size_t at = Probe(*names, files.GetPacked(static_cast<int>(index)), &found);
        if (!found)
            return false;
        newPath = UnpackText(ValueOf(*names, names->m_entries[names->m_slots[at] - 1]));
        return true;
    };
}
