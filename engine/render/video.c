/* The video reset and the graphics thread: every frame runs the tick
 * callbacks, renders output channel 0 into the canvas, runs the main render
 * callbacks, scales the canvas to the output size, renders the views and
 * draws the displays. */

#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "../graphics/graphics-internal.h"
#include "../graphics/vec4.h"
#include "../util/bmem.h"
#include "../core/vyn-core.h"
#include "../core/vyn-test.h"
#include "callback-list.h"
#include "render-internal.h"

#define NUM_BASE_EFFECTS 10
/* The canvas and the scaled output of the video before, or of the two
 * videos before when each had only a canvas. */
#define SPARE_TARGETS 2

static const char *const base_effect_files[NUM_BASE_EFFECTS] = {
    [VYN_EFFECT_DEFAULT] = "effects/default.effect",
    [VYN_EFFECT_OPAQUE] = "effects/opaque.effect",
    [VYN_EFFECT_SOLID] = "effects/solid.effect",
    [VYN_EFFECT_REPEAT] = "effects/repeat.effect",
};

/* Locks, in the order they may be taken: reset_mutex, then the graphics
 * context, then info_mutex. The graphics thread never takes reset_mutex: a
 * reset holds it while it waits for that thread to end. info_mutex guards
 * only the copy of the settings that other threads read, and nothing is
 * called while it is held. */
static struct {
    pthread_mutex_t reset_mutex;
    pthread_mutex_t info_mutex;
    graphics_t *graphics;
    char *module;
    struct vyn_video_info info;
    bool initialized;
    struct video_output main_video;

    gs_texrender_t *canvas;
    gs_texrender_t *output;
    /* Frame targets of earlier videos, for a reset to take again. */
    gs_texrender_t *spare_targets[SPARE_TARGETS];
    gs_effect_t *effects[NUM_BASE_EFFECTS];

    struct callback_list main_callbacks;
    struct callback_list tick_callbacks;

    pthread_t thread;
    bool thread_running;
    /* Counts the graphics threads started: frames asked of one are not
     * waited for from the next. */
    uint64_t thread_runs;
    pthread_mutex_t frame_mutex;
    pthread_cond_t frame_cond;
    bool stop;
    /* Set (atomically) when the graphics thread is to stop: the frame it is
     * drawing ends at its next pause, unfinished. */
    bool end_frame;
    bool manual;
    uint64_t frames_requested;
    uint64_t frames_done;

    /* Written by the graphics thread, read from any thread (atomically). */
    uint64_t frame_time_ns;
    uint64_t interval_ns;
    uint32_t total_frames;
    uint32_t lagged_frames;
    uint64_t frame_render_ns_total;
} video;

static pthread_once_t video_once = PTHREAD_ONCE_INIT;

static void video_state_init(void)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&video.reset_mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    pthread_mutex_init(&video.info_mutex, NULL);

    pthread_condattr_t cattr;
    pthread_condattr_init(&cattr);
    pthread_condattr_setclock(&cattr, CLOCK_MONOTONIC);
    pthread_cond_init(&video.frame_cond, &cattr);
    pthread_condattr_destroy(&cattr);
    pthread_mutex_init(&video.frame_mutex, NULL);

    callback_list_init(&video.main_callbacks);
    callback_list_init(&video.tick_callbacks);
    vyn_video_frames_init(&video.main_video);
}

static void video_init_once(void)
{
    pthread_once(&video_once, video_state_init);
}

static uint64_t now_ns(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000000ULL + (uint64_t)ts.tv_nsec;
}

static uint32_t load_u32(const uint32_t *value)
{
    return __atomic_load_n(value, __ATOMIC_RELAXED);
}

static uint64_t load_u64(const uint64_t *value)
{
    return __atomic_load_n(value, __ATOMIC_RELAXED);
}

static void add_u32(uint32_t *value, uint32_t n)
{
    __atomic_fetch_add(value, n, __ATOMIC_RELAXED);
}

static void add_u64(uint64_t *value, uint64_t n)
{
    __atomic_fetch_add(value, n, __ATOMIC_RELAXED);
}

static void store_u64(uint64_t *value, uint64_t n)
{
    __atomic_store_n(value, n, __ATOMIC_RELAXED);
}

/* The settings and whether video is up, as other threads see them. */
static void publish_info(bool initialized)
{
    pthread_mutex_lock(&video.info_mutex);
    video.initialized = initialized;
    pthread_mutex_unlock(&video.info_mutex);
}

static struct timespec to_timespec(uint64_t ns)
{
    struct timespec ts = {.tv_sec = (time_t)(ns / 1000000000ULL), .tv_nsec = (long)(ns % 1000000000ULL)};
    return ts;
}

/* ------------------------------------------------------------------------- */
/* A frame                                                                   */

static void call_tick(void *func, void *param, void *data)
{
    ((void (*)(void *, float))func)(param, *(float *)data);
}

static void call_draw(void *func, void *param, void *data)
{
    const uint32_t *size = data;
    ((void (*)(void *, uint32_t, uint32_t))func)(param, size[0], size[1]);
}

static void draw_texture(gs_texture_t *tex, uint32_t cx, uint32_t cy)
{
    gs_effect_t *effect = video.effects[VYN_EFFECT_DEFAULT];
    if (!tex || !effect)
        return;
    gs_eparam_t *image = gs_effect_get_param_by_name(effect, "image");
    gs_effect_set_texture(image, tex);
    while (gs_effect_loop(effect, "Draw"))
        gs_draw_sprite(tex, 0, cx, cy);
}

/* The canvas is opaque: black goes behind what the sources drew, where
 * they left it transparent. (Clearing to transparent black is the fast
 * clear of software drivers; clearing to opaque black is not.) */
static void fill_behind(uint32_t cx, uint32_t cy)
{
    gs_effect_t *solid = vyn_get_base_effect(VYN_EFFECT_SOLID);
    if (!solid)
        return;
    struct vec4 black;
    vec4_set(&black, 0.0f, 0.0f, 0.0f, 1.0f);
    gs_effect_set_vec4(gs_effect_get_param_by_name(solid, "color"), &black);
    gs_blend_state_push();
    gs_enable_blending(true);
    gs_blend_function_separate(GS_BLEND_INVDSTALPHA, GS_BLEND_ONE, GS_BLEND_INVDSTALPHA, GS_BLEND_ONE);
    while (gs_effect_loop(solid, "Solid"))
        gs_draw_sprite(NULL, 0, cx, cy);
    gs_blend_state_pop();
}

/* The graphics thread's own drawing of the canvas, which may pause to let
 * other threads have the context (vyn_render_pause). Not while it draws a
 * view or a display: their list locks are held then, and a thread inside
 * the context may take them. */
static __thread bool pausing_allowed = false;
/* The frame drawn ended at a pause, unfinished: it is not shown. */
static __thread bool frame_ended = false;

static bool frame_to_end(void)
{
    if (!frame_ended && __atomic_load_n(&video.end_frame, __ATOMIC_ACQUIRE))
        frame_ended = true;
    return frame_ended;
}

/* The device carries out the commands it is given in its own time, and a
 * command that needs what came before (a frame read as a texture, a full
 * command queue) waits for it inside the driver, with the context held and
 * every thread that asks for it waiting too: a canvas of many large sources
 * kept the program's thread out for the whole frame. So while it draws the
 * canvas the graphics thread keeps the device close behind: at a pause, once
 * it has given the device a few milliseconds of commands since its last
 * fence, it sets another and waits for the one before, handing the context
 * over while it waits. A device that keeps up passes each fence at once. */
#define PACE_NS 4000000ULL
#define FENCE_POLL_NS 1000000ULL

static __thread gs_fence_t *pending_fence = NULL;
static __thread uint64_t fence_set_at = 0;

static void wait_for_device(gs_fence_t *fence)
{
    while (!gs_fence_passed(fence, FENCE_POLL_NS) && !frame_to_end())
        gs_hand_over_context();
}

/* With `all`, waits for every command given so far. */
static void keep_device_close(bool all)
{
    if (!all && now_ns() - fence_set_at < PACE_NS)
        return;
    gs_fence_t *earlier = pending_fence;
    pending_fence = frame_to_end() ? NULL : gs_fence_create();
    if (earlier) {
        wait_for_device(earlier);
        gs_fence_destroy(earlier);
    }
    if (all && pending_fence) {
        wait_for_device(pending_fence);
        gs_fence_destroy(pending_fence);
        pending_fence = NULL;
    }
    fence_set_at = now_ns();
}

bool vyn_render_pause(bool catch_up)
{
    if (!pausing_allowed)
        return true;
    if (frame_to_end())
        return false;
    keep_device_close(catch_up);
    gs_hand_over_context();
    return !frame_to_end();
}

/* Draws the canvas's sources, pausing between them; what they gave the
 * device is carried out before anything reads the canvas. */
static void render_channel(vyn_source_t *source)
{
    pausing_allowed = true;
    fence_set_at = now_ns();
    vyn_render_channel_source(source);
    keep_device_close(true);
    pausing_allowed = false;
}

static void render_canvas(void)
{
    const uint32_t cx = video.info.base_width;
    const uint32_t cy = video.info.base_height;
    static const float clear_color[4] = {0.0f, 0.0f, 0.0f, 0.0f};

    gs_texrender_reset(video.canvas);
    if (!gs_texrender_begin(video.canvas, cx, cy))
        return;

    gs_clear(GS_CLEAR_COLOR, (const struct vec4 *)clear_color, 1.0f, 0);
    gs_ortho(0.0f, (float)cx, 0.0f, (float)cy, -100.0f, 100.0f);
    gs_reset_blend_state();

    vyn_source_t *source = vyn_render_get_output_source(0);
    if (source) {
        render_channel(source);
        vyn_render_release_source(source);
    }

    const uint32_t size[2] = {cx, cy};
    callback_list_call(&video.main_callbacks, call_draw, (void *)size);
    fill_behind(cx, cy);

    gs_texrender_end(video.canvas);
}

/* The frame of the main video: the canvas, scaled to the output size when
 * that differs. */
static gs_texture_t *output_texture(void)
{
    if (video.info.output_width == video.info.base_width && video.info.output_height == video.info.base_height)
        return gs_texrender_get_texture(video.canvas);
    return gs_texrender_get_texture(video.output);
}

static void render_output(void)
{
    const uint32_t ox = video.info.output_width;
    const uint32_t oy = video.info.output_height;
    if (ox == video.info.base_width && oy == video.info.base_height)
        return;

    gs_texrender_reset(video.output);
    if (!gs_texrender_begin(video.output, ox, oy))
        return;
    gs_ortho(0.0f, (float)video.info.base_width, 0.0f, (float)video.info.base_height, -100.0f, 100.0f);
    gs_blend_state_push();
    gs_blend_function(GS_BLEND_ONE, GS_BLEND_ZERO);
    draw_texture(gs_texrender_get_texture(video.canvas), video.info.base_width, video.info.base_height);
    gs_blend_state_pop();
    gs_texrender_end(video.output);
}

/* False when the frame ended unfinished: nothing of it is shown. */
static bool render_frame(float seconds)
{
    frame_ended = false;
    gs_enter_context(video.graphics);
    gs_begin_frame();
    /* Everything the engine draws is flat: no face is culled. */
    gs_set_cull_mode(GS_NEITHER);
    vyn_render_prune_targets(false);

    callback_list_call(&video.tick_callbacks, call_tick, &seconds);
    vyn_render_tick_sources(seconds);

    gs_begin_scene();
    render_canvas();
    if (frame_ended) {
        gs_end_scene();
        gs_leave_context();
        return false;
    }
    render_output();
    vyn_views_render(video.info.base_width, video.info.base_height);
    gs_end_scene();
    vyn_video_frames_capture(&video.main_video, output_texture());

    vyn_displays_render();
    gs_leave_context();

    add_u32(&video.total_frames, 1);
    return true;
}

/* Hands the frame rendered for `timestamp` to the outputs, again for each
 * frame time the loop fell behind by, and moves the canvas clock on. */
static void deliver_frame(uint64_t timestamp, uint32_t lagged, uint64_t interval, bool manual)
{
    vyn_video_frames_deliver(&video.main_video, timestamp, lagged, interval, manual);
    vyn_views_deliver(timestamp, lagged, interval, manual);
    add_u32(&video.main_video.total_frames, 1 + lagged);
    vyn_audio_canvas_advanced();
}

/* ------------------------------------------------------------------------- */
/* The graphics thread                                                       */

static void *graphics_thread(void *arg)
{
    (void)arg;
    const uint64_t interval = (uint64_t)video.info.fps_den * 1000000000ULL / video.info.fps_num;
    const float seconds = (float)interval / 1e9f;
    uint64_t next = now_ns();
    vyn_set_graphics_task_thread(true);

    pthread_mutex_lock(&video.frame_mutex);
    for (;;) {
        if (video.manual) {
            while (!video.stop && video.manual && video.frames_done >= video.frames_requested)
                pthread_cond_wait(&video.frame_cond, &video.frame_mutex);
        } else {
            struct timespec deadline = to_timespec(next);
            while (!video.stop && !video.manual) {
                int result = pthread_cond_timedwait(&video.frame_cond, &video.frame_mutex, &deadline);
                if (result == ETIMEDOUT)
                    break;
            }
        }
        if (video.stop)
            break;
        bool manual = video.manual;
        if (manual && video.frames_done >= video.frames_requested)
            continue;
        /* Set under the lock, so a change of clock sees the frame that is
         * being rendered. */
        uint64_t frame_time = manual ? load_u64(&video.frame_time_ns) + interval : next;
        store_u64(&video.frame_time_ns, frame_time);
        pthread_mutex_unlock(&video.frame_mutex);

        /* The transitions due by this frame's time end before it shows
         * them, however late it is rendered. */
        vyn_transitions_frame(frame_time);

        uint64_t start = now_ns();
        /* A frame ends unfinished only when the video stops. */
        if (!render_frame(seconds)) {
            pthread_mutex_lock(&video.frame_mutex);
            continue;
        }
        uint64_t end = now_ns();
        add_u64(&video.frame_render_ns_total, end - start);

        uint32_t lagged = 0;
        if (!manual) {
            next += interval;
            /* Frames whose time passed while rendering are not rendered:
             * the outputs get the last frame again in their place. */
            while (next + interval <= end) {
                next += interval;
                lagged++;
            }
            add_u32(&video.lagged_frames, lagged);
        } else {
            next = end;
        }
        deliver_frame(frame_time, lagged, interval, manual);

        pthread_mutex_lock(&video.frame_mutex);
        video.frames_done++;
        pthread_cond_broadcast(&video.frame_cond);
    }
    pthread_mutex_unlock(&video.frame_mutex);
    return NULL;
}

/* The canvas clock is the pumped frames' time while manual frames are on
 * and the graphics thread runs, else the monotonic clock. */
static bool pumped_locked(void)
{
    return video.manual && video.thread_running;
}

/* With frame_mutex held, after the clock may have changed from what
 * `was_pumped` says: the audio starts a new time line where the new clock
 * stands, the start of the next pumped frame or now. Until the audio has
 * mixed that time line, outputs wait for it rather than take what was
 * mixed on the old clock. */
static void canvas_clock_changed_locked(bool was_pumped)
{
    if (pumped_locked() == was_pumped)
        return;
    uint64_t origin = pumped_locked() ? load_u64(&video.frame_time_ns) + load_u64(&video.interval_ns) : now_ns();
    vyn_audio_canvas_restarted(origin);
}

/* `tell_audio` is false only at exit, when the audio may be gone. */
static void stop_thread(bool tell_audio)
{
    if (!video.thread_running)
        return;
    pthread_mutex_lock(&video.frame_mutex);
    video.stop = true;
    __atomic_store_n(&video.end_frame, true, __ATOMIC_RELEASE);
    pthread_cond_broadcast(&video.frame_cond);
    pthread_mutex_unlock(&video.frame_mutex);
    pthread_join(video.thread, NULL);
    pthread_mutex_lock(&video.frame_mutex);
    bool was_pumped = pumped_locked();
    video.thread_running = false;
    video.stop = false;
    __atomic_store_n(&video.end_frame, false, __ATOMIC_RELEASE);
    /* A frame asked for may have ended unfinished: whoever waits for it
     * stops waiting. */
    pthread_cond_broadcast(&video.frame_cond);
    if (tell_audio)
        canvas_clock_changed_locked(was_pumped);
    pthread_mutex_unlock(&video.frame_mutex);
    if (tell_audio)
        vyn_transitions_clock_changed();
}

/* The GL driver closes its displays in its own exit handler; a graphics
 * thread still drawing then calls into a closed display and takes the
 * process down on its way out. A program that exits without freeing the
 * video has its graphics thread stopped first: exit handlers run in the
 * reverse order of their registration, and this one is registered once the
 * graphics module has opened the driver. */
static void stop_thread_at_exit(void)
{
    pthread_mutex_lock(&video.reset_mutex);
    stop_thread(false);
    pthread_mutex_unlock(&video.reset_mutex);
}

static pthread_once_t stop_at_exit_once = PTHREAD_ONCE_INIT;

static void register_stop_at_exit(void)
{
    if (atexit(stop_thread_at_exit) != 0)
        blog(LOG_WARNING, "vyn_reset_video: the graphics thread cannot be stopped at exit");
}

/* ------------------------------------------------------------------------- */
/* Reset                                                                     */

/* A reset takes the frame targets it needs from those it already has where
 * their sizes fit. Making a canvas-sized target at every reset and freeing
 * the old one left a block of that size free in the C library's heap at
 * every profile switch; the small blocks the switch keeps were then carved
 * from it, and the next target had to be placed past them, so the process
 * grew by a canvas at each switch. The targets of the video before are kept
 * as well, so switching back and forth between two canvas sizes makes none
 * either. */

/* The running video's targets, then the spares. */
static void list_frame_targets(gs_texrender_t *targets[2 + SPARE_TARGETS])
{
    targets[0] = video.canvas;
    targets[1] = video.output;
    memcpy(targets + 2, video.spare_targets, sizeof(video.spare_targets));
}

/* Inside the context: a frame target of cx x cy, other than `taken`, that an
 * earlier reset made; null when there is none. */
static gs_texrender_t *kept_frame_target(uint32_t cx, uint32_t cy, const gs_texrender_t *taken)
{
    gs_texrender_t *targets[2 + SPARE_TARGETS];
    list_frame_targets(targets);
    for (size_t i = 0; i < 2 + SPARE_TARGETS; i++) {
        gs_texture_t *texture = gs_texrender_get_texture(targets[i]);
        if (targets[i] != taken && texture && gs_texture_get_width(texture) == cx &&
            gs_texture_get_height(texture) == cy)
            return targets[i];
    }
    return NULL;
}

/* Inside the context, with the graphics thread stopped: the frame targets
 * that the next video (`canvas` and `output`) does not take become the
 * spares, the newest first, while `keep`; the others are destroyed. */
static void set_frame_targets_aside(const gs_texrender_t *canvas, const gs_texrender_t *output, bool keep)
{
    gs_texrender_t *targets[2 + SPARE_TARGETS];
    list_frame_targets(targets);
    video.canvas = NULL;
    video.output = NULL;
    memset(video.spare_targets, 0, sizeof(video.spare_targets));
    size_t kept = 0;
    for (size_t i = 0; i < 2 + SPARE_TARGETS; i++) {
        if (!targets[i] || targets[i] == canvas || targets[i] == output)
            continue;
        if (keep && kept < SPARE_TARGETS && gs_texrender_get_texture(targets[i]))
            video.spare_targets[kept++] = targets[i];
        else
            gs_texrender_destroy(targets[i]);
    }
}

/* With the graphics thread stopped. The frame targets that `canvas` and
 * `output` do not take are set aside for a later reset while `keep`. */
static void free_video_objects(const gs_texrender_t *canvas, const gs_texrender_t *output, bool keep)
{
    if (!video.graphics)
        return;
    gs_enter_context(video.graphics);
    vyn_views_free_textures();
    vyn_render_prune_targets(true);
    vyn_video_frames_reset(&video.main_video);
    set_frame_targets_aside(canvas, output, keep);
    gs_leave_context();
}

static bool load_base_effects(void)
{
    for (int i = 0; i < NUM_BASE_EFFECTS; i++) {
        if (!base_effect_files[i] || video.effects[i])
            continue;
        char *path = gs_find_data_file(base_effect_files[i]);
        if (!path) {
            blog(LOG_ERROR, "vyn_reset_video: effect file '%s' not found", base_effect_files[i]);
            return false;
        }
        video.effects[i] = gs_effect_create_from_file(path, NULL);
        bfree(path);
        if (!video.effects[i])
            return false;
    }
    return true;
}

/* A frame target made at its size at once, so that a size the graphics
 * device cannot make is refused by the reset rather than met by every frame;
 * inside the graphics context. */
static gs_texrender_t *make_frame_target(uint32_t cx, uint32_t cy, const char *what)
{
    gs_texrender_t *target = gs_texrender_create(GS_RGBA, GS_ZS_NONE);
    if (!gs_texrender_begin(target, cx, cy)) {
        blog(LOG_ERROR, "vyn_reset_video: the graphics device cannot make the %s size %ux%u", what, cx, cy);
        gs_texrender_destroy(target);
        return NULL;
    }
    gs_texrender_end(target);
    return target;
}

int vyn_reset_video(struct vyn_video_info *ovi)
{
    video_init_once();
    if (!ovi) {
        blog(LOG_WARNING, "%s: null '%s' parameter", __func__, "ovi");
        return VYN_VIDEO_INVALID_PARAM;
    }
    if (!ovi->base_width || !ovi->base_height || !ovi->output_width || !ovi->output_height || !ovi->fps_num ||
        !ovi->fps_den) {
        blog(LOG_ERROR, "vyn_reset_video: invalid video parameters");
        return VYN_VIDEO_INVALID_PARAM;
    }
    /* A frame lasts at least a nanosecond: the graphics thread counts in them. */
    if ((uint64_t)ovi->fps_num > (uint64_t)ovi->fps_den * 1000000000ULL) {
        blog(LOG_ERROR, "vyn_reset_video: invalid frame rate %u/%u", ovi->fps_num, ovi->fps_den);
        return VYN_VIDEO_INVALID_PARAM;
    }
    if (vyn_test_should_fail(VYN_TEST_FAIL_RESET_VIDEO)) {
        blog(LOG_ERROR, "vyn_reset_video: the video could not be reset");
        return VYN_VIDEO_FAIL;
    }

    pthread_mutex_lock(&video.reset_mutex);
    if (vyn_video_active()) {
        pthread_mutex_unlock(&video.reset_mutex);
        blog(LOG_WARNING, "vyn_reset_video: an output uses video, video cannot be reset");
        return VYN_VIDEO_CURRENTLY_ACTIVE;
    }

    if (!video.graphics) {
        graphics_t *graphics = NULL;
        int code = gs_create(&graphics, ovi->graphics_module, ovi->adapter);
        if (code != GS_SUCCESS) {
            pthread_mutex_unlock(&video.reset_mutex);
            switch (code) {
            case GS_ERROR_MODULE_NOT_FOUND:
                return VYN_VIDEO_MODULE_NOT_FOUND;
            case GS_ERROR_MISSING_FUNCTIONALITY:
                return VYN_VIDEO_NOT_SUPPORTED;
            default:
                return VYN_VIDEO_FAIL;
            }
        }
        __atomic_store_n(&video.graphics, graphics, __ATOMIC_RELEASE);
        pthread_once(&stop_at_exit_once, register_stop_at_exit);
        bfree(video.module);
        video.module = bstrdup(ovi->graphics_module);
    }

    /* The new frames are made before the running video stops: sizes the
     * device refuses leave the video as it was. */
    gs_enter_context(video.graphics);
    gs_texrender_t *canvas = kept_frame_target(ovi->base_width, ovi->base_height, NULL);
    const bool made_canvas = !canvas;
    if (made_canvas)
        canvas = make_frame_target(ovi->base_width, ovi->base_height, "base");
    gs_texrender_t *output = NULL;
    /* an output of the base size is the canvas itself (render_output) */
    if (canvas && ovi->output_width == ovi->base_width && ovi->output_height == ovi->base_height)
        output = gs_texrender_create(GS_RGBA, GS_ZS_NONE);
    else if (canvas && !(output = kept_frame_target(ovi->output_width, ovi->output_height, canvas)))
        output = make_frame_target(ovi->output_width, ovi->output_height, "output");
    if (!output) {
        if (made_canvas)
            gs_texrender_destroy(canvas);
        gs_leave_context();
        pthread_mutex_unlock(&video.reset_mutex);
        return VYN_VIDEO_INVALID_PARAM;
    }
    gs_leave_context();

    stop_thread(true);
    free_video_objects(canvas, output, true);
    publish_info(false);

    /* Inside the context, so a thread drawing in it sees the new sizes. */
    gs_enter_context(video.graphics);
    pthread_mutex_lock(&video.info_mutex);
    video.info = *ovi;
    video.info.graphics_module = video.module;
    video.main_video.format = ovi->output_format;
    video.main_video.colorspace = ovi->colorspace;
    video.main_video.range = ovi->range;
    video.main_video.width = ovi->output_width;
    video.main_video.height = ovi->output_height;
    pthread_mutex_unlock(&video.info_mutex);
    store_u64(&video.interval_ns, (uint64_t)ovi->fps_den * 1000000000ULL / ovi->fps_num);
    video.canvas = canvas;
    video.output = output;
    bool ok = load_base_effects();
    gs_leave_context();
    if (!ok) {
        pthread_mutex_unlock(&video.reset_mutex);
        return VYN_VIDEO_FAIL;
    }

    blog(LOG_INFO,
         "video settings reset:\n\tbase resolution:   %ux%u\n\toutput resolution: %ux%u\n\tfps:               %u/%u",
         ovi->base_width, ovi->base_height, ovi->output_width, ovi->output_height, ovi->fps_num, ovi->fps_den);

    pthread_mutex_lock(&video.frame_mutex);
    video.stop = false;
    video.frames_requested = video.frames_done;
    bool was_pumped = pumped_locked();
    video.thread_runs++;
    video.thread_running = pthread_create(&video.thread, NULL, graphics_thread, NULL) == 0;
    bool running = video.thread_running;
    canvas_clock_changed_locked(was_pumped);
    pthread_mutex_unlock(&video.frame_mutex);
    if (!running) {
        blog(LOG_ERROR, "vyn_reset_video: could not start the graphics thread");
        pthread_mutex_unlock(&video.reset_mutex);
        return VYN_VIDEO_FAIL;
    }
    publish_info(true);
    pthread_mutex_unlock(&video.reset_mutex);
    vyn_transitions_clock_changed();
    return VYN_VIDEO_SUCCESS;
}

void vyn_video_free(void)
{
    video_init_once();
    pthread_mutex_lock(&video.reset_mutex);
    stop_thread(true);
    free_video_objects(NULL, NULL, false);
    publish_info(false);
    if (video.graphics) {
        graphics_t *graphics = video.graphics;
        __atomic_store_n(&video.graphics, NULL, __ATOMIC_RELEASE);
        gs_destroy(graphics);
    }
    /* Effects from files went with the subsystem. */
    memset(video.effects, 0, sizeof(video.effects));
    callback_list_clear(&video.main_callbacks);
    callback_list_clear(&video.tick_callbacks);
    bfree(video.module);
    video.module = NULL;
    pthread_mutex_unlock(&video.reset_mutex);
}

bool vyn_get_video_info(struct vyn_video_info *ovi)
{
    video_init_once();
    if (!ovi)
        return false;
    pthread_mutex_lock(&video.info_mutex);
    bool initialized = video.initialized;
    if (initialized)
        *ovi = video.info;
    pthread_mutex_unlock(&video.info_mutex);
    return initialized;
}

/* ------------------------------------------------------------------------- */
/* Frame pump                                                                */

void vyn_video_set_manual_frames(bool manual)
{
    video_init_once();
    pthread_mutex_lock(&video.frame_mutex);
    bool was_pumped = pumped_locked();
    video.manual = manual;
    video.frames_requested = video.frames_done;
    canvas_clock_changed_locked(was_pumped);
    pthread_cond_broadcast(&video.frame_cond);
    pthread_mutex_unlock(&video.frame_mutex);
}

bool vyn_video_pump_frames(uint32_t count, uint32_t timeout_ms)
{
    video_init_once();
    pthread_mutex_lock(&video.frame_mutex);
    if (!video.manual || !video.thread_running) {
        pthread_mutex_unlock(&video.frame_mutex);
        return false;
    }
    video.frames_requested = video.frames_done + count;
    const uint64_t target = video.frames_requested;
    const uint64_t run = video.thread_runs;
    pthread_cond_broadcast(&video.frame_cond);

    struct timespec deadline = to_timespec(now_ns() + (uint64_t)timeout_ms * 1000000ULL);
    while (video.frames_done < target && video.thread_running && video.thread_runs == run) {
        if (pthread_cond_timedwait(&video.frame_cond, &video.frame_mutex, &deadline) == ETIMEDOUT)
            break;
    }
    bool done = video.frames_done >= target && video.thread_runs == run;
    pthread_mutex_unlock(&video.frame_mutex);
    return done;
}

/* ------------------------------------------------------------------------- */
/* Queries                                                                   */

video_t *vyn_get_video(void)
{
    video_init_once();
    pthread_mutex_lock(&video.info_mutex);
    video_t *out = video.initialized ? &video.main_video : NULL;
    pthread_mutex_unlock(&video.info_mutex);
    return out;
}

enum video_format video_output_get_format(const video_t *out)
{
    return out ? out->format : VIDEO_FORMAT_NONE;
}

uint32_t video_output_get_width(const video_t *out)
{
    return out ? out->width : 0;
}

uint32_t video_output_get_height(const video_t *out)
{
    return out ? out->height : 0;
}

uint32_t video_output_get_total_frames(const video_t *out)
{
    return out ? load_u32(&out->total_frames) : 0;
}

uint32_t video_output_get_skipped_frames(const video_t *out)
{
    return out ? load_u32(&out->skipped_frames) : 0;
}

void vyn_test_count_frames(uint32_t rendered, uint32_t lagged, uint32_t delivered, uint32_t skipped)
{
    add_u32(&video.total_frames, rendered);
    add_u32(&video.lagged_frames, lagged);
    add_u32(&video.main_video.total_frames, delivered);
    add_u32(&video.main_video.skipped_frames, skipped);
}

size_t vyn_test_graphics_waiters(void)
{
    return gs_context_waiters(vyn_get_graphics());
}

uint32_t vyn_get_total_frames(void)
{
    return load_u32(&video.total_frames);
}

uint32_t vyn_get_lagged_frames(void)
{
    return load_u32(&video.lagged_frames);
}

uint64_t vyn_get_average_frame_time_ns(void)
{
    uint32_t frames = load_u32(&video.total_frames);
    return frames ? load_u64(&video.frame_render_ns_total) / frames : 0;
}

double vyn_get_active_fps(void)
{
    struct vyn_video_info info;
    if (!vyn_get_video_info(&info) || !info.fps_den)
        return 0.0;
    return (double)info.fps_num / (double)info.fps_den;
}

uint64_t vyn_get_video_frame_time(void)
{
    return load_u64(&video.frame_time_ns);
}

uint64_t vyn_canvas_time_ns(bool *manual)
{
    video_init_once();
    pthread_mutex_lock(&video.frame_mutex);
    bool pumped = pumped_locked();
    pthread_mutex_unlock(&video.frame_mutex);
    if (manual)
        *manual = pumped;
    if (pumped)
        return load_u64(&video.frame_time_ns) + load_u64(&video.interval_ns);
    return now_ns();
}

uint64_t vyn_get_canvas_time(void)
{
    return vyn_canvas_time_ns(NULL);
}

bool vyn_video_clock(uint64_t *frame_time, uint64_t *canvas_time)
{
    video_init_once();
    pthread_mutex_lock(&video.frame_mutex);
    const bool running = video.thread_running;
    const bool pumped = pumped_locked();
    const uint64_t frame = load_u64(&video.frame_time_ns);
    pthread_mutex_unlock(&video.frame_mutex);
    if (!running)
        return false;
    *frame_time = frame;
    *canvas_time = pumped ? frame + load_u64(&video.interval_ns) : now_ns();
    return true;
}

/* ------------------------------------------------------------------------- */
/* Graphics lock, callbacks, base effects, main texture                      */

/* Set and cleared by resets, read from any thread. */
graphics_t *vyn_get_graphics(void)
{
    return __atomic_load_n(&video.graphics, __ATOMIC_ACQUIRE);
}

void vyn_enter_graphics(void)
{
    graphics_t *graphics = vyn_get_graphics();
    if (graphics)
        gs_enter_context(graphics);
}

void vyn_leave_graphics(void)
{
    if (vyn_get_graphics())
        gs_leave_context();
}

gs_effect_t *vyn_get_base_effect(enum vyn_base_effect effect)
{
    if ((int)effect < 0 || effect >= NUM_BASE_EFFECTS)
        return NULL;
    return video.effects[effect];
}

void vyn_add_main_render_callback(void (*draw)(void *param, uint32_t cx, uint32_t cy), void *param)
{
    video_init_once();
    callback_list_add(&video.main_callbacks, (void *)draw, param);
}

void vyn_remove_main_render_callback(void (*draw)(void *param, uint32_t cx, uint32_t cy), void *param)
{
    video_init_once();
    callback_list_remove(&video.main_callbacks, (void *)draw, param);
}

void vyn_add_tick_callback(void (*tick)(void *param, float seconds), void *param)
{
    video_init_once();
    callback_list_add(&video.tick_callbacks, (void *)tick, param);
}

void vyn_remove_tick_callback(void (*tick)(void *param, float seconds), void *param)
{
    video_init_once();
    callback_list_remove(&video.tick_callbacks, (void *)tick, param);
}

gs_texture_t *vyn_get_main_texture(void)
{
    return video.canvas ? gs_texrender_get_texture(video.canvas) : NULL;
}

static void render_main_texture(enum gs_blend_type src_a, enum gs_blend_type dest_a)
{
    gs_texture_t *tex = vyn_get_main_texture();
    if (!tex)
        return;
    gs_blend_state_push();
    gs_blend_function_separate(GS_BLEND_ONE, GS_BLEND_INVSRCALPHA, src_a, dest_a);
    draw_texture(tex, video.info.base_width, video.info.base_height);
    gs_blend_state_pop();
}

void vyn_render_main_texture(void)
{
    render_main_texture(GS_BLEND_ONE, GS_BLEND_INVSRCALPHA);
}

void vyn_render_main_texture_src_color_only(void)
{
    render_main_texture(GS_BLEND_ZERO, GS_BLEND_ONE);
}
