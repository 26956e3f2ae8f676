#include "rename/ClashCounter.h"

#include "parallel/RunInChunks.h"
#include "rename/PlanDisk.h"
#include "rename/RenamePlan.h"
#include "text/PackedText.h"

#include <deque>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace
{

// '/' would move the file into a folder, and these no name may hold.
constexpr std::u32string_view kRefused = U"/|*?<>";

constexpr std::size_t kChunkRows = 512;

CString Quoted(const CString& text)
{
    return CString("\"") + text + CString("\"");
}

// Where the extension of the path's name begins, as the rules split a name; a name whose
// only dot is its first character (".profile") is all stem.
int ExtensionAt(const CString& path)
{
    const std::u32string& chars = path.Chars();
    const std::size_t slash = chars.rfind(U'/');
    const std::size_t name = slash == std::u32string::npos ? 0 : slash + 1;
    const std::size_t dot = chars.rfind(U'.');
    if (dot == std::u32string::npos || dot <= name)
        return path.GetLength();
    return static_cast<int>(dot);
}

CString NameOf(const CString& path)
{
    const std::size_t slash = path.Chars().rfind(U'/');
    return slash == std::u32string::npos ? path : path.Mid(static_cast<int>(slash) + 1);
}

bool DiffersIgnoringCase(CString a, CString b)
{
    a.MakeLower();
    b.MakeLower();
    return a != b;
}

} // namespace

CString CClashCounter::CheckPattern(const CString& pattern)
{
    const CString example = R"x(, such as " (%d)" or "_%02d")x";
    const int percent = pattern.Find(U'%');
    if (percent < 0)
        return "The counter needs %d where the number goes" + example;
    int at = percent + 1;
    if (at < pattern.GetLength() && pattern[at] == U'0')
        ++at;
    if (at < pattern.GetLength() && pattern[at] >= U'1' && pattern[at] <= U'9')
        ++at;
    if (at >= pattern.GetLength() || pattern[at] != U'd')
        return "After % the counter takes d, with a 0 and a width of one digit between them if "
               "you like" +
               example;
    if (pattern.Mid(at + 1).Find(U'%') >= 0)
        return "The counter takes one %d and no other %";
    for (const char32_t c : pattern)
    {
        if (kRefused.find(c) != std::u32string_view::npos)
            return "The counter may not hold " + Quoted(CString(std::u32string(1, c)));
        if (c == U'\0')
            return "The counter may not hold a NUL character";
    }
    return {};
}

CClashCounter::CClashCounter(const CString& pattern)
{
    const int percent = pattern.Find(U'%');
    m_strBefore = pattern.Left(percent);
    int at = percent + 1;
    if (pattern[at] == U'0')
    {
        m_bZeros = true;
        ++at;
    }
    if (pattern[at] != U'd')
        m_nWidth = static_cast<int>(pattern[at++] - U'0');
    m_strAfter = pattern.Mid(at + 1);
}

CString CClashCounter::Number(const CString& path, std::uint64_t number) const
{
    const std::string digits = std::to_string(number);
    const std::size_t width = static_cast<std::size_t>(m_nWidth);
    const std::string padded =
        digits.size() < width ? std::string(width - digits.size(), m_bZeros ? '0' : ' ') + digits
                              : digits;
    const int ext = ExtensionAt(path);
    return path.Left(ext) + m_strBefore + CString(padded.c_str()) + m_strAfter + path.Mid(ext);
}

std::optional<std::vector<CClashCounter::NumberedPath>>
CClashCounter::Settle(const CStringList& oldPaths, const CStringList& newPaths,
                      const std::vector<char>& leaveAlone, const CaseKey& caseKey, CPlanDisk& disk,
                      int workers, std::stop_token stop) const
{
    const auto count = static_cast<std::size_t>(newPaths.GetCount());
    // Names as their folders tell them apart: the packed path itself where case counts,
    // else its folded key, kept here.
    std::deque<std::string> folded;
    std::u32string key;
    const auto keyOf = [&](const CStringList& list, std::size_t i) -> std::string_view
    {
        if (!caseKey(list[static_cast<int>(i)], key))
            return list.GetPacked(static_cast<int>(i));
        PackText(folded.emplace_back(), CString(key));
        return folded.back();
    };
    std::vector<std::string_view> oldKeys(count);
    std::vector<std::string_view> newKeys(count);
    std::vector<char> stays(count, 0); // the file keeps its name: no move frees it
    for (std::size_t i = 0; i < count; ++i)
    {
        oldKeys[i] = keyOf(oldPaths, i);
        newKeys[i] = keyOf(newPaths, i);
        // As its folder sees names, a change of case only keeps the name too.
        stays[i] = leaveAlone[i] || oldKeys[i] == newKeys[i] ||
                   NameOf(newPaths[static_cast<int>(i)]).IsEmpty();
    }
    if (stop.stop_requested())
        return std::nullopt;

    // Who keeps each name: a file that stays keeps its own, then the first file of the
    // batch that gets it.
    std::unordered_map<std::string_view, std::size_t> keeper;
    keeper.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        if (stays[i])
            keeper.try_emplace(oldKeys[i], i);
    std::unordered_set<std::string_view> oldNames(oldKeys.begin(), oldKeys.end());
    std::vector<char> clashes(count, 0);
    for (std::size_t i = 0; i < count; ++i)
        if (!stays[i])
            clashes[i] = keeper.try_emplace(newKeys[i], i).first->second != i;

    // The first of a name is checked on disk too, unless a file of the batch holds it there:
    // that file moves away, or it keeps the name and the new name clashes in the batch.
    std::vector<char> onDisk(count, 0);
    const bool looked =
        RunInChunks(count, kChunkRows, workers, stop,
                    [&](int, std::size_t first, std::size_t last)
                    {
                        for (std::size_t i = first; i < last; ++i)
                        {
                            if (stays[i] || clashes[i] || oldNames.contains(newKeys[i]))
                                continue;
                            const CString newPath = newPaths[static_cast<int>(i)];
                            if (!disk.Exists(newPath))
                                continue;
                            // A change of case only, on a disk that finds the file under either
                            // name.
                            const CString oldPath = oldPaths[static_cast<int>(i)];
                            onDisk[i] = DiffersIgnoringCase(newPath, oldPath) ||
                                        !disk.IsSameFile(oldPath, newPath);
                        }
                    });
    if (!looked || stop.stop_requested())
        return std::nullopt;

    // No number may give a name that any file of the batch has or gets.
    std::unordered_set<std::string_view> taken(oldKeys.begin(), oldKeys.end());
    taken.insert(newKeys.begin(), newKeys.end());
    // The next number to try for each name: those below it are taken for good.
    std::unordered_map<std::string_view, std::uint64_t> nextNumber;
    std::vector<NumberedPath> numbered;
    for (std::size_t i = 0; i < count; ++i)
    {
        if (!clashes[i] && !onDisk[i])
            continue;
        if (stop.stop_requested())
            return std::nullopt;
        const CString bare = newPaths[static_cast<int>(i)];
        std::uint64_t& next = nextNumber.try_emplace(newKeys[i], 2).first->second;
        CString candidate;
        std::string_view candidateKey;
        for (;; ++next)
        {
            candidate = Number(bare, next);
            std::string& packed = folded.emplace_back();
            PackText(packed, caseKey(candidate, key) ? CString(key) : candidate);
            candidateKey = packed;
            if (!taken.contains(candidateKey) && !disk.Exists(candidate))
                break;
            folded.pop_back();
        }
        ++next;
        taken.insert(candidateKey);
        numbered.push_back({i, std::move(candidate), NameOf(bare), !clashes[i]});
    }
    return numbered;
}

CStringList CClashCounter::WithNumbers(const CStringList& newPaths,
                                       const std::vector<NumberedPath>& numbered)
{
    const auto count = static_cast<std::size_t>(newPaths.GetCount());
    std::string bytes;
    std::vector<std::size_t> ends(count);
    auto next = numbered.begin();
    for (std::size_t i = 0; i < count; ++i)
    {
        if (next != numbered.end() && next->m_nIndex == i)
            PackText(bytes, (next++)->m_strNewPath);
        else
            bytes += newPaths.GetPacked(static_cast<int>(i));
        ends[i] = bytes.size();
    }
    return CStringList::FromPacked(std::move(bytes), std::move(ends));
}

void CClashCounter::Explain(CRenamePlan& plan, const std::vector<NumberedPath>& numbered)
{
    for (const NumberedPath& each : numbered)
    {
        const CString why = each.m_bOnDisk
                                ? Quoted(each.m_strBare) + " is already there"
                                : "an earlier file in the list gets " + Quoted(each.m_strBare);
        const CString reason = plan.GetReason(each.m_nIndex);
        plan.SetStatus(each.m_nIndex, plan.GetStatus(each.m_nIndex),
                       reason.IsEmpty() ? "Numbered: " + why
                                        : reason + ", once numbered (" + why + ")");
    }
}
