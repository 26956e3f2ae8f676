#pragma once

#include <string_view>

// What Windows, FAT and exFAT refuse in a name: the rule that makes names portable and the
// plan that judges names on those disks use the same tables.

// Control characters and " * / : < > ? \ |.
bool IsRefusedOnFat(char32_t c);
// The name ends in a dot or a space, which those systems drop or refuse.
bool EndsInDotOrSpace(std::u32string_view name);
// How many characters of the name are a device name that Windows keeps (CON, nul.txt,
// "COM1 .log"): the part before the first dot, spaces at its end aside; 0 for any other.
int ReservedDeviceLength(std::u32string_view name);
