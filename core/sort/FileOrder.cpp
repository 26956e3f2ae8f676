/*
 * Works out in which order files are to be listed and returns their positions, leaving the file
 * set itself alone. Order of arrival sorts by the numbers given. The other orders first take the
 * shown part of each path as UTF-8 on several threads, sort those texts naturally, and for
 * descending order reverse the result.
 */
#include "sort/FileOrder.h"

#include "parallel/RunInChunks.h"
#include "text/NaturalOrder.h"

#include <algorithm>
#include <numeric>
#include <string>
#include <string_view>

std::vector<std::size_t> OrderFiles(const CStringList& files, RenameScope scope, FileOrder order,
                                    const std::vector<std::uint64_t>& arrival)
{
    const auto count = static_cast<std::size_t>(files.GetCount());
    std::vector<std::size_t> positions(count);
    std::iota(positions.begin(), positions.end(), std::size_t{0});
    if (order == OrderOfArrival)
    {
        // If the numbers do not match the files one to one, the files keep the order they stand
        // in.
        if (arrival.size() == count)
            std::stable_sort(positions.begin(), positions.end(),
                             [&arrival](std::size_t a, std::size_t b)
                             { return arrival[a] < arrival[b]; });
        return positions;
    }
    std::vector<std::string> shown(count);
    RunInChunks(count, 4096, WorkerCount(), {},
                [&](int, std::size_t first, std::size_t last)
                {
                    for (std::size_t i = first; i < last; ++i)
                        shown[i] = GetScopePart(files[static_cast<int>(i)], scope).ToUtf8();
                });
    // These are views into shown, which must stay unchanged while they are in use.
    const std::vector<std::string_view> names(shown.begin(), shown.end());
    positions = CNaturalOrder().Order(names);
    if (order == OrderDescending)
    {
        // Reversed as a whole, files that show the same text would stand in reverse: each
        // run of them is turned back.
        std::reverse(positions.begin(), positions.end());
        // If files 0, 1 and 2 show a, b and b, the reversal gives 2, 1, 0, and turning back the
        // run of b gives 1, 2, 0.
        for (std::size_t first = 0; first < count;)
        {
            std::size_t last = first + 1;
            while (last < count && shown[positions[last]] == shown[positions[first]])
                ++last;
            std::reverse(positions.begin() + static_cast<std::ptrdiff_t>(first),
                         positions.begin() + static_cast<std::ptrdiff_t>(last));
            first = last;
        }
    }
    return positions;
}
