#pragma once

#include "platform/FolderListing.h"
#include "rename/PlanDisk.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

// The real disk, for one plan: folders listed for the letter-case checks are read once.
// Safe for the plan's workers: what it remembers is behind locks.
class CSystemPlanDisk : public CPlanDisk
{
public:
    bool Exists(const CString& path) override;
    bool IsSameFile(const CString& from, const CString& to) override;
    PlanFolder GetFolder(const CString& folder) override;
    bool IsFolder(const CString& path) override;

private:
    bool LosesFolderContents(const std::string& folder, std::uint64_t device);

    // One listing for all workers, so that a folder is read once; the letter-case checks
    // that need it wait for each other.
    std::mutex m_listingMutex;
    CFolderListing m_listing;
    std::mutex m_devicesMutex;
    std::unordered_map<std::uint64_t, bool> m_losesFolderContents; // by device
};
