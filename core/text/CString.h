#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Text as a sequence of Unicode code points. Names from the file system are UTF-8 bytes
// that need not be valid: each byte outside a valid sequence is held as U+DC00 + byte and
// written back as that byte, so a path survives the round trip unchanged.
class CString
{
public:
    CString() = default;
    CString(const char* utf8); // NOLINT(google-explicit-constructor): literals read naturally
    explicit CString(std::u32string chars) : m_chars(std::move(chars)) {}
    CString(const char32_t* chars, int count) : m_chars(chars, static_cast<std::size_t>(count)) {}

    static CString FromUtf8(std::string_view bytes);
    // The length of the valid UTF-8 sequence at the start of bytes, or 0 when there is none
    // (overlong forms, surrogates and values beyond U+10FFFF are not valid).
    static std::size_t ValidUtf8Length(std::string_view bytes);
    std::string ToUtf8() const;
    // The length of ToUtf8() of these characters, without making it.
    static std::size_t Utf8Size(std::u32string_view chars);

    // Escaped raw bytes live in this range of code points.
    static constexpr char32_t kRawByteBase = 0xDC00;
    static constexpr bool IsRawByte(char32_t c) { return c >= 0xDC80 && c <= 0xDCFF; }
    static constexpr char32_t RawByte(unsigned char byte) { return kRawByteBase + byte; }

    int GetLength() const { return static_cast<int>(m_chars.size()); }
    bool IsEmpty() const { return m_chars.empty(); }
    void Empty() { m_chars.clear(); }

    char32_t GetAt(int index) const { return m_chars[static_cast<std::size_t>(index)]; }
    char32_t operator[](int index) const { return GetAt(index); }
    void SetAt(int index, char32_t c) { m_chars[static_cast<std::size_t>(index)] = c; }

    CString Left(int count) const;
    CString Right(int count) const;
    CString Mid(int first) const;
    CString Mid(int first, int count) const;

    int Find(const CString& text) const;
    int Find(char32_t c) const;

    void MakeLower();
    void MakeUpper();

    CString& operator+=(const CString& text)
    {
        m_chars += text.m_chars;
        return *this;
    }
    CString& operator+=(char32_t c)
    {
        m_chars += c;
        return *this;
    }
    void Append(const char32_t* chars, int count)
    {
        m_chars.append(chars, static_cast<std::size_t>(count));
    }

    const std::u32string& Chars() const { return m_chars; }
    const char32_t* Data() const { return m_chars.data(); }

    friend CString operator+(CString a, const CString& b) { return a += b; }
    friend CString operator+(CString a, char32_t b) { return a += b; }
    friend bool operator==(const CString& a, const CString& b) = default;
    friend auto operator<=>(const CString& a, const CString& b) = default;

    // range-for over the characters
    std::u32string::const_iterator begin() const { return m_chars.begin(); }
    std::u32string::const_iterator end() const { return m_chars.end(); }

private:
    std::u32string m_chars;
};

template <> struct std::hash<CString>
{
    std::size_t operator()(const CString& s) const noexcept
    {
        return std::hash<std::u32string>{}(s.Chars());
    }
};
