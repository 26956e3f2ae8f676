/*
 * Keeps a list of texts as one packed byte buffer and a vector of end offsets, where text i runs
 * from ends[i - 1] (0 for the first) to ends[i]. Copies of a list share both through one pointer;
 * appending goes through Own, which splits off a private copy first, and RemoveSorted makes the
 * same decision for itself. Reading goes through GetPacked, which cuts out one text's bytes. A
 * list without texts may have a null pointer or an emptied buffer, and IsEmpty covers both.
 */
#include "text/StringList.h"

#include "text/PackedText.h"

#include <cstdint>
#include <cstring>

CStringList::CStringList(std::initializer_list<CString> items)
{
    for (const CString& item : items)
        AddTail(item);
}

// Call before writing to the items: a buffer with other holders is copied, so their lists keep
// what they had. The result is never null, even for a list that had no buffer yet.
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
    PackText(items.bytes, text);
    // The end is taken after packing. An empty text adds no bytes and simply repeats the previous
    // end.
    items.ends.push_back(items.bytes.size());
}

void CStringList::AddTailUtf8(std::string_view utf8)
{
    Items& items = Own();
    PackUtf8(items.bytes, utf8);
    items.ends.push_back(items.bytes.size());
}

void CStringList::AddTail(const CStringList& other)
{
    if (other.IsEmpty())
        return;
    if (IsEmpty())
    {
        // Nothing is copied here; the two lists part at the first later change to either.
        m_pItems = other.m_pItems;
        return;
    }
    // Taken first: the other list may be this very one.
    const std::shared_ptr<Items> added = other.m_pItems;
    Items& items = Own();
    const std::size_t offset = items.bytes.size();
    items.bytes.append(added->bytes.data(), added->bytes.size());
    items.ends.reserve(items.ends.size() + added->ends.size());
    // The added ends count from the start of their own buffer. With 5 bytes already here, added
    // ends 2 and 4 become 7 and 9.
    for (const std::size_t end : added->ends)
        items.ends.push_back(offset + end);
}

CString CStringList::GetAt(int index) const
{
    return UnpackText(GetPacked(index));
}

std::string_view CStringList::GetPacked(int index) const
{
    // The index must be within the list; it is not checked. The view points into the buffer, so it
    // must not outlive a change to the list.
    const auto i = static_cast<std::size_t>(index);
    const std::size_t first = i == 0 ? 0 : m_pItems->ends[i - 1];
    return std::string_view(m_pItems->bytes).substr(first, m_pItems->ends[i] - first);
}

int CStringList::GetLength(int index) const
{
    // Every character's last byte, and only it, has the top bit clear.
    int length = 0;
    for (const char byte : GetPacked(index))
        length += (static_cast<unsigned char>(byte) & 0x80) == 0 ? 1 : 0;
    return length;
}

CStringList CStringList::FromPacked(std::string bytes, std::vector<std::size_t> ends)
{
    CStringList list;
    // Without ends there are no texts, so the bytes are dropped. Otherwise ends must ascend and
    // stay within bytes, since GetPacked cuts by them unchecked.
    if (ends.empty())
        return list;
    list.m_pItems = std::make_shared<Items>(Items{std::move(bytes), std::move(ends)});
    return list;
}

void CStringList::Reserve(std::size_t texts, std::size_t bytes)
{
    Items& items = Own();
    // Both figures are totals that include what the list already holds, not additions to it.
    items.bytes.reserve(bytes);
    items.ends.reserve(texts);
}

CStringList CStringList::Permuted(const std::vector<std::size_t>& order) const
{
    CStringList result;
    if (order.empty() || IsEmpty())
        return result;
    // The packed bytes are copied as they are, with no text made of them.
    auto items = std::make_shared<Items>();
    items->bytes.reserve(m_pItems->bytes.size());
    items->ends.reserve(order.size());
    for (const std::size_t i : order)
    {
        const std::size_t first = i == 0 ? 0 : m_pItems->ends[i - 1];
        items->bytes.append(m_pItems->bytes, first, m_pItems->ends[i] - first);
        items->ends.push_back(items->bytes.size());
    }
    result.m_pItems = std::move(items);
    return result;
}

void CStringList::RemoveAt(int index)
{
    if (index < 0 || index >= GetCount())
        return;
    RemoveSorted({index});
}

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
        // Skips negative and repeated indexes. Ascending order matters, because next never goes
        // back.
        while (next < indexes.size() && indexes[next] < static_cast<int>(i))
            ++next;
        const bool removed = next < indexes.size() && indexes[next] == static_cast<int>(i);
        if (!removed)
        {
            if (inPlace)
            {
                if (keptBytes != first)
                    std::memmove(source->bytes.data() + keptBytes, source->bytes.data() + first,
                                 last - first);
                keptBytes += last - first;
                // kept never exceeds i, so this overwrites only ends already read. With ends 2, 5,
                // 9 and entry 1 removed, bytes 5 to 9 move down to 2 and the ends become 2, 6.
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
        // Cut only after the loop, which still reads the old bytes and ends.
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
    // Needed before the buffers are read: either pointer may be null, and a null one equals an
    // emptied buffer.
    if (a.IsEmpty() || b.IsEmpty())
        return a.IsEmpty() && b.IsEmpty();
    // Bytes alone are not enough: "ab", "c" and "a", "bc" pack to the same bytes and differ only
    // in their ends.
    return a.m_pItems->ends == b.m_pItems->ends && a.m_pItems->bytes == b.m_pItems->bytes;
}
