#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct UCollator;

// File names in the order a file manager shows them: by the rules of a locale, with a run
// of digits taken as its number ("IMG_2" before "IMG_10"). Names are the system's bytes;
// those that are not UTF-8 are read as CString reads them, each stray byte a character of
// its own, so they sort as deterministically as any other and keep their bytes. Names that
// the locale finds equal ("IMG_02" and "IMG_2") follow their bytes.
class CNaturalOrder
{
public:
    // A locale as LC_COLLATE names it ("sv_SE.UTF-8"); empty: the user's own.
    explicit CNaturalOrder(std::string_view locale = {});
    ~CNaturalOrder();
    CNaturalOrder(const CNaturalOrder&) = delete;
    CNaturalOrder& operator=(const CNaturalOrder&) = delete;

    // Bytes whose plain comparison is the natural order of the names; different names
    // never get the same key.
    std::string SortKey(std::string_view name) const;
    // The positions of the names in natural order, the same name twice in the order given.
    // A long list makes its keys on every core.
    std::vector<std::size_t> Order(std::span<const std::string_view> names) const;
    void Sort(std::vector<std::string>& names) const;

    // The locale the environment asks to sort by: LC_ALL, else LC_COLLATE, else LANG.
    static std::string UserLocale();

private:
    static void AppendKey(const UCollator* collator, std::string_view name, std::u16string& text,
                          std::string& key);

    UCollator* m_pCollator = nullptr;
};
