/*
 * Makes a new folder with mkdtemp, hands out byte paths inside it and deletes the whole tree in
 * the destructor. When mkdtemp fails the path stays empty, so IsValid() has to be checked before
 * File() or Folder(): without a folder, "a.txt" would become "/a.txt".
 */
#pragma once

#include <cstdlib>
#include <fcntl.h>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// A temporary folder made and removed with POSIX calls on byte paths, so names that are
// not UTF-8 are created and cleaned up exactly (Qt's own would skip them).
class CPosixTempDir
{
public:
    CPosixTempDir()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kelvane-test-XXXXXX";
        if (::mkdtemp(pattern.data()))
            m_path = pattern;
    }
    // A copy would delete the same folder a second time.
    CPosixTempDir(const CPosixTempDir&) = delete;
    CPosixTempDir& operator=(const CPosixTempDir&) = delete;
    ~CPosixTempDir()
    {
        if (!m_path.empty())
            ::nftw(m_path.c_str(), Remove, 16, FTW_DEPTH | FTW_PHYS);
    }

    bool IsValid() const { return !m_path.empty(); }
    const std::string& Path() const { return m_path; }
    std::string Path(const std::string& relative) const { return m_path + "/" + relative; }

    std::string File(const std::string& relative) const
    {
        const std::string path = Path(relative);
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_EXCL, 0644);
        if (fd >= 0)
            ::close(fd);
        return path;
    }
    std::string Folder(const std::string& relative) const
    {
        const std::string path = Path(relative);
        ::mkdir(path.c_str(), 0755);
        return path;
    }

private:
    static int Remove(const char* path, const struct stat*, int type, struct FTW*)
    {
        // FTW_DEPTH reports a folder as FTW_DP after its contents, when rmdir can succeed.
        // FTW_PHYS reports a link itself, so its target stays.
        return type == FTW_DP ? ::rmdir(path) : ::unlink(path);
    }

    std::string m_path;
};
