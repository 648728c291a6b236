#pragma once

/* The engine's allocator. Every block that crosses a library boundary comes
 * from bmalloc and goes back through bfree; bnum_allocs counts live blocks. */

#include "c99defs.h"

#ifdef __cplusplus
extern "C" {
#endif

EXPORT void *bmalloc(size_t size);
EXPORT void *brealloc(void *ptr, size_t size);
EXPORT void bfree(void *ptr);
EXPORT long bnum_allocs(void);
EXPORT void *bmemdup(const void *ptr, size_t size);

static inline void *bzalloc(size_t size)
{
    void *mem = bmalloc(size);
    if (mem)
        __builtin_memset(mem, 0, size);
    return mem;
}

static inline char *bstrdup_n(const char *str, size_t n)
{
    char *dup;
    if (!str)
        return NULL;
    dup = (char *)bmemdup(str, n + 1);
    dup[n] = 0;
    return dup;
}

static inline char *bstrdup(const char *str)
{
    if (!str)
        return NULL;
    return bstrdup_n(str, __builtin_strlen(str));
}

#ifdef __cplusplus
}
#endif
