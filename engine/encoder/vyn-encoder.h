#pragma once

/* Encoders: the encoder-type registry, encoder objects with their settings,
 * codec, capabilities, media binding and active state.
 *
 * Built-in types are x264, Apple VideoToolbox, FFmpeg AAC and Opus and
 * CoreAudio AAC. Hardware encoders of other machines (NVENC, QuickSync, AMF,
 * Media Foundation and fdk AAC) are registered only when the stand-in
 * setting VYN_STANDIN_EXTRA_ENCODERS (from the environment, or set by a test
 * through core/vyn-test.h) lists their ids (comma-separated) or says "all"
 * (read whenever the registry is used; a type once registered stays). An
 * encoder checks its settings when an output starts with it: invalid ones
 * end that output with the encode-error stop code. */

#include <core/vyn-defs.h>
#include <data/vyn-data.h>
#include <render/vyn-render.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct audio_output audio_t;
typedef struct vyn_weak_encoder vyn_weak_encoder_t;
typedef struct signal_handler signal_handler_t;
typedef struct proc_handler proc_handler_t;

enum vyn_encoder_type {
    VYN_ENCODER_AUDIO = 0,
    VYN_ENCODER_VIDEO = 1,
};

/* Capability bits of an encoder type. A deprecated or internal type is
 * left out of the lists the user picks from. */
#define VYN_ENCODER_CAP_DEPRECATED (1 << 0)
#define VYN_ENCODER_CAP_PASS_TEXTURE (1 << 1)
#define VYN_ENCODER_CAP_DYN_BITRATE (1 << 2)
#define VYN_ENCODER_CAP_INTERNAL (1 << 3)
#define VYN_ENCODER_CAP_ROI (1 << 4)

/* The description of an encoder type; the engine copies it. Every callback
 * may be null. */
struct vyn_encoder_info {
    const char *id;
    enum vyn_encoder_type type;
    /* "h264", "hevc", "av1", "AAC" ... */
    const char *codec;
    const char *(*get_name)(void *type_data);
    void *(*create)(vyn_data_t *settings, vyn_encoder_t *encoder);
    void (*destroy)(void *data);
    void (*update)(void *data, vyn_data_t *settings);
    void (*get_defaults)(vyn_data_t *settings);
    vyn_properties_t *(*get_properties)(void *data);
    uint32_t caps;
    void *type_data;
    void (*free_type_data)(void *type_data);
};

EXPORT void vyn_register_encoder_s(const struct vyn_encoder_info *info, size_t size);
#define vyn_register_encoder(info) vyn_register_encoder_s(info, sizeof(struct vyn_encoder_info))

/* Registered type ids, one per index from 0; false past the end. */
EXPORT bool vyn_enum_encoder_types(size_t idx, const char **id);
EXPORT enum vyn_encoder_type vyn_get_encoder_type(const char *id);
EXPORT uint32_t vyn_get_encoder_caps(const char *encoder_id);
/* Null for an unknown id. */
EXPORT const char *vyn_get_encoder_codec(const char *id);
EXPORT const char *vyn_encoder_get_display_name(const char *id);
/* The type's property list (destroyed by the caller), or null. */
EXPORT vyn_properties_t *vyn_get_encoder_properties(const char *id);
/* The type's default settings (new reference), or null for an unknown id. */
EXPORT vyn_data_t *vyn_encoder_defaults(const char *id);

/* Null for an unknown or non-video (non-audio) id. */
EXPORT vyn_encoder_t *vyn_video_encoder_create(const char *id, const char *name, vyn_data_t *settings,
                                               vyn_data_t *hotkey_data);
EXPORT vyn_encoder_t *vyn_audio_encoder_create(const char *id, const char *name, vyn_data_t *settings, size_t mixer_idx,
                                               vyn_data_t *hotkey_data);

EXPORT vyn_encoder_t *vyn_encoder_get_ref(vyn_encoder_t *encoder);
EXPORT void vyn_encoder_release(vyn_encoder_t *encoder);
EXPORT vyn_weak_encoder_t *vyn_encoder_get_weak_encoder(vyn_encoder_t *encoder);
EXPORT vyn_encoder_t *vyn_weak_encoder_get_encoder(vyn_weak_encoder_t *weak);
EXPORT void vyn_weak_encoder_addref(vyn_weak_encoder_t *weak);
EXPORT void vyn_weak_encoder_release(vyn_weak_encoder_t *weak);
EXPORT bool vyn_weak_encoder_references_encoder(vyn_weak_encoder_t *weak, vyn_encoder_t *encoder);

EXPORT const char *vyn_encoder_get_name(const vyn_encoder_t *encoder);
EXPORT void vyn_encoder_set_name(vyn_encoder_t *encoder, const char *name);
EXPORT const char *vyn_encoder_get_id(const vyn_encoder_t *encoder);
EXPORT enum vyn_encoder_type vyn_encoder_get_type(const vyn_encoder_t *encoder);
EXPORT const char *vyn_encoder_get_codec(const vyn_encoder_t *encoder);
EXPORT uint32_t vyn_encoder_get_caps(const vyn_encoder_t *encoder);

/* Applies settings on top of the current ones. */
EXPORT void vyn_encoder_update(vyn_encoder_t *encoder, vyn_data_t *settings);
/* New references. */
EXPORT vyn_data_t *vyn_encoder_get_settings(const vyn_encoder_t *encoder);
EXPORT vyn_data_t *vyn_encoder_get_defaults(const vyn_encoder_t *encoder);
EXPORT vyn_properties_t *vyn_encoder_properties(const vyn_encoder_t *encoder);

EXPORT void vyn_encoder_set_video(vyn_encoder_t *encoder, video_t *video);
EXPORT void vyn_encoder_set_audio(vyn_encoder_t *encoder, audio_t *audio);
EXPORT video_t *vyn_encoder_video(const vyn_encoder_t *encoder);
EXPORT audio_t *vyn_encoder_audio(const vyn_encoder_t *encoder);
/* 0 x 0 means no rescaling. Ignored while the encoder is active. */
EXPORT void vyn_encoder_set_scaled_size(vyn_encoder_t *encoder, uint32_t width, uint32_t height);
EXPORT bool vyn_encoder_scaling_enabled(const vyn_encoder_t *encoder);
EXPORT uint32_t vyn_encoder_get_width(const vyn_encoder_t *encoder);
EXPORT uint32_t vyn_encoder_get_height(const vyn_encoder_t *encoder);
/* The format the encoder asks for (NV12); VIDEO_FORMAT_NONE for none. */
EXPORT void vyn_encoder_set_preferred_video_format(vyn_encoder_t *encoder, enum video_format format);
EXPORT enum video_format vyn_encoder_get_preferred_video_format(const vyn_encoder_t *encoder);
EXPORT size_t vyn_encoder_get_mixer_index(const vyn_encoder_t *encoder);
EXPORT uint32_t vyn_encoder_get_sample_rate(const vyn_encoder_t *encoder);

/* True while an active output uses the encoder. */
EXPORT bool vyn_encoder_active(const vyn_encoder_t *encoder);
/* The audio encoder started together with a video encoder (and the other
 * way round) while both serve one output; new reference or null. */
EXPORT vyn_encoder_t *vyn_encoder_get_paired_encoder(const vyn_encoder_t *encoder);

EXPORT signal_handler_t *vyn_encoder_get_signal_handler(const vyn_encoder_t *encoder);
EXPORT proc_handler_t *vyn_encoder_get_proc_handler(const vyn_encoder_t *encoder);
EXPORT void *vyn_encoder_get_type_data(vyn_encoder_t *encoder);

#ifdef __cplusplus
}
#endif
