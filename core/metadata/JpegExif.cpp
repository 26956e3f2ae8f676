#include "metadata/JpegExif.h"

#include <cstdint>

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

bool CJpegExif::HeadersWithin(const unsigned char* data, std::size_t size, bool whole)
{
    return WalkSegments(data, size, whole,
                        [](unsigned char, const unsigned char*, std::size_t) { return true; });
}
