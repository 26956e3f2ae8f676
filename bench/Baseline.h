#pragma once

#include <benchmark/benchmark.h>
#include <string>

// A benchmark measured against a baseline that is a benchmark of its own: the baseline is
// registered first, keeps its time per iteration here, and the benchmark then reports its
// own time over that as the counter vs_baseline (below 1: faster than the baseline).
void KeepBaseline(const std::string& baseline, double secondsPerIteration);
// Nothing when the baseline has not run in this process, as a filter may leave it out.
void ReportVsBaseline(benchmark::State& state, const std::string& baseline,
                      double secondsPerIteration);
