#pragma once

#include <cstddef>
#include <functional>
#include <stop_token>

// One worker per core the program may use.
int WorkerCount();

// Runs work(worker, first, last) over the rows [0, count) in chunks of chunkSize rows,
// on `workers` threads of which the calling one is worker 0. Chunks are taken in
// ascending order; once stop is requested no further chunk starts. The first exception
// thrown by work stops the others and is rethrown here. Returns false when it stopped
// before every chunk ran.
bool RunInChunks(std::size_t count, std::size_t chunkSize, int workers, std::stop_token stop,
                 const std::function<void(int worker, std::size_t first, std::size_t last)>& work);
