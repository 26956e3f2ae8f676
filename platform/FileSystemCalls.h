#pragma once

#include <dirent.h>
#include <sys/stat.h>

// The system calls behind MoveFileNoReplace. Tests swap them to act out file systems that
// cannot be made on the test machine (one that refuses RENAME_NOREPLACE, one that ignores
// letter case) and other programs at work meanwhile. The program itself never changes them.
struct FileSystemCalls
{
    int (*m_renameat2)(int fromFolder, const char* from, int toFolder, const char* to,
                       unsigned int flags);
    int (*m_rename)(const char* from, const char* to);
    int (*m_link)(const char* from, const char* to);
    int (*m_unlink)(const char* path);
    int (*m_lstat)(const char* path, struct stat* status);
    DIR* (*m_opendir)(const char* path);
};

// The calls of the running system.
FileSystemCalls SystemFileSystemCalls();
const FileSystemCalls& GetFileSystemCalls();
// Returns the set in use before.
FileSystemCalls SetFileSystemCalls(const FileSystemCalls& calls);
