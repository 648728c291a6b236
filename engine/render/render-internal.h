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
/* Graphics thread, outside the context: hands each view's captured frame
 * to its receivers (see vyn_video_frames_deliver). */
void vyn_views_deliver(uint64_t timestamp, uint32_t repeats, uint64_t interval, bool wait_for_room);
/* Graphics thread, inside the context, between two things the engine draws
 * itself while it draws the canvas (elsewhere it does nothing and returns
 * true): hands the context to the threads that wait for it, however long
 * the frame takes, and goes on where it was. With `catch_up` (what comes
 * next reads what was drawn) the device first carries out every command
 * given, the context handed over meanwhile. False when the frame is to end
 * here unfinished (the video stops): the caller draws nothing more, and the
 * frame is not shown. */
bool vyn_render_pause(bool catch_up);
/* True while an output that uses video runs (outputs). */
bool vyn_video_active(void);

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
    enum video_colorspace colorspace;
    enum video_range_type range;
    uint32_t width;
    uint32_t height;
    /* Counted by the graphics thread, read from any thread: atomic access
     * only (__atomic builtins). */
    uint32_t total_frames;
    uint32_t skipped_frames;
    /* The frame hub (video-frames.cpp) of the outputs that encode this
     * video; set up with the video output and kept until it goes. */
    void *frames;
};

/* Frame hubs (video-frames.cpp). Init and destroy bracket the video
 * output's life (destroy inside the graphics context, or without a device
 * when the graphics are gone). */
void vyn_video_frames_init(struct video_output *video);
void vyn_video_frames_destroy(struct video_output *video);
/* Inside the context, before a reset: releases the stage surface and empties
 * the frame pool (frames still held free their buffers when they go). */
void vyn_video_frames_reset(struct video_output *video);
/* Graphics thread, inside the context: reads the frame back from `texture`
 * and converts it when a receiver wants the video's frames. */
void vyn_video_frames_capture(struct video_output *video, gs_texture_t *texture);
/* Graphics thread, outside the context: hands the captured frame to the
 * receivers at `timestamp` and `repeats` times more, one `interval` apart
 * (frames the render loop could not render in time). With
 * `wait_for_room` (manual frames) a full receiver is waited for; otherwise
 * it loses the frame and the video counts it as skipped. */
void vyn_video_frames_deliver(struct video_output *video, uint64_t timestamp, uint32_t repeats, uint64_t interval,
                              bool wait_for_room);

/* The canvas clock in ns on the monotonic clock: with manual frames the end
 * of the last frame rendered (*manual set), else the current time. */
uint64_t vyn_canvas_time_ns(bool *manual);
/* Defined by the audio side: the canvas clock moved (a frame rendered). */
void vyn_audio_canvas_advanced(void);
/* The video clock, while the graphics thread runs (else false): the time of
 * the frame being rendered or, between frames, of the last one, and the
 * canvas clock (vyn_canvas_time_ns). */
bool vyn_video_clock(uint64_t *frame_time, uint64_t *canvas_time);
/* Defined by the transitions. Graphics thread, outside the context, before
 * the frame at `frame_time` ticks: the transitions due by then end. */
void vyn_transitions_frame(uint64_t frame_time);
/* The video clock started or stopped: the transitions look at their clock
 * again. */
void vyn_transitions_clock_changed(void);
/* Defined by the audio side: the canvas clock changed between the monotonic
 * clock and the pumped frames, and its time line starts again at `origin`
 * (ns). Called with the video's frame lock held. */
void vyn_audio_canvas_restarted(uint64_t origin);

#ifdef __cplusplus
}
#endif
