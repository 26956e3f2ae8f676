#pragma once

#include "text/CString.h"
#include "text/StringList.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

class CPlanDisk;
class CRenamePlan;

// Gives new names that clash a number, so that a batch of files named alike (photos of the
// same second) can still be renamed: the first file of the batch keeps the bare name, each
// later one gets the lowest number that is free in the batch and on disk. A name that does
// not clash is never changed.
class CClashCounter
{
public:
    // A new path the counter changed.
    struct NumberedPath
    {
        std::size_t m_nIndex;
        std::string m_strNewPath; // packed (PackText)
        bool m_bOnDisk; // the name was taken on disk rather than by an earlier file of the batch
    };
    // Whether the folder (packed, as PackText makes it) tells names apart only by their case
    // folded. Called on several threads at once.
    using IgnoresCase = std::function<bool(std::string_view folder)>;
    // The key of a path in such a folder; called on several threads at once.
    using FoldCase = std::function<std::u32string(const CString& path)>;

    // Why the pattern cannot number names, or empty when it can: one %d, with an optional 0
    // and a width of one digit, and nothing else that would change what the name is.
    static CString CheckPattern(const CString& pattern);

    // pattern: one that CheckPattern takes.
    explicit CClashCounter(const CString& pattern);

    // The path with the number put in before its extension, after the whole stem.
    CString Number(const CString& path, std::uint64_t number) const;

    // The new paths that clash, numbered, in ascending order of their entries. `leaveAlone`
    // marks entries that get no name (their rule failed): they stay where they are, so their
    // old name is taken. Empty once a stop is requested.
    std::optional<std::vector<NumberedPath>>
    Settle(const CStringList& oldPaths, const CStringList& newPaths,
           const std::vector<char>& leaveAlone, const IgnoresCase& ignoresCase,
           const FoldCase& foldCase, CPlanDisk& disk, int workers, std::stop_token stop) const;

    // The new paths with the numbered ones in place.
    static CStringList WithNumbers(const CStringList& newPaths,
                                   const std::vector<NumberedPath>& numbered);
    // Each numbered entry of the plan says why it has the number, after what else is said.
    static void Explain(CRenamePlan& plan, const std::vector<NumberedPath>& numbered);

private:
    // Appends the packed path, numbered, to out.
    void Number(std::string& out, std::string_view path, std::uint64_t number) const;

    std::string m_packedBefore; // the pattern's text before the %, packed
    std::string m_packedAfter;  // and after the d
    int m_nWidth = 0;
    bool m_bZeros = false;
};
