#include "rules/TypedNames.h"

#include "text/PackedText.h"

namespace
{

std::string Packed(const CString& text)
{
    std::string bytes;
    PackText(bytes, text);
    return bytes;
}

} // namespace

const CString* CTypedNames::Find(const CString& oldPath) const
{
    return IsEmpty() ? nullptr : FindPacked(Packed(oldPath));
}

const CString* CTypedNames::FindPacked(std::string_view packedOldPath) const
{
    if (IsEmpty())
        return nullptr;
    const auto found = m_pNames->find(packedOldPath);
    return found == m_pNames->end() ? nullptr : &found->second;
}

CTypedNames::Map& CTypedNames::Own()
{
    if (!m_pNames)
        m_pNames = std::make_shared<Map>();
    else if (m_pNames.use_count() > 1)
        m_pNames = std::make_shared<Map>(*m_pNames);
    return *m_pNames;
}

void CTypedNames::Set(const CString& oldPath, const CString& newPath)
{
    Own().insert_or_assign(Packed(oldPath), newPath);
}

bool CTypedNames::Remove(const CString& oldPath)
{
    if (!Find(oldPath))
        return false;
    Own().erase(Packed(oldPath));
    if (m_pNames->empty())
        m_pNames.reset();
    return true;
}

std::function<bool(std::size_t index, CString& newPath)>
CTypedNames::NewPathsOf(const CStringList& files) const
{
    if (IsEmpty())
        return {};
    // Both shared, not copied: the caller may change its own meanwhile.
    return [names = m_pNames, files](std::size_t index, CString& newPath)
    {
        const auto found = names->find(files.GetPacked(static_cast<int>(index)));
        if (found == names->end())
            return false;
        newPath = found->second;
        return true;
    };
}
