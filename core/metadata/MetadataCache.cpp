#include "metadata/MetadataCache.h"

#include "metadata/MetadataReader.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

const std::shared_ptr<CMetadataCache>& CMetadataCache::Session()
{
    static const std::shared_ptr<CMetadataCache> session = std::make_shared<CMetadataCache>();
    return session;
}

void CMetadataCache::Clear()
{
    const std::lock_guard lock(m_mutex);
    m_entries.clear();
}

std::shared_ptr<const FileMetadata> CMetadataCache::Get(const CString& path, unsigned groups)
{
    std::string bytes = path.ToUtf8();
    struct stat st
    {
    };
    if (::stat(bytes.c_str(), &st) != 0)
    {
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

    std::shared_ptr<const FileMetadata> known;
    {
        const std::lock_guard lock(m_mutex);
        const auto found = m_entries.find(bytes);
        if (found != m_entries.end() && same(found->second))
            known = found->second.m_pMetadata;
    }
    if (known && (known->m_nGroupsRead & groups) == groups)
        return known;

    // Read outside the lock: the other workers go on with their own files meanwhile.
    auto fresh = known ? std::make_shared<FileMetadata>(*known) : std::make_shared<FileMetadata>();
    if (!known)
        fresh->m_modified = MetadataDate::FromTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    m_nFilesOpened += CMetadataReader::Read(bytes, groups, *fresh);
    key.m_pMetadata = fresh;
    {
        const std::lock_guard lock(m_mutex);
        m_entries.insert_or_assign(std::move(bytes), std::move(key));
    }
    return fresh;
}
