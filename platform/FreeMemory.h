#pragma once

// Hands the memory that is free again back to the system; called where big structures have
// just been let go. glibc keeps what a million rows freed for later allocations, so the
// process would go on holding it once they are gone.
void GiveBackFreeMemory();
