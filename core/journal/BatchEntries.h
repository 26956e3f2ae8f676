#pragma once

#include "journal/JournalEntry.h"
#include "rename/RenamePlan.h"

#include <cstddef>

// The journal's entry of one planned move: the paths as bytes, and the identity of the
// file now at the old path, its size and time of change among it.
void BatchEntry(const RenamePlanEntry& move, JournalEntry* entry);
// The same for entry `index` of the plan, its paths taken as bytes without making them texts.
void BatchEntry(const CRenamePlan& plan, std::size_t index, JournalEntry* entry);
