/*
 * Answers requests for a file's metadata from memory while the file looks unchanged, and reads it
 * otherwise. Get looks at the file on disk, picks the shard of its path, and compares size,
 * modification time, device and inode with the kept entry. What is lacking is read with no lock
 * held, and Keep then stores the result and drops the least recently used entries of that shard.
 * Within a shard, the map, the recency list and the byte count must change together under its
 * lock. Kept values are shared with callers, so they are replaced and not altered.
 */
#include "metadata/MetadataCache.h"

#include "metadata/MetadataReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <sys/stat.h>

const std::shared_ptr<CMetadataCache>& CMetadataCache::Session()
{
    static const std::shared_ptr<CMetadataCache> session = std::make_shared<CMetadataCache>();
    return session;
}

CMetadataCache::CMetadataCache(std::size_t budgetBytes, int shards)
    : m_nShards(static_cast<std::size_t>(std::max(shards, 1)))
{
    // Set here and not in the initializer list, because m_nShards is declared after it and would
    // not have its value yet. The defaults give 2^30 / 128, or 8 MiB for each shard.
    m_nShardBudgetBytes = budgetBytes / m_nShards;
    m_pShards = std::make_unique<Shard[]>(m_nShards);
    // A preview's first files would otherwise grow every table step by step, under its lock.
    for (std::size_t i = 0; i < m_nShards; ++i)
        m_pShards[i].m_entries.reserve(64);
}

CMetadataCache::Shard& CMetadataCache::ShardOf(const std::string& key) const
{
    // Needs no lock, as the number of shards is fixed once the cache is made. A path gives the
    // same shard each time, so its entry can be in no other.
    return m_pShards[std::hash<std::string>{}(key) % m_nShards];
}

// Metadata already handed out stays valid through its shared pointer. The count of files opened is
// not reset.
void CMetadataCache::Clear()
{
    for (std::size_t i = 0; i < m_nShards; ++i)
    {
        Shard& shard = m_pShards[i];
        const std::lock_guard lock(shard.m_mutex);
        shard.m_entries.clear();
        shard.m_recent.clear();
        shard.m_nBytes = 0;
    }
}

std::size_t CMetadataCache::GetBytes() const
{
    std::size_t bytes = 0;
    // One lock at a time, so with workers busy the sum may match no single moment.
    for (std::size_t i = 0; i < m_nShards; ++i)
    {
        const std::lock_guard lock(m_pShards[i].m_mutex);
        bytes += m_pShards[i].m_nBytes;
    }
    return bytes;
}

std::size_t CMetadataCache::GetCount() const
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < m_nShards; ++i)
    {
        const std::lock_guard lock(m_pShards[i].m_mutex);
        count += m_pShards[i].m_entries.size();
    }
    return count;
}

std::size_t CMetadataCache::BytesOf(const std::string& key, const FileMetadata& metadata)
{
    // A string's own buffer beyond what it holds inside itself.
    const auto heap = [](const std::string& text)
    { return text.capacity() > 15 ? text.capacity() + 1 : 0; };
    // The map's node with its hash, the list's node, the shared block with the values.
    std::size_t bytes = sizeof(std::string) + sizeof(Entry) + 2 * sizeof(void*) +
                        3 * sizeof(void*) + 2 * sizeof(long) + sizeof(FileMetadata) + heap(key);
    for (const std::string* text :
         {&metadata.m_strFileError, &metadata.m_strMake, &metadata.m_strModel, &metadata.m_strLens,
          &metadata.m_strArtist, &metadata.m_strAlbumArtist, &metadata.m_strAlbum,
          &metadata.m_strTitle, &metadata.m_strGenre, &metadata.m_strVideoDamage,
          &metadata.m_strVideoUnread})
        bytes += heap(*text);
    return bytes;
}

// Puts the entry at the front of the recency list, replacing one of the same path, then forgets
// from the back until the shard is within its budget. The entry's size must be set beforehand; its
// place in the list is filled in here.
void CMetadataCache::Keep(Shard& shard, std::string&& key, Entry&& entry) const
{
    const auto [found, made] = shard.m_entries.try_emplace(std::move(key));
    if (!made)
    {
        shard.m_nBytes -= found->second.m_nBytes;
        entry.m_itRecent = found->second.m_itRecent;
        // Splicing moves the list node itself, so the iterator copied from the old entry stays
        // valid.
        shard.m_recent.splice(shard.m_recent.begin(), shard.m_recent, entry.m_itRecent);
    }
    else
    {
        shard.m_recent.push_front(&found->first);
        entry.m_itRecent = shard.m_recent.begin();
    }
    shard.m_nBytes += entry.m_nBytes;
    found->second = std::move(entry);
    // The file just read stays, whatever it takes.
    while (shard.m_nBytes > m_nShardBudgetBytes && shard.m_recent.size() > 1)
    {
        // The list points at the key inside the map's node, so the entry is looked up first, and
        // the list lets go of the key before the node is erased.
        const auto oldest = shard.m_entries.find(*shard.m_recent.back());
        shard.m_nBytes -= oldest->second.m_nBytes;
        shard.m_recent.pop_back();
        shard.m_entries.erase(oldest);
    }
}

std::shared_ptr<const FileMetadata> CMetadataCache::Get(const CString& path, unsigned groups)
{
    std::string bytes = path.ToUtf8();
    struct stat st
    {
    };
    if (::stat(bytes.c_str(), &st) != 0)
    {
        // Failures are not kept, so the next request looks at the file again.
        auto failed = std::make_shared<FileMetadata>();
        failed->m_strFileError = std::strerror(errno);
        return failed;
    }
    // A FIFO or a device would hold a library up, or read what is not a file.
    if (!S_ISREG(st.st_mode))
    {
        auto failed = std::make_shared<FileMetadata>();
        failed->m_strFileError =
            S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file";
        return failed;
    }
    Entry key;
    key.m_nSize = static_cast<std::int64_t>(st.st_size);
    key.m_nModified =
        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    key.m_nDevice = st.st_dev;
    key.m_nInode = st.st_ino;
    const auto same = [&key](const Entry& entry)
    {
        return entry.m_nSize == key.m_nSize && entry.m_nModified == key.m_nModified &&
               entry.m_nDevice == key.m_nDevice && entry.m_nInode == key.m_nInode;
    };

    Shard& shard = ShardOf(bytes);
    std::shared_ptr<const FileMetadata> known;
    {
        const std::lock_guard lock(shard.m_mutex);
        const auto found = shard.m_entries.find(bytes);
        if (found != shard.m_entries.end() && same(found->second))
        {
            // Holding the pointer keeps the values alive after the lock is released, even if
            // another worker drops the entry.
            known = found->second.m_pMetadata;
            shard.m_recent.splice(shard.m_recent.begin(), shard.m_recent, found->second.m_itRecent);
        }
    }
    // All the groups asked for must be there: with only GroupImageTags (1) read, a request for
    // GroupImage (9) gives 1 & 9 = 1 and goes on to read.
    if (known && (known->m_nGroupsRead & groups) == groups)
        return known;

    // Read outside the lock: the other workers go on with their own files meanwhile.
    auto fresh = known ? std::make_shared<FileMetadata>(*known) : std::make_shared<FileMetadata>();
    // Only when asked: the C library's local time takes a lock that every worker would wait on.
    if ((groups & GroupModified) && !(fresh->m_nGroupsRead & GroupModified))
        fresh->m_modified = MetadataDate::FromTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    m_nFilesOpened += CMetadataReader::Read(bytes, groups, *fresh, key.m_nSize);
    key.m_pMetadata = fresh;
    // Counted before the path is moved from below. The size and time are those from before the
    // reading, so a change to them meanwhile makes the next request read again.
    key.m_nBytes = BytesOf(bytes, *fresh);
    {
        const std::lock_guard lock(shard.m_mutex);
        Keep(shard, std::move(bytes), std::move(key));
    }
    return fresh;
}
