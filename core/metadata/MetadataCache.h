#pragma once

#include "metadata/FileMetadata.h"
#include "text/CString.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

// What was read of each file, kept for the session by path, size and modification time, so
// that typing in the rule dialog, adding a rule or making the preview again reads no file a
// second time. Safe to use from several workers at once.
class CMetadataCache
{
public:
    CMetadataCache() = default;
    CMetadataCache(const CMetadataCache&) = delete;
    CMetadataCache& operator=(const CMetadataCache&) = delete;

    // The one of this run of the program.
    static const std::shared_ptr<CMetadataCache>& Session();

    // The file's metadata with at least these groups read. A file that changed since it was
    // read is read again; one that cannot be looked at has its m_strFileError set.
    std::shared_ptr<const FileMetadata> Get(const CString& path, unsigned groups);

    // How often a library opened a file, since this cache was made.
    std::int64_t GetFilesOpened() const { return m_nFilesOpened.load(); }
    void Clear();

private:
    struct Entry
    {
        std::int64_t m_nSize = 0;
        std::int64_t m_nModified = 0; // nanoseconds
        std::uint64_t m_nDevice = 0;
        std::uint64_t m_nInode = 0;
        std::shared_ptr<const FileMetadata> m_pMetadata;
    };

    std::mutex m_mutex;
    std::unordered_map<std::string, Entry> m_entries;
    std::atomic<std::int64_t> m_nFilesOpened{0};
};
