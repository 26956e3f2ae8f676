#include "names/NameList.h"

#include "files/SaveFile.h"
#include "journal/JournalText.h"
#include "parallel/RunInChunks.h"
#include "rename/RenamePlan.h"
#include "rules/JsonText.h"
#include "text/PackedText.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace
{

constexpr std::string_view kHeadOld = "Old path";
constexpr std::string_view kHeadNew = "New path";

// A field read from the file; quoted marks one whose raw line breaks and tabs are its own
// (a CSV field in quotes), which the escaping would otherwise refuse.
struct Field
{
    std::string m_strBytes;
    bool m_bQuoted = false;
};

struct Record
{
    std::vector<Field> m_fields;
    std::uint32_t m_nLine = 0;
};

std::string LineText(std::uint32_t line)
{
    return "line " + std::to_string(line);
}

std::string ColumnsError(std::uint32_t line, std::size_t columns)
{
    return LineText(line) + " has " + std::to_string(columns) +
           " columns; a list has one (the new names) or two (old path and new name)";
}

std::string MixedError(std::uint32_t twoColumns, std::uint32_t oneColumn)
{
    return LineText(twoColumns) + " has two columns, and " + LineText(oneColumn) + " one";
}

std::string EscapeError(std::uint32_t line)
{
    return LineText(line) +
           " holds a backslash or a control character that is not written as the history's "
           "tables write them (\\\\ for a backslash, \\xHH for any byte)";
}

// A list's texts as CStringList packs them, made as they are read.
struct PackedTexts
{
    std::string m_bytes;
    std::vector<std::size_t> m_ends;

    CStringList Take() { return CStringList::FromPacked(std::move(m_bytes), std::move(m_ends)); }
};

// Most fields are plain ASCII, whose packed form is their bytes.
bool IsPlainAscii(std::string_view bytes)
{
    for (const char c : bytes)
        if (c < 0x20 || c == 0x7F || c == '\\')
            return false;
    return true;
}

bool AddField(PackedTexts* to, std::string_view bytes, std::uint32_t line, std::string* error)
{
    if (IsPlainAscii(bytes))
        to->m_bytes += bytes;
    else
    {
        const std::optional<std::string> unescaped = UnescapeField(bytes);
        if (!unescaped)
        {
            *error = EscapeError(line);
            return false;
        }
        PackText(to->m_bytes, CString::FromUtf8(*unescaped));
    }
    to->m_ends.push_back(to->m_bytes.size());
    return true;
}

// What one stretch of whole lines of a list parses to; the stretches are joined in order.
struct TabsPart
{
    PackedTexts m_names;
    PackedTexts m_oldPaths;
    std::vector<std::uint32_t> m_lines;
    std::string m_strError; // the first fault of the stretch, when it has one
};

// The lines of text [from, to), which start at line `line` + 1; two columns or one as the
// whole list has them.
void ParseTabLines(std::string_view text, std::size_t from, std::size_t to, std::uint32_t line,
                   bool twoColumns, std::uint32_t firstTabLine, TabsPart* part)
{
    std::string* const error = &part->m_strError;
    for (std::size_t at = from; at < to;)
    {
        std::size_t end = text.find('\n', at);
        const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view bytes = text.substr(at, end - at);
        at = next;
        ++line;
        if (!bytes.empty() && bytes.back() == '\r')
            bytes.remove_suffix(1);
        if (line == 1 && bytes.size() == kHeadOld.size() + 1 + kHeadNew.size() &&
            bytes.starts_with(kHeadOld) && bytes[kHeadOld.size()] == '\t' &&
            bytes.ends_with(kHeadNew))
            continue;
        if (!twoColumns)
        {
            if (!AddField(&part->m_names, bytes, line, error))
                return;
            part->m_lines.push_back(line);
            continue;
        }
        if (bytes.empty())
            continue; // an empty line of a table names nothing, nor holds a place
        const std::size_t tab = bytes.find('\t');
        if (tab == std::string_view::npos)
        {
            *error = MixedError(firstTabLine, line);
            return;
        }
        if (bytes.find('\t', tab + 1) != std::string_view::npos)
        {
            *error = ColumnsError(line, SplitFields(bytes).size());
            return;
        }
        if (tab == 0)
        {
            *error = LineText(line) + " has a new name but no old path";
            return;
        }
        if (!AddField(&part->m_oldPaths, bytes.substr(0, tab), line, error) ||
            !AddField(&part->m_names, bytes.substr(tab + 1), line, error))
            return;
        part->m_lines.push_back(line);
    }
}

// The parts' texts in one list, copied on the workers.
CStringList JoinTexts(std::vector<TabsPart>& parts, PackedTexts TabsPart::*texts,
                      const NameListWork& work)
{
    std::vector<std::size_t> byteAt(parts.size() + 1, 0);
    std::vector<std::size_t> textAt(parts.size() + 1, 0);
    for (std::size_t i = 0; i < parts.size(); ++i)
    {
        byteAt[i + 1] = byteAt[i] + (parts[i].*texts).m_bytes.size();
        textAt[i + 1] = textAt[i] + (parts[i].*texts).m_ends.size();
    }
    if (parts.size() == 1)
        return (parts[0].*texts).Take();
    std::string bytes(byteAt.back(), '\0');
    std::vector<std::size_t> ends(textAt.back());
    RunInChunks(parts.size(), 1, work.m_nWorkers, {},
                [&](int, std::size_t first, std::size_t last)
                {
                    for (std::size_t i = first; i < last; ++i)
                    {
                        PackedTexts& part = parts[i].*texts;
                        std::copy(part.m_bytes.begin(), part.m_bytes.end(),
                                  bytes.begin() + static_cast<std::ptrdiff_t>(byteAt[i]));
                        for (std::size_t j = 0; j < part.m_ends.size(); ++j)
                            ends[textAt[i] + j] = byteAt[i] + part.m_ends[j];
                        part = {};
                    }
                });
    return CStringList::FromPacked(std::move(bytes), std::move(ends));
}

// A list split at line feeds, a CR before one dropped, and its fields at tabs, which no
// escaped field holds: a raw tab anywhere makes it a list of two columns. Stretches of whole
// lines are parsed on the workers, each from its own first line; the first fault in the
// list's order is the one told.
bool ParseTabs(std::string_view text, NameList* list, std::string* error, const NameListWork& work)
{
    const std::size_t firstTab = text.find('\t');
    list->m_bTwoColumns = firstTab != std::string_view::npos;
    const auto firstTabLine =
        list->m_bTwoColumns
            ? static_cast<std::uint32_t>(
                  std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(firstTab),
                             '\n') +
                  1)
            : 0;

    // Each stretch ends after a line feed, or with the text.
    const std::size_t chunkBytes = std::max<std::size_t>(1, work.m_nChunkBytes);
    std::vector<std::size_t> starts{0};
    while (starts.back() < text.size())
    {
        const std::size_t want = starts.back() + chunkBytes;
        const std::size_t feed =
            want >= text.size() ? std::string_view::npos : text.find('\n', want - 1);
        starts.push_back(feed == std::string_view::npos ? text.size() : feed + 1);
    }
    const std::size_t count = starts.size() - 1;
    std::vector<std::uint32_t> firstLine(count + 1, 0);
    std::vector<TabsPart> parts(std::max<std::size_t>(1, count));
    RunInChunks(count, 1, work.m_nWorkers, {},
                [&](int, std::size_t first, std::size_t last)
                {
                    for (std::size_t i = first; i < last; ++i)
                        firstLine[i + 1] = static_cast<std::uint32_t>(std::count(
                            text.begin() + static_cast<std::ptrdiff_t>(starts[i]),
                            text.begin() + static_cast<std::ptrdiff_t>(starts[i + 1]), '\n'));
                });
    for (std::size_t i = 0; i < count; ++i)
        firstLine[i + 1] += firstLine[i];
    RunInChunks(count, 1, work.m_nWorkers, {},
                [&](int, std::size_t first, std::size_t last)
                {
                    for (std::size_t i = first; i < last; ++i)
                    {
                        TabsPart& part = parts[i];
                        const std::size_t span = starts[i + 1] - starts[i];
                        part.m_names.m_bytes.reserve(span);
                        if (list->m_bTwoColumns)
                            part.m_oldPaths.m_bytes.reserve(span);
                        ParseTabLines(text, starts[i], starts[i + 1], firstLine[i],
                                      list->m_bTwoColumns, firstTabLine, &part);
                    }
                });
    for (const TabsPart& part : parts)
        if (!part.m_strError.empty())
        {
            *error = part.m_strError;
            return false;
        }
    std::size_t entries = 0;
    for (const TabsPart& part : parts)
        entries += part.m_lines.size();
    list->m_lines.reserve(entries);
    for (const TabsPart& part : parts)
        list->m_lines.insert(list->m_lines.end(), part.m_lines.begin(), part.m_lines.end());
    list->m_newNames = JoinTexts(parts, &TabsPart::m_names, work);
    list->m_oldPaths = JoinTexts(parts, &TabsPart::m_oldPaths, work);
    return true;
}

// The escaping of the history's tables undone; raw characters that a CSV field in quotes
// holds are its own.
std::optional<std::string> Unescape(const Field& field)
{
    if (!field.m_bQuoted)
        return UnescapeField(field.m_strBytes);
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = 0; at <= field.m_strBytes.size(); ++at)
    {
        const bool end = at == field.m_strBytes.size();
        const auto c = end ? 0 : static_cast<unsigned char>(field.m_strBytes[at]);
        if (!end && c >= 0x20 && c != 0x7F)
            continue;
        const std::optional<std::string> part =
            UnescapeField(std::string_view(field.m_strBytes).substr(from, at - from));
        if (!part)
            return std::nullopt;
        out += *part;
        if (!end)
            out += static_cast<char>(c);
        from = at + 1;
    }
    return out;
}

bool CsvRecords(std::string_view text, std::vector<Record>* records, std::string* error)
{
    std::uint32_t line = 1;
    std::size_t at = 0;
    while (at < text.size())
    {
        Record record;
        record.m_nLine = line;
        // An empty line is a record without fields, as in a list of one column.
        const bool empty = text[at] == '\n' || text.substr(at, 2) == "\r\n";
        while (!empty)
        {
            Field field;
            if (at < text.size() && text[at] == '"')
            {
                field.m_bQuoted = true;
                const std::uint32_t opened = line;
                ++at;
                for (;;)
                {
                    if (at >= text.size())
                    {
                        *error = LineText(opened) + " opens a quoted field that is never closed";
                        return false;
                    }
                    if (text[at] == '"')
                    {
                        if (at + 1 < text.size() && text[at + 1] == '"')
                        {
                            field.m_strBytes += '"';
                            at += 2;
                            continue;
                        }
                        ++at;
                        break;
                    }
                    line += text[at] == '\n' ? 1 : 0;
                    field.m_strBytes += text[at++];
                }
                if (at < text.size() && text[at] != ',' && text[at] != '\n' &&
                    text.substr(at, 2) != "\r\n")
                {
                    *error = LineText(line) + " has text after the closing quote of a field";
                    return false;
                }
            }
            else
            {
                const std::size_t end = std::min(text.find_first_of(",\n", at), text.size());
                std::string_view bytes = text.substr(at, end - at);
                if (end < text.size() && text[end] == '\n' && !bytes.empty() &&
                    bytes.back() == '\r')
                    bytes.remove_suffix(1);
                field.m_strBytes = bytes;
                at = end;
                if (at < text.size() && text[at] == '\n' && at > 0 && text[at - 1] == '\r')
                    --at; // the CR of CR LF is the line end's
            }
            record.m_fields.push_back(std::move(field));
            if (at < text.size() && text[at] == ',')
            {
                ++at;
                continue;
            }
            break;
        }
        if (text.substr(at, 2) == "\r\n")
            at += 2;
        else if (at < text.size() && text[at] == '\n')
            ++at;
        ++line;
        records->push_back(std::move(record));
    }
    return true;
}

bool IsHeading(const Record& record)
{
    return record.m_fields.size() == 2 && record.m_fields[0].m_strBytes == kHeadOld &&
           record.m_fields[1].m_strBytes == kHeadNew;
}

} // namespace

NameListFormat NameListFormatOf(std::string_view path)
{
    if (path.size() < 4)
        return NameListTabs;
    std::string ext(path.substr(path.size() - 4));
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    return ext == ".csv" ? NameListCsv : NameListTabs;
}

bool ParseNameList(std::string_view text, NameListFormat format, NameList* list, std::string* error,
                   const NameListWork& work)
{
    *list = {};
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    if (format == NameListTabs)
        return ParseTabs(text, list, error, work);
    std::vector<Record> records;
    if (!CsvRecords(text, &records, error))
        return false;
    if (!records.empty() && IsHeading(records.front()))
        records.erase(records.begin());

    // Two columns as soon as one line has two; then every line that is not empty has.
    const Record* twoColumns = nullptr;
    for (const Record& record : records)
    {
        if (record.m_fields.size() > 2)
        {
            *error = ColumnsError(record.m_nLine, record.m_fields.size());
            return false;
        }
        if (record.m_fields.size() == 2 && !twoColumns)
            twoColumns = &record;
    }
    list->m_bTwoColumns = twoColumns != nullptr;
    for (const Record& record : records)
    {
        if (twoColumns && record.m_fields.size() == 1)
        {
            *error = MixedError(twoColumns->m_nLine, record.m_nLine);
            return false;
        }
        if (twoColumns && record.m_fields.empty())
            continue; // an empty line of a table names nothing, nor holds a place
        std::vector<std::string> fields;
        for (const Field& field : record.m_fields)
        {
            std::optional<std::string> bytes = Unescape(field);
            if (!bytes)
            {
                *error = EscapeError(record.m_nLine);
                return false;
            }
            fields.push_back(std::move(*bytes));
        }
        if (twoColumns)
        {
            if (fields[0].empty())
            {
                *error = LineText(record.m_nLine) + " has a new name but no old path";
                return false;
            }
            list->m_oldPaths.AddTail(CString::FromUtf8(fields[0]));
        }
        list->m_newNames.AddTail(CString::FromUtf8(fields.empty() ? std::string() : fields.back()));
        list->m_lines.push_back(record.m_nLine);
    }
    return true;
}

bool ReadNameList(const std::string& path, NameList* list, std::string* error,
                  const NameListWork& work)
{
    std::string text;
    if (!ReadSmallFile(path, kNameListLimit, "a list of names", &text, error))
        return false;
    return ParseNameList(text, NameListFormatOf(path), list, error, work);
}

std::string NameTable(const CRenamePlan& plan)
{
    std::string table;
    table += kHeadOld;
    table += '\t';
    table += kHeadNew;
    table += '\n';
    for (std::size_t i = 0; i < plan.size(); ++i)
    {
        AppendEscaped(&table, plan.GetOldPath(i).ToUtf8());
        table += '\t';
        AppendEscaped(&table, plan.GetNewPath(i).ToUtf8());
        table += '\n';
    }
    return table;
}

bool SaveNameTable(const CRenamePlan& plan, const std::string& path, std::string* error)
{
    SaveStep step = SaveMake;
    int code = 0;
    if (SaveFileAside(path, NameTable(plan), &step, &code))
        return true;
    *error = std::string(step == SaveMake    ? "no file can be made beside "
                         : step == SaveWrite ? "cannot write "
                                             : "cannot save ") +
             path + ": " + std::strerror(code);
    return false;
}
