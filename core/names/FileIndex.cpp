/*
 * Builds a hash table from packed path to row number in parallel, then answers lookups with plain
 * reads. The constructor clears the slots and then lets workers claim them by compare-and-swap
 * without locks. Find walks the same probe sequence, so both must hash and step alike. Slots hold
 * no path bytes, so a match is confirmed against the list itself.
 */
#include "names/FileIndex.h"

#include "parallel/WorkerCrew.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <functional>

namespace
{

std::uint64_t HashOf(std::string_view bytes)
{
    return std::hash<std::string_view>{}(bytes);
}

// Probing starts from the low bits, so these upper bits still tell apart paths that collide there.
std::uint64_t TagOf(std::uint64_t hash)
{
    return hash & 0xFFFFFFFF00000000u;
}

} // namespace

CFileIndex::CFileIndex(const CStringList& files, CWorkerCrew& crew, std::size_t chunkRows)
    : m_files(files)
{
    // Cleared by the workers, each where it writes first, then filled.
    const std::size_t slots =
        std::bit_ceil(std::max<std::size_t>(16, 2 * static_cast<std::size_t>(files.GetCount())));
    // At least twice as many slots as paths, so a free one ends every probe: 1000 paths give 2048
    // slots and mask 2047.
    m_slots.reset(new std::uint64_t[slots]);
    m_nMask = slots - 1;
    crew.Run(slots, std::size_t{1} << 14,
             [&](std::size_t first, std::size_t last)
             { std::fill(m_slots.get() + first, m_slots.get() + last, 0); });
    const std::size_t mask = m_nMask;
    crew.Run(static_cast<std::size_t>(files.GetCount()), chunkRows,
             [&](std::size_t first, std::size_t last)
             {
                 for (std::size_t i = first; i < last; ++i)
                 {
                     const std::string_view path = files.GetPacked(static_cast<int>(i));
                     const std::uint64_t hash = HashOf(path);
                     // Adding 1 keeps row 0 from looking like a free slot when its tag is zero.
                     const std::uint64_t mine = TagOf(hash) | (i + 1);
                     for (std::size_t at = hash & mask;; at = (at + 1) & mask)
                     {
                         std::atomic_ref<std::uint64_t> slot(m_slots[at]);
                         std::uint64_t held = slot.load(std::memory_order_relaxed);
                         if (held == 0 &&
                             slot.compare_exchange_strong(held, mine, std::memory_order_relaxed))
                             break;
                         // Lost the free slot, or it was taken: held is what is there now.
                         if (TagOf(held) != TagOf(hash) ||
                             files.GetPacked(static_cast<int>((held & 0xFFFFFFFFu) - 1)) != path)
                             continue;
                         // The same path twice: the first keeps the slot, whichever came in
                         // first.
                         while ((held & 0xFFFFFFFFu) > i + 1 &&
                                !slot.compare_exchange_weak(held, mine, std::memory_order_relaxed))
                         {
                         }
                         // The smaller row has won: a held 8 (row 7) yields to 4 (row 3), but
                         // stays when row 9 comes.
                         break;
                     }
                 }
             });
}

std::size_t CFileIndex::Find(std::string_view packed) const
{
    const std::uint64_t hash = HashOf(packed);
    const std::size_t mask = m_nMask;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask)
    {
        const std::uint64_t held = m_slots[at];
        // Entries are never removed, so the first free slot proves the path absent.
        if (held == 0)
            return kNone;
        const std::size_t index = (held & 0xFFFFFFFFu) - 1;
        if (TagOf(held) == TagOf(hash) && m_files.GetPacked(static_cast<int>(index)) == packed)
            return index;
    }
}
