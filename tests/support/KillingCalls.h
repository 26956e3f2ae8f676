#pragma once

#include "files/FileSystemCalls.h"

#include <atomic>

// Shared with a child process in shared memory: how many calls of the core's file services
// it made, and at which one it dies.
struct KillCounter
{
    std::atomic<long> m_calls{0};
    std::atomic<long> m_killAt{0}; // 0: never
};

// The counter that KillingCalls counts in; the test points it at shared memory first.
extern KillCounter* g_killCounter;

// The file services, each call counted, the one at m_killAt dying of SIGKILL before it is
// made: a program killed at any moment of a move.
FileSystemCalls KillingCalls();
