#include "batch/BatchCommand.h"
#include "batch/BatchOptions.h"
#include "files/AbsolutePath.h"
#include "journal/JournalReader.h"
#include "parallel/FreeMemory.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <stop_token>
#include <thread>

int main(int argc, char* argv[])
{
    // One arena, and blocks from 256 KiB mapped: the command's workers allocate little and
    // briefly, and its passes free big buffers one after the other. The window's settings
    // kept 6 MiB more at the peak of a 100,000-file run, with no time gained.
    UseFewArenas(1, 256 * 1024, 1024 * 1024);
    const BatchOptions options = ParseBatchOptions(argc, argv, WorkingFolder());

    // An interrupt stops a run between two moves, so that the journal and the report tell
    // exactly what moved. The signals are taken by one thread of their own; every other
    // thread, made after this, leaves them to it.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    static std::atomic<bool> s_moving = false;
    std::stop_source stop;
    std::thread(
        [signals, stop]() mutable
        {
            int signal = 0;
            while (sigwait(&signals, &signal) == 0)
            {
                // Nothing moves: ending now loses nothing, as it would without the thread.
                if (!s_moving)
                    std::_Exit(128 + signal);
                stop.request_stop();
            }
        })
        .detach();

    CBatchCommand command(stdin, stdout, stderr, HistoryFolder(), stop.get_token(), &s_moving);
    const int code = command.Run(options);
    std::fflush(stdout);
    std::fflush(stderr);
    return code;
}
