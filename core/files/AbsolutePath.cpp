/*
 * Works on the path's text alone, so the file need not exist; only the current folder is asked of
 * the system.
 */
#include "files/AbsolutePath.h"

#include <cerrno>
#include <cstring>
#include <string_view>
#include <unistd.h>

std::string WorkingFolder()
{
    std::string folder(512, '\0');
    while (!::getcwd(folder.data(), folder.size()))
    {
        // ERANGE means the buffer is too small, so it doubles and tries again.
        if (errno != ERANGE)
            return {};
        folder.resize(folder.size() * 2);
    }
    folder.resize(std::strlen(folder.c_str()));
    return folder;
}

std::string AbsolutePath(const std::string& path, const std::string& folder)
{
    if (path.empty() || (path[0] != '/' && folder.empty()))
        return path;
    const std::string whole = path[0] == '/' ? path : folder + '/' + path;
    std::string clean;
    std::size_t start = 0;
    while (start <= whole.size())
    {
        std::size_t end = whole.find('/', start);
        if (end == std::string::npos)
            end = whole.size();
        const std::string_view part(whole.data() + start, end - start);
        // Skipping empty parts also drops doubled and trailing slashes: "/a//./b/" becomes "/a/b".
        if (!part.empty() && part != ".")
        {
            clean += '/';
            clean += part;
        }
        start = end + 1;
    }
    // Nothing is left of "/" or "/.", which still name the root.
    return clean.empty() ? "/" : clean;
}
