#pragma once

/* Video rendering of the engine: the video reset that loads the graphics
 * module, the graphics thread that renders the canvas every frame, the
 * graphics lock, displays bound to native windows, views with their own
 * channels, render and tick callbacks, and the base effects. */

#include "../graphics/graphics.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vyn_source vyn_source_t;
typedef struct vyn_display vyn_display_t;
typedef struct vyn_view vyn_view_t;
typedef struct video_output video_t;

/* ------------------------------------------------------------------------- */
/* Video reset                                                               */

/* Return codes of vyn_reset_video. */
#define VYN_VIDEO_SUCCESS 0
#define VYN_VIDEO_FAIL -1
#define VYN_VIDEO_NOT_SUPPORTED -2
#define VYN_VIDEO_INVALID_PARAM -3
#define VYN_VIDEO_CURRENTLY_ACTIVE -4
#define VYN_VIDEO_MODULE_NOT_FOUND -5

enum video_format {
    VIDEO_FORMAT_NONE = 0,
    VIDEO_FORMAT_I420 = 1,
    VIDEO_FORMAT_NV12 = 2,
    VIDEO_FORMAT_RGBA = 6,
    VIDEO_FORMAT_BGRA = 7,
    VIDEO_FORMAT_I444 = 10,
    VIDEO_FORMAT_I010 = 17,
    VIDEO_FORMAT_P010 = 18,
};

enum video_colorspace {
    VIDEO_CS_DEFAULT = 0,
    VIDEO_CS_601 = 1,
    VIDEO_CS_709 = 2,
    VIDEO_CS_SRGB = 3,
    VIDEO_CS_2100_PQ = 4,
    VIDEO_CS_2100_HLG = 5,
};

enum video_range_type {
    VIDEO_RANGE_DEFAULT = 0,
    VIDEO_RANGE_PARTIAL = 1,
    VIDEO_RANGE_FULL = 2,
};

struct vyn_video_info {
    /* File name of the graphics module ("libvyn-opengl.1.dylib"); a bare
     * name is looked for in the bundle's Contents/PlugIns. */
    const char *graphics_module;
    uint32_t fps_num;
    uint32_t fps_den;
    uint32_t base_width;
    uint32_t base_height;
    uint32_t output_width;
    uint32_t output_height;
    enum video_format output_format;
    uint32_t adapter;
    bool gpu_conversion;
    enum video_colorspace colorspace;
    enum video_range_type range;
    /* enum vyn_scale_type of the sources family (2 bicubic ...). */
    int scale_type;
};

/* Sets up video: loads the graphics module on the first reset (a reset
 * keeps a module already loaded) and restarts the graphics thread with the
 * new canvas. VYN_VIDEO_MODULE_NOT_FOUND when the module file does not
 * load, VYN_VIDEO_NOT_SUPPORTED when it lacks a function or the device is
 * not supported, VYN_VIDEO_INVALID_PARAM for a zero size or frame rate. A
 * failed reset leaves the engine ready for another. */
EXPORT int vyn_reset_video(struct vyn_video_info *ovi);
/* False when video is not set up. The module name points into the engine's
 * copy and stays valid until the next reset. */
EXPORT bool vyn_get_video_info(struct vyn_video_info *ovi);
/* Stops the graphics thread and releases video and the graphics module;
 * called at engine shutdown. Displays must be destroyed first. */
EXPORT void vyn_video_free(void);

EXPORT video_t *vyn_get_video(void);
EXPORT enum video_format video_output_get_format(const video_t *video);
EXPORT uint32_t video_output_get_width(const video_t *video);
EXPORT uint32_t video_output_get_height(const video_t *video);
/* Frames rendered, and frames the graphics thread fell behind by; both only
 * grow. */
EXPORT uint32_t video_output_get_total_frames(const video_t *video);
EXPORT uint32_t video_output_get_skipped_frames(const video_t *video);

EXPORT uint32_t vyn_get_total_frames(void);
EXPORT uint32_t vyn_get_lagged_frames(void);
EXPORT uint64_t vyn_get_average_frame_time_ns(void);
EXPORT double vyn_get_active_fps(void);
/* Time in ns of the frame being rendered (or last rendered). */
EXPORT uint64_t vyn_get_video_frame_time(void);
/* The canvas clock in ns, on the monotonic clock that frame times and the
 * audio's ticks use: with manual frames the end of the last frame
 * rendered, else the current time. */
EXPORT uint64_t vyn_get_canvas_time(void);

/* Frame pump for tests: with manual frames on, the graphics thread renders
 * only the frames asked for by vyn_video_pump_frames, which waits (at most
 * timeout_ms) until they are rendered and answers whether they were. Frame
 * times still advance by one frame interval per frame. */
EXPORT void vyn_video_set_manual_frames(bool manual);
EXPORT bool vyn_video_pump_frames(uint32_t count, uint32_t timeout_ms);

/* ------------------------------------------------------------------------- */
/* Graphics lock                                                             */

/* Enters the engine's graphics context; nests, and blocks the graphics
 * thread's frame while held. */
EXPORT void vyn_enter_graphics(void);
EXPORT void vyn_leave_graphics(void);
EXPORT graphics_t *vyn_get_graphics(void);

/* ------------------------------------------------------------------------- */
/* Base effects                                                              */

enum vyn_base_effect {
    VYN_EFFECT_DEFAULT = 0,
    VYN_EFFECT_DEFAULT_RECT = 1,
    VYN_EFFECT_OPAQUE = 2,
    VYN_EFFECT_SOLID = 3,
    VYN_EFFECT_BICUBIC = 4,
    VYN_EFFECT_LANCZOS = 5,
    VYN_EFFECT_BILINEAR_LOWRES = 6,
    VYN_EFFECT_PREMULTIPLIED_ALPHA = 7,
    VYN_EFFECT_REPEAT = 8,
    VYN_EFFECT_AREA = 9,
};

/* The engine's built-in effects: default ("image"; "Draw", "DrawTinted"),
 * opaque, solid ("color", "randomvals1".."randomvals3"; "Solid",
 * "SolidColored", "Random") and repeat ("image", "scale"; "Draw"). Null
 * for kinds this engine does not ship, and before video is set up. */
EXPORT gs_effect_t *vyn_get_base_effect(enum vyn_base_effect effect);

/* ------------------------------------------------------------------------- */
/* Render and tick callbacks (graphics thread, inside the graphics context)  */

/* Called once per frame after the channel 0 source is drawn into the
 * canvas, with the canvas size; they draw into the canvas. */
EXPORT void vyn_add_main_render_callback(void (*draw)(void *param, uint32_t cx, uint32_t cy), void *param);
/* Removes the pair; may be called from inside a callback. From another
 * thread it waits for a call in progress to finish. */
EXPORT void vyn_remove_main_render_callback(void (*draw)(void *param, uint32_t cx, uint32_t cy), void *param);

/* Called once per frame before rendering, with the frame interval. */
EXPORT void vyn_add_tick_callback(void (*tick)(void *param, float seconds), void *param);
EXPORT void vyn_remove_tick_callback(void (*tick)(void *param, float seconds), void *param);

/* Draws the program's final frame (the canvas) as a sprite of the canvas
 * size into the current target; the caller sets viewport and projection. */
EXPORT void vyn_render_main_texture(void);
/* The same, keeping the target's alpha (preview and studio-mode views). */
EXPORT void vyn_render_main_texture_src_color_only(void);
EXPORT gs_texture_t *vyn_get_main_texture(void);

/* Draws the source's current video into the current viewport and
 * projection (graphics thread, inside a draw, render or tick callback). */
EXPORT void vyn_source_video_render(vyn_source_t *source);

/* Drawing of a video filter, from its own video_render (called from
 * anywhere else they draw nothing, with one warning). begin gives the frame
 * of what the filter applies to (vyn_filter_get_target, with the filters
 * before it) at that size, drawn then or already drawn by the engine; false
 * when there is nothing to draw, and end is then not called. end draws the
 * frame with the effect's "Draw" technique, its "image" set to the frame, at
 * width x height. The frame holds colours premultiplied by alpha, and the
 * effect gives premultiplied colours back. */
EXPORT bool vyn_source_process_filter_begin(vyn_source_t *filter);
EXPORT void vyn_source_process_filter_end(vyn_source_t *filter, gs_effect_t *effect, uint32_t width, uint32_t height);
/* Draws what the filter applies to unchanged, for a filter that has nothing
 * to do this frame. */
EXPORT void vyn_source_skip_video_filter(vyn_source_t *filter);

/* Drawing of a transition type that draws itself, from its video_render
 * (graphics thread): idle, the transition shows source A; a transition of
 * fixed duration 0 (a cut) shows B at once. Otherwise `callback` gets the
 * type's data, the frames of both sides at the canvas size (null for a side
 * that shows nothing), the transition's time from 0 to 1 and the canvas
 * size, and draws. Transition types without drawing of their own cross-fade. */
typedef void (*vyn_transition_video_render_callback_t)(void *data, gs_texture_t *a, gs_texture_t *b, float t,
                                                       uint32_t cx, uint32_t cy);
EXPORT void vyn_transition_video_render(vyn_source_t *transition, vyn_transition_video_render_callback_t callback);

/* ------------------------------------------------------------------------- */
/* Displays                                                                  */

/* A display bound to a native window. Null when the swap chain cannot be
 * made (the window is not ready); the caller tries again later.
 * background_color is 0xAABBGGRR. */
EXPORT vyn_display_t *vyn_display_create(const struct gs_init_data *graphics_data, uint32_t background_color);
/* Accepts null; waits for a draw of this display in progress. */
EXPORT void vyn_display_destroy(vyn_display_t *display);
/* Device pixels; applied before the next draw. */
EXPORT void vyn_display_resize(vyn_display_t *display, uint32_t cx, uint32_t cy);
EXPORT void vyn_display_update_color_space(vyn_display_t *display);
EXPORT void vyn_display_set_background_color(vyn_display_t *display, uint32_t color);
EXPORT void vyn_display_set_enabled(vyn_display_t *display, bool enable);
EXPORT bool vyn_display_enabled(vyn_display_t *display);
EXPORT void vyn_display_size(vyn_display_t *display, uint32_t *width, uint32_t *height);
/* Called every frame on the graphics thread with the display's size, the
 * display's swap chain loaded and cleared, an orthographic projection of
 * one unit per pixel and the viewport on the whole display. */
EXPORT void vyn_display_add_draw_callback(vyn_display_t *display, void (*draw)(void *param, uint32_t cx, uint32_t cy),
                                          void *param);
EXPORT void vyn_display_remove_draw_callback(vyn_display_t *display,
                                             void (*draw)(void *param, uint32_t cx, uint32_t cy), void *param);

/* ------------------------------------------------------------------------- */
/* Views                                                                     */

EXPORT vyn_view_t *vyn_view_create(void);
/* Accepts null; removes the view from rendering first. */
EXPORT void vyn_view_destroy(vyn_view_t *view);
/* Adds the view to rendering (its channel 0 drawn into its own frame every
 * frame at the canvas size) and answers its video; null when video is not
 * set up. */
EXPORT video_t *vyn_view_add(vyn_view_t *view);
EXPORT void vyn_view_remove(vyn_view_t *view);
/* Channels 0-63; null clears. The view holds a reference. */
EXPORT void vyn_view_set_source(vyn_view_t *view, uint32_t channel, vyn_source_t *source);
/* New reference, or null. */
EXPORT vyn_source_t *vyn_view_get_source(vyn_view_t *view, uint32_t channel);
/* The view's last frame (canvas size), or null; graphics context only. */
EXPORT gs_texture_t *vyn_view_get_texture(vyn_view_t *view);

#ifdef __cplusplus
}
#endif
