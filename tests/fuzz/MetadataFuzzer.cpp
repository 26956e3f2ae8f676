// libFuzzer target for the metadata readers: any bytes under an image's, a song's or a
// video's extension are read without a crash or a hang, and whatever dates they hold are
// real dates.

#include "metadata/DateFormat.h"
#include "metadata/MetadataReader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>

namespace
{

void Check(bool ok, const char* what)
{
    if (!ok)
    {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

void CheckDate(const std::optional<MetadataDate>& date)
{
    if (!date)
        return;
    Check(date->m_nMonth >= 1 && date->m_nMonth <= 12 && date->m_nDay >= 1 && date->m_nDay <= 31 &&
              date->m_nHour <= 23 && date->m_nMinute <= 59,
          "a date that was read is a real date");
    Check(!CDateFormat::Format(*date, CDateFormat::kDefault).empty(), "a date can be written");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The first byte chooses the extension, by which TagLib picks its reader.
    static const char* const kExtensions[] = {"jpg", "png", "tif",  "webp", "cr2", "mp3", "flac",
                                              "m4a", "ogg", "opus", "mp4",  "mov", "mkv"};
    if (size == 0)
        return 0;
    const char* extension = kExtensions[data[0] % std::size(kExtensions)];
    const std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                             "/kelvane-fuzz-" + std::to_string(getpid()) + "." + extension;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    Check(fd >= 0, "the scratch file can be made");
    const std::size_t length = size - 1;
    Check(::write(fd, data + 1, length) == static_cast<ssize_t>(length), "and written");
    ::close(fd);

    // The image's tags first, as a rule for a date reads them: from the EXIF alone where
    // the JPEG is plain. Then its size, which needs all of exiv2's reading.
    FileMetadata metadata;
    CMetadataReader::Read(path, GroupImageTags | GroupAudio | GroupVideo, metadata);
    FileMetadata tags = metadata;
    CMetadataReader::Read(path, GroupImageSize, metadata);
    // exiv2 reading the file itself finds what either finds in the bytes read from memory.
    FileMetadata direct;
    CMetadataReader::ReadImageFromFile(path, direct);
    FileMetadata whole;
    CMetadataReader::Read(path, GroupImage, whole);
    ::unlink(path.c_str());
    const auto same = [](const std::optional<MetadataDate>& a, const std::optional<MetadataDate>& b)
    {
        return a.has_value() == b.has_value() &&
               (!a ||
                (a->m_nYear == b->m_nYear && a->m_nMonth == b->m_nMonth && a->m_nDay == b->m_nDay &&
                 a->m_nHour == b->m_nHour && a->m_nMinute == b->m_nMinute &&
                 a->m_nSecond == b->m_nSecond && a->m_strSubSeconds == b->m_strSubSeconds));
    };
    const auto sameTags = [&](const FileMetadata& read)
    {
        return read.m_bIsImage == direct.m_bIsImage && same(read.m_dateTaken, direct.m_dateTaken) &&
               read.m_strMake == direct.m_strMake && read.m_strModel == direct.m_strModel &&
               read.m_strLens == direct.m_strLens &&
               (CMetadataReader::IsVideoName(path) ||
                read.m_bBadDateTaken == direct.m_bBadDateTaken);
    };
    const auto sameSize = [&](const FileMetadata& read)
    { return read.m_nWidth == direct.m_nWidth && read.m_nHeight == direct.m_nHeight; };
    Check(sameTags(tags),
          "the tags read from the EXIF alone are what exiv2 reading the file gives");
    Check(sameTags(metadata) && sameSize(metadata),
          "the size read after the tags leaves them as they were and is exiv2's");
    Check(sameTags(whole) && sameSize(whole),
          "an image read from memory gives what exiv2 reading the file gives");
    Check(metadata.m_nGroupsRead == (GroupImage | GroupAudio | GroupVideo), "every group is read");
    CheckDate(metadata.m_dateTaken);
    CheckDate(metadata.m_videoDate);
    CheckDate(MetadataDate::Parse(std::string_view(reinterpret_cast<const char*>(data), size)));
    return 0;
}
