#pragma once

#include "text/StringList.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

// The new paths the user gave files by hand (typed in the list, or read from a list of
// names), which stand in place of what the rules make of them. Kept by the file's path, so
// that a file keeps its name whatever is added, removed or sorted around it. Copies share
// the names until one of them changes, so that a worker can hold them as they were; with
// none, nothing is allocated and every look-up is one test.
class CTypedNames
{
public:
    bool IsEmpty() const { return !m_pNames || m_pNames->empty(); }
    std::size_t GetCount() const { return m_pNames ? m_pNames->size() : 0; }

    // The new path given to the file at oldPath, or null. The packed form is the one
    // CStringList::GetPacked gives, so that a file set is looked up without making its texts.
    const CString* Find(const CString& oldPath) const;
    const CString* FindPacked(std::string_view packedOldPath) const;

    void Set(const CString& oldPath, const CString& newPath);
    // False when the file had none.
    bool Remove(const CString& oldPath);
    void RemoveAll() { m_pNames.reset(); }

    // For RenamePlanOptions::m_typedNewPath: the new path of file `index` of files, where it
    // was given; empty (no function) when no name was.
    std::function<bool(std::size_t index, CString& newPath)>
    NewPathsOf(const CStringList& files) const;

private:
    struct Hash
    {
        using is_transparent = void;
        std::size_t operator()(std::string_view bytes) const noexcept
        {
            return std::hash<std::string_view>{}(bytes);
        }
    };
    using Map = std::unordered_map<std::string, CString, Hash, std::equal_to<>>;

    Map& Own();

    std::shared_ptr<Map> m_pNames;
};
