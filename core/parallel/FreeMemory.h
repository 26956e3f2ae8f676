#pragma once

// Has the threads share a few arenas, with fixed thresholds for trimming and for mapped
// blocks. By default glibc gives each worker an arena of its own, and the free end of such
// an arena is never handed back: after a million rows each worker's keeps megabytes that the
// program no longer uses. Once at start-up, before any thread starts.
void UseFewArenas();

// Hands the memory that is free again back to the system; called where big structures have
// just been let go. glibc keeps what a million rows freed for later allocations, so the
// process would go on holding it once they are gone.
void GiveBackFreeMemory();
