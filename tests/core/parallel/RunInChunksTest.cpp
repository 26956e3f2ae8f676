/*
 * Runs RunInChunks over counted rows and checks its three ways to end: true when the rows have
 * run, false after a stop request, and an exception passed on to the caller. The callbacks run on
 * several threads at once, so what they share is atomic and is judged after the call returns.
 */
#include "parallel/RunInChunks.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>
#include <vector>

namespace
{

TEST(RunInChunksTest, EveryRowRunsOnceWhateverTheWorkersAndChunks)
{
    // The edges: no rows, a chunk larger than the count, a short last chunk (1000 rows by 7 leave
    // 6), a chunk size of 0, which must still cover the rows, and more workers than rows.
    struct Case
    {
        std::size_t count;
        std::size_t chunkSize;
        int workers;
    };
    for (const Case c : {Case{0, 4, 8}, Case{1, 4, 8}, Case{1000, 7, 8}, Case{1000, 1000, 3},
                         Case{1000, 0, 2}, Case{5, 1, 64}, Case{999, 10, 1}})
    {
        std::vector<std::atomic<int>> hits(c.count);
        // Stays at -1 when there are no rows, which still passes the check below.
        std::atomic<int> maxWorker{-1};
        EXPECT_TRUE(RunInChunks(c.count, c.chunkSize, c.workers, {},
                                [&](int worker, std::size_t first, std::size_t last)
                                {
                                    // Keeps the highest worker number seen. A failed exchange
                                    // reloads seen, so the loop ends once the stored value is at
                                    // least this worker's.
                                    int seen = maxWorker.load();
                                    while (worker > seen &&
                                           !maxWorker.compare_exchange_weak(seen, worker))
                                    {
                                    }
                                    for (std::size_t i = first; i < last; ++i)
                                        ++hits[i];
                                }));
        for (std::size_t i = 0; i < c.count; ++i)
            ASSERT_EQ(hits[i].load(), 1) << "row " << i << " of " << c.count;
        EXPECT_LT(maxWorker.load(), c.workers);
    }
}

TEST(RunInChunksTest, StopStartsNoFurtherChunk)
{
    std::stop_source stop;
    std::atomic<std::size_t> ran{0};
    EXPECT_FALSE(RunInChunks(1000, 10, 1, stop.get_token(),
                             [&](int, std::size_t first, std::size_t)
                             {
                                 ++ran;
                                 if (first == 40)
                                     stop.request_stop();
                             }));
    // One worker takes the chunks in order, so those at 0, 10, 20, 30 and 40 have run; the one
    // that asks for the stop still counts.
    EXPECT_EQ(ran.load(), 5u);
}

TEST(RunInChunksTest, AnExceptionStopsTheWorkAndReachesTheCaller)
{
    std::atomic<std::size_t> ran{0};
    std::atomic<bool> thrown{false};
    EXPECT_THROW(RunInChunks(100000, 1, 4, {},
                             [&](int, std::size_t first, std::size_t)
                             {
                                 ++ran;
                                 if (first == 3)
                                 {
                                     // Set before the throw, because the other threads spin on it
                                     // and would otherwise never return.
                                     thrown = true;
                                     throw std::runtime_error("no memory");
                                 }
                                 // The others wait for the throw, however the threads are
                                 // scheduled, and then go slowly enough that only a few
                                 // chunks can follow it, even while the throwing thread
                                 // waits for a core on a busy machine.
                                 while (first > 3 && !thrown)
                                     std::this_thread::yield();
                                 if (first > 3)
                                     std::this_thread::sleep_for(std::chrono::microseconds(100));
                             }),
                 std::runtime_error);
    // Running on regardless would give 100000. With 100 microseconds or more a chunk, three
    // remaining threads would need over 3 seconds for that, ample time for the failure to be
    // noticed.
    EXPECT_LT(ran.load(), 100000u);
}

} // namespace
