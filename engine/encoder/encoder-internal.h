#pragma once

/* Encoder internals shared with the outputs. C++ only. */

#include <encoder/av-object.hpp>
#include <encoder/vyn-encoder.h>

struct vyn_weak_encoder : vyn_weak_object {
};

struct vyn_encoder_type_entry {
    struct vyn_encoder_info info {
    };
    std::string id;
    std::string codec;
};

struct vyn_encoder {
    VYN_BMEM_ALLOCATED
    struct vyn_context_data context;
    const vyn_encoder_type_entry *type = nullptr;

    mutable std::mutex mutex;
    video_t *video = nullptr;
    audio_t *audio = nullptr;
    uint32_t scaled_width = 0;
    uint32_t scaled_height = 0;
    enum video_format preferred_format = VIDEO_FORMAT_NONE;
    size_t mixer_idx = 0;
    vyn_data_t *hotkey_data = nullptr;

    /* Serialises the start and end of use by outputs. */
    std::mutex use_mutex;
    /* Outputs using the encoder while they run. */
    std::atomic<int> active_refs{0};
    /* Borrowed: set while both encoders serve one running output. */
    vyn_encoder_t *paired = nullptr;
};

/* The registered type of that id, or null. */
const vyn_encoder_type_entry *vyn_find_encoder_type(const char *id);

/* Outputs call these when they start and stop using the encoders. The
 * first user initialises the encoder from its settings (false when they are
 * invalid); the last one shuts it down. */
bool vyn_encoder_add_active(vyn_encoder_t *encoder);
void vyn_encoder_remove_active(vyn_encoder_t *encoder);
void vyn_encoder_pair(vyn_encoder_t *video, vyn_encoder_t *audio);
void vyn_encoder_unpair(vyn_encoder_t *video, vyn_encoder_t *audio);
/* A number from the encoder's current settings. */
long long vyn_encoder_setting_int(const vyn_encoder_t *encoder, const char *name);

/* The property-list callback of a built-in type, or null. */
vyn_properties_t *(*vyn_builtin_encoder_properties_of(const char *id, enum vyn_encoder_type type))(void *);
