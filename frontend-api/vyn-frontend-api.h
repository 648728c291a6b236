#pragma once

/* The front-end plug-in API: how engine plug-ins and scripts reach the main
 * window (scenes, transitions, scene collections, profiles, outputs, menus,
 * docks, events and saved data).
 *
 * Ownership of what the functions hand out:
 * - a new reference (sources, outputs) is released by the caller with
 *   vyn_source_release or vyn_output_release;
 * - a core string is a bmalloc copy the caller frees with bfree;
 * - a name list (vyn_frontend_get_scene_names, _get_scene_collections,
 *   _get_profiles) is one bmalloc block holding the pointers, a null pointer
 *   and the strings; the caller frees the whole block with one bfree;
 * - everything else is borrowed.
 *
 * Every function may be called before the main window exists: it then logs
 * "Tried to call <name> with no callbacks!" and returns null, 0 or false. */

#include <util/c99defs.h>
#include <util/bmem.h>
#include <core/vyn-source.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vyn_output vyn_output_t;
typedef struct vyn_service vyn_service_t;
typedef struct config_data config_t;

/* The events passed to event callbacks. All are fired on the main window's
 * thread. The numbers never change. */
enum vyn_frontend_event {
    VYN_FE_STREAMING_STARTING = 0,
    VYN_FE_STREAMING_STARTED = 1,
    VYN_FE_STREAMING_STOPPING = 2,
    VYN_FE_STREAMING_STOPPED = 3,
    VYN_FE_RECORDING_STARTING = 4,
    VYN_FE_RECORDING_STARTED = 5,
    VYN_FE_RECORDING_STOPPING = 6,
    VYN_FE_RECORDING_STOPPED = 7,
    VYN_FE_SCENE_CHANGED = 8,
    VYN_FE_SCENE_LIST_CHANGED = 9,
    VYN_FE_TRANSITION_CHANGED = 10,
    VYN_FE_TRANSITION_STOPPED = 11,
    VYN_FE_TRANSITION_LIST_CHANGED = 12,
    VYN_FE_SCENE_COLLECTION_CHANGED = 13,
    VYN_FE_SCENE_COLLECTION_LIST_CHANGED = 14,
    VYN_FE_PROFILE_CHANGED = 15,
    VYN_FE_PROFILE_LIST_CHANGED = 16,
    VYN_FE_EXIT = 17,
    VYN_FE_REPLAY_BUFFER_STARTING = 18,
    VYN_FE_REPLAY_BUFFER_STARTED = 19,
    VYN_FE_REPLAY_BUFFER_STOPPING = 20,
    VYN_FE_REPLAY_BUFFER_STOPPED = 21,
    VYN_FE_STUDIO_MODE_ENABLED = 22,
    VYN_FE_STUDIO_MODE_DISABLED = 23,
    VYN_FE_PREVIEW_SCENE_CHANGED = 24,
    VYN_FE_SCENE_COLLECTION_CLEANUP = 25,
    VYN_FE_FINISHED_LOADING = 26,
    VYN_FE_RECORDING_PAUSED = 27,
    VYN_FE_RECORDING_UNPAUSED = 28,
    VYN_FE_TRANSITION_DURATION_CHANGED = 29,
    VYN_FE_REPLAY_BUFFER_SAVED = 30,
    VYN_FE_VIRTUALCAM_STARTED = 31,
    VYN_FE_VIRTUALCAM_STOPPED = 32,
    VYN_FE_TBAR_VALUE_CHANGED = 33,
    VYN_FE_SCENE_COLLECTION_CHANGING = 34,
    VYN_FE_PROFILE_CHANGING = 35,
    VYN_FE_SCRIPTING_SHUTDOWN = 36,
    VYN_FE_PROFILE_RENAMED = 37,
    VYN_FE_SCENE_COLLECTION_RENAMED = 38,
};

typedef void (*vyn_frontend_event_func)(enum vyn_frontend_event event, void *private_data);
/* save_data is the "modules" object of the scene collection, borrowed for the
 * call; saving is false when a collection is loaded or preloaded. */
typedef void (*vyn_frontend_save_func)(vyn_data_t *save_data, bool saving, void *private_data);
/* True when *out was set to the translation of text. */
typedef bool (*vyn_frontend_translate_func)(const char *text, const char **out);
typedef void (*vyn_frontend_cb)(void *private_data);

/* Filled by vyn_frontend_get_scenes and vyn_frontend_get_transitions. Zero it
 * before the call; every entry holds one reference; free it with
 * vyn_frontend_source_list_free. */
struct vyn_frontend_source_list {
    vyn_source_t **array;
    size_t count;
    size_t capacity;
};

/* Releases every entry and frees the array; the list is empty afterwards. */
static inline void vyn_frontend_source_list_free(struct vyn_frontend_source_list *source_list)
{
    size_t i;
    if (!source_list)
        return;
    for (i = 0; i < source_list->count; i++)
        vyn_source_release(source_list->array[i]);
    bfree(source_list->array);
    source_list->array = NULL;
    source_list->count = 0;
    source_list->capacity = 0;
}

/* Window objects */
EXPORT void *vyn_frontend_get_main_window(void);
EXPORT void *vyn_frontend_get_main_window_handle(void);
EXPORT void *vyn_frontend_get_system_tray(void);

/* Scenes */
EXPORT char **vyn_frontend_get_scene_names(void);
EXPORT void vyn_frontend_get_scenes(struct vyn_frontend_source_list *sources);
EXPORT vyn_source_t *vyn_frontend_get_current_scene(void);
EXPORT void vyn_frontend_set_current_scene(vyn_source_t *scene);

/* Transitions and T-bar */
EXPORT void vyn_frontend_get_transitions(struct vyn_frontend_source_list *sources);
EXPORT vyn_source_t *vyn_frontend_get_current_transition(void);
EXPORT void vyn_frontend_set_current_transition(vyn_source_t *transition);
EXPORT int vyn_frontend_get_transition_duration(void);
EXPORT void vyn_frontend_set_transition_duration(int duration);
EXPORT void vyn_frontend_release_tbar(void);
EXPORT int vyn_frontend_get_tbar_position(void);
EXPORT void vyn_frontend_set_tbar_position(int position);

/* Scene collections */
EXPORT char **vyn_frontend_get_scene_collections(void);
EXPORT char *vyn_frontend_get_current_scene_collection(void);
EXPORT void vyn_frontend_set_current_scene_collection(const char *collection);
EXPORT bool vyn_frontend_add_scene_collection(const char *name);

/* Profiles */
EXPORT char **vyn_frontend_get_profiles(void);
EXPORT char *vyn_frontend_get_current_profile(void);
EXPORT char *vyn_frontend_get_current_profile_path(void);
EXPORT void vyn_frontend_set_current_profile(const char *profile);
EXPORT void vyn_frontend_create_profile(const char *name);
EXPORT void vyn_frontend_duplicate_profile(const char *name);
EXPORT void vyn_frontend_delete_profile(const char *profile);

/* Menus and docks (the dock and the returned actions are Qt objects) */
EXPORT void *vyn_frontend_add_tools_menu_qaction(const char *name);
EXPORT void vyn_frontend_add_tools_menu_item(const char *name, vyn_frontend_cb callback, void *private_data);
EXPORT void *vyn_frontend_add_dock(void *dock);

/* Registrations. Adding a (callback, private_data) pair that is registered
 * already does nothing; the most recent registration is called first. Both
 * may be done from any thread, also from inside a callback. */
EXPORT void vyn_frontend_add_event_callback(vyn_frontend_event_func callback, void *private_data);
EXPORT void vyn_frontend_remove_event_callback(vyn_frontend_event_func callback, void *private_data);
EXPORT void vyn_frontend_add_save_callback(vyn_frontend_save_func callback, void *private_data);
EXPORT void vyn_frontend_remove_save_callback(vyn_frontend_save_func callback, void *private_data);
EXPORT void vyn_frontend_add_preload_callback(vyn_frontend_save_func callback, void *private_data);
EXPORT void vyn_frontend_remove_preload_callback(vyn_frontend_save_func callback, void *private_data);

/* Streaming */
EXPORT void vyn_frontend_streaming_start(void);
EXPORT void vyn_frontend_streaming_stop(void);
EXPORT bool vyn_frontend_streaming_active(void);
EXPORT vyn_output_t *vyn_frontend_get_streaming_output(void);

/* Recording */
EXPORT void vyn_frontend_recording_start(void);
EXPORT void vyn_frontend_recording_stop(void);
EXPORT bool vyn_frontend_recording_active(void);
EXPORT void vyn_frontend_recording_pause(bool pause);
EXPORT bool vyn_frontend_recording_paused(void);
EXPORT bool vyn_frontend_recording_split_file(void);
EXPORT vyn_output_t *vyn_frontend_get_recording_output(void);
EXPORT char *vyn_frontend_get_current_record_output_path(void);

/* Replay buffer */
EXPORT void vyn_frontend_replay_buffer_start(void);
EXPORT void vyn_frontend_replay_buffer_save(void);
EXPORT void vyn_frontend_replay_buffer_stop(void);
EXPORT bool vyn_frontend_replay_buffer_active(void);
EXPORT vyn_output_t *vyn_frontend_get_replay_buffer_output(void);

/* Virtual camera */
EXPORT void vyn_frontend_start_virtualcam(void);
EXPORT void vyn_frontend_stop_virtualcam(void);
EXPORT bool vyn_frontend_virtualcam_active(void);
EXPORT vyn_output_t *vyn_frontend_get_virtualcam_output(void);

/* Configuration and saving. Each call hands out the same object for as long
 * as the program runs: a profile switch loads the other profile into it, and
 * text read from it stays valid and unchanged until the program ends. Both
 * may be read from any thread. */
EXPORT config_t *vyn_frontend_get_profile_config(void);
EXPORT config_t *vyn_frontend_get_global_config(void);
EXPORT void vyn_frontend_save(void);
EXPORT void vyn_frontend_defer_save_begin(void);
EXPORT void vyn_frontend_defer_save_end(void);

/* Stream service */
EXPORT vyn_service_t *vyn_frontend_get_streaming_service(void);
EXPORT void vyn_frontend_set_streaming_service(vyn_service_t *service);
EXPORT void vyn_frontend_save_streaming_service(void);

/* Studio mode and preview */
EXPORT bool vyn_frontend_preview_program_mode_active(void);
EXPORT void vyn_frontend_set_preview_program_mode(bool enable);
EXPORT void vyn_frontend_preview_program_trigger_transition(void);
EXPORT bool vyn_frontend_preview_enabled(void);
EXPORT void vyn_frontend_set_preview_enabled(bool enable);
EXPORT vyn_source_t *vyn_frontend_get_current_preview_scene(void);
EXPORT void vyn_frontend_set_current_preview_scene(vyn_source_t *scene);

/* Windows and screenshots. open_projector's type is one of "Source", "Scene",
 * "StudioProgram", "Multiview" (any case); anything else opens a preview
 * projector; a negative monitor opens a window with the given geometry. */
EXPORT void vyn_frontend_open_projector(const char *type, int monitor, const char *geometry, const char *name);
EXPORT void vyn_frontend_take_screenshot(void);
EXPORT void vyn_frontend_take_source_screenshot(vyn_source_t *source);
EXPORT void vyn_frontend_open_source_properties(vyn_source_t *source);
EXPORT void vyn_frontend_open_source_filters(vyn_source_t *source);
EXPORT void vyn_frontend_open_source_interaction(vyn_source_t *source);

/* Translation */
EXPORT void vyn_frontend_push_ui_translation(vyn_frontend_translate_func translate);
EXPORT void vyn_frontend_pop_ui_translation(void);
EXPORT const char *vyn_frontend_get_locale_string(const char *string);

/* Video */
EXPORT void vyn_frontend_reset_video(void);

#ifdef __cplusplus
}
#endif
