#pragma once

/* Reading and writing user files without ever leaving a truncated one.
 *
 * safe_file_write writes "<path>.<temp_ext>" completely, optionally keeps the
 * previous file as "<path>.<backup_ext>", and only then renames the temporary
 * file over the real one. A process killed at any point leaves either the old
 * or the new file at the path, never a partial one.
 *
 * Tests can make reads, writes and renames fail through a fault hook. */

#include "c99defs.h"

#ifdef __cplusplus
extern "C" {
#endif

enum safe_file_op {
    SAFE_FILE_READ,
    SAFE_FILE_WRITE,
    SAFE_FILE_RENAME,
};

/* Called before every read, write and rename done through this file (and by
 * the configuration and settings files). Returning true makes the operation
 * fail as if the system had refused it. For a rename, path is the target. */
typedef bool (*safe_file_fault_hook_t)(enum safe_file_op op, const char *path, void *param);

/* Installs the fault hook; (NULL, NULL) removes it. */
EXPORT void safe_file_set_fault_hook(safe_file_fault_hook_t hook, void *param);

/* Asks the installed hook whether an operation on path must fail. */
EXPORT bool safe_file_should_fail(enum safe_file_op op, const char *path);

/* Reads a whole file into a bmalloc block with a terminating NUL (not counted
 * in *size). Returns NULL when the file is missing, unreadable, or larger than
 * max_size bytes (0 means no limit); errno tells which (ENOENT, EFBIG ...). */
EXPORT char *safe_file_read(const char *path, size_t max_size, size_t *size);

/* Writes data to "<path>.<temp_ext>" (temp_ext NULL or "" means "tmp"), keeps
 * the existing file as "<path>.<backup_ext>" when backup_ext is non-empty, then
 * renames the temporary file to path. On failure the temporary file is
 * removed, the file at path is unchanged, a line is logged and false is
 * returned. */
EXPORT bool safe_file_write(const char *path, const void *data, size_t size, const char *temp_ext,
                            const char *backup_ext);

/* True when text[0..len) is well-formed UTF-8 (no overlong forms, surrogates
 * or code points past U+10FFFF). On failure *bad_offset, if given, receives
 * the offset of the first bad byte. */
EXPORT bool safe_file_utf8_valid(const char *text, size_t len, size_t *bad_offset);

#ifdef __cplusplus
}
#endif
