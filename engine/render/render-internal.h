#pragma once

/* Shared between the render loop, displays and views; private to
 * engine/render. */

#include "vyn-render.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Graphics thread, inside the context: draws every enabled display. */
void vyn_displays_render(void);
/* Graphics thread, inside the context: draws every added view's channel 0
 * into its frame of cx x cy. */
void vyn_views_render(uint32_t cx, uint32_t cy);
/* Releases every view's frame (inside the context, before a reset frees
 * the device's objects). */
void vyn_views_free_textures(void);

/* Failure injection for tests (see core/vyn-test.h). */
bool vyn_test_should_fail(int point);

/* Output channel's source (new reference) from the sources family, or null. */
vyn_source_t *vyn_render_get_output_source(uint32_t channel);
/* Draws a channel's source into the current target (graphics thread). */
void vyn_render_channel_source(vyn_source_t *source);
/* Drops the intermediate frames of items and transitions unused for a while,
 * or all of them (inside the context). */
void vyn_render_prune_targets(bool all);
/* Runs every source's video_tick (graphics thread). */
void vyn_render_tick_sources(float seconds);
void vyn_render_release_source(vyn_source_t *source);
vyn_source_t *vyn_render_get_source_ref(vyn_source_t *source);

/* Frames of a video output (the main video and each view's). */
struct video_output {
    enum video_format format;
    uint32_t width;
    uint32_t height;
    /* Counted by the graphics thread, read from any thread: atomic access
     * only (__atomic builtins). */
    uint32_t total_frames;
    uint32_t skipped_frames;
};

#ifdef __cplusplus
}
#endif
