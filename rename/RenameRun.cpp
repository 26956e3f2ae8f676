#include "rename/RenameRun.h"

RenameRunResult RunRenames(const CStringList&, RenameScope, const CRuleList&) { return {-1, {}}; }
