#pragma once

#include "platform/CString.h"

#include <nlohmann/json.hpp>

// A text in a JSON file. JSON text must be valid UTF-8, and a name need not be: a text
// that holds bytes outside valid UTF-8 is written as {"bytes": "<hex>"}, the lower-case
// hexadecimal of all of its bytes, and read back byte for byte; any other text is a JSON
// string.
nlohmann::ordered_json TextToJson(const CString& text);
// False when the value is neither form.
bool JsonToText(const nlohmann::ordered_json& value, CString* text);
