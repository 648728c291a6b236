#pragma once

/* Files a source needs but cannot find, with the callback through which a
 * new path is handed back to the source. */

#include <core/vyn-defs.h>

#ifdef __cplusplus
extern "C" {
#endif

enum vyn_missing_file_src {
    VYN_MISSING_FILE_SOURCE = 0,
    VYN_MISSING_FILE_SCRIPT = 1,
};

typedef void (*vyn_missing_file_cb)(void *src, const char *new_path, void *data);

EXPORT vyn_missing_files_t *vyn_missing_files_create(void);
EXPORT void vyn_missing_files_destroy(vyn_missing_files_t *files);
EXPORT bool vyn_missing_files_add_file(vyn_missing_files_t *files, vyn_missing_file_t *file);
EXPORT size_t vyn_missing_files_count(vyn_missing_files_t *files);
EXPORT vyn_missing_file_t *vyn_missing_files_get_file(vyn_missing_files_t *files, size_t idx);
EXPORT void vyn_missing_files_append(vyn_missing_files_t *dst, vyn_missing_files_t *src);

/* A new entry with one reference; `src` is the object handed to the callback
 * (a source for VYN_MISSING_FILE_SOURCE, whose name the entry reports). */
EXPORT vyn_missing_file_t *vyn_missing_file_create(const char *path, vyn_missing_file_cb callback, int src_type,
                                                   void *src, void *data);
EXPORT void vyn_missing_file_addref(vyn_missing_file_t *file);
EXPORT void vyn_missing_file_release(vyn_missing_file_t *file);
EXPORT void vyn_missing_file_issue_callback(vyn_missing_file_t *file, const char *new_path);
EXPORT const char *vyn_missing_file_get_path(const vyn_missing_file_t *file);
EXPORT const char *vyn_missing_file_get_source_name(const vyn_missing_file_t *file);

#ifdef __cplusplus
}
#endif
