#pragma once

#include "names/NameList.h"
#include "rules/RenameScope.h"
#include "rules/TypedNames.h"
#include "text/CString.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// What became of a list of new names given to a file set.
struct NameListOutcome
{
    // A list of one column has a line for each file, or it is refused and nothing changes.
    bool m_bRefused = false;
    std::size_t m_nLines = 0; // of names in a list of one column
    std::size_t m_nFiles = 0;
    // A list of two columns may name the same file twice only with the same new name;
    // otherwise it is refused, and these are the lines.
    std::uint32_t m_nFirstLine = 0;
    std::uint32_t m_nSecondLine = 0;
    std::size_t m_nNamed = 0; // files that took a name from the list
    // The old paths of a list of two columns that are not in the file set, in its order.
    std::vector<CString> m_unknown;
};

// Gives the files the list's new names as names typed by hand, the scope's part of each
// path replaced (a name that starts with '/' is the whole new path). A refused list leaves
// typed as it was.
NameListOutcome MatchNameList(const NameList& list, const CStringList& files, RenameScope scope,
                              CTypedNames* typed, const NameListWork& work = {});
