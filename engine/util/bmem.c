/*
 * Wraps malloc, realloc and free so that an allocation failure ends in bcrash, and keeps an atomic
 * count of live blocks: bmalloc adds one, bfree of a non-null pointer removes one, and brealloc of
 * an existing block leaves the count unchanged.
 */
#include "bmem.h"
#include "base.h"

#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>

static atomic_long num_allocs;

void *bmalloc(size_t size)
{
    /* A zero-sized request still yields a unique block so bfree stays paired. */
    void *ptr = malloc(size ? size : 1);
    if (!ptr) {
        bcrash("Out of memory while trying to allocate %lu bytes", (unsigned long)size);
        return NULL;
    }
    atomic_fetch_add(&num_allocs, 1);
    return ptr;
}

void *brealloc(void *ptr, size_t size)
{
    void *grown;
    if (!ptr)
        return bmalloc(size);
    /* A size of zero still asks for one byte, so the block stays live and keeps its place in the
       count. */
    grown = realloc(ptr, size ? size : 1);
    if (!grown)
        bcrash("Out of memory while trying to allocate %lu bytes", (unsigned long)size);
    return grown;
}

void bfree(void *ptr)
{
    if (!ptr)
        return;
    atomic_fetch_sub(&num_allocs, 1);
    free(ptr);
}

long bnum_allocs(void)
{
    return atomic_load(&num_allocs);
}

void *bmemdup(const void *ptr, size_t size)
{
    void *out = bmalloc(size);
    if (size && ptr)
        memcpy(out, ptr, size);
    return out;
}
