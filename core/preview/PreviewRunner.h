#pragma once

#include "text/StringList.h"
#include "rules/RenameScope.h"
#include "rules/RuleList.h"
#include "rules/TypedNames.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Works out the new names of a file set (what the rules make of each path's scope part) on
// worker threads, so that the window's thread never waits for the rules. Results come in
// chunks of rows as they finish, in no set order.
class CPreviewRunner
{
public:
    // A row of a chunk (counted from its first) to which a rule could not give a usable
    // name (a pattern that needed too much work, a file without the value a rule reads),
    // and why.
    struct UnusableRow
    {
        std::uint32_t m_nOffset;
        CString m_strReason;
    };
    // Rows [first, first + texts.GetCount()) of the computation `generation`, and those of
    // them a rule could not name, ascending. Called on a worker thread, never for two
    // chunks at once.
    using ChunkDone = std::function<void(std::uint64_t generation, std::size_t first,
                                         CStringList texts, std::vector<UnusableRow> unusable)>;
    // Every row from the first asked for is done; called on a worker thread, after the
    // last ChunkDone of that computation and never for one that was stopped.
    using Finished = std::function<void(std::uint64_t generation)>;

    // workers 0: one per core.
    explicit CPreviewRunner(int workers = 0);
    CPreviewRunner(const CPreviewRunner&) = delete;
    CPreviewRunner& operator=(const CPreviewRunner&) = delete;
    // Stops what is under way and waits for its workers.
    ~CPreviewRunner();

    // Stops what is under way, then computes rows [firstRow, files.GetCount()) of this file
    // set (shared, not copied) with a copy of the chain. A file with a typed name shows the
    // scope part of that name, the rules not asked. The generation it returns goes with
    // every callback of this computation; a stopped one may still deliver a chunk that was
    // finishing, so a caller compares generations.
    std::uint64_t Start(const CStringList& files, RenameScope scope, const CRuleList& rules,
                        std::size_t firstRow, ChunkDone chunkDone, Finished finished,
                        const CTypedNames& typed = {});
    // Asks what is under way to stop; returns at once.
    void Stop();
    // Returns once no computation runs.
    void Wait();

    int GetWorkers() const { return m_nWorkers; }
    // From the next Start on; 0: one per core.
    void SetWorkers(int workers);
    std::uint64_t GetGeneration() const { return m_nGeneration; }

    // Rows a worker takes at a time: small enough that the first rows show at once and a
    // stop is seen soon, large enough that handing them over costs nothing.
    static constexpr std::size_t kChunkRows = 2048;

private:
    void ReapFinished();

    int m_nWorkers;
    std::uint64_t m_nGeneration = 0;
    struct Job;
    std::vector<std::unique_ptr<Job>> m_jobs; // the running one last; older ones stopping
};
