#include "rules/ComposedText.h"

#include <algorithm>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>

namespace
{

const icu::Normalizer2* Nfc()
{
    UErrorCode error = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(error);
    return U_SUCCESS(error) ? nfc : nullptr;
}

bool IsSurrogate(char32_t c)
{
    return c >= 0xD800 && c <= 0xDFFF;
}

// Below U+0300 nothing composes or decomposes; above, a character with a boundary before it
// (no accent, nothing that combines with what stands before) that is composed already is a
// piece of its own that stays as it is. Most names are one or the other whole.
bool IsSurelyComposed(const std::u32string& text, const icu::Normalizer2& nfc)
{
    // All below U+0200 as one test that the compiler runs over many at a time.
    char32_t bits = 0;
    for (const char32_t c : text)
        bits |= c;
    if (bits < 0x200)
        return true;
    return std::all_of(text.begin(), text.end(),
                       [&nfc](char32_t c)
                       {
                           if (c < 0x300)
                               return true;
                           // A boundary before: an OHM SIGN has one, and it still changes.
                           const auto ch = static_cast<UChar32>(c);
                           return nfc.hasBoundaryBefore(ch) &&
                                  (nfc.isInert(ch) ||
                                   u_getIntPropertyValue(ch, UCHAR_NFC_QUICK_CHECK) == UNORM_YES);
                       });
}

std::u32string Normalize(const icu::Normalizer2& nfc, std::u32string_view piece)
{
    icu::UnicodeString s;
    for (const char32_t c : piece)
        s.append(static_cast<UChar32>(c));
    UErrorCode error = U_ZERO_ERROR;
    const icu::UnicodeString done = nfc.normalize(s, error);
    if (U_FAILURE(error))
        return std::u32string(piece);
    std::u32string out;
    for (int32_t i = 0; i < done.length();)
    {
        const UChar32 c = done.char32At(i);
        out += static_cast<char32_t>(c);
        i += U16_LENGTH(c);
    }
    return out;
}

} // namespace

CComposedText::CComposedText(const CString& name) : m_name(name)
{
    const std::u32string& chars = name.Chars();
    static const icu::Normalizer2* const nfc = Nfc();
    if (!nfc || IsSurelyComposed(chars, *nfc))
        return;
    std::u32string composed;
    composed.reserve(chars.size());
    std::size_t at = 0;
    while (at < chars.size())
    {
        std::size_t end = at + 1;
        if (!IsSurrogate(chars[at]))
            while (end < chars.size() && !IsSurrogate(chars[end]) &&
                   !nfc->hasBoundaryBefore(static_cast<UChar32>(chars[end])))
                ++end;
        const std::u32string_view piece(chars.data() + at, end - at);
        if (IsSurrogate(chars[at]) ||
            (piece.size() == 1 && u_getIntPropertyValue(static_cast<UChar32>(piece[0]),
                                                        UCHAR_NFC_QUICK_CHECK) == UNORM_YES))
            composed += piece;
        else
        {
            const std::u32string done = Normalize(*nfc, piece);
            m_bChanged = m_bChanged || done != piece;
            composed += done;
        }
        m_pieces.push_back({at, end, composed.size()});
        at = end;
    }
    if (m_bChanged)
        m_composed = CString(std::move(composed));
}

CString CComposedText::Compose(const CString& text)
{
    const CComposedText composed(text);
    return composed.Changed() ? composed.m_composed : text;
}

void CComposedText::AppendOriginal(std::u32string& out, std::size_t from, std::size_t to) const
{
    const std::u32string& composed = m_composed.Chars();
    // The first piece that ends after `from`.
    auto piece =
        std::upper_bound(m_pieces.begin(), m_pieces.end(), from,
                         [](std::size_t at, const Piece& p) { return at < p.m_nComposedTo; });
    while (from < to && piece != m_pieces.end())
    {
        const std::size_t pieceFrom =
            piece == m_pieces.begin() ? 0 : std::prev(piece)->m_nComposedTo;
        const std::size_t end = std::min(to, piece->m_nComposedTo);
        if (from == pieceFrom && end == piece->m_nComposedTo)
            out.append(m_name.Chars(), piece->m_nFrom, piece->m_nTo - piece->m_nFrom);
        else // cut by a replacement: what is left of it, composed
            out.append(composed, from, end - from);
        from = end;
        ++piece;
    }
}

CString CComposedText::Restore(const std::u32string& result,
                               const std::vector<ReplacedSpan>& spans) const
{
    if (!m_bChanged)
        return CString(result);
    std::u32string out;
    out.reserve(result.size() + m_name.Chars().size());
    std::size_t at = 0;
    for (const ReplacedSpan& span : spans)
    {
        AppendOriginal(out, at, span.m_nFrom);
        out.append(result, span.m_nResultFrom, span.m_nResultTo - span.m_nResultFrom);
        at = span.m_nTo;
    }
    AppendOriginal(out, at, m_composed.Chars().size());
    return CString(std::move(out));
}
