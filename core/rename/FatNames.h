#pragma once

#include "text/CString.h"
#include "rename/PlanDisk.h"

#include <string_view>

// Why a folder whose file system has these rules cannot take the name, or empty.
CString FatNameReason(std::u32string_view name, PlanNames names);
