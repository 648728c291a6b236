/* A graphics module that records every call (see graphics-recorder.h). */

#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <graphics/device-exports.h>
#include <graphics/matrix3.h>
#include <graphics/matrix4.h>
#include <graphics/shader-parser.h>
#include <util/bmem.h>

#include "graphics-recorder.h"

/* ------------------------------------------------------------------------- */
/* The record                                                                */

static pthread_mutex_t log_mutex = PTHREAD_MUTEX_INITIALIZER;
/* The record is a growable array of separately allocated lines: log_count lines are in use out of
   log_capacity slots. All three fields are read and written only while log_mutex is held, so
   render and test threads can add and read lines at the same time. */
static char **log_lines;
static size_t log_count;
static size_t log_capacity;

/* The format attribute lets the compiler check each call's arguments against its printf-style
   format string. */
static void rec(const char *format, ...) __attribute__((format(printf, 1, 2)));

/* Each call formats into a 1024-byte stack buffer before taking the lock, so formatting never
   holds other threads back. vsnprintf truncates longer text to 1023 characters. Every line is
   stored as its own strdup copy, so a line stays valid after the buffer goes out of scope. */
static void rec(const char *format, ...)
{
    char line[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);

    pthread_mutex_lock(&log_mutex);
    /* Capacity starts at 256 and doubles whenever the array is full. For example, appending the
       257th line finds count 256 equal to capacity 256 and grows the array to 512 slots. */
    if (log_count == log_capacity) {
        log_capacity = log_capacity ? log_capacity * 2 : 256;
        log_lines = realloc(log_lines, log_capacity * sizeof(char *));
    }
    log_lines[log_count++] = strdup(line);
    pthread_mutex_unlock(&log_mutex);
}

/* The count is a snapshot. Other threads may add lines as soon as the lock is released, so a
   caller reading lines up to this count sees at least those lines. */
EXPORT size_t graphics_recorder_count(void)
{
    pthread_mutex_lock(&log_mutex);
    size_t count = log_count;
    pthread_mutex_unlock(&log_mutex);
    return count;
}

/* The line is copied while the lock is held, so a concurrent clear cannot free it during the copy.
   The caller owns the returned strdup copy and must free it. An index at or past the count gives
   NULL. */
EXPORT char *graphics_recorder_line(size_t idx)
{
    pthread_mutex_lock(&log_mutex);
    char *line = idx < log_count ? strdup(log_lines[idx]) : NULL;
    pthread_mutex_unlock(&log_mutex);
    return line;
}

/* Frees every stored line and sets the count to zero. The array itself and its capacity are kept,
   so recording after a clear reuses the same slots without growing. */
EXPORT void graphics_recorder_clear(void)
{
    pthread_mutex_lock(&log_mutex);
    for (size_t i = 0; i < log_count; i++)
        free(log_lines[i]);
    log_count = 0;
    pthread_mutex_unlock(&log_mutex);
}

/* ------------------------------------------------------------------------- */
/* Objects                                                                   */

struct gs_texture {
    /* mapped holds the buffer handed out by the latest gs_texture_map. It is replaced on the next
       map and freed when the texture is destroyed. */
    enum gs_texture_type kind;
    uint32_t width, height, depth;
    enum gs_color_format format;
    uint32_t flags;
    uint8_t *mapped;
};

/* data is a zero-filled buffer of width * height * bytes per pixel, allocated at creation. Mapping
   hands out this buffer. */
struct gs_stagesurface {
    uint32_t width, height;
    enum gs_color_format format;
    uint8_t *data;
};

/* Only the creation size and format are kept, and nothing reads them back. */
struct gs_zstencil {
    uint32_t width, height;
    enum gs_zstencil_format format;
};

/* Holds a copy of the sampler description made at creation. */
struct gs_samplerstate {
    struct gs_sampler_info info;
};

/* data is owned by the buffer: gs_vertexbuffer_destroy releases it with gs_vertex_data_destroy. */
struct gs_vertex_buffer {
    struct vertex_data *data;
    uint32_t flags;
};

/* indices is owned by the buffer and freed in gs_indexbuffer_destroy. num is the index count,
   returned unchanged by the getter. */
struct gs_indexbuffer {
    enum gs_index_type type;
    void *indices;
    size_t num;
};

/* The member exists only so the type has a size to allocate. Timers measure nothing. */
struct gs_timer {
    int unused;
};

/* value is this parameter's own copy of the last value set. default_value is taken over from the
   shader parser at creation. Both are freed in gs_shader_destroy. */
struct shader_param {
    char *name;
    enum gs_shader_param_type type;
    uint8_t *value;
    size_t size;
    uint8_t *default_value;
    size_t default_size;
};

/* params has num_params entries, filled from the parsed shader's parameter list. */
struct gs_shader {
    enum gs_shader_type kind;
    struct shader_param *params;
    size_t num_params;
};

/* desc is a copy of the creation data. Its cx and cy are later overwritten by device_resize. */
struct gs_swapchain {
    struct gs_init_data desc;
};

struct gs_program {
    int unused;
};

/* The device keeps only the state that getters return or that device_draw reads: both shaders and
   the vertex buffer. It starts zeroed. device_leave_context clears swapchain, target and zstencil.
   projection_depth counts pushes minus pops and never goes below zero. */
struct gs_device {
    gs_swapchain_t *swapchain;
    gs_texture_t *target;
    gs_zstencil_t *zstencil;
    enum gs_color_space space;
    gs_shader_t *vertex_shader;
    gs_shader_t *pixel_shader;
    gs_vertbuffer_t *vertex_buffer;
    gs_indexbuffer_t *index_buffer;
    struct gs_rect viewport;
    enum gs_cull_mode cull_mode;
    bool srgb;
    int projection_depth;
};

/* Gives bits per pixel for the formats that the map and stage-surface code size their rows with.
   Every format not listed falls to 32. For example, GS_RGBA32F gives 128 bits, which is 16 bytes
   per pixel. GS_UNKNOWN gives 0, which makes a zero line size and an empty buffer. */
static uint32_t bits_per_pixel(enum gs_color_format format)
{
    switch (format) {
    case GS_A8:
    case GS_R8:
        return 8;
    case GS_R16:
    case GS_R16F:
    case GS_R8G8:
        return 16;
    case GS_RGBA16:
    case GS_RGBA16F:
    case GS_RG32F:
        return 64;
    case GS_RGBA32F:
        return 128;
    case GS_UNKNOWN:
        return 0;
    default:
        return 32;
    }
}

/* ------------------------------------------------------------------------- */
/* Device core                                                               */

EXPORT const char *device_get_name(void)
{
    return "Recorder";
}

EXPORT int device_get_type(void)
{
    return 1;
}

EXPORT const char *device_preprocessor_name(void)
{
    return "_RECORDER";
}

/* Records the adapter index and always succeeds. The device is zero-filled, so all pointers start
   NULL and the cull mode, colour space and viewport start at their zero values. */
EXPORT int device_create(gs_device_t **p_device, uint32_t adapter)
{
    rec("device_create %u", adapter);
    *p_device = bzalloc(sizeof(gs_device_t));
    return GS_SUCCESS;
}

/* A null device returns without adding a line to the record. */
EXPORT void device_destroy(gs_device_t *device)
{
    if (!device)
        return;
    rec("device_destroy");
    bfree(device);
}

/* Entering only records the call. Leaving also drops the swapchain, render target and depth
   target, so after re-entry the getters return NULL and the width and height return 0 until they
   are set again. */
EXPORT void device_enter_context(gs_device_t *device)
{
    (void)device;
    rec("device_enter_context");
}

EXPORT void device_leave_context(gs_device_t *device)
{
    rec("device_leave_context");
    device->swapchain = NULL;
    device->target = NULL;
    device->zstencil = NULL;
}

EXPORT void *device_get_device_obj(gs_device_t *device)
{
    return device;
}

/* The frame and scene steps only append their names, which lets tests check the order in which the
   engine calls them. */
EXPORT void device_begin_frame(gs_device_t *device)
{
    (void)device;
    rec("device_begin_frame");
}

EXPORT void device_begin_scene(gs_device_t *device)
{
    (void)device;
    rec("device_begin_scene");
}

EXPORT void device_end_scene(gs_device_t *device)
{
    (void)device;
    rec("device_end_scene");
}

/* This call keeps no state and leaves no line in the record. */
EXPORT void device_load_default_samplerstate(gs_device_t *device, bool b_3d, int unit)
{
    (void)device;
    (void)b_3d;
    (void)unit;
}

EXPORT void device_flush(gs_device_t *device)
{
    (void)device;
    rec("device_flush");
}

/* Always ready, so the engine never has to wait before presenting. */
EXPORT bool device_is_present_ready(gs_device_t *device)
{
    (void)device;
    return true;
}

EXPORT bool device_is_monitor_hdr(gs_device_t *device, void *monitor)
{
    (void)device;
    (void)monitor;
    return false;
}

/* Only the marker name is recorded. The colour is ignored. */
EXPORT void device_debug_marker_begin(gs_device_t *device, const char *markername, const float color[4])
{
    (void)device;
    (void)color;
    rec("device_debug_marker_begin %s", markername);
}

EXPORT void device_debug_marker_end(gs_device_t *device)
{
    (void)device;
    rec("device_debug_marker_end");
}

/* The timer is a zeroed placeholder. gs_timer_get_data always succeeds with 0 ticks. */
EXPORT gs_timer_t *device_timer_create(gs_device_t *device)
{
    (void)device;
    return bzalloc(sizeof(gs_timer_t));
}

/* Returns NULL. The range functions below ignore their argument, so they also accept this NULL. */
EXPORT gs_timer_range_t *device_timer_range_create(gs_device_t *device)
{
    (void)device;
    return NULL;
}

EXPORT void gs_timer_destroy(gs_timer_t *timer)
{
    bfree(timer);
}

EXPORT void gs_timer_begin(gs_timer_t *timer)
{
    (void)timer;
}

EXPORT void gs_timer_end(gs_timer_t *timer)
{
    (void)timer;
}

/* Always succeeds and always reports zero ticks. */
EXPORT bool gs_timer_get_data(gs_timer_t *timer, uint64_t *ticks)
{
    (void)timer;
    *ticks = 0;
    return true;
}

/* Fences: the recorder carries out each command as it is given, so a fence
 * has passed at once, unless a test holds them (graphics_recorder_hold_fences)
 * as a device far behind the commands would. */
struct gs_fence {
    /* The member exists only to give the type a size. All fence state is held in the shared
       globals below. */
    int unused;
};

/* fences_held is set by tests. fence_waits counts the calls to gs_fence_passed that found fences
   held. Both are guarded by fence_mutex, and fence_released wakes threads blocked in
   gs_fence_passed. */
static pthread_mutex_t fence_mutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t fence_released = PTHREAD_COND_INITIALIZER;
static bool fences_held;
static size_t fence_waits;

/* The broadcast wakes every waiter. When hold is false, waiters see the release and return true.
   When hold is true, they loop and wait again until their deadline. */
EXPORT void graphics_recorder_hold_fences(bool hold)
{
    pthread_mutex_lock(&fence_mutex);
    fences_held = hold;
    pthread_cond_broadcast(&fence_released);
    pthread_mutex_unlock(&fence_mutex);
}

/* Nothing in this file resets this counter, so tests compare its value before and after the calls
   they make. */
EXPORT size_t graphics_recorder_fence_waits(void)
{
    pthread_mutex_lock(&fence_mutex);
    size_t waits = fence_waits;
    pthread_mutex_unlock(&fence_mutex);
    return waits;
}

/* Each fence only records its creation. Whether a fence has passed depends solely on the shared
   held flag. */
EXPORT gs_fence_t *device_fence_create(gs_device_t *device)
{
    (void)device;
    rec("device_fence_create");
    return bzalloc(sizeof(gs_fence_t));
}

/* pthread_cond_timedwait takes an absolute CLOCK_REALTIME deadline, so the timeout is added to the
   current time and any carry moves into the seconds. For example, tv_nsec 900,000,000 plus a
   250,000,000 ns timeout gives 1,150,000,000, so the seconds go up by 1 and tv_nsec becomes
   150,000,000. */
EXPORT bool gs_fence_passed(gs_fence_t *fence, uint64_t timeout_ns)
{
    (void)fence;
    struct timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    uint64_t ns = (uint64_t)deadline.tv_nsec + timeout_ns;
    deadline.tv_sec += (time_t)(ns / 1000000000ULL);
    deadline.tv_nsec = (long)(ns % 1000000000ULL);

    pthread_mutex_lock(&fence_mutex);
    /* A call counts as one wait however many times it wakes. A call made while fences are not held
       counts nothing and returns true. */
    if (fences_held)
        fence_waits++;
    /* The loop tolerates wakeups in which fences are still held. A nonzero return, which includes
       the deadline passing, ends the wait. A timeout of 0 therefore fails at once while fences are
       held. */
    while (fences_held) {
        if (pthread_cond_timedwait(&fence_released, &fence_mutex, &deadline) != 0)
            break;
    }
    /* The result is the held state when the wait ends, so a release that arrives just at the
       deadline still counts as passed. */
    bool passed = !fences_held;
    pthread_mutex_unlock(&fence_mutex);
    return passed;
}

EXPORT void gs_fence_destroy(gs_fence_t *fence)
{
    bfree(fence);
}

EXPORT void gs_timer_range_destroy(gs_timer_range_t *range)
{
    (void)range;
}

EXPORT void gs_timer_range_begin(gs_timer_range_t *range)
{
    (void)range;
}

EXPORT void gs_timer_range_end(gs_timer_range_t *range)
{
    (void)range;
}

/* Never disjoint, with a frequency of 1,000,000,000 ticks per second, which is a nanosecond scale. */
EXPORT bool gs_timer_range_get_data(gs_timer_range_t *range, bool *disjoint, uint64_t *frequency)
{
    (void)range;
    *disjoint = false;
    *frequency = 1000000000;
    return true;
}

/* ------------------------------------------------------------------------- */
/* Render state and drawing                                                  */

EXPORT void device_set_render_target(gs_device_t *device, gs_texture_t *tex, gs_zstencil_t *zstencil)
{
    /* A plain target change resets the colour space to GS_CS_SRGB. The variant below stores the
       colour space it is given instead. */
    rec("device_set_render_target %s", tex ? "texture" : "null");
    device->target = tex;
    device->zstencil = zstencil;
    device->space = GS_CS_SRGB;
}

EXPORT void device_set_render_target_with_color_space(gs_device_t *device, gs_texture_t *tex, gs_zstencil_t *zstencil,
                                                      enum gs_color_space space)
{
    rec("device_set_render_target_with_color_space %s %d", tex ? "texture" : "null", (int)space);
    device->target = tex;
    device->zstencil = zstencil;
    device->space = space;
}

EXPORT void device_set_cube_render_target(gs_device_t *device, gs_texture_t *cubetex, int side, gs_zstencil_t *zstencil)
{
    /* Only the side is recorded. The whole cube texture becomes the target, and the colour space
       keeps its earlier value. */
    rec("device_set_cube_render_target %d", side);
    device->target = cubetex;
    device->zstencil = zstencil;
}

/* The getters return exactly what the last set or load call stored, including NULL after leaving
   the context. */
EXPORT gs_texture_t *device_get_render_target(const gs_device_t *device)
{
    return device->target;
}

EXPORT gs_zstencil_t *device_get_zstencil_target(const gs_device_t *device)
{
    return device->zstencil;
}

EXPORT enum gs_color_space device_get_color_space(gs_device_t *device)
{
    return device->space;
}

/* The flag is stored and returned by the getter below, and is not used anywhere else. */
EXPORT void device_enable_framebuffer_srgb(gs_device_t *device, bool enable)
{
    device->srgb = enable;
    rec("device_enable_framebuffer_srgb %d", enable);
}

EXPORT bool device_framebuffer_srgb_enabled(gs_device_t *device)
{
    return device->srgb;
}

EXPORT void device_set_cull_mode(gs_device_t *device, enum gs_cull_mode mode)
{
    device->cull_mode = mode;
    rec("device_set_cull_mode %d", (int)mode);
}

EXPORT enum gs_cull_mode device_get_cull_mode(const gs_device_t *device)
{
    return device->cull_mode;
}

/* Blending, depth, stencil and colour-mask calls are only recorded. No state is kept, so these
   settings show up only as lines in the record. */
EXPORT void device_enable_blending(gs_device_t *device, bool enable)
{
    (void)device;
    rec("device_enable_blending %d", enable);
}

EXPORT void device_enable_depth_test(gs_device_t *device, bool enable)
{
    (void)device;
    rec("device_enable_depth_test %d", enable);
}

EXPORT void device_enable_stencil_test(gs_device_t *device, bool enable)
{
    (void)device;
    rec("device_enable_stencil_test %d", enable);
}

EXPORT void device_enable_stencil_write(gs_device_t *device, bool enable)
{
    (void)device;
    rec("device_enable_stencil_write %d", enable);
}

EXPORT void device_enable_color(gs_device_t *device, bool red, bool green, bool blue, bool alpha)
{
    (void)device;
    rec("device_enable_color %d %d %d %d", red, green, blue, alpha);
}

EXPORT void device_blend_function(gs_device_t *device, enum gs_blend_type src, enum gs_blend_type dest)
{
    (void)device;
    rec("device_blend_function %d %d", (int)src, (int)dest);
}

EXPORT void device_blend_function_separate(gs_device_t *device, enum gs_blend_type src_c, enum gs_blend_type dest_c,
                                           enum gs_blend_type src_a, enum gs_blend_type dest_a)
{
    (void)device;
    rec("device_blend_function_separate %d %d %d %d", (int)src_c, (int)dest_c, (int)src_a, (int)dest_a);
}

EXPORT void device_blend_op(gs_device_t *device, enum gs_blend_op_type op)
{
    (void)device;
    rec("device_blend_op %d", (int)op);
}

EXPORT void device_depth_function(gs_device_t *device, enum gs_depth_test test)
{
    (void)device;
    rec("device_depth_function %d", (int)test);
}

EXPORT void device_stencil_function(gs_device_t *device, enum gs_stencil_side side, enum gs_depth_test test)
{
    (void)device;
    rec("device_stencil_function %d %d", (int)side, (int)test);
}

EXPORT void device_stencil_op(gs_device_t *device, enum gs_stencil_side side, enum gs_stencil_op_type fail,
                              enum gs_stencil_op_type zfail, enum gs_stencil_op_type zpass)
{
    (void)device;
    rec("device_stencil_op %d %d %d %d", (int)side, (int)fail, (int)zfail, (int)zpass);
}

EXPORT void device_set_viewport(gs_device_t *device, int x, int y, int width, int height)
{
    /* The viewport is stored, so device_get_viewport returns the last rectangle set. Before any
       set call, it returns the zeroed rectangle. */
    rec("device_set_viewport %d %d %d %d", x, y, width, height);
    device->viewport.x = x;
    device->viewport.y = y;
    device->viewport.cx = width;
    device->viewport.cy = height;
}

EXPORT void device_get_viewport(const gs_device_t *device, struct gs_rect *rect)
{
    *rect = device->viewport;
}

EXPORT void device_set_scissor_rect(gs_device_t *device, const struct gs_rect *rect)
{
    (void)device;
    /* A null rectangle is recorded as "null" rather than as four numbers. */
    if (rect)
        rec("device_set_scissor_rect %d %d %d %d", rect->x, rect->y, rect->cx, rect->cy);
    else
        rec("device_set_scissor_rect null");
}

EXPORT void device_ortho(gs_device_t *device, float left, float right, float top, float bottom, float znear, float zfar)
{
    (void)device;
    /* Projection values are only recorded with %g. No matrix is built or stored. */
    rec("device_ortho %g %g %g %g %g %g", left, right, top, bottom, znear, zfar);
}

EXPORT void device_frustum(gs_device_t *device, float left, float right, float top, float bottom, float znear,
                           float zfar)
{
    (void)device;
    rec("device_frustum %g %g %g %g %g %g", left, right, top, bottom, znear, zfar);
}

EXPORT void device_projection_push(gs_device_t *device)
{
    /* Push and pop only adjust a depth counter. A pop at depth zero leaves it at zero but is still
       recorded. */
    device->projection_depth++;
    rec("device_projection_push");
}

EXPORT void device_projection_pop(gs_device_t *device)
{
    if (device->projection_depth > 0)
        device->projection_depth--;
    rec("device_projection_pop");
}

EXPORT void device_clear(gs_device_t *device, uint32_t clear_flags, const struct vec4 *color, float depth,
                         uint8_t stencil)
{
    (void)device;
    /* color is read whatever clear_flags holds, so callers must pass a colour even when they are
       not clearing colour. */
    rec("device_clear %u %g %g %g %g %g %u", clear_flags, color->x, color->y, color->z, color->w, depth, stencil);
}

/* The draw line ends with the size of the loaded vertices' bounding box,
 * after the engine's current transform. */
EXPORT void device_draw(gs_device_t *device, enum gs_draw_mode draw_mode, uint32_t start_vert, uint32_t num_verts)
{
    /* A draw with either shader missing records "refused" and returns before any parameters are
       updated. */
    if (!device->vertex_shader || !device->pixel_shader) {
        rec("device_draw %d %u %u refused", (int)draw_mode, start_vert, num_verts);
        return;
    }
    /* The current effect is given the chance to pass its parameter values to the loaded shaders.
       Any set calls it makes therefore appear in the record ahead of this draw line. */
    gs_effect_t *effect = gs_get_effect();
    if (effect)
        gs_effect_update_params(effect);

    size_t verts = 0;
    float min_x = 0.0f, min_y = 0.0f, max_x = 0.0f, max_y = 0.0f;
    /* Every point in the loaded buffer is moved by the current matrix, ignoring start_vert and
       num_verts, and the x and y extents are collected. For example, a quad with corners (0,0) and
       (100,50) under a pure translation of (10,20) records "size=100x50 at=10,20". With no buffer,
       the line reads verts=0 size=0x0 at=0,0. */
    if (device->vertex_buffer) {
        struct vertex_data *data = device->vertex_buffer->data;
        struct matrix4 world;
        gs_matrix_get(&world);
        /* verts is the buffer's full point count, not num_verts. */
        verts = data->count;
        for (size_t i = 0; i < data->count; i++) {
            struct vec3 p = data->points[i];
            float x = p.x * world.x.x + p.y * world.y.x + p.z * world.z.x + world.t.x;
            float y = p.x * world.x.y + p.y * world.y.y + p.z * world.z.y + world.t.y;
            /* The first point sets all four bounds, so the box does not depend on the zero
               starting values. */
            if (i == 0 || x < min_x)
                min_x = x;
            if (i == 0 || x > max_x)
                max_x = x;
            if (i == 0 || y < min_y)
                min_y = y;
            if (i == 0 || y > max_y)
                max_y = y;
        }
    }
    rec("device_draw %d %u %u verts=%zu size=%gx%g at=%g,%g", (int)draw_mode, start_vert, num_verts, verts,
        max_x - min_x, max_y - min_y, min_x, min_y);
}

/* Only the coordinates are recorded. Neither texture is read or changed, and texture sizes are not
   checked. */
EXPORT void device_copy_texture_region(gs_device_t *device, gs_texture_t *dst, uint32_t dst_x, uint32_t dst_y,
                                       gs_texture_t *src, uint32_t src_x, uint32_t src_y, uint32_t src_w,
                                       uint32_t src_h)
{
    (void)device;
    (void)dst;
    (void)src;
    rec("device_copy_texture_region %u %u %u %u %u %u", dst_x, dst_y, src_x, src_y, src_w, src_h);
}

EXPORT void device_copy_texture(gs_device_t *device, gs_texture_t *dst, gs_texture_t *src)
{
    (void)device;
    (void)dst;
    (void)src;
    rec("device_copy_texture");
}

/* ------------------------------------------------------------------------- */
/* Shaders                                                                   */

static gs_shader_t *shader_create(enum gs_shader_type kind, const char *text, const char *file, char **error_string)
{
    /* The text is parsed with the engine's shader parser and must contain a function named main. A
       parse that succeeds without main gets an added error and fails. */
    struct shader_parser parser;
    shader_parser_init(&parser);
    bool ok = shader_parse(&parser, text, file);
    if (ok && !shader_parser_get_func(&parser, "main")) {
        error_data_add(&parser.cfp.error_list, file, 0, 0, "function 'main' not found", LEX_ERROR);
        ok = false;
    }

    gs_shader_t *shader = NULL;
    if (ok) {
        shader = bzalloc(sizeof(*shader));
        shader->kind = kind;
        /* One extra zeroed entry is allocated, so a shader without parameters still gets a
           non-empty array. */
        shader->params = bzalloc(sizeof(struct shader_param) * (parser.params.num + 1));
        shader->num_params = parser.params.num;
        for (size_t i = 0; i < parser.params.num; i++) {
            struct shader_var *var = &parser.params.array[i];
            struct shader_param *param = &shader->params[i];
            param->name = bstrdup(var->name);
            /* The parameter type comes from its type name in the shader text. */
            param->type = get_shader_param_type(var->type_name);
            /* Taken over from the parser, as a real module does. */
            param->default_value = var->default_val.array;
            param->default_size = var->default_val.num;
            var->default_val.array = NULL;
            var->default_val.num = var->default_val.capacity = 0;
        }
    }
    /* The error string is built whether or not creation succeeded. The caller owns it. */
    if (error_string)
        *error_string = error_data_buildstring(&parser.cfp.error_list);
    shader_parser_free(&parser);
    /* The kind and the outcome are recorded, so tests can see shader compiles that failed. */
    rec("device_%sshader_create %s", kind == GS_SHADER_VERTEX ? "vertex" : "pixel", shader ? "ok" : "failed");
    return shader;
}

EXPORT gs_shader_t *device_vertexshader_create(gs_device_t *device, const char *shader, const char *file,
                                               char **error_string)
{
    (void)device;
    return shader_create(GS_SHADER_VERTEX, shader, file, error_string);
}

EXPORT gs_shader_t *device_pixelshader_create(gs_device_t *device, const char *shader, const char *file,
                                              char **error_string)
{
    (void)device;
    return shader_create(GS_SHADER_PIXEL, shader, file, error_string);
}

EXPORT void gs_shader_destroy(gs_shader_t *shader)
{
    if (!shader)
        return;
    /* Each parameter's name, current value and default are freed, followed by the parameter array
       and the shader. */
    for (size_t i = 0; i < shader->num_params; i++) {
        bfree(shader->params[i].name);
        bfree(shader->params[i].value);
        bfree(shader->params[i].default_value);
    }
    bfree(shader->params);
    bfree(shader);
}

EXPORT int gs_shader_get_num_params(const gs_shader_t *shader)
{
    return (int)shader->num_params;
}

EXPORT gs_sparam_t *gs_shader_get_param_by_idx(gs_shader_t *shader, uint32_t param)
{
    /* The index is not checked. Callers keep it below gs_shader_get_num_params. */
    return &shader->params[param];
}

EXPORT gs_sparam_t *gs_shader_get_param_by_name(gs_shader_t *shader, const char *name)
{
    /* A linear search by exact name that returns the first match, or NULL when the shader declares
       no parameter with that name. */
    for (size_t i = 0; i < shader->num_params; i++) {
        if (strcmp(shader->params[i].name, name) == 0)
            return &shader->params[i];
    }
    return NULL;
}

static gs_sparam_t *param_named(const gs_shader_t *shader, const char *name)
{
    /* The const is cast away only because the lookup function takes a non-const shader. The lookup
       does not modify the shader. */
    return gs_shader_get_param_by_name((gs_shader_t *)shader, name);
}

EXPORT gs_sparam_t *gs_shader_get_viewproj_matrix(const gs_shader_t *shader)
{
    /* The matrices are found by parameter name, so a shader without ViewProj or World gives NULL. */
    return param_named(shader, "ViewProj");
}

EXPORT gs_sparam_t *gs_shader_get_world_matrix(const gs_shader_t *shader)
{
    return param_named(shader, "World");
}

EXPORT void gs_shader_get_param_info(const gs_sparam_t *param, struct gs_shader_param_info *info)
{
    info->type = param->type;
    /* info->name points into the parameter and stays valid only as long as the shader does. */
    info->name = param->name;
}

/* The stored value is replaced with a copy, and then a record line is built from the same bytes.
   Each 4-byte group is printed as an integer or a float according to the parameter type. For
   example, a vec2 of (1.5, 2) gives "gs_shader_set_val Name 1.5 2". Once fewer than 16 characters
   of the 512-byte line are left, no further values are added. */
static void set_value(gs_sparam_t *param, const void *val, size_t size)
{
    bfree(param->value);
    param->value = bmemdup(val, size);
    param->size = size;

    char line[512];
    int len = snprintf(line, sizeof(line), "gs_shader_set_val %s", param->name);
    /* The pointer is copied out with memcpy because val may not be aligned for a pointer. */
    if (param->type == GS_SHADER_PARAM_TEXTURE) {
        void *tex;
        memcpy(&tex, val, sizeof(tex));
        snprintf(line + len, sizeof(line) - (size_t)len, " %s", tex ? "texture" : "null");
    } else if (param->type == GS_SHADER_PARAM_BOOL || param->type == GS_SHADER_PARAM_INT ||
               (param->type >= GS_SHADER_PARAM_INT2 && param->type <= GS_SHADER_PARAM_INT4)) {
        /* Only whole 4-byte groups are printed, so trailing bytes of a size that is not a multiple
           of 4 do not appear in the record. */
        for (size_t i = 0; i + 4 <= size && len < (int)sizeof(line) - 16; i += 4) {
            int32_t v;
            memcpy(&v, (const uint8_t *)val + i, 4);
            len += snprintf(line + len, sizeof(line) - (size_t)len, " %d", v);
        }
    } else {
        for (size_t i = 0; i + 4 <= size && len < (int)sizeof(line) - 16; i += 4) {
            float v;
            memcpy(&v, (const uint8_t *)val + i, 4);
            len += snprintf(line + len, sizeof(line) - (size_t)len, " %g", v);
        }
    }
    rec("%s", line);
}

EXPORT void gs_shader_set_bool(gs_sparam_t *param, bool val)
{
    /* A bool is stored as a 32-bit 0 or 1, so it prints like an int. */
    int32_t v = val ? 1 : 0;
    set_value(param, &v, 4);
}

EXPORT void gs_shader_set_float(gs_sparam_t *param, float val)
{
    set_value(param, &val, 4);
}

EXPORT void gs_shader_set_int(gs_sparam_t *param, int val)
{
    set_value(param, &val, 4);
}

EXPORT void gs_shader_set_matrix3(gs_sparam_t *param, const struct matrix3 *val)
{
    struct matrix4 m;
    /* A 3x3 matrix is widened to 4x4 before storing, so its record line shows 16 floats. */
    matrix4_from_matrix3(&m, val);
    set_value(param, &m, sizeof(m));
}

EXPORT void gs_shader_set_matrix4(gs_sparam_t *param, const struct matrix4 *val)
{
    set_value(param, val, sizeof(*val));
}

EXPORT void gs_shader_set_vec2(gs_sparam_t *param, const struct vec2 *val)
{
    /* The vector setters pass 8, 12 and 16 bytes for 2, 3 and 4 floats. */
    set_value(param, val, 8);
}

EXPORT void gs_shader_set_vec3(gs_sparam_t *param, const struct vec3 *val)
{
    set_value(param, val, 12);
}

EXPORT void gs_shader_set_vec4(gs_sparam_t *param, const struct vec4 *val)
{
    set_value(param, val, 16);
}

EXPORT void gs_shader_set_texture(gs_sparam_t *param, gs_texture_t *val)
{
    /* The pointer is placed in a zeroed 16-byte value. set_value reads it back from the first
       bytes to print "texture" or "null". */
    uint8_t value[16] = {0};
    memcpy(value, &val, sizeof(val));
    set_value(param, value, sizeof(value));
}

EXPORT void gs_shader_set_val(gs_sparam_t *param, const void *val, size_t size)
{
    /* A type with expected size 0 is ignored with no record. Otherwise the size must be a whole
       multiple of the expected size. With an expected size of 16, for example, 32 bytes are
       stored, while 24 bytes record a size mismatch and leave the old value. */
    size_t expected = gs_shader_param_size(param->type);
    if (!expected)
        return;
    if (size % expected) {
        rec("gs_shader_set_val %s size mismatch %zu", param->name, size);
        return;
    }
    set_value(param, val, size);
}

EXPORT void gs_shader_set_default(gs_sparam_t *param)
{
    /* Only parameters that were parsed with a default are reset. Others keep their value, and
       nothing is recorded. */
    if (param->default_size)
        set_value(param, param->default_value, param->default_size);
}

EXPORT void gs_shader_set_next_sampler(gs_sparam_t *param, gs_samplerstate_t *sampler)
{
    (void)sampler;
    /* Only the parameter name is recorded. The sampler is not stored. */
    rec("gs_shader_set_next_sampler %s", param->name);
}

EXPORT struct gs_program *gs_program_create(gs_device_t *device)
{
    (void)device;
    return bzalloc(sizeof(struct gs_program));
}

EXPORT void gs_program_destroy(struct gs_program *program)
{
    bfree(program);
}

/* ------------------------------------------------------------------------- */
/* Textures and stage surfaces                                               */

static gs_texture_t *texture_new(enum gs_texture_type kind, uint32_t width, uint32_t height, uint32_t depth,
                                 enum gs_color_format format, uint32_t flags)
{
    /* The texture is zero-filled, so mapped starts NULL. */
    gs_texture_t *tex = bzalloc(sizeof(*tex));
    tex->kind = kind;
    tex->width = width;
    tex->height = height;
    tex->depth = depth;
    tex->format = format;
    tex->flags = flags;
    return tex;
}

EXPORT gs_texture_t *device_texture_create(gs_device_t *device, uint32_t width, uint32_t height,
                                           enum gs_color_format color_format, uint32_t levels, const uint8_t **data,
                                           uint32_t flags)
{
    (void)device;
    (void)levels;
    /* The record shows the size, the format as a number, the flags, and whether initial data was
       given. Neither the data nor the mip levels are kept. */
    rec("device_texture_create %u %u %d %u %s", width, height, (int)color_format, flags, data ? "data" : "empty");
    return texture_new(GS_TEXTURE_2D, width, height, 1, color_format, flags);
}

EXPORT gs_texture_t *device_voltexture_create(gs_device_t *device, uint32_t width, uint32_t height, uint32_t depth,
                                              enum gs_color_format color_format, uint32_t levels,
                                              const uint8_t *const *data, uint32_t flags)
{
    (void)device;
    (void)levels;
    (void)data;
    /* Volume textures are created without a record. Their getters below report 0 and GS_UNKNOWN
       whatever the creation values were. */
    return texture_new(GS_TEXTURE_3D, width, height, depth, color_format, flags);
}

EXPORT gs_texture_t *device_cubetexture_create(gs_device_t *device, uint32_t size, enum gs_color_format color_format,
                                               uint32_t levels, const uint8_t **data, uint32_t flags)
{
    (void)device;
    (void)levels;
    (void)data;
    /* A cube texture stores its edge size as both width and height. gs_cubetexture_get_size
       returns the width. */
    return texture_new(GS_TEXTURE_CUBE, size, size, 1, color_format, flags);
}

EXPORT enum gs_texture_type device_get_texture_type(const gs_texture_t *texture)
{
    return texture->kind;
}

EXPORT void gs_texture_destroy(gs_texture_t *tex)
{
    if (!tex)
        return;
    /* The size is recorded, and any buffer from an earlier map is freed along with the texture. */
    rec("gs_texture_destroy %u %u", tex->width, tex->height);
    bfree(tex->mapped);
    bfree(tex);
}

EXPORT uint32_t gs_texture_get_width(const gs_texture_t *tex)
{
    return tex->width;
}

EXPORT uint32_t gs_texture_get_height(const gs_texture_t *tex)
{
    return tex->height;
}

EXPORT enum gs_color_format gs_texture_get_color_format(const gs_texture_t *tex)
{
    return tex->format;
}

EXPORT bool gs_texture_map(gs_texture_t *tex, uint8_t **ptr, uint32_t *linesize)
{
    /* Only textures created with GS_DYNAMIC can be mapped. Each map hands out a fresh zeroed
       buffer of line size times height. For example, a 320-wide GS_RGBA texture gets a line size
       of 320 * 32 / 8 = 1280. */
    if (!(tex->flags & GS_DYNAMIC))
        return false;
    *linesize = tex->width * bits_per_pixel(tex->format) / 8;
    bfree(tex->mapped);
    tex->mapped = bzalloc((size_t)*linesize * tex->height);
    *ptr = tex->mapped;
    return true;
}

EXPORT void gs_texture_unmap(gs_texture_t *tex)
{
    /* Unmapping only records the size. The written bytes stay in the buffer until the next map or
       destroy and are not read anywhere. */
    rec("gs_texture_unmap %u %u", tex->width, tex->height);
}

EXPORT bool gs_texture_is_rect(const gs_texture_t *tex)
{
    (void)tex;
    return false;
}

EXPORT void *gs_texture_get_obj(gs_texture_t *tex)
{
    return tex;
}

EXPORT void gs_voltexture_destroy(gs_texture_t *voltex)
{
    /* Only the texture struct is freed, with no record. */
    bfree(voltex);
}

EXPORT uint32_t gs_voltexture_get_width(const gs_texture_t *voltex)
{
    (void)voltex;
    return 0;
}

EXPORT uint32_t gs_voltexture_get_height(const gs_texture_t *voltex)
{
    (void)voltex;
    return 0;
}

EXPORT uint32_t gs_voltexture_get_depth(const gs_texture_t *voltex)
{
    (void)voltex;
    return 0;
}

EXPORT enum gs_color_format gs_voltexture_get_color_format(const gs_texture_t *voltex)
{
    (void)voltex;
    return GS_UNKNOWN;
}

EXPORT void gs_cubetexture_destroy(gs_texture_t *cubetex)
{
    bfree(cubetex);
}

EXPORT uint32_t gs_cubetexture_get_size(const gs_texture_t *cubetex)
{
    return cubetex->width;
}

EXPORT enum gs_color_format gs_cubetexture_get_color_format(const gs_texture_t *cubetex)
{
    return cubetex->format;
}

EXPORT gs_stagesurf_t *device_stagesurface_create(gs_device_t *device, uint32_t width, uint32_t height,
                                                  enum gs_color_format color_format)
{
    (void)device;
    /* The buffer is width * height * bytes per pixel, zero-filled. A 320x180 GS_RGBA surface, for
       example, gets 320 * 180 * 4 = 230,400 bytes. The bits are divided by 8 before multiplying,
       so formats under 8 bits per pixel get no bytes. */
    rec("device_stagesurface_create %u %u %d", width, height, (int)color_format);
    gs_stagesurf_t *surf = bzalloc(sizeof(*surf));
    surf->width = width;
    surf->height = height;
    surf->format = color_format;
    surf->data = bzalloc((size_t)width * height * (bits_per_pixel(color_format) / 8));
    return surf;
}

EXPORT void device_stage_texture(gs_device_t *device, gs_stagesurf_t *dst, gs_texture_t *src)
{
    (void)device;
    /* Only the source size is recorded. No pixels are copied, so mapping the surface afterwards
       gives whatever its buffer already holds, which is zeroes for a new surface. */
    rec("device_stage_texture %u %u", src->width, src->height);
    (void)dst;
}

EXPORT void gs_stagesurface_destroy(gs_stagesurf_t *stagesurf)
{
    if (!stagesurf)
        return;
    rec("gs_stagesurface_destroy");
    bfree(stagesurf->data);
    bfree(stagesurf);
}

EXPORT uint32_t gs_stagesurface_get_width(const gs_stagesurf_t *stagesurf)
{
    return stagesurf->width;
}

EXPORT uint32_t gs_stagesurface_get_height(const gs_stagesurf_t *stagesurf)
{
    return stagesurf->height;
}

EXPORT enum gs_color_format gs_stagesurface_get_color_format(const gs_stagesurf_t *stagesurf)
{
    return stagesurf->format;
}

EXPORT bool gs_stagesurface_map(gs_stagesurf_t *stagesurf, uint8_t **data, uint32_t *linesize)
{
    /* Mapping always succeeds and hands out the surface's own buffer with tightly packed rows. A
       320-wide GS_RGBA surface, for example, has a line size of 1280. */
    rec("gs_stagesurface_map");
    *data = stagesurf->data;
    *linesize = stagesurf->width * (bits_per_pixel(stagesurf->format) / 8);
    return true;
}

EXPORT void gs_stagesurface_unmap(gs_stagesurf_t *stagesurf)
{
    (void)stagesurf;
    rec("gs_stagesurface_unmap");
}

/* ------------------------------------------------------------------------- */
/* Buffers                                                                   */

EXPORT gs_vertbuffer_t *device_vertexbuffer_create(gs_device_t *device, struct vertex_data *data, uint32_t flags)
{
    (void)device;
    /* The vertex count and flags are recorded. The buffer keeps the caller's vertex_data pointer
       itself and takes ownership of it. */
    rec("device_vertexbuffer_create %zu %u", data->count, flags);
    gs_vertbuffer_t *vb = bzalloc(sizeof(*vb));
    vb->data = data;
    vb->flags = flags;
    return vb;
}

EXPORT void device_load_vertexbuffer(gs_device_t *device, gs_vertbuffer_t *vertbuffer)
{
    /* device_draw measures the bounding box from this buffer. Loading NULL makes later draws
       report zero vertices. */
    device->vertex_buffer = vertbuffer;
}

EXPORT void gs_vertexbuffer_destroy(gs_vertbuffer_t *vertbuffer)
{
    if (!vertbuffer)
        return;
    gs_vertex_data_destroy(vertbuffer->data);
    bfree(vertbuffer);
}

/* Flushing does nothing. The buffer shares its vertex_data, so edits made through
   gs_vertexbuffer_get_data are already seen by the next draw. */
EXPORT void gs_vertexbuffer_flush(gs_vertbuffer_t *vertbuffer)
{
    (void)vertbuffer;
}

EXPORT void gs_vertexbuffer_flush_direct(gs_vertbuffer_t *vertbuffer, const struct vertex_data *data)
{
    (void)vertbuffer;
    (void)data;
}

EXPORT struct vertex_data *gs_vertexbuffer_get_data(const gs_vertbuffer_t *vertbuffer)
{
    /* Only dynamic buffers hand out their data for editing. Others give NULL. */
    return (vertbuffer->flags & GS_DYNAMIC) ? vertbuffer->data : NULL;
}

EXPORT gs_indexbuffer_t *device_indexbuffer_create(gs_device_t *device, enum gs_index_type type, void *indices,
                                                   size_t num, uint32_t flags)
{
    (void)device;
    (void)flags;
    /* The buffer takes ownership of the index array without recording anything. */
    gs_indexbuffer_t *ib = bzalloc(sizeof(*ib));
    ib->type = type;
    ib->indices = indices;
    ib->num = num;
    return ib;
}

EXPORT void device_load_indexbuffer(gs_device_t *device, gs_indexbuffer_t *indexbuffer)
{
    device->index_buffer = indexbuffer;
}

EXPORT void gs_indexbuffer_destroy(gs_indexbuffer_t *indexbuffer)
{
    if (!indexbuffer)
        return;
    /* The index array is freed here, so callers must not free it themselves after creating the
       buffer. */
    bfree(indexbuffer->indices);
    bfree(indexbuffer);
}

EXPORT void gs_indexbuffer_flush(gs_indexbuffer_t *indexbuffer)
{
    (void)indexbuffer;
}

EXPORT void gs_indexbuffer_flush_direct(gs_indexbuffer_t *indexbuffer, const void *data)
{
    (void)indexbuffer;
    (void)data;
}

EXPORT void *gs_indexbuffer_get_data(const gs_indexbuffer_t *indexbuffer)
{
    return indexbuffer->indices;
}

EXPORT size_t gs_indexbuffer_get_num_indices(const gs_indexbuffer_t *indexbuffer)
{
    return indexbuffer->num;
}

EXPORT enum gs_index_type gs_indexbuffer_get_type(const gs_indexbuffer_t *indexbuffer)
{
    return indexbuffer->type;
}

EXPORT gs_zstencil_t *device_zstencil_create(gs_device_t *device, uint32_t width, uint32_t height,
                                             enum gs_zstencil_format format)
{
    (void)device;
    /* Depth-stencil targets are created without a record and are used only as stored pointers. */
    gs_zstencil_t *zs = bzalloc(sizeof(*zs));
    zs->width = width;
    zs->height = height;
    zs->format = format;
    return zs;
}

EXPORT void gs_zstencil_destroy(gs_zstencil_t *zstencil)
{
    bfree(zstencil);
}

/* ------------------------------------------------------------------------- */
/* Swap chains                                                               */

EXPORT gs_swapchain_t *device_swapchain_create(gs_device_t *device, const struct gs_init_data *data)
{
    (void)device;
    /* A swapchain without a window view is refused with NULL. Otherwise the recorder records its
       size and keeps a copy of the creation data. */
    if (!data->window.view) {
        rec("device_swapchain_create refused");
        return NULL;
    }
    rec("device_swapchain_create %u %u", data->cx, data->cy);
    gs_swapchain_t *swap = bzalloc(sizeof(*swap));
    swap->desc = *data;
    return swap;
}

EXPORT void gs_swapchain_destroy(gs_swapchain_t *swapchain)
{
    if (!swapchain)
        return;
    rec("gs_swapchain_destroy");
    bfree(swapchain);
}

EXPORT void device_load_swapchain(gs_device_t *device, gs_swapchain_t *swapchain)
{
    /* Loading a swapchain also clears the render target, so device_get_render_target returns NULL
       until a target is set again. */
    rec("device_load_swapchain %s", swapchain ? "swapchain" : "null");
    device->swapchain = swapchain;
    device->target = NULL;
}

EXPORT void device_resize(gs_device_t *device, uint32_t cx, uint32_t cy)
{
    /* A resize is always recorded, but it changes the stored size only when a swapchain is loaded. */
    rec("device_resize %u %u", cx, cy);
    if (device->swapchain) {
        device->swapchain->desc.cx = cx;
        device->swapchain->desc.cy = cy;
    }
}

/* With no swapchain loaded, the width and height are both 0. */
EXPORT void device_get_size(const gs_device_t *device, uint32_t *cx, uint32_t *cy)
{
    *cx = device->swapchain ? device->swapchain->desc.cx : 0;
    *cy = device->swapchain ? device->swapchain->desc.cy : 0;
}

EXPORT uint32_t device_get_width(const gs_device_t *device)
{
    return device->swapchain ? device->swapchain->desc.cx : 0;
}

EXPORT uint32_t device_get_height(const gs_device_t *device)
{
    return device->swapchain ? device->swapchain->desc.cy : 0;
}

EXPORT void device_update_color_space(gs_device_t *device)
{
    (void)device;
    rec("device_update_color_space");
}

EXPORT void device_present(gs_device_t *device)
{
    (void)device;
    rec("device_present");
}

/* Shared textures are unavailable. Opening one from a surface or a handle gives NULL, and a rebind
   gives false. */
EXPORT bool device_shared_texture_available(void)
{
    return false;
}

EXPORT gs_texture_t *device_texture_create_from_iosurface(gs_device_t *device, void *iosurf)
{
    (void)device;
    (void)iosurf;
    return NULL;
}

EXPORT gs_texture_t *device_texture_open_shared(gs_device_t *device, uint32_t handle)
{
    (void)device;
    (void)handle;
    return NULL;
}

EXPORT bool gs_texture_rebind_iosurface(gs_texture_t *texture, void *iosurf)
{
    (void)texture;
    (void)iosurf;
    return false;
}

/* ------------------------------------------------------------------------- */
/* Samplers and units                                                        */

EXPORT gs_samplerstate_t *device_samplerstate_create(gs_device_t *device, const struct gs_sampler_info *info)
{
    (void)device;
    /* The sampler keeps a copy of the description. Loading it records only the unit. */
    gs_samplerstate_t *ss = bzalloc(sizeof(*ss));
    ss->info = *info;
    return ss;
}

EXPORT void gs_samplerstate_destroy(gs_samplerstate_t *samplerstate)
{
    bfree(samplerstate);
}

EXPORT void device_load_samplerstate(gs_device_t *device, gs_samplerstate_t *samplerstate, int unit)
{
    (void)device;
    (void)samplerstate;
    rec("device_load_samplerstate %d", unit);
}

EXPORT void device_load_texture(gs_device_t *device, gs_texture_t *tex, int unit)
{
    (void)device;
    /* Only whether a texture was given and the unit are recorded. The texture is not bound or
       stored. */
    rec("device_load_texture %s %d", tex ? "texture" : "null", unit);
}

EXPORT void device_load_texture_srgb(gs_device_t *device, gs_texture_t *tex, int unit)
{
    (void)device;
    rec("device_load_texture_srgb %s %d", tex ? "texture" : "null", unit);
}

EXPORT void device_load_vertexshader(gs_device_t *device, gs_shader_t *vertshader)
{
    /* The shaders loaded here are what device_draw checks: a draw is refused until both are
       non-null. */
    device->vertex_shader = vertshader;
}

EXPORT void device_load_pixelshader(gs_device_t *device, gs_shader_t *pixelshader)
{
    device->pixel_shader = pixelshader;
}

EXPORT gs_shader_t *device_get_vertex_shader(const gs_device_t *device)
{
    return device->vertex_shader;
}

EXPORT gs_shader_t *device_get_pixel_shader(const gs_device_t *device)
{
    return device->pixel_shader;
}
