#pragma once

#include <cstddef>
#include <string>

// The EXIF values the Metadata rule takes from a JPEG, and where exiv2 finds them: exiv2
// reads the values, from the bytes already in memory where they hold all it reads.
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
};
