#pragma once

#include "journal/JournalReader.h"

#include <string>

// The moves a batch made (see MovesMade) as tab-separated values: the heading
// "Old path<TAB>New path", then a line per move. Paths are escaped as the journal escapes
// its fields, so that a name with a tab or a line break cannot break a row.
std::string MovesTable(const JournalBatch& batch);

// Writes MovesTable to path through a new file beside it that is renamed into place once it
// is complete and on disk: a failure leaves whatever was at path as it was, and no part of
// the table. Whether to replace an existing file is the caller's question to ask. False, with
// the reason in *error, when the table cannot be written.
bool SaveMovesTable(const JournalBatch& batch, const std::string& path, std::string* error);
