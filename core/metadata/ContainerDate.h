#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The creation date in the header of a QuickTime/MP4 (moov/mvhd) or Matroska/WebM
// (Segment/Info/DateUTC) container. Only the headers of the parts on the way there are
// read, a bounded number of them, so a damaged file costs a few small reads and a fixed
// amount of memory however large its parts claim to be; MediaInfo's full parse of such a
// file can take gigabytes and minutes.
class CContainerDate
{
public:
    enum ContainerKind
    {
        ContainerNone = 0, // not a container read here
        ContainerQuickTime,
        ContainerMatroska,
    };

    struct Result
    {
        ContainerKind m_kind = ContainerNone;
        // UTC seconds since 1970; none where the header holds no date
        std::optional<std::int64_t> m_nUtcSeconds;
        bool m_bBadDate = false; // the header holds a date no calendar has
        // Why the header could not be reached or read; empty when it could.
        std::string m_strDamage;
    };

    // Parts looked at before the header is given up on. Cameras and muxers put a handful of
    // parts before it (a fragmented MP4 puts its header first).
    static constexpr int kMaxParts = 4096;

    // From the file's first bytes (at least 8 where there are).
    static ContainerKind KindOf(const unsigned char* head, std::size_t length);
    // fd: open for reading, of a regular file of `size` bytes.
    static Result Read(int fd, std::int64_t size);
};
