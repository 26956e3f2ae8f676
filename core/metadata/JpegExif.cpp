#include "metadata/JpegExif.h"

#include <cstdint>
#include <cstring>

namespace
{

std::uint32_t BigEndian16(const unsigned char* bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) << 8 | bytes[1];
}

// The segments up to the start of the scan, as exiv2 walks them: padding and runs of 0xff
// before a marker skipped, 36 bytes read at each (fewer at the end of the file).
// onSegment(marker, segment from its length, length) returns false to give up; so does a
// walk that leaves these bytes.
template <typename OnSegment>
bool WalkSegments(const unsigned char* data, std::size_t size, bool whole, OnSegment onSegment)
{
    if (size < 2 || data[0] != 0xff || data[1] != 0xd8)
        return false;
    for (std::size_t at = 2;;)
    {
        while (at < size && data[at] != 0xff)
            ++at;
        while (at < size && data[at] == 0xff)
            ++at;
        if (at >= size)
            return false;
        const unsigned char marker = data[at++];
        if (marker == 0xda || marker == 0xd9) // start of scan, end of image
            return true;
        // Markers that have no length, or that exiv2 knows none of: its versions walk over
        // them differently.
        const bool known = (marker >= 0xc0 && marker <= 0xcf) ||
                           (marker >= 0xe0 && marker <= 0xef) || marker == 0xdb || marker == 0xdd ||
                           marker == 0xfe;
        if (!known)
            return false;
        if (size - at < (whole ? 2 : 36))
            return false;
        const std::size_t length = BigEndian16(data + at);
        if (length < 2 || length > size - at || !onSegment(marker, data + at, length))
            return false;
        at += length;
    }
}

enum TiffTag : std::uint32_t
{
    TagMake = 0x010f,
    TagModel = 0x0110,
    TagOrientation = 0x0112,
    TagXmpPacket = 0x02bc,
    TagIptc = 0x83bb,
    TagPhotoshop = 0x8649,
    TagExifIfd = 0x8769,
    TagOriginal = 0x9003,
    TagDigitized = 0x9004,
    TagOriginalSub = 0x9291,
    TagDigitizedSub = 0x9292,
    TagPixelX = 0xa002,
    TagPixelY = 0xa003,
    TagLens = 0xa434,
};

class CTiff
{
public:
    CTiff(const unsigned char* data, std::size_t size) : m_pData(data), m_nSize(size) {}

    bool Read(CJpegExif::Values& values)
    {
        if (m_nSize < 8)
            return false;
        if (std::memcmp(m_pData, "II", 2) == 0)
            m_bLittle = true;
        else if (std::memcmp(m_pData, "MM", 2) != 0)
            return false;
        if (U16(2) != 42)
            return false;
        const std::uint32_t first = U32(4);
        std::uint32_t exif = 0;
        if (first < 8 || !ReadIfd(first, false, values, exif))
            return false;
        return exif == 0 || (exif != first && ReadIfd(exif, true, values, exif));
    }

private:
    std::uint32_t U16(std::size_t at) const
    {
        const unsigned char* p = m_pData + at;
        return m_bLittle ? static_cast<std::uint32_t>(p[1]) << 8 | p[0] : BigEndian16(p);
    }
    std::uint32_t U32(std::size_t at) const
    {
        return m_bLittle ? U16(at + 2) << 16 | U16(at) : U16(at) << 16 | U16(at + 2);
    }

    // An ASCII value up to its first NUL, as exiv2 writes it out.
    bool Text(std::size_t entry, std::uint32_t type, std::uint32_t count, std::string& into) const
    {
        if (type != 2)
            return false;
        std::size_t at = entry + 8;
        if (count > 4)
        {
            // exiv2 takes an offset of 0 for none
            at = U32(entry + 8);
            if (at == 0 || at > m_nSize || count > m_nSize - at)
                return false;
        }
        const auto* text = reinterpret_cast<const char*>(m_pData + at);
        into.assign(text, strnlen(text, count));
        return true;
    }

    // A SHORT or LONG, as exiv2's toLong gives the first.
    static bool Number(const CTiff& tiff, std::size_t entry, std::uint32_t type,
                       std::uint32_t count, long& into)
    {
        if (count != 1 || (type != 3 && type != 4))
            return false;
        into = type == 3 ? static_cast<long>(tiff.U16(entry + 8))
                         : static_cast<long>(tiff.U32(entry + 8));
        return true;
    }

    bool ReadIfd(std::uint32_t at, bool exif, CJpegExif::Values& values, std::uint32_t& exifIfd)
    {
        if (at > m_nSize || m_nSize - at < 2)
            return false;
        const std::uint32_t entries = U16(at);
        if (entries > 256 || (m_nSize - at - 2) / 12 < entries)
            return false;
        std::uint32_t seen = 0; // a bit per tag read: a tag twice is exiv2's to sort out
        const auto once = [&seen](int bit)
        {
            const bool first = (seen & (1u << bit)) == 0;
            seen |= 1u << bit;
            return first;
        };
        for (std::uint32_t i = 0; i < entries; ++i)
        {
            const std::size_t entry = at + 2 + 12 * std::size_t{i};
            const std::uint32_t tag = U16(entry);
            const std::uint32_t type = U16(entry + 2);
            const std::uint32_t count = U32(entry + 4);
            bool ok = true;
            if (!exif)
            {
                switch (tag)
                {
                case TagMake:
                    ok = once(0) && Text(entry, type, count, values.m_strMake);
                    break;
                case TagModel:
                    ok = once(1) && Text(entry, type, count, values.m_strModel);
                    break;
                case TagOrientation:
                    ok = once(2) && Number(*this, entry, type, count, values.m_nOrientation);
                    break;
                case TagExifIfd:
                    ok = once(3) && count == 1 && (type == 4 || type == 13);
                    exifIfd = U32(entry + 8);
                    break;
                case TagXmpPacket:
                case TagIptc:
                case TagPhotoshop:
                    ok = false;
                    break;
                default:
                    break;
                }
            }
            else
            {
                switch (tag)
                {
                case TagOriginal:
                    ok = once(4) && Text(entry, type, count, values.m_strOriginal);
                    break;
                case TagOriginalSub:
                    ok = once(5) && Text(entry, type, count, values.m_strOriginalSub);
                    break;
                case TagDigitized:
                    ok = once(6) && Text(entry, type, count, values.m_strDigitized);
                    break;
                case TagDigitizedSub:
                    ok = once(7) && Text(entry, type, count, values.m_strDigitizedSub);
                    break;
                case TagLens:
                    ok = once(8) && Text(entry, type, count, values.m_strLens);
                    break;
                case TagPixelX:
                    ok = once(9) && Number(*this, entry, type, count, values.m_nPixelX);
                    break;
                case TagPixelY:
                    ok = once(10) && Number(*this, entry, type, count, values.m_nPixelY);
                    break;
                default:
                    break;
                }
            }
            if (!ok)
                return false;
        }
        return true;
    }

    const unsigned char* m_pData;
    std::size_t m_nSize;
    bool m_bLittle = false;
};

bool IsStartOfFrame(unsigned char marker)
{
    return (marker >= 0xc0 && marker <= 0xc3) || (marker >= 0xc5 && marker <= 0xcf);
}

} // namespace

bool CJpegExif::HeadersWithin(const unsigned char* data, std::size_t size, bool whole)
{
    return WalkSegments(data, size, whole,
                        [](unsigned char, const unsigned char*, std::size_t) { return true; });
}

bool CJpegExif::Read(const unsigned char* data, std::size_t size, bool whole, Values& values)
{
    values = {};
    bool exif = false;
    return WalkSegments(
        data, size, whole,
        [&](unsigned char marker, const unsigned char* segment, std::size_t length)
        {
            // exiv2 compares signatures within the first 36 bytes, whatever the
            // segment's length: a shorter one of these is its to read.
            if ((marker == 0xe1 || marker == 0xe2) && length < 36)
                return false;
            if (marker == 0xe1)
            {
                if (!exif && std::memcmp(segment + 2, "Exif\0\0", 6) == 0)
                {
                    exif = true;
                    return CTiff(segment + 8, length - 8).Read(values);
                }
                return std::memcmp(segment + 2, "http://ns.adobe.com/xap/1.0/", 29) != 0;
            }
            if (marker == 0xed) // Photoshop's, with IPTC
                return false;
            if (marker == 0xe2 && std::memcmp(segment + 2, "ICC_PROFILE", 11) == 0)
            {
                // exiv2 checks a colour profile as it puts its chunks together and refuses
                // the whole file over one it finds bad: only a whole profile in one chunk,
                // exactly filling its segment, is passed over here.
                const std::size_t profile =
                    std::size_t{BigEndian16(segment + 16)} << 16 | BigEndian16(segment + 18);
                return segment[13] == 0 && segment[14] == 1 && segment[15] == 1 &&
                       profile == length - 16 && profile >= 128 &&
                       std::memcmp(segment + 16 + 36, "acsp", 4) == 0;
            }
            if (values.m_nFrameHeight == 0 && IsStartOfFrame(marker))
            {
                if (length < 8)
                    return false;
                values.m_nFrameHeight = static_cast<long>(BigEndian16(segment + 3));
                values.m_nFrameWidth = static_cast<long>(BigEndian16(segment + 5));
            }
            return true;
        });
}
