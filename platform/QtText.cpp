/*
 * Converts between the 32-bit characters of a CString and the UTF-16 of a QString. What UTF-16
 * cannot express becomes U+FFFD, so such a text does not survive the way there and back.
 */
#include "platform/QtText.h"

QString ToQString(const CString& text)
{
    QString out;
    out.reserve(text.GetLength());
    for (char32_t c : text)
    {
        if (CString::IsRawByte(c) || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
            c = 0xFFFD;
        if (c >= 0x10000)
        {
            // Beyond 0xFFFF a character takes two units: U+1F600 becomes D83D DE00.
            const char16_t pair[2] = {QChar::highSurrogate(c), QChar::lowSurrogate(c)};
            out.append(QStringView(pair, 2));
        }
        else
            out.append(QChar(static_cast<char16_t>(c)));
    }
    return out;
}

CString FromQString(const QString& text)
{
    std::u32string chars;
    chars.reserve(static_cast<std::size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i)
    {
        const QChar c = text.at(i);
        // A pair counts as one character; the length is tested first, as a high half may end the
        // text.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
        {
            chars += static_cast<char32_t>(QChar::surrogateToUcs4(c, text.at(i + 1)));
            ++i;
        }
        else if (c.isSurrogate())
            chars += U'\uFFFD';
        else
            chars += static_cast<char32_t>(c.unicode());
    }
    return CString(std::move(chars));
}
