#pragma once

// Has the threads share a few arenas, with fixed thresholds for trimming and for mapped
// blocks. By default glibc gives each worker an arena of its own, and the free end of such
// an arena is never handed back: after a million rows each worker's keeps megabytes that the
// program no longer uses. Once at start-up, before any thread starts. arenas: how many the
// threads share; blocks of mapFrom bytes and more are mapped and given back when freed, and
// more than trimFrom bytes free at an arena's top are given back.
inline constexpr int kFourMiB = 4 * 1024 * 1024;
void UseFewArenas(int arenas = 2, int mapFrom = kFourMiB, int trimFrom = kFourMiB);

// Hands the memory that is free again back to the system; called where big structures have
// just been let go. glibc keeps what a million rows freed for later allocations, so the
// process would go on holding it once they are gone.
void GiveBackFreeMemory();
