#pragma once

/* Audio internals shared with the outputs. C++ only. */

#include <audio/vyn-audio.h>

/* Outputs that take audio count themselves while they run; the audio
 * cannot be reset meanwhile. */
void vyn_audio_users_add(int delta);

/* Runs every volume meter once; the audio thread's tick. */
void vyn_volmeters_tick(uint32_t samples_per_sec);
