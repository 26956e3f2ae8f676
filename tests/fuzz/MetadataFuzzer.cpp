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

    FileMetadata metadata;
    CMetadataReader::Read(path, GroupImage | GroupAudio | GroupVideo, metadata);
    // exiv2 reading the file itself finds what it finds in the bytes read from memory.
    FileMetadata direct;
    CMetadataReader::ReadImageFromFile(path, direct);
    ::unlink(path.c_str());
    const auto same = [](const std::optional<MetadataDate>& a, const std::optional<MetadataDate>& b)
    {
        return a.has_value() == b.has_value() &&
               (!a ||
                (a->m_nYear == b->m_nYear && a->m_nMonth == b->m_nMonth && a->m_nDay == b->m_nDay &&
                 a->m_nHour == b->m_nHour && a->m_nMinute == b->m_nMinute &&
                 a->m_nSecond == b->m_nSecond && a->m_strSubSeconds == b->m_strSubSeconds));
    };
    Check(metadata.m_bIsImage == direct.m_bIsImage &&
              same(metadata.m_dateTaken, direct.m_dateTaken) &&
              metadata.m_strMake == direct.m_strMake && metadata.m_strModel == direct.m_strModel &&
              metadata.m_strLens == direct.m_strLens && metadata.m_nWidth == direct.m_nWidth &&
              metadata.m_nHeight == direct.m_nHeight &&
              (CMetadataReader::IsVideoName(path) ||
               metadata.m_bBadDateTaken == direct.m_bBadDateTaken),
          "an image read from memory gives what exiv2 reading the file gives");
    Check(metadata.m_nGroupsRead == (GroupImage | GroupAudio | GroupVideo), "every group is read");
    CheckDate(metadata.m_dateTaken);
    CheckDate(metadata.m_videoDate);
    CheckDate(MetadataDate::Parse(std::string_view(reinterpret_cast<const char*>(data), size)));
    return 0;
}
