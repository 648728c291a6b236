#pragma once

/* Brightness levels the engine uses when it converts between SDR and HDR:
 * the SDR white level (nits, 80-480) and the HDR nominal peak (nits,
 * 400-10000). Values outside the ranges are clamped. */

#include <util/c99defs.h>

#ifdef __cplusplus
extern "C" {
#endif

EXPORT void vyn_set_video_levels(float sdr_white_level, float hdr_nominal_peak_level);
EXPORT float vyn_get_video_sdr_white_level(void);
EXPORT float vyn_get_video_hdr_nominal_peak_level(void);

#ifdef __cplusplus
}
#endif
