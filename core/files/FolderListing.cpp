/*
 * Answers questions about a folder's names from memory. The first question about a folder reads it
 * from disk through Read, and later ones use the stored names, so what changes on disk afterwards
 * is not seen. Exact questions search the set of names directly, while case-blind ones use a
 * second table, built from that set when first needed.
 */
#include "files/FolderListing.h"

#include "text/CString.h"

namespace
{

std::u32string Folded(const std::string& name)
{
    CString text = CString::FromUtf8(name);
    text.MakeLower();
    return text.Chars();
}

} // namespace

CFolderListing::CFolderListing(DIR* (*openFolder)(const char* path)) : m_openFolder(openFolder) {}

CFolderListing::Folder& CFolderListing::Read(const std::string& folder)
{
    const auto found = m_folders.find(folder);
    if (found != m_folders.end())
        return found->second;
    // Stored before the folder is opened, so one that cannot be opened stays on record as empty
    // and is not tried again.
    Folder& listed = m_folders[folder];
    if (DIR* dir = m_openFolder(folder.c_str()))
    {
        while (const dirent* entry = ::readdir(dir))
            listed.m_names.emplace(entry->d_name);
        ::closedir(dir);
    }
    return listed;
}

bool CFolderListing::HasName(const std::string& folder, const std::string& name)
{
    return Read(folder).m_names.contains(name);
}

int CFolderListing::CountIgnoringCase(const std::string& folder, const std::string& name,
                                      std::string* one)
{
    Folder& listed = Read(folder);
    if (!listed.m_bFolded)
    {
        for (const std::string& listedName : listed.m_names)
        {
            // A new key starts at 0, so the first name met is the one kept: "a.txt" and "A.TXT"
            // share a key with count 2.
            auto& [count, first] = listed.m_folded[Folded(listedName)];
            if (count++ == 0)
                first = listedName;
        }
        listed.m_bFolded = true;
    }
    const auto found = listed.m_folded.find(Folded(name));
    if (found == listed.m_folded.end())
        return 0;
    if (one)
        *one = found->second.second;
    return found->second.first;
}
