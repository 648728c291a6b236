#pragma once

/* Safe writes of files whose contents are produced as they are written. */

#include "c99defs.h"

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the contents into the open temporary file; false when it could not. */
typedef bool (*os_write_file_cb)(FILE *file, void *param);

/* Writes a file as os_quick_write_utf8_file_safe does (util/platform.h), its
 * contents written by write into the temporary file: the file is synced before
 * it is renamed over path, and when write fails the old file stays. */
EXPORT bool os_write_file_safe(const char *path, os_write_file_cb write, void *param, const char *temp_ext,
                               const char *backup_ext);

#ifdef __cplusplus
}
#endif
