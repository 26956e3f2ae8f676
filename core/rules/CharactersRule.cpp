/*
 * Rewrites the characters of a name by Unicode normalization, accent removal, transliteration to
 * ASCII or replacement of what portable names may not hold. Apply sends the portable kind straight
 * to Portable, which works on the whole name; for the others it cuts the name at slashes and
 * surrogate values, and Transform handles the runs between. The helpers therefore rely on runs
 * without either. Rebuild makes the two transliterators whenever the kind or the German setting
 * changes, and Transliterate picks between them by the scripts in the run. Where ICU cannot
 * deliver a normalizer or transliterator, the text is left as it was.
 */
#include "rules/CharactersRule.h"

#include "rules/PortableNames.h"

#include <algorithm>
#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unordered_map>

namespace
{

using Text = std::u32string_view;

// Raw bytes and any other surrogate stay out of ICU, which would take them for U+FFFD.
bool IsKept(char32_t c)
{
    return c >= 0xD800 && c <= 0xDFFF;
}

// ICU strings are UTF-16, so a character above U+FFFF becomes two units here. The text must hold
// no surrogates, which Apply sees to.
icu::UnicodeString ToIcu(Text text)
{
    icu::UnicodeString s;
    for (const char32_t c : text)
        s.append(static_cast<UChar32>(c));
    return s;
}

std::u32string FromIcu(const icu::UnicodeString& s)
{
    std::u32string text;
    text.reserve(static_cast<std::size_t>(s.length()));
    for (int32_t i = 0; i < s.length();)
    {
        const UChar32 c = s.char32At(i);
        text += static_cast<char32_t>(c);
        // Steps over both units of a surrogate pair, so that a character above U+FFFF comes out as
        // one element and not as two.
        i += U16_LENGTH(c);
    }
    return text;
}

// The instance belongs to ICU and must not be deleted. It is null when ICU cannot load its data,
// so callers check it before use.
const icu::Normalizer2* Nfc()
{
    UErrorCode error = U_ZERO_ERROR;
    return icu::Normalizer2::getNFCInstance(error);
}

const icu::Normalizer2* Nfd()
{
    UErrorCode error = U_ZERO_ERROR;
    return icu::Normalizer2::getNFDInstance(error);
}

std::u32string Normalize(const icu::Normalizer2* form, Text text)
{
    if (!form)
        return std::u32string(text);
    UErrorCode error = U_ZERO_ERROR;
    const icu::UnicodeString done = form->normalize(ToIcu(text), error);
    return U_FAILURE(error) ? std::u32string(text) : FromIcu(done);
}

// Returns null when ICU cannot make the transliterator; the caller owns the result and has to
// allow for null.
std::unique_ptr<icu::Transliterator> MakeTransliterator(const char* id)
{
    UErrorCode error = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> made(icu::Transliterator::createInstance(
        icu::UnicodeString::fromUTF8(id), UTRANS_FORWARD, error));
    return U_FAILURE(error) ? nullptr : std::move(made);
}

// The accents that decomposition leaves as marks of their own.
bool IsAccent(char32_t c)
{
    // The blocks below also hold enclosing marks, such as the circle U+20DD, which are no accents
    // and stay. The ranges in turn leave out the non-spacing marks of single scripts, such as
    // Hebrew points.
    if (u_charType(static_cast<UChar32>(c)) != U_NON_SPACING_MARK)
        return false;
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
           (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x20D0 && c <= 0x20FF) ||
           (c >= 0xFE20 && c <= 0xFE2F);
}

// Marks change the letter itself in other scripts (Cyrillic й, kana が), so only these
// lose them.
bool LosesAccents(char32_t base)
{
    UErrorCode error = U_ZERO_ERROR;
    const UScriptCode script = uscript_getScript(static_cast<UChar32>(base), &error);
    return U_SUCCESS(error) && (script == USCRIPT_LATIN || script == USCRIPT_GREEK);
}

// Latin letters that have no decomposition but one plain letter (ø, ł, đ, ħ, ı), as ICU's
// Latin-ASCII gives them; those it writes with two (ß, æ, þ) are not accented letters.
const std::unordered_map<char32_t, char32_t>& PlainLetters()
{
    // Built on the first call and shared by all threads after that, as a local static is
    // initialized only once. If ICU fails here the table stays empty, and these letters are then
    // kept.
    static const std::unordered_map<char32_t, char32_t> table = []
    {
        std::unordered_map<char32_t, char32_t> letters;
        const std::unique_ptr<icu::Transliterator> ascii = MakeTransliterator("Latin-ASCII");
        const icu::Normalizer2* nfd = Nfd();
        if (!ascii || !nfd)
            return letters;
        const std::pair<char32_t, char32_t> ranges[] = {
            {0x00C0, 0x024F}, {0x1E00, 0x1EFF}, {0x2C60, 0x2C7F}, {0xA720, 0xA7FF}};
        for (const auto& [first, last] : ranges)
            for (char32_t c = first; c <= last; ++c)
            {
                const auto ch = static_cast<UChar32>(c);
                UErrorCode error = U_ZERO_ERROR;
                icu::UnicodeString decomposition;
                // A letter with a decomposition, such as é, needs no entry, since RemoveAccents
                // takes it apart itself. The alphabetic test drops signs within the ranges, such
                // as the multiplication sign U+00D7.
                if (!u_isalpha(ch) || nfd->getDecomposition(ch, decomposition) ||
                    uscript_getScript(ch, &error) != USCRIPT_LATIN)
                    continue;
                icu::UnicodeString s(ch);
                ascii->transliterate(s);
                if (s.length() == 1 && s[0] < 0x80 && u_isalpha(s[0]))
                    letters.emplace(c, static_cast<char32_t>(s[0]));
            }
        return letters;
    }();
    return table;
}

// Latin letters, and what belongs to no script or to the one before it.
bool IsLatin(Text text)
{
    return std::all_of(
        text.begin(), text.end(),
        [](char32_t c)
        {
            if (c < 0x80)
                return true;
            UErrorCode error = U_ZERO_ERROR;
            const UScriptCode script = uscript_getScript(static_cast<UChar32>(c), &error);
            return U_SUCCESS(error) && (script == USCRIPT_LATIN || script == USCRIPT_COMMON ||
                                        script == USCRIPT_INHERITED);
        });
}

bool IsAscii(Text text)
{
    return std::all_of(text.begin(), text.end(), [](char32_t c) { return c < 0x80; });
}

} // namespace

CCharactersRule::CCharactersRule(CharactersKind kind, bool german, const CString& replacement)
    : m_nKind(kind), m_bGerman(german), m_strReplacement(replacement)
{
    Rebuild();
}

// Each copy gets transliterators of its own, since one object may not be used by two threads at
// once. Cloning also spares the copy a slow Rebuild.
CCharactersRule::CCharactersRule(const CCharactersRule& other)
    : CRule(other), m_nKind(other.m_nKind), m_bGerman(other.m_bGerman),
      m_strReplacement(other.m_strReplacement),
      m_pAscii(other.m_pAscii ? other.m_pAscii->clone() : nullptr),
      m_pLatinAscii(other.m_pLatinAscii ? other.m_pLatinAscii->clone() : nullptr)
{
}

CCharactersRule& CCharactersRule::operator=(const CCharactersRule& other)
{
    if (this != &other)
    {
        m_nKind = other.m_nKind;
        m_bGerman = other.m_bGerman;
        m_strReplacement = other.m_strReplacement;
        m_pAscii.reset(other.m_pAscii ? other.m_pAscii->clone() : nullptr);
        m_pLatinAscii.reset(other.m_pLatinAscii ? other.m_pLatinAscii->clone() : nullptr);
    }
    return *this;
}

// Defined here because the header only declares Transliterator, and unique_ptr needs the complete
// type to delete it.
CCharactersRule::~CCharactersRule() = default;

void CCharactersRule::Set(CharactersKind kind, bool german, const CString& replacement)
{
    // Compared before the members are overwritten. The replacement is left out, as no
    // transliterator depends on it.
    const bool same = kind == m_nKind && german == m_bGerman;
    m_nKind = kind;
    m_bGerman = german;
    m_strReplacement = replacement;
    // The page sets its rule at every change; making a transliterator takes a while.
    if (!same)
        Rebuild();
}

void CCharactersRule::Rebuild()
{
    m_pAscii.reset();
    m_pLatinAscii.reset();
    if (m_nKind != CharsAscii)
        return;
    // The German rules have to come before Latin-ASCII, which would otherwise take the umlauts
    // first: "Jäger" becomes "Jaeger" with them and "Jager" without.
    m_pAscii = MakeTransliterator(m_bGerman ? "Any-Latin; de-ASCII; Latin-ASCII"
                                            : "Any-Latin; Latin-ASCII");
    m_pLatinAscii = MakeTransliterator(m_bGerman ? "de-ASCII; Latin-ASCII" : "Latin-ASCII");
}

bool CCharactersRule::IsPortableReplacement(const CString& replacement)
{
    // Has to come first, as the next step reads the first character.
    if (replacement.IsEmpty())
        return true;
    const char32_t c = replacement[0];
    // A dot or a space is turned down because Portable strips both from the end of a part, so a
    // replacement put there would vanish again.
    return replacement.GetLength() == 1 && !IsRefusedOnFat(c) && !IsKept(c) && c != U'.' &&
           c != U' ';
}

CString CCharactersRule::Describe() const
{
    switch (m_nKind)
    {
    case CharsCompose:
        return "Compose (NFC)";
    case CharsDecompose:
        return "Decompose (NFD)";
    case CharsRemoveAccents:
        return "Remove accents";
    case CharsAscii:
        return m_bGerman ? "Plain ASCII (German)" : "Plain ASCII";
    case CharsPortable:
        return m_strReplacement.IsEmpty()
                   ? CString("Portable names (refused characters removed)")
                   : "Portable names (\"" + m_strReplacement + "\" for refused characters)";
    default:
        return {};
    }
}

CString CCharactersRule::Apply(const CString& name) const
{
    const Text text = name.Chars();
    // Comes before the ASCII shortcut, because this kind changes plain ASCII too, such as a
    // question mark or a dot at the end.
    if (m_nKind == CharsPortable)
        return CString(Portable(text));
    // Most names are ASCII, which none of the others change.
    if (IsAscii(text))
        return name;
    std::u32string result;
    result.reserve(text.size());
    std::size_t at = 0;
    // Each pass transforms one run and then copies the character that ended it. For "é/à" these
    // are the run "é", the slash, and the run "à" in a second pass; two separators in a row just
    // give an empty run, which is skipped.
    while (at < text.size())
    {
        std::size_t end = at;
        while (end < text.size() && !IsKept(text[end]) && text[end] != U'/')
            ++end;
        if (end > at)
            result += Transform(text.substr(at, end - at));
        if (end < text.size())
            result += text[end++];
        at = end;
    }
    return CString(std::move(result));
}

std::u32string CCharactersRule::Transform(Text run) const
{
    switch (m_nKind)
    {
    case CharsCompose:
        return Normalize(Nfc(), run);
    case CharsDecompose:
        return Normalize(Nfd(), run);
    case CharsRemoveAccents:
        return RemoveAccents(run);
    case CharsAscii:
        return Transliterate(run);
    default:
        return std::u32string(run);
    }
}

std::u32string CCharactersRule::Transliterate(Text run) const
{
    if (!m_pAscii || !m_pLatinAscii)
        return std::u32string(run);
    icu::Transliterator& ascii = IsLatin(run) ? *m_pLatinAscii : *m_pAscii;
    icu::UnicodeString s = ToIcu(run);
    ascii.transliterate(s);
    std::u32string done = FromIcu(s);
    // The run came in without a slash, so one found here can only stem from another character.
    // Most runs end here, and only the rest pay for the character-by-character search below.
    if (done.find(U'/') == std::u32string::npos)
        return done;
    // A fraction slash or a full-width solidus would become a separator and move the file:
    // those characters stay as they are, and the text between them is written as before.
    done.clear();
    std::size_t from = 0;
    // Runs one step past the end, so that the last piece is written too. With a full-width solidus
    // between é and ü, the solidus at 1 closes the piece "é", written "e", and is copied itself;
    // the pass at 3 then writes "ü" as "u".
    for (std::size_t i = 0; i <= run.size(); ++i)
    {
        if (i < run.size())
        {
            if (run[i] < 0x80)
                continue;
            // Tried alone to see whether this very character yields a slash. The result is thrown
            // away, as the text is transliterated by whole pieces, where neighbouring characters
            // can count.
            icu::UnicodeString one(static_cast<UChar32>(run[i]));
            ascii.transliterate(one);
            if (FromIcu(one).find(U'/') == std::u32string::npos)
                continue;
        }
        icu::UnicodeString piece = ToIcu(run.substr(from, i - from));
        ascii.transliterate(piece);
        done += FromIcu(piece);
        if (i < run.size())
            done += run[i];
        from = i + 1;
    }
    return done;
}

// Works on each piece that normalization may treat alone: a piece whose accents go is
// written composed again, or decomposed where it came so; any other keeps its code points.
std::u32string CCharactersRule::RemoveAccents(Text run) const
{
    const icu::Normalizer2* nfd = Nfd();
    if (!nfd)
        return std::u32string(run);
    const auto& plain = PlainLetters();
    std::u32string result;
    result.reserve(run.size());
    std::size_t at = 0;
    while (at < run.size())
    {
        // Starts one past the piece's first character, so each pass moves on even if the run opens
        // with a mark. The letter e followed by U+0301 forms a single piece.
        std::size_t end = at + 1;
        while (end < run.size() && !nfd->hasBoundaryBefore(static_cast<UChar32>(run[end])))
            ++end;
        const Text piece = run.substr(at, end - at);
        at = end;
        const std::u32string decomposed = Normalize(nfd, piece);
        // The first character decides for the whole piece: й decomposes into и and a breve, but и
        // is Cyrillic, so the piece is copied as it came.
        if (decomposed.empty() || !LosesAccents(decomposed[0]))
        {
            result += piece;
            continue;
        }
        std::u32string bare;
        for (const char32_t c : decomposed)
        {
            if (IsAccent(c))
                continue;
            // Looked up after decomposition, so that a letter with both an accent and a stroke
            // loses both: ǿ splits into ø and U+0301, the mark is dropped and ø becomes o.
            const auto found = plain.find(c);
            bare += found == plain.end() ? c : found->second;
        }
        // Nothing was removed, so the original characters are kept even where decomposing changed
        // them: the Kelvin sign U+212A decomposes into K but stays the Kelvin sign.
        if (bare == decomposed)
            result += piece;
        else
            result += decomposed == piece ? bare : Normalize(Nfc(), bare);
    }
    return result;
}

// Each part between slashes is a name of its own; "." and ".." stay.
std::u32string CCharactersRule::Portable(Text name) const
{
    std::u32string result;
    result.reserve(name.size());
    std::size_t at = 0;
    for (;;)
    {
        // Without a further slash the part reaches to the end of the name, which is also what ends
        // the loop. A name ending in a slash gets one last empty part, so "a/" keeps its slash.
        const std::size_t slash = std::min(name.find(U'/', at), name.size());
        const Text part = name.substr(at, slash - at);
        if (part == U"." || part == U"..")
            result += part;
        else
        {
            std::u32string portable;
            for (const char32_t c : part)
                portable += IsRefusedOnFat(c) ? m_strReplacement.Chars() : std::u32string(1, c);
            // Comes after the replacement, since removing a refused character can bare a dot: with
            // an empty replacement "a.?" becomes "a." and then "a".
            while (EndsInDotOrSpace(portable))
                portable.pop_back();
            // Checked last, on the text as it will be written, because the steps above can turn a
            // part into a device name. The underscore goes right behind that name and ahead of any
            // extension: with a length of 3, "CON.txt" becomes "CON_.txt".
            if (const int device = ReservedDeviceLength(portable); device > 0)
                portable.insert(static_cast<std::size_t>(device), 1, U'_');
            result += portable;
        }
        if (slash == name.size())
            return result;
        result += U'/';
        at = slash + 1;
    }
}

// Goes through the copy constructor, so a worker's clone shares no transliterator with this rule.
std::unique_ptr<CRule> CCharactersRule::Clone() const
{
    return std::make_unique<CCharactersRule>(*this);
}
