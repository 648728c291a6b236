#pragma once

/* Sources: the source-type registry, source life time, settings, state,
 * audio settings, filters, media controls, interaction, save and load.
 * Scenes, groups, transitions and filters are all sources. */

#include <callback/proc.h>
#include <callback/signal.h>
#include <core/vyn-defs.h>
#include <data/vyn-data.h>

#ifdef __cplusplus
extern "C" {
#endif

struct vyn_mouse_event {
    uint32_t modifiers;
    int32_t x;
    int32_t y;
};

struct vyn_key_event {
    uint32_t modifiers;
    char *text;
    uint32_t native_modifiers;
    uint32_t native_scancode;
    uint32_t native_vkey;
};

typedef void (*vyn_source_enum_proc_t)(vyn_source_t *parent, vyn_source_t *child, void *param);

/* The description of a source type. The engine copies it when the type is
 * registered; a type is never withdrawn. Every callback may be null. */
struct vyn_source_info {
    const char *id;
    enum vyn_source_type type;
    uint32_t output_flags;

    const char *(*get_name)(void *type_data);
    void *(*create)(vyn_data_t *settings, vyn_source_t *source);
    void (*destroy)(void *data);
    uint32_t (*get_width)(void *data);
    uint32_t (*get_height)(void *data);
    void (*get_defaults)(void *type_data, vyn_data_t *settings);
    vyn_properties_t *(*get_properties)(void *data);
    void (*update)(void *data, vyn_data_t *settings);
    void (*activate)(void *data);
    void (*deactivate)(void *data);
    void (*show)(void *data);
    void (*hide)(void *data);
    void (*video_tick)(void *data, float seconds);
    void (*video_render)(void *data, gs_effect_t *effect);
    void (*save)(void *data, vyn_data_t *settings);
    void (*load)(void *data, vyn_data_t *settings);

    void *type_data;
    void (*free_type_data)(void *type_data);

    /* Sources a composite source (scene, group, transition) shows; used to
     * refuse cycles. */
    void (*enum_active_sources)(void *data, vyn_source_enum_proc_t enum_callback, void *param);
    void (*enum_all_sources)(void *data, vyn_source_enum_proc_t enum_callback, void *param);

    void (*mouse_click)(void *data, const struct vyn_mouse_event *event, int32_t type, bool mouse_up,
                        uint32_t click_count);
    void (*mouse_move)(void *data, const struct vyn_mouse_event *event, bool mouse_leave);
    void (*mouse_wheel)(void *data, const struct vyn_mouse_event *event, int x_delta, int y_delta);
    void (*focus)(void *data, bool focus);
    void (*key_click)(void *data, const struct vyn_key_event *event, bool key_up);

    void (*filter_add)(void *data, vyn_source_t *source);
    void (*filter_remove)(void *data, vyn_source_t *source);

    void (*transition_start)(void *data);
    void (*transition_stop)(void *data);

    enum vyn_icon_type icon_type;

    void (*media_play_pause)(void *data, bool pause);
    void (*media_restart)(void *data);
    void (*media_stop)(void *data);
    void (*media_next)(void *data);
    void (*media_previous)(void *data);
    int64_t (*media_get_duration)(void *data);
    int64_t (*media_get_time)(void *data);
    void (*media_set_time)(void *data, int64_t milliseconds);
    enum vyn_media_state (*media_get_state)(void *data);

    /* A version above 0 registers the type as "<id>_v<version>"; the plain
     * id stays its unversioned id. */
    uint32_t version;
    const char *unversioned_id;

    vyn_missing_files_t *(*missing_files)(void *data);

    /* An audio filter changes its parent's audio in place, on the audio
     * thread: `channels` planes of `frames` float samples at `sample_rate`,
     * before the parent's volume, balance and mute apply. */
    void (*filter_audio)(void *data, float *const *planes, size_t channels, uint32_t frames, uint32_t sample_rate);

    /* A source with sound of its own (a media file) gives it here, on the
     * audio thread, in place of the stand-in's test tone: `frames` samples
     * from canvas time `timestamp` (ns, see vyn_get_canvas_time) on, into
     * `channels` planes at `sample_rate`, which come silent. False when it
     * has no sound for that time. Its audio filters, volume, balance, mute,
     * sync offset and mixes apply as to the tone. */
    bool (*read_audio)(void *data, uint64_t timestamp, float *const *planes, size_t channels, uint32_t frames,
                       uint32_t sample_rate);
};

EXPORT void vyn_register_source_s(const struct vyn_source_info *info, size_t size);
#define vyn_register_source(info) vyn_register_source_s(info, sizeof(struct vyn_source_info))

EXPORT void vyn_enable_source_type(const char *id, bool enable);

EXPORT bool vyn_enum_source_types(size_t idx, const char **id);
EXPORT bool vyn_enum_input_types(size_t idx, const char **id);
EXPORT bool vyn_enum_input_types2(size_t idx, const char **id, const char **unversioned_id);
EXPORT bool vyn_enum_filter_types(size_t idx, const char **id);
EXPORT bool vyn_enum_transition_types(size_t idx, const char **id);
EXPORT const char *vyn_get_latest_input_type_id(const char *unversioned_id);

EXPORT const char *vyn_source_get_display_name(const char *id);
EXPORT uint32_t vyn_get_source_output_flags(const char *id);
EXPORT enum vyn_icon_type vyn_source_get_icon_type(const char *id);
EXPORT bool vyn_is_source_configurable(const char *id);
EXPORT vyn_properties_t *vyn_get_source_properties(const char *id);
EXPORT vyn_data_t *vyn_get_source_defaults(const char *id);

/* ------------------------------------------------------------------ */
/* Creation, lookup and life time */

EXPORT vyn_source_t *vyn_source_create(const char *id, const char *name, vyn_data_t *settings, vyn_data_t *hotkey_data);
EXPORT vyn_source_t *vyn_source_create_private(const char *id, const char *name, vyn_data_t *settings);
EXPORT vyn_source_t *vyn_source_duplicate(vyn_source_t *source, const char *new_name, bool create_private);

EXPORT vyn_source_t *vyn_source_get_ref(vyn_source_t *source);
EXPORT void vyn_source_addref(vyn_source_t *source);
EXPORT void vyn_source_release(vyn_source_t *source);

EXPORT void vyn_source_remove(vyn_source_t *source);
EXPORT bool vyn_source_removed(const vyn_source_t *source);

EXPORT vyn_source_t *vyn_get_source_by_name(const char *name);

EXPORT vyn_source_t *vyn_load_source(vyn_data_t *data);
EXPORT vyn_source_t *vyn_load_private_source(vyn_data_t *data);
EXPORT void vyn_source_load(vyn_source_t *source);
EXPORT void vyn_source_load2(vyn_source_t *source);
typedef void (*vyn_load_source_cb)(void *private_data, vyn_source_t *source);
EXPORT void vyn_load_sources(vyn_data_array_t *array, vyn_load_source_cb cb, void *private_data);
EXPORT vyn_data_t *vyn_save_source(vyn_source_t *source);
typedef bool (*vyn_save_source_filter_cb)(void *data, vyn_source_t *source);
EXPORT vyn_data_array_t *vyn_save_sources_filtered(vyn_save_source_filter_cb cb, void *data);
EXPORT vyn_data_array_t *vyn_save_sources(void);

typedef bool (*vyn_enum_source_proc_t)(void *param, vyn_source_t *source);
EXPORT void vyn_enum_sources(vyn_enum_source_proc_t enum_proc, void *param);
EXPORT void vyn_enum_scenes(vyn_enum_source_proc_t enum_proc, void *param);
EXPORT void vyn_enum_all_sources(vyn_enum_source_proc_t enum_proc, void *param);

/* ------------------------------------------------------------------ */
/* Weak references */

EXPORT vyn_weak_source_t *vyn_source_get_weak_source(vyn_source_t *source);
EXPORT vyn_source_t *vyn_weak_source_get_source(vyn_weak_source_t *weak);
EXPORT bool vyn_weak_source_expired(const vyn_weak_source_t *weak);
EXPORT bool vyn_weak_source_references_source(vyn_weak_source_t *weak, vyn_source_t *source);
EXPORT void vyn_weak_source_addref(vyn_weak_source_t *weak);
EXPORT void vyn_weak_source_release(vyn_weak_source_t *weak);

/* ------------------------------------------------------------------ */
/* Identity, state and settings */

EXPORT bool vyn_source_is_hidden(vyn_source_t *source);
EXPORT void vyn_source_set_hidden(vyn_source_t *source, bool hidden);
EXPORT bool vyn_source_is_group(const vyn_source_t *source);
EXPORT bool vyn_source_is_scene(const vyn_source_t *source);
EXPORT enum vyn_source_type vyn_source_get_type(const vyn_source_t *source);
EXPORT const char *vyn_source_get_name(const vyn_source_t *source);
EXPORT void vyn_source_set_name(vyn_source_t *source, const char *name);
EXPORT const char *vyn_source_get_id(const vyn_source_t *source);
EXPORT const char *vyn_source_get_unversioned_id(const vyn_source_t *source);
EXPORT uint32_t vyn_source_get_output_flags(const vyn_source_t *source);
EXPORT bool vyn_source_configurable(const vyn_source_t *source);
EXPORT void *vyn_source_get_type_data(const vyn_source_t *source);

EXPORT vyn_data_t *vyn_source_get_settings(const vyn_source_t *source);
EXPORT void vyn_source_update(vyn_source_t *source, vyn_data_t *settings);
EXPORT void vyn_source_reset_settings(vyn_source_t *source, vyn_data_t *settings);
EXPORT void vyn_source_update_properties(vyn_source_t *source);
EXPORT vyn_data_t *vyn_source_get_private_settings(vyn_source_t *source);
EXPORT vyn_properties_t *vyn_source_properties(const vyn_source_t *source);

EXPORT uint32_t vyn_source_get_width(vyn_source_t *source);
EXPORT uint32_t vyn_source_get_height(vyn_source_t *source);
EXPORT uint32_t vyn_source_get_base_width(vyn_source_t *source);
EXPORT uint32_t vyn_source_get_base_height(vyn_source_t *source);
EXPORT void vyn_source_video_tick(vyn_source_t *source, float seconds);

EXPORT void vyn_source_inc_showing(vyn_source_t *source);
EXPORT void vyn_source_dec_showing(vyn_source_t *source);
EXPORT bool vyn_source_showing(const vyn_source_t *source);
/* For composite types (scenes, transitions): a child the parent starts or
 * stops showing takes over the parent's active and showing state. Adding
 * refuses (false) a child that already shows the parent. */
EXPORT bool vyn_source_add_active_child(vyn_source_t *parent, vyn_source_t *child);
EXPORT void vyn_source_remove_active_child(vyn_source_t *parent, vyn_source_t *child);
EXPORT void vyn_source_inc_active(vyn_source_t *source);
EXPORT void vyn_source_dec_active(vyn_source_t *source);
EXPORT bool vyn_source_active(const vyn_source_t *source);

EXPORT signal_handler_t *vyn_source_get_signal_handler(const vyn_source_t *source);
EXPORT proc_handler_t *vyn_source_get_proc_handler(const vyn_source_t *source);

EXPORT enum vyn_deinterlace_mode vyn_source_get_deinterlace_mode(const vyn_source_t *source);
EXPORT void vyn_source_set_deinterlace_mode(vyn_source_t *source, enum vyn_deinterlace_mode mode);
EXPORT enum vyn_deinterlace_field_order vyn_source_get_deinterlace_field_order(const vyn_source_t *source);
EXPORT void vyn_source_set_deinterlace_field_order(vyn_source_t *source, enum vyn_deinterlace_field_order order);

EXPORT bool vyn_source_enabled(const vyn_source_t *source);
EXPORT void vyn_source_set_enabled(vyn_source_t *source, bool enabled);

EXPORT vyn_missing_files_t *vyn_source_get_missing_files(const vyn_source_t *source);
EXPORT void vyn_source_replace_missing_file(void (*callback)(void *src, const char *new_path, void *data),
                                            vyn_source_t *source, const char *new_path, void *data);

EXPORT void vyn_source_send_mouse_click(vyn_source_t *source, const struct vyn_mouse_event *event, int32_t type,
                                        bool mouse_up, uint32_t click_count);
EXPORT void vyn_source_send_mouse_move(vyn_source_t *source, const struct vyn_mouse_event *event, bool mouse_leave);
EXPORT void vyn_source_send_mouse_wheel(vyn_source_t *source, const struct vyn_mouse_event *event, int x_delta,
                                        int y_delta);
EXPORT void vyn_source_send_focus(vyn_source_t *source, bool focus);
EXPORT void vyn_source_send_key_click(vyn_source_t *source, const struct vyn_key_event *event, bool key_up);

/* ------------------------------------------------------------------ */
/* Audio settings */

EXPORT bool vyn_source_muted(const vyn_source_t *source);
EXPORT void vyn_source_set_muted(vyn_source_t *source, bool muted);
EXPORT float vyn_source_get_volume(const vyn_source_t *source);
EXPORT void vyn_source_set_volume(vyn_source_t *source, float volume);
EXPORT float vyn_source_get_balance_value(const vyn_source_t *source);
EXPORT void vyn_source_set_balance_value(vyn_source_t *source, float balance);
EXPORT int64_t vyn_source_get_sync_offset(const vyn_source_t *source);
EXPORT void vyn_source_set_sync_offset(vyn_source_t *source, int64_t offset);
EXPORT enum vyn_monitoring_type vyn_source_get_monitoring_type(const vyn_source_t *source);
EXPORT void vyn_source_set_monitoring_type(vyn_source_t *source, enum vyn_monitoring_type type);
EXPORT uint32_t vyn_source_get_audio_mixers(const vyn_source_t *source);
EXPORT void vyn_source_set_audio_mixers(vyn_source_t *source, uint32_t mixers);
EXPORT uint32_t vyn_source_get_flags(const vyn_source_t *source);
EXPORT void vyn_source_set_flags(vyn_source_t *source, uint32_t flags);
EXPORT enum speaker_layout vyn_source_get_speaker_layout(vyn_source_t *source);
EXPORT bool vyn_source_audio_active(const vyn_source_t *source);
EXPORT void vyn_source_set_audio_active(vyn_source_t *source, bool active);

EXPORT bool vyn_source_push_to_mute_enabled(vyn_source_t *source);
EXPORT void vyn_source_enable_push_to_mute(vyn_source_t *source, bool enabled);
EXPORT uint64_t vyn_source_get_push_to_mute_delay(vyn_source_t *source);
EXPORT void vyn_source_set_push_to_mute_delay(vyn_source_t *source, uint64_t delay);
EXPORT bool vyn_source_push_to_talk_enabled(vyn_source_t *source);
EXPORT void vyn_source_enable_push_to_talk(vyn_source_t *source, bool enabled);
EXPORT uint64_t vyn_source_get_push_to_talk_delay(vyn_source_t *source);
EXPORT void vyn_source_set_push_to_talk_delay(vyn_source_t *source, uint64_t delay);

/* ------------------------------------------------------------------ */
/* Filters */

EXPORT size_t vyn_source_filter_count(const vyn_source_t *source);
EXPORT void vyn_source_enum_filters(vyn_source_t *source, vyn_source_enum_proc_t callback, void *param);
EXPORT void vyn_source_filter_add(vyn_source_t *source, vyn_source_t *filter);
EXPORT void vyn_source_filter_remove(vyn_source_t *source, vyn_source_t *filter);
EXPORT void vyn_source_filter_set_order(vyn_source_t *source, vyn_source_t *filter, enum vyn_order_movement movement);
EXPORT int vyn_source_filter_get_index(vyn_source_t *source, vyn_source_t *filter);
EXPORT vyn_source_t *vyn_source_get_filter_by_name(vyn_source_t *source, const char *name);
EXPORT vyn_source_t *vyn_filter_get_parent(const vyn_source_t *filter);
/* What a filter's drawing applies to: the enabled video filter before it in
 * its parent's list, or else the parent. Borrowed; null without a parent. */
EXPORT vyn_source_t *vyn_filter_get_target(const vyn_source_t *filter);
EXPORT vyn_data_array_t *vyn_source_backup_filters(vyn_source_t *source);
EXPORT void vyn_source_restore_filters(vyn_source_t *source, vyn_data_array_t *array);
/* Whether the source produces what the filter works on: sound for an audio
 * filter, video for a video filter, asynchronous frames for an asynchronous
 * video filter. The copies below skip, with a warning, a filter the
 * destination cannot run. */
EXPORT bool vyn_source_filter_compatible(const vyn_source_t *source, const vyn_source_t *filter);
EXPORT void vyn_source_copy_filters(vyn_source_t *dst, vyn_source_t *src);
EXPORT void vyn_source_copy_single_filter(vyn_source_t *dst, vyn_source_t *filter);

/* ------------------------------------------------------------------ */
/* Media controls */

EXPORT enum vyn_media_state vyn_source_media_get_state(vyn_source_t *source);
EXPORT int64_t vyn_source_media_get_time(vyn_source_t *source);
EXPORT int64_t vyn_source_media_get_duration(vyn_source_t *source);
EXPORT void vyn_source_media_set_time(vyn_source_t *source, int64_t ms);
EXPORT void vyn_source_media_play_pause(vyn_source_t *source, bool pause);
EXPORT void vyn_source_media_restart(vyn_source_t *source);
EXPORT void vyn_source_media_stop(vyn_source_t *source);
EXPORT void vyn_source_media_next(vyn_source_t *source);
EXPORT void vyn_source_media_previous(vyn_source_t *source);
/* Raised by a media source when playback started or reached its end. */
EXPORT void vyn_source_media_started(vyn_source_t *source);
EXPORT void vyn_source_media_ended(vyn_source_t *source);

#ifdef __cplusplus
}
#endif
