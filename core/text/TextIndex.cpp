/*
 * Hashes a text and walks the slots one by one from there until one is free or names an equal
 * text; the slots hold list indexes, so each call needs the same list, its indexed texts
 * unchanged.
 */
#include "text/TextIndex.h"

#include <algorithm>
#include <bit>
#include <functional>

// Twice the capacity, rounded up to a power of two, lets a mask wrap the walk: 20 texts get 64
// slots and mask 63. The walk for an absent text ends only at a free slot, so the texts put in
// must stay within the capacity.
CTextIndex::CTextIndex(std::size_t capacity)
    : m_slots(std::bit_ceil(std::max<std::size_t>(16, 2 * capacity)), 0)
{
}

CTextIndex::CTextIndex(const CStringList& list)
    : CTextIndex(static_cast<std::size_t>(list.GetCount()))
{
    for (int i = 0; i < list.GetCount(); ++i)
        Add(list, static_cast<std::size_t>(i));
}

std::size_t CTextIndex::Add(const CStringList& list, std::size_t index)
{
    const std::string_view text = list.GetPacked(static_cast<int>(index));
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t at = std::hash<std::string_view>{}(text)&mask;; at = (at + 1) & mask)
    {
        if (m_slots[at] == 0)
        {
            m_slots[at] = static_cast<std::uint32_t>(index + 1);
            return index;
        }
        if (list.GetPacked(static_cast<int>(m_slots[at] - 1)) == text)
            return m_slots[at] - 1;
    }
}

std::size_t CTextIndex::Find(const CStringList& list, std::string_view packed) const
{
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t at = std::hash<std::string_view>{}(packed)&mask;; at = (at + 1) & mask)
    {
        if (m_slots[at] == 0)
            return kNone;
        if (list.GetPacked(static_cast<int>(m_slots[at] - 1)) == packed)
            return m_slots[at] - 1;
    }
}
