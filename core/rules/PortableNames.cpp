/*
 * Three stateless tests on UTF-32 characters and names, which read their argument and keep
 * nothing, so callers may use them in any order.
 */
#include "rules/PortableNames.h"

#include <array>

bool IsRefusedOnFat(char32_t c)
{
    switch (c)
    {
    case U'"':
    case U'*':
    case U'/':
    case U':':
    case U'<':
    case U'>':
    case U'?':
    case U'\\':
    case U'|':
        return true;
    default:
        return c < 0x20;
    }
}

bool EndsInDotOrSpace(std::u32string_view name)
{
    return !name.empty() && (name.back() == U'.' || name.back() == U' ');
}

int ReservedDeviceLength(std::u32string_view name)
{
    // Without a dot, find gives npos and substr takes the whole name; "COM1 .log" gives "COM1 ",
    // then "COM1", so the result is 4.
    std::u32string_view base = name.substr(0, name.find(U'.'));
    while (!base.empty() && base.back() == U' ')
        base.remove_suffix(1);
    const auto upper = [](char32_t c) { return c >= U'a' && c <= U'z' ? c - 0x20 : c; };
    const auto is = [&](std::u32string_view word)
    {
        // Reads base without a bounds check, so its length is compared before each use.
        for (std::size_t i = 0; i < word.size(); ++i)
            if (upper(base[i]) != word[i])
                return false;
        return true;
    };
    if (base.size() == 3)
        for (const std::u32string_view word : {U"CON", U"PRN", U"AUX", U"NUL"})
            if (is(word))
                return 3;
    // Windows keeps the superscript digits too.
    if (base.size() == 4 && (is(U"COM") || is(U"LPT")))
    {
        const char32_t digit = base[3];
        if ((digit >= U'0' && digit <= U'9') || digit == U'\u00B9' || digit == U'\u00B2' ||
            digit == U'\u00B3')
            return 4;
    }
    return 0;
}
