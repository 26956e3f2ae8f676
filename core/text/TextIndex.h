#pragma once

#include "text/StringList.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// Where each text of a list is, by its packed bytes: a table of open addressing over the
// list's own bytes, so that a million paths are found again without a node each.
class CTextIndex
{
public:
    static constexpr std::size_t kNone = SIZE_MAX;

    // Room for this many texts, none in it yet.
    explicit CTextIndex(std::size_t capacity);
    // Every text of the list; of equal ones, the first.
    explicit CTextIndex(const CStringList& list);

    // Puts text `index` of list in, unless an equal one is: returns the index of the one
    // that is in now.
    std::size_t Add(const CStringList& list, std::size_t index);
    // The index of the text of list with these packed bytes, or kNone.
    std::size_t Find(const CStringList& list, std::string_view packed) const;

private:
    // 0 free, else 1 + an index in the low half and the hash's top bits in the high half,
    // so that a probe reads the texts of few others.
    std::vector<std::uint64_t> m_slots;
};
