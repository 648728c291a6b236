#pragma once

// Profiles written by older versions keep some settings where the output code
// no longer reads them; these rewrite them in place, once.

#include <util/config-file.h>

typedef struct vyn_data vyn_data_t;

// Migrates every profile's basic.ini and encoder files; run at start-up,
// before the application object exists.
void upgrade_settings();

// Gives the settings file of one NVENC encoder its newer preset keys.
void convert_28_1_encoder_setting(const char *encoder, const char *file);

// Sets [SimpleOutput] NVENCPreset2 from NVENCPreset; true when it wrote it.
bool update_nvenc_presets(config_t *config);

void convert_nvenc_h264_presets(vyn_data_t *data);
void convert_nvenc_hevc_presets(vyn_data_t *data);
