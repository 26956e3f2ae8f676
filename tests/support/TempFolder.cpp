/*
 * Builds a throwaway folder for a test, fills it with files, folders and links, and reads it back.
 * The constructor sets m_path only when mkdtemp succeeds, and the other methods build their paths
 * on it. Failures to make something are reported through gtest, so the Add methods belong inside a
 * running test, while Names() and Content() report a failed open by an empty result.
 */
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

int RemoveEntry(const char* path, const struct stat*, int type, struct FTW*)
{
    if (type == FTW_DP)
        ::rmdir(path);
    else
        ::unlink(path);
    // A nonzero result would end the nftw walk, so one entry that cannot be removed does not keep
    // the rest from being tried.
    return 0;
}

} // namespace

std::string CTempFolder::DefaultParent()
{
    const char* tmp = std::getenv("TMPDIR");
    // TMPDIR set to an empty text counts as not set.
    return tmp && *tmp ? tmp : "/tmp";
}

CTempFolder::CTempFolder() : CTempFolder(DefaultParent()) {}

CTempFolder::CTempFolder(const std::string& parent)
{
    std::string pattern = parent + "/kelvane-test-XXXXXX";
    if (::mkdtemp(pattern.data()))
        m_path = pattern;
    else
        ADD_FAILURE() << "mkdtemp under " << parent << ": " << std::strerror(errno);
}

CTempFolder::~CTempFolder()
{
    // FTW_MOUNT: a file system a test mounted inside and failed to unmount is left alone.
    if (IsValid())
        ::nftw(m_path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
}

void CTempFolder::AddFile(const std::string& name, const std::string& content) const
{
    // O_EXCL makes a name that already exists a failure instead of writing over it.
    const int fd = ::open(BytesOf(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << name << ": " << std::strerror(errno);
    const ssize_t written = ::write(fd, content.data(), content.size());
    ::close(fd);
    ASSERT_EQ(written, static_cast<ssize_t>(content.size())) << name;
}

void CTempFolder::AddFolder(const std::string& name) const
{
    ASSERT_EQ(::mkdir(BytesOf(name).c_str(), 0755), 0) << name << ": " << std::strerror(errno);
}

void CTempFolder::AddLink(const std::string& name, const std::string& target) const
{
    ASSERT_EQ(::symlink(target.c_str(), BytesOf(name).c_str()), 0)
        << name << ": " << std::strerror(errno);
}

std::vector<std::string> CTempFolder::Names(const std::string& subfolder) const
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(subfolder.empty() ? m_path.c_str() : BytesOf(subfolder).c_str());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir))
    {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    // readdir gives no fixed order, so sorting lets a test compare with a plain list.
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::string> CTempFolder::Content(const std::string& name) const
{
    const int fd = ::open(BytesOf(name).c_str(), O_RDONLY | O_CLOEXEC);
    // No value means it could not be opened; an empty file gives an empty string.
    if (fd < 0)
        return std::nullopt;
    std::string content;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
        content.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    return content;
}
