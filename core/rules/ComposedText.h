#pragma once

#include "text/CString.h"

#include <cstddef>
#include <string>
#include <vector>

// Where a replace put its text: [m_nFrom, m_nTo) of the text it searched became
// [m_nResultFrom, m_nResultTo) of its result.
struct ReplacedSpan
{
    std::size_t m_nFrom;
    std::size_t m_nTo;
    std::size_t m_nResultFrom;
    std::size_t m_nResultTo;
};

// A name in its composed form (NFC), so that é matches é however either is stored, and the
// way back: each piece that normalization treats alone and no replacement touches is given
// back with its own code points. Bytes that are not UTF-8 are pieces of their own, kept.
class CComposedText
{
public:
    explicit CComposedText(const CString& name);

    // Whether the composed form differs from the name at all.
    bool Changed() const { return m_bChanged; }
    const CString& Text() const { return m_bChanged ? m_composed : m_name; }
    // The name after a replace that turned Text() into `result` at `spans`, in order.
    CString Restore(const std::u32string& result, const std::vector<ReplacedSpan>& spans) const;

    static CString Compose(const CString& text);

private:
    struct Piece
    {
        std::size_t m_nFrom; // in the name
        std::size_t m_nTo;
        std::size_t m_nComposedTo; // where it ends in the composed form
    };

    // The composed text from..to, each piece in it whole given as the name has it.
    void AppendOriginal(std::u32string& out, std::size_t from, std::size_t to) const;

    const CString& m_name;
    CString m_composed; // only where it differs
    std::vector<Piece> m_pieces;
    bool m_bChanged = false;
};
