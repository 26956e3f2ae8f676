#pragma once

#include "text/StringList.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class CWorkerCrew;

// The new paths the user gave files by hand (typed in the list, or read from a list of
// names), which stand in place of what the rules make of them. Kept by the file's path, so
// that a file keeps its name whatever is added, removed or sorted around it. Copies share
// the names until one of them changes, so that a worker can hold them as they were; with
// none, nothing is allocated and every look-up is one test. Paths are kept packed, as
// CStringList::GetPacked gives them, so that a file set is looked up without making texts.
class CTypedNames
{
public:
    bool IsEmpty() const { return !m_pNames || m_pNames->m_nLive == 0; }
    std::size_t GetCount() const { return m_pNames ? m_pNames->m_nLive : 0; }

    bool HasPacked(std::string_view packedOldPath) const;
    // The new path given to the file at oldPath, or none.
    std::optional<CString> Find(const CString& oldPath) const;
    std::optional<CString> FindPacked(std::string_view packedOldPath) const;

    void Set(const CString& oldPath, const CString& newPath);
    void SetPacked(std::string_view packedOldPath, std::string_view packedNewPath);
    // Names for many files at once, as a list gives them, set on the workers: the same as
    // SetPacked for each in turn. No old path may come twice.
    void SetManyPacked(std::size_t count,
                       const std::function<std::string_view(std::size_t)>& packedOldPath,
                       const std::function<std::string_view(std::size_t)>& packedNewPath,
                       CWorkerCrew& crew);
    // Room for this many more names of about this many packed bytes in all, for a list.
    void Reserve(std::size_t more, std::size_t bytes = 0);
    // False when the file had none.
    bool Remove(const CString& oldPath);
    void RemoveAll() { m_pNames.reset(); }

    // For RenamePlanOptions::m_typedNewPath: the new path of file `index` of files, where it
    // was given; empty (no function) when no name was.
    std::function<bool(std::size_t index, CString& newPath)>
    NewPathsOf(const CStringList& files) const;

private:
    // Keys and values packed one after another in one buffer, found through a table of
    // open addressing: a million names are three blocks of memory, not three million.
    struct Entry
    {
        std::size_t m_nKeyAt;
        std::size_t m_nValueAt;
        std::uint32_t m_nKeyLength;
        std::uint32_t m_nValueLength; // kGone once removed
    };
    // Grows without setting what it adds: a list's million names are then written, and their
    // memory first touched, by the workers that make them, not zeroed on one thread first.
    template <typename T> struct LeftUnset : std::allocator<T>
    {
        template <typename U> struct rebind
        {
            using other = LeftUnset<U>;
        };
        LeftUnset() = default;
        template <typename U> LeftUnset(const LeftUnset<U>&) noexcept {}
        template <typename U> void construct(U* at) noexcept { ::new (static_cast<void*>(at)) U; }
        template <typename U, typename... Args> void construct(U* at, Args&&... args)
        {
            ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
        }
    };
    struct Names
    {
        std::vector<char, LeftUnset<char>> m_bytes;
        std::vector<Entry, LeftUnset<Entry>> m_entries;
        // 0 free, kRemoved, else 1 + an entry's index
        std::vector<std::uint32_t, LeftUnset<std::uint32_t>> m_slots;
        std::size_t m_nLive = 0;
    };
    static constexpr std::uint32_t kGone = UINT32_MAX;
    static constexpr std::uint32_t kRemoved = UINT32_MAX;

    static void Append(Names& names, std::string_view bytes)
    {
        names.m_bytes.insert(names.m_bytes.end(), bytes.begin(), bytes.end());
    }
    // The slot that holds key, or the one where it would go.
    static std::size_t Probe(const Names& names, std::string_view key, bool* found);
    static std::string_view KeyOf(const Names& names, const Entry& entry)
    {
        return {names.m_bytes.data() + entry.m_nKeyAt, entry.m_nKeyLength};
    }
    static std::string_view ValueOf(const Names& names, const Entry& entry)
    {
        return {names.m_bytes.data() + entry.m_nValueAt, entry.m_nValueLength};
    }
    // Room in the table for `entries` entries at most half full, removed slots dropped.
    static void Rehash(Names& names, std::size_t entries, CWorkerCrew* crew = nullptr);
    // Puts entry i, whose key is in no slot yet, in a free or removed slot; on workers at once
    // for entries whose keys all differ.
    static void PlaceEntry(Names& names, std::size_t i);
    Names& Own();

    std::shared_ptr<Names> m_pNames;
};
