#pragma once

#include <string>
#include <string_view>
#include <vector>

// The local paths of dropped text/uri-list data, as raw bytes: lines starting with '#' are
// skipped, only file: URLs with an empty or "localhost" host are taken, and percent escapes
// become bytes, so a name that is not UTF-8 arrives unchanged.
std::vector<std::string> ParseUriList(std::string_view data);

// The value of a hexadecimal digit, or -1.
int HexValue(char c);
