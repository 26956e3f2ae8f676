// kelvane-probe FILE: what MediaInfo reads of a video's dates, for Kelvane!, which starts it
// for each such video so that MediaInfo's memory and time are bounded and its failures cost
// nothing but the answer. The answer's form is in core/metadata/VideoProbe.h.

#include "metadata/VideoProbe.h"

#include <MediaInfo/MediaInfo.h>
#include <ZenLib/Ztring.h>
#include <cstdio>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

// The same limits as Kelvane! sets, in case this is started otherwise.
void BoundMyself()
{
    if (CVideoProbe::kAddressSpaceBound)
    {
        const rlimit space{CVideoProbe::kLimits.m_nMemoryBytes,
                           CVideoProbe::kLimits.m_nMemoryBytes};
        ::setrlimit(RLIMIT_AS, &space);
    }
    const auto seconds = static_cast<rlim_t>(CVideoProbe::kLimits.m_nCpuSeconds);
    rlimit cpu{};
    // Never above a limit already set.
    if (::getrlimit(RLIMIT_CPU, &cpu) == 0 &&
        (cpu.rlim_cur == RLIM_INFINITY || cpu.rlim_cur > seconds))
    {
        cpu.rlim_cur = seconds;
        ::setrlimit(RLIMIT_CPU, &cpu);
    }
}

// A line of the answer holds no control character and is not too long.
std::string Text(const std::string& utf8)
{
    std::string text;
    for (const char c : utf8)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f)
            text += c;
    if (text.size() > CVideoProbe::kMaxText)
        text.clear();
    return text;
}

struct Read
{
    bool m_bMedia = false;
    std::string m_strEncoded, m_strTagged;
};

// Fed from our own descriptor, so that the path's bytes need no conversion and only the
// parts the library asks for are read.
Read ReadWithMediaInfo(int fd, std::int64_t fileSize)
{
    const auto size = static_cast<ZenLib::int64u>(fileSize);
    MediaInfoLib::MediaInfo info;
    info.Option(__T("ParseSpeed"), __T("0"));
    info.Open_Buffer_Init(size, 0);
    std::vector<unsigned char> buffer(64 * 1024);
    // Each step of the library either reads on or asks for another place; a file that
    // keeps asking is not followed forever.
    for (int steps = 0; steps < 4096; ++steps)
    {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got <= 0)
            break;
        const std::size_t status =
            info.Open_Buffer_Continue(buffer.data(), static_cast<std::size_t>(got));
        if (status & 0x08) // finished
            break;
        const ZenLib::int64u seek = info.Open_Buffer_Continue_GoTo_Get();
        if (seek != static_cast<ZenLib::int64u>(-1))
        {
            if (seek >= size || ::lseek(fd, static_cast<off_t>(seek), SEEK_SET) < 0)
                break;
            info.Open_Buffer_Init(size, seek);
        }
    }
    info.Open_Buffer_Finalize();
    const auto general = [&info](const MediaInfoLib::String& name)
    { return ZenLib::Ztring(info.Get(MediaInfoLib::Stream_General, 0, name)).To_UTF8(); };
    Read read;
    read.m_bMedia = info.Count_Get(MediaInfoLib::Stream_Video) > 0 ||
                    info.Count_Get(MediaInfoLib::Stream_Audio) > 0;
    read.m_strEncoded = Text(general(__T("Encoded_Date")));
    read.m_strTagged = Text(general(__T("Tagged_Date")));
    return read;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "Usage: kelvane-probe FILE\n"
                             "Reads a video's dates for Kelvane!, which starts it.\n");
        return 2;
    }
    BoundMyself();
    const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    struct stat st
    {
    };
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return CVideoProbe::kExitUnreadable;
    Read read;
    try
    {
        read = ReadWithMediaInfo(fd, static_cast<std::int64_t>(st.st_size));
    }
    catch (const std::bad_alloc&)
    {
        return CVideoProbe::kExitNoMemory;
    }
    catch (...)
    {
        return CVideoProbe::kExitUnreadable;
    }
    ::close(fd);
    const std::string answer = std::string(CVideoProbe::kHeader) + "\nmedia " +
                               (read.m_bMedia ? "1" : "0") + "\nencoded " + read.m_strEncoded +
                               "\ntagged " + read.m_strTagged + "\nend\n";
    for (std::size_t written = 0; written < answer.size();)
    {
        const ssize_t n = ::write(1, answer.data() + written, answer.size() - written);
        if (n <= 0)
            return 1;
        written += static_cast<std::size_t>(n);
    }
    return 0;
}
