#pragma once

/* Stand-in for the window server's private entry points, looked up by name. */

#include <util/c99defs.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int (*vyn_cgs_set_debug_options_t)(uint32_t options);
typedef void (*vyn_cgs_deferred_updates_t)(bool enable);

/* Looks an entry point of the window server up by name; NULL when this
 * window server does not offer it (the X11 window server offers none). */
void *vyn_window_server_lookup(const char *name);

#ifdef __cplusplus
}
#endif
