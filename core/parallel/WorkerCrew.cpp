/*
 * Keeps threads asleep between passes and shares the chunks of each pass among them and the
 * caller. Run fills m_pass and raises m_nPass under m_mutex, wakes the crew, takes chunks itself
 * as worker 0, then waits for the chunks still running. Serve sends a woken thread into Work,
 * which holds the mutex for the bookkeeping and lets it go while the caller's function runs. There
 * is a single m_pass, so one Run must return before the next begins.
 */
#include "parallel/WorkerCrew.h"

#include <algorithm>
#include <system_error>

CWorkerCrew::CWorkerCrew(int workers)
{
    m_threads.reserve(static_cast<std::size_t>(std::max(0, workers - 1)));
    // Where the system makes no more threads, fewer share the work.
    for (int worker = 1; worker < workers; ++worker)
        try
        {
            m_threads.emplace_back([this, worker] { Serve(worker); });
        }
        catch (const std::system_error&)
        {
            break;
        }
}

CWorkerCrew::~CWorkerCrew()
{
    {
        const std::lock_guard lock(m_mutex);
        m_bStop = true;
    }
    m_wake.notify_all();
    // Destroying a jthread joins it, so the threads have left Serve while the mutex and the
    // condition variables still exist.
    m_threads.clear();
}

void CWorkerCrew::Serve(int worker)
{
    std::size_t seen = 0;
    for (;;)
    {
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return m_bStop || m_nPass != seen; });
            if (m_bStop)
                return;
            seen = m_nPass;
        }
        Work(worker);
    }
}

void CWorkerCrew::Work(int worker)
{
    std::unique_lock lock(m_mutex);
    while (!m_error && m_pass.m_nNext < m_pass.m_nChunks && !m_pass.m_stop.stop_requested())
    {
        const std::size_t first = m_pass.m_nNext++ * m_pass.m_nChunk;
        const std::size_t last = std::min(m_pass.m_nCount, first + m_pass.m_nChunk);
        const std::function<void(int, std::size_t, std::size_t)>* const work = m_pass.m_pWork;
        // Under the lock the chunks would run one at a time. m_pass is not replaced meanwhile: Run
        // waits until m_nDone has caught up with m_nNext.
        lock.unlock();
        std::exception_ptr error;
        try
        {
            (*work)(worker, first, last);
        }
        catch (...)
        {
            error = std::current_exception();
        }
        lock.lock();
        if (error && !m_error)
            m_error = error;
        if (++m_pass.m_nDone == m_pass.m_nNext &&
            (m_error || m_pass.m_nDone == m_pass.m_nChunks || m_pass.m_stop.stop_requested()))
            m_done.notify_all();
    }
}

void CWorkerCrew::Run(std::size_t count, std::size_t chunkSize,
                      const std::function<void(std::size_t first, std::size_t last)>& work)
{
    // A default stop token never requests a stop, so the bool tells nothing here.
    Run(count, chunkSize, {},
        [&work](int, std::size_t first, std::size_t last) { work(first, last); });
}

bool CWorkerCrew::Run(
    std::size_t count, std::size_t chunkSize, std::stop_token stop,
    const std::function<void(int worker, std::size_t first, std::size_t last)>& work)
{
    chunkSize = std::max<std::size_t>(1, chunkSize);
    const std::size_t chunks = (count + chunkSize - 1) / chunkSize;
    if (m_threads.empty() || chunks <= 1)
    {
        for (std::size_t first = 0; first < count; first += chunkSize)
        {
            if (stop.stop_requested())
                return false;
            work(0, first, std::min(count, first + chunkSize));
        }
        return true;
    }
    {
        const std::lock_guard lock(m_mutex);
        m_pass = {count, chunkSize, chunks, &work, stop, 0, 0};
        m_error = nullptr;
        ++m_nPass;
    }
    m_wake.notify_all();
    Work(0);
    std::exception_ptr error;
    bool complete = false;
    {
        // After a failure or a stop no chunk starts; those running are waited for.
        std::unique_lock lock(m_mutex);
        m_done.wait(lock,
                    [&]
                    {
                        return m_pass.m_nDone == m_pass.m_nNext &&
                               (m_error || m_pass.m_nDone == chunks ||
                                m_pass.m_stop.stop_requested());
                    });
        error = m_error;
        // A stop requested after the last chunk was taken still gives true, once that chunk has
        // run.
        complete = m_pass.m_nDone == chunks;
        // A thread that wakes late then finds zero chunks and sleeps again, instead of following
        // m_pWork to a function that may be gone.
        m_pass = {};
    }
    if (error)
        std::rethrow_exception(error);
    return complete;
}
