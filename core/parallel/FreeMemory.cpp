#include "parallel/FreeMemory.h"

#include <cstdlib> // defines __GLIBC__ where it is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void UseFewArenas()
{
#if defined(__GLIBC__)
    // Two: a million files through the rename and its undo then peak under 500 MB, where
    // four reach it. The preview's workers wait a little for each other, within the noise of
    // the benchmarks on a busy machine. A setting the user made for glibc stands.
    if (!std::getenv("MALLOC_ARENA_MAX"))
        mallopt(M_ARENA_MAX, 2);
#endif
}

void GiveBackFreeMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}
