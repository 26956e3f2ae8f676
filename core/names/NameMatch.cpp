#include "names/NameMatch.h"

#include "names/FileIndex.h"
#include "parallel/WorkerCrew.h"
#include "text/PackedText.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace
{

bool IsAscii(std::string_view packed)
{
    return std::all_of(packed.begin(), packed.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// PutScopePart on packed texts. Most paths and names are ASCII, whose packed bytes are their
// characters: those are joined without being made into texts and packed again.
void AppendNewPath(std::string& out, std::string_view path, RenameScope scope,
                   std::string_view name)
{
    if (name.front() == '/')
    {
        out += name;
        return;
    }
    if (!IsAscii(path) || !IsAscii(name))
    {
        PackText(out, PutScopePart(UnpackText(path), scope, UnpackText(name)));
        return;
    }
    if (scope == ScopeFullPath)
    {
        out += name;
        return;
    }
    const std::size_t dir = path.size() >= 2 && path[1] == ':' ? 2 : 0;
    std::size_t start = dir;
    std::size_t lastDot = std::string_view::npos;
    for (std::size_t i = dir; i < path.size(); ++i)
    {
        if (path[i] == '\\' || path[i] == '/')
            start = i + 1;
        else if (path[i] == '.')
            lastDot = i;
    }
    out += path.substr(0, start);
    out += name;
    if (scope == ScopeName && lastDot != std::string_view::npos && lastDot >= start)
        out += path.substr(lastDot);
}

} // namespace

NameListOutcome MatchNameList(const NameList& list, const CStringList& files, RenameScope scope,
                              CTypedNames* typed, const NameListWork& work)
{
    NameListOutcome outcome;
    outcome.m_nFiles = static_cast<std::size_t>(files.GetCount());
    const auto count = static_cast<std::size_t>(list.m_newNames.GetCount());
    if (!list.m_bTwoColumns)
    {
        // Each line names the file in its place; a line more or less would put every name
        // after it on the wrong file.
        outcome.m_nLines = count;
        if (count != outcome.m_nFiles)
        {
            outcome.m_bRefused = true;
            return outcome;
        }
    }

    // On the workers: the file each entry names, and its new path, packed in a buffer for
    // each chunk. Entry i names file target[i] - 1, or none.
    const std::size_t chunk = std::max<std::size_t>(1, work.m_nChunkRows);
    const std::size_t rows =
        std::max(count, list.m_bTwoColumns ? outcome.m_nFiles : std::size_t{0});
    CWorkerCrew crew(rows > chunk ? work.m_nWorkers : 1);
    std::optional<CFileIndex> index;
    if (list.m_bTwoColumns)
        index.emplace(files, crew, chunk);
    std::vector<std::uint32_t> target(count, 0);
    std::vector<std::string> chunkBytes((count + chunk - 1) / chunk);
    std::vector<std::size_t> ends(count);
    crew.Run(count, chunk,
             [&](std::size_t first, std::size_t last)
             {
                 // A new path is about its old path and its new name together: sized first,
                 // the chunk's buffer is made once.
                 std::size_t size = 0;
                 for (std::size_t i = first; i < last; ++i)
                 {
                     const std::size_t file =
                         index ? index->Find(list.m_oldPaths.GetPacked(static_cast<int>(i))) : i;
                     if (file == CFileIndex::kNone)
                         continue;
                     target[i] = static_cast<std::uint32_t>(file + 1);
                     size += files.GetPacked(static_cast<int>(file)).size() +
                             list.m_newNames.GetPacked(static_cast<int>(i)).size();
                 }
                 std::string& bytes = chunkBytes[first / chunk];
                 bytes.reserve(size);
                 for (std::size_t i = first; i < last; ++i)
                 {
                     const std::string_view name = list.m_newNames.GetPacked(static_cast<int>(i));
                     if (target[i] != 0 && !name.empty())
                         AppendNewPath(bytes, files.GetPacked(static_cast<int>(target[i] - 1)),
                                       scope, name);
                     ends[i] = bytes.size();
                 }
             });

    if (list.m_bTwoColumns)
    {
        // In the list's order: the entry that named each file first; a file named again is
        // the same name again, or a list that cannot be right.
        std::vector<std::uint32_t> namedBy(outcome.m_nFiles, 0);
        std::unordered_set<std::string_view> unknown;
        for (std::size_t i = 0; i < count; ++i)
        {
            if (target[i] == 0)
            {
                const std::string_view oldPath = list.m_oldPaths.GetPacked(static_cast<int>(i));
                if (unknown.insert(oldPath).second)
                    outcome.m_unknown.push_back(UnpackText(oldPath));
                continue;
            }
            std::uint32_t& by = namedBy[target[i] - 1];
            if (by == 0)
            {
                by = static_cast<std::uint32_t>(i + 1);
                continue;
            }
            const std::size_t first = by - 1;
            if (list.m_newNames.GetPacked(static_cast<int>(first)) !=
                list.m_newNames.GetPacked(static_cast<int>(i)))
            {
                outcome.m_bRefused = true;
                outcome.m_nFirstLine = list.m_lines[first];
                outcome.m_nSecondLine = list.m_lines[i];
                return outcome;
            }
            target[i] = 0; // the same name again: the first entry gives it
        }
    }

    std::vector<std::uint32_t> named;
    named.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        if (target[i] != 0 && !list.m_newNames.GetPacked(static_cast<int>(i)).empty())
            named.push_back(static_cast<std::uint32_t>(i));
    typed->SetManyPacked(
        named.size(),
        [&](std::size_t k) { return files.GetPacked(static_cast<int>(target[named[k]] - 1)); },
        [&](std::size_t k)
        {
            const std::size_t i = named[k];
            const std::size_t from = i % chunk == 0 ? 0 : ends[i - 1];
            return std::string_view(chunkBytes[i / chunk]).substr(from, ends[i] - from);
        },
        crew);
    outcome.m_nNamed = named.size();
    return outcome;
}
