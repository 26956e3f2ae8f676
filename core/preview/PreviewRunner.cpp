#include "preview/PreviewRunner.h"

#include "parallel/RunInChunks.h"

#include <algorithm>
#include <atomic>
#include <utility>

struct CPreviewRunner::Job
{
    std::atomic<bool> done{false};
    std::jthread thread;
};

CPreviewRunner::CPreviewRunner(int workers) : m_nWorkers(workers > 0 ? workers : WorkerCount()) {}

void CPreviewRunner::SetWorkers(int workers)
{
    m_nWorkers = workers > 0 ? workers : WorkerCount();
}

CPreviewRunner::~CPreviewRunner()
{
    Stop();
    Wait();
}

namespace
{

// Works out rows [firstRow, end) of the file set; false when it was stopped first.
bool ComputeRows(const CStringList& files, RenameScope scope, const CRuleList& chain,
                 const CTypedNames& typed, std::size_t firstRow, int workers,
                 std::uint64_t generation, const CPreviewRunner::ChunkDone& chunkDone,
                 std::stop_token stop)
{
    const auto count = static_cast<std::size_t>(files.GetCount());
    if (firstRow >= count)
        return true;
    const std::size_t rows = count - firstRow;
    const std::size_t chunkRows = CPreviewRunner::kChunkRows;
    const int used = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(workers),
                                                            (rows + chunkRows - 1) / chunkRows));
    // Each worker copies the chain as it starts, all at once: compiling a pattern is what a
    // copy costs. The source itself is applied by none of them, so reading it is safe.
    std::vector<std::unique_ptr<CRuleList>> chains(static_cast<std::size_t>(used));
    std::mutex deliver;
    const auto work = [&](int worker, std::size_t first, std::size_t last)
    {
        std::unique_ptr<CRuleList>& mine = chains[static_cast<std::size_t>(worker)];
        if (!mine)
            mine = std::make_unique<CRuleList>(std::as_const(chain).Clone());
        const CRuleList& own = *mine;
        CStringList texts;
        std::vector<CPreviewRunner::UnusableRow> unusable;
        for (std::size_t row = firstRow + first; row < firstRow + last; ++row)
        {
            if (stop.stop_requested())
                return;
            if (const std::optional<CString> given =
                    typed.FindPacked(files.GetPacked(static_cast<int>(row))))
            {
                texts.AddTail(GetScopePart(*given, scope));
                continue;
            }
            // A row's position in the file set is its index, as in the plan.
            const CString& path = files[static_cast<int>(row)];
            CString reason;
            texts.AddTail(own.Apply(GetScopePart(path, scope),
                                    RuleFile{path, static_cast<std::int64_t>(row)}, reason));
            if (!reason.IsEmpty())
                unusable.push_back(
                    {static_cast<std::uint32_t>(row - firstRow - first), std::move(reason)});
        }
        const std::lock_guard lock(deliver);
        chunkDone(generation, firstRow + first, std::move(texts), std::move(unusable));
    };
    return RunInChunks(rows, chunkRows, used, stop, work) && !stop.stop_requested();
}

} // namespace

std::uint64_t CPreviewRunner::Start(const CStringList& files, RenameScope scope,
                                    const CRuleList& rules, std::size_t firstRow,
                                    ChunkDone chunkDone, Finished finished,
                                    const CTypedNames& typed)
{
    Stop();
    ReapFinished();
    const std::uint64_t generation = ++m_nGeneration;
    auto job = std::make_unique<Job>();
    Job* const self = job.get();
    // The chain is copied here, on the caller's thread, because the caller may change its
    // own as soon as this returns; each worker then takes a copy of this copy.
    job->thread = std::jthread(
        [self, workers = m_nWorkers, generation, files, scope, chain = rules.Clone(), typed,
         firstRow, chunkDone = std::move(chunkDone),
         finished = std::move(finished)](std::stop_token stop) mutable
        {
            if (ComputeRows(files, scope, chain, typed, firstRow, workers, generation, chunkDone,
                            stop))
                finished(generation);
            self->done = true;
        });
    m_jobs.push_back(std::move(job));
    return generation;
}

void CPreviewRunner::Stop()
{
    for (const auto& job : m_jobs)
        job->thread.request_stop();
}

void CPreviewRunner::Wait()
{
    for (const auto& job : m_jobs)
        if (job->thread.joinable())
            job->thread.join();
    m_jobs.clear();
}

void CPreviewRunner::ReapFinished()
{
    std::erase_if(m_jobs,
                  [](const std::unique_ptr<Job>& job)
                  {
                      if (!job->done)
                          return false;
                      job->thread.join();
                      return true;
                  });
}
