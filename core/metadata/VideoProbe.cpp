/*
 * Has a helper program read a video's dates in a process of its own, so that a damaged file can
 * cost only bounded time and memory. Read starts the helper with its output on a pipe, bounds it,
 * collects the answer until a deadline, then reaps it on each path after a successful start. Parse
 * accepts the text only if it is complete to the last line; otherwise m_strError says in words for
 * the user what went wrong. The program and its limits are shared by all threads under
 * g_programMutex.
 */
#include "metadata/VideoProbe.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{

std::atomic<std::int64_t> g_nStarted{0};
std::mutex g_programMutex;
std::string g_strProgram; // empty: the default
CVideoProbe::Limits g_limits = CVideoProbe::kLimits;

constexpr const char* kWho = "the program that reads this kind of video";

// Rounded up, so that a short limit is not shown as 0: 1500 ms gives "2 seconds", 200 ms "1
// second".
std::string Seconds(int milliseconds)
{
    const int seconds = (milliseconds + 999) / 1000;
    return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

// Everything it may keep in a line of the answer: printable, not too long.
bool IsText(std::string_view text)
{
    if (text.size() > CVideoProbe::kMaxText)
        return false;
    // The cast keeps bytes from 0x80 up, as in UTF-8 text, from counting as negative and so as
    // control characters.
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return false;
    return true;
}

bool TakeLine(std::string_view& text, std::string_view& line)
{
    // A line counts only with its newline: a last line cut off in the middle is refused, not taken
    // as shorter text.
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos)
        return false;
    line = text.substr(0, end);
    text.remove_prefix(end + 1);
    return true;
}

// Takes "name value". The space is required even where the value is empty: "encoded " gives an
// empty text, "encoded" alone fails.
bool TakeField(std::string_view& text, std::string_view name, std::string& value)
{
    std::string_view line;
    if (!TakeLine(text, line) || line.size() < name.size() + 1 ||
        line.substr(0, name.size()) != name || line[name.size()] != ' ')
        return false;
    line.remove_prefix(name.size() + 1);
    if (!IsText(line))
        return false;
    value.assign(line);
    return true;
}

// Applied by the parent as well as by the helper to itself, so that a helper that does not
// bound itself is bounded all the same.
void Bound(pid_t pid, const CVideoProbe::Limits& limits)
{
    if (CVideoProbe::kAddressSpaceBound && limits.m_nMemoryBytes > 0)
    {
        const rlimit space{limits.m_nMemoryBytes, limits.m_nMemoryBytes};
        ::prlimit(pid, RLIMIT_AS, &space, nullptr);
    }
    if (limits.m_nCpuSeconds > 0)
    {
        // At the soft limit SIGXCPU ends it; the hard one a second later kills it for sure.
        const auto seconds = static_cast<rlim_t>(limits.m_nCpuSeconds);
        // A limit of 10 seconds gives a soft limit of 10 and a hard one of 11.
        const rlimit cpu{seconds, seconds + 1};
        ::prlimit(pid, RLIMIT_CPU, &cpu, nullptr);
    }
}

// Of a helper that ended by itself: empty where it answered.
std::string WhyItEnded(int status, const CVideoProbe::Limits& limits, const std::string& answer,
                       CVideoProbe::Answer& parsed)
{
    if (WIFSIGNALED(status))
    {
        const int signal = WTERMSIG(status);
        // A SIGKILL is put down to the hard processor limit where there is one. Read's own kills
        // for lateness or a long answer do not come here: it words those itself.
        if (signal == SIGXCPU || (signal == SIGKILL && limits.m_nCpuSeconds > 0))
            return "reading it took more than " + Seconds(limits.m_nCpuSeconds * 1000) +
                   " of processor time; the video may be damaged";
        return std::string(kWho) + " failed (signal " + std::to_string(signal) + ")";
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // The two known exit codes come before the general test for non-zero, which would hide their
    // reasons. The shift turns bytes into MiB: 268435456 becomes 256.
    if (code == CVideoProbe::kExitNoMemory)
        return "reading it took more memory than it may have (" +
               std::to_string(limits.m_nMemoryBytes >> 20) + " MiB); the video may be damaged";
    if (code == CVideoProbe::kExitUnreadable)
        return std::string(kWho) + " could not open it";
    if (code != 0 || !CVideoProbe::Parse(answer, parsed))
        return std::string(kWho) + " gave no answer that can be read";
    return {};
}

} // namespace

bool CVideoProbe::Parse(std::string_view text, Answer& answer)
{
    // Filled aside and moved over only at the end, so a refused text leaves the caller's answer as
    // it was.
    Answer read;
    std::string_view line;
    if (!TakeLine(text, line) || line != kHeader)
        return false;
    if (!TakeLine(text, line) || (line != "media 0" && line != "media 1"))
        return false;
    read.m_bMedia = line == "media 1";
    // The order is fixed: header, media, encoded, tagged, end. The "end" line shows that the
    // helper got to its last word, and nothing may follow it.
    if (!TakeField(text, "encoded", read.m_strEncoded) ||
        !TakeField(text, "tagged", read.m_strTagged) || !TakeLine(text, line) || line != "end" ||
        !text.empty())
        return false;
    answer = std::move(read);
    return true;
}

const std::string& CVideoProbe::DefaultProgram()
{
    // Worked out once, on the first call; the language makes other threads wait for it.
    static const std::string program = []
    {
        // The build tree as the programs there see it: /proc/self/exe has no symbolic links.
        std::string tree = KELVANE_BUILD_TREE;
        if (char* real = ::realpath(tree.c_str(), nullptr))
        {
            tree = real;
            std::free(real);
        }
        // With the slash, a tree "/src/build" does not match a program in "/src/build2".
        tree += '/';
        char self[PATH_MAX];
        const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self);
        // readlink adds no NUL, hence the view with a length. A result that fills the buffer may
        // be cut off and is not used.
        if (length > 0 && static_cast<std::size_t>(length) < sizeof self &&
            std::string_view(self, static_cast<std::size_t>(length)).starts_with(tree))
            return tree + "kelvane-probe";
        return std::string(KELVANE_PROBE_INSTALLED);
    }();
    return program;
}

std::int64_t CVideoProbe::GetStarted()
{
    return g_nStarted.load();
}

void CVideoProbe::SetProgram(const std::string& program, const Limits& limits)
{
    const std::lock_guard lock(g_programMutex);
    g_strProgram = program;
    // An empty program brings back the default together with its own limits; those passed in are
    // then ignored.
    g_limits = program.empty() ? kLimits : limits;
}

CVideoProbe::Answer CVideoProbe::Read(const std::string& path)
{
    std::string program;
    Limits limits;
    {
        // Both are copied under one lock, so that the limits belong to the program, and the lock
        // is not held while the helper runs.
        const std::lock_guard lock(g_programMutex);
        program = g_strProgram.empty() ? DefaultProgram() : g_strProgram;
        limits = g_limits;
    }
    Answer answer;
    int pipe[2];
    // Close-on-exec keeps the pipe out of other programs that another thread may start meanwhile;
    // a write end held there would delay the end of the answer.
    if (::pipe2(pipe, O_CLOEXEC) != 0)
    {
        answer.m_strError = std::string(kWho) + " cannot be started: " + std::strerror(errno);
        return answer;
    }

    // No shell and nothing of this process but the pipe: the other descriptors are closed,
    // the signals set back to their defaults.
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Must come after the dup2: the actions run in order, and this would close the pipe's end
    // before it became descriptor 1.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    // A signal mask is inherited: one that blocks SIGXCPU here would keep the soft processor limit
    // from ending the helper.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // Without these flags the mask and the set of defaults above are ignored.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> argv{program.data(), const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = -1;
    const int started =
        ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pipe[1]);
    if (started != 0)
    {
        ::close(pipe[0]);
        // posix_spawn returns the error number itself, so errno is not asked.
        answer.m_strError = std::string(kWho) + " cannot be started (" + program + ": " +
                            std::strerror(started) + ")";
        return answer;
    }
    ++g_nStarted;
    Bound(pid, limits);

    // The answer, until the helper closes its end, answers too much, or runs out of time.
    std::string text;
    bool late = false;
    bool tooLong = false;
    // One deadline for reading and exiting together, on a clock that does not jump when the time
    // is set. A helper that sends a byte now and then gains no time by it.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(limits.m_nWallMilliseconds);
    const auto left = [&deadline]
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   deadline - std::chrono::steady_clock::now())
            .count();
    };
    for (;;)
    {
        pollfd wait{pipe[0], POLLIN, 0};
        const long long time = left();
        const int ready = time > 0 ? ::poll(&wait, 1, static_cast<int>(time)) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        // No time left, a poll that timed out and a poll that failed all count as late.
        if (ready <= 0)
        {
            late = true;
            break;
        }
        char buffer[1024];
        const ssize_t got = ::read(pipe[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        // 0 is the end of the answer. It can come only because this process closed its own write
        // end right after the spawn.
        if (got <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
        // Also bounds what a runaway helper can make this process store.
        if (text.size() > 4 * kMaxText) // far more than any answer: it is not one
        {
            tooLong = true;
            break;
        }
    }
    ::close(pipe[0]);
    int status = 0;
    pid_t ended = 0;
    // Having closed its end, it is about to exit; within the same time.
    while (!late && !tooLong && (ended = ::waitpid(pid, &status, WNOHANG)) == 0)
    {
        if (left() <= 0)
        {
            late = true;
            break;
        }
        ::usleep(1000);
    }
    // Still 0 where the wait was skipped or ran out of time. The helper is killed and then waited
    // for, so that no zombie stays behind.
    if (ended <= 0)
    {
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR)
        {
        }
    }
    // Tested before the status: after the kill above it shows SIGKILL, which WhyItEnded would
    // report as too much processor time.
    if (late)
        answer.m_strError = "reading it took longer than " + Seconds(limits.m_nWallMilliseconds) +
                            "; the video may be damaged";
    else if (tooLong)
        answer.m_strError = std::string(kWho) + " gave no answer that can be read";
    else
        answer.m_strError = WhyItEnded(status, limits, text, answer);
    return answer;
}
