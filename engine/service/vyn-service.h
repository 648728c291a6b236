#pragma once

/* Streaming services: the service-type registry and service objects with
 * their server, key, credentials, limits and preferred output type. */

#include <core/vyn-defs.h>
#include <data/vyn-data.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vyn_weak_service vyn_weak_service_t;
typedef struct signal_handler signal_handler_t;
typedef struct proc_handler proc_handler_t;

struct vyn_service_resolution {
    int cx;
    int cy;
};

/* The description of a service type; the engine copies it. Every callback
 * may be null. */
struct vyn_service_info {
    const char *id;
    const char *(*get_name)(void *type_data);
    void *(*create)(vyn_data_t *settings, vyn_service_t *service);
    void (*destroy)(void *data);
    void (*update)(void *data, vyn_data_t *settings);
    void (*get_defaults)(vyn_data_t *settings);
    vyn_properties_t *(*get_properties)(void *data);
    const char *(*get_url)(void *data);
    const char *(*get_key)(void *data);
    const char *(*get_username)(void *data);
    const char *(*get_password)(void *data);
    void (*apply_encoder_settings)(void *data, vyn_data_t *video_encoder_settings, vyn_data_t *audio_encoder_settings);
    const char *(*get_output_type)(void *data);
    void (*get_supported_resolutions)(void *data, struct vyn_service_resolution **resolutions, size_t *count);
    void (*get_max_fps)(void *data, int *fps);
    void (*get_max_bitrate)(void *data, int *video_bitrate, int *audio_bitrate);
    const char **(*get_supported_video_codecs)(void *data);
    /* False when the key is one the service refuses. */
    bool (*key_valid)(void *data, const char *key);
    void *type_data;
    void (*free_type_data)(void *type_data);
};

EXPORT void vyn_register_service_s(const struct vyn_service_info *info, size_t size);
#define vyn_register_service(info) vyn_register_service_s(info, sizeof(struct vyn_service_info))

EXPORT bool vyn_enum_service_types(size_t idx, const char **id);
EXPORT const char *vyn_service_get_display_name(const char *id);
/* The type's property list (destroyed by the caller), or null. */
EXPORT vyn_properties_t *vyn_get_service_properties(const char *id);
/* The type's defaults (new reference), or null for an unknown id. */
EXPORT vyn_data_t *vyn_service_defaults(const char *id);

/* Null when no type of that id is registered. */
EXPORT vyn_service_t *vyn_service_create(const char *id, const char *name, vyn_data_t *settings,
                                         vyn_data_t *hotkey_data);
EXPORT vyn_service_t *vyn_service_create_private(const char *id, const char *name, vyn_data_t *settings);
EXPORT vyn_service_t *vyn_service_get_ref(vyn_service_t *service);
EXPORT void vyn_service_release(vyn_service_t *service);
EXPORT vyn_weak_service_t *vyn_service_get_weak_service(vyn_service_t *service);
EXPORT vyn_service_t *vyn_weak_service_get_service(vyn_weak_service_t *weak);
EXPORT void vyn_weak_service_addref(vyn_weak_service_t *weak);
EXPORT void vyn_weak_service_release(vyn_weak_service_t *weak);
EXPORT bool vyn_weak_service_references_service(vyn_weak_service_t *weak, vyn_service_t *service);

/* The type id (both answer the same). */
EXPORT const char *vyn_service_get_type(const vyn_service_t *service);
EXPORT const char *vyn_service_get_id(const vyn_service_t *service);
EXPORT const char *vyn_service_get_name(const vyn_service_t *service);

/* New reference, released by the caller. */
EXPORT vyn_data_t *vyn_service_get_settings(const vyn_service_t *service);
EXPORT void vyn_service_update(vyn_service_t *service, vyn_data_t *settings);
EXPORT vyn_properties_t *vyn_service_properties(const vyn_service_t *service);

EXPORT const char *vyn_service_get_url(const vyn_service_t *service);
EXPORT const char *vyn_service_get_key(const vyn_service_t *service);
EXPORT const char *vyn_service_get_username(const vyn_service_t *service);
EXPORT const char *vyn_service_get_password(const vyn_service_t *service);
/* The output type the service streams through, or null ("rtmp_output"). */
EXPORT const char *vyn_service_get_output_type(const vyn_service_t *service);
/* Lowers "bitrate" (and the audio "bitrate") to the service's maxima and
 * fills "keyint_sec" where it recommends one; either may be null. */
EXPORT void vyn_service_apply_encoder_settings(vyn_service_t *service, vyn_data_t *video_encoder_settings,
                                               vyn_data_t *audio_encoder_settings);
/* Null-terminated list, or null for any codec. */
EXPORT const char **vyn_service_get_supported_video_codecs(const vyn_service_t *service);
/* The list (bfree it) and its length; none gives null and 0. */
EXPORT void vyn_service_get_supported_resolutions(const vyn_service_t *service,
                                                  struct vyn_service_resolution **resolutions, size_t *count);
/* 0 when there is no frame-rate limit. */
EXPORT void vyn_service_get_max_fps(const vyn_service_t *service, int *fps);
EXPORT void vyn_service_get_max_bitrate(const vyn_service_t *service, int *video_bitrate, int *audio_bitrate);

EXPORT signal_handler_t *vyn_service_get_signal_handler(const vyn_service_t *service);
EXPORT proc_handler_t *vyn_service_get_proc_handler(const vyn_service_t *service);
/* The hotkey data of the service (new reference; an empty object when it
 * has none), handed to the service that replaces it. */
EXPORT vyn_data_t *vyn_hotkeys_save_service(vyn_service_t *service);

#ifdef __cplusplus
}
#endif
