#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

// A date and time as a file holds it: the wall-clock time where it was taken (EXIF keeps no
// zone), or one that was converted to local time.
struct MetadataDate
{
    int m_nYear = 0;
    int m_nMonth = 0; // 1 to 12
    int m_nDay = 0;
    int m_nHour = 0;
    int m_nMinute = 0;
    int m_nSecond = 0;
    std::string m_strSubSeconds; // digits only; empty where unknown

    // "YYYY:MM:DD HH:MM:SS" as EXIF writes it, also with '-' and 'T' as XMP does, a
    // fraction and a zone after it, or a date alone; nothing where it is not a real date
    // (EXIF's "0000:00:00 00:00:00" for an unset clock among them). A zone is left off:
    // the time stays the one on the camera's clock, as EXIF's own is.
    static std::optional<MetadataDate> Parse(std::string_view text);
    // A moment in local time, with milliseconds from the nanoseconds.
    static std::optional<MetadataDate> FromTime(std::time_t seconds, long nanoseconds);
    // A time in UTC ("2021-06-01 12:00:00", as a container keeps it), in local time.
    static std::optional<MetadataDate> ParseUtc(std::string_view text);
};
