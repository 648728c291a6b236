/* Displays: a swap chain on a native window, drawn by the graphics thread
 * every frame through its draw callbacks. */

#include <pthread.h>
#include <string.h>

#include "../util/base.h"
#include "../util/bmem.h"
#include "callback-list.h"
#include "render-internal.h"

/* Each display pairs a swap chain with a requested size and a colour-space flag. Any thread may
   write these under info_mutex, and the graphics thread applies them when it next draws. The
   fields enabled and background_color are read and written without that lock. */
struct vyn_display {
    gs_swapchain_t *swap;
    struct gs_init_data init_data;

    /* Guards cx through update_color_space. cx and cy hold the size in use; next_cx and next_cy
       hold the latest requested size, which is taken over when size_changed is set. */
    pthread_mutex_t info_mutex;
    uint32_t cx;
    uint32_t cy;
    uint32_t next_cx;
    uint32_t next_cy;
    bool size_changed;
    bool update_color_space;
    volatile bool enabled;
    volatile uint32_t background_color;

    struct callback_list draw_callbacks;
    vyn_display_t *next;
};

/* Recursive: a draw callback may destroy a display. Held while drawing, so
 * a destroy waits for the draw in progress. */
static pthread_mutex_t displays_mutex;
/* A singly linked list with the newest display first, read and changed only under displays_mutex. */
static vyn_display_t *first_display;
static pthread_once_t displays_once = PTHREAD_ONCE_INIT;

static void displays_init(void)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&displays_mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

/* pthread_once sets up the recursive mutex on first use from whichever thread gets here first, so
   no separate init call is needed. */
static void lock_displays(void)
{
    pthread_once(&displays_once, displays_init);
    pthread_mutex_lock(&displays_mutex);
}

vyn_display_t *vyn_display_create(const struct gs_init_data *graphics_data, uint32_t background_color)
{
    if (!graphics_data) {
        blog(LOG_WARNING, "%s: null '%s' parameter", __func__, "graphics_data");
        return NULL;
    }
    graphics_t *graphics = vyn_get_graphics();
    if (!graphics) {
        blog(LOG_WARNING, "vyn_display_create: video is not set up");
        return NULL;
    }

    /* The swap chain is made inside the graphics context. If that fails, nothing has been
       allocated yet and NULL is returned. */
    gs_enter_context(graphics);
    gs_swapchain_t *swap = gs_swapchain_create(graphics_data);
    gs_leave_context();
    if (!swap)
        return NULL;

    vyn_display_t *display = bzalloc(sizeof(*display));
    display->swap = swap;
    /* The init data is copied by struct assignment, so the caller's struct need not outlive this
       call. */
    display->init_data = *graphics_data;
    display->cx = display->next_cx = graphics_data->cx;
    display->cy = display->next_cy = graphics_data->cy;
    display->enabled = true;
    display->background_color = background_color;
    pthread_mutex_init(&display->info_mutex, NULL);
    callback_list_init(&display->draw_callbacks);

    /* Linking at the head makes vyn_displays_render draw the display from its next frame on. */
    lock_displays();
    display->next = first_display;
    first_display = display;
    pthread_mutex_unlock(&displays_mutex);
    return display;
}

void vyn_display_destroy(vyn_display_t *display)
{
    if (!display)
        return;

    /* A display that is not found in the list is left unlinked, and the rest of the teardown still
       runs. */
    lock_displays();
    for (vyn_display_t **link = &first_display; *link; link = &(*link)->next) {
        if (*link == display) {
            *link = display->next;
            break;
        }
    }
    pthread_mutex_unlock(&displays_mutex);

    /* Without graphics the swap chain is not destroyed, but the callbacks, mutex and memory still
       go. */
    graphics_t *graphics = vyn_get_graphics();
    if (graphics) {
        gs_enter_context(graphics);
        gs_swapchain_destroy(display->swap);
        gs_leave_context();
    }
    callback_list_free(&display->draw_callbacks);
    pthread_mutex_destroy(&display->info_mutex);
    bfree(display);
}

void vyn_display_resize(vyn_display_t *display, uint32_t cx, uint32_t cy)
{
    if (!display) {
        blog(LOG_WARNING, "%s: null '%s' parameter", __func__, "display");
        return;
    }
    /* This only records the request; display_render applies it on the graphics thread. Several
       resizes before one frame keep only the last size. */
    pthread_mutex_lock(&display->info_mutex);
    display->next_cx = cx;
    display->next_cy = cy;
    display->size_changed = true;
    pthread_mutex_unlock(&display->info_mutex);
}

void vyn_display_update_color_space(vyn_display_t *display)
{
    if (!display)
        return;
    pthread_mutex_lock(&display->info_mutex);
    display->update_color_space = true;
    pthread_mutex_unlock(&display->info_mutex);
}

/* No lock is taken; display_render reads the colour once per frame. */
void vyn_display_set_background_color(vyn_display_t *display, uint32_t color)
{
    if (display)
        display->background_color = color;
}

void vyn_display_set_enabled(vyn_display_t *display, bool enable)
{
    if (display)
        display->enabled = enable;
}

bool vyn_display_enabled(vyn_display_t *display)
{
    return display ? display->enabled : false;
}

void vyn_display_size(vyn_display_t *display, uint32_t *width, uint32_t *height)
{
    uint32_t cx = 0, cy = 0;
    if (display) {
        pthread_mutex_lock(&display->info_mutex);
        /* The pending size wins, so a caller sees what it asked for. After resize(1280, 720) and
           before the next frame, this gives 1280 x 720 even though cx and cy still hold the old
           size. */
        cx = display->size_changed ? display->next_cx : display->cx;
        cy = display->size_changed ? display->next_cy : display->cy;
        pthread_mutex_unlock(&display->info_mutex);
    }
    if (width)
        *width = cx;
    if (height)
        *height = cy;
}

void vyn_display_add_draw_callback(vyn_display_t *display, void (*draw)(void *param, uint32_t cx, uint32_t cy),
                                   void *param)
{
    if (!display) {
        blog(LOG_WARNING, "%s: null '%s' parameter", __func__, "display");
        return;
    }
    callback_list_add(&display->draw_callbacks, (void *)draw, param);
}

void vyn_display_remove_draw_callback(vyn_display_t *display, void (*draw)(void *param, uint32_t cx, uint32_t cy),
                                      void *param)
{
    if (!display)
        return;
    callback_list_remove(&display->draw_callbacks, (void *)draw, param);
}

/* ------------------------------------------------------------------------- */
/* Drawing (graphics thread, inside the context)                             */

static void call_draw(void *func, void *param, void *data)
{
    /* data is display_render's size array: size[0] is the width and size[1] the height. */
    const uint32_t *size = data;
    ((void (*)(void *, uint32_t, uint32_t))func)(param, size[0], size[1]);
}

static void display_render(vyn_display_t *display)
{
    /* The size and flags are taken and cleared under the lock, then the lock is released before
       any device work. This keeps resize and colour-space calls from waiting for the frame. */
    pthread_mutex_lock(&display->info_mutex);
    bool size_changed = display->size_changed;
    bool update_color_space = display->update_color_space;
    if (size_changed) {
        display->cx = display->next_cx;
        display->cy = display->next_cy;
        display->size_changed = false;
    }
    display->update_color_space = false;
    const uint32_t size[2] = {display->cx, display->cy};
    pthread_mutex_unlock(&display->info_mutex);

    /* A display with a zero width or height draws nothing this frame. */
    if (!size[0] || !size[1])
        return;

    gs_load_swapchain(display->swap);
    if (size_changed)
        gs_resize(size[0], size[1]);
    if (update_color_space)
        gs_update_color_space();

    /* The colour is 0xAABBGGRR, with red in the lowest byte. For example, 0xFF0000FF gives red
       1.0, green 0, blue 0 and alpha 1.0. */
    const uint32_t bg = display->background_color;
    const float clear_color[4] = {
        (float)(bg & 0xFF) / 255.0f,
        (float)((bg >> 8) & 0xFF) / 255.0f,
        (float)((bg >> 16) & 0xFF) / 255.0f,
        (float)((bg >> 24) & 0xFF) / 255.0f,
    };

    gs_begin_scene();
    gs_clear(GS_CLEAR_COLOR | GS_CLEAR_DEPTH | GS_CLEAR_STENCIL, (const struct vec4 *)clear_color, 1.0f, 0);
    gs_enable_depth_test(false);
    gs_set_cull_mode(GS_NEITHER);
    gs_reset_blend_state();
    /* Callbacks draw in the display's pixel units, from 0 to cx across and 0 to cy down. */
    gs_ortho(0.0f, (float)size[0], 0.0f, (float)size[1], -100.0f, 100.0f);
    gs_set_viewport(0, 0, (int)size[0], (int)size[1]);
    /* Callbacks start from an identity matrix, and the pop below drops whatever transform they
       leave behind. */
    gs_matrix_push();
    gs_matrix_identity();

    callback_list_call(&display->draw_callbacks, call_draw, (void *)size);

    gs_matrix_pop();
    gs_end_scene();
    gs_present();
    /* Unloading the swap chain keeps later drawing from landing in it. */
    gs_load_swapchain(NULL);
}

/* displays_mutex is held across every display's draw, and enabled is checked afresh for each
   display every frame. */
void vyn_displays_render(void)
{
    lock_displays();
    for (vyn_display_t *display = first_display; display; display = display->next) {
        if (display->enabled)
            display_render(display);
    }
    pthread_mutex_unlock(&displays_mutex);
}
