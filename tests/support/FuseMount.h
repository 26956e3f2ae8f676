#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// The FUSE file systems users keep files on that behave unlike the native one.
enum class FuseKind
{
    Bindfs, // a view of a folder: refuses RENAME_NOREPLACE, keeps hard links and case
    Exfat,  // exfat-fuse on a loop device: refuses the flag, no hard links, ignores case
    Fat,    // fusefat on an image: refuses the flag, no hard links, ignores case
    // Not FUSE: the kernel's ext4 on a loop device, for the native file system on a
    // machine whose temporary folder is another.
    Ext4,
    Sshfs,  // sshfs to a folder here through sftp-server: refuses the flag, has links that
            // it does not show, numbers every name apart
};

// Mounts a fresh file system of one kind in a folder of its own inside `parent`, and
// takes it all away again (mount, loop device, image) when the object goes. Even when
// the process dies first, a watchdog unmounts it. Free of any test framework, so that
// benchmarks can use it too.
class CFuseMount
{
public:
    enum State
    {
        Mounted,
        Unavailable, // this machine cannot (no FUSE for this user, no loop devices, not root)
        Failed,      // it should have worked: a tool is missing or refused
    };

    CFuseMount(FuseKind kind, const std::string& parent);
    CFuseMount(const CFuseMount&) = delete;
    CFuseMount& operator=(const CFuseMount&) = delete;
    ~CFuseMount();

    State GetState() const { return m_state; }
    bool IsMounted() const { return m_state == Mounted; }
    FuseKind Kind() const { return m_kind; }
    // The mounted folder; empty unless mounted.
    const std::string& Path() const { return m_path; }
    // Why it is not mounted, or what went wrong when unmounting.
    const std::string& Problem() const { return m_problem; }

    // Unmounts and mounts the same image or folder again on the same path, with the tool
    // that mounted it, so that the file system deals its inode numbers afresh (and may get
    // another device number), as after a reboot or a replug. False (see Problem(), and no
    // longer mounted) on failure.
    bool Remount();

    // Unmounts and cleans up now rather than in the destructor; false (see Problem())
    // when the file system had to be detached lazily or could not be unmounted at all.
    bool Unmount();

    static const char* Name(FuseKind kind); // "bindfs", "exfat-fuse", "fusefat", "ext4", "sshfs"

private:
    bool CheckMachine();
    bool MountBindfs();
    bool MountExfat();
    bool MountFat();
    bool MountExt4();
    bool MountSshfs();
    bool MakeImage(const char* mkfs, const char* package);
    bool AttachLoopDevice();
    bool RunTool(const char* program, const char* package, const std::vector<std::string>& args);
    void StartWatchdog();
    void StopWatchdog();
    void WaitForLoopRelease();
    void Fail(State state, std::string problem);

    FuseKind m_kind;
    State m_state = Failed;
    std::string m_home;  // the folder of this mount: mount point, image, log
    std::string m_image; // empty for bindfs
    std::string m_path;
    std::string m_problem;
    bool m_mounted = false; // a mount may be there, even when it did not check out
    int m_loopFd = -1;      // held until unmounted: the device is cleared when all close it
    std::string m_loopName; // "loop3"
    // The last tool that RunTool ran, which is the one that mounted: Remount runs it again.
    std::vector<std::string> m_lastTool;
    int m_watchdogFd = -1;
    pid_t m_watchdog = -1;
};
