/*
 * Holds a list of texts as one run of packed bytes plus the offset at which each text ends. Adding
 * packs a text onto the tail, reading unpacks the bytes between two ends, and removing closes the
 * gaps. The buffer can be shared between lists, so a change is made in place only when no other
 * list holds it, and otherwise in a new buffer.
 */
#include "platform/StringList.h"

#include <cstdint>
#include <cstring>

namespace
{

// Seven bits a byte, lowest first, the top bit set on every byte but the last: ASCII stays
// one byte, and every code unit a CString can hold comes back as it was, even those that
// UTF-8 cannot carry.
void Pack(std::string& out, const CString& text)
{
    for (char32_t c : text)
    {
        auto value = static_cast<std::uint32_t>(c);
        // U+00E9 (233) gives E9 and then 01: the low seven bits, 69, with the top bit set, then
        // the remaining 1.
        while (value >= 0x80)
        {
            out += static_cast<char>(0x80 | (value & 0x7F));
            value >>= 7;
        }
        out += static_cast<char>(value);
    }
}

CString Unpack(const char* bytes, std::size_t size)
{
    std::u32string chars;
    // Every character takes at least one byte, so this is room enough.
    chars.reserve(size);
    for (std::size_t at = 0; at < size;)
    {
        std::uint32_t value = 0;
        int shift = 0;
        unsigned char byte;
        do
        {
            byte = static_cast<unsigned char>(bytes[at++]);
            value |= static_cast<std::uint32_t>(byte & 0x7F) << shift;
            shift += 7;
        } while ((byte & 0x80) != 0 && at < size);
        chars += static_cast<char32_t>(value);
    }
    return CString(std::move(chars));
}

} // namespace

CStringList::CStringList(std::initializer_list<CString> items)
{
    for (const CString& item : items)
        AddTail(item);
}

// To be called before adding to the buffer: it makes one where there is none yet and copies one
// that others share, so their texts stay as they were.
CStringList::Items& CStringList::Own()
{
    if (!m_pItems)
        m_pItems = std::make_shared<Items>();
    else if (m_pItems.use_count() > 1)
        m_pItems = std::make_shared<Items>(*m_pItems);
    return *m_pItems;
}

void CStringList::AddTail(const CString& text)
{
    Items& items = Own();
    Pack(items.bytes, text);
    items.ends.push_back(items.bytes.size());
}

CString CStringList::GetAt(int index) const
{
    const auto i = static_cast<std::size_t>(index);
    // The index must be in range. With ends {3, 5}, text 1 is bytes 3 and 4; an empty text has the
    // same end as the one before it.
    const std::size_t first = i == 0 ? 0 : m_pItems->ends[i - 1];
    return Unpack(m_pItems->bytes.data() + first, m_pItems->ends[i] - first);
}

void CStringList::RemoveAt(int index)
{
    if (index < 0 || index >= GetCount())
        return;
    RemoveSorted({index});
}

// The indexes must be ascending; repeated ones and ones outside the list do no harm, as the scan
// steps over them.
void CStringList::RemoveSorted(const std::vector<int>& indexes)
{
    if (indexes.empty() || IsEmpty())
        return;
    // One pass, in place when the buffer is not shared: kept bytes only ever move down.
    const std::shared_ptr<Items> source = m_pItems;
    const bool inPlace = source.use_count() == 2; // this list and `source`
    Items fresh;
    Items& target = inPlace ? *source : fresh;
    std::size_t next = 0;
    std::size_t kept = 0;
    std::size_t keptBytes = 0;
    std::size_t first = 0;
    const std::size_t count = source->ends.size();
    for (std::size_t i = 0; i < count; ++i)
    {
        const std::size_t last = source->ends[i];
        while (next < indexes.size() && indexes[next] < static_cast<int>(i))
            ++next;
        const bool removed = next < indexes.size() && indexes[next] == static_cast<int>(i);
        if (!removed)
        {
            if (inPlace)
            {
                // The two areas may overlap, hence memmove. Removing text 1 from ends {3, 5, 9}
                // moves bytes 5 to 8 down to 3 and leaves ends {3, 7}.
                if (keptBytes != first)
                    std::memmove(source->bytes.data() + keptBytes, source->bytes.data() + first,
                                 last - first);
                keptBytes += last - first;
                source->ends[kept] = keptBytes;
            }
            else
            {
                target.bytes.append(source->bytes, first, last - first);
                target.ends.push_back(target.bytes.size());
            }
            ++kept;
        }
        first = last;
    }
    if (inPlace)
    {
        source->bytes.resize(keptBytes);
        source->ends.resize(kept);
    }
    else
        m_pItems = std::make_shared<Items>(std::move(fresh));
}

bool operator==(const CStringList& a, const CStringList& b)
{
    if (a.m_pItems == b.m_pItems)
        return true;
    // An empty list may have no buffer at all, so this has to come before the buffers are
    // compared.
    if (a.IsEmpty() || b.IsEmpty())
        return a.IsEmpty() && b.IsEmpty();
    // The bytes alone do not tell where texts divide: "ab", "c" and "a", "bc" pack alike, but end
    // at {2, 3} and {1, 3}.
    return a.m_pItems->ends == b.m_pItems->ends && a.m_pItems->bytes == b.m_pItems->bytes;
}
