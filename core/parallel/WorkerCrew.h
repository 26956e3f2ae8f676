#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

// Workers kept for several passes over the same rows, so that each pass costs a wake-up and
// not the making of a thread each: a list of a million names is read, matched and put in
// place in a few passes with serial steps between them.
class CWorkerCrew
{
public:
    // `workers` threads in all, the calling one among them.
    explicit CWorkerCrew(int workers);
    CWorkerCrew(const CWorkerCrew&) = delete;
    CWorkerCrew& operator=(const CWorkerCrew&) = delete;
    ~CWorkerCrew();

    int GetWorkerCount() const { return static_cast<int>(m_threads.size()) + 1; }

    // Runs work(first, last) over the rows [0, count) in chunks of chunkSize rows, taken in
    // ascending order, and returns once every chunk has run. The first exception thrown by
    // work stops the others from taking chunks and is rethrown here.
    void Run(std::size_t count, std::size_t chunkSize,
             const std::function<void(std::size_t first, std::size_t last)>& work);
    // The same, telling work which thread runs it: 0 for the calling one, each of the crew
    // always the same number below GetWorkerCount(). Once stop is requested no further
    // chunk starts; false then, where some chunk did not run.
    bool Run(std::size_t count, std::size_t chunkSize, std::stop_token stop,
             const std::function<void(int worker, std::size_t first, std::size_t last)>& work);

private:
    struct Pass
    {
        std::size_t m_nCount = 0;
        std::size_t m_nChunk = 1;
        std::size_t m_nChunks = 0;
        const std::function<void(int, std::size_t, std::size_t)>* m_pWork = nullptr;
        std::stop_token m_stop;
        std::size_t m_nNext = 0; // the next chunk to take
        std::size_t m_nDone = 0; // chunks that have run
    };

    void Serve(int worker);
    // Takes chunks of the current pass until none is left.
    void Work(int worker);

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    Pass m_pass;
    std::size_t m_nPass = 0; // counts the passes started, so that a thread runs each once
    int m_nBusy = 0;         // threads of the crew still in the current pass
    bool m_bStop = false;
    std::exception_ptr m_error;
    std::vector<std::jthread> m_threads;
};
