#pragma once

#include "files/FolderListing.h"
#include "rename/NameSet.h"
#include "rename/PlanDisk.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unordered_map>
#include <vector>

// The real disk, for one plan: folders listed for the letter-case checks are read once, and
// so is a folder that many look-ups go to, where its listing answers them exactly.
// Safe for the plan's workers: what it remembers is behind locks, or published whole.
class CSystemPlanDisk : public CPlanDisk
{
public:
    bool Exists(const CString& path) override;
    bool IsSameFile(const CString& from, const CString& to) override;
    PlanFolder GetFolder(const CString& folder) override;
    bool IsFolder(const CString& path) override;
    bool IsStillThere(const CString& path) override;
    bool IsOwnFile(const CString& path) override;
    void ExpectLookUps(const CString& folder, std::size_t files, std::size_t others,
                       std::size_t threads) override;
    void ExpectLookUpsSoon(const CString& folder, std::size_t lookUps) override;

private:
    // A folder that many look-ups go to, read by the first of them; the others wait.
    struct ListedFolder
    {
        std::string m_folder;
        // Raised as the plan learns of more; read as the folder is about to be read.
        std::atomic<std::size_t> m_nLookUps = 0;
        // ExpectLookUps came: until then a reading made early is not used.
        std::atomic<bool> m_bExpected = false;
        // ExpectLookUps found the look-ups cheaper: a reading under way stops.
        std::atomic<bool> m_bAbandoned = false;
        std::once_flag m_once;
        bool m_bListed = false; // else each name is looked up on the disk
        CNameSet m_names;
    };
    struct Hash
    {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const
        {
            return std::hash<std::string_view>{}(text);
        }
    };
    // Never changed once published: a new folder publishes a new index.
    using FolderIndex = std::unordered_map<std::string, ListedFolder*, Hash, std::equal_to<>>;

    bool LosesFolderContents(const std::string& folder, std::uint64_t device);
    bool IgnoresCase(const std::string& folder, const struct stat& status);
    PlanNames FatNames(const std::string& folder, std::uint64_t device);
    // The folder's entry once it is expected, made on the first call.
    ListedFolder* Expect(std::string folder, std::size_t lookUps, bool confirmed);
    static void List(ListedFolder& listed);
    void Abandon(const std::string& folder);

    // One listing for all workers, so that a folder is read once; the letter-case checks
    // that need it wait for each other.
    std::mutex m_listingMutex;
    CFolderListing m_listing;
    std::mutex m_devicesMutex;
    std::unordered_map<std::uint64_t, bool> m_losesFolderContents; // by device
    std::unordered_map<std::uint64_t, PlanNames> m_fatNames;       // by device
    std::mutex m_caseMutex;
    std::unordered_map<std::uint64_t, bool> m_ignoresCase; // by device, where it was seen
    // Every look-up reads the index, so it takes no lock; adding a folder does.
    std::mutex m_listedMutex;
    std::vector<std::unique_ptr<ListedFolder>> m_listed;
    std::vector<std::unique_ptr<const FolderIndex>> m_indexes; // each one published
    std::atomic<const FolderIndex*> m_index = nullptr;
};
