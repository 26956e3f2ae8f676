/*
 * Converts texts to JSON values and back. A text without raw bytes becomes a string; one with them
 * becomes an object holding the hexadecimal of its bytes, and the reader tells the two forms apart
 * by the value's type.
 */
#include "rules/JsonText.h"

#include "platform/UriList.h"

#include <algorithm>

nlohmann::ordered_json TextToJson(const CString& text)
{
    const std::string bytes = text.ToUtf8();
    if (std::none_of(text.begin(), text.end(), CString::IsRawByte))
        return bytes;
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * bytes.size());
    for (const char c : bytes)
    {
        // Without the cast a byte above 127 could be negative and index outside kDigits; 0xE9
        // gives "e9".
        const auto byte = static_cast<unsigned char>(c);
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0xF];
    }
    return nlohmann::ordered_json{{"bytes", std::move(hex)}};
}

// The output is assigned only on success, so a rejected value leaves the caller's text unchanged.
bool JsonToText(const nlohmann::ordered_json& value, CString* text)
{
    if (value.is_string())
    {
        *text = CString::FromUtf8(value.get_ref<const std::string&>());
        return true;
    }
    if (!value.is_object() || value.size() != 1 || !value.contains("bytes") ||
        !value.at("bytes").is_string())
        return false;
    const std::string& hex = value.at("bytes").get_ref<const std::string&>();
    // Two digits make a byte; an odd count would also read past the last pair.
    if (hex.size() % 2 != 0)
        return false;
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2)
    {
        const int high = HexValue(hex[i]);
        const int low = HexValue(hex[i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes += static_cast<char>(high * 16 + low);
    }
    *text = CString::FromUtf8(bytes);
    return true;
}
