#pragma once

#include <cstddef>
#include <string>

// The EXIF values the Metadata rule reads from a plain JPEG, straight from its segments, as
// exiv2 gives them: for the photos of a camera or a phone, exiv2's full parse of every tag
// costs more than reading the file. Whatever exiv2 could read differently or reads more of
// (XMP, IPTC, a value out of place, a type it writes out another way, a tag twice) is
// left to exiv2; the fuzz target checks that both agree.
class CJpegExif
{
public:
    struct Values
    {
        std::string m_strOriginal, m_strOriginalSub, m_strDigitized, m_strDigitizedSub;
        std::string m_strMake, m_strModel, m_strLens;
        long m_nOrientation = 0, m_nPixelX = 0, m_nPixelY = 0;
        long m_nFrameWidth = 0, m_nFrameHeight = 0; // from the start of the frame
    };

    // Whether exiv2's reading of a JPEG's metadata stays within these first bytes of it (all
    // of it where whole): it walks the segments up to the start of the scan.
    static bool HeadersWithin(const unsigned char* data, std::size_t size, bool whole);
    // false: the file is for exiv2 to read.
    static bool Read(const unsigned char* data, std::size_t size, bool whole, Values& values);
};
