#pragma once

// The values a Metadata rule can put into a name. The numbers are kept in saved rule sets by
// name, not by value, so new ones may go anywhere.
enum MetadataField
{
    FieldDateTaken = 0,
    FieldDateModified,
    FieldCameraMake,
    FieldCameraModel,
    FieldLens,
    FieldImageWidth,
    FieldImageHeight,
    FieldArtist,
    FieldAlbumArtist,
    FieldAlbum,
    FieldTitle,
    FieldTrack,
    FieldDisc,
    FieldYear,
    FieldGenre,
    FieldCount
};

// Lower-case words for descriptions and reasons: "date taken", "camera model".
const char* FieldWords(MetadataField field);
// The short name kept in rule sets: "dateTaken", "cameraModel".
const char* FieldKey(MetadataField field);
bool IsDateField(MetadataField field);
// Track and disc: written with a number of digits.
bool IsCountField(MetadataField field);
