#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The text of a journal line. Paths are bytes, not text: valid UTF-8 stays as it is, so a
// person can read the journal, while a control character, a backslash and every byte that
// is not part of valid UTF-8 are written as \xHH (a backslash as \\), so that every name
// comes back byte for byte and no name can break a line or a field.
std::string EscapeField(std::string_view bytes);
// The same, added to the end of out.
void AppendEscaped(std::string* out, std::string_view bytes);
std::optional<std::string> UnescapeField(std::string_view field);

// Fields are separated by tabs, which EscapeField never leaves in a field.
std::string JoinFields(const std::vector<std::string>& fields);
std::vector<std::string_view> SplitFields(std::string_view line);
