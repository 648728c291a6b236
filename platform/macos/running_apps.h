#pragma once

/* Stand-in for the workspace's list of running applications: the running
 * processes of this user whose executable lies in a bundle. */

#include <util/c99defs.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Number of running processes of this user whose executable belongs to a
 * bundle with the given identifier (the calling process included). */
size_t vyn_running_apps_count_with_identifier(const char *identifier);

#ifdef __cplusplus
}
#endif
