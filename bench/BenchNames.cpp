/*
 * Builds a repeatable list of made-up file names from fixed word tables and one seeded random
 * generator. MakeBenchNames hands that generator by reference to MakeName, which passes it on to
 * Pick and Number, so each draw depends on those before it. A new table entry or an extra draw
 * therefore changes the names a seed gives.
 */
#include "bench/BenchNames.h"

#include <array>
#include <random>
#include <string>

namespace
{

constexpr std::array kArtists = {"The Beatles", "Björk",        "Sigur Rós", "Daft Punk",
                                 "坂本龍一",    "Мумий Тролль", "ABBA",      "Nina Simone"};
constexpr std::array kTitles = {"Yesterday",
                                "Jóga",
                                "Hoppípolla",
                                "One More Time",
                                "Merry Christmas Mr Lawrence",
                                "Владивосток 2000",
                                "Dancing Queen",
                                "Feeling Good"};
constexpr std::array kWords = {"report", "Budget",  "draft", "FINAL", "minutes", "Übersicht",
                               "résumé", "invoice", "notes", "plan",  "コピー",  "🎉party"};
constexpr std::array kPlaces = {"Paris", "beach", "Kyoto", "grandma", "Zürich", "office"};
constexpr std::array kExts = {".jpg", ".JPG", ".png", ".mp3", ".flac", ".pdf", ".docx", ".txt"};

// The distribution includes both its ends, hence size() - 1: a table of eight gives indexes 0 to
// 7. The table must not be empty.
template <typename Array> const char* Pick(const Array& a, std::mt19937& rng)
{
    return a[std::uniform_int_distribution<std::size_t>(0, a.size() - 1)(rng)];
}

// Digits are drawn one by one and kept as text, so leading zeros stay: two digits may give 07.
std::string Number(std::mt19937& rng, int digits)
{
    std::string s;
    for (int i = 0; i < digits; ++i)
        s += static_cast<char>('0' + std::uniform_int_distribution<int>(0, 9)(rng));
    return s;
}

std::string MakeName(std::mt19937& rng)
{
    std::string name;
    switch (std::uniform_int_distribution<int>(0, 3)(rng))
    {
    case 0: // a camera's own name
        name = std::string(rng() % 2 ? "IMG_" : "DSC") + Number(rng, 4);
        if (rng() % 3 == 0)
            name += std::string(" ") + Pick(kPlaces, rng) + " " + Number(rng, 4);
        break;
    case 1: // a song
        // The order in which + evaluates its operands is unspecified, so another compiler may
        // build other names from the same seed.
        name = Number(rng, 2) + " - " + Pick(kArtists, rng) + " - " + Pick(kTitles, rng);
        break;
    // Month and day are any two digits: report_plan_2047-83-05.pdf can come out.
    case 2: // a document
        name = std::string(Pick(kWords, rng)) + "_" + Pick(kWords, rng) + "_20" + Number(rng, 2) +
               "-" + Number(rng, 2) + "-" + Number(rng, 2);
        if (rng() % 2)
            name += std::string(" (") + Pick(kWords, rng) + ")";
        break;
    default: // a holiday photo renamed once already
        name = std::string(Pick(kPlaces, rng)) + " " + Pick(kWords, rng) + " " + Number(rng, 3);
        break;
    }
    name += Pick(kExts, rng);
    return name;
}

} // namespace

std::vector<CString> MakeBenchNames(int count, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<CString> names;
    names.reserve(static_cast<std::size_t>(count));
    // Counts the names kept, not those drawn, so a name refused for its length is made up for by
    // another draw; duplicates stay.
    while (static_cast<int>(names.size()) < count)
    {
        CString name = CString::FromUtf8(MakeName(rng));
        if (name.GetLength() < 10 || name.GetLength() > 80)
            continue;
        names.push_back(std::move(name));
    }
    return names;
}
