#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Reads the dates of the videos that only MediaInfo knows here (AVI, MPEG-TS, ASF) in a
// process of its own, kelvane-probe: MediaInfo's memory and time have no bound of their own,
// and a damaged file can take gigabytes and minutes of them. The helper runs under limits of
// address space, processor time and wall-clock time, and answers over a pipe in a small fixed
// form that is read strictly; whatever goes wrong becomes a reason, never a crash or a hang.
class CVideoProbe
{
public:
    struct Limits
    {
        std::uint64_t m_nMemoryBytes = 0; // address space; 0: none
        int m_nCpuSeconds = 0;
        int m_nWallMilliseconds = 0;
    };
    // Far above what MediaInfo needs for the headers of a sound video (it reads them with
    // its quickest parse).
    static constexpr Limits kLimits{std::uint64_t{512} << 20, 10, 20'000};
    // The sanitizers reserve terabytes of address space for their shadow memory, so that a
    // bound on it cannot be set under them.
#if defined(__SANITIZE_ADDRESS__)
    static constexpr bool kAddressSpaceBound = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    static constexpr bool kAddressSpaceBound = false;
#else
    static constexpr bool kAddressSpaceBound = true;
#endif
#else
    static constexpr bool kAddressSpaceBound = true;
#endif

    // The answer, line by line: this first, then "media 0" or "media 1" (whether MediaInfo
    // found a stream), "encoded TEXT" and "tagged TEXT" (its dates, in UTC, as it writes
    // them; TEXT may be empty), then "end". Texts hold no control characters.
    static constexpr const char* kHeader = "kelvane-probe 1";
    static constexpr std::size_t kMaxText = 256;
    // The helper's exit statuses besides 0 (answered) and 2 (used wrongly).
    static constexpr int kExitNoMemory = 3;
    static constexpr int kExitUnreadable = 4;

    struct Answer
    {
        bool m_bMedia = false;
        std::string m_strEncoded;
        std::string m_strTagged;
        // Why there is no answer; empty where there is one.
        std::string m_strError;
    };

    // path: the file's bytes. Never throws.
    static Answer Read(const std::string& path);
    // Strict: anything but the form above is no answer.
    static bool Parse(std::string_view text, Answer& answer);

    // Next to the build's programs when this runs from the build tree, else where the package
    // installs it; never looked up in PATH.
    static const std::string& DefaultProgram();
    // How many helpers were started, since the program began.
    static std::int64_t GetStarted();
    // For tests: another helper and other limits; an empty program goes back to the default.
    static void SetProgram(const std::string& program, const Limits& limits);
};
