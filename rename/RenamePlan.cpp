#include "rename/RenamePlan.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string_view>

namespace
{

// '/' is missing on purpose: it is the separator here and moves the file, as '\' does.
bool HasBadCharacter(const CString& path)
{
    for (const char32_t c : path)
    {
        switch (c)
        {
        case U'|':
        case U'*':
        case U'?':
        case U'<':
        case U'>':
            return true;
        default:
            break;
        }
    }
    return false;
}

bool IsAbsolute(const CString& path)
{
    return !path.IsEmpty() && path[0] == U'/';
}

bool DiffersIgnoringCase(const CString& a, const CString& b)
{
    CString lowerA = a;
    CString lowerB = b;
    lowerA.MakeLower();
    lowerB.MakeLower();
    return lowerA != lowerB;
}

// An open-addressing index of texts by hash. Each text is hashed once and compared only
// where the hashes agree, so a look-up rarely touches the texts themselves; slots are
// small so that the tables stay in the cache as long as possible.
struct Slot
{
    std::uint32_t m_hash;  // the upper half of the text's hash
    std::uint32_t m_index; // kEmpty when unused
};
constexpr std::uint32_t kEmpty = UINT32_MAX;

std::size_t HashOf(const CString& text)
{
    return std::hash<std::u32string_view>{}(text.Chars());
}

std::uint32_t Tag(std::size_t hash)
{
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(hash) >> 32);
}

std::vector<Slot> MakeSlots(std::size_t count)
{
    return std::vector<Slot>(std::bit_ceil(std::max<std::size_t>(16, 2 * count)), {0, kEmpty});
}

// The slot that holds the text, or the free slot where it would go.
template <typename TextAt>
Slot& Probe(std::vector<Slot>& slots, std::size_t hash, const CString& text, TextAt textAt)
{
    const std::size_t mask = slots.size() - 1;
    const std::uint32_t tag = Tag(hash);
    for (std::size_t at = hash & mask;; at = (at + 1) & mask)
    {
        Slot& slot = slots[at];
        if (slot.m_index == kEmpty || (slot.m_hash == tag && textAt(slot.m_index) == text))
            return slot;
    }
}

} // namespace

std::vector<RenamePlanEntry>
PlanRenames(const CStringList& files, RenameScope scope, const CRuleList& rules,
            const std::function<bool(const CString&)>& exists,
            const std::function<bool(const CString&, const CString&)>& differentFiles)
{
    const auto count = static_cast<std::size_t>(files.GetCount());
    std::vector<RenamePlanEntry> plan;
    plan.reserve(count);
    for (const CString& path : files)
        plan.push_back({StatusOK, path, GetNewPath(path, scope, rules)});

    // The two conflict checks compare exactly, as scans of the lists would.
    std::vector<std::size_t> newHashes(count);
    std::vector<bool> hasLaterTwin(count, false); // a later entry has the same new path
    std::vector<Slot> newPaths = MakeSlots(count);
    std::vector<Slot> oldPaths = MakeSlots(count);
    const auto newPathAt = [&plan](std::size_t i) -> const CString&
    { return plan[i].m_strNewPath; };
    const auto oldPathAt = [&plan](std::size_t i) -> const CString&
    { return plan[i].m_strOldPath; };
    for (std::size_t i = 0; i < count; ++i)
    {
        newHashes[i] = HashOf(plan[i].m_strNewPath);
        Slot& slot = Probe(newPaths, newHashes[i], plan[i].m_strNewPath, newPathAt);
        if (slot.m_index != kEmpty)
            hasLaterTwin[slot.m_index] = true;
        slot = {Tag(newHashes[i]), static_cast<std::uint32_t>(i)};

        const std::size_t oldHash = HashOf(plan[i].m_strOldPath);
        Slot& oldSlot = Probe(oldPaths, oldHash, plan[i].m_strOldPath, oldPathAt);
        if (oldSlot.m_index == kEmpty)
            oldSlot = {Tag(oldHash), static_cast<std::uint32_t>(i)};
    }

    for (std::size_t i = 0; i < count; ++i)
    {
        RenamePlanEntry& entry = plan[i];
        const CString& newPath = entry.m_strNewPath;
        // A relative new path would be taken from the program's working folder.
        if (newPath.IsEmpty() || HasBadCharacter(newPath) ||
            (IsAbsolute(entry.m_strOldPath) && !IsAbsolute(newPath)))
            entry.m_status = StatusBadName;
        else if (hasLaterTwin[i] ||
                 Probe(oldPaths, newHashes[i], newPath, oldPathAt).m_index != kEmpty)
            entry.m_status = StatusConflict;
        else if (exists && exists(newPath) &&
                 (DiffersIgnoringCase(newPath, entry.m_strOldPath) ||
                  (differentFiles && differentFiles(entry.m_strOldPath, newPath))))
        {
            // Equal but for letter case, it is the file itself only where the disk says so:
            // on a file system that keeps case apart it is another file.
            entry.m_status = StatusExisting;
        }
    }
    return plan;
}

bool PlanIsAllOK(const std::vector<RenamePlanEntry>& plan)
{
    if (plan.empty())
        return false;
    for (const RenamePlanEntry& entry : plan)
    {
        if (entry.m_status != StatusOK)
            return false;
    }
    return true;
}
