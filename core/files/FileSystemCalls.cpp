/*
 * Holds one process-wide table of system calls; callers read it by reference, and a swap returns
 * the old set for putting back.
 */
#include "files/FileSystemCalls.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace
{

// open is variadic, so its address does not fit the three-argument pointer.
int OpenPath(const char* path, int flags, mode_t mode)
{
    return ::open(path, flags, mode);
}

// Filled by position: rename and link share a type, so swapping them would still compile.
constexpr FileSystemCalls kSystemCalls = {::renameat2, ::rename, ::link,    ::unlink,
                                          ::lstat,     ::fstat,  ::opendir, OpenPath,
                                          ::mknod,     ::mkdir,  ::rmdir,   ::faccessat};

// Constant-initialised, so it is ready before any other static object could move a file.
FileSystemCalls g_calls = kSystemCalls;

} // namespace

FileSystemCalls SystemFileSystemCalls()
{
    return kSystemCalls;
}

const FileSystemCalls& GetFileSystemCalls()
{
    return g_calls;
}

FileSystemCalls SetFileSystemCalls(const FileSystemCalls& calls)
{
    const FileSystemCalls previous = g_calls;
    g_calls = calls;
    return previous;
}
