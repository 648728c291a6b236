#pragma once

/* Named values passed to signal callbacks and procedures: pointers, strings,
 * 64-bit integers, bools, doubles and raw bytes, each under a name. A call
 * data either owns growing storage (calldata_init) or uses a buffer supplied
 * by the caller (calldata_init_fixed), which is never freed and never grows:
 * a value that does not fit is refused with an error line. */

#include <string.h>

#include "../util/c99defs.h"

#ifdef __cplusplus
extern "C" {
#endif

struct calldata {
    uint8_t *stack;
    size_t size; /* bytes in use */
    size_t capacity;
    bool fixed;
};

typedef struct calldata calldata_t;

static inline void calldata_init(calldata_t *data)
{
    memset(data, 0, sizeof(*data));
}

/* Uses stack[0..size) as the storage. */
static inline void calldata_init_fixed(calldata_t *data, uint8_t *stack, size_t size)
{
    data->stack = stack;
    data->size = 0;
    data->capacity = size;
    data->fixed = true;
}

/* Frees owned storage; fixed storage is left alone. */
EXPORT void calldata_free(calldata_t *data);
/* Removes every value, keeping the storage. */
EXPORT void calldata_clear(calldata_t *data);

/* Stores size bytes under name, replacing an earlier value. False when the
 * name is empty or a fixed buffer is too small. */
EXPORT bool calldata_set_data(calldata_t *data, const char *name, const void *in, size_t size);
/* Copies a value of exactly size bytes into out. False when the name is
 * missing or its value has another size (out is left as it was). */
EXPORT bool calldata_get_data(const calldata_t *data, const char *name, void *out, size_t size);

static inline bool calldata_set_int(calldata_t *data, const char *name, long long val)
{
    return calldata_set_data(data, name, &val, sizeof(val));
}

static inline bool calldata_set_float(calldata_t *data, const char *name, double val)
{
    return calldata_set_data(data, name, &val, sizeof(val));
}

static inline bool calldata_set_bool(calldata_t *data, const char *name, bool val)
{
    return calldata_set_data(data, name, &val, sizeof(val));
}

static inline bool calldata_set_ptr(calldata_t *data, const char *name, void *ptr)
{
    return calldata_set_data(data, name, &ptr, sizeof(ptr));
}

/* Stores the text with its NUL; a null text is stored as no bytes and reads
 * back as null. */
EXPORT bool calldata_set_string(calldata_t *data, const char *name, const char *str);

/* The text stored under name (borrowed, valid until the call data changes),
 * or null when missing. */
EXPORT const char *calldata_get_string(const calldata_t *data, const char *name);

/* Value getters: 0, false or null when the name is missing. */
static inline long long calldata_int(const calldata_t *data, const char *name)
{
    long long val = 0;
    calldata_get_data(data, name, &val, sizeof(val));
    return val;
}

static inline double calldata_float(const calldata_t *data, const char *name)
{
    double val = 0.0;
    calldata_get_data(data, name, &val, sizeof(val));
    return val;
}

static inline bool calldata_bool(const calldata_t *data, const char *name)
{
    bool val = false;
    calldata_get_data(data, name, &val, sizeof(val));
    return val;
}

static inline void *calldata_ptr(const calldata_t *data, const char *name)
{
    void *val = NULL;
    calldata_get_data(data, name, &val, sizeof(val));
    return val;
}

static inline const char *calldata_string(const calldata_t *data, const char *name)
{
    return calldata_get_string(data, name);
}

#ifdef __cplusplus
}
#endif
