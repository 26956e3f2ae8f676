#include "parallel/WorkerCrew.h"

#include <atomic>
#include <gtest/gtest.h>
#include <stdexcept>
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

} // namespace
