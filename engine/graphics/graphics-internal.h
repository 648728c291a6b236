#pragma once

/* Private state of the graphics subsystem; never included outside
 * engine/graphics and engine/render. */

#include <pthread.h>

#include "../util/base.h"
#include "device-exports.h"
#include "matrix4.h"

#ifdef __cplusplus
extern "C" {
#endif

struct gs_blend_state {
    bool enabled;
    enum gs_blend_type src_c;
    enum gs_blend_type dest_c;
    enum gs_blend_type src_a;
    enum gs_blend_type dest_a;
    enum gs_blend_op_type op;
};

struct gs_immediate {
    bool active;
    size_t count;
    size_t capacity;
    float *points;  /* 4 floats per vertex */
    float *normals; /* 4 floats per vertex */
    uint32_t *colors;
    float *uvs; /* 2 floats per vertex */
    bool has_normals;
    bool has_colors;
    bool has_uvs;
};

struct graphics_subsystem {
    void *module;
    gs_device_t *device;
    struct gs_exports exports;

    /* The context goes to the threads that ask for it in the order they
     * asked: each takes a ticket and enters when it is served. A plain mutex
     * released and taken again at once by the render loop is rarely won by a
     * thread waiting for it, which then waited out frame after frame. */
    pthread_mutex_t ticket_mutex;
    pthread_cond_t ticket_served;
    uint64_t next_ticket;
    uint64_t serving;

    struct matrix4 *matrices;
    size_t matrix_count;
    size_t matrix_capacity;

    struct gs_rect viewport;
    struct gs_rect *viewports;
    size_t viewport_count;
    size_t viewport_capacity;

    struct gs_blend_state blend;
    struct gs_blend_state *blends;
    size_t blend_count;
    size_t blend_capacity;

    struct gs_immediate immediate;
    gs_vertbuffer_t *sprite_buffer;
    /* What the sprite buffer holds: width, height, u0, v0, u1, v1. */
    float sprite[6];
    bool sprite_valid;

    gs_effect_t *cur_effect;
    /* Effects loaded from files, kept for the subsystem's lifetime. */
    gs_effect_t *first_effect;

    bool linear_srgb;
};

/* The subsystem whose context this thread has entered, or null. */
graphics_t *gs_current(void);

/* The current subsystem, or null with a warning naming the caller. */
static inline graphics_t *gs_current_or_warn(const char *func)
{
    graphics_t *graphics = gs_current();
    if (!graphics)
        blog(LOG_WARNING, "%s: called outside the graphics context", func);
    return graphics;
}

/* The bound export of a subsystem. */
#define GS_CALL(g, name) ((g)->exports.name)

/* Declares `graphics` as the current subsystem, or returns from the caller
 * (with the given value) when this thread is outside the context. */
#define GS_CURRENT_OR_RETURN(...)                                                                                      \
    graphics_t *graphics = gs_current_or_warn(__func__);                                                               \
    if (!graphics)                                                                                                     \
        return __VA_ARGS__;

/* Threads waiting for the context, the one inside it not counted. */
size_t gs_context_waiters(graphics_t *graphics);

/* Inside the context, with no effect technique and no immediate-mode
 * drawing under way: when another thread waits for the context, lets every
 * thread that asked before this call have it, then goes on where it was
 * (render target, viewport, projection, matrix, blend state and cull mode as
 * they were). False when no other thread waited or the context cannot be
 * left here. Callers hold no lock that a thread inside the context may
 * take. */
bool gs_hand_over_context(void);

/* Fences of the device (inside the context): a fence after the commands
 * given so far, which are sent to the device; whether the device has carried
 * them out, waiting at most `timeout_ns` (a fence that cannot be made or
 * waited on counts as passed); and its release. */
gs_fence_t *gs_fence_create(void);
bool gs_fence_passed(gs_fence_t *fence, uint64_t timeout_ns);
void gs_fence_destroy(gs_fence_t *fence);

/* Frees every effect loaded from a file (inside the context). */
void gs_effects_free_all(graphics_t *graphics);

/* The engine's data folder (Contents/Resources/libvyn of the bundle), or
 * null when it cannot be found. Points to static memory. */
const char *gs_engine_data_path(void);

/* Full path of a file of the engine's data folder, in bmalloc memory, or
 * null when it does not exist. */
char *gs_find_data_file(const char *file);

/* The same for a file of the bundle's Contents/Resources (the program's
 * data). */
char *gs_find_bundle_resource(const char *file);

#ifdef __cplusplus
}
#endif
