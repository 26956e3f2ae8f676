#pragma once

#include "files/FileSystemCalls.h"
#include "rename/RenamePlan.h"
#include "session/RenameSession.h"

#include <atomic>
#include <functional>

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

// Runs body in a child process that dies with this process, its counter reset to die at call
// killAt (0: never); body sets the killing calls where the counting starts, and its value is
// the child's exit status. Returns the calls made; *status, the child's wait status.
long RunKilledInChild(long killAt, const std::function<int()>& body, int* status);

// The session runs the plan in such a child, through the killing calls; the child exits 0
// where the run was done, 4 otherwise.
long RunPlanKilledInChild(const CRenameSession& session, const CRenamePlan& plan, long killAt,
                          int* status);

// The child was killed at its call, or ran to its end, done.
bool KilledOrDone(long killAt, int status);
