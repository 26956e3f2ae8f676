#pragma once

#include "rules/Rule.h"

#include <memory>
#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class Transliterator;
U_NAMESPACE_END

enum CharactersKind
{
    CharsCompose = 0,       // NFC
    CharsDecompose = 1,     // NFD
    CharsRemoveAccents = 2, // é to e, ø to o; letters without a plain form kept
    CharsAscii = 3,         // ICU's Any-Latin; Latin-ASCII, or the German rules before it
    CharsPortable = 4,      // what Windows, FAT and exFAT refuse replaced or removed
};

// Changes how the characters of a name are written. Bytes that are not UTF-8 are kept as
// they are by every kind, and so is every '/': a rule never makes a path of another depth.
// Not thread-safe on one rule (the transliterator); each worker applies its own clone.
class CCharactersRule : public CRule
{
public:
    CCharactersRule(CharactersKind kind, bool german, const CString& replacement);
    CCharactersRule(const CCharactersRule& other);
    CCharactersRule& operator=(const CCharactersRule& other);
    ~CCharactersRule() override;

    void Set(CharactersKind kind, bool german, const CString& replacement);

    CString Describe() const override;
    CString Apply(const CString& name) const override;
    std::unique_ptr<CRule> Clone() const override;

    CharactersKind GetKind() const { return static_cast<CharactersKind>(m_nKind); }
    bool IsGerman() const { return m_bGerman; }
    // What Portable names puts in place of a refused character; empty: they are removed.
    const CString& GetReplacement() const { return m_strReplacement; }

    // Empty, or one character that Windows, FAT and exFAT accept and that a name may end
    // in: anything else would leave the names as unportable as before.
    static bool IsPortableReplacement(const CString& replacement);

private:
    void Rebuild();
    std::u32string Transform(std::u32string_view run) const;
    std::u32string Transliterate(std::u32string_view run) const;
    std::u32string RemoveAccents(std::u32string_view run) const;
    std::u32string Portable(std::u32string_view name) const;

    int m_nKind;
    bool m_bGerman;
    CString m_strReplacement;
    std::unique_ptr<icu::Transliterator> m_pAscii; // only for CharsAscii
    // The same for text that holds no other script, which Any-Latin leaves alone: it takes
    // a lock of ICU's for every piece it looks at, which workers would wait on.
    std::unique_ptr<icu::Transliterator> m_pLatinAscii;
};
