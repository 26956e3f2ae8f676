/*
 * Stores each baseline's seconds per iteration under its name, for benchmarks run later to divide
 * by.
 */
#include "bench/Baseline.h"

#include <map>

namespace
{

std::map<std::string, double>& Baselines()
{
    static std::map<std::string, double> baselines;
    return baselines;
}

} // namespace

void KeepBaseline(const std::string& baseline, double secondsPerIteration)
{
    Baselines()[baseline] = secondsPerIteration;
}

void ReportVsBaseline(benchmark::State& state, const std::string& baseline,
                      double secondsPerIteration)
{
    // A lookup with [] would add a missing baseline as 0; find leaves the map as it is.
    const auto found = Baselines().find(baseline);
    if (found != Baselines().end() && found->second > 0)
        state.counters["vs_baseline"] = secondsPerIteration / found->second;
}
