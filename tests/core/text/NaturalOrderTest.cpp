/*
 * Holds CNaturalOrder to orders written out by hand or worked out a second way. Sort puts strings
 * in order in place, Order leaves its input alone and returns positions, and SortKey makes strings
 * whose plain comparison gives the same order; the tests tie the three together. Inputs are
 * shuffled with fixed seeds, so a run can be repeated. The locale is passed to the constructor or,
 * without an argument, taken from the environment.
 */
#include "text/NaturalOrder.h"

#include "tests/support/EnvironmentValue.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace
{

// Takes the list by value, so Sort, which works in place, changes a copy and the caller can use
// the same input again.
std::vector<std::string> Sorted(const CNaturalOrder& order, std::vector<std::string> names)
{
    order.Sort(names);
    return names;
}

} // namespace

TEST(NaturalOrderTest, SortsAsTheLocaleReadsNamesAndNumbers)
{
    struct Case
    {
        const char* what;
        const char* locale;
        std::vector<std::string> expected;
    };
    // Each list stands in its final order. In the leading-zero case "a01" and "a1" are both 1, so
    // their bytes decide, '0' before '1'; both still come before "a2", as 1 is less than 2.
    const Case cases[] = {
        {"digits by their number",
         "en_US.UTF-8",
         {"IMG_1.jpg", "IMG_2.jpg", "IMG_9.jpg", "IMG_10.jpg", "IMG_100.jpg"}},
        {"numbers inside and at the start",
         "en_US.UTF-8",
         {"1 intro.mp3", "2 song.mp3", "10 outro.mp3", "track2b", "track10a"}},
        {"leading zeros: the same number, then the bytes",
         "en_US.UTF-8",
         {"a01", "a1", "a2", "a010", "a10", "IMG_002", "IMG_02", "IMG_2"}},
        {"case after the letter", "en_US.UTF-8", {"a", "A", "b", "B", "zed", "Zed"}},
        {"accents after the plain letter", "en_US.UTF-8", {"e", "E", "\xC3\xA9", "f"}},
        {"Swedish puts \xC3\xB6 after z", "sv_SE.UTF-8", {"o", "z", "\xC3\xB6"}},
        {"German puts \xC3\xB6 with o", "de_DE.UTF-8", {"o", "\xC3\xB6", "z"}},
        {"C takes the common rules", "C", {"a", "B", "c2", "c10"}},
        // A stray byte is a character of its own, after the letters, in byte order.
        {"bytes that are not UTF-8",
         "en_US.UTF-8",
         {"a", "\xC3\xA9", "\xC3", "\xC3!", "\xFE", "\xFF", "\xFF\xFE"}},
    };
    for (const Case& c : cases)
    {
        const CNaturalOrder order(c.locale);
        std::vector<std::string> input = c.expected;
        // Reversed first, so that a sort that does nothing cannot pass.
        std::reverse(input.begin(), input.end());
        EXPECT_EQ(Sorted(order, input), c.expected) << c.what;
        std::mt19937 random(7);
        std::shuffle(input.begin(), input.end(), random);
        EXPECT_EQ(Sorted(order, input), c.expected) << c.what;
        // Every name its own key, so that no two names are ever in doubt.
        for (std::size_t i = 0; i + 1 < c.expected.size(); ++i)
            EXPECT_LT(order.SortKey(c.expected[i]), order.SortKey(c.expected[i + 1])) << c.what;
    }
}

TEST(NaturalOrderTest, TheUsersLocaleComesFromTheEnvironment)
{
    CEnvironmentValue all("LC_ALL", nullptr);
    CEnvironmentValue collate("LC_COLLATE", "sv_SE.UTF-8");
    CEnvironmentValue lang("LANG", "de_DE.UTF-8");
    EXPECT_EQ(CNaturalOrder::UserLocale(), "sv_SE.UTF-8");
    // A new CNaturalOrder is made for each check, after the variables are set, so that it meets
    // the values just given.
    EXPECT_EQ(Sorted(CNaturalOrder(), {"\xC3\xB6", "z"}),
              (std::vector<std::string>{"z", "\xC3\xB6"}));
    {
        // LC_ALL outranks LC_COLLATE, which still asks for Swedish here, so ö moves from after z
        // to before it.
        CEnvironmentValue german("LC_ALL", "de_DE.UTF-8");
        EXPECT_EQ(Sorted(CNaturalOrder(), {"\xC3\xB6", "z"}),
                  (std::vector<std::string>{"\xC3\xB6", "z"}));
    }
    // An empty LC_COLLATE counts as not set, and the choice falls to LANG.
    CEnvironmentValue noCollate("LC_COLLATE", "");
    EXPECT_EQ(CNaturalOrder::UserLocale(), "de_DE.UTF-8");
}

TEST(NaturalOrderTest, ALongListOnEveryCoreGivesTheSameOrder)
{
    // Enough names for the keys to be made on several threads.
    std::vector<std::string> expected;
    // The number alone settles the order, so counting up writes the expected list. Every third
    // name holds a byte that is not UTF-8, which mixes both kinds of name through the whole list.
    for (int i = 0; i < 60'000; ++i)
        expected.push_back("photo " + std::to_string(i) + (i % 3 == 0 ? " \xFF.jpg" : ".jpg"));
    std::vector<std::string> input = expected;
    std::mt19937 random(11);
    std::shuffle(input.begin(), input.end(), random);
    const CNaturalOrder order("en_US.UTF-8");
    EXPECT_EQ(Sorted(order, input), expected);

    // The views point into input's strings, so input must stay unchanged for as long as they are
    // used.
    std::vector<std::string_view> views(input.begin(), input.end());
    const std::vector<std::size_t> positions = order.Order(views);
    // positions[i] is the index in input of the name that comes i-th. The sizes must match first,
    // or the loop could miss names or read past the end of expected.
    ASSERT_EQ(positions.size(), input.size());
    for (std::size_t i = 0; i < positions.size(); ++i)
        ASSERT_EQ(input[positions[i]], expected[i]) << i;
}

// Names that all begin alike, as a camera's do, in the order their own keys give: whatever
// part of the keys the sort looks at first, the order is the keys' order.
TEST(NaturalOrderTest, NamesThatBeginAlikeComeInTheOrderOfTheirKeys)
{
    std::vector<std::string> names = {
        "IMG_",         "IMG_0001.jpg", "IMG_0001.jpg", "IMG_1",         "IMG_01",
        "IMG_0010.JPG", "IMG_10.jpg",   "IMG_0002.jpg", "IMG_0001.jpeg", "IMG_00001"};
    std::mt19937 random(7);
    // At most 5000 numbers with two endings, 10,000 different names for 30,000 draws, so many
    // names repeat. Equal names have equal keys, and only their place in the input can order them.
    for (int i = 0; i < 30'000; ++i)
        names.push_back("IMG_" + std::to_string(random() % 5000) + (i % 2 ? ".jpg" : ".JPG"));
    std::shuffle(names.begin(), names.end(), random);
    for (const char* locale : {"en_US.UTF-8", "C"})
    {
        const CNaturalOrder order(locale);
        std::vector<std::size_t> expected(names.size());
        // Starts as 0, 1, 2 and so on; the stable sort then leaves equal keys in input order.
        // Comparing positions rather than names thus requires Order to be stable too.
        std::iota(expected.begin(), expected.end(), std::size_t{0});
        std::vector<std::string> keys;
        for (const std::string& name : names)
            keys.push_back(order.SortKey(name));
        std::stable_sort(expected.begin(), expected.end(),
                         [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
        const std::vector<std::string_view> views(names.begin(), names.end());
        EXPECT_EQ(order.Order(views), expected) << locale;
    }
}
