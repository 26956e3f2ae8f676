#pragma once

#include "parallel/RunInChunks.h"
#include "text/StringList.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CRenamePlan;

// How the lines of a list of names are split: by tabs (a plain list has none), or as
// spreadsheets write CSV (commas, fields in double quotes where they hold a comma, a quote
// or a line break, a quote in one written twice).
enum NameListFormat
{
    NameListTabs = 0,
    NameListCsv = 1,
};

// CSV for a file whose name ends in ".csv", in any case; tabs otherwise.
NameListFormat NameListFormatOf(std::string_view path);

// New names for the files of a list, read from a text file: one column, a new name a line
// in the list's order; or two, the old path and its new name (or its new path). Fields are
// escaped as the history's tables escape them (a backslash as \\, a byte as \xHH), so that a
// table saved from a plan comes back byte for byte. A first line "Old path", "New path" is a
// heading. An empty name names nothing: that file keeps the name it has.
struct NameList
{
    bool m_bTwoColumns = false;
    CStringList m_newNames;
    CStringList m_oldPaths; // beside m_newNames in a list of two columns; empty otherwise
    // The line of the file where each entry starts, counted from 1.
    std::vector<std::uint32_t> m_lines;
};

// How the work on a list is shared out: a list of a million lines is read and matched on
// every worker, a stretch of at most this many bytes, or this many rows, at a time.
struct NameListWork
{
    int m_nWorkers = WorkerCount();
    std::size_t m_nChunkBytes = std::size_t{1} << 18;
    std::size_t m_nChunkRows = 1024;
};

// False, with what is wrong and where, when the text is not such a list. A UTF-8
// byte-order mark, CR LF line ends and a last line without its line end are taken.
bool ParseNameList(std::string_view text, NameListFormat format, NameList* list, std::string* error,
                   const NameListWork& work = {});

// The largest list file read: far beyond a million files with long paths, yet a file that
// is no list at all is refused before it fills the memory.
inline constexpr std::size_t kNameListLimit = std::size_t{1} << 30;

// Reads and parses the list at path; false with the reason.
bool ReadNameList(const std::string& path, NameList* list, std::string* error,
                  const NameListWork& work = {});

// The plan as a list of two columns, with its heading: what ReadNameList takes back.
std::string NameTable(const CRenamePlan& plan);
// Writes NameTable to path so that a failure leaves what was there; false with the reason.
bool SaveNameTable(const CRenamePlan& plan, const std::string& path, std::string* error);
