#pragma once

#include "journal/JournalEntry.h"
#include "rename/RenamePlan.h"

// The journal's entry of one planned move: the paths as bytes, and the identity of the
// file now at the old path, its size and time of change among it.
void BatchEntry(const RenamePlanEntry& move, JournalEntry* entry);
