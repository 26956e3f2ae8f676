#include "names/NameList.h"

#include "files/SaveFile.h"
#include "journal/JournalText.h"
#include "parallel/WorkerCrew.h"
#include "rename/RenamePlan.h"
#include "rules/JsonText.h"
#include "text/PackedText.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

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

// False when the field's escaping is not the history's.
bool AddField(PackedTexts* to, std::string_view bytes)
{
    if (IsPlainAscii(bytes))
        to->m_bytes += bytes;
    else
    {
        const std::optional<std::string> unescaped = UnescapeField(bytes);
        if (!unescaped)
            return false;
        PackText(to->m_bytes, CString::FromUtf8(*unescaped));
    }
    to->m_ends.push_back(to->m_bytes.size());
    return true;
}

enum TabsFault
{
    TabsFaultNone = 0,
    TabsFaultEscape = 1,
    TabsFaultMixed = 2,
    TabsFaultColumns = 3,
    TabsFaultNoOldPath = 4,
};

// What one stretch of whole lines parses to, its lines counted from its own start until the
// stretches before it are counted; the stretches are joined in order.
struct TabsPart
{
    PackedTexts m_names;
    PackedTexts m_oldPaths;
    std::vector<std::uint32_t> m_lines;
    std::uint32_t m_nLines = 0;        // lines read
    TabsFault m_fault = TabsFaultNone; // the first of the stretch, on its last line read
    std::size_t m_nColumns = 0;        // of a line with too many
};

// The lines of text [from, to), two columns or one as the whole list has them.
void ParseTabLines(std::string_view text, std::size_t from, std::size_t to, bool twoColumns,
                   TabsPart* part)
{
    std::uint32_t& line = part->m_nLines;
    const auto fail = [part](TabsFault fault) { part->m_fault = fault; };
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
        if (from == 0 && line == 1 && bytes.size() == kHeadOld.size() + 1 + kHeadNew.size() &&
            bytes.starts_with(kHeadOld) && bytes[kHeadOld.size()] == '\t' &&
            bytes.ends_with(kHeadNew))
            continue;
        if (!twoColumns)
        {
            if (!AddField(&part->m_names, bytes))
                return fail(TabsFaultEscape);
            part->m_lines.push_back(line);
            continue;
        }
        if (bytes.empty())
            continue; // an empty line of a table names nothing, nor holds a place
        const std::size_t tab = bytes.find('\t');
        if (tab == std::string_view::npos)
            return fail(TabsFaultMixed);
        if (bytes.find('\t', tab + 1) != std::string_view::npos)
        {
            part->m_nColumns = SplitFields(bytes).size();
            return fail(TabsFaultColumns);
        }
        if (tab == 0)
            return fail(TabsFaultNoOldPath);
        if (!AddField(&part->m_oldPaths, bytes.substr(0, tab)) ||
            !AddField(&part->m_names, bytes.substr(tab + 1)))
            return fail(TabsFaultEscape);
        part->m_lines.push_back(line);
    }
}

// A few stretches for each worker, so that one slow to start holds up little.
std::size_t StretchBytes(std::size_t size, const NameListWork& work)
{
    const auto workers = static_cast<std::size_t>(std::max(1, work.m_nWorkers));
    return std::max<std::size_t>(
        1, std::min(work.m_nChunkBytes,
                    std::max<std::size_t>(std::size_t{1} << 14, size / (4 * workers))));
}

// Workers for a text of this size: one where it is a single stretch.
int WorkersFor(std::size_t size, const NameListWork& work)
{
    return size > StretchBytes(size, work) ? work.m_nWorkers : 1;
}

// A list split at line feeds, a CR before one dropped, and its fields at tabs, which no
// escaped field holds: a raw tab anywhere makes it a list of two columns. Stretches of whole
// lines are parsed on the workers and joined in order; the first fault in the list's order
// is the one told.
bool ParseTabs(std::string_view text, NameList* list, std::string* error, const NameListWork& work,
               CWorkerCrew& crew)
{
    const std::size_t firstTab = text.find('\t');
    const bool twoColumns = firstTab != std::string_view::npos;
    list->m_bTwoColumns = twoColumns;

    // Each stretch ends after a line feed, or with the text.
    const std::size_t chunkBytes = StretchBytes(text.size(), work);
    std::vector<std::size_t> starts{0};
    while (starts.back() < text.size())
    {
        const std::size_t want = starts.back() + chunkBytes;
        const std::size_t feed =
            want >= text.size() ? std::string_view::npos : text.find('\n', want - 1);
        starts.push_back(feed == std::string_view::npos ? text.size() : feed + 1);
    }
    const std::size_t count = starts.size() - 1;
    std::vector<TabsPart> parts(count);
    crew.Run(count, 1,
             [&](std::size_t first, std::size_t last)
             {
                 for (std::size_t i = first; i < last; ++i)
                 {
                     TabsPart& part = parts[i];
                     const std::size_t span = starts[i + 1] - starts[i];
                     part.m_names.m_bytes.reserve(span);
                     if (twoColumns)
                         part.m_oldPaths.m_bytes.reserve(span);
                     ParseTabLines(text, starts[i], starts[i + 1], twoColumns, &part);
                 }
             });

    // Where each stretch starts, in lines, bytes and entries of the whole list.
    struct Start
    {
        std::uint32_t m_nLine = 0;
        std::size_t m_nEntry = 0;
        std::size_t m_nNameByte = 0;
        std::size_t m_nPathByte = 0;
    };
    std::vector<Start> at(count + 1);
    for (std::size_t i = 0; i < count; ++i)
    {
        const TabsPart& part = parts[i];
        if (part.m_fault != TabsFaultNone)
        {
            const std::uint32_t line = at[i].m_nLine + part.m_nLines;
            // Only a list of two columns has lines of one.
            const auto firstTabLine = [&]
            {
                return static_cast<std::uint32_t>(
                    std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(firstTab),
                               '\n') +
                    1);
            };
            *error = part.m_fault == TabsFaultEscape  ? EscapeError(line)
                     : part.m_fault == TabsFaultMixed ? MixedError(firstTabLine(), line)
                     : part.m_fault == TabsFaultColumns
                         ? ColumnsError(line, part.m_nColumns)
                         : LineText(line) + " has a new name but no old path";
            return false;
        }
        at[i + 1] = {at[i].m_nLine + part.m_nLines, at[i].m_nEntry + part.m_lines.size(),
                     at[i].m_nNameByte + part.m_names.m_bytes.size(),
                     at[i].m_nPathByte + part.m_oldPaths.m_bytes.size()};
    }
    if (count == 1)
    {
        list->m_lines = std::move(parts[0].m_lines);
        list->m_newNames = parts[0].m_names.Take();
        list->m_oldPaths = parts[0].m_oldPaths.Take();
        return true;
    }
    PackedTexts names;
    PackedTexts oldPaths;
    names.m_bytes.resize(at[count].m_nNameByte);
    names.m_ends.resize(at[count].m_nEntry);
    if (twoColumns)
    {
        oldPaths.m_bytes.resize(at[count].m_nPathByte);
        oldPaths.m_ends.resize(at[count].m_nEntry);
    }
    list->m_lines.resize(at[count].m_nEntry);
    const auto join = [](PackedTexts& part, PackedTexts& whole, std::size_t byte, std::size_t entry)
    {
        std::copy(part.m_bytes.begin(), part.m_bytes.end(),
                  whole.m_bytes.begin() + static_cast<std::ptrdiff_t>(byte));
        for (std::size_t j = 0; j < part.m_ends.size(); ++j)
            whole.m_ends[entry + j] = byte + part.m_ends[j];
        part = {};
    };
    crew.Run(count, 1,
             [&](std::size_t first, std::size_t last)
             {
                 for (std::size_t i = first; i < last; ++i)
                 {
                     TabsPart& part = parts[i];
                     for (std::size_t j = 0; j < part.m_lines.size(); ++j)
                         list->m_lines[at[i].m_nEntry + j] = at[i].m_nLine + part.m_lines[j];
                     join(part.m_names, names, at[i].m_nNameByte, at[i].m_nEntry);
                     if (twoColumns)
                         join(part.m_oldPaths, oldPaths, at[i].m_nPathByte, at[i].m_nEntry);
                     part.m_lines = {};
                 }
             });
    list->m_newNames = names.Take();
    list->m_oldPaths = oldPaths.Take();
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

namespace
{

// The whole of a regular file read by the workers, each a piece straight into a buffer that
// nothing has touched before; false where anything is unusual (the file is not there, is no
// regular file, is too large, or changes its size meanwhile), which ReadSmallFile then tells.
bool ReadPieces(const std::string& path, const NameListWork& work,
                std::unique_ptr<CWorkerCrew>* crew, std::unique_ptr<char[]>* bytes,
                std::size_t* size)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
        static_cast<std::uint64_t>(st.st_size) > kNameListLimit)
    {
        ::close(fd);
        return false;
    }
    *size = static_cast<std::size_t>(st.st_size);
    bytes->reset(new char[*size]);
    *crew = std::make_unique<CWorkerCrew>(WorkersFor(*size, work));
    constexpr std::size_t kPiece = std::size_t{1} << 20;
    std::atomic<bool> whole{true};
    (*crew)->Run(*size, kPiece,
                 [&](std::size_t first, std::size_t last)
                 {
                     while (first < last)
                     {
                         const ssize_t got = ::pread(fd, bytes->get() + first, last - first,
                                                     static_cast<off_t>(first));
                         if (got < 0 && errno == EINTR)
                             continue;
                         if (got <= 0)
                         {
                             whole = false;
                             return;
                         }
                         first += static_cast<std::size_t>(got);
                     }
                 });
    char more = 0;
    ssize_t beyond = 0;
    do
        beyond = ::pread(fd, &more, 1, st.st_size);
    while (beyond < 0 && errno == EINTR);
    ::close(fd);
    return whole && beyond == 0;
}

bool Parse(std::string_view text, NameListFormat format, NameList* list, std::string* error,
           const NameListWork& work, CWorkerCrew& crew)
{
    *list = {};
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    if (format == NameListTabs)
        return ParseTabs(text, list, error, work, crew);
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

} // namespace

bool ParseNameList(std::string_view text, NameListFormat format, NameList* list, std::string* error,
                   const NameListWork& work)
{
    CWorkerCrew crew(format == NameListTabs ? WorkersFor(text.size(), work) : 1);
    return Parse(text, format, list, error, work, crew);
}

bool ReadNameList(const std::string& path, NameList* list, std::string* error,
                  const NameListWork& work)
{
    std::unique_ptr<CWorkerCrew> crew;
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
    if (ReadPieces(path, work, &crew, &bytes, &size))
        return Parse(std::string_view(bytes.get(), size), NameListFormatOf(path), list, error, work,
                     *crew);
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
