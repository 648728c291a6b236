#pragma once

/* Media remux: copies the streams of any container FFmpeg reads into an
 * MP4 or MOV file (the output name's extension picks the container),
 * without re-encoding. The job runs on the caller's thread. The output is
 * written to a temporary file beside it and renamed only when complete, so
 * a failed or cancelled job never leaves a half file under the output
 * name. */

#include <util/c99defs.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct media_remux_job media_remux_job_t;
/* Progress 0-100; returning false cancels the job. */
typedef bool(media_remux_progress_callback)(void *data, float percent);

/* False when the input cannot be read, the output container is not known,
 * or both names are the same file. */
EXPORT bool media_remux_job_create(media_remux_job_t **job, const char *in_filename, const char *out_filename);
/* True when the output file is complete; false on an error or when the
 * callback cancelled the job. */
EXPORT bool media_remux_job_process(media_remux_job_t *job, media_remux_progress_callback callback, void *data);
EXPORT void media_remux_job_destroy(media_remux_job_t *job);

/* Test control: while `steps` is above 0, jobs do not remux. A job reports
 * progress in that many steps, `step_ms` apart, then fails when `fail` is
 * set or copies the input file to the output. 0 steps restores real jobs. */
EXPORT void media_remux_test_set_fake(int steps, uint32_t step_ms, bool fail);

#ifdef __cplusplus
}
#endif
