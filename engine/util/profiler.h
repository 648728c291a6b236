#pragma once

/* The profiler: named sections measured with profile_start/profile_end on any
 * thread. A section opened while none is open on that thread is a root; the
 * sections inside it form its call tree. Durations come from os_gettime_ns, so
 * a test clock drives them. A snapshot copies the trees for printing to the
 * log and for a gzip-compressed CSV dump. */

#include "c99defs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Keeps formatted section names alive for as long as the store lives. */
typedef struct profiler_name_store profiler_name_store_t;

EXPORT profiler_name_store_t *profiler_name_store_create(void);
EXPORT void profiler_name_store_free(profiler_name_store_t *store);
/* A stored copy of the formatted name; the same text gives the same pointer. */
EXPORT const char *profile_store_name(profiler_name_store_t *store, const char *format, ...) PRINTFATTR(2, 3);

/* Recording happens between profiler_start and profiler_stop; profiler_free
 * discards everything recorded. */
EXPORT void profiler_start(void);
EXPORT void profiler_stop(void);
EXPORT void profiler_free(void);

/* Declares a root section; a non-zero expected_time_between_calls (ns) makes
 * the time between its starts part of the statistics. */
EXPORT void profile_register_root(const char *name, uint64_t expected_time_between_calls);

EXPORT void profile_start(const char *name);
/* Ends the innermost open section of this name on this thread. Sections
 * opened inside it and still open are ended with it, with a warning. */
EXPORT void profile_end(const char *name);

typedef struct profiler_snapshot profiler_snapshot_t;

EXPORT profiler_snapshot_t *profile_snapshot_create(void);
EXPORT void profile_snapshot_free(profiler_snapshot_t *snap);

/* Logs each call tree with its durations. */
EXPORT void profiler_print(profiler_snapshot_t *snap);
/* Logs the time between calls of roots that declared an expected time. */
EXPORT void profiler_print_time_between_calls(profiler_snapshot_t *snap);

/* Writes the snapshot as gzip-compressed CSV, one row per entry and measured
 * duration: "id,parent_id,name,time_between_calls,time_delta_us,count".
 * Written through a temporary file; false when it cannot be written. */
EXPORT bool profiler_snapshot_dump_csv_gz(const profiler_snapshot_t *snap, const char *filename);

#ifdef __cplusplus
}
#endif
