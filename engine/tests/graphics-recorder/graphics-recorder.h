#pragma once

/* A graphics module for tests: it implements every device_* and gs_* export
 * without a GPU and records each call with its arguments as one line of
 * text, for example
 *
 *     device_set_viewport 0 0 1280 720
 *     device_ortho 0 1280 0 720 -100 100
 *     gs_shader_set_val color 1 0.815686 0 1
 *     device_draw 4 0 0 verts=4 size=100x50
 *
 * Shaders are parsed with the engine's shader parser, so effects bind their
 * parameters as with a real module. Tests load it by path with
 * vyn_reset_video or gs_create and read the lines through these functions,
 * found with dlsym on the loaded module. */

#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef size_t (*graphics_recorder_count_t)(void);
/* A copy of line idx in malloc memory (the caller frees it), or null. */
typedef char *(*graphics_recorder_line_t)(size_t idx);
typedef void (*graphics_recorder_clear_t)(void);
/* graphics_recorder_hold_fences: while held, no fence passes, as when the
 * device is far behind the commands given; graphics_recorder_fence_waits
 * counts the waits for a held fence. */
typedef void (*graphics_recorder_hold_fences_t)(bool hold);
typedef size_t (*graphics_recorder_fence_waits_t)(void);

#ifdef __cplusplus
}
#endif
