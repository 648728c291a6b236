/* Views: render channels of their own (the virtual camera's), drawn into a
 * frame of the canvas size every frame while added. */

#include <pthread.h>
#include <string.h>

#include "../util/base.h"
#include "../util/bmem.h"
#include "render-internal.h"

/* Number of source slots per view; vyn_view_set_source rejects any channel at or above it and
   vyn_view_get_source returns null for one, so valid channels are 0 to 63. */
#define VIEW_CHANNELS 64

/* A view: its own channel slots, each holding a source reference, plus the texture render and
   video frames that the graphics thread fills while the view is on the list headed by first_view. */
struct vyn_view {
    /* Guards only the channel slots, so setting or reading a source takes this lock rather than
       the list lock that rendering holds. */
    pthread_mutex_t channels_mutex;
    vyn_source_t *channels[VIEW_CHANNELS];

    /* Created lazily by view_render and destroyed and cleared by vyn_views_free_textures, so it
       may be null. */
    gs_texrender_t *texrender;
    struct video_output video;
    /* True while the view is linked into first_view; read and written only under views_mutex, it
       keeps vyn_view_add from linking the same view twice. */
    bool added;
    vyn_view_t *next;
};

/* Guards first_view, every view's next and added, and each whole pass of rendering, freeing and
   delivery over the list. */
static pthread_mutex_t views_mutex = PTHREAD_MUTEX_INITIALIZER;
/* Head of the list of added views; vyn_view_add pushes at the front, so the newest view is
   rendered first. */
static vyn_view_t *first_view;

vyn_view_t *vyn_view_create(void)
{
    /* The zeroed allocation leaves every channel null, texrender null and added false, which the
       other functions rely on. */
    vyn_view_t *view = bzalloc(sizeof(*view));
    pthread_mutex_init(&view->channels_mutex, NULL);
    vyn_video_frames_init(&view->video);
    return view;
}

void vyn_view_destroy(vyn_view_t *view)
{
    if (!view)
        return;
    /* Unlinking under views_mutex first means no render pass is still using the view when its
       sources and texture go away. */
    vyn_view_remove(view);
    for (uint32_t i = 0; i < VIEW_CHANNELS; i++)
        vyn_render_release_source(view->channels[i]);

    /* With a graphics device, the texture render and the frames are destroyed inside its context;
       without one, only the frames are torn down. */
    graphics_t *graphics = vyn_get_graphics();
    if (graphics) {
        gs_enter_context(graphics);
        gs_texrender_destroy(view->texrender);
        vyn_video_frames_destroy(&view->video);
        gs_leave_context();
    } else {
        vyn_video_frames_destroy(&view->video);
    }
    pthread_mutex_destroy(&view->channels_mutex);
    bfree(view);
}

video_t *vyn_view_add(vyn_view_t *view)
{
    if (!view) {
        blog(LOG_WARNING, "%s: null '%s' parameter", __func__, "view");
        return NULL;
    }
    /* The info is fetched before the lock, so a view is never listed while video is not set up. */
    struct vyn_video_info info;
    if (!vyn_get_video_info(&info))
        return NULL;

    pthread_mutex_lock(&views_mutex);
    /* A second add of a view already listed keeps the format and size from the first add and
       returns the same video; the size is the base size, so a 1920x1080 base gives 1920x1080
       frames. */
    if (!view->added) {
        view->video.format = info.output_format;
        view->video.colorspace = info.colorspace;
        view->video.range = info.range;
        view->video.width = info.base_width;
        view->video.height = info.base_height;
        view->added = true;
        view->next = first_view;
        first_view = view;
    }
    pthread_mutex_unlock(&views_mutex);
    return &view->video;
}

/* Rendering holds the list lock, so this waits for a frame of the view in
 * progress. */
void vyn_view_remove(vyn_view_t *view)
{
    if (!view)
        return;
    pthread_mutex_lock(&views_mutex);
    /* Walks the links by address, so unlinking the head and unlinking a later node take the same
       path. */
    for (vyn_view_t **link = &first_view; *link; link = &(*link)->next) {
        if (*link == view) {
            *link = view->next;
            break;
        }
    }
    /* Reset even when the view was not on the list, so a later vyn_view_add links it again. */
    view->added = false;
    view->next = NULL;
    pthread_mutex_unlock(&views_mutex);
}

void vyn_view_set_source(vyn_view_t *view, uint32_t channel, vyn_source_t *source)
{
    if (!view) {
        blog(LOG_WARNING, "%s: null '%s' parameter", __func__, "view");
        return;
    }
    if (channel >= VIEW_CHANNELS) {
        blog(LOG_WARNING, "vyn_view_set_source: invalid channel %u", channel);
        return;
    }
    /* The new reference is taken before locking and the old one released after unlocking, so
       neither call runs while channels_mutex is held. */
    vyn_source_t *ref = vyn_render_get_source_ref(source);
    pthread_mutex_lock(&view->channels_mutex);
    vyn_source_t *old = view->channels[channel];
    view->channels[channel] = ref;
    pthread_mutex_unlock(&view->channels_mutex);
    vyn_render_release_source(old);
}

vyn_source_t *vyn_view_get_source(vyn_view_t *view, uint32_t channel)
{
    if (!view || channel >= VIEW_CHANNELS)
        return NULL;
    pthread_mutex_lock(&view->channels_mutex);
    /* The caller gets a reference of its own taken under the lock, so it survives a concurrent
       vyn_view_set_source releasing the slot. */
    vyn_source_t *source = vyn_render_get_source_ref(view->channels[channel]);
    pthread_mutex_unlock(&view->channels_mutex);
    return source;
}

gs_texture_t *vyn_view_get_texture(vyn_view_t *view)
{
    return view ? gs_texrender_get_texture(view->texrender) : NULL;
}

static void view_render(vyn_view_t *view, uint32_t cx, uint32_t cy)
{
    /* Opaque, as the canvas is. */
    static const float clear_color[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    /* Created on the first render, and again after vyn_views_free_textures cleared it. */
    if (!view->texrender)
        view->texrender = gs_texrender_create(GS_RGBA, GS_ZS_NONE);

    gs_texrender_reset(view->texrender);
    /* When begin fails, the view draws and captures nothing this frame. */
    if (!gs_texrender_begin(view->texrender, cx, cy))
        return;
    gs_clear(GS_CLEAR_COLOR, (const struct vec4 *)clear_color, 1.0f, 0);
    /* Projection of one unit per pixel over the cx by cy frame. */
    gs_ortho(0.0f, (float)cx, 0.0f, (float)cy, -100.0f, 100.0f);

    pthread_mutex_lock(&view->channels_mutex);
    /* Only channel 0 is drawn; the reference is held across the draw so a concurrent set_source
       cannot release the source mid-draw, while channels_mutex stays unlocked during drawing. */
    vyn_source_t *source = vyn_render_get_source_ref(view->channels[0]);
    pthread_mutex_unlock(&view->channels_mutex);
    if (source) {
        vyn_render_channel_source(source);
        vyn_render_release_source(source);
    }

    gs_texrender_end(view->texrender);
    /* Capture comes after end, so the frames receive the finished texture. */
    vyn_video_frames_capture(&view->video, gs_texrender_get_texture(view->texrender));
}

void vyn_views_render(uint32_t cx, uint32_t cy)
{
    pthread_mutex_lock(&views_mutex);
    for (vyn_view_t *view = first_view; view; view = view->next)
        view_render(view, cx, cy);
    pthread_mutex_unlock(&views_mutex);
}

void vyn_views_free_textures(void)
{
    pthread_mutex_lock(&views_mutex);
    for (vyn_view_t *view = first_view; view; view = view->next) {
        /* Clearing the pointer makes the next view_render create a new texture render; the frames
           are reset along with it. */
        gs_texrender_destroy(view->texrender);
        view->texrender = NULL;
        vyn_video_frames_reset(&view->video);
    }
    pthread_mutex_unlock(&views_mutex);
}

void vyn_views_deliver(uint64_t timestamp, uint32_t repeats, uint64_t interval, bool wait_for_room)
{
    pthread_mutex_lock(&views_mutex);
    for (vyn_view_t *view = first_view; view; view = view->next) {
        vyn_video_frames_deliver(&view->video, timestamp, repeats, interval, wait_for_room);
        /* Counts the frame plus its repeats with a relaxed atomic add; for example, repeats 2 adds
           3. */
        __atomic_fetch_add(&view->video.total_frames, 1 + repeats, __ATOMIC_RELAXED);
    }
    pthread_mutex_unlock(&views_mutex);
}
