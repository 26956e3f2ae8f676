/*
 * Forks a child that kills itself at a chosen file system call, so that a test can examine what an
 * interrupted rename leaves behind. The parent resets the counter and forks, the child works
 * through the counting calls, and the parent waits before it reads the count. g_killCounter must
 * already point at memory shared across the fork.
 */
#include "tests/support/KillingCalls.h"

#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

KillCounter* g_killCounter = nullptr;

namespace
{

void Count()
{
    // Counting comes before the comparison, so the first call is number 1 and a killAt of 0 never
    // matches. With 3, two calls are made and the third is not.
    if (++g_killCounter->m_calls == g_killCounter->m_killAt)
        ::raise(SIGKILL);
}

} // namespace

FileSystemCalls KillingCalls()
{
    FileSystemCalls calls;
    calls.m_renameat2 = [](int a, const char* b, int c, const char* d, unsigned int e)
    { return Count(), ::renameat2(a, b, c, d, e); };
    calls.m_rename = [](const char* a, const char* b) { return Count(), ::rename(a, b); };
    calls.m_link = [](const char* a, const char* b) { return Count(), ::link(a, b); };
    calls.m_unlink = [](const char* a) { return Count(), ::unlink(a); };
    calls.m_lstat = [](const char* a, struct stat* b) { return Count(), ::lstat(a, b); };
    calls.m_fstat = [](int a, struct stat* b) { return Count(), ::fstat(a, b); };
    calls.m_opendir = [](const char* a) { return Count(), ::opendir(a); };
    calls.m_open = [](const char* a, int b, mode_t c) { return Count(), ::open(a, b, c); };
    calls.m_mknod = [](const char* a, mode_t b, dev_t c) { return Count(), ::mknod(a, b, c); };
    calls.m_mkdir = [](const char* a, mode_t b) { return Count(), ::mkdir(a, b); };
    calls.m_rmdir = [](const char* a) { return Count(), ::rmdir(a); };
    calls.m_faccessat = [](int a, const char* b, int c, int d)
    { return Count(), ::faccessat(a, b, c, d); };
    return calls;
}

long RunKilledInChild(long killAt, const std::function<int()>& body, int* status)
{
    g_killCounter->m_calls = 0;
    g_killCounter->m_killAt = killAt;
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have died before prctl took effect, and then no signal would come.
        if (::getppid() != parent)
            _exit(2);
        _exit(body());
    }
    *status = 0;
    if (::waitpid(child, status, 0) != child)
        *status = -1;
    return g_killCounter->m_calls;
}

long RunPlanKilledInChild(const CRenameSession& session, const CRenamePlan& plan, long killAt,
                          int* status)
{
    return RunKilledInChild(
        killAt,
        [&]
        {
            // Set after the fork, so that the parent's own calls stay as they are.
            SetFileSystemCalls(KillingCalls());
            return session.Run(plan, {}, {}).m_state == SessionRunDone ? 0 : 4;
        },
        status);
}

bool KilledOrDone(long killAt, int status)
{
    // A killAt past the last call lets the child finish: with 9 and a run of 5 calls, exit status
    // 0 is accepted.
    const bool killed = killAt != 0 && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    return killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
