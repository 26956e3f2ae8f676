/*
 * Finds the recording time that a video file states in its own container structure, as UTC seconds
 * from 1970. The first eight bytes choose the QuickTime or the Matroska walk, which steps from
 * part to part by the sizes they claim and goes down only into the part that holds the header. One
 * CPartReader serves a whole walk, so its budget of parts covers every level together. A walk
 * stops at the first date or the first damage; with no date, damage or bad-date mark in the
 * result, the file states no time or is of neither kind.
 */
#include "metadata/ContainerDate.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unistd.h>

namespace
{

// QuickTime counts seconds from 1904, Matroska nanoseconds from 2001, both in UTC.
constexpr std::int64_t kSeconds1904To1970 = 2'082'844'800;
// 31 years with 8 leap days: 11,323 days of 86,400 seconds.
constexpr std::int64_t kSeconds1970To2001 = 978'307'200;
// 9999-12-31 23:59:59: later times are no date a name can hold.
constexpr std::int64_t kLastSecond = 253'402'300'799;

// The caller must have read `count` bytes, at most 8, as more would shift the first ones out. The
// bytes 00 00 01 02 give 258.
std::uint64_t BigEndian(const unsigned char* bytes, int count)
{
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i)
        value = value << 8 | bytes[i];
    return value;
}

// Needs four readable bytes and no terminator. A file may open with something other than "ftyp",
// so the other types that can stand first count too.
bool IsQuickTimeTop(const unsigned char* type)
{
    for (const char* known : {"ftyp", "moov", "mdat", "wide", "free", "skip", "pnot", "uuid"})
        if (std::memcmp(type, known, 4) == 0)
            return true;
    return false;
}

// Reads by absolute offset, so the descriptor's own position never moves and the walks can jump
// over large parts. The descriptor stays the caller's to close.
class CPartReader
{
public:
    CPartReader(int fd, std::int64_t size) : m_nFd(fd), m_nSize(size) {}

    // Up to `length` bytes at `at`, fewer at the end of the file.
    std::size_t ReadAt(std::int64_t at, unsigned char* into, std::size_t length)
    {
        std::size_t got = 0;
        while (got < length)
        {
            const ssize_t n = ::pread(m_nFd, into + got, length - got,
                                      static_cast<off_t>(at) + static_cast<off_t>(got));
            // An error ends the loop just as the end of the file does: callers see only a short
            // count and report the part as cut off.
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        return got;
    }
    // Counts one part looked at; false once the budget is spent.
    bool Count() { return ++m_nParts <= CContainerDate::kMaxParts; }
    std::int64_t Size() const { return m_nSize; }

private:
    int m_nFd;
    std::int64_t m_nSize;
    int m_nParts = 0;
};

const char* const kTooManyParts = "it has too many parts before its header";
const char* const kPastTheEnd = "a part runs past the end of the file; it may be cut off";

// ---- QuickTime / MP4: boxes of a 32-bit size (or 1 and a 64-bit one, or 0 to the end) and a type

struct Box
{
    // Four bytes without a terminator: compare with memcmp, not as a string.
    char m_type[4];
    std::int64_t m_nData = 0; // where its content begins
    std::int64_t m_nEnd = 0;  // as it claims, maybe past the end of what holds it
};

// false with `damage` set where no box header can be read at `at`.
bool ReadBox(CPartReader& reader, std::int64_t at, std::int64_t limit, Box& box,
             std::string& damage)
{
    // The longest header: a 4-byte size, a 4-byte type and an 8-byte size.
    unsigned char head[16];
    const std::size_t got = reader.ReadAt(at, head, sizeof head);
    // Both tests count: `got` is bounded by the file, `limit` by the box that holds this one.
    if (got < 8 || limit - at < 8)
    {
        damage = kPastTheEnd;
        return false;
    }
    std::memcpy(box.m_type, head + 4, 4);
    std::uint64_t size = BigEndian(head, 4);
    std::int64_t header = 8;
    if (size == 1)
    {
        if (got < 16 || limit - at < 16)
        {
            damage = kPastTheEnd;
            return false;
        }
        size = BigEndian(head + 8, 8);
        header = 16;
    }
    else if (size == 0)
        size = static_cast<std::uint64_t>(limit - at);
    // The size includes the header. This keeps m_nEnd from falling before m_nData, and makes each
    // step of a walk go forward by at least 8 bytes, so it must end.
    if (size < static_cast<std::uint64_t>(header))
    {
        damage = "a part is smaller than its own header";
        return false;
    }
    box.m_nData = at + header;
    // A 64-bit size can exceed what a signed offset holds. At offset 100 a size of 2^63 becomes
    // INT64_MAX, which callers then find to be past the end, where a plain sum would overflow.
    box.m_nEnd = size > static_cast<std::uint64_t>(INT64_MAX - at)
                     ? INT64_MAX
                     : at + static_cast<std::int64_t>(size);
    return true;
}

void ReadMovieHeader(CPartReader& reader, const Box& mvhd, std::int64_t limit,
                     CContainerDate::Result& result)
{
    // version, flags, then the creation and modification times: 32 bits each in version 0,
    // 64 in version 1
    unsigned char data[20];
    const std::int64_t end = std::min(mvhd.m_nEnd, limit);
    const std::size_t got = reader.ReadAt(mvhd.m_nData, data, sizeof data);
    const int width = got >= 1 && data[0] == 1 ? 8 : 4;
    // 12 bytes in version 0 and 20 in version 1, which is all that `data` holds.
    const std::int64_t needed = 4 + 2 * width;
    if (static_cast<std::int64_t>(got) < needed || end - mvhd.m_nData < needed)
    {
        result.m_strDamage = "its movie header is cut off";
        return;
    }
    std::uint64_t time = BigEndian(data + 4, width);
    // A clock that was never set writes 0; the time of the last change stands in for it.
    if (time == 0)
        time = BigEndian(data + 4 + width, width);
    // Neither time was set: the result keeps no date, and that is not damage.
    if (time == 0)
        return;
    // Compared while still unsigned, so that a version 1 time above INT64_MAX is caught here and
    // does not turn negative in the cast below.
    if (time > static_cast<std::uint64_t>(kLastSecond + kSeconds1904To1970))
    {
        result.m_bBadDate = true;
        return;
    }
    result.m_nUtcSeconds = static_cast<std::int64_t>(time) - kSeconds1904To1970;
}

// Jumps over top-level boxes, such as media data of any size, by reading their headers alone until
// "moov" turns up, then looks for "mvhd" among its children.
void ReadQuickTime(CPartReader& reader, CContainerDate::Result& result)
{
    const std::int64_t size = reader.Size();
    for (std::int64_t at = 0; at < size;)
    {
        Box box;
        if (!reader.Count())
        {
            result.m_strDamage = kTooManyParts;
            return;
        }
        if (!ReadBox(reader, at, size, box, result.m_strDamage))
            return;
        if (std::memcmp(box.m_type, "moov", 4) == 0)
        {
            // A header cut off after its movie header still gives the date.
            const std::int64_t end = std::min(box.m_nEnd, size);
            for (std::int64_t inner = box.m_nData; inner < end;)
            {
                Box part;
                if (!reader.Count())
                {
                    result.m_strDamage = kTooManyParts;
                    return;
                }
                if (!ReadBox(reader, inner, end, part, result.m_strDamage))
                    return;
                if (std::memcmp(part.m_type, "mvhd", 4) == 0)
                {
                    // Goes before the check against `end`: ReadMovieHeader needs only the first
                    // bytes of the box and checks for those itself.
                    ReadMovieHeader(reader, part, end, result);
                    return;
                }
                if (part.m_nEnd > end)
                {
                    result.m_strDamage = kPastTheEnd;
                    return;
                }
                inner = part.m_nEnd;
            }
            result.m_strDamage = "its header holds no movie header";
            return;
        }
        // Tested only after "moov" is ruled out, as a cut-off "moov" may still hold the date,
        // while nothing can follow another box that is cut off.
        if (box.m_nEnd > size)
        {
            result.m_strDamage = kPastTheEnd;
            return;
        }
        at = box.m_nEnd;
    }
    result.m_strDamage = "it has no header; it may be cut off";
}

// ---- Matroska: elements of a variable-length id and size (EBML)

constexpr std::uint32_t kIdEbml = 0x1A45DFA3;
// Ids are written with their length bits left in, as ReadElement keeps them: 0x18 is 0001 1000,
// whose fourth bit is the first one set, so this id has four bytes.
constexpr std::uint32_t kIdSegment = 0x18538067;
constexpr std::uint32_t kIdInfo = 0x1549A966;
constexpr std::uint32_t kIdDateUtc = 0x4461;

struct Element
{
    std::uint32_t m_nId = 0;
    std::int64_t m_nData = 0;
    std::int64_t m_nEnd = 0; // INT64_MAX where its size is unknown (a live recording's)
};

// The number of bytes of a variable-length integer from its first byte; 0 where invalid.
int LengthOf(unsigned char first, int longest)
{
    // The position of the first set bit is the length: 0x80 gives 1, 0x44 gives 2 and 0x1A gives
    // 4. With `longest` 4, 0x08 is invalid.
    for (int length = 1; length <= longest; ++length)
        if (first & (0x80 >> (length - 1)))
            return length;
    return 0;
}

bool ReadElement(CPartReader& reader, std::int64_t at, std::int64_t limit, Element& element,
                 std::string& damage)
{
    // Room for the longest id, 4 bytes, and the longest size, 8 bytes.
    unsigned char head[12];
    const std::size_t got = reader.ReadAt(at, head, sizeof head);
    const int idLength = got > 0 ? LengthOf(head[0], 4) : 0;
    if (got == 0 || limit - at < 2)
    {
        damage = kPastTheEnd;
        return false;
    }
    if (idLength == 0)
    {
        damage = "a part has no valid name";
        return false;
    }
    // The size's first byte must have been read before head[idLength] is looked at.
    if (got <= static_cast<std::size_t>(idLength))
    {
        damage = kPastTheEnd;
        return false;
    }
    const int sizeLength = LengthOf(head[idLength], 8);
    if (sizeLength == 0)
    {
        damage = "a part has no valid size";
        return false;
    }
    if (got < static_cast<std::size_t>(idLength + sizeLength) || limit - at < idLength + sizeLength)
    {
        damage = kPastTheEnd;
        return false;
    }
    element.m_nId = static_cast<std::uint32_t>(BigEndian(head, idLength));
    std::uint64_t size = BigEndian(head + idLength, sizeLength);
    // Takes the length bit out of the size, which has 7 value bits for each byte: 0x88 is one byte
    // long and means 8.
    size &= ~(std::uint64_t{1} << (7 * sizeLength));
    // All value bits set means an unknown size: 0xFF in one byte, 127 once its length bit is gone.
    const std::uint64_t unknown = (std::uint64_t{1} << (7 * sizeLength)) - 1;
    element.m_nData = at + idLength + sizeLength;
    // A size too large to add ends up as INT64_MAX too, so callers treat it like an unknown one.
    element.m_nEnd =
        size == unknown || size > static_cast<std::uint64_t>(INT64_MAX - element.m_nData)
            ? INT64_MAX
            : element.m_nData + static_cast<std::int64_t>(size);
    return true;
}

// Walks the children of the segment information up to the date. Reaching the end without one
// leaves the result with neither date nor damage, since the date is optional.
void ReadInfo(CPartReader& reader, const Element& info, std::int64_t limit,
              CContainerDate::Result& result)
{
    const std::int64_t end = std::min(info.m_nEnd, limit);
    for (std::int64_t at = info.m_nData; at < end;)
    {
        Element element;
        if (!reader.Count())
        {
            result.m_strDamage = kTooManyParts;
            return;
        }
        if (!ReadElement(reader, at, end, element, result.m_strDamage))
            return;
        // Without a size there is no way to tell where the next child begins.
        if (element.m_nEnd == INT64_MAX)
        {
            result.m_strDamage = "its segment information has a part of unknown size";
            return;
        }
        if (element.m_nId == kIdDateUtc && element.m_nEnd - element.m_nData == 8)
        {
            unsigned char bytes[8];
            if (element.m_nEnd > end || reader.ReadAt(element.m_nData, bytes, 8) < 8)
            {
                result.m_strDamage = "its segment information is cut off";
                return;
            }
            // The date is signed: times before 2001 are negative.
            const auto nanoseconds = static_cast<std::int64_t>(BigEndian(bytes, 8));
            // Whole seconds, rounded down also before 2001.
            std::int64_t seconds = nanoseconds / 1'000'000'000;
            // Division rounds towards zero: -1,500,000,000 nanoseconds give -1 with a negative
            // remainder, and the step down makes it -2.
            if (nanoseconds % 1'000'000'000 < 0)
                --seconds;
            result.m_nUtcSeconds = seconds + kSeconds1970To2001;
            return;
        }
        at = element.m_nEnd;
    }
}

void ReadMatroska(CPartReader& reader, CContainerDate::Result& result)
{
    const std::int64_t size = reader.Size();
    for (std::int64_t at = 0; at < size;)
    {
        Element top;
        if (!reader.Count())
        {
            result.m_strDamage = kTooManyParts;
            return;
        }
        if (!ReadElement(reader, at, size, top, result.m_strDamage))
            return;
        if (top.m_nId == kIdSegment)
        {
            // A segment of unknown size has INT64_MAX as its end and is walked to the end of the
            // file instead.
            const std::int64_t end = std::min(top.m_nEnd, size);
            for (std::int64_t inner = top.m_nData; inner < end;)
            {
                Element part;
                if (!reader.Count())
                {
                    result.m_strDamage = kTooManyParts;
                    return;
                }
                if (!ReadElement(reader, inner, end, part, result.m_strDamage))
                    return;
                if (part.m_nId == kIdInfo)
                {
                    // `part` may be of unknown size or run past `end`, as ReadInfo limits itself
                    // to `end`; so this comes before both tests below.
                    ReadInfo(reader, part, end, result);
                    return;
                }
                // A cluster of unknown size is a live recording's: the information came
                // before it, or there is none.
                if (part.m_nEnd == INT64_MAX)
                    break;
                if (part.m_nEnd > end)
                {
                    result.m_strDamage = kPastTheEnd;
                    return;
                }
                inner = part.m_nEnd;
            }
            result.m_strDamage = "it holds no segment information";
            return;
        }
        // Outside the segment an unknown size cannot be stepped over, so it is reported like a
        // part that is cut off.
        if (top.m_nEnd == INT64_MAX || top.m_nEnd > size)
        {
            result.m_strDamage = kPastTheEnd;
            return;
        }
        at = top.m_nEnd;
    }
    result.m_strDamage = "it holds no segment; it may be cut off";
}

} // namespace

CContainerDate::ContainerKind CContainerDate::KindOf(const unsigned char* head, std::size_t length)
{
    if (length >= 4 && BigEndian(head, 4) == kIdEbml)
        return ContainerMatroska;
    // A box's type follows its 4-byte size, hence the offset and the need for eight bytes.
    if (length >= 8 && IsQuickTimeTop(head + 4))
        return ContainerQuickTime;
    return ContainerNone;
}

CContainerDate::Result CContainerDate::Read(int fd, std::int64_t size)
{
    Result result;
    CPartReader reader(fd, size);
    unsigned char head[8];
    result.m_kind = KindOf(head, reader.ReadAt(0, head, sizeof head));
    if (result.m_kind == ContainerQuickTime)
        ReadQuickTime(reader, result);
    else if (result.m_kind == ContainerMatroska)
        ReadMatroska(reader, result);
    // QuickTime times are within these bounds already. Matroska's 64-bit nanoseconds reach about
    // 292 years either side of 2001, so they can fall before 1904, which is refused here.
    if (result.m_nUtcSeconds &&
        (*result.m_nUtcSeconds < -kSeconds1904To1970 || *result.m_nUtcSeconds > kLastSecond))
    {
        // A bad date is only marked: the caller never gets the value along with the mark.
        result.m_nUtcSeconds.reset();
        result.m_bBadDate = true;
    }
    return result;
}
