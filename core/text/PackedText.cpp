#include "text/PackedText.h"

#include <algorithm>
#include <cstdint>

void PackText(std::string& out, const CString& text)
{
    // Sized first and written in place: a byte at a time through the string costs more than
    // the packing itself.
    std::size_t bytes = 0;
    for (const char32_t c : text)
        bytes += c < 0x80 ? 1 : c < 0x4000 ? 2 : c < 0x200000 ? 3 : c < 0x10000000 ? 4 : 5;
    std::size_t at = out.size();
    out.resize(at + bytes);
    char* const to = out.data();
    for (const char32_t c : text)
    {
        auto value = static_cast<std::uint32_t>(c);
        while (value >= 0x80)
        {
            to[at++] = static_cast<char>(0x80 | (value & 0x7F));
            value >>= 7;
        }
        to[at++] = static_cast<char>(value);
    }
}

void PackUtf8(std::string& out, std::string_view utf8)
{
    std::size_t at = 0;
    while (at < utf8.size())
    {
        std::size_t plain = at;
        while (plain < utf8.size() && static_cast<unsigned char>(utf8[plain]) < 0x80)
            ++plain;
        out.append(utf8, at, plain - at);
        if (plain == utf8.size())
            break;
        // One character beyond ASCII, as FromUtf8 reads it: a valid sequence, or a stray byte.
        const auto lead = static_cast<unsigned char>(utf8[plain]);
        const std::size_t length = CString::ValidUtf8Length(utf8.substr(plain));
        std::uint32_t value = CString::RawByte(lead);
        if (length > 0)
        {
            value = lead & (0xFFu >> (length + 1));
            for (std::size_t k = 1; k < length; ++k)
                value = (value << 6) | (static_cast<unsigned char>(utf8[plain + k]) & 0x3Fu);
        }
        while (value >= 0x80)
        {
            out += static_cast<char>(0x80 | (value & 0x7F));
            value >>= 7;
        }
        out += static_cast<char>(value);
        at = plain + std::max<std::size_t>(length, 1);
    }
}

CString UnpackText(std::string_view bytes)
{
    // Never more characters than bytes: written in place, cut to length at the end.
    std::u32string chars(bytes.size(), U'\0');
    std::size_t count = 0;
    for (std::size_t at = 0; at < bytes.size();)
    {
        std::uint32_t value = 0;
        int shift = 0;
        unsigned char byte;
        do
        {
            byte = static_cast<unsigned char>(bytes[at++]);
            value |= static_cast<std::uint32_t>(byte & 0x7F) << shift;
            shift += 7;
        } while ((byte & 0x80) != 0 && at < bytes.size());
        chars[count++] = static_cast<char32_t>(value);
    }
    chars.resize(count);
    return CString(std::move(chars));
}
