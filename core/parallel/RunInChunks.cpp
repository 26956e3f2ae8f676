/*
 * Shares rows [0, count) among the calling thread and threads made for this one call, which claim
 * chunk numbers from an atomic counter. A stop or a failure is looked for before each claim, so
 * chunks already running finish. Leaving the block that owns the threads joins them, and only then
 * is the outcome read.
 */
#include "parallel/RunInChunks.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <sched.h>
#include <thread>
#include <vector>

int WorkerCount()
{
    // The cores this process may run on, which a container or taskset can make fewer than
    // the machine has.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof(set), &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

bool RunInChunks(std::size_t count, std::size_t chunkSize, int workers, std::stop_token stop,
                 const std::function<void(int worker, std::size_t first, std::size_t last)>& work)
{
    chunkSize = std::max<std::size_t>(1, chunkSize);
    // Rounded up, so that a short last chunk counts: 10 rows by 4 give (10 + 3) / 4 = 3 chunks,
    // the last with rows 8 and 9.
    const std::size_t chunks = (count + chunkSize - 1) / chunkSize;
    workers = static_cast<int>(std::clamp<std::size_t>(
        static_cast<std::size_t>(std::max(1, workers)), 1, std::max<std::size_t>(1, chunks)));
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
    std::atomic<bool> failed{false};
    std::exception_ptr error;
    std::mutex errorMutex;
    const auto run = [&](int worker)
    {
        try
        {
            for (;;)
            {
                if (stop.stop_requested() || failed.load(std::memory_order_relaxed))
                    return;
                // A worker that finds nothing left has still raised next, which can so pass
                // chunks; done counts only finished chunks.
                const std::size_t chunk = next.fetch_add(1, std::memory_order_relaxed);
                if (chunk >= chunks)
                    return;
                const std::size_t first = chunk * chunkSize;
                work(worker, first, std::min(count, first + chunkSize));
                done.fetch_add(1, std::memory_order_relaxed);
            }
        }
        catch (...)
        {
            const std::lock_guard lock(errorMutex);
            if (!error)
                error = std::current_exception();
            failed = true;
        }
    };
    {
        std::vector<std::jthread> threads;
        threads.reserve(static_cast<std::size_t>(workers - 1));
        for (int worker = 1; worker < workers; ++worker)
            threads.emplace_back(run, worker);
        run(0);
    }
    // The threads are joined by now, so error is read without its mutex.
    if (error)
        std::rethrow_exception(error);
    return done.load() == chunks;
}
