#pragma once

#include "text/CString.h"

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// An ordered list of texts: the file set keeps its paths here. A million paths must fit in
// little memory, so the texts are packed (as PackText packs them) into one buffer and
// made into a CString when asked for. Copies share the buffer until one of them changes,
// so handing a snapshot to another thread costs nothing.
class CStringList
{
public:
    class const_iterator
    {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = CString;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = CString;

        const_iterator() = default;
        const_iterator(const CStringList* list, int index) : m_pList(list), m_nIndex(index) {}

        CString operator*() const { return m_pList->GetAt(m_nIndex); }
        CString operator[](difference_type n) const
        {
            return m_pList->GetAt(m_nIndex + static_cast<int>(n));
        }
        const_iterator& operator++()
        {
            ++m_nIndex;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator old = *this;
            ++m_nIndex;
            return old;
        }
        const_iterator& operator--()
        {
            --m_nIndex;
            return *this;
        }
        const_iterator operator--(int)
        {
            const_iterator old = *this;
            --m_nIndex;
            return old;
        }
        const_iterator& operator+=(difference_type n)
        {
            m_nIndex += static_cast<int>(n);
            return *this;
        }
        const_iterator& operator-=(difference_type n)
        {
            m_nIndex -= static_cast<int>(n);
            return *this;
        }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b)
        {
            return a.m_nIndex - b.m_nIndex;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b)
        {
            return a.m_nIndex == b.m_nIndex;
        }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b)
        {
            return a.m_nIndex <=> b.m_nIndex;
        }

    private:
        const CStringList* m_pList = nullptr;
        int m_nIndex = 0;
    };

    CStringList() = default;
    CStringList(std::initializer_list<CString> items);

    void AddTail(const CString& text);
    // The text that CString::FromUtf8 makes of these bytes, added without making it.
    void AddTailUtf8(std::string_view utf8);
    // Every entry of the other list, in its order; no text is converted again.
    void AddTail(const CStringList& other);
    int GetCount() const { return m_pItems ? static_cast<int>(m_pItems->ends.size()) : 0; }
    bool IsEmpty() const { return GetCount() == 0; }
    void RemoveAll() { m_pItems.reset(); }
    // An index outside the list is ignored.
    void RemoveAt(int index);
    // Removes the entries at these indexes, given ascending; the others keep their order.
    void RemoveSorted(const std::vector<int>& indexes);
    CString GetAt(int index) const;
    CString operator[](int index) const { return GetAt(index); }
    // The entry as PackText packs it: equal texts, and only they, have equal bytes.
    std::string_view GetPacked(int index) const;
    // The entry's length in characters, without making it.
    int GetLength(int index) const;
    // A list of texts packed one after another, ends[i] where text i ends.
    static CStringList FromPacked(std::string bytes, std::vector<std::size_t> ends);
    // Room for this many texts of this many packed bytes in all, so that appending up to
    // them copies nothing.
    void Reserve(std::size_t texts, std::size_t bytes);
    // The entries in another order: entry i of the result is entry order[i] here. Each
    // index of the list appears once in order.
    CStringList Permuted(const std::vector<std::size_t>& order) const;

    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, GetCount()}; }

    friend bool operator==(const CStringList& a, const CStringList& b);

private:
    struct Items
    {
        std::string bytes;             // every text, one after another
        std::vector<std::size_t> ends; // where each text's bytes end
    };

    // The items, made this list's own before a change.
    Items& Own();

    std::shared_ptr<Items> m_pItems;
};
