/*
 * Reads one value out of a file and puts it into the file's name. ApplyToFile asks ValueOf for the
 * value; ValueOf works out which groups of data the field needs, gets them from the shared cache,
 * writes the field as text and makes that text fit for a name. An empty value is the one sign of
 * "missing" all along this path, and a reason travels beside it. Set brings the settings into
 * range, also for the constructor, and the other methods rely on that without checking again.
 */
#include "rules/MetadataRule.h"

#include "metadata/DateFormat.h"
#include "metadata/MetadataCache.h"
#include "rules/CropRule.h"

#include <algorithm>

namespace
{

// What a name may not hold, here or on the file systems a file may be moved to.
bool IsUnfit(char32_t c)
{
    return c == U'/' || c == U'\0' || c == U'|' || c == U'*' || c == U'?' || c == U'<' || c == U'>';
}

// trim: for a tag, whose padding with spaces or a final line break is no part of a name; a
// date keeps the spaces its format gives it.
CString FitForName(const std::string& utf8, bool trim)
{
    // Decoded first, so that trimming and replacing work on whole characters.
    std::u32string chars = CString::FromUtf8(utf8).Chars();
    const auto space = [](char32_t c) { return c == U' ' || (c >= U'\t' && c <= U'\r'); };
    while (trim && !chars.empty() && space(chars.back()))
        chars.pop_back();
    std::size_t first = 0;
    while (trim && first < chars.size() && space(chars[first]))
        ++first;
    chars.erase(0, first);
    // One character for one, so the length stays: "AC/DC" becomes "AC_DC".
    std::replace_if(chars.begin(), chars.end(), IsUnfit, U'_');
    return CString(std::move(chars));
}

// Digits are a minimum, not a width: 7 with 3 digits gives "007", and 1234 stays "1234".
std::string Padded(unsigned number, int digits)
{
    std::string text = std::to_string(number);
    if (text.size() < static_cast<std::size_t>(digits))
        text.insert(0, static_cast<std::size_t>(digits) - text.size(), '0');
    return text;
}

// The groups to ask the cache for. The modified date is added to the date taken only when it may
// serve as the fallback.
unsigned GroupsOf(MetadataField field, bool modifiedLast)
{
    switch (field)
    {
    case FieldDateTaken:
        return GroupImageTags | (modifiedLast ? GroupModified : 0u);
    case FieldCameraMake:
    case FieldCameraModel:
    case FieldLens:
        return GroupImageTags;
    case FieldImageWidth:
    case FieldImageHeight:
        return GroupImage;
    case FieldDateModified:
        return GroupModified;
    // Artist, album, title, track and the other song tags all land here. A new field that is not
    // an audio tag needs a case of its own, or the wrong group is read for it.
    default:
        return GroupAudio;
    }
}

} // namespace

// Without a cache of its own the rule uses the session's. Set fills the remaining members, which
// have no initial values before it runs.
CMetadataRule::CMetadataRule(MetadataField field, const CString& format, int digits,
                             MetadataPlace place, int keep, MetadataMissing missing,
                             bool modifiedLast, std::shared_ptr<CMetadataCache> cache)
    : m_pCache(cache ? std::move(cache) : CMetadataCache::Session())
{
    Set(field, format, digits, place, keep, missing, modifiedLast);
}

void CMetadataRule::Set(MetadataField field, const CString& format, int digits, MetadataPlace place,
                        int keep, MetadataMissing missing, bool modifiedLast)
{
    // An unknown number falls back to the date taken, so GetField can cast the stored int to a
    // field that exists.
    m_nField = field >= 0 && field < FieldCount ? field : FieldDateTaken;
    m_strFormat = format;
    // The same format in UTF-8, as Describe and the date formatter need it; the two copies must
    // change together.
    m_strFormatUtf8 = format.ToUtf8();
    m_nDigits = std::clamp(digits, kMinDigits, kMaxDigits);
    // Anything but right or whole becomes left. ApplyToFile depends on this when it casts the
    // place to a crop side.
    m_nPlace = place == PlaceRight || place == PlaceWhole ? place : PlaceLeft;
    m_nKeep = std::max(keep, 0);
    m_nMissing = missing == MissingMark ? MissingMark : MissingUnchanged;
    m_bModifiedLast = modifiedLast;
}

CString CMetadataRule::Describe() const
{
    const MetadataField field = GetField();
    std::string text = std::string("Metadata: ") + FieldWords(field);
    if (IsDateField(field))
        text += " as " + m_strFormatUtf8;
    else if (IsCountField(field))
        text += ", " + std::to_string(m_nDigits) + (m_nDigits == 1 ? " digit" : " digits");
    if (field == FieldDateTaken && m_bModifiedLast)
        text += ", else the date modified";
    if (m_nPlace == PlaceWhole)
        text += ", in place of the name";
    else
    {
        text += m_nPlace == PlaceLeft ? ", at the left" : ", at the right";
        if (m_nKeep > 0)
            text += ", keeping " + std::to_string(m_nKeep) +
                    (m_nKeep == 1 ? " character" : " characters");
    }
    if (m_nMissing == MissingMark)
        text += "; a file without it is a bad name";
    // Put together in UTF-8 and converted once at the end, since the date format may hold
    // characters beyond ASCII.
    return CString::FromUtf8(text);
}

CString CMetadataRule::Apply(const CString& name) const
{
    return name;
}

CString CMetadataRule::ValueOf(const CString& path, CString& missingReason) const
{
    const MetadataField field = GetField();
    const char* const words = FieldWords(field);
    if (path.IsEmpty())
    {
        // The reason is set only where the returned value is empty; on success the caller's text
        // is left alone.
        missingReason =
            CString::FromUtf8(std::string("There is no file to read the ") + words + " of");
        return {};
    }
    const unsigned groups = GroupsOf(field, m_bModifiedLast);
    std::shared_ptr<const FileMetadata> data = m_pCache->Get(path, groups);
    // Told apart from a value that is merely absent: otherwise an unreadable file would be
    // reported as holding none.
    if (!data->m_strFileError.empty())
    {
        missingReason = CString::FromUtf8(std::string("The ") + words +
                                          " cannot be read: " + data->m_strFileError);
        return {};
    }
    // A video holds its date in its container, which exiv2 may know as a format without
    // reading the date from it.
    if (field == FieldDateTaken && !data->m_dateTaken)
        data = m_pCache->Get(path, groups | GroupVideo);

    std::string value;
    // With no date held the value stays empty, which lets the next source be tried.
    const auto date = [this, &value](const std::optional<MetadataDate>& held)
    {
        if (held)
            value = CDateFormat::Format(*held, m_strFormatUtf8);
    };
    switch (field)
    {
    case FieldDateTaken:
        // The image's own date wins over the video container's. The modified date comes last, and
        // also steps in when the date found formats to nothing.
        date(data->m_dateTaken ? data->m_dateTaken : data->m_videoDate);
        if (value.empty() && m_bModifiedLast)
            date(data->m_modified);
        break;
    case FieldDateModified:
        date(data->m_modified);
        break;
    case FieldCameraMake:
        value = data->m_strMake;
        break;
    case FieldCameraModel:
        value = data->m_strModel;
        break;
    case FieldLens:
        value = data->m_strLens;
        break;
    case FieldImageWidth:
        // Zero stands for "not known" and must give empty text; "0" would count as a value and end
        // up in the name.
        value = data->m_nWidth > 0 ? std::to_string(data->m_nWidth) : "";
        break;
    case FieldImageHeight:
        value = data->m_nHeight > 0 ? std::to_string(data->m_nHeight) : "";
        break;
    case FieldArtist:
        value = data->m_strArtist;
        break;
    case FieldAlbumArtist:
        value = data->m_strAlbumArtist;
        break;
    case FieldAlbum:
        value = data->m_strAlbum;
        break;
    case FieldTitle:
        value = data->m_strTitle;
        break;
    case FieldTrack:
        // Track 7 with 2 digits gives "07". Track and disc are padded; the year and the image
        // sizes are not.
        value = data->m_nTrack > 0 ? Padded(data->m_nTrack, m_nDigits) : "";
        break;
    case FieldDisc:
        value = data->m_nDisc > 0 ? Padded(data->m_nDisc, m_nDigits) : "";
        break;
    case FieldYear:
        value = data->m_nYear > 0 ? std::to_string(data->m_nYear) : "";
        break;
    case FieldGenre:
        value = data->m_strGenre;
        break;
    case FieldCount:
        break;
    }
    // A tag of nothing but spaces becomes empty here and so counts as missing. A date keeps its
    // spaces, but a slash in it still turns into an underscore.
    CString fit = FitForName(value, !IsDateField(field));
    if (!fit.IsEmpty())
        return fit;

    // The most telling cause comes first: an invalid date, then a damaged video, then one that
    // could not be read, and only then a file of the wrong kind. If none applies, the plain
    // sentence stands.
    std::string reason = std::string("This file holds no ") + words;
    if (field == FieldDateTaken && data->m_bBadDateTaken)
        reason = "The date taken in this file is not a valid date";
    else if (field == FieldDateTaken && !data->m_strVideoDamage.empty())
        reason =
            "The date taken cannot be read: the video is damaged (" + data->m_strVideoDamage + ")";
    else if (field == FieldDateTaken && !data->m_strVideoUnread.empty())
        reason = "The date taken cannot be read: " + data->m_strVideoUnread;
    else if (field == FieldDateTaken && !data->m_bIsImage && !data->m_bIsVideo)
        reason += " (it is not an image or a video that can be read)";
    else if (field != FieldDateTaken && (groups & GroupImage) && !data->m_bIsImage)
        reason += " (it is not an image that can be read)";
    else if ((groups & GroupAudio) && !data->m_bIsAudio)
        reason += " (it is not an audio file that can be read)";
    missingReason = CString::FromUtf8(reason);
    return {};
}

CString CMetadataRule::ApplyToFile(const CString& name, const RuleFile& file,
                                   CString& unusable) const
{
    CString reason;
    const CString value = ValueOf(file.m_strPath, reason);
    if (value.IsEmpty())
    {
        // A reason already there is kept, so the first cause reported is the one that is shown.
        if (m_nMissing == MissingMark && unusable.IsEmpty())
            unusable = std::move(reason);
        // The name comes back unchanged in both modes; only the reason makes it a bad name.
        return name;
    }
    if (m_nPlace == PlaceWhole)
        return value;
    // The cast holds because PlaceLeft and PlaceRight have the same numbers as CropLeft and
    // CropRight, and PlaceWhole has already returned. With "photo", the right side and 2 kept, the
    // cut is at 5 - 2 = 3: "pho", the value, "to".
    const std::size_t at =
        CCropRule::KeptBoundary(static_cast<CropSide>(m_nPlace), m_nKeep, name.GetLength());
    std::u32string result;
    result.reserve(name.Chars().size() + value.Chars().size());
    result.append(name.Chars(), 0, at);
    result += value.Chars();
    result.append(name.Chars(), at, std::u32string::npos);
    return CString(std::move(result));
}

std::unique_ptr<CRule> CMetadataRule::Clone() const
{
    // The copy shares the cache pointer, so what one rule has read serves the other too.
    return std::make_unique<CMetadataRule>(*this);
}
