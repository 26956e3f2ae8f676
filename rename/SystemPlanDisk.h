#pragma once

#include "platform/FolderListing.h"
#include "rename/PlanDisk.h"

// The real disk, for one plan: folders listed for the letter-case checks are read once.
class CSystemPlanDisk : public CPlanDisk
{
public:
    bool Exists(const CString& path) override;
    bool IsSameFile(const CString& from, const CString& to) override;
    PlanFolder GetFolder(const CString& folder) override;

private:
    CFolderListing m_listing;
};
