/*
 * Turns a date into text by a percent-field format, and tells the user what is wrong with such a
 * format. Check and Format walk the string alike, a percent sign taking the next character with
 * it, so a format that Check accepts has all its fields replaced by Format. Format does not need
 * Check to have run, as it copies what it does not know. A new field needs its letter in Check,
 * its case in Format and its entry in kKnown.
 */
#include "metadata/DateFormat.h"

#include <charconv>

namespace
{

constexpr const char* kKnown = "%Y %y %m %d %H %M %S %j %f";

// As "%0*d" writes it, without the cost of a printf for each field of each name.
std::string Digits(int value, int width)
{
    char buffer[16];
    char* end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    std::string text(buffer, static_cast<std::size_t>(end - buffer));
    // The zeros go in after a minus sign: -5 at width 4 becomes -005. A value wider than the width
    // is kept whole.
    if (text.size() < static_cast<std::size_t>(width))
        text.insert(value < 0 ? 1 : 0, static_cast<std::size_t>(width) - text.size(), '0');
    return text;
}

int DayOfYear(const MetadataDate& date)
{
    // Days before each month of a common year. The month must be 1 to 12, as it indexes the table
    // unchecked. 1 March 2024 gives 59 + 1 + 1 = 61.
    constexpr int kBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const bool leap = (date.m_nYear % 4 == 0 && date.m_nYear % 100 != 0) || date.m_nYear % 400 == 0;
    return kBefore[date.m_nMonth - 1] + date.m_nDay + (leap && date.m_nMonth > 2 ? 1 : 0);
}

} // namespace

std::string CDateFormat::Check(const std::string& format)
{
    if (format.empty())
        return "The format is empty: type one, for example " + std::string(kDefault);
    for (std::size_t i = 0; i < format.size(); ++i)
    {
        if (format[i] != '%')
            continue;
        if (i + 1 == format.size())
            return "A lone % ends the format: write %% for a percent sign";
        // Stepping over the field here keeps the second sign of %% from starting a field of its
        // own.
        const char field = format[++i];
        if (std::string_view("YymdHMSjf%").find(field) == std::string_view::npos)
            return "%" + std::string(1, field) + " is not a field of the format; it knows " +
                   kKnown + " and %%";
    }
    return {};
}

std::string CDateFormat::Format(const MetadataDate& date, const std::string& format)
{
    std::string text;
    for (std::size_t i = 0; i < format.size(); ++i)
    {
        // A lone percent sign at the end is copied like plain text, so the read of the next
        // character stays within the string.
        if (format[i] != '%' || i + 1 == format.size())
        {
            text += format[i];
            continue;
        }
        switch (const char field = format[++i])
        {
        case 'Y':
            text += Digits(date.m_nYear, 4);
            break;
        case 'y':
            text += Digits(date.m_nYear % 100, 2);
            break;
        case 'm':
            text += Digits(date.m_nMonth, 2);
            break;
        case 'd':
            text += Digits(date.m_nDay, 2);
            break;
        case 'H':
            text += Digits(date.m_nHour, 2);
            break;
        case 'M':
            text += Digits(date.m_nMinute, 2);
            break;
        case 'S':
            text += Digits(date.m_nSecond, 2);
            break;
        case 'j':
            text += Digits(DayOfYear(date), 3);
            break;
        case 'f':
            // A camera that keeps no sub-seconds took the photo at a whole second.
            text += date.m_strSubSeconds.empty() ? "000" : date.m_strSubSeconds;
            break;
        case '%':
            text += '%';
            break;
        default:
            text += '%';
            text += field;
            break;
        }
    }
    return text;
}
