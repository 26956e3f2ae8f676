/*
 * Converts text between the core's code points and Qt's UTF-16, one character at a time in each
 * direction; whatever has no valid UTF-16 form becomes U+FFFD, so a round trip does not restore
 * it.
 */
#include "widgets/QtText.h"

QString ToQString(const CString& text)
{
    // The buffer below is allocated uninitialized, so this count must match what the second loop
    // writes: both use the same test for pairs. U+1F600 counts two units, a value above 0x10FFFF
    // one.
    qsizetype units = 0;
    for (char32_t c : text)
        units += (c >= 0x10000 && c <= 0x10FFFF) ? 2 : 1;
    QString out(units, Qt::Uninitialized);
    QChar* at = out.data();
    for (char32_t c : text)
    {
        if (c >= 0x10000 && c <= 0x10FFFF)
        {
            *at++ = QChar(QChar::highSurrogate(c));
            *at++ = QChar(QChar::lowSurrogate(c));
        }
        else if (c >= 0xD800 && c <= 0xDFFF)
            *at++ = QChar(QChar::ReplacementCharacter); // raw bytes and stray surrogates
        else if (c > 0x10FFFF)
            *at++ = QChar(QChar::ReplacementCharacter);
        else
            *at++ = QChar(static_cast<char16_t>(c));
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
        // The bound check keeps a high surrogate at the very end from reading past the text; it
        // becomes U+FFFD instead.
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
