#pragma once

/* Operating-system helpers: per-user paths, files and folders, clocks,
 * machine facts, sleep inhibition, shared libraries and text conversion.
 * Every returned text or array that the caller frees goes back through bfree
 * (or the matching *free function). Tests can replace the clock, the machine
 * facts and make file operations fail through util/platform-testing.h. */

#include <stdio.h>
#include <wchar.h>

#include "c99defs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------------------
 * Paths */

/* Per-user configuration path of a relative name: $XDG_CONFIG_HOME/name, or
 * ~/.config/name. Returns the length written, or -1 when there is no home
 * folder or the path does not fit in dst. */
EXPORT int os_get_config_path(char *dst, size_t size, const char *name);
EXPORT char *os_get_config_path_ptr(const char *name);

/* The machine-wide program-data folder (/usr/local/share) joined with name. */
EXPORT int os_get_program_data_path(char *dst, size_t size, const char *name);
EXPORT char *os_get_program_data_path_ptr(const char *name);

/* Directory of the running executable, ending in "/", followed by name. */
EXPORT char *os_get_executable_path_ptr(const char *name);

/* Resolved absolute path (symbolic links, "." and ".." removed). Fails for a
 * path that does not exist: 0 / null. */
EXPORT size_t os_get_abs_path(const char *path, char *abspath, size_t size);
EXPORT char *os_get_abs_path_ptr(const char *path);

/* ---------------------------------------------------------------------------
 * Files and directories */

EXPORT FILE *os_fopen(const char *path, const char *mode);
/* Size of an open file in bytes, or -1. The position is kept. */
EXPORT int64_t os_fgetsize(FILE *file);
/* Size of the file at path in bytes, or -1 when it cannot be read. */
EXPORT int64_t os_get_file_size(const char *path);

EXPORT bool os_file_exists(const char *path);

/* Whole file as text (a leading UTF-8 byte-order mark is dropped), NUL
 * terminated; null when missing or unreadable. Free with bfree. */
EXPORT char *os_quick_read_utf8_file(const char *path);
/* Writes len bytes of str (len 0: up to its NUL), with a UTF-8 byte-order mark
 * first when marker is true. Replaces the file in place. */
EXPORT bool os_quick_write_utf8_file(const char *path, const char *str, size_t len, bool marker);
/* The same, written to a temporary file of its own beside path (see
 * os_create_temp_beside) and then renamed over path; when backup_ext is given,
 * the previous file is kept as path + "." + backup_ext. The old file is never
 * left truncated, and writers saving the same path at once never share a
 * temporary file: a reader sees one whole save or the other. The new file
 * keeps the old one's permissions. */
EXPORT bool os_quick_write_utf8_file_safe(const char *path, const char *str, size_t len, bool marker,
                                          const char *temp_ext, const char *backup_ext);
/* Like os_quick_write_utf8_file_safe for a file only its owner may read: the
 * temporary file is owner-only from its creation on, and so is the result. */
EXPORT bool os_quick_write_utf8_file_private(const char *path, const char *str, size_t len, bool marker,
                                             const char *temp_ext, const char *backup_ext);
/* Creates a new file beside path named path + "." + temp_ext + "." + a
 * suffix unique to this call, exclusively (an existing file is never opened),
 * with the permission bits mode (-1: the process's defaults). Returns it open
 * for writing with its name in *temp_path (free with bfree), or null. */
EXPORT FILE *os_create_temp_beside(const char *path, const char *temp_ext, int mode, char **temp_path);
/* Replaces target with the file from; when backup is given, the previous
 * target is kept under that name. 0 on success, -1 on failure. */
EXPORT int os_safe_replace(const char *target, const char *from, const char *backup);
/* Removes what safe writes of path left beside it when their process was
 * killed before they finished: their temporary files (temp_ext) and, with
 * backup_ext, the backups they were putting in place. Only the exact names
 * the safe writer makes count, only once they have not changed for an hour,
 * and only while the process named in them is no longer running (never
 * this process's own): a running process may be writing one right now, and
 * one in another PID namespace or on another computer sharing the folder
 * looks ended from here. Every safe write does this first. Returns the
 * number of files removed. */
EXPORT int os_remove_stale_temps(const char *path, const char *temp_ext, const char *backup_ext);
/* The same for the files of every target in folder. */
EXPORT int os_remove_stale_temps_in(const char *folder, const char *temp_ext, const char *backup_ext);

enum {
    MKDIR_EXISTS = 1,
    MKDIR_SUCCESS = 0,
    MKDIR_ERROR = -1,
};

/* One folder: MKDIR_SUCCESS when made, MKDIR_EXISTS when it is already there
 * (a file in its place is an error), MKDIR_ERROR otherwise. */
EXPORT int os_mkdir(const char *path);
/* The folder and every missing parent, with the same results. */
EXPORT int os_mkdirs(const char *path);

/* 0 on success, -1 on failure (errno tells why). */
EXPORT int os_rename(const char *old_path, const char *new_path);
EXPORT int os_unlink(const char *path);
/* Removes an empty folder only. */
EXPORT int os_rmdir(const char *path);
/* Copies a file; never overwrites an existing destination. */
EXPORT int os_copyfile(const char *file_in, const char *file_out);

/* Free bytes for the user on the volume holding path, 0 when unknown. */
EXPORT uint64_t os_get_free_disk_space(const char *path);

struct os_globent {
    char *path;
    bool directory;
};

typedef struct os_glob_info {
    size_t gl_pathc;
    struct os_globent *gl_pathv;
} os_glob_t;

/* Matches a shell pattern; entries are sorted by path. A pattern that matches
 * nothing succeeds with no entries. 0 on success, -1 on failure (no result). */
EXPORT int os_glob(const char *pattern, int flags, os_glob_t **pglob);
EXPORT void os_globfree(os_glob_t *pglob);

struct os_dirent {
    char d_name[256];
    bool directory;
};

typedef struct os_dir os_dir_t;

/* Directory listing without "." and ".."; the order is the directory's. */
EXPORT os_dir_t *os_opendir(const char *path);
EXPORT struct os_dirent *os_readdir(os_dir_t *dir);
EXPORT void os_closedir(os_dir_t *dir);

/* Expands the local date and time into format and appends "." + extension.
 * Specifiers: %CCYY year, %YY two-digit year, %MM month, %DD day, %hh hour,
 * %mm minute, %ss second, %% a percent sign, and the single-letter ones
 * %a %A %b %B %d %H %I %m %M %p %S %y %Y %z %Z. Without space, spaces become
 * underscores. Free with bfree. */
EXPORT char *os_generate_formatted_filename(const char *extension, bool space, const char *format);

/* ---------------------------------------------------------------------------
 * Time, machine facts, sleep inhibition, CPU and memory */

/* Monotonic nanoseconds. */
EXPORT uint64_t os_gettime_ns(void);
EXPORT void os_sleep_ms(uint32_t duration);
/* Sleeps until os_gettime_ns reaches time_target; false when it already has.
 * Under a test clock it returns at once. */
EXPORT bool os_sleepto_ns(uint64_t time_target);

/* True when the process runs translated for another processor. */
EXPORT bool os_get_emulation_status(void);
EXPORT int os_get_physical_cores(void);
EXPORT int os_get_logical_cores(void);
/* Resident memory of this process in bytes. */
EXPORT uint64_t os_get_proc_resident_size(void);

typedef struct os_cpu_usage_info os_cpu_usage_info_t;

EXPORT os_cpu_usage_info_t *os_cpu_usage_info_start(void);
/* CPU time of the process since the previous query (or start) as a percent
 * of the wall time elapsed; above 100 when several threads run at once. */
EXPORT double os_cpu_usage_info_query(os_cpu_usage_info_t *info);
EXPORT void os_cpu_usage_info_destroy(os_cpu_usage_info_t *info);

/* Sleep inhibition: this platform has no way to keep the machine awake, so
 * the inhibitor only records its state and logs the changes. */
typedef struct os_inhibit_info os_inhibit_t;

EXPORT os_inhibit_t *os_inhibit_sleep_create(const char *reason);
EXPORT bool os_inhibit_sleep_set_active(os_inhibit_t *info, bool active);
EXPORT void os_inhibit_sleep_destroy(os_inhibit_t *info);

/* ---------------------------------------------------------------------------
 * Shared libraries and text conversion */

/* Opens a shared library; a path without an extension also tries ".so". */
EXPORT void *os_dlopen(const char *path);
EXPORT void *os_dlsym(void *module, const char *func);
EXPORT void os_dlclose(void *module);

/* UTF-8 <-> wide text. len 0 means up to the NUL. With a null dst the
 * needed length (without the terminator) is returned. dst_size counts
 * characters including the terminator. Invalid UTF-8, an unencodable
 * character or a dst that is too small gives 0. */
EXPORT size_t os_utf8_to_wcs(const char *str, size_t len, wchar_t *dst, size_t dst_size);
EXPORT size_t os_wcs_to_utf8(const wchar_t *str, size_t len, char *dst, size_t dst_size);
/* Allocated conversions (bfree); 0 on failure with *pstr set to null. */
EXPORT size_t os_utf8_to_wcs_ptr(const char *str, size_t len, wchar_t **pstr);
EXPORT size_t os_wcs_to_utf8_ptr(const wchar_t *str, size_t len, char **pstr);

#ifdef __cplusplus
}
#endif
