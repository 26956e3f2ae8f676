/*
 * Tests a name against the FAT rules in turn and returns the reason for the first one broken,
 * character rules before those on the ending and on device names.
 */
#include "rename/FatNames.h"

#include "rules/PortableNames.h"

#include <cstdio>

namespace
{

CString CodePoint(char32_t c)
{
    // Holds U+, at most eight hex digits and the closing null, 11 bytes in all.
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
    return text;
}

} // namespace

CString FatNameReason(std::u32string_view name, PlanNames names)
{
    if (names == NamesAny)
        return {};
    for (const char32_t c : name)
    {
        if (CString::IsRawByte(c))
            return "FAT and exFAT do not allow bytes that are not UTF-8 in a name";
        if (IsRefusedOnFat(c))
            return c < 0x20 ? "FAT and exFAT do not allow the control character " + CodePoint(c) +
                                  " in a name"
                            : "FAT and exFAT do not allow " + CString(std::u32string(1, c)) +
                                  " in a name";
        // Reached only by characters the wider FAT rule let through: 0x7F has no visible form and
        // is given as U+007F, while é is shown as itself.
        if (names == NamesFatAscii && (c < 0x20 || c > 0x7E))
            return "This file system (fusefat) does not allow " +
                   (c < 0x80 ? CodePoint(c) : CString(std::u32string(1, c))) + " in a name";
    }
    // Windows refuses them, and Linux's own drivers drop the dots without a word.
    if (EndsInDotOrSpace(name))
        return "FAT and exFAT do not allow a name to end in a dot or a space";
    // Only the leading part is quoted: a length of 3 for con.txt gives con.
    if (const int device = ReservedDeviceLength(name); device > 0)
        return "FAT and exFAT do not allow " +
               CString(std::u32string(name.substr(0, static_cast<std::size_t>(device)))) +
               " as a name: Windows keeps it for a device";
    return {};
}
