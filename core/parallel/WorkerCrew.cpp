#include "parallel/WorkerCrew.h"

#include <algorithm>

CWorkerCrew::CWorkerCrew(int workers)
{
    m_threads.reserve(static_cast<std::size_t>(std::max(0, workers - 1)));
    for (int worker = 1; worker < workers; ++worker)
        m_threads.emplace_back([this] { Serve(); });
}

CWorkerCrew::~CWorkerCrew()
{
    {
        const std::lock_guard lock(m_mutex);
        m_bStop = true;
    }
    m_wake.notify_all();
    m_threads.clear();
}

void CWorkerCrew::Serve()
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
        Work();
        bool last = false;
        {
            const std::lock_guard lock(m_mutex);
            last = --m_nBusy == 0;
        }
        if (last)
            m_done.notify_one();
    }
}

void CWorkerCrew::Work()
{
    for (;;)
    {
        std::size_t first = 0;
        std::size_t last = 0;
        const std::function<void(std::size_t, std::size_t)>* work = nullptr;
        {
            const std::lock_guard lock(m_mutex);
            if (m_error || m_pass.m_nNext * m_pass.m_nChunk >= m_pass.m_nCount)
                return;
            first = m_pass.m_nNext++ * m_pass.m_nChunk;
            last = std::min(m_pass.m_nCount, first + m_pass.m_nChunk);
            work = m_pass.m_pWork;
        }
        try
        {
            (*work)(first, last);
        }
        catch (...)
        {
            const std::lock_guard lock(m_mutex);
            if (!m_error)
                m_error = std::current_exception();
        }
    }
}

void CWorkerCrew::Run(std::size_t count, std::size_t chunkSize,
                      const std::function<void(std::size_t first, std::size_t last)>& work)
{
    chunkSize = std::max<std::size_t>(1, chunkSize);
    if (m_threads.empty() || count <= chunkSize)
    {
        for (std::size_t first = 0; first < count; first += chunkSize)
            work(first, std::min(count, first + chunkSize));
        return;
    }
    {
        const std::lock_guard lock(m_mutex);
        m_pass = {count, chunkSize, &work, 0};
        m_error = nullptr;
        m_nBusy = static_cast<int>(m_threads.size());
        ++m_nPass;
    }
    m_wake.notify_all();
    Work();
    std::exception_ptr error;
    {
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [&] { return m_nBusy == 0; });
        error = m_error;
        m_pass = {};
    }
    if (error)
        std::rethrow_exception(error);
}
