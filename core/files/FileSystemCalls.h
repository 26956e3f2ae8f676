#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

// The system calls behind MoveFileNoReplace. Tests swap single calls to act out another
// program at work between two of them, or a failure that a real disk cannot be made to
// show on demand. The program itself never changes them.
struct FileSystemCalls
{
    int (*m_renameat2)(int fromFolder, const char* from, int toFolder, const char* to,
                       unsigned int flags);
    int (*m_rename)(const char* from, const char* to);
    int (*m_link)(const char* from, const char* to);
    int (*m_unlink)(const char* path);
    int (*m_lstat)(const char* path, struct stat* status);
    int (*m_fstat)(int fd, struct stat* status);
    DIR* (*m_opendir)(const char* path);
    int (*m_open)(const char* path, int flags, mode_t mode);
    int (*m_mknod)(const char* path, mode_t mode, dev_t device);
    int (*m_mkdir)(const char* path, mode_t mode);
    int (*m_rmdir)(const char* path);
    // Whether a name is there at all asks less of the system than a status of it.
    int (*m_faccessat)(int folder, const char* path, int mode, int flags);
};

// The calls of the running system; tests start from these and replace single members.
FileSystemCalls SystemFileSystemCalls();
const FileSystemCalls& GetFileSystemCalls();
// Returns the set in use before.
FileSystemCalls SetFileSystemCalls(const FileSystemCalls& calls);
