#pragma once

#include "files/FileSystemCalls.h"

// Puts other system calls behind the moves for the life of the object.
class CFileSystemCallsGuard
{
public:
    explicit CFileSystemCallsGuard(const FileSystemCalls& calls)
        : m_previous(SetFileSystemCalls(calls))
    {
    }
    CFileSystemCallsGuard(const CFileSystemCallsGuard&) = delete;
    CFileSystemCallsGuard& operator=(const CFileSystemCallsGuard&) = delete;
    ~CFileSystemCallsGuard() { SetFileSystemCalls(m_previous); }

private:
    FileSystemCalls m_previous;
};
