#pragma once

/* Fault hook for tests: makes reads, writes and renames of user files fail.
 *
 * The file helpers of util/platform.h (and through them the configuration and
 * settings files) ask the hook before every read, write and rename, so a test
 * can make exactly one file fail, as if the system had refused it. */

#include "c99defs.h"

#ifdef __cplusplus
extern "C" {
#endif

enum safe_file_op {
    SAFE_FILE_READ,
    SAFE_FILE_WRITE,
    SAFE_FILE_RENAME,
};

/* Returning true makes the operation fail. For a rename, path is the target.
 * path may be NULL when the caller has none. */
typedef bool (*safe_file_fault_hook_t)(enum safe_file_op op, const char *path, void *param);

/* Installs the hook; (NULL, NULL) removes it. */
EXPORT void safe_file_set_fault_hook(safe_file_fault_hook_t hook, void *param);

/* Asks the installed hook whether an operation on path must fail. */
EXPORT bool safe_file_should_fail(enum safe_file_op op, const char *path);

#ifdef __cplusplus
}
#endif
