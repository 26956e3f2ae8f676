// The least a program can do for the batch benchmark's moves: read the folder and rename
// each IMG_ file to Holiday_, one renameat2 each, no checks, no journal.
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <vector>

int main(int argc, char* argv[])
{
    if (argc != 2)
        return 2;
    const std::string folder = argv[1];
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return 1;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir))
        if (std::string_view(entry->d_name).starts_with("IMG_"))
            names.emplace_back(entry->d_name);
    ::closedir(dir);
    for (const std::string& name : names)
    {
        const std::string from = folder + '/' + name;
        const std::string to = folder + "/Holiday_" + name.substr(4);
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0)
            return 1;
    }
    return 0;
}
