#pragma once

#include <cstddef>
#include <string>

// The EXIF values the Metadata rule takes from a JPEG, and where exiv2 finds them: exiv2
// reads the values, from the bytes already in memory where they hold all it reads. Only the
// segments' markers, lengths and identifiers are looked at here.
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

    // Where exiv2's reading of a JPEG's headers finds what the rule reads.
    struct Layout
    {
        // Whether exiv2 takes nothing from the headers but the EXIF and the XMP that the rule
        // uses (its size aside), and cannot fail or stop early on any of them: no colour
        // profile, no Photoshop data, few comments, no frame header cut short.
        bool m_bPlain = false;
        // The first EXIF segment's data after its identifier, as exiv2 decodes it; null
        // where there is none.
        const unsigned char* m_pExif = nullptr;
        std::size_t m_nExifSize = 0;
        bool m_bXmp = false; // an XMP segment
    };

    // Whether exiv2's reading of a JPEG's metadata stays within these first bytes of it (all
    // of it where whole): it walks the segments up to the start of the scan.
    static bool HeadersWithin(const unsigned char* data, std::size_t size, bool whole);
    // Not plain where the headers are not within these bytes.
    static Layout Find(const unsigned char* data, std::size_t size, bool whole);
};
