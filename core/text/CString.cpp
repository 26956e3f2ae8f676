/*
 * Decodes UTF-8 into code points and back without losing bytes that are not valid, and cuts,
 * searches and changes case by code point. FromUtf8 asks ValidSequence for each character beyond
 * ASCII and keeps a refused byte as a raw-byte code point, which AppendUtf8 turns back into that
 * one byte for ToUtf8. Utf8Size repeats the size choices of AppendUtf8, so a change to one must be
 * made in the other.
 */
#include "text/CString.h"

#include "text/Cp1252.h"

#include <algorithm>
#include <cstring>
#include <unicode/uchar.h>

namespace
{

// Length of the valid UTF-8 sequence at bytes[0..size), or 0 when it is not one.
// Overlong forms, surrogates and values beyond U+10FFFF are not valid.
int ValidSequence(const unsigned char* bytes, std::size_t size, char32_t* out)
{
    // Reads bytes[0] unchecked, so size must be at least 1. An ASCII byte gives 0 as well, which
    // is why FromUtf8 handles those before calling.
    const unsigned char b0 = bytes[0];
    int length;
    char32_t value;
    char32_t minimum;
    // C0 and C1 could only start overlong forms, and F5 and above only values beyond U+10FFFF, so
    // no branch takes them.
    if (b0 >= 0xC2 && b0 <= 0xDF)
    {
        length = 2;
        value = b0 & 0x1Fu;
        minimum = 0x80;
    }
    else if (b0 >= 0xE0 && b0 <= 0xEF)
    {
        length = 3;
        value = b0 & 0x0Fu;
        minimum = 0x800;
    }
    else if (b0 >= 0xF0 && b0 <= 0xF4)
    {
        length = 4;
        value = b0 & 0x07u;
        minimum = 0x10000;
    }
    else
        return 0;
    if (size < static_cast<std::size_t>(length))
        return 0;
    for (int i = 1; i < length; ++i)
    {
        if ((bytes[i] & 0xC0u) != 0x80u)
            return 0;
        value = (value << 6) | (bytes[i] & 0x3Fu);
    }
    // The minimum catches overlong forms the lead byte lets through, such as E0 80 80. Refusing
    // surrogates also keeps the escapes unambiguous: ED B2 80 would decode to U+DC80, the escape
    // of byte 80, and come back as one byte instead of three. E2 82 AC passes: 2, then 0x82, then
    // 0x20AC.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *out = value;
    return length;
}

void AppendUtf8(std::string& out, char32_t c)
{
    // Must come before the surrogate test: raw bytes lie inside the surrogate range and would
    // otherwise be written as U+FFFD.
    if (CString::IsRawByte(c))
    {
        out += static_cast<char>(c - CString::kRawByteBase);
        return;
    }
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = 0xFFFD; // not encodable; only a rule's output can hold such a value
    if (c < 0x80)
        out += static_cast<char>(c);
    else if (c < 0x800)
    {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else if (c < 0x10000)
    {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else
    {
        // U+1F600 becomes F0 9F 98 80: three bits in the lead byte, then six in each of the
        // others.
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

// A null pointer gives an empty text.
CString::CString(const char* utf8)
    : CString(FromUtf8(utf8 ? std::string_view(utf8) : std::string_view()))
{
}

std::size_t CString::ValidUtf8Length(std::string_view bytes)
{
    char32_t value;
    return bytes.empty()
               ? 0
               : static_cast<std::size_t>(ValidSequence(
                     reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &value));
}

CString CString::FromUtf8(std::string_view bytes)
{
    CString result;
    // Each character takes at least one byte, so this is enough room for the whole text.
    result.m_chars.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t left = bytes.size();
    while (left > 0)
    {
        if (*p < 0x80)
        {
            result.m_chars += static_cast<char32_t>(*p);
            ++p;
            --left;
            continue;
        }
        char32_t value = 0;
        const int length = ValidSequence(p, left, &value);
        if (length == 0)
        {
            // Only one byte is given up, so decoding resumes at the very next: E2 41 becomes
            // U+DCE2 and 'A'. The byte is 0x80 or more here, so the result passes IsRawByte.
            result.m_chars += RawByte(*p);
            ++p;
            --left;
            continue;
        }
        result.m_chars += value;
        p += length;
        left -= static_cast<std::size_t>(length);
    }
    return result;
}

std::size_t CString::Utf8Size(std::u32string_view chars)
{
    std::size_t size = 0;
    for (char32_t c : chars)
    {
        if (IsRawByte(c) || c < 0x80)
            size += 1;
        else if (c < 0x800)
            size += 2;
        else if (c < 0x10000 || c > 0x10FFFF)
            size += 3; // a surrogate or a value beyond Unicode goes out as U+FFFD
        else
            size += 4;
    }
    return size;
}

std::string CString::ToUtf8() const
{
    // Paths are mostly ASCII, and a byte at a time through append costs more than the moves
    // of a big batch save: the ASCII run is written straight into the string.
    std::string out;
    std::size_t ascii = 0;
    while (ascii < m_chars.size() && m_chars[ascii] < 0x80)
        ++ascii;
    out.resize(ascii);
    for (std::size_t i = 0; i < ascii; ++i)
        out[i] = static_cast<char>(m_chars[i]);
    if (ascii == m_chars.size())
        return out;
    // Only a first guess of two bytes a character; the string grows when that is short, as for a
    // run of three-byte characters.
    out.reserve(ascii + 2 * (m_chars.size() - ascii));
    for (std::size_t i = ascii; i < m_chars.size(); ++i)
        AppendUtf8(out, m_chars[i]);
    return out;
}

CString CString::Left(int count) const
{
    if (count <= 0)
        return {};
    if (count >= GetLength())
        return *this;
    return CString(m_chars.substr(0, static_cast<std::size_t>(count)));
}

CString CString::Right(int count) const
{
    if (count <= 0)
        return {};
    if (count >= GetLength())
        return *this;
    return CString(m_chars.substr(m_chars.size() - static_cast<std::size_t>(count)));
}

CString CString::Mid(int first) const
{
    if (first <= 0)
        return *this;
    if (first >= GetLength())
        return {};
    return CString(m_chars.substr(static_cast<std::size_t>(first)));
}

CString CString::Mid(int first, int count) const
{
    // A negative first becomes 0 without shortening count, so Mid(-2, 3) gives the first three
    // characters. A count past the end is cut by substr, so first + count is never summed as an
    // int.
    first = std::max(first, 0);
    count = std::max(count, 0);
    if (first >= GetLength() || count == 0)
        return {};
    return CString(
        m_chars.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(count)));
}

int CString::Find(const CString& text) const
{
    // An empty text is found at 0, even in an empty string.
    const std::size_t at = m_chars.find(text.m_chars);
    return at == std::u32string::npos ? -1 : static_cast<int>(at);
}

int CString::Find(char32_t c) const
{
    const std::size_t at = m_chars.find(c);
    return at == std::u32string::npos ? -1 : static_cast<int>(at);
}

void CString::MakeLower()
{
    // Each character maps to exactly one, so the length stays the same. Raw bytes go through the
    // Windows-1252 table, as ICU has no case for surrogates: U+DCC9 becomes U+DCE9.
    for (char32_t& c : m_chars)
    {
        if (c < 0x80)
        {
            if (c >= U'A' && c <= U'Z')
                c += 0x20;
        }
        else if (IsRawByte(c))
            c = RawByte(Cp1252::ToLower(static_cast<unsigned char>(c - kRawByteBase)));
        else
            c = static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
    }
}

void CString::MakeUpper()
{
    // The table's partners of high bytes are high bytes too (FF becomes 9F), so a raw byte remains
    // one. With one character for one, U+00DF stays as it is rather than becoming "SS".
    for (char32_t& c : m_chars)
    {
        if (c < 0x80)
        {
            if (c >= U'a' && c <= U'z')
                c -= 0x20;
        }
        else if (IsRawByte(c))
            c = RawByte(Cp1252::ToUpper(static_cast<unsigned char>(c - kRawByteBase)));
        else
            c = static_cast<char32_t>(u_toupper(static_cast<UChar32>(c)));
    }
}
