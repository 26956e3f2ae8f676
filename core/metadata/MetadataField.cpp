/*
 * Looks up the words and the rule set key of each metadata field in one table, and sorts out the
 * date and count fields.
 */
#include "metadata/MetadataField.h"

namespace
{

struct FieldNames
{
    const char* m_pszWords;
    const char* m_pszKey;
};

// Indexed by the enum's value, so the rows must follow its order. A row too few still compiles and
// leaves null pointers at the end.
constexpr FieldNames kNames[FieldCount] = {
    {"date taken", "dateTaken"},
    {"date modified", "dateModified"},
    {"camera make", "cameraMake"},
    {"camera model", "cameraModel"},
    {"lens", "lens"},
    {"image width", "imageWidth"},
    {"image height", "imageHeight"},
    {"artist", "artist"},
    {"album artist", "albumArtist"},
    {"album", "album"},
    {"title", "title"},
    {"track number", "track"},
    {"disc number", "disc"},
    {"year", "year"},
    {"genre", "genre"},
};

} // namespace

const char* FieldWords(MetadataField field)
{
    // FieldCount itself is out of range too and gives the empty string.
    return field >= 0 && field < FieldCount ? kNames[field].m_pszWords : "";
}

const char* FieldKey(MetadataField field)
{
    return field >= 0 && field < FieldCount ? kNames[field].m_pszKey : "";
}

bool IsDateField(MetadataField field)
{
    return field == FieldDateTaken || field == FieldDateModified;
}

bool IsCountField(MetadataField field)
{
    return field == FieldTrack || field == FieldDisc;
}
