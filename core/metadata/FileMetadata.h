#pragma once

#include "metadata/MetadataDate.h"

#include <optional>
#include <string>

// What was read of one file; each group of values comes from one library and is read once.
enum MetadataGroup : unsigned
{
    GroupImageTags = 1u << 0, // exiv2: the dates, camera and lens of EXIF and XMP
    GroupAudio = 1u << 1,     // TagLib
    GroupVideo = 1u << 2,     // the container's creation date
    // exiv2: the image's size, which only its whole reading of the headers gives (the tags
    // of a plain JPEG come from its EXIF alone)
    GroupImageSize = 1u << 3,
    GroupModified = 1u << 4, // the file's modification time, in local time: no library
    GroupImage = GroupImageTags | GroupImageSize,
};

struct FileMetadata
{
    unsigned m_nGroupsRead = 0;
    // Why the file itself could not be read (gone, no permission, not a regular file);
    // empty when it could.
    std::string m_strFileError;
    std::optional<MetadataDate> m_modified; // read with GroupModified

    bool m_bIsImage = false;                 // exiv2 knew the file's format
    std::optional<MetadataDate> m_dateTaken; // the first of the EXIF and XMP sources held
    bool m_bBadDateTaken = false;            // a source held a date that is no date
    std::string m_strMake;
    std::string m_strModel;
    std::string m_strLens;
    long m_nWidth = 0; // after the orientation; 0 where unknown
    long m_nHeight = 0;

    bool m_bIsAudio = false; // TagLib knew the file's format
    std::string m_strArtist;
    std::string m_strAlbumArtist;
    std::string m_strAlbum;
    std::string m_strTitle;
    std::string m_strGenre;
    unsigned m_nTrack = 0; // 0 where there is none
    unsigned m_nDisc = 0;
    unsigned m_nYear = 0;

    bool m_bIsVideo = false;                 // a video container was found
    std::optional<MetadataDate> m_videoDate; // in local time
    // Why the container's header could not be read (it is damaged or cut off); empty when it
    // could.
    std::string m_strVideoDamage;
    // Why the video could not be read at all (its reader failed, was stopped or could not be
    // started); empty when it could.
    std::string m_strVideoUnread;
};
