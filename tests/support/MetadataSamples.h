#pragma once

#include <map>
#include <string>

// Small images, songs and videos with known metadata, made in a folder by ffmpeg and
// written to with exiv2, for the tests of what the files hold. Empty where ffmpeg cannot be
// run; then Why() says so.
class CMetadataSamples
{
public:
    // Makes a plain JPEG, PNG, TIFF, MP3, FLAC, M4A, MP4, MOV, MKV, AVI, WMV or MPEG-TS at path
    // (by its extension),
    // with ffmpeg's -metadata pairs for the songs and videos.
    static bool Make(const std::string& path, const std::map<std::string, std::string>& tags = {});
    // Sets EXIF (keys "Exif.") and XMP (keys "Xmp.") values in an image that exiv2 writes.
    static bool SetImageTags(const std::string& path,
                             const std::map<std::string, std::string>& tags);
    static const std::string& Why() { return s_strWhy; }

private:
    static std::string s_strWhy;
};
