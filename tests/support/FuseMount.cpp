#include "tests/support/FuseMount.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <linux/loop.h>
#include <linux/magic.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace
{

constexpr long kFuseSuperMagic = 0x65735546;
constexpr off_t kImageSize = 32 << 20;
constexpr auto kToolTimeout = std::chrono::seconds(30);

std::string SystemText(int code)
{
    return std::strerror(code);
}

void Pause()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// The program's path: looked for on PATH and in the sbin folders, which a user's PATH
// often leaves out although mkfs and mount helpers live there. Empty when not found.
std::string FindProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string folders = std::string(path ? path : "/usr/bin:/bin") + ":/usr/sbin:/sbin";
    std::size_t start = 0;
    while (start <= folders.size())
    {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        const std::string folder = folders.substr(start, end - start);
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

// Runs a program with its output going to `log` (or nowhere) and waits for it, but not
// forever: a mount that hangs must not hang the caller. The exit status, or -1.
int Spawn(const std::vector<std::string>& args, const std::string& log, std::string* problem)
{
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const char* output = log.empty() ? "/dev/null" : log.c_str();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output, O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // A daemon must not keep the caller's pipes open (a test runner waits for their end).
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
    {
        if (problem)
            *problem = args[0] + ": " + SystemText(spawned);
        return -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + kToolTimeout;
    int status = 0;
    for (;;)
    {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (done < 0 && errno != EINTR)
            return -1;
        if (std::chrono::steady_clock::now() > deadline)
        {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            if (problem)
                *problem = args[0] + " did not finish within 30 seconds";
            return -1;
        }
        Pause();
    }
    if (!WIFEXITED(status))
    {
        if (problem)
            *problem = args[0] + " was ended by signal " + std::to_string(WTERMSIG(status));
        return -1;
    }
    return WEXITSTATUS(status);
}

std::string ReadText(const std::string& path)
{
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() < 16384)
        text.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

int RemoveEntry(const char* path, const struct stat*, int type, struct FTW*)
{
    if (type == FTW_DP)
        ::rmdir(path);
    else
        ::unlink(path);
    return 0;
}

bool IsMountedOver(const std::string& folder, const std::string& below, long type = kFuseSuperMagic)
{
    struct stat inner;
    struct stat outer;
    struct statfs fs;
    return ::stat(folder.c_str(), &inner) == 0 && ::stat(below.c_str(), &outer) == 0 &&
           inner.st_dev != outer.st_dev && ::statfs(folder.c_str(), &fs) == 0 && fs.f_type == type;
}

// Unmounts when the process that mounted is gone without doing so (a crash, or killed for
// taking too long): it reads one line from the pipe, "done" after a clean unmount, and
// reaches the end of it when the writer dies.
const char kWatchdogScript[] = R"(PATH=/usr/sbin:/usr/bin:/sbin:/bin:$PATH
read -r word
[ "$word" = done ] && exit 0
umount "$1" || fusermount -u "$1" || umount -l "$1" || fusermount -u -z "$1"
mountpoint -q "$1" || rm -rf --one-file-system -- "$2")";

} // namespace

CFuseMount::CFuseMount(FuseKind kind, const std::string& parent) : m_kind(kind)
{
    if (!CheckMachine())
        return;
    std::string pattern = parent + "/fuse-XXXXXX";
    if (!::mkdtemp(pattern.data()))
    {
        Fail(Failed, "cannot make a folder under " + parent + ": " + SystemText(errno));
        return;
    }
    m_home = pattern;
    const std::string mountPoint = m_home + "/mnt";
    ::mkdir(mountPoint.c_str(), 0755);
    bool mounted = false;
    switch (kind)
    {
    case FuseKind::Bindfs:
        mounted = MountBindfs();
        break;
    case FuseKind::Exfat:
        mounted = MountExfat();
        break;
    case FuseKind::Fat:
        mounted = MountFat();
        break;
    case FuseKind::Ext4:
        mounted = MountExt4();
        break;
    case FuseKind::Sshfs:
        mounted = MountSshfs();
        break;
    }
    if (!mounted)
        return;
    if (!IsMountedOver(mountPoint, m_home,
                       kind == FuseKind::Ext4 ? EXT4_SUPER_MAGIC : kFuseSuperMagic))
    {
        Fail(Failed, std::string(Name(kind)) + " exited but no FUSE file system is on " +
                         mountPoint + ": " + ReadText(m_home + "/log"));
        return;
    }
    m_path = mountPoint;
    m_state = Mounted;
}

CFuseMount::~CFuseMount()
{
    Unmount();
}

const char* CFuseMount::Name(FuseKind kind)
{
    switch (kind)
    {
    case FuseKind::Bindfs:
        return "bindfs";
    case FuseKind::Exfat:
        return "exfat-fuse";
    case FuseKind::Fat:
        return "fusefat";
    case FuseKind::Ext4:
        return "ext4";
    case FuseKind::Sshfs:
        return "sshfs";
    }
    return "?";
}

void CFuseMount::Fail(State state, std::string problem)
{
    m_state = state;
    m_problem = std::move(problem);
}

bool CFuseMount::CheckMachine()
{
    if (::access("/dev/fuse", F_OK) != 0)
    {
        Fail(Unavailable, "this machine has no FUSE (/dev/fuse is missing)");
        return false;
    }
    // The FUSE library opens it as the user, even where fusermount is setuid.
    const int fuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fuse < 0 && (errno == EACCES || errno == EPERM))
    {
        Fail(Unavailable, "this user may not use FUSE (/dev/fuse: " + SystemText(errno) + ")");
        return false;
    }
    if (fuse >= 0)
        ::close(fuse);
    if (m_kind != FuseKind::Exfat && m_kind != FuseKind::Ext4)
        return true;
    if (::access("/dev/loop-control", F_OK) != 0)
    {
        Fail(Unavailable, "this machine has no loop devices (/dev/loop-control is missing)");
        return false;
    }
    if (::geteuid() != 0)
    {
        Fail(Unavailable,
             std::string(Name(m_kind)) + " needs a loop device, and only root can set one up");
        return false;
    }
    return true;
}

bool CFuseMount::RunTool(const char* program, const char* package,
                         const std::vector<std::string>& args)
{
    const std::string found = FindProgram(program);
    if (found.empty())
    {
        Fail(Failed, std::string(program) + " is not installed: install the Debian package " +
                         package + " (scripts/test.sh does)");
        return false;
    }
    std::vector<std::string> command{found};
    command.insert(command.end(), args.begin(), args.end());
    m_lastTool = command;
    const std::string log = m_home + "/log";
    ::truncate(log.c_str(), 0); // only this tool's words
    std::string problem;
    const int status = Spawn(command, log, &problem);
    if (status == 0)
        return true;
    if (status > 0)
        problem = std::string(program) + " failed with exit status " + std::to_string(status);
    const std::string output = ReadText(log);
    Fail(Failed, problem + (output.empty() ? "" : ": " + output));
    return false;
}

bool CFuseMount::MountBindfs()
{
    const std::string under = m_home + "/under";
    ::mkdir(under.c_str(), 0755);
    StartWatchdog();
    m_mounted = true; // from here on, whatever the tool says
    return RunTool("bindfs", "bindfs", {"--no-allow-other", under, m_home + "/mnt"});
}

bool CFuseMount::MountExfat()
{
    if (!MakeImage("mkfs.exfat", "exfatprogs") || !AttachLoopDevice())
        return false;
    StartWatchdog();
    m_mounted = true;
    return RunTool("mount.exfat-fuse", "exfat-fuse", {"/dev/" + m_loopName, m_home + "/mnt"});
}

bool CFuseMount::MountFat()
{
    if (!MakeImage("mkfs.vfat", "dosfstools"))
        return false;
    StartWatchdog();
    m_mounted = true;
    // One thread: with more, fusefat under load wrote a folder's entries into a file's data.
    // No cache of names and times, so that a test sees what fusefat holds, not what the
    // kernel still remembers of the second before.
    return RunTool("fusefat", "fusefat",
                   {"-s", "-o", "rw+,attr_timeout=0,entry_timeout=0", m_image, m_home + "/mnt"});
}

bool CFuseMount::MountExt4()
{
    if (!MakeImage("mkfs.ext4", "e2fsprogs") || !AttachLoopDevice())
        return false;
    StartWatchdog();
    const std::string mountPoint = m_home + "/mnt";
    if (::mount(("/dev/" + m_loopName).c_str(), mountPoint.c_str(), "ext4", 0, nullptr) != 0)
    {
        Fail(Failed, "cannot mount ext4 on " + mountPoint + ": " + SystemText(errno));
        return false;
    }
    m_mounted = true;
    return true;
}

// sshfs to a folder of this machine with no daemon and no network: its "ssh" is a script
// that runs the SFTP server itself on the pipes that sshfs gives it.
bool CFuseMount::MountSshfs()
{
    const char* const server = "/usr/lib/openssh/sftp-server";
    if (::access(server, X_OK) != 0)
    {
        Fail(Failed, std::string(server) + " is not installed: install the Debian package " +
                         "openssh-sftp-server (scripts/test.sh does)");
        return false;
    }
    const std::string under = m_home + "/under";
    const std::string wrapper = m_home + "/sftp";
    ::mkdir(under.c_str(), 0755);
    const std::string script = "#!/bin/sh\nexec " + std::string(server) + "\n";
    const int fd = ::open(wrapper.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
    const bool written =
        fd >= 0 && ::write(fd, script.data(), script.size()) == static_cast<ssize_t>(script.size());
    if (fd >= 0)
        ::close(fd);
    if (!written)
    {
        Fail(Failed, "cannot write " + wrapper + ": " + SystemText(errno));
        return false;
    }
    StartWatchdog();
    m_mounted = true;
    return RunTool("sshfs", "sshfs",
                   {"-o", "ssh_command=" + wrapper, "localhost:" + under, m_home + "/mnt"});
}

bool CFuseMount::MakeImage(const char* mkfs, const char* package)
{
    m_image = m_home + "/image";
    const int fd = ::open(m_image.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
    {
        Fail(Failed, "cannot make " + m_image + ": " + SystemText(errno));
        return false;
    }
    const bool sized = ::ftruncate(fd, kImageSize) == 0;
    const int code = errno;
    ::close(fd);
    if (!sized)
    {
        Fail(Failed, "cannot size " + m_image + ": " + SystemText(code));
        return false;
    }
    return RunTool(mkfs, package, {m_image});
}

// Many mounts are made at once by tests running side by side, so a free device may be
// taken by another process between asking for it and binding it: then ask again. The
// device is cleared by the kernel once the last holder closes it, so it can never be
// left behind, nor can another process's device be cleared by mistake.
bool CFuseMount::AttachLoopDevice()
{
    const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    const int image = ::open(m_image.c_str(), O_RDWR | O_CLOEXEC);
    if (control < 0 || image < 0)
    {
        Fail(Failed, std::string("cannot open ") +
                         (control < 0 ? "/dev/loop-control" : "the image") + ": " +
                         SystemText(errno));
        if (control >= 0)
            ::close(control);
        if (image >= 0)
            ::close(image);
        return false;
    }
    std::string problem = "no loop device could be bound in 100 attempts";
    for (int attempt = 0; attempt < 100 && m_loopFd < 0; ++attempt)
    {
        const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
        if (number < 0)
        {
            problem = "no free loop device: " + SystemText(errno);
            break;
        }
        const std::string name = "loop" + std::to_string(number);
        const std::string device = "/dev/" + name;
        int fd = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
        for (int wait = 0; fd < 0 && errno == ENOENT && wait < 100; ++wait)
        {
            Pause(); // a new device's node may take a moment to appear
            fd = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
        }
        // Where /dev is not the kernel's own (devtmpfs), nobody makes the node: make it.
        if (fd < 0 && errno == ENOENT &&
            ::mknod(device.c_str(), S_IFBLK | 0660, makedev(7, static_cast<unsigned>(number))) == 0)
            fd = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
        {
            const int code = errno;
            ::close(control);
            ::close(image);
            Fail(Unavailable, "cannot open the loop device " + device + ": " + SystemText(code));
            return false;
        }
        loop_config config{};
        config.fd = static_cast<__u32>(image);
        config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
        std::strncpy(reinterpret_cast<char*>(config.info.lo_file_name), m_image.c_str(),
                     LO_NAME_SIZE - 1);
        int bound = ::ioctl(fd, LOOP_CONFIGURE, &config);
        if (bound != 0 && (errno == EINVAL || errno == ENOTTY)) // kernels before 5.8
        {
            bound = ::ioctl(fd, LOOP_SET_FD, image);
            if (bound == 0 && ::ioctl(fd, LOOP_SET_STATUS64, &config.info) != 0)
            {
                problem = "cannot set up " + device + ": " + SystemText(errno);
                ::ioctl(fd, LOOP_CLR_FD, 0);
                ::close(fd);
                break;
            }
        }
        if (bound == 0)
        {
            m_loopFd = fd;
            m_loopName = name;
            break;
        }
        const int code = errno;
        ::close(fd);
        if (code != EBUSY)
        {
            problem = "cannot bind " + device + ": " + SystemText(code);
            break;
        }
    }
    ::close(control);
    ::close(image);
    if (m_loopFd < 0)
        Fail(Failed, problem);
    return m_loopFd >= 0;
}

void CFuseMount::StartWatchdog()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own session: a Ctrl-C or a kill of the test's process group leaves it running.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    const std::string mountPoint = m_home + "/mnt";
    const char* argv[] = {"/bin/sh",          "-c",           kWatchdogScript, "sh",
                          mountPoint.c_str(), m_home.c_str(), nullptr};
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], &actions, &attributes, const_cast<char**>(argv), environ) == 0)
    {
        m_watchdog = pid;
        m_watchdogFd = fds[1];
    }
    else
    {
        ::close(fds[1]);
    }
    ::close(fds[0]);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
}

void CFuseMount::StopWatchdog()
{
    if (m_watchdogFd >= 0)
    {
        const char done[] = "done\n";
        [[maybe_unused]] const ssize_t written = ::write(m_watchdogFd, done, sizeof done - 1);
        ::close(m_watchdogFd);
        m_watchdogFd = -1;
    }
    if (m_watchdog > 0)
    {
        int status;
        ::waitpid(m_watchdog, &status, 0);
        m_watchdog = -1;
    }
}

// The daemon closes the device shortly after the unmount; until then `losetup -a` would
// still show it.
void CFuseMount::WaitForLoopRelease()
{
    char resolved[PATH_MAX];
    if (m_loopName.empty() || !::realpath(m_image.c_str(), resolved))
        return;
    const std::string backing = "/sys/block/" + m_loopName + "/loop/backing_file";
    for (int wait = 0; wait < 300 && ReadText(backing) == resolved; ++wait)
        Pause();
}

bool CFuseMount::Unmount()
{
    bool clean = true;
    if (m_mounted)
    {
        const std::string mountPoint = m_home + "/mnt";
        bool done = false;
        // Busy for a moment after a test's files are closed, or while a child that had
        // them open is still going away.
        for (int attempt = 0; attempt < 200 && !done; ++attempt)
        {
            if (::umount2(mountPoint.c_str(), UMOUNT_NOFOLLOW) == 0 || errno == EINVAL ||
                errno == ENOENT)
                done = true;
            else if (errno == EPERM) // not root: the FUSE helper may
                done = Spawn({"/bin/sh", "-c", "fusermount -u \"$0\" || fusermount3 -u \"$0\"",
                              mountPoint},
                             {}, nullptr) == 0;
            else if (errno != EBUSY)
                break;
            if (!done)
                Pause();
        }
        if (!done)
        {
            const int code = errno;
            if (::umount2(mountPoint.c_str(), MNT_DETACH | UMOUNT_NOFOLLOW) != 0)
                Spawn({"/bin/sh", "-c", "fusermount -u -z \"$0\" || fusermount3 -u -z \"$0\"",
                       mountPoint},
                      {}, nullptr);
            m_problem = mountPoint + " stayed busy (" + SystemText(code) + "): detached lazily";
            clean = false;
        }
        m_mounted = false;
        m_path.clear();
    }
    if (m_loopFd >= 0)
    {
        ::close(m_loopFd);
        m_loopFd = -1;
        WaitForLoopRelease();
    }
    if (!m_home.empty())
    {
        // FTW_MOUNT: should anything still be mounted, its files are left alone.
        ::nftw(m_home.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
        m_home.clear();
    }
    StopWatchdog();
    return clean;
}

bool CFuseMount::Remount()
{
    if (m_state != Mounted)
        return false;
    const std::string mountPoint = m_path;
    bool done = false;
    int code = 0;
    // Busy for a moment after the test's last files are closed.
    for (int attempt = 0; attempt < 200 && !done; ++attempt)
    {
        if (::umount2(mountPoint.c_str(), UMOUNT_NOFOLLOW) == 0)
            done = true;
        else if ((code = errno) == EPERM)
            done = Spawn({"/bin/sh", "-c", "fusermount -u \"$0\" || fusermount3 -u \"$0\"",
                          mountPoint},
                         {}, nullptr) == 0;
        else if (code != EBUSY)
            break;
        if (!done)
            Pause();
    }
    if (!done)
    {
        Fail(Failed, "cannot unmount " + mountPoint + " to mount it again: " + SystemText(code));
        return false;
    }
    m_path.clear();
    // The old daemon may hold the image or the device for a moment after the unmount.
    const std::string log = m_home + "/log";
    bool mounted = false;
    std::string problem;
    for (int attempt = 0; attempt < 50 && !mounted; ++attempt)
    {
        ::truncate(log.c_str(), 0);
        const int status = Spawn(m_lastTool, log, &problem);
        mounted = status == 0 && IsMountedOver(mountPoint, m_home);
        if (status > 0)
            problem = m_lastTool[0] + " failed with exit status " + std::to_string(status) + ": " +
                      ReadText(log);
        if (!mounted)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!mounted)
    {
        m_mounted = false;
        Fail(Failed, std::string(Name(m_kind)) + " could not be mounted again: " + problem);
        return false;
    }
    m_path = mountPoint;
    m_state = Mounted;
    m_problem.clear();
    return true;
}
