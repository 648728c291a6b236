#pragma once

/* Procedure handlers: named procedures of an object (or global ones) that a
 * caller runs synchronously, on its own thread, with a call data that carries
 * the arguments in and the results out. */

#include "../util/c99defs.h"
#include "calldata.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct proc_handler proc_handler_t;
typedef void (*proc_handler_proc_t)(void *data, calldata_t *cd);

EXPORT proc_handler_t *proc_handler_create(void);
EXPORT void proc_handler_destroy(proc_handler_t *handler);

/* Adds a procedure by its declaration (callback/decl.h), e.g.
 * "void split_file(out bool split_file_enabled)". False for an invalid
 * declaration or a name already added. */
EXPORT bool proc_handler_add(proc_handler_t *handler, const char *decl_string, proc_handler_proc_t proc, void *data);

/* Runs the procedure; false when the handler has none of that name. params
 * may be null for a procedure that takes and returns nothing. */
EXPORT bool proc_handler_call(proc_handler_t *handler, const char *name, calldata_t *params);

#ifdef __cplusplus
}
#endif
