#include "metadata/MetadataReader.h"

#include "metadata/ContainerDate.h"
#include "metadata/JpegExif.h"
#include "metadata/VideoProbe.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <exiv2/exiv2.hpp>
#include <fcntl.h>
#include <fileref.h>
#include <memory>
#include <mutex>
#include <new>
#include <sys/stat.h>
#include <tag.h>
#include <tpropertymap.h>
#include <typeinfo>
#include <unistd.h>
#include <vector>

namespace
{

std::mutex g_xmpMutex;

void LockXmp(void* data, bool lock)
{
    auto* mutex = static_cast<std::mutex*>(data);
    if (lock)
        mutex->lock();
    else
        mutex->unlock();
}

// The XMP toolkit keeps global state: it is set up once, with a lock, before any worker
// parses; exiv2's warnings about odd files are no news for the user.
void SetUpExiv2()
{
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
                       Exiv2::XmpParser::initialize(LockXmp, &g_xmpMutex);
                   });
}

// The EXIF values the rule reads, found in one pass by tag number: building a key from its
// name for each look-up costs more than the rest of reading a small photo.
long NumberOf(const Exiv2::Exifdatum& datum)
{
    return datum.count() > 0 ? datum.toLong() : 0;
}

// What toString() gives, without the string stream it sets up, locale and all, for every
// value of a few bytes.
std::string TextOf(const Exiv2::Exifdatum& datum)
{
    if (datum.typeId() == Exiv2::asciiString)
    {
        const Exiv2::Value& value = datum.value();
        if (typeid(value) == typeid(Exiv2::AsciiValue))
        {
            const std::string& text = static_cast<const Exiv2::AsciiValue&>(value).value_;
            return text.substr(0, text.find('\0'));
        }
    }
    return datum.toString();
}

CJpegExif::Values ReadExif(const Exiv2::ExifData& exif)
{
    CJpegExif::Values values;
    for (const Exiv2::Exifdatum& datum : exif)
    {
        const std::uint16_t tag = datum.tag();
        // The group's name only for the tags read: it is a new string each time.
        if (tag != 0x9003 && tag != 0x9291 && tag != 0x9004 && tag != 0x9292 && tag != 0xa434 &&
            tag != 0xa002 && tag != 0xa003 && tag != 0x010f && tag != 0x0110 && tag != 0x0112)
            continue;
        const std::string group = datum.groupName();
        const bool image = group == "Image";
        const bool photo = group == "Photo";
        switch (tag)
        {
        case 0x9003:
            if (photo)
                values.m_strOriginal = TextOf(datum);
            break;
        case 0x9291:
            if (photo)
                values.m_strOriginalSub = TextOf(datum);
            break;
        case 0x9004:
            if (photo)
                values.m_strDigitized = TextOf(datum);
            break;
        case 0x9292:
            if (photo)
                values.m_strDigitizedSub = TextOf(datum);
            break;
        case 0xa434:
            if (photo)
                values.m_strLens = TextOf(datum);
            break;
        case 0xa002:
            if (photo)
                values.m_nPixelX = NumberOf(datum);
            break;
        case 0xa003:
            if (photo)
                values.m_nPixelY = NumberOf(datum);
            break;
        case 0x010f:
            if (image)
                values.m_strMake = TextOf(datum);
            break;
        case 0x0110:
            if (image)
                values.m_strModel = TextOf(datum);
            break;
        case 0x0112:
            if (image)
                values.m_nOrientation = NumberOf(datum);
            break;
        default:
            break;
        }
    }
    return values;
}

std::string Xmp(const Exiv2::XmpData& xmp, const char* key)
{
    for (const Exiv2::Xmpdatum& datum : xmp)
        if (datum.key() == key)
            return datum.toString();
    return {};
}

// The first source that holds a real date; a source that holds something else is noted.
void TakeDate(FileMetadata& into, const std::string& text, const std::string& subSeconds)
{
    if (into.m_dateTaken || text.empty())
        return;
    std::optional<MetadataDate> date = MetadataDate::Parse(text);
    if (!date)
    {
        into.m_bBadDateTaken = true;
        return;
    }
    std::string digits;
    for (const char c : subSeconds)
    {
        if (c < '0' || c > '9')
            break;
        digits += c;
    }
    if (!digits.empty())
        date->m_strSubSeconds = digits;
    into.m_dateTaken = date;
}

constexpr std::size_t kHeadBytes = 64 * 1024;

// The first bytes of a file, and whether they are all of it, read into each worker's own
// buffer (a new one for each file would be cleared for nothing). knownSize: from a stat just
// made that found a regular file, else -1 to look at the file opened.
bool ReadHead(const std::string& path, std::int64_t knownSize, const unsigned char*& head,
              std::size_t& size, bool& whole)
{
    thread_local std::unique_ptr<unsigned char[]> buffer;
    if (!buffer)
        buffer.reset(new unsigned char[kHeadBytes]);
    // O_NONBLOCK: a file swapped for a FIFO since the stat cannot hold the worker.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    if (knownSize < 0)
    {
        struct stat st
        {
        };
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        {
            ::close(fd);
            return false;
        }
        knownSize = static_cast<std::int64_t>(st.st_size);
    }
    const auto fileSize = static_cast<std::uint64_t>(knownSize);
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, kHeadBytes));
    std::size_t got = 0;
    while (got < wanted)
    {
        const ssize_t n = ::read(fd, buffer.get() + got, wanted - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    head = buffer.get();
    size = got;
    whole = got == fileSize;
    return true;
}

std::string Utf8(const TagLib::String& text)
{
    return text.to8Bit(true);
}

// "3/12" in a tag: the number before the slash.
unsigned LeadingNumber(const std::string& text)
{
    unsigned number = 0;
    for (const char c : text)
    {
        if (c < '0' || c > '9' || number > 100'000'000)
            break;
        number = number * 10 + static_cast<unsigned>(c - '0');
    }
    return number;
}

std::string FirstProperty(const TagLib::PropertyMap& properties, const char* key)
{
    const auto found = properties.find(key);
    if (found == properties.end() || found->second.isEmpty())
        return {};
    return Utf8(found->second.front());
}

void TakeImageTags(FileMetadata& into, const CJpegExif::Values& exif, const Exiv2::XmpData& xmp)
{
    into.m_bIsImage = true;
    TakeDate(into, exif.m_strOriginal, exif.m_strOriginalSub);
    TakeDate(into, exif.m_strDigitized, exif.m_strDigitizedSub);
    for (const char* key : {"Xmp.exif.DateTimeOriginal", "Xmp.photoshop.DateCreated",
                            "Xmp.xmp.CreateDate", "Xmp.exif.DateTimeDigitized"})
        TakeDate(into, Xmp(xmp, key), {});
    into.m_strMake = exif.m_strMake.empty() ? Xmp(xmp, "Xmp.tiff.Make") : exif.m_strMake;
    into.m_strModel = exif.m_strModel.empty() ? Xmp(xmp, "Xmp.tiff.Model") : exif.m_strModel;
    into.m_strLens = exif.m_strLens;
    for (const char* key : {"Xmp.exifEX.LensModel", "Xmp.aux.Lens"})
        if (into.m_strLens.empty())
            into.m_strLens = Xmp(xmp, key);
}

// Where the EXIF alone gives every tag: each one's first source is there, or there is no XMP
// to take it from.
bool ExifGivesEveryTag(const CJpegExif::Values& exif, bool xmp)
{
    return !xmp ||
           ((MetadataDate::Parse(exif.m_strOriginal) || MetadataDate::Parse(exif.m_strDigitized)) &&
            !exif.m_strMake.empty() && !exif.m_strModel.empty() && !exif.m_strLens.empty());
}

void TakeImageSize(FileMetadata& into, const CJpegExif::Values& exif, long width, long height)
{
    if (width <= 0 || height <= 0)
    {
        width = exif.m_nPixelX;
        height = exif.m_nPixelY;
    }
    // Orientations 5 to 8 turn the picture by a quarter: what is shown is the other way.
    if (exif.m_nOrientation >= 5 && exif.m_nOrientation <= 8)
        std::swap(width, height);
    into.m_nWidth = width > 0 ? width : 0;
    into.m_nHeight = height > 0 ? height : 0;
}

// What the rule reads of an image exiv2 has opened.
void ReadOpenedImage(Exiv2::Image& image, FileMetadata& into)
{
    // Video containers are read by CContainerDate: exiv2's own readers of them can loop
    // for ever on a damaged file (a few bytes of a QuickTime header are enough).
    // (The types as exiv2 0.27 numbers them; their headers do not stand alone.)
    constexpr int kRiff = 20, kMatroska = 21, kQuickTime = 22, kAsf = 24;
    const int type = image.imageType();
    if (type == kRiff || type == kMatroska || type == kQuickTime || type == kAsf)
        return;
    image.readMetadata();
    const CJpegExif::Values exif = ReadExif(image.exifData());
    TakeImageTags(into, exif, image.xmpData());
    TakeImageSize(into, exif, image.pixelWidth(), image.pixelHeight());
}

// A plain JPEG's tags from its EXIF segment, decoded by exiv2 as its reading of the whole
// image decodes it, without the rest of that reading (the XMP toolkit, the profile, copies
// of each segment); false where that reading is needed. Throws where exiv2 does.
bool ReadPlainJpegTags(const CJpegExif::Layout& layout, FileMetadata& into)
{
    if (!layout.m_bPlain)
        return false;
    Exiv2::ExifData exifData;
    if (layout.m_pExif)
    {
        const auto size = static_cast<std::uint32_t>(layout.m_nExifSize);
        if (Exiv2::ExifParser::decode(exifData, layout.m_pExif, size) == Exiv2::invalidByteOrder &&
            size > 0)
            exifData.clear();
    }
    const CJpegExif::Values exif = ReadExif(exifData);
    if (!ExifGivesEveryTag(exif, layout.m_bXmp))
        return false;
    TakeImageTags(into, exif, Exiv2::XmpData());
    return true;
}

std::string LowerExtension(const std::string& path)
{
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos)
        return {};
    std::string extension = path.substr(dot + 1);
    for (char& c : extension)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return extension;
}

// Containers whose dates MediaInfo reads; QuickTime and Matroska are read by CContainerDate.
bool IsMediaInfoName(const std::string& extension)
{
    for (const char* video : {"avi", "mts", "m2ts", "wmv", "asf"})
        if (extension == video)
            return true;
    return false;
}

} // namespace

bool CMetadataReader::IsVideoName(const std::string& path)
{
    const std::string extension = LowerExtension(path);
    for (const char* video : {"mp4", "mov", "qt", "m4v", "3gp", "3g2", "mkv", "webm"})
        if (extension == video)
            return true;
    return IsMediaInfoName(extension);
}

int CMetadataReader::Read(const std::string& path, unsigned groups, FileMetadata& into,
                          std::int64_t knownSize)
{
    groups &= ~into.m_nGroupsRead;
    int opened = 0;
    if (groups & GroupImage)
    {
        // Whatever the tags' reading found out of the size too.
        groups |= ReadImage(path, knownSize, (groups & GroupImageSize) != 0, into);
        ++opened;
    }
    if (groups & GroupAudio)
    {
        ReadAudio(path, into);
        ++opened;
    }
    // Only files named as videos: a photo or a song is never taken for one.
    if ((groups & GroupVideo) && IsVideoName(path))
    {
        ReadVideo(path, into);
        ++opened;
    }
    into.m_nGroupsRead |= groups;
    return opened;
}

unsigned CMetadataReader::ReadImage(const std::string& path, std::int64_t knownSize, bool withSize,
                                    FileMetadata& into)
{
    SetUpExiv2();
    try
    {
        // exiv2 given the bytes of a file from memory, where they hold all it reads: its own
        // reading through stdio costs several calls for each file, and the C library's lock
        // for each one opened and closed, which keeps the other workers waiting.
        const unsigned char* head = nullptr;
        std::size_t size = 0;
        bool whole = false;
        if (!ReadHead(path, knownSize, head, size, whole))
            return GroupImage;
        if (!withSize && ReadPlainJpegTags(CJpegExif::Find(head, size, whole), into))
            return GroupImageTags;
        const auto image = whole || CJpegExif::HeadersWithin(head, size, false)
                               ? Exiv2::ImageFactory::open(head, static_cast<long>(size))
                               : Exiv2::ImageFactory::open(path);
        if (image.get())
            ReadOpenedImage(*image, into);
    }
    catch (const std::exception&)
    {
        // Not an image exiv2 knows, or a broken one: its values stay empty.
    }
    return GroupImage;
}

void CMetadataReader::ReadImageFromFile(const std::string& path, FileMetadata& into)
{
    SetUpExiv2();
    try
    {
        const auto image = Exiv2::ImageFactory::open(path);
        if (image.get())
            ReadOpenedImage(*image, into);
    }
    catch (const std::exception&)
    {
    }
}

void CMetadataReader::ReadAudio(const std::string& path, FileMetadata& into)
{
    try
    {
        // The tags only: the audio properties would mean reading into the stream.
        TagLib::FileRef file(path.c_str(), false);
        if (file.isNull() || !file.tag())
            return;
        into.m_bIsAudio = true;
        const TagLib::Tag* tag = file.tag();
        into.m_strArtist = Utf8(tag->artist());
        into.m_strAlbum = Utf8(tag->album());
        into.m_strTitle = Utf8(tag->title());
        into.m_strGenre = Utf8(tag->genre());
        into.m_nTrack = tag->track();
        into.m_nYear = tag->year();
        const TagLib::PropertyMap properties = file.file()->properties();
        into.m_strAlbumArtist = FirstProperty(properties, "ALBUMARTIST");
        into.m_nDisc = LeadingNumber(FirstProperty(properties, "DISCNUMBER"));
    }
    catch (const std::exception&)
    {
    }
}

void CMetadataReader::ReadVideo(const std::string& path, FileMetadata& into)
{
    // Fed from a descriptor of our own, so that the path's bytes need no conversion and
    // only the parts the library asks for are read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return;
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    {
        ::close(fd);
        return;
    }
    unsigned char head[8];
    const ssize_t got = ::pread(fd, head, sizeof head, 0);
    if (CContainerDate::KindOf(head, got > 0 ? static_cast<std::size_t>(got) : 0) !=
        CContainerDate::ContainerNone)
    {
        const CContainerDate::Result result = CContainerDate::Read(fd, st.st_size);
        ::close(fd);
        into.m_bIsVideo = true;
        into.m_strVideoDamage = result.m_strDamage;
        into.m_bBadDateTaken = into.m_bBadDateTaken || result.m_bBadDate;
        if (result.m_nUtcSeconds)
        {
            into.m_videoDate = MetadataDate::FromTime(*result.m_nUtcSeconds, 0);
            // A container's date has whole seconds.
            if (into.m_videoDate)
                into.m_videoDate->m_strSubSeconds.clear();
            else
                into.m_bBadDateTaken = true;
        }
        return;
    }
    ::close(fd);
    // MediaInfo 23.04 can take gigabytes and minutes over a damaged file of a few KiB: it
    // reads only the containers it alone knows here, in a process of its own.
    if (!IsMediaInfoName(LowerExtension(path)))
        return;
    const CVideoProbe::Answer answer = CVideoProbe::Read(path);
    if (!answer.m_strError.empty())
    {
        into.m_strVideoUnread = answer.m_strError;
        return;
    }
    into.m_bIsVideo = answer.m_bMedia;
    for (const std::string* text : {&answer.m_strEncoded, &answer.m_strTagged})
        if (!into.m_videoDate)
            into.m_videoDate = MetadataDate::ParseUtc(*text);
}
