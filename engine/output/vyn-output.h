#pragma once

/* Outputs: the output-type registry and output objects (stream, recording,
 * replay buffer, virtual camera ...) with their life cycle, signals,
 * statistics and the encoders and service they use.
 *
 * Life cycle: vyn_output_start returns at once; the output's own thread
 * then raises "starting", "activate" and "start" (or "stop" with a code when
 * it cannot start). vyn_output_stop raises "stopping", then "stop" with
 * "code" and "last_error", then "deactivate"; vyn_output_force_stop ends
 * the same way without "stopping" and without waiting for a delay. After a
 * start that returned true, "stop" and then "deactivate" always follow.
 * Signals are raised without any engine lock held. */

#include <core/vyn-defs.h>
#include <audio/vyn-audio.h>
#include <data/vyn-data.h>
#include <render/vyn-render.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vyn_weak_output vyn_weak_output_t;
typedef struct signal_handler signal_handler_t;
typedef struct proc_handler proc_handler_t;

/* Flags of an output type. */
#define VYN_OUTPUT_VIDEO (1 << 0)
#define VYN_OUTPUT_AUDIO (1 << 1)
#define VYN_OUTPUT_AV (VYN_OUTPUT_VIDEO | VYN_OUTPUT_AUDIO)
#define VYN_OUTPUT_ENCODED (1 << 2)
#define VYN_OUTPUT_SERVICE (1 << 3)
#define VYN_OUTPUT_MULTI_TRACK (1 << 4)
#define VYN_OUTPUT_CAN_PAUSE (1 << 5)

/* Stop codes ("code" of "stop"). */
#define VYN_OUTPUT_SUCCESS 0
#define VYN_OUTPUT_BAD_PATH -1
#define VYN_OUTPUT_CONNECT_FAILED -2
#define VYN_OUTPUT_INVALID_STREAM -3
#define VYN_OUTPUT_ERROR -4
#define VYN_OUTPUT_DISCONNECTED -5
#define VYN_OUTPUT_UNSUPPORTED -6
#define VYN_OUTPUT_NO_SPACE -7
#define VYN_OUTPUT_ENCODE_ERROR -8

/* vyn_output_set_delay flag: keep the delay across reconnects. */
#define VYN_OUTPUT_DELAY_PRESERVE (1 << 0)

/* The description of an output type; the engine copies it. The engine runs
 * the output on its own thread and calls the type there:
 *   start      connects or opens; returns a stop code (0 when running)
 *   step       once per frame interval while active; returns 0, or a stop
 *              code to end (VYN_OUTPUT_DISCONNECTED lets the engine
 *              reconnect when reconnecting is on)
 *   reconnect  one attempt after a disconnect; true when connected again
 *   stop       finishes (writes the file's end ...); returns the stop code
 * and may set the output's last error with vyn_output_set_last_error. */
struct vyn_output_info {
    const char *id;
    uint32_t flags;
    const char *(*get_name)(void *type_data);
    void *(*create)(vyn_data_t *settings, vyn_output_t *output);
    void (*destroy)(void *data);
    void (*update)(void *data, vyn_data_t *settings);
    void (*get_defaults)(vyn_data_t *settings);
    vyn_properties_t *(*get_properties)(void *data);
    /* Checks made by vyn_output_start on the caller's thread; false refuses
     * the start (with a last error). */
    bool (*can_start)(void *data);
    int (*start)(void *data);
    int (*step)(void *data);
    bool (*reconnect)(void *data);
    int (*stop)(void *data, bool force);
    bool (*pause)(void *data, bool pause);
    uint64_t (*get_total_bytes)(void *data);
    int (*get_dropped_frames)(void *data);
    float (*get_congestion)(void *data);
    int (*get_connect_time_ms)(void *data);
    const char *(*get_stats_list)(void *data);
    /* "aac", "aac;opus" ...; null for outputs that take no encoders. */
    const char *supported_audio_codecs;
    const char *supported_video_codecs;
    void *type_data;
    void (*free_type_data)(void *type_data);
};

EXPORT void vyn_register_output_s(const struct vyn_output_info *info, size_t size);
#define vyn_register_output(info) vyn_register_output_s(info, sizeof(struct vyn_output_info))

EXPORT bool vyn_enum_output_types(size_t idx, const char **id);
EXPORT const char *vyn_output_get_display_name(const char *id);
EXPORT uint32_t vyn_get_output_flags(const char *id);
/* The type's property list (destroyed by the caller), or null. */
EXPORT vyn_properties_t *vyn_get_output_properties(const char *id);
/* The type's defaults (new reference), or null for an unknown id. */
EXPORT vyn_data_t *vyn_output_defaults(const char *id);

/* Null for an unknown type or when the type refuses the settings. */
EXPORT vyn_output_t *vyn_output_create(const char *id, const char *name, vyn_data_t *settings, vyn_data_t *hotkey_data);
EXPORT vyn_output_t *vyn_output_get_ref(vyn_output_t *output);
/* Releasing the last reference of a running output stops it at once. */
EXPORT void vyn_output_release(vyn_output_t *output);
EXPORT vyn_weak_output_t *vyn_output_get_weak_output(vyn_output_t *output);
EXPORT vyn_output_t *vyn_weak_output_get_output(vyn_weak_output_t *weak);
EXPORT void vyn_weak_output_addref(vyn_weak_output_t *weak);
EXPORT void vyn_weak_output_release(vyn_weak_output_t *weak);
EXPORT bool vyn_weak_output_references_output(vyn_weak_output_t *weak, vyn_output_t *output);

EXPORT const char *vyn_output_get_name(const vyn_output_t *output);
EXPORT const char *vyn_output_get_id(const vyn_output_t *output);
EXPORT uint32_t vyn_output_get_flags(const vyn_output_t *output);

EXPORT bool vyn_output_start(vyn_output_t *output);
EXPORT void vyn_output_stop(vyn_output_t *output);
EXPORT void vyn_output_force_stop(vyn_output_t *output);
/* True from a successful vyn_output_start until "stop". */
EXPORT bool vyn_output_active(const vyn_output_t *output);
EXPORT bool vyn_output_reconnecting(const vyn_output_t *output);
/* False when the output cannot pause or is not active. */
EXPORT bool vyn_output_pause(vyn_output_t *output, bool pause);
EXPORT bool vyn_output_paused(const vyn_output_t *output);

EXPORT void vyn_output_update(vyn_output_t *output, vyn_data_t *settings);
/* New reference. */
EXPORT vyn_data_t *vyn_output_get_settings(const vyn_output_t *output);
EXPORT vyn_properties_t *vyn_output_properties(const vyn_output_t *output);

EXPORT const char *vyn_output_get_supported_audio_codecs(const vyn_output_t *output);
EXPORT const char *vyn_output_get_supported_video_codecs(const vyn_output_t *output);

EXPORT void vyn_output_set_delay(vyn_output_t *output, uint32_t delay_sec, uint32_t flags);
EXPORT uint32_t vyn_output_get_delay(const vyn_output_t *output);
/* The delay in force while the output runs (0 when idle). */
EXPORT uint32_t vyn_output_get_active_delay(const vyn_output_t *output);
/* 0 retries switches reconnecting off. */
EXPORT void vyn_output_set_reconnect_settings(vyn_output_t *output, int retry_count, int retry_sec);

EXPORT void vyn_output_set_video_encoder(vyn_output_t *output, vyn_encoder_t *encoder);
EXPORT void vyn_output_set_audio_encoder(vyn_output_t *output, vyn_encoder_t *encoder, size_t idx);
/* New references, or null. */
EXPORT vyn_encoder_t *vyn_output_get_video_encoder(const vyn_output_t *output);
EXPORT vyn_encoder_t *vyn_output_get_audio_encoder(const vyn_output_t *output, size_t idx);
EXPORT void vyn_output_set_service(vyn_output_t *output, vyn_service_t *service);
/* Borrowed. */
EXPORT vyn_service_t *vyn_output_get_service(const vyn_output_t *output);
EXPORT void vyn_output_set_media(vyn_output_t *output, video_t *video, audio_t *audio);
EXPORT video_t *vyn_output_video(const vyn_output_t *output);
EXPORT audio_t *vyn_output_audio(const vyn_output_t *output);
EXPORT void vyn_output_set_mixers(vyn_output_t *output, size_t mixers);
EXPORT size_t vyn_output_get_mixers(const vyn_output_t *output);

/* May be null or empty; valid until the next start or error. */
EXPORT const char *vyn_output_get_last_error(vyn_output_t *output);
EXPORT void vyn_output_set_last_error(vyn_output_t *output, const char *message);

/* Statistics. Bytes start again from 0 at every start. */
EXPORT uint64_t vyn_output_get_total_bytes(const vyn_output_t *output);
EXPORT float vyn_output_get_congestion(vyn_output_t *output);
EXPORT int vyn_output_get_frames_dropped(const vyn_output_t *output);
EXPORT int vyn_output_get_total_frames(const vyn_output_t *output);
EXPORT int vyn_output_get_connect_time_ms(vyn_output_t *output);
EXPORT void vyn_output_get_stats(vyn_output_t *output);
/* UTF-8 owned by the engine (valid until the next call), or null. */
EXPORT const char *vyn_output_get_stats_list(vyn_output_t *output);

/* WebRTC statistics of a stream output; 0 for other outputs. */
EXPORT uint64_t vyn_output_get_transport_bytes_sent(vyn_output_t *output);
EXPORT uint64_t vyn_output_get_transport_bytes_received(vyn_output_t *output);
EXPORT uint64_t vyn_output_get_audio_packets_sent(vyn_output_t *output);
EXPORT uint64_t vyn_output_get_audio_bytes_sent(vyn_output_t *output);
EXPORT uint64_t vyn_output_get_video_packets_sent(vyn_output_t *output);
EXPORT uint64_t vyn_output_get_video_bytes_sent(vyn_output_t *output);
EXPORT uint64_t vyn_output_get_video_fir_count(vyn_output_t *output);
EXPORT uint32_t vyn_output_get_video_pli_count(vyn_output_t *output);
EXPORT uint64_t vyn_output_get_video_nack_count(vyn_output_t *output);
EXPORT uint64_t vyn_output_get_video_qp_sum(vyn_output_t *output);
EXPORT uint32_t vyn_output_get_track_frame_width(vyn_output_t *output);
EXPORT uint32_t vyn_output_get_track_frame_height(vyn_output_t *output);
EXPORT uint64_t vyn_output_get_track_frames_sent(vyn_output_t *output);
EXPORT uint64_t vyn_output_get_track_huge_frames_sent(vyn_output_t *output);
EXPORT uint32_t vyn_output_get_track_audio_level(vyn_output_t *output);
EXPORT uint32_t vyn_output_get_track_total_audio_energy(vyn_output_t *output);
EXPORT uint32_t vyn_output_get_track_total_samples_duration(vyn_output_t *output);

EXPORT signal_handler_t *vyn_output_get_signal_handler(const vyn_output_t *output);
EXPORT proc_handler_t *vyn_output_get_proc_handler(const vyn_output_t *output);
EXPORT void *vyn_output_get_type_data(vyn_output_t *output);
/* The bindings of the output's hotkeys by hotkey name (new reference; an
 * empty object for an output without hotkeys). The replay buffer's hotkey
 * is "ReplayBuffer.Save". */
EXPORT vyn_data_t *vyn_hotkeys_save_output(vyn_output_t *output);

/* True while an output that uses video runs. */
EXPORT bool vyn_video_active(void);

/* The stand-in runs on scaled time for tests: the environment setting
 * VYN_STANDIN_TIME_SCALE (for example 0.01; a test sets it through
 * core/vyn-test.h) multiplies every delay, retry wait and connect time-out
 * of outputs. */
EXPORT double vyn_output_time_scale(void);

#ifdef __cplusplus
}
#endif
