#pragma once

#include "journal/JournalEntry.h"
#include "rename/RenamePlan.h"

#include <vector>

// The journal's entries of a plan: the paths as bytes and the identity of each file at its
// old path, looked up on every core.
std::vector<JournalEntry> BatchEntries(const std::vector<RenamePlanEntry>& plan);
