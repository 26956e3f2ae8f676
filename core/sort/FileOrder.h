#pragma once

#include "text/StringList.h"
#include "rules/RenameScope.h"

#include <cstddef>
#include <cstdint>
#include <vector>

enum FileOrder
{
    OrderOfArrival = 0, // as the files were added
    OrderAscending = 1, // by "Before", in natural order
    OrderDescending = 2,
};

// The positions of the files in the order asked for: by the part of each path the scope
// shows ("Before"), in natural order by the user's locale, the same text twice in the order
// the files stand; or by when each arrived, `arrival` holding a number for each file that
// grows with every file added.
std::vector<std::size_t> OrderFiles(const CStringList& files, RenameScope scope, FileOrder order,
                                    const std::vector<std::uint64_t>& arrival);
