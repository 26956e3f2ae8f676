#include "platform/FreeMemory.h"

#include <cstdlib> // defines __GLIBC__ where it is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void UseFewArenas()
{
#if defined(__GLIBC__)
    // Two rather than one: the workers of the preview then wait little for each other.
    mallopt(M_ARENA_MAX, 2);
#endif
}

void GiveBackFreeMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}
