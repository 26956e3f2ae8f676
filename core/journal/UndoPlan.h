#pragma once

#include "journal/JournalReader.h"
#include "rename/RenamePlan.h"

#include <vector>

// The moves that undo a batch, last move first: each move that was made goes back from its
// new path to its old one. Which moves were made is read from the disk, so a batch that a
// crash cut short undoes just those, and a batch undone in part offers the rest. An entry
// is OK only when the same file is still at the new path and its old name is free; the
// others say why and are not to be moved. A move that never happened, or that was undone
// already, has no entry. Where the file system's numbers for the file cannot hold and it
// was found by its name, size and time of change, its OK entry's reason says so. The
// entries are judged on options.m_nWorkers threads with progress in entries of the batch;
// a stop gives an empty plan.
CRenamePlan PlanUndo(const JournalBatch& batch, const RenamePlanOptions& options = {});
