#include "heap_policy.hpp"

#include <cstdlib> // defines __GLIBC__ where the C library is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void KeepLargeBlocksOutOfTheHeap()
{
#if defined(__GLIBC__)
    // Setting the threshold also stops the library from raising it.
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
#endif
}
