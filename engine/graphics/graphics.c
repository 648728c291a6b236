/* The graphics subsystem: loading and binding the graphics module, the
 * graphics context, and the state the engine keeps on top of the device
 * (matrix, viewport and blend stacks). */

#define _GNU_SOURCE
#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "../util/base.h"
#include "../util/bmem.h"
#include "graphics-internal.h"
#include "matrix4.h"
#include "quat.h"

/* Loads a graphics module as a shared library, binds its device functions into the graphics
   object's exports table, and wraps them in gs_* calls that act on whichever context the calling
   thread has entered. A thread must call gs_enter_context before the other calls. The two
   thread-local values record which graphics object this thread is inside and how deeply, and a
   ticket lock on the object lets only one thread be inside at a time, in the order they asked. On
   top of the device the engine keeps its own matrix stack, plus viewport and blend stacks whose
   entries are sent back to the device on pop. Data, resource and module paths all derive from the
   folder two levels above the loaded library. */
static __thread graphics_t *thread_graphics = NULL;
/* Counts nested enters of the same context by this thread; only the leave that brings it back to
   zero releases the device and the turn. */
static __thread int thread_depth = 0;

graphics_t *gs_current(void)
{
    /* Null outside any context; gs_get_context returns the same thread-local value. */
    return thread_graphics;
}

/* ------------------------------------------------------------------------- */
/* Paths                                                                     */

static char bundle_dir[PATH_MAX];
/* pthread_once runs find_bundle_dir once per process even when several threads ask for a path
   first; if any step fails bundle_dir stays empty, which get_bundle_dir reports as null. */
static pthread_once_t bundle_once = PTHREAD_ONCE_INIT;

/* libvyn lives in Contents/Frameworks; the bundle folder is its parent. */
static void find_bundle_dir(void)
{
    /* dladdr on a function of this file yields the path of the shared object it was loaded from,
       not that of the executable. */
    Dl_info info;
    if (!dladdr((void *)find_bundle_dir, &info) || !info.dli_fname)
        return;

    char lib[PATH_MAX];
    /* Resolving symlinks first makes the two parent cuts below follow the real file location. */
    if (!realpath(info.dli_fname, lib))
        return;

    /* Two cuts from the end, e.g. /App/Contents/Frameworks/lib.so becomes
       /App/Contents/Frameworks, then /App/Contents. */
    char *slash = strrchr(lib, '/');
    if (!slash)
        return;
    *slash = 0;
    slash = strrchr(lib, '/');
    if (!slash)
        return;
    *slash = 0;
    snprintf(bundle_dir, sizeof(bundle_dir), "%s", lib);
}

static const char *get_bundle_dir(void)
{
    pthread_once(&bundle_once, find_bundle_dir);
    return bundle_dir[0] ? bundle_dir : NULL;
}

const char *gs_engine_data_path(void)
{
    /* Static buffer: every call rewrites the same text into it and returns the same pointer, so
       callers must not free it. */
    static char data_dir[PATH_MAX];
    const char *bundle = get_bundle_dir();
    if (!bundle)
        return NULL;
    snprintf(data_dir, sizeof(data_dir), "%s/Resources/libvyn", bundle);
    return data_dir;
}

/* folder/file in bmalloc memory when it can be read, else null. */
static char *readable_path(const char *folder, const char *file)
{
    /* Two extra bytes for the slash and the terminating NUL, e.g. folder "a" and file "b.txt" need
       1 + 5 + 2 = 8 bytes for "a/b.txt". */
    size_t size = strlen(folder) + strlen(file) + 2;
    char *path = bmalloc(size);
    snprintf(path, size, "%s/%s", folder, file);
    /* On success the caller owns the string and frees it with bfree. */
    if (access(path, R_OK) == 0)
        return path;
    bfree(path);
    return NULL;
}

char *gs_find_data_file(const char *file)
{
    /* Empty names, absolute paths and any name containing ".." are refused, so the result cannot
       point outside the data folder. */
    if (!file || !*file || file[0] == '/' || strstr(file, ".."))
        return NULL;
    const char *data = gs_engine_data_path();
    return data ? readable_path(data, file) : NULL;
}

char *gs_find_bundle_resource(const char *file)
{
    /* Same name checks as gs_find_data_file, applied under Resources instead of the data folder. */
    if (!file || !*file || file[0] == '/' || strstr(file, ".."))
        return NULL;
    const char *bundle = get_bundle_dir();
    if (!bundle)
        return NULL;
    char resources[PATH_MAX];
    snprintf(resources, sizeof(resources), "%s/Resources", bundle);
    return readable_path(resources, file);
}

/* The module file: a path is opened as given; a bare name is looked for in
 * the bundle's Contents/PlugIns. A macOS name "libname.N.dylib" also finds
 * the "libname.so.N" of this platform. */
static void *open_module(const char *module)
{
    /* Any slash makes it a path, relative or absolute. RTLD_NOW makes unresolved symbols fail at
       load rather than at first call; RTLD_LOCAL keeps the module's symbols out of the global
       namespace. */
    if (strchr(module, '/'))
        return dlopen(module, RTLD_NOW | RTLD_LOCAL);

    const char *bundle = get_bundle_dir();
    if (!bundle)
        return NULL;

    char path[PATH_MAX];
    snprintf(path, sizeof(path), "%s/PlugIns/%s", bundle, module);
    void *handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle)
        return handle;

    size_t len = strlen(module);
    const char *suffix = ".dylib";
    size_t suffix_len = strlen(suffix);
    /* Only names that end in ".dylib" and have something before it get the second attempt;
       anything else fails after the PlugIns lookup. */
    if (len <= suffix_len || strcmp(module + len - suffix_len, suffix) != 0)
        return NULL;

    /* libname.N.dylib -> libname.so.N */
    char base[PATH_MAX];
    /* Drops the suffix: "libfoo.2.dylib" becomes "libfoo.2". */
    snprintf(base, sizeof(base), "%.*s", (int)(len - suffix_len), module);
    /* The last dot splits off the version: "libfoo.2" gives PlugIns/libfoo.so.2, while
       "libfoo.dylib" (no dot left) gives PlugIns/libfoo.so. */
    char *dot = strrchr(base, '.');
    if (!dot)
        snprintf(path, sizeof(path), "%s/PlugIns/%s.so", bundle, base);
    else {
        *dot = 0;
        snprintf(path, sizeof(path), "%s/PlugIns/%s.so.%s", bundle, base, dot + 1);
    }
    /* The message dlerror reports to gs_create then comes from this last attempt. */
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

/* Resolves every export through the module handle only, so the engine's own
 * gs_* functions of the same names are never taken. */
static bool bind_exports(graphics_t *graphics)
{
    /* Binding goes on past a missing function so that every missing name is logged in one pass,
       and the result is false if any was missing. */
    bool success = true;
/* Writing through void ** stores dlsym's object pointer into the function-pointer field;
   GS_DEVICE_EXPORTS expands this once per export. */
#define GS_BIND_EXPORT(result, name, params)                                                                           \
    *(void **)(&graphics->exports.name) = dlsym(graphics->module, #name);                                              \
    if (!graphics->exports.name) {                                                                                     \
        blog(LOG_ERROR, "gs_create: graphics module is missing the function '%s'", #name);                             \
        success = false;                                                                                               \
    }
    GS_DEVICE_EXPORTS(GS_BIND_EXPORT)
#undef GS_BIND_EXPORT
    return success;
}

/* ------------------------------------------------------------------------- */
/* Matrix helpers                                                            */

static struct matrix4 *top_matrix(graphics_t *graphics)
{
    /* matrix_count is at least 1 from gs_create on, and gs_matrix_pop never lowers it below 1, so
       this index is always in range. */
    return &graphics->matrices[graphics->matrix_count - 1];
}

/* The current matrix becomes m * current: m applies to points first, so
 * the transform given last is the one nearest to the vertices. */
static void premultiply(graphics_t *graphics, const struct matrix4 *m)
{
    struct matrix4 *top = top_matrix(graphics);
    /* The product is written back into the top entry, so calls compose: translate then scale
       leaves top = S * T * old, and by the rule above the scale reaches the vertices before the
       translation. */
    matrix4_mul(top, m, top);
}

/* ------------------------------------------------------------------------- */
/* Creation and context                                                      */

static bool grow(void **array, size_t *capacity, size_t count, size_t item_size)
{
    /* No-op while there is room. When full, capacity doubles, starting at 8 from zero: 8 → 16 →
       32. */
    if (count < *capacity)
        return true;
    size_t new_capacity = *capacity ? *capacity * 2 : 8;
    void *grown = brealloc(*array, new_capacity * item_size);
    /* If brealloc returns null, array and capacity stay as they were and the caller skips its
       push. */
    if (!grown)
        return false;
    *array = grown;
    *capacity = new_capacity;
    return true;
}

/* Alpha-over blending: color mixes by source alpha, and alpha becomes src_a + dst_a * (1 - src_a).
   gs_create applies it and gs_reset_blend_state restores it. */
static const struct gs_blend_state default_blend = {
    .enabled = true,
    .src_c = GS_BLEND_SRCALPHA,
    .dest_c = GS_BLEND_INVSRCALPHA,
    .src_a = GS_BLEND_ONE,
    .dest_a = GS_BLEND_INVSRCALPHA,
    .op = GS_BLEND_OP_ADD,
};

/* Four vertices of four floats each plus one two-float UV set, all zero-filled. The buffer is
   dynamic, so sprite drawing refills it, and it must be created inside the context, as gs_create
   does. */
static gs_vertbuffer_t *create_sprite_buffer(graphics_t *graphics)
{
    struct vertex_data *vd = bzalloc(sizeof(*vd));
    vd->count = 4;
    vd->points = bzalloc(sizeof(float) * 4 * 4);
    vd->uv_count = 1;
    vd->uv_arrays = bzalloc(sizeof(struct gs_tvertarray));
    vd->uv_arrays[0].width = 2;
    vd->uv_arrays[0].data = bzalloc(sizeof(float) * 2 * 4);
    return GS_CALL(graphics, device_vertexbuffer_create)(graphics->device, vd, GS_DYNAMIC);
}

int gs_create(graphics_t **pgraphics, const char *module, uint32_t adapter)
{
    if (!pgraphics) {
        blog(LOG_WARNING, "%s: null '%s' parameter", __func__, "graphics");
        return GS_ERROR_FAIL;
    }
    *pgraphics = NULL;
    if (!module || !*module) {
        blog(LOG_ERROR, "gs_create: no graphics module named");
        return GS_ERROR_MODULE_NOT_FOUND;
    }

    graphics_t *graphics = bzalloc(sizeof(*graphics));
    /* Initialised before any failure path because gs_destroy destroys the mutex and condition
       unconditionally. */
    pthread_mutex_init(&graphics->ticket_mutex, NULL);
    pthread_cond_init(&graphics->ticket_served, NULL);

    graphics->module = open_module(module);
    if (!graphics->module) {
        blog(LOG_ERROR, "gs_create: graphics module '%s' not found: %s", module, dlerror());
        /* gs_destroy on a partly built object: device is still null, so it skips device teardown
           and only frees memory. */
        gs_destroy(graphics);
        return GS_ERROR_MODULE_NOT_FOUND;
    }
    if (!bind_exports(graphics)) {
        gs_destroy(graphics);
        return GS_ERROR_MISSING_FUNCTIONALITY;
    }

    int code = GS_CALL(graphics, device_create)(&graphics->device, adapter);
    /* Device cleared so gs_destroy does not tear down a device that failed to come up. */
    if (code != GS_SUCCESS || !graphics->device) {
        graphics->device = NULL;
        blog(LOG_ERROR, "gs_create: device_create failed (%d)", code);
        gs_destroy(graphics);
        /* Only GS_ERROR_NOT_SUPPORTED maps to missing functionality; every other failure code
           becomes GS_ERROR_FAIL. */
        return code == GS_ERROR_NOT_SUPPORTED ? GS_ERROR_MISSING_FUNCTIONALITY : GS_ERROR_FAIL;
    }

    /* The stack starts with one identity entry, the base that gs_matrix_pop never removes. */
    graphics->matrix_capacity = 16;
    graphics->matrices = bmalloc(sizeof(struct matrix4) * graphics->matrix_capacity);
    graphics->matrix_count = 1;
    matrix4_identity(&graphics->matrices[0]);
    /* Engine copy of the blend state; the device gets the same enable and factors below so the two
       agree. */
    graphics->blend = default_blend;

    /* Device calls need the context; the new object has no other users yet, so the ticket is
       served at once. */
    gs_enter_context(graphics);
    graphics->sprite_buffer = create_sprite_buffer(graphics);
    GS_CALL(graphics, device_set_cull_mode)(graphics->device, GS_NEITHER);
    GS_CALL(graphics, device_enable_blending)(graphics->device, true);
    GS_CALL(graphics, device_blend_function_separate)
    (graphics->device, default_blend.src_c, default_blend.dest_c, default_blend.src_a, default_blend.dest_a);
    gs_leave_context();

    /* Checked after leaving, because gs_destroy enters the context itself and this thread must not
       already be inside it. */
    if (!graphics->sprite_buffer) {
        blog(LOG_ERROR, "gs_create: could not create the sprite buffer");
        gs_destroy(graphics);
        return GS_ERROR_FAIL;
    }

    blog(LOG_INFO, "Graphics module '%s' loaded (%s)", module, GS_CALL(graphics, device_get_name)());
    *pgraphics = graphics;
    return GS_SUCCESS;
}

void gs_destroy(graphics_t *graphics)
{
    if (!graphics)
        return;

    /* Device teardown only when device_create succeeded; effects and the sprite buffer are freed
       inside the context before the device itself goes. */
    if (graphics->device) {
        gs_enter_context(graphics);
        gs_effects_free_all(graphics);
        if (graphics->sprite_buffer)
            GS_CALL(graphics, gs_vertexbuffer_destroy)(graphics->sprite_buffer);
        gs_leave_context();
        GS_CALL(graphics, device_destroy)(graphics->device);
    }

    /* Buffers never allocated are still zero from bzalloc. */
    bfree(graphics->immediate.points);
    bfree(graphics->immediate.normals);
    bfree(graphics->immediate.colors);
    bfree(graphics->immediate.uvs);
    bfree(graphics->matrices);
    bfree(graphics->viewports);
    bfree(graphics->blends);
    /* The module stays mapped: work it posted to the main thread's queue
     * (swap-chain resizes) may still be waiting there and must find its
     * code. Loading it again only takes another reference. */
    pthread_cond_destroy(&graphics->ticket_served);
    pthread_mutex_destroy(&graphics->ticket_mutex);
    bfree(graphics);
}

/* Waits until this thread is served, the threads that asked before it
 * having entered and left. */
static void take_turn(graphics_t *graphics)
{
    /* Ticket lock: each caller takes the next number and waits until serving reaches it. With
       serving 3 and next_ticket 5 the caller gets 5 and waits for two turns to end. */
    pthread_mutex_lock(&graphics->ticket_mutex);
    uint64_t ticket = graphics->next_ticket++;
    /* Looping rechecks after spurious wakeups and after broadcasts meant for other tickets. */
    while (graphics->serving != ticket)
        pthread_cond_wait(&graphics->ticket_served, &graphics->ticket_mutex);
    pthread_mutex_unlock(&graphics->ticket_mutex);
}

static void end_turn(graphics_t *graphics)
{
    pthread_mutex_lock(&graphics->ticket_mutex);
    /* Broadcast rather than signal, because only the holder of the next ticket may go on and a
       single wakeup might reach a different waiter. */
    graphics->serving++;
    pthread_cond_broadcast(&graphics->ticket_served);
    pthread_mutex_unlock(&graphics->ticket_mutex);
}

void gs_enter_context(graphics_t *graphics)
{
    if (!graphics) {
        blog(LOG_WARNING, "%s: null '%s' parameter", __func__, "graphics");
        return;
    }
    /* Re-entry only raises the depth and takes no ticket, so a nested enter cannot wait on this
       thread's own turn. */
    if (thread_graphics == graphics) {
        thread_depth++;
        return;
    }
    /* Entering a second context while inside one is refused and leaves this thread's state
       unchanged. */
    if (thread_graphics) {
        blog(LOG_ERROR, "gs_enter_context: this thread is inside another graphics context");
        return;
    }
    /* The turn is taken before the thread-local is set, so the device is entered only by the
       thread being served. */
    take_turn(graphics);
    thread_graphics = graphics;
    thread_depth = 1;
    GS_CALL(graphics, device_enter_context)(graphics->device);
}

void gs_leave_context(void)
{
    graphics_t *graphics = thread_graphics;
    if (!graphics) {
        blog(LOG_WARNING, "gs_leave_context: not inside a graphics context");
        return;
    }
    /* Inner leaves only lower the depth; the outermost one releases. */
    if (--thread_depth > 0)
        return;

    /* The device is left before the turn is released, so the next thread never enters it while
       this one still holds it. */
    GS_CALL(graphics, device_leave_context)(graphics->device);
    thread_graphics = NULL;
    end_turn(graphics);
}

/* The ticket being served stays taken while its thread is inside. */
size_t gs_context_waiters(graphics_t *graphics)
{
    if (!graphics)
        return 0;
    pthread_mutex_lock(&graphics->ticket_mutex);
    /* Counts tickets handed out and not yet finished, the served one included: serving 4 and
       next_ticket 7 give 3 taken, so 2 waiting. With nobody inside both are equal and the result
       is 0. */
    uint64_t taken = graphics->next_ticket - graphics->serving;
    pthread_mutex_unlock(&graphics->ticket_mutex);
    return taken ? (size_t)(taken - 1) : 0;
}

/* What a thread that had the context in between may have changed and the
 * drawing it interrupted relies on. The viewport, projection, matrix and
 * blend state go on the stacks, above which any other user of the context
 * pushes and pops in pairs. */
struct drawing_state {
    /* target, zstencil and space are put back together by gs_set_render_target_with_color_space. */
    gs_texture_t *target;
    gs_zstencil_t *zstencil;
    enum gs_color_space space;
    enum gs_cull_mode cull;
    bool framebuffer_srgb;
    /* Engine-side flag only, not device state, so it is copied back directly. */
    bool linear_srgb;
};

bool gs_hand_over_context(void)
{
    graphics_t *graphics = thread_graphics;
    /* Refuses while an effect is active or immediate drawing is open, since their state is not
       saved here, and when nobody waits; false means nothing was handed over. */
    if (!graphics || graphics->cur_effect || graphics->immediate.active || !gs_context_waiters(graphics))
        return false;

    struct drawing_state state = {
        .target = gs_get_render_target(),
        .zstencil = gs_get_zstencil_target(),
        .space = gs_get_color_space(),
        .cull = gs_get_cull_mode(),
        .framebuffer_srgb = gs_framebuffer_srgb_enabled(),
        .linear_srgb = graphics->linear_srgb,
    };
    /* Pushed here and popped in reverse order after the wait, restoring them to this thread's
       values. */
    gs_viewport_push();
    gs_projection_push();
    gs_matrix_push();
    gs_blend_state_push();

    /* Kept so this thread's pending nested leaves still balance after it comes back. */
    const int depth = thread_depth;
    GS_CALL(graphics, device_leave_context)(graphics->device);
    thread_graphics = NULL;
    /* Ending the turn and taking a new ticket puts this thread at the back of the queue, so every
       thread that was waiting runs before this one resumes. */
    end_turn(graphics);
    take_turn(graphics);
    thread_graphics = graphics;
    thread_depth = depth;
    GS_CALL(graphics, device_enter_context)(graphics->device);

    /* Device state the other thread may have changed is set back before the stacks are popped. */
    gs_set_render_target_with_color_space(state.target, state.zstencil, state.space);
    gs_set_cull_mode(state.cull);
    gs_enable_framebuffer_srgb(state.framebuffer_srgb);
    graphics->linear_srgb = state.linear_srgb;
    gs_blend_state_pop();
    gs_matrix_pop();
    gs_projection_pop();
    gs_viewport_pop();
    return true;
}

gs_fence_t *gs_fence_create(void)
{
    GS_CURRENT_OR_RETURN(NULL);
    return GS_CALL(graphics, device_fence_create)(graphics->device);
}

bool gs_fence_passed(gs_fence_t *fence, uint64_t timeout_ns)
{
    /* With no context or no fence this reports passed, so callers waiting on it do not loop. */
    GS_CURRENT_OR_RETURN(true);
    return !fence || GS_CALL(graphics, gs_fence_passed)(fence, timeout_ns);
}

void gs_fence_destroy(gs_fence_t *fence)
{
    GS_CURRENT_OR_RETURN();
    if (fence)
        GS_CALL(graphics, gs_fence_destroy)(fence);
}

graphics_t *gs_get_context(void)
{
    return thread_graphics;
}

void *gs_get_device_obj(void)
{
    GS_CURRENT_OR_RETURN(NULL);
    return GS_CALL(graphics, device_get_device_obj)(graphics->device);
}

const char *gs_get_device_name(void)
{
    GS_CURRENT_OR_RETURN(NULL);
    return GS_CALL(graphics, device_get_name)();
}

int gs_get_device_type(void)
{
    GS_CURRENT_OR_RETURN(0);
    return GS_CALL(graphics, device_get_type)();
}

const char *gs_preprocessor_name(void)
{
    GS_CURRENT_OR_RETURN(NULL);
    return GS_CALL(graphics, device_preprocessor_name)();
}

size_t gs_shader_param_size(enum gs_shader_param_type type)
{
    /* Byte sizes at 4 bytes per component: vec3 is 12, a 4x4 matrix is 16 floats, so 64. Textures
       take 16, and unknown types 0. */
    switch (type) {
    case GS_SHADER_PARAM_BOOL:
    case GS_SHADER_PARAM_FLOAT:
    case GS_SHADER_PARAM_INT:
        return 4;
    case GS_SHADER_PARAM_VEC2:
    case GS_SHADER_PARAM_INT2:
        return 8;
    case GS_SHADER_PARAM_VEC3:
    case GS_SHADER_PARAM_INT3:
        return 12;
    case GS_SHADER_PARAM_VEC4:
    case GS_SHADER_PARAM_INT4:
        return 16;
    case GS_SHADER_PARAM_MATRIX4X4:
        return 64;
    case GS_SHADER_PARAM_TEXTURE:
        return 16;
    default:
        return 0;
    }
}

/* ------------------------------------------------------------------------- */
/* Matrix stack                                                              */

void gs_matrix_push(void)
{
    GS_CURRENT_OR_RETURN();
    /* If growing fails the stack is left unchanged and nothing is pushed. */
    if (!grow((void **)&graphics->matrices, &graphics->matrix_capacity, graphics->matrix_count, sizeof(struct matrix4)))
        return;
    /* The new top starts as a copy of the old one, so transforms after a push build on the current
       matrix and the pop returns to it. */
    graphics->matrices[graphics->matrix_count] = graphics->matrices[graphics->matrix_count - 1];
    graphics->matrix_count++;
}

void gs_matrix_pop(void)
{
    GS_CURRENT_OR_RETURN();
    /* The base entry from gs_create is never popped. */
    if (graphics->matrix_count <= 1) {
        blog(LOG_ERROR, "gs_matrix_pop: matrix stack is empty");
        return;
    }
    graphics->matrix_count--;
}

void gs_matrix_identity(void)
{
    GS_CURRENT_OR_RETURN();
    matrix4_identity(top_matrix(graphics));
}

void gs_matrix_transpose(void)
{
    GS_CURRENT_OR_RETURN();
    matrix4_transpose(top_matrix(graphics), top_matrix(graphics));
}

void gs_matrix_set(const struct matrix4 *matrix)
{
    GS_CURRENT_OR_RETURN();
    if (matrix)
        matrix4_copy(top_matrix(graphics), matrix);
}

void gs_matrix_get(struct matrix4 *dst)
{
    GS_CURRENT_OR_RETURN();
    if (dst)
        matrix4_copy(dst, top_matrix(graphics));
}

void gs_matrix_mul(const struct matrix4 *matrix)
{
    GS_CURRENT_OR_RETURN();
    if (matrix)
        premultiply(graphics, matrix);
}

void gs_matrix_translate3f(float x, float y, float z)
{
    GS_CURRENT_OR_RETURN();
    struct matrix4 m;
    matrix4_identity(&m);
    matrix4_translate3f(&m, &m, x, y, z);
    premultiply(graphics, &m);
}

void gs_matrix_translate(const struct vec3 *pos)
{
    /* The vec3 forms forward to the 3f forms and ignore a null argument. */
    if (pos)
        gs_matrix_translate3f(pos->x, pos->y, pos->z);
}

void gs_matrix_scale3f(float x, float y, float z)
{
    GS_CURRENT_OR_RETURN();
    struct matrix4 m;
    matrix4_identity(&m);
    matrix4_scale3f(&m, &m, x, y, z);
    premultiply(graphics, &m);
}

void gs_matrix_scale(const struct vec3 *scale)
{
    if (scale)
        gs_matrix_scale3f(scale->x, scale->y, scale->z);
}

/* Rotation by angle (radians) about the axis (x, y, z). */
void gs_matrix_rotaa4f(float x, float y, float z, float angle)
{
    GS_CURRENT_OR_RETURN();
    struct matrix4 m;
    matrix4_identity(&m);
    matrix4_rotate_aa4f(&m, &m, x, y, z, angle);
    premultiply(graphics, &m);
}

void gs_matrix_rotaa(const struct axisang *rot)
{
    /* The axisang's w holds the angle in radians. */
    if (rot)
        gs_matrix_rotaa4f(rot->x, rot->y, rot->z, rot->w);
}

void gs_matrix_rotquat(const struct quat *rot)
{
    GS_CURRENT_OR_RETURN();
    if (!rot)
        return;
    struct matrix4 m;
    /* matrix4_from_quat fills the whole matrix, so no identity is set first. */
    matrix4_from_quat(&m, rot);
    premultiply(graphics, &m);
}

/* ------------------------------------------------------------------------- */
/* Viewport and projection                                                   */

void gs_set_viewport(int x, int y, int width, int height)
{
    GS_CURRENT_OR_RETURN();
    GS_CALL(graphics, device_set_viewport)(graphics->device, x, y, width, height);
}

void gs_get_viewport(struct gs_rect *rect)
{
    GS_CURRENT_OR_RETURN();
    if (rect)
        GS_CALL(graphics, device_get_viewport)(graphics->device, rect);
}

/* Resets to the full size of the current render target, or to the device size when no target is
   set. */
void gs_reset_viewport(void)
{
    GS_CURRENT_OR_RETURN();
    uint32_t cx = 0, cy = 0;
    gs_texture_t *target = GS_CALL(graphics, device_get_render_target)(graphics->device);
    if (target) {
        cx = GS_CALL(graphics, gs_texture_get_width)(target);
        cy = GS_CALL(graphics, gs_texture_get_height)(target);
    } else {
        GS_CALL(graphics, device_get_size)(graphics->device, &cx, &cy);
    }
    gs_set_viewport(0, 0, (int)cx, (int)cy);
}

void gs_viewport_push(void)
{
    GS_CURRENT_OR_RETURN();
    if (!grow((void **)&graphics->viewports, &graphics->viewport_capacity, graphics->viewport_count,
              sizeof(struct gs_rect)))
        return;
    /* The device's current viewport is saved, queried from the device at push time. */
    GS_CALL(graphics, device_get_viewport)(graphics->device, &graphics->viewports[graphics->viewport_count++]);
}

void gs_viewport_pop(void)
{
    GS_CURRENT_OR_RETURN();
    if (!graphics->viewport_count) {
        blog(LOG_ERROR, "gs_viewport_pop: viewport stack is empty");
        return;
    }
    /* The saved rectangle is sent back to the device. */
    struct gs_rect *rect = &graphics->viewports[--graphics->viewport_count];
    gs_set_viewport(rect->x, rect->y, rect->cx, rect->cy);
}

void gs_set_scissor_rect(const struct gs_rect *rect)
{
    GS_CURRENT_OR_RETURN();
    GS_CALL(graphics, device_set_scissor_rect)(graphics->device, rect);
}

void gs_ortho(float left, float right, float top, float bottom, float znear, float zfar)
{
    GS_CURRENT_OR_RETURN();
    GS_CALL(graphics, device_ortho)(graphics->device, left, right, top, bottom, znear, zfar);
}

void gs_frustum(float left, float right, float top, float bottom, float znear, float zfar)
{
    GS_CURRENT_OR_RETURN();
    GS_CALL(graphics, device_frustum)(graphics->device, left, right, top, bottom, znear, zfar);
}

void gs_projection_push(void)
{
    GS_CURRENT_OR_RETURN();
    /* The projection stack is kept by the device, not by the engine. */
    GS_CALL(graphics, device_projection_push)(graphics->device);
}

void gs_projection_pop(void)
{
    GS_CURRENT_OR_RETURN();
    GS_CALL(graphics, device_projection_pop)(graphics->device);
}

/* ------------------------------------------------------------------------- */
/* Blend state                                                               */

static void apply_blend(graphics_t *graphics, const struct gs_blend_state *state)
{
    /* Engine copy and all three device settings are updated together so gs_blend_state_push later
       saves what the device really uses. */
    graphics->blend = *state;
    GS_CALL(graphics, device_enable_blending)(graphics->device, state->enabled);
    GS_CALL(graphics, device_blend_function_separate)
    (graphics->device, state->src_c, state->dest_c, state->src_a, state->dest_a);
    GS_CALL(graphics, device_blend_op)(graphics->device, state->op);
}

void gs_blend_state_push(void)
{
    GS_CURRENT_OR_RETURN();
    if (!grow((void **)&graphics->blends, &graphics->blend_capacity, graphics->blend_count,
              sizeof(struct gs_blend_state)))
        return;
    /* Saves the engine copy, so blend changes made through gs_* functions are captured. */
    graphics->blends[graphics->blend_count++] = graphics->blend;
}

void gs_blend_state_pop(void)
{
    GS_CURRENT_OR_RETURN();
    if (!graphics->blend_count) {
        blog(LOG_ERROR, "gs_blend_state_pop: blend state stack is empty");
        return;
    }
    apply_blend(graphics, &graphics->blends[--graphics->blend_count]);
}

void gs_reset_blend_state(void)
{
    GS_CURRENT_OR_RETURN();
    apply_blend(graphics, &default_blend);
}

void gs_enable_blending(bool enable)
{
    GS_CURRENT_OR_RETURN();
    graphics->blend.enabled = enable;
    GS_CALL(graphics, device_enable_blending)(graphics->device, enable);
}

void gs_blend_function(enum gs_blend_type src, enum gs_blend_type dest)
{
    GS_CURRENT_OR_RETURN();
    /* One pair of factors sets both color and alpha, keeping the engine copy in step with
       device_blend_function. */
    graphics->blend.src_c = graphics->blend.src_a = src;
    graphics->blend.dest_c = graphics->blend.dest_a = dest;
    GS_CALL(graphics, device_blend_function)(graphics->device, src, dest);
}

void gs_blend_function_separate(enum gs_blend_type src_c, enum gs_blend_type dest_c, enum gs_blend_type src_a,
                                enum gs_blend_type dest_a)
{
    GS_CURRENT_OR_RETURN();
    graphics->blend.src_c = src_c;
    graphics->blend.dest_c = dest_c;
    graphics->blend.src_a = src_a;
    graphics->blend.dest_a = dest_a;
    GS_CALL(graphics, device_blend_function_separate)(graphics->device, src_c, dest_c, src_a, dest_a);
}

void gs_blend_op(enum gs_blend_op_type op)
{
    GS_CURRENT_OR_RETURN();
    graphics->blend.op = op;
    GS_CALL(graphics, device_blend_op)(graphics->device, op);
}

/* ------------------------------------------------------------------------- */
/* Fixed state forwarded to the device                                       */

void gs_enable_depth_test(bool enable)
{
    GS_CURRENT_OR_RETURN();
    GS_CALL(graphics, device_enable_depth_test)(graphics->device, enable);
}

void gs_enable_stencil_test(bool enable)
{
    GS_CURRENT_OR_RETURN();
    GS_CALL(graphics, device_enable_stencil_test)(graphics->device, enable);
}

void gs_enable_stencil_write(bool enable)
{
    GS_CURRENT_OR_RETURN();
    GS_CALL(graphics, device_enable_stencil_write)(graphics->device, enable);
}

void gs_enable_color(bool red, bool green, bool blue, bool alpha)
{
    GS_CURRENT_OR_RETURN();
    GS_CALL(graphics, device_enable_color)(graphics->device, red, green, blue, alpha);
}

void gs_depth_function(enum gs_depth_test test)
{
    GS_CURRENT_OR_RETURN();
    GS_CALL(graphics, device_depth_function)(graphics->device, test);
}

void gs_stencil_function(enum gs_stencil_side side, enum gs_depth_test test)
{
    GS_CURRENT_OR_RETURN();
    GS_CALL(graphics, device_stencil_function)(graphics->device, side, test);
}

void gs_stencil_op(enum gs_stencil_side side, enum gs_stencil_op_type fail, enum gs_stencil_op_type zfail,
                   enum gs_stencil_op_type zpass)
{
    GS_CURRENT_OR_RETURN();
    GS_CALL(graphics, device_stencil_op)(graphics->device, side, fail, zfail, zpass);
}

void gs_set_cull_mode(enum gs_cull_mode mode)
{
    GS_CURRENT_OR_RETURN();
    GS_CALL(graphics, device_set_cull_mode)(graphics->device, mode);
}

enum gs_cull_mode gs_get_cull_mode(void)
{
    GS_CURRENT_OR_RETURN(GS_BACK);
    return GS_CALL(graphics, device_get_cull_mode)(graphics->device);
}

void gs_enable_framebuffer_srgb(bool enable)
{
    GS_CURRENT_OR_RETURN();
    GS_CALL(graphics, device_enable_framebuffer_srgb)(graphics->device, enable);
}

bool gs_framebuffer_srgb_enabled(void)
{
    GS_CURRENT_OR_RETURN(false);
    return GS_CALL(graphics, device_framebuffer_srgb_enabled)(graphics->device);
}

bool gs_set_linear_srgb(bool linear_srgb)
{
    GS_CURRENT_OR_RETURN(false);
    /* Returns the previous value so callers can restore it afterwards; the flag is kept only on
       the engine side. */
    bool previous = graphics->linear_srgb;
    graphics->linear_srgb = linear_srgb;
    return previous;
}

bool gs_get_linear_srgb(void)
{
    GS_CURRENT_OR_RETURN(false);
    return graphics->linear_srgb;
}

void gs_set_render_target(gs_texture_t *tex, gs_zstencil_t *zstencil)
{
    GS_CURRENT_OR_RETURN();
    GS_CALL(graphics, device_set_render_target)(graphics->device, tex, zstencil);
}

void gs_set_render_target_with_color_space(gs_texture_t *tex, gs_zstencil_t *zstencil, enum gs_color_space space)
{
    GS_CURRENT_OR_RETURN();
    GS_CALL(graphics, device_set_render_target_with_color_space)(graphics->device, tex, zstencil, space);
}

gs_texture_t *gs_get_render_target(void)
{
    GS_CURRENT_OR_RETURN(NULL);
    return GS_CALL(graphics, device_get_render_target)(graphics->device);
}

gs_zstencil_t *gs_get_zstencil_target(void)
{
    GS_CURRENT_OR_RETURN(NULL);
    return GS_CALL(graphics, device_get_zstencil_target)(graphics->device);
}

enum gs_color_space gs_get_color_space(void)
{
    GS_CURRENT_OR_RETURN(GS_CS_SRGB);
    return GS_CALL(graphics, device_get_color_space)(graphics->device);
}

void gs_copy_texture(gs_texture_t *dst, gs_texture_t *src)
{
    GS_CURRENT_OR_RETURN();
    GS_CALL(graphics, device_copy_texture)(graphics->device, dst, src);
}

void gs_copy_texture_region(gs_texture_t *dst, uint32_t dst_x, uint32_t dst_y, gs_texture_t *src, uint32_t src_x,
                            uint32_t src_y, uint32_t src_w, uint32_t src_h)
{
    GS_CURRENT_OR_RETURN();
    GS_CALL(graphics, device_copy_texture_region)(graphics->device, dst, dst_x, dst_y, src, src_x, src_y, src_w, src_h);
}

void gs_begin_frame(void)
{
    GS_CURRENT_OR_RETURN();
    GS_CALL(graphics, device_begin_frame)(graphics->device);
}

void gs_begin_scene(void)
{
    GS_CURRENT_OR_RETURN();
    GS_CALL(graphics, device_begin_scene)(graphics->device);
}

void gs_end_scene(void)
{
    GS_CURRENT_OR_RETURN();
    GS_CALL(graphics, device_end_scene)(graphics->device);
}

void gs_clear(uint32_t clear_flags, const struct vec4 *color, float depth, uint8_t stencil)
{
    GS_CURRENT_OR_RETURN();
    static const float transparent[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    /* A null color clears to all-zero, transparent black. */
    if (!color)
        color = (const struct vec4 *)transparent;
    GS_CALL(graphics, device_clear)(graphics->device, clear_flags, color, depth, stencil);
}

void gs_present(void)
{
    GS_CURRENT_OR_RETURN();
    GS_CALL(graphics, device_present)(graphics->device);
}

void gs_flush(void)
{
    GS_CURRENT_OR_RETURN();
    GS_CALL(graphics, device_flush)(graphics->device);
}

void gs_resize(uint32_t x, uint32_t y)
{
    GS_CURRENT_OR_RETURN();
    GS_CALL(graphics, device_resize)(graphics->device, x, y);
}

void gs_update_color_space(void)
{
    GS_CURRENT_OR_RETURN();
    GS_CALL(graphics, device_update_color_space)(graphics->device);
}

void gs_get_size(uint32_t *x, uint32_t *y)
{
    /* With no context both outputs get 0; either output pointer may be null. */
    uint32_t cx = 0, cy = 0;
    graphics_t *graphics = gs_current_or_warn(__func__);
    if (graphics)
        GS_CALL(graphics, device_get_size)(graphics->device, &cx, &cy);
    if (x)
        *x = cx;
    if (y)
        *y = cy;
}

uint32_t gs_get_width(void)
{
    GS_CURRENT_OR_RETURN(0);
    return GS_CALL(graphics, device_get_width)(graphics->device);
}

uint32_t gs_get_height(void)
{
    GS_CURRENT_OR_RETURN(0);
    return GS_CALL(graphics, device_get_height)(graphics->device);
}

void gs_debug_marker_begin(const float color[4], const char *markername)
{
    GS_CURRENT_OR_RETURN();
    /* A null marker name is passed to the device as an empty string. */
    GS_CALL(graphics, device_debug_marker_begin)(graphics->device, markername ? markername : "", color);
}

void gs_debug_marker_end(void)
{
    GS_CURRENT_OR_RETURN();
    GS_CALL(graphics, device_debug_marker_end)(graphics->device);
}
