#pragma once

#include "metadata/FileMetadata.h"

#include <cstdint>
#include <string>

// Reads groups of metadata of one file with the libraries made for them: only what holds
// the metadata, never the whole image or song. Nothing throws: a file the libraries do not
// know leaves its values empty.
class CMetadataReader
{
public:
    // path: the file's bytes. Reads the groups not yet read into `into`; returns how many
    // times the file was opened for it. knownSize: the size a stat just made gave of the file,
    // which it found regular (a look at the file opened the less); -1 where none was made.
    static int Read(const std::string& path, unsigned groups, FileMetadata& into,
                    std::int64_t knownSize = -1);

    // exiv2 reading the file itself: what Read gives of an image must be the same (the fuzz
    // target checks), which reads it from memory where it can.
    static void ReadImageFromFile(const std::string& path, FileMetadata& into);

    // Whether the name's extension is one of a video container.
    static bool IsVideoName(const std::string& path);

private:
    // withSize: the image's size too, else the tags alone where they can be had for less.
    // Returns the groups it read.
    static unsigned ReadImage(const std::string& path, std::int64_t knownSize, bool withSize,
                              FileMetadata& into);
    static void ReadAudio(const std::string& path, FileMetadata& into);
    static void ReadVideo(const std::string& path, FileMetadata& into);
};
