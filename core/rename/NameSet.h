#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <dirent.h>
#include <string>
#include <string_view>
#include <vector>

// Every name of one folder, read once, for many exact look-ups: the names lie end to end in
// one buffer, found through an open-addressing table of their indexes, so that a folder of
// 100,000 entries costs a few allocations rather than one for each name.
class CNameSet
{
public:
    // Reads the rest of the folder; false when the system fails part-way, or once *stop is
    // set, which leaves the set incomplete.
    bool Read(DIR* dir, const std::atomic<bool>* stop = nullptr);
    // Byte for byte.
    bool Contains(std::string_view name) const;

private:
    struct Slot
    {
        std::uint32_t m_hash; // the upper half of the name's hash
        std::uint32_t m_name; // 1 + the name's index; 0 when unused
    };

    std::string_view NameAt(std::size_t index) const;

    std::string m_bytes;
    std::vector<std::uint32_t> m_ends; // where each name ends in m_bytes
    std::vector<Slot> m_slots;
};
