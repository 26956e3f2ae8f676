#pragma once

#include "rename/RenamePlan.h"

// The word the user sees for a status: "OK", "Bad name", "Conflict", "Existing".
const char* StatusWord(RenameStatus status);
