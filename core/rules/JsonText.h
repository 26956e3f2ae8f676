#pragma once

#include "text/CString.h"

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

// A text in a JSON file. JSON text must be valid UTF-8, and a name need not be: a text
// that holds bytes outside valid UTF-8 is written as {"bytes": "<hex>"}, the lower-case
// hexadecimal of all of its bytes, and read back byte for byte; any other text is a JSON
// string.
nlohmann::ordered_json TextToJson(const CString& text);
// False when the value is neither form.
bool JsonToText(const nlohmann::ordered_json& value, CString* text);

// The whole of a small file of ours, read only when it is a regular file (a FIFO or a device
// is refused at once, never waited on) of at most `limit` bytes; `what` names the kind of
// file in the message, as in "a rule set". False with the reason otherwise.
bool ReadSmallFile(const std::string& path, std::size_t limit, const char* what, std::string* text,
                   std::string* error);

// The file's JSON text parsed, or false with the reason: not JSON, nested deeper than any
// file of ours is (which would cost memory out of all proportion to its size), or anything
// else the library cannot take, such as a number out of range.
bool ParseJsonText(std::string_view text, nlohmann::ordered_json* value, std::string* error);
