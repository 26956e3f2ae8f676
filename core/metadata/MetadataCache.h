#pragma once

#include "metadata/FileMetadata.h"
#include "text/CString.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

// What was read of each file, kept for the session by path, size and modification time, so
// that typing in the rule dialog, adding a rule or making the preview again reads no file a
// second time. Safe to use from several workers at once.
//
// Its memory is bounded: past the budget, the files used least recently are forgotten (and
// read again should they come back), which changes no value, only how often a file is read.
// The default budget holds the values of well over a million photos, so a file set of that
// size is still read once however often its preview is made again.
//
// The files are spread over shards by path, each with its own lock and its share of the
// budget: with one lock, the workers of a preview of small photos spent their time waiting
// for each other.
class CMetadataCache
{
public:
    static constexpr std::size_t kDefaultBudgetBytes = std::size_t{1} << 30;
    static constexpr int kDefaultShards = 128;

    // shards: at least 1; with one, the least recently used of all files is forgotten first.
    explicit CMetadataCache(std::size_t budgetBytes = kDefaultBudgetBytes,
                            int shards = kDefaultShards);
    CMetadataCache(const CMetadataCache&) = delete;
    CMetadataCache& operator=(const CMetadataCache&) = delete;

    // The one of this run of the program.
    static const std::shared_ptr<CMetadataCache>& Session();

    // The file's metadata with at least these groups read. A file that changed since it was
    // read is read again; one that cannot be looked at has its m_strFileError set.
    std::shared_ptr<const FileMetadata> Get(const CString& path, unsigned groups);

    // How often a library opened a file, since this cache was made.
    std::int64_t GetFilesOpened() const { return m_nFilesOpened.load(); }
    // What the kept values take, as counted against the budget.
    std::size_t GetBytes() const;
    std::size_t GetCount() const;
    void Clear();

private:
    struct Entry
    {
        std::int64_t m_nSize = 0;
        std::int64_t m_nModified = 0; // nanoseconds
        std::uint64_t m_nDevice = 0;
        std::uint64_t m_nInode = 0;
        std::shared_ptr<const FileMetadata> m_pMetadata;
        std::size_t m_nBytes = 0;
        std::list<const std::string*>::iterator m_itRecent; // its place in m_recent
    };

    struct Shard
    {
        mutable std::mutex m_mutex;
        std::unordered_map<std::string, Entry> m_entries;
        // The keys of m_entries, the most recently used first (a node's key never moves).
        std::list<const std::string*> m_recent;
        std::size_t m_nBytes = 0;
    };

    static std::size_t BytesOf(const std::string& key, const FileMetadata& metadata);
    Shard& ShardOf(const std::string& key) const;
    // Under the shard's lock.
    void Keep(Shard& shard, std::string&& key, Entry&& entry) const;

    std::size_t m_nShardBudgetBytes;
    std::unique_ptr<Shard[]> m_pShards;
    std::size_t m_nShards;
    std::atomic<std::int64_t> m_nFilesOpened{0};
};
