#include "parallel/WorkerCrew.h"

#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <thread>
#include <vector>

namespace
{

// Pass after pass on the same threads, every row runs once; a pass that throws tells it and
// runs no further chunk, and the next pass runs whole.
TEST(WorkerCrewTest, PassesRunEveryRowOnceAndTellTheFirstFailure)
{
    for (const int workers : {1, 2, 8})
    {
        CWorkerCrew crew(workers);
        EXPECT_EQ(crew.GetWorkerCount(), workers);
        for (const std::size_t count : {0, 1, 7, 1000})
            for (const std::size_t chunk : {0, 1, 3, 1000})
            {
                std::vector<std::atomic<int>> hits(count);
                crew.Run(count, chunk,
                         [&](std::size_t first, std::size_t last)
                         {
                             for (std::size_t i = first; i < last; ++i)
                                 ++hits[i];
                         });
                for (std::size_t i = 0; i < count; ++i)
                    ASSERT_EQ(hits[i].load(), 1) << i << " of " << count << " by " << chunk;
            }
        std::atomic<int> after{0};
        EXPECT_THROW(crew.Run(1000, 10,
                              [&](std::size_t first, std::size_t)
                              {
                                  if (first == 100)
                                      throw std::runtime_error("row 100");
                                  if (first > 100)
                                      ++after;
                              }),
                     std::runtime_error);
        EXPECT_LT(after.load(), 90);
        std::atomic<std::size_t> rows{0};
        crew.Run(1000, 10, [&](std::size_t first, std::size_t last) { rows += last - first; });
        EXPECT_EQ(rows.load(), 1000u);
    }
}

// Each thread keeps its number from pass to pass, so that what a worker keeps between passes
// is its own; a stop lets no chunk start after it, and the crew serves the next pass whole.
TEST(WorkerCrewTest, WorkersKeepTheirNumbersAndAStopEndsThePass)
{
    for (const int workers : {1, 4})
    {
        SCOPED_TRACE(workers);
        CWorkerCrew crew(workers);
        std::vector<std::thread::id> owners(static_cast<std::size_t>(workers));
        std::mutex mutex;
        bool sameThread = true;
        for (int pass = 0; pass < 3; ++pass)
        {
            EXPECT_TRUE(crew.Run(4000, 10, {},
                                 [&](int worker, std::size_t, std::size_t)
                                 {
                                     ASSERT_GE(worker, 0);
                                     ASSERT_LT(worker, workers);
                                     const std::lock_guard lock(mutex);
                                     std::thread::id& owner =
                                         owners[static_cast<std::size_t>(worker)];
                                     if (owner == std::thread::id())
                                         owner = std::this_thread::get_id();
                                     sameThread = sameThread && owner == std::this_thread::get_id();
                                 }));
        }
        EXPECT_TRUE(sameThread);

        std::stop_source stop;
        std::atomic<std::size_t> started{0};
        // Chunks after the one that stops wait for the stop, so that none can run ahead.
        EXPECT_FALSE(crew.Run(1000, 10, stop.get_token(),
                              [&](int, std::size_t first, std::size_t)
                              {
                                  ++started;
                                  if (first == 40)
                                      stop.request_stop();
                                  while (first > 40 && !stop.stop_requested())
                                      std::this_thread::yield();
                              }));
        EXPECT_LE(started.load(), 5u + static_cast<std::size_t>(workers));
        std::atomic<std::size_t> rows{0};
        EXPECT_TRUE(crew.Run(
            1000, 10, {}, [&](int, std::size_t first, std::size_t last) { rows += last - first; }));
        EXPECT_EQ(rows.load(), 1000u);
    }
}

} // namespace
