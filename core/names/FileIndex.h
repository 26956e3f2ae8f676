#pragma once

#include "text/StringList.h"

class CWorkerCrew;
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

// Where each path of a file set is, by its packed bytes, made on the workers: a table of
// open addressing over the set's own bytes, each slot holding the hash's top bits beside
// the index, so that a probe reads the paths of few others.
class CFileIndex
{
public:
    static constexpr std::size_t kNone = SIZE_MAX;

    // Every path of files, which must outlive the index; of equal ones, the first.
    CFileIndex(const CStringList& files, CWorkerCrew& crew, std::size_t chunkRows);

    // The index of the path with these packed bytes, or kNone.
    std::size_t Find(std::string_view packed) const;

private:
    const CStringList& m_files;
    // 0 free, else the hash's top half above 1 + an index.
    std::unique_ptr<std::uint64_t[]> m_slots;
    std::size_t m_nMask = 0;
};
