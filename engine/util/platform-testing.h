#pragma once

/* Test controls for the operating-system helpers of util/platform.h. Tests use
 * them to drive a fake clock, fix the machine facts and make file operations
 * fail. A null pointer (or 0 where 0 is no valid value) restores the real
 * behaviour; os_testing_reset restores everything. Programs never call these. */

#include <time.h>

#include "c99defs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* os_gettime_ns returns ns while it is not 0. */
EXPORT void os_testing_set_time_ns(uint64_t ns);
/* The local date and time used by os_generate_formatted_filename. */
EXPORT void os_testing_set_local_time(const struct tm *local_time);
/* The value of every os_cpu_usage_info_query. */
EXPORT void os_testing_set_cpu_usage(const double *percent);
EXPORT void os_testing_set_proc_resident_size(const uint64_t *bytes);
/* The value of os_get_free_disk_space for every path. */
EXPORT void os_testing_set_free_disk_space(const uint64_t *bytes);
/* Core counts; 0 keeps the real count. */
EXPORT void os_testing_set_cores(int physical, int logical);
EXPORT void os_testing_set_emulation_status(const bool *translated);
/* The per-user configuration folder that os_get_config_path builds on, in
 * place of $XDG_CONFIG_HOME (which a test must not change while threads run). */
EXPORT void os_testing_set_config_root(const char *path);

/* Operations that fail while their flag is set. Reads, writes and renames of
 * these helpers also fail where the fault hook of util/safe-file.h says so. */
enum os_testing_failure {
    /* os_fopen for reading, os_quick_read_utf8_file, os_get_file_size, os_opendir */
    OS_TESTING_FAIL_READ = 1 << 0,
    /* os_fopen for writing or appending, os_quick_write_utf8_file(_safe), os_copyfile */
    OS_TESTING_FAIL_WRITE = 1 << 1,
    /* os_rename, os_safe_replace (so the rename step of every safe write) */
    OS_TESTING_FAIL_RENAME = 1 << 2,
    OS_TESTING_FAIL_GLOB = 1 << 3,
    /* os_get_config_path returns -1, os_get_config_path_ptr null */
    OS_TESTING_FAIL_CONFIG_PATH = 1 << 4,
    /* os_mkdir, os_mkdirs */
    OS_TESTING_FAIL_MKDIR = 1 << 5,
    /* os_unlink, os_rmdir */
    OS_TESTING_FAIL_REMOVE = 1 << 6,
};

/* Replaces the set of failing operations (a mask of os_testing_failure). */
EXPORT void os_testing_set_failures(unsigned int failures);

EXPORT void os_testing_reset(void);

#ifdef __cplusplus
}
#endif
