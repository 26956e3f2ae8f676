#pragma once

#include <dirent.h>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

// The names in folders, each folder read once, for the checks of many renames into one
// folder. Names are raw bytes, exactly as the system lists them.
class CFolderListing
{
public:
    explicit CFolderListing(DIR* (*openFolder)(const char* path) = ::opendir);

    bool HasName(const std::string& folder, const std::string& name);
    // How many names of the folder equal `name` but for letter case; *one gets one of them.
    int CountIgnoringCase(const std::string& folder, const std::string& name, std::string* one);

private:
    struct Folder
    {
        std::unordered_set<std::string> m_names;
        bool m_bFolded = false;
        std::unordered_map<std::u32string, std::pair<int, std::string>> m_folded;
    };

    Folder& Read(const std::string& folder);

    DIR* (*m_openFolder)(const char* path);
    std::unordered_map<std::string, Folder> m_folders;
};
