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

} // namespace

CJpegExif::Layout CJpegExif::Find(const unsigned char* data, std::size_t size, bool whole)
{
    Layout layout;
    // exiv2 stops once it has found six kinds of segment; comments count once each while
    // they are empty. With no profile and no Photoshop data, three comments can stop it.
    int comments = 0;
    bool plain = true;
    const auto identified = [](const unsigned char* segment, std::size_t length, const char* id,
                               std::size_t idLength, std::size_t least)
    { return length >= least && std::memcmp(segment + 2, id, idLength) == 0; };
    const bool within = WalkSegments(
        data, size, whole,
        [&](unsigned char marker, const unsigned char* segment, std::size_t length)
        {
            if (marker == 0xe1 && !layout.m_pExif && identified(segment, length, "Exif\0\0", 6, 8))
            {
                layout.m_pExif = segment + 8;
                layout.m_nExifSize = length - 8;
            }
            else if (marker == 0xe1 &&
                     identified(segment, length, "http://ns.adobe.com/xap/1.0/\0", 29, 31))
                layout.m_bXmp = true;
            else if (marker == 0xe2 && identified(segment, length, "ICC_PROFILE", 11, 13))
                plain = false;
            else if (marker == 0xed)
                plain = false;
            else if (marker == 0xfe)
                plain = plain && ++comments < 3;
            // A frame header too short for its size ends exiv2's walk there.
            else if (marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && length < 8)
                plain = false;
            return true;
        });
    layout.m_bPlain = within && plain;
    return layout;
}

bool CJpegExif::HeadersWithin(const unsigned char* data, std::size_t size, bool whole)
{
    return WalkSegments(data, size, whole,
                        [](unsigned char, const unsigned char*, std::size_t) { return true; });
}
