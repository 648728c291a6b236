#pragma once

/* Transitions are sources of the transition kind. A transition shows source
 * A; starting it moves to source B over the duration (automatic mode) or as
 * the manual time says (manual mode, the T-bar). The end is announced by
 * "transition_video_stop" and "transition_stop" from the engine's thread. */

#include <core/vyn-defs.h>

#ifdef __cplusplus
extern "C" {
#endif

EXPORT bool vyn_transition_start(vyn_source_t *transition, enum vyn_transition_mode mode, uint32_t duration_ms,
                                 vyn_source_t *dest);
EXPORT void vyn_transition_set(vyn_source_t *transition, vyn_source_t *source);
EXPORT float vyn_transition_get_time(vyn_source_t *transition);
EXPORT bool vyn_transition_fixed(vyn_source_t *transition);
EXPORT void vyn_transition_swap_begin(vyn_source_t *tr_dest, vyn_source_t *tr_source);
EXPORT void vyn_transition_swap_end(vyn_source_t *tr_dest, vyn_source_t *tr_source);
EXPORT void vyn_transition_set_manual_torque(vyn_source_t *transition, float torque, float clamp);
EXPORT void vyn_transition_set_manual_time(vyn_source_t *transition, float t);
EXPORT void vyn_transition_clear(vyn_source_t *transition);
EXPORT void vyn_transition_force_stop(vyn_source_t *transition);
/* New reference to the source on that side, or null. */
EXPORT vyn_source_t *vyn_transition_get_source(vyn_source_t *transition, enum vyn_transition_target target);
/* New reference to what the transition shows now (the destination while it
 * runs), or null. */
EXPORT vyn_source_t *vyn_transition_get_active_source(vyn_source_t *transition);
EXPORT bool vyn_transition_active(vyn_source_t *transition);

/* For transition types: a type without a duration (a cut) calls this from
 * its create callback. */
EXPORT void vyn_transition_enable_fixed(vyn_source_t *transition, bool enable, uint32_t duration_ms);

#ifdef __cplusplus
}
#endif
