#pragma once

#include "platform/FolderListing.h"
#include "rename/PlanDisk.h"

#include <cstdint>
#include <string>
#include <unordered_map>

// The real disk, for one plan: folders listed for the letter-case checks are read once.
class CSystemPlanDisk : public CPlanDisk
{
public:
    bool Exists(const CString& path) override;
    bool IsSameFile(const CString& from, const CString& to) override;
    PlanFolder GetFolder(const CString& folder) override;
    bool IsFolder(const CString& path) override;

private:
    bool LosesFolderContents(const std::string& folder, std::uint64_t device);

    CFolderListing m_listing;
    std::unordered_map<std::uint64_t, bool> m_losesFolderContents; // by device
};
