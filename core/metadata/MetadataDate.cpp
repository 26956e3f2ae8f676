/*
 * Turns date text and clock times into a MetadataDate, or into nothing where the result is no real
 * date. The helpers walk a string_view with a shared position that Number and Separator move only
 * when they match, so Parse can chain them and stop at the first mismatch. Parse and FromTime both
 * end in IsValid. ParseUtc goes through both: it parses the text, makes seconds of it and lets
 * FromTime give the local time.
 */
#include "metadata/MetadataDate.h"

#include <cctype>

namespace
{

bool IsLeap(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1 to 12 already: it indexes kDays unchecked.
int DaysIn(int year, int month)
{
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// The order matters: && stops at a bad month before DaysIn would index with it. 2024:02:29 passes,
// 2023:02:29 does not, as DaysIn gives 28. A second of 60 is let through for a leap second.
bool IsValid(const MetadataDate& date)
{
    return date.m_nYear >= 1 && date.m_nYear <= 9999 && date.m_nMonth >= 1 && date.m_nMonth <= 12 &&
           date.m_nDay >= 1 && date.m_nDay <= DaysIn(date.m_nYear, date.m_nMonth) &&
           date.m_nHour >= 0 && date.m_nHour <= 23 && date.m_nMinute >= 0 && date.m_nMinute <= 59 &&
           date.m_nSecond >= 0 && date.m_nSecond <= 60;
}

// Exactly `digits` digits at `at`, moving past them.
bool Number(std::string_view text, std::size_t& at, std::size_t digits, int& value)
{
    if (at + digits > text.size())
        return false;
    // "2021" builds 2, 20, 202, 2021. On a bad character value keeps what was built so far, but at
    // has not moved.
    value = 0;
    for (std::size_t i = 0; i < digits; ++i)
    {
        const char c = text[at + i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    at += digits;
    return true;
}

bool Separator(std::string_view text, std::size_t& at, std::string_view allowed)
{
    if (at >= text.size() || allowed.find(text[at]) == std::string_view::npos)
        return false;
    ++at;
    return true;
}

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    // Blanks and NULs may come mixed at the end, so one loop takes both.
    while (!text.empty() &&
           (std::isspace(static_cast<unsigned char>(text.back())) || text.back() == '\0'))
        text.remove_suffix(1);
    return text;
}

} // namespace

std::optional<MetadataDate> MetadataDate::Parse(std::string_view text)
{
    text = Trimmed(text);
    MetadataDate date;
    std::size_t at = 0;
    if (!Number(text, at, 4, date.m_nYear) || !Separator(text, at, ":-") ||
        !Number(text, at, 2, date.m_nMonth) || !Separator(text, at, ":-") ||
        !Number(text, at, 2, date.m_nDay))
        return std::nullopt;
    // A date alone skips all this and keeps the time 00:00:00.
    if (at < text.size())
    {
        if (!Separator(text, at, " T") || !Number(text, at, 2, date.m_nHour) ||
            !Separator(text, at, ":") || !Number(text, at, 2, date.m_nMinute))
            return std::nullopt;
        // XMP may leave the seconds off.
        if (at < text.size() && text[at] == ':' && (++at, !Number(text, at, 2, date.m_nSecond)))
            return std::nullopt;
        // The fraction stays text, so that leading zeros survive: ".05" is kept as "05", not 5.
        if (at < text.size() && (text[at] == '.' || text[at] == ','))
        {
            ++at;
            while (at < text.size() && text[at] >= '0' && text[at] <= '9')
                date.m_strSubSeconds += text[at++];
            if (date.m_strSubSeconds.empty())
                return std::nullopt;
        }
        // What may follow is a zone: Z, +hh:mm or -hh:mm, nothing else.
        const std::string_view rest = Trimmed(text.substr(at));
        if (!rest.empty() && rest != "Z" &&
            !((rest[0] == '+' || rest[0] == '-') && rest.size() <= 6 &&
              rest.find_first_not_of("0123456789:", 1) == std::string_view::npos))
            return std::nullopt;
    }
    // So far only the shape was checked: "2021:13:01" gets here and fails on its month.
    if (!IsValid(date))
        return std::nullopt;
    return date;
}

std::optional<MetadataDate> MetadataDate::FromTime(std::time_t seconds, long nanoseconds)
{
    std::tm local{};
    if (!localtime_r(&seconds, &local))
        return std::nullopt;
    MetadataDate date;
    date.m_nYear = local.tm_year + 1900;
    date.m_nMonth = local.tm_mon + 1;
    date.m_nDay = local.tm_mday;
    date.m_nHour = local.tm_hour;
    date.m_nMinute = local.tm_min;
    date.m_nSecond = local.tm_sec;
    // 45'678'901 ns gives 45 and is written "045": three digits, zeros included.
    const long millis = nanoseconds / 1'000'000;
    date.m_strSubSeconds = {static_cast<char>('0' + millis / 100 % 10),
                            static_cast<char>('0' + millis / 10 % 10),
                            static_cast<char>('0' + millis % 10)};
    if (!IsValid(date))
        return std::nullopt;
    return date;
}

std::optional<MetadataDate> MetadataDate::ParseUtc(std::string_view text)
{
    // MediaInfo writes the zone as a word before or after the time.
    text = Trimmed(text);
    // A blank left beside the removed word is trimmed by Parse.
    if (text.starts_with("UTC"))
        text.remove_prefix(3);
    if (text.ends_with("UTC"))
        text.remove_suffix(3);
    std::optional<MetadataDate> utc = Parse(text);
    if (!utc)
        return std::nullopt;
    // A QuickTime creation time of 0 is a clock that was never set.
    if (utc->m_nYear == 1904 && utc->m_nMonth == 1 && utc->m_nDay == 1 && utc->m_nHour == 0 &&
        utc->m_nMinute == 0 && utc->m_nSecond == 0)
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = utc->m_nYear - 1900;
    tm.tm_mon = utc->m_nMonth - 1;
    tm.tm_mday = utc->m_nDay;
    tm.tm_hour = utc->m_nHour;
    tm.tm_min = utc->m_nMinute;
    tm.tm_sec = utc->m_nSecond;
    // timegm takes the fields as UTC, where mktime would take them as local time. A second of 60
    // is carried into the next minute.
    const std::time_t seconds = timegm(&tm);
    // FromTime writes "000" for 0 ns; the text's own fraction replaces it, empty where it had
    // none.
    std::optional<MetadataDate> local = FromTime(seconds, 0);
    if (local)
        local->m_strSubSeconds = utc->m_strSubSeconds;
    return local;
}
