/*
 * Escapes single fields so that they hold neither tabs nor line breaks, and joins or splits lines
 * at tabs. Writing escapes first and joins after; reading has to split first and unescape each
 * piece, since an unescaped name may itself contain a tab.
 */
#include "journal/JournalText.h"

#include "text/CString.h"
#include "files/UriList.h"

void AppendEscaped(std::string* out, std::string_view bytes)
{
    static const char kHex[] = "0123456789ABCDEF";
    for (std::size_t at = 0; at < bytes.size();)
    {
        // Runs of plain characters, most of a name, go in at once.
        std::size_t plain = at;
        // Whether char is signed or not, bytes from 0x80 up fail one of these two comparisons and
        // leave the run.
        while (plain < bytes.size() && bytes[plain] >= 0x20 && bytes[plain] < 0x7F &&
               bytes[plain] != '\\')
            ++plain;
        out->append(bytes.substr(at, plain - at));
        at = plain;
        if (at == bytes.size())
            break;
        const auto b = static_cast<unsigned char>(bytes[at]);
        if (b == '\\')
        {
            *out += "\\\\";
            ++at;
            continue;
        }
        // A whole multi-byte character is copied at once; length 0 sends the byte on to \xHH, so a
        // tab becomes \x09 and a stray 0xFF becomes \xFF.
        if (const std::size_t length = b >= 0x80 ? CString::ValidUtf8Length(bytes.substr(at)) : 0)
        {
            out->append(bytes.substr(at, length));
            at += length;
            continue;
        }
        *out += "\\x";
        *out += kHex[b >> 4];
        *out += kHex[b & 0xF];
        ++at;
    }
}

std::string EscapeField(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    AppendEscaped(&out, bytes);
    return out;
}

std::optional<std::string> UnescapeField(std::string_view field)
{
    std::string out;
    out.reserve(field.size());
    for (std::size_t at = 0; at < field.size(); ++at)
    {
        const char c = field[at];
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return std::nullopt; // never written so: the line is damaged
        if (c != '\\')
        {
            out += c;
            continue;
        }
        if (at + 1 < field.size() && field[at + 1] == '\\')
        {
            out += '\\';
            ++at;
            continue;
        }
        // Both digits must be inside the field. For \x09 the values 0 and 9 give byte 9; at moves
        // on by 3 here and by 1 in the loop.
        if (at + 3 < field.size() && field[at + 1] == 'x')
        {
            const int high = HexValue(field[at + 2]);
            const int low = HexValue(field[at + 3]);
            if (high >= 0 && low >= 0)
            {
                out += static_cast<char>(high * 16 + low);
                at += 3;
                continue;
            }
        }
        return std::nullopt;
    }
    return out;
}

std::string JoinFields(const std::vector<std::string>& fields)
{
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i)
    {
        if (i > 0)
            line += '\t';
        line += fields[i];
    }
    return line;
}

std::vector<std::string_view> SplitFields(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;)
    {
        const std::size_t tab = line.find('\t', start);
        // The pieces are views into line, which must outlive them. Empty fields are kept: an empty
        // line gives one, and two tabs in a row give an empty one between them.
        fields.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
        if (tab == std::string_view::npos)
            return fields;
        start = tab + 1;
    }
}
