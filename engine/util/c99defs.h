/*
 * Macros that every engine header relies on: C linkage and default visibility for exported
 * symbols, silencing of unused parameters, and printf format checking under GCC-compatible
 * compilers.
 */
#pragma once

/* Common definitions shared by every engine header. */

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define VYN_EXTERN_C extern "C"
#else
#define VYN_EXTERN_C
#endif

#define EXPORT VYN_EXTERN_C __attribute__((visibility("default")))

#define UNUSED_PARAMETER(param) (void)(param)

#if defined(__GNUC__)
#define PRINTFATTR(f, a) __attribute__((__format__(__printf__, f, a)))
#else
#define PRINTFATTR(f, a)
#endif
