/*
 * Checks the row order computed for a file list: by the text a scope shows, up or down, and by
 * arrival. OrderFiles returns indexes and leaves the list alone; Permuted then builds the
 * reordered list from them. The arrival numbers run parallel to the files, so whoever reorders the
 * files must reorder the numbers in the same way. A long list checks the same path at scale.
 */
#include "sort/FileOrder.h"

#include "tests/support/EnvironmentValue.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{

CStringList Files(const std::vector<std::string>& paths)
{
    CStringList files;
    for (const std::string& path : paths)
        files.AddTail(CString::FromUtf8(path));
    return files;
}

std::vector<std::string> Paths(const CStringList& files)
{
    std::vector<std::string> paths;
    for (const CString& file : files)
        paths.push_back(file.ToUtf8());
    return paths;
}

TEST(FileOrderTest, ByWhatBeforeShowsThenBackToArrival)
{
    // The expected places of accented and mixed-case names are those of this locale, so it is set
    // before anything is sorted.
    const CEnvironmentValue locale("LC_ALL", "en_US.UTF-8");
    // Arrived in this order; the numbers are when each came.
    const CStringList files = Files({
        "/b/IMG_10.jpg",
        "/a/img_2.png",
        "/c/IMG_1.jpg",
        "/a/\xC3\x89t\xC3\xA9.txt", // Été
        "/z/apple.txt",
        "/a/raw \xFF.bin", // not UTF-8
        "/y/IMG_1.png",    // shows as "IMG_1" too, by name
        "/x/Eta.txt",
    });
    // One number per file, at the same index. They rise with gaps, so only their order can matter,
    // not their values as positions.
    const std::vector<std::uint64_t> arrival = {7, 8, 10, 11, 20, 21, 22, 30};
    struct Case
    {
        RenameScope scope;
        FileOrder order;
        std::vector<std::string> paths;
    };
    // Digits compare as numbers and case doesn't separate names: IMG_1, img_2, IMG_10. The name
    // that isn't UTF-8 comes last by name, yet by full path it stays within its folder /a.
    const Case cases[] = {
        {ScopeName,
         OrderAscending,
         {"/z/apple.txt", "/x/Eta.txt", "/a/\xC3\x89t\xC3\xA9.txt", "/c/IMG_1.jpg", "/y/IMG_1.png",
          "/a/img_2.png", "/b/IMG_10.jpg", "/a/raw \xFF.bin"}},
        // Reversed, but two files that show the same text keep the order they stood in.
        {ScopeName,
         OrderDescending,
         {"/a/raw \xFF.bin", "/b/IMG_10.jpg", "/a/img_2.png", "/c/IMG_1.jpg", "/y/IMG_1.png",
          "/a/\xC3\x89t\xC3\xA9.txt", "/x/Eta.txt", "/z/apple.txt"}},
        // With the folder in view, the folder sorts first.
        {ScopeFullPath,
         OrderAscending,
         {"/a/\xC3\x89t\xC3\xA9.txt", "/a/img_2.png", "/a/raw \xFF.bin", "/b/IMG_10.jpg",
          "/c/IMG_1.jpg", "/x/Eta.txt", "/y/IMG_1.png", "/z/apple.txt"}},
    };
    for (const Case& c : cases)
    {
        const std::vector<std::size_t> order = OrderFiles(files, c.scope, c.order, arrival);
        EXPECT_EQ(Paths(files.Permuted(order)), c.paths) << c.scope << " " << c.order;
    }

    // Sorted, then back: the order of arrival is that of the numbers, not of the rows.
    const std::vector<std::size_t> sorted = OrderFiles(files, ScopeName, OrderAscending, arrival);
    // Carries each number along with its file: the first sorted row is apple.txt, index 4, so the
    // first number here becomes 20. With the unsorted numbers the way back would be wrong.
    std::vector<std::uint64_t> sortedArrival;
    for (const std::size_t i : sorted)
        sortedArrival.push_back(arrival[i]);
    const CStringList sortedFiles = files.Permuted(sorted);
    const std::vector<std::size_t> back =
        OrderFiles(sortedFiles, ScopeName, OrderOfArrival, sortedArrival);
    EXPECT_EQ(sortedFiles.Permuted(back), files);
}

TEST(FileOrderTest, ALongListSortsOnEveryCoreAndKeepsItsBytes)
{
    CStringList files;
    std::vector<std::uint64_t> arrival;
    constexpr int kFiles = 100'000;
    // Counts down from 99999 to 0, so the list starts in exactly the reverse of the order
    // expected.
    for (int i = kFiles; i-- > 0;)
    {
        files.AddTail(CString::FromUtf8("/photos/IMG_" + std::to_string(i) + ".jpg"));
        arrival.push_back(arrival.size());
    }
    const std::vector<std::size_t> order = OrderFiles(files, ScopeName, OrderAscending, arrival);
    ASSERT_EQ(order.size(), std::size_t(kFiles));
    const CStringList sorted = files.Permuted(order);
    // Row i must hold number i, which holds only if digits sort by value: as plain text, IMG_10
    // would come before IMG_2 and row 2 would be wrong.
    for (const int i : {0, 1, 9, 10, 99'999, kFiles - 1})
        EXPECT_EQ(sorted[i].ToUtf8(), "/photos/IMG_" + std::to_string(i) + ".jpg") << i;
}

} // namespace
