#pragma once

/* Engine life cycle and global state: start-up and shutdown, the global
 * signal and procedure handlers, output channels, the UI task handler, the
 * command line, private data and the object-level queries. */

#include <callback/proc.h>
#include <callback/signal.h>
#include <core/vyn-defs.h>
#include <data/vyn-data.h>
#include <util/profiler.h>

#ifdef __cplusplus
extern "C" {
#endif

EXPORT void vyn_set_cmdline_args(int argc, const char *const *argv);
/* The arguments handed to vyn_set_cmdline_args (argv is null-terminated). */
EXPORT int vyn_get_cmdline_argc(void);
EXPORT const char *const *vyn_get_cmdline_argv(void);

EXPORT bool vyn_startup(const char *locale, const char *module_config_path, profiler_name_store_t *store);
EXPORT void vyn_shutdown(void);
EXPORT bool vyn_initialized(void);

EXPORT const char *vyn_get_locale(void);
EXPORT void vyn_set_locale(const char *locale);
EXPORT const char *vyn_get_module_config_path(void);
EXPORT profiler_name_store_t *vyn_get_profiler_name_store(void);

typedef void (*vyn_task_t)(void *param);
typedef void (*vyn_task_handler_t)(vyn_task_t task, void *param, bool wait);
EXPORT void vyn_set_ui_task_handler(vyn_task_handler_t handler);

enum vyn_task_type {
    VYN_TASK_UI = 0,
    VYN_TASK_GRAPHICS = 1,
    VYN_TASK_AUDIO = 2,
    VYN_TASK_DESTROY = 3,
};
/* Runs a task on the engine's thread of that kind (the UI kind goes to the
 * front end's handler, or runs at once without one). With wait, returns
 * after the task ran. */
EXPORT void vyn_queue_task(enum vyn_task_type type, vyn_task_t task, void *param, bool wait);
/* The graphics kind: the graphics thread, and a thread that marked itself as
 * running part of that thread's frames while it waits for them. */
EXPORT bool vyn_in_task_thread(enum vyn_task_type type);
EXPORT void vyn_set_graphics_task_thread(bool graphics);

EXPORT void vyn_apply_private_data(vyn_data_t *settings);
EXPORT vyn_data_t *vyn_get_private_data(void);

EXPORT bool vyn_wait_for_destroy_queue(void);

EXPORT signal_handler_t *vyn_get_signal_handler(void);
EXPORT proc_handler_t *vyn_get_proc_handler(void);

EXPORT vyn_source_t *vyn_get_output_source(uint32_t channel);
EXPORT void vyn_set_output_source(uint32_t channel, vyn_source_t *source);

/* Any engine object (source, output, encoder, service). */
EXPORT bool vyn_obj_is_private(void *obj);
EXPORT const char *vyn_obj_get_id(void *obj);
EXPORT bool vyn_obj_invalid(void *obj);
EXPORT void *vyn_obj_get_data(void *obj);

EXPORT vyn_weak_object_t *vyn_object_get_weak_object(vyn_object_t *obj);
EXPORT vyn_object_t *vyn_weak_object_get_object(vyn_weak_object_t *weak);
EXPORT bool vyn_weak_object_expired(vyn_weak_object_t *weak);
EXPORT bool vyn_weak_object_references_object(vyn_weak_object_t *weak, vyn_object_t *obj);
EXPORT void vyn_weak_object_addref(vyn_weak_object_t *weak);
EXPORT void vyn_weak_object_release(vyn_weak_object_t *weak);
EXPORT void vyn_object_release(vyn_object_t *obj);

/* Turns a name into one that is safe as a file name: path separators,
 * control characters and characters that file systems refuse become '_',
 * and "." / ".." never come out. Returns a bmalloc'd string. */
EXPORT char *vyn_get_file_safe_name(const char *name);

#ifdef __cplusplus
}
#endif
