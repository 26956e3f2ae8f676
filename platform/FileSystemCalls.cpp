#include "platform/FileSystemCalls.h"

#include <cstdio>
#include <unistd.h>

namespace
{

// Constant-initialised, so it is ready before any other static object could move a file.
FileSystemCalls g_calls = {::renameat2, ::rename, ::link, ::unlink, ::lstat, ::opendir};

} // namespace

FileSystemCalls SystemFileSystemCalls()
{
    return {::renameat2, ::rename, ::link, ::unlink, ::lstat, ::opendir};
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
