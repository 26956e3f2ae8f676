#include "names/NameList.h"

#include "files/SaveFile.h"
#include "journal/JournalText.h"
#include "rename/RenamePlan.h"
#include "rules/JsonText.h"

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

// Lines split at line feeds, a CR before one dropped; fields at tabs.
std::vector<Record> TabRecords(std::string_view text)
{
    std::vector<Record> records;
    std::uint32_t line = 0;
    std::size_t at = 0;
    while (at < text.size())
    {
        std::size_t end = text.find('\n', at);
        const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view bytes = text.substr(at, end - at);
        if (!bytes.empty() && bytes.back() == '\r')
            bytes.remove_suffix(1);
        Record record;
        record.m_nLine = ++line;
        if (!bytes.empty())
            for (const std::string_view field : SplitFields(bytes))
                record.m_fields.push_back({std::string(field), false});
        records.push_back(std::move(record));
        at = next;
    }
    return records;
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

bool ParseNameList(std::string_view text, NameListFormat format, NameList* list, std::string* error)
{
    *list = {};
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    std::vector<Record> records;
    if (format == NameListCsv)
    {
        if (!CsvRecords(text, &records, error))
            return false;
    }
    else
        records = TabRecords(text);
    if (!records.empty() && IsHeading(records.front()))
        records.erase(records.begin());

    // Two columns as soon as one line has two; then every line that is not empty has.
    const Record* twoColumns = nullptr;
    for (const Record& record : records)
    {
        if (record.m_fields.size() > 2)
        {
            *error = LineText(record.m_nLine) + " has " + std::to_string(record.m_fields.size()) +
                     " columns; a list has one (the new names) or two (old path and new name)";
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
            *error = LineText(twoColumns->m_nLine) + " has two columns, and " +
                     LineText(record.m_nLine) + " one";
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
                *error = LineText(record.m_nLine) +
                         " holds a backslash or a control character that is not written as "
                         "the history's tables write them (\\\\ for a backslash, \\xHH for "
                         "any byte)";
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

bool ReadNameList(const std::string& path, NameList* list, std::string* error)
{
    std::string text;
    if (!ReadSmallFile(path, kNameListLimit, "a list of names", &text, error))
        return false;
    return ParseNameList(text, NameListFormatOf(path), list, error);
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
