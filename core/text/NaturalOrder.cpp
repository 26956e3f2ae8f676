#include "text/NaturalOrder.h"

#include "parallel/RunInChunks.h"
#include "text/CString.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <unicode/ucol.h>

namespace
{

// ICU's name for a POSIX locale: "de_DE.UTF-8@euro" is "de_DE"; C and POSIX take the
// root rules, which order letters as most languages do.
std::string IcuLocale(std::string_view posix)
{
    const std::string_view name = posix.substr(0, posix.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX")
        return {};
    return std::string(name);
}

// The UTF-16 text ICU reads: a byte outside a valid UTF-8 sequence becomes U+DC00 + byte,
// as in CString, and ICU gives each of those a weight of its own.
void ToUtf16(std::string_view bytes, std::u16string& text)
{
    text.clear();
    std::size_t i = 0;
    while (i < bytes.size())
    {
        const auto b0 = static_cast<unsigned char>(bytes[i]);
        if (b0 < 0x80)
        {
            text += static_cast<char16_t>(b0);
            ++i;
            continue;
        }
        const std::size_t length = CString::ValidUtf8Length(bytes.substr(i));
        if (length == 0)
        {
            text += static_cast<char16_t>(CString::RawByte(b0));
            ++i;
            continue;
        }
        char32_t c = b0 & (0xFFu >> (length + 1));
        for (std::size_t k = 1; k < length; ++k)
            c = (c << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3Fu);
        if (c >= 0x10000)
        {
            c -= 0x10000;
            text += static_cast<char16_t>(0xD800 + (c >> 10));
            text += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        }
        else
            text += static_cast<char16_t>(c);
        i += length;
    }
}

// Below this many names one thread makes the keys sooner than several start.
constexpr std::size_t kParallelNames = 20'000;
constexpr std::size_t kChunkNames = 4'096;

} // namespace

CNaturalOrder::CNaturalOrder(std::string_view locale)
{
    const std::string icu = IcuLocale(locale.empty() ? UserLocale() : locale);
    UErrorCode status = U_ZERO_ERROR;
    UCollator* collator = ucol_open(icu.c_str(), &status);
    if (U_SUCCESS(status))
        ucol_setAttribute(collator, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
    if (U_FAILURE(status))
    {
        // Without ICU's rules the names still come in one fixed order: their bytes'.
        ucol_close(collator);
        collator = nullptr;
    }
    m_pCollator = collator;
}

CNaturalOrder::~CNaturalOrder()
{
    ucol_close(m_pCollator);
}

std::string CNaturalOrder::UserLocale()
{
    for (const char* variable : {"LC_ALL", "LC_COLLATE", "LANG"})
    {
        const char* value = std::getenv(variable);
        if (value && *value)
            return value;
    }
    return {};
}

void CNaturalOrder::AppendKey(const UCollator* collator, std::string_view name,
                              std::u16string& text, std::string& key)
{
    if (collator)
    {
        ToUtf16(name, text);
        const std::size_t start = key.size();
        // ICU's key ends in its only zero byte; a guess of three bytes a character is
        // mostly enough, and the call says how much it needed when it was not.
        std::size_t room = 3 * text.size() + 16;
        for (;;)
        {
            key.resize(start + room);
            const int32_t needed = ucol_getSortKey(
                collator, text.data(), static_cast<int32_t>(text.size()),
                reinterpret_cast<uint8_t*>(key.data() + start), static_cast<int32_t>(room));
            if (needed <= 0)
            {
                key.resize(start);
                break;
            }
            if (static_cast<std::size_t>(needed) <= room)
            {
                key.resize(start + static_cast<std::size_t>(needed));
                break;
            }
            room = static_cast<std::size_t>(needed);
        }
    }
    // After the terminating zero, the bytes themselves decide between names ICU finds equal.
    key.append(name);
}

std::string CNaturalOrder::SortKey(std::string_view name) const
{
    std::u16string text;
    std::string key;
    AppendKey(m_pCollator, name, text, key);
    return key;
}

std::vector<std::size_t> CNaturalOrder::Order(std::span<const std::string_view> names) const
{
    // The keys live in one buffer a chunk; the sort compares their first eight bytes as a
    // number and reads on only where those are equal.
    struct Keyed
    {
        std::uint64_t m_nHead;
        const char* m_pKey;
        std::size_t m_nLength;
        std::size_t m_nIndex;
    };
    const std::size_t chunks = (names.size() + kChunkNames - 1) / kChunkNames;
    std::vector<std::string> buffers(chunks);
    std::vector<Keyed> keyed(names.size());
    // Each thread reads a collator of its own: ICU promises no more for a shared one.
    const int workers = names.size() < kParallelNames ? 1 : WorkerCount();
    std::vector<std::unique_ptr<UCollator, decltype(&ucol_close)>> clones;
    std::vector<const UCollator*> collators{m_pCollator};
    while (m_pCollator && static_cast<int>(collators.size()) < workers)
    {
        UErrorCode status = U_ZERO_ERROR;
        clones.emplace_back(ucol_clone(m_pCollator, &status), &ucol_close);
        if (U_FAILURE(status) || !clones.back())
            break;
        collators.push_back(clones.back().get());
    }
    const auto makeKeys = [&](int worker, std::size_t first, std::size_t last)
    {
        const UCollator* collator =
            m_pCollator ? collators[static_cast<std::size_t>(worker)] : nullptr;
        std::string& buffer = buffers[first / kChunkNames];
        std::vector<std::size_t> ends;
        ends.reserve(last - first);
        std::u16string text;
        for (std::size_t i = first; i < last; ++i)
        {
            AppendKey(collator, names[i], text, buffer);
            ends.push_back(buffer.size());
        }
        std::size_t begin = 0;
        for (std::size_t i = first; i < last; ++i)
        {
            const std::size_t end = ends[i - first];
            Keyed& entry = keyed[i];
            entry.m_pKey = buffer.data() + begin;
            entry.m_nLength = end - begin;
            entry.m_nIndex = i;
            begin = end;
        }
    };
    RunInChunks(names.size(), kChunkNames,
                m_pCollator ? static_cast<int>(collators.size()) : workers, {}, makeKeys);
    // The bytes that begin every key decide nothing ("IMG_0" of a camera's folder): the head
    // is taken after them, so that it tells most names apart.
    std::size_t common = keyed.empty() ? 0 : keyed[0].m_nLength;
    for (std::size_t i = 1; i < keyed.size() && common > 0; ++i)
    {
        const std::size_t length = std::min(common, keyed[i].m_nLength);
        std::size_t same = 0;
        while (same < length && keyed[i].m_pKey[same] == keyed[0].m_pKey[same])
            ++same;
        common = same;
    }
    const auto takeHeads = [&](int, std::size_t first, std::size_t last)
    {
        for (std::size_t i = first; i < last; ++i)
        {
            Keyed& entry = keyed[i];
            entry.m_nHead = 0;
            for (std::size_t k = 0; k < 8; ++k)
            {
                const std::size_t at = common + k;
                entry.m_nHead =
                    (entry.m_nHead << 8) |
                    (at < entry.m_nLength ? static_cast<unsigned char>(entry.m_pKey[at]) : 0u);
            }
        }
    };
    RunInChunks(names.size(), kChunkNames, workers, {}, takeHeads);
    std::sort(keyed.begin(), keyed.end(),
              [common](const Keyed& a, const Keyed& b)
              {
                  if (a.m_nHead != b.m_nHead)
                      return a.m_nHead < b.m_nHead;
                  // The same name twice keeps the order it came in, on every run.
                  const int order =
                      std::string_view(a.m_pKey + common, a.m_nLength - common)
                          .compare(std::string_view(b.m_pKey + common, b.m_nLength - common));
                  return order != 0 ? order < 0 : a.m_nIndex < b.m_nIndex;
              });
    std::vector<std::size_t> order;
    order.reserve(keyed.size());
    for (const Keyed& entry : keyed)
        order.push_back(entry.m_nIndex);
    return order;
}

void CNaturalOrder::Sort(std::vector<std::string>& names) const
{
    const std::vector<std::string_view> views(names.begin(), names.end());
    const std::vector<std::size_t> order = Order(views);
    std::vector<std::string> sorted;
    sorted.reserve(names.size());
    for (const std::size_t index : order)
        sorted.push_back(std::move(names[index]));
    names = std::move(sorted);
}
