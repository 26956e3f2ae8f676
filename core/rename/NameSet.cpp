/*
 * Collects the names readdir gives, "." and ".." included, and then answers whether a name is
 * among them. Read builds the hash table only after the last name is in, so Contains answers false
 * for everything until a Read has succeeded.
 */
#include "rename/NameSet.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>

namespace
{

std::size_t HashOf(std::string_view name)
{
    return std::hash<std::string_view>{}(name);
}

// The low bits of the hash already choose the slot, so the upper half tells apart names that land
// close together.
std::uint32_t Tag(std::size_t hash)
{
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(hash) >> 32);
}

} // namespace

std::string_view CNameSet::NameAt(std::size_t index) const
{
    const std::size_t begin = index == 0 ? 0 : m_ends[index - 1];
    return std::string_view(m_bytes).substr(begin, m_ends[index] - begin);
}

bool CNameSet::Read(DIR* dir, const std::atomic<bool>* stop)
{
    errno = 0;
    while (const dirent* entry = ::readdir(dir))
    {
        if (stop && stop->load(std::memory_order_relaxed))
            return false;
        m_bytes.append(entry->d_name, std::strlen(entry->d_name));
        // The ends are kept in 32 bits, so a longer buffer could not be indexed.
        if (m_bytes.size() > std::numeric_limits<std::uint32_t>::max())
            return false;
        m_ends.push_back(static_cast<std::uint32_t>(m_bytes.size()));
        errno = 0;
    }
    // readdir tells its end from a failure only through errno.
    if (errno != 0)
        return false;

    // A power of two lets the mask replace a modulo, and at least half the slots stay free, so
    // probing ends: 100 names get 256 slots.
    m_slots.assign(std::bit_ceil(std::max<std::size_t>(16, 2 * m_ends.size())), {0, 0});
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t index = 0; index < m_ends.size(); ++index)
    {
        const std::size_t hash = HashOf(NameAt(index));
        std::size_t at = hash & mask;
        while (m_slots[at].m_name != 0)
            at = (at + 1) & mask;
        m_slots[at] = {Tag(hash), static_cast<std::uint32_t>(index + 1)};
    }
    return true;
}

bool CNameSet::Contains(std::string_view name) const
{
    if (m_slots.empty())
        return false;
    const std::size_t hash = HashOf(name);
    const std::uint32_t tag = Tag(hash);
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask)
    {
        const Slot& slot = m_slots[at];
        // Names are never removed, so a free slot ends the search.
        if (slot.m_name == 0)
            return false;
        if (slot.m_hash == tag && NameAt(slot.m_name - 1) == name)
            return true;
    }
}
