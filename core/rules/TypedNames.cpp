#include "rules/TypedNames.h"

#include "text/PackedText.h"

#include <bit>

namespace
{

std::string Packed(const CString& text)
{
    std::string bytes;
    PackText(bytes, text);
    return bytes;
}

std::size_t HashOf(std::string_view bytes)
{
    return std::hash<std::string_view>{}(bytes);
}

} // namespace

std::size_t CTypedNames::Probe(const Names& names, std::string_view key, bool* found)
{
    const std::size_t mask = names.m_slots.size() - 1;
    std::size_t at = HashOf(key) & mask;
    std::size_t reuse = SIZE_MAX;
    for (;; at = (at + 1) & mask)
    {
        const std::uint32_t slot = names.m_slots[at];
        if (slot == 0)
        {
            *found = false;
            return reuse != SIZE_MAX ? reuse : at;
        }
        if (slot == kRemoved)
        {
            reuse = reuse != SIZE_MAX ? reuse : at;
            continue;
        }
        if (KeyOf(names, names.m_entries[slot - 1]) == key)
        {
            *found = true;
            return at;
        }
    }
}

void CTypedNames::Rehash(Names& names, std::size_t entries)
{
    // Removed entries go, and the values they or a new name left behind.
    if (names.m_entries.size() > names.m_nLive)
    {
        std::string bytes;
        std::vector<Entry> live;
        live.reserve(std::max(entries, names.m_nLive));
        for (const Entry& entry : names.m_entries)
        {
            if (entry.m_nValueLength == kGone)
                continue;
            const std::size_t keyAt = bytes.size();
            bytes += KeyOf(names, entry);
            bytes += ValueOf(names, entry);
            live.push_back(
                {keyAt, keyAt + entry.m_nKeyLength, entry.m_nKeyLength, entry.m_nValueLength});
        }
        names.m_bytes = std::move(bytes);
        names.m_entries = std::move(live);
    }
    names.m_slots.assign(std::bit_ceil(std::max<std::size_t>(16, 2 * entries)), 0);
    const std::size_t mask = names.m_slots.size() - 1;
    for (std::size_t i = 0; i < names.m_entries.size(); ++i)
    {
        std::size_t at = HashOf(KeyOf(names, names.m_entries[i])) & mask;
        while (names.m_slots[at] != 0)
            at = (at + 1) & mask;
        names.m_slots[at] = static_cast<std::uint32_t>(i + 1);
    }
}

CTypedNames::Names& CTypedNames::Own()
{
    if (!m_pNames)
    {
        m_pNames = std::make_shared<Names>();
        Rehash(*m_pNames, 0);
    }
    else if (m_pNames.use_count() > 1)
        m_pNames = std::make_shared<Names>(*m_pNames);
    return *m_pNames;
}

bool CTypedNames::HasPacked(std::string_view packedOldPath) const
{
    if (IsEmpty())
        return false;
    bool found = false;
    Probe(*m_pNames, packedOldPath, &found);
    return found;
}

std::optional<CString> CTypedNames::Find(const CString& oldPath) const
{
    if (IsEmpty())
        return std::nullopt;
    return FindPacked(Packed(oldPath));
}

std::optional<CString> CTypedNames::FindPacked(std::string_view packedOldPath) const
{
    if (IsEmpty())
        return std::nullopt;
    bool found = false;
    const std::size_t at = Probe(*m_pNames, packedOldPath, &found);
    if (!found)
        return std::nullopt;
    return UnpackText(ValueOf(*m_pNames, m_pNames->m_entries[m_pNames->m_slots[at] - 1]));
}

void CTypedNames::Set(const CString& oldPath, const CString& newPath)
{
    SetPacked(Packed(oldPath), Packed(newPath));
}

void CTypedNames::SetPacked(std::string_view packedOldPath, std::string_view packedNewPath)
{
    Names& names = Own();
    bool found = false;
    std::size_t at = Probe(names, packedOldPath, &found);
    if (found)
    {
        // The old value stays in the buffer unused, as a name typed again is rare.
        Entry& entry = names.m_entries[names.m_slots[at] - 1];
        entry.m_nValueAt = names.m_bytes.size();
        entry.m_nValueLength = static_cast<std::uint32_t>(packedNewPath.size());
        names.m_bytes += packedNewPath;
        return;
    }
    if (2 * (names.m_entries.size() + 1) > names.m_slots.size())
    {
        Rehash(names, names.m_nLive + 1);
        at = Probe(names, packedOldPath, &found);
    }
    const std::size_t keyAt = names.m_bytes.size();
    names.m_bytes += packedOldPath;
    names.m_bytes += packedNewPath;
    names.m_entries.push_back({keyAt, keyAt + packedOldPath.size(),
                               static_cast<std::uint32_t>(packedOldPath.size()),
                               static_cast<std::uint32_t>(packedNewPath.size())});
    names.m_slots[at] = static_cast<std::uint32_t>(names.m_entries.size());
    ++names.m_nLive;
}

void CTypedNames::Reserve(std::size_t more, std::size_t bytes)
{
    Names& names = Own();
    names.m_entries.reserve(names.m_entries.size() + more);
    names.m_bytes.reserve(names.m_bytes.size() + bytes);
    if (2 * (names.m_entries.size() + more) > names.m_slots.size())
        Rehash(names, names.m_nLive + more);
}

bool CTypedNames::Remove(const CString& oldPath)
{
    if (IsEmpty())
        return false;
    const std::string key = Packed(oldPath);
    bool found = false;
    Probe(*m_pNames, key, &found);
    if (!found)
        return false;
    Names& names = Own();
    if (names.m_nLive == 1)
    {
        m_pNames.reset();
        return true;
    }
    const std::size_t at = Probe(names, key, &found);
    names.m_entries[names.m_slots[at] - 1].m_nValueLength = kGone;
    names.m_slots[at] = kRemoved;
    --names.m_nLive;
    return true;
}

std::function<bool(std::size_t index, CString& newPath)>
CTypedNames::NewPathsOf(const CStringList& files) const
{
    if (IsEmpty())
        return {};
    // Both shared, not copied: the caller may change its own meanwhile.
    return
        [names = std::shared_ptr<const Names>(m_pNames), files](std::size_t index, CString& newPath)
    {
        bool found = false;
        const std::size_t at = Probe(*names, files.GetPacked(static_cast<int>(index)), &found);
        if (!found)
            return false;
        newPath = UnpackText(ValueOf(*names, names->m_entries[names->m_slots[at] - 1]));
        return true;
    };
}
