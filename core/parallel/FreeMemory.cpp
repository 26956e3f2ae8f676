#include "parallel/FreeMemory.h"

#include <cstdlib> // defines __GLIBC__ where it is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void UseFewArenas(int arenas, int mapFrom, int trimFrom)
{
#if defined(__GLIBC__)
    // The window takes two: a million files through the rename and its undo then peak under
    // 500 MB, where four reach it. The preview's workers wait a little for each other,
    // within the noise of the benchmarks on a busy machine. A setting the user made for
    // glibc stands.
    if (!std::getenv("MALLOC_ARENA_MAX"))
        mallopt(M_ARENA_MAX, arenas);
    // Fixed thresholds: glibc's own grow with the big blocks a million files need, up to
    // 64 MiB that the second arena then keeps at its top after everything is freed, where
    // malloc_trim does not reach.
    if (!std::getenv("MALLOC_TRIM_THRESHOLD_"))
        mallopt(M_TRIM_THRESHOLD, trimFrom);
    if (!std::getenv("MALLOC_MMAP_THRESHOLD_"))
        mallopt(M_MMAP_THRESHOLD, mapFrom);
#else
    (void)arenas;
    (void)mapFrom;
    (void)trimFrom;
#endif
}

void GiveBackFreeMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}
