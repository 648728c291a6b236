#pragma once

/* Audio of the engine: the audio reset and its records, the audio pipeline
 * handle, monitoring devices, volume meters, faders and the dB helpers.
 *
 * The audio thread runs from the first successful reset at the engine's
 * rate (AUDIO_OUTPUT_FRAMES samples per tick). Sources with sound of their
 * own (media files) give it; audio sources whose device is active give a
 * 440 Hz test tone of -6 dBFS peak; other sources are silent. */

#include <core/vyn-defs.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct audio_output audio_t;
typedef struct vyn_volmeter vyn_volmeter_t;
typedef struct vyn_fader vyn_fader_t;

/* Samples per channel the audio thread handles per tick. */
#define AUDIO_OUTPUT_FRAMES 1024
#define MAX_AUDIO_CHANNELS 8

struct vyn_audio_info {
    uint32_t samples_per_sec;
    enum speaker_layout speakers;
};

struct vyn_audio_info2 {
    uint32_t samples_per_sec;
    enum speaker_layout speakers;
    /* 20 with low-latency buffering, else 0 (the engine's default). */
    uint32_t max_buffering_ms;
    bool fixed_buffering;
};

/* False for a rate or layout the engine does not support, and while an
 * output uses audio. Each successful reset gives a new vyn_get_audio. */
EXPORT bool vyn_reset_audio(const struct vyn_audio_info *oai);
EXPORT bool vyn_reset_audio2(const struct vyn_audio_info2 *oai);
/* False before the first reset. */
EXPORT bool vyn_get_audio_info(struct vyn_audio_info *oai);
EXPORT bool vyn_get_audio_info2(struct vyn_audio_info2 *oai);
EXPORT audio_t *vyn_get_audio(void);
EXPORT size_t audio_output_get_channels(const audio_t *audio);
EXPORT uint32_t audio_output_get_sample_rate(const audio_t *audio);
/* Stops the audio thread; meters stop receiving levels until the next
 * reset. */
EXPORT void vyn_audio_free(void);

/* Monitoring devices (fake devices of the stand-in). */
EXPORT bool vyn_audio_monitoring_available(void);
EXPORT void vyn_enum_audio_monitoring_devices(bool (*cb)(void *data, const char *name, const char *id), void *data);
/* False for an unknown device id. */
EXPORT bool vyn_set_audio_monitoring_device(const char *name, const char *id);
EXPORT void vyn_get_audio_monitoring_device(const char **name, const char **id);

/* ------------------------------------------------------------------ */
/* Faders and volume meters */

enum vyn_fader_type {
    VYN_FADER_CUBIC = 0,
    VYN_FADER_IEC = 1,
    VYN_FADER_LOG = 2,
};

enum vyn_peak_meter_type {
    SAMPLE_PEAK_METER = 0,
    TRUE_PEAK_METER = 1,
};

typedef void (*vyn_fader_changed_t)(void *param, float db);
typedef void (*vyn_volmeter_updated_t)(void *param, const float magnitude[MAX_AUDIO_CHANNELS],
                                       const float peak[MAX_AUDIO_CHANNELS],
                                       const float input_peak[MAX_AUDIO_CHANNELS]);

EXPORT vyn_fader_t *vyn_fader_create(enum vyn_fader_type type);
EXPORT void vyn_fader_destroy(vyn_fader_t *fader);
/* Follows the source's volume; false for a null source. */
EXPORT bool vyn_fader_attach_source(vyn_fader_t *fader, vyn_source_t *source);
EXPORT void vyn_fader_detach_source(vyn_fader_t *fader);
/* Setting the fader sets the attached source's volume (its "volume"
 * signal fires); values are clamped to the fader's range. */
EXPORT bool vyn_fader_set_db(vyn_fader_t *fader, const float db);
EXPORT float vyn_fader_get_db(const vyn_fader_t *fader);
EXPORT bool vyn_fader_set_deflection(vyn_fader_t *fader, const float def);
EXPORT float vyn_fader_get_deflection(const vyn_fader_t *fader);
EXPORT bool vyn_fader_set_mul(vyn_fader_t *fader, const float mul);
EXPORT float vyn_fader_get_mul(const vyn_fader_t *fader);
/* Callbacks run on the thread that changed the volume. Removing waits for
 * a call in progress on another thread. */
EXPORT void vyn_fader_add_callback(vyn_fader_t *fader, vyn_fader_changed_t callback, void *param);
EXPORT void vyn_fader_remove_callback(vyn_fader_t *fader, vyn_fader_changed_t callback, void *param);

EXPORT vyn_volmeter_t *vyn_volmeter_create(enum vyn_fader_type type);
/* Remove the callbacks first. */
EXPORT void vyn_volmeter_destroy(vyn_volmeter_t *volmeter);
EXPORT bool vyn_volmeter_attach_source(vyn_volmeter_t *volmeter, vyn_source_t *source);
EXPORT void vyn_volmeter_detach_source(vyn_volmeter_t *volmeter);
EXPORT void vyn_volmeter_set_peak_meter_type(vyn_volmeter_t *volmeter, enum vyn_peak_meter_type peak_meter_type);
/* Channels of the attached source; 0 when unknown. */
EXPORT int vyn_volmeter_get_nr_channels(vyn_volmeter_t *volmeter);
/* Callbacks run on the audio thread with levels in dBFS (-inf for
 * silence), once per tick. Removing waits for a call in progress. */
EXPORT void vyn_volmeter_add_callback(vyn_volmeter_t *volmeter, vyn_volmeter_updated_t callback, void *param);
EXPORT void vyn_volmeter_remove_callback(vyn_volmeter_t *volmeter, vyn_volmeter_updated_t callback, void *param);
/* Test control: delivers these levels to the callbacks at once, on the
 * calling thread. */
EXPORT void vyn_volmeter_test_push_levels(vyn_volmeter_t *volmeter, const float magnitude[MAX_AUDIO_CHANNELS],
                                          const float peak[MAX_AUDIO_CHANNELS],
                                          const float input_peak[MAX_AUDIO_CHANNELS]);

EXPORT float vyn_db_to_mul(float db);
EXPORT float vyn_mul_to_db(float mul);

#ifdef __cplusplus
}
#endif
