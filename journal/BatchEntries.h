#pragma once

#include "journal/JournalEntry.h"
#include "rename/RenamePlan.h"

#include <vector>

// The journal's entry of one planned move: the paths as bytes, and the identity of the
// file now at the old path.
void BatchEntry(const RenamePlanEntry& move, JournalEntry* entry);
// The entries of a whole plan, looked up on every core.
std::vector<JournalEntry> BatchEntries(const std::vector<RenamePlanEntry>& plan);
