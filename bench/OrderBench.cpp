#include "bench/Baseline.h"
#include "rename/MoveOrder.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

constexpr int kShapeShift = 0; // file_000001 → file_000002, …: one chain
constexpr int kShapeSwaps = 1; // pairs that trade names: as many cycles of two

std::string NumberedPath(int number)
{
    char name[32];
    std::snprintf(name, sizeof name, "file_%06d", number);
    return "/home/user/Pictures/holiday/" + std::string(name);
}

// `count` entries in one folder.
std::vector<MoveRequest> Batch(int shape, int count)
{
    std::vector<MoveRequest> moves;
    moves.reserve(static_cast<std::size_t>(count));
    for (int i = 1; i <= count; ++i)
    {
        const int next = shape == kShapeShift ? i + 1 : (i % 2 == 1 ? i + 1 : i - 1);
        moves.push_back({NumberedPath(i), NumberedPath(next), false, true});
    }
    return moves;
}

std::string BaselineName(int shape, int count)
{
    return "OrderIndexOnly/" + std::to_string(shape) + "/" + std::to_string(count);
}

double Seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

// The least any ordering does: one hash index of the old paths and one look-up of each new
// path in it, to find which move frees the name of which.
void BM_OrderIndexOnly(benchmark::State& state)
{
    const auto shape = static_cast<int>(state.range(0));
    const auto count = static_cast<int>(state.range(1));
    const std::vector<MoveRequest> moves = Batch(shape, count);
    const Clock::time_point start = Clock::now();
    for (auto _ : state)
    {
        std::unordered_map<std::string_view, std::uint32_t> olds;
        olds.reserve(moves.size());
        for (std::size_t i = 0; i < moves.size(); ++i)
            olds.emplace(moves[i].m_strOldPath, static_cast<std::uint32_t>(i));
        std::vector<std::uint32_t> freedBy(moves.size());
        for (std::size_t i = 0; i < moves.size(); ++i)
        {
            const auto found = olds.find(moves[i].m_strNewPath);
            freedBy[i] = found == olds.end() ? UINT32_MAX : found->second;
        }
        benchmark::DoNotOptimize(freedBy.data());
    }
    const double perIteration =
        Seconds(Clock::now() - start) /
        static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    KeepBaseline(BaselineName(shape, count), perIteration);
    state.SetItemsProcessed(state.iterations() * count);
}

// The whole order of a batch; the tooltips' texts are not made, as a window asks for one
// at a time.
void BM_OrderMoves(benchmark::State& state)
{
    const auto shape = static_cast<int>(state.range(0));
    const auto count = static_cast<int>(state.range(1));
    const std::vector<MoveRequest> moves = Batch(shape, count);
    const Clock::time_point start = Clock::now();
    for (auto _ : state)
    {
        const MoveOrder order = OrderMoves(moves);
        if (!order.m_bAllOrdered)
            state.SkipWithError("batch not ordered");
        benchmark::DoNotOptimize(order.m_steps.data());
    }
    const double perIteration =
        Seconds(Clock::now() - start) /
        static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    ReportVsBaseline(state, BaselineName(shape, count), perIteration);
    state.counters["ms"] = perIteration * 1000;
    state.SetItemsProcessed(state.iterations() * count);
}

// Each ordering right after its baseline: a shift of 100,000 and 50,000 swapped pairs.
BENCHMARK(BM_OrderIndexOnly)->Args({kShapeShift, 100000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrderMoves)->Args({kShapeShift, 100000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrderIndexOnly)->Args({kShapeSwaps, 100000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrderMoves)->Args({kShapeSwaps, 100000})->Unit(benchmark::kMillisecond);

} // namespace
