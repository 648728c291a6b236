/* Contexts, swap chains and shared surfaces.
 *
 * The device owns one context that never has a drawable; all objects live in
 * it. Each swap chain gets a second context that shares the device context's
 * objects and draws into the swap chain's window. The engine renders a swap
 * chain's frame into a render texture of the device; presenting blits that
 * texture, flipped vertically, into the window through the swap chain's own
 * context.
 *
 * Every context has its own lock. The device context's lock is always taken
 * before a swap chain's. A resized swap chain gets its new render texture on
 * the main thread's queue, under both locks, so never while a thread is
 * between device_enter_context and device_leave_context. */

#include "gl-subsystem.h"

#include <gl/main_queue.h>
#include <gl/shared_surface.h>

/* Major × 10 + minor of the loaded GL, e.g. 3.3 gives 33; set once by gl_platform_create. */
int gl_loaded_version;

/* Zero-terminated attribute list: a double-buffered 3.2 core-profile pixel format. */
static const int ctx_attribs[] = {
    VYN_GL_PFA_DOUBLE_BUFFER,
    VYN_GL_PFA_OPENGL_PROFILE,
    VYN_GL_PROFILE_VERSION_3_2_CORE,
    0,
};

/* Builds a context from ctx_attribs, sharing objects with share when it is non-null; the format is
   released whether or not the context was made, and a new context starts with no drawable; NULL on
   any failure. */
vyn_gl_context_t *gl_context_create(vyn_gl_context_t *share)
{
    vyn_gl_pixel_format_t *pf = vyn_gl_pixel_format_create(ctx_attribs);
    if (!pf) {
        blog(LOG_ERROR, "Failed to create pixel format");
        return NULL;
    }

    vyn_gl_context_t *context = vyn_gl_context_create(pf, share);
    vyn_gl_pixel_format_release(pf);
    if (!context) {
        blog(LOG_ERROR, "Failed to create context");
        return NULL;
    }

    vyn_gl_context_clear_drawable(context);
    return context;
}

/* Makes the device's own context with no sharing, leaves it current on the calling thread with
   swap interval 0 and loads GL through it; on failure the context is released and NULL returned. */
struct gl_platform *gl_platform_create(void)
{
    vyn_gl_context_t *context = gl_context_create(NULL);
    if (!context) {
        blog(LOG_ERROR, "gl_context_create failed");
        return NULL;
    }

    if (!vyn_gl_context_make_current(context)) {
        blog(LOG_ERROR, "Failed to make the context current");
        vyn_gl_context_release(context);
        return NULL;
    }
    vyn_gl_context_set_swap_interval(context, 0);

    /* gladLoadGL returns a packed version, or 0 when loading fails. */
    int version = gladLoadGL(vyn_gl_get_proc_address);
    if (!version) {
        blog(LOG_ERROR, "gladLoadGL failed");
        vyn_gl_context_clear_current();
        vyn_gl_context_release(context);
        return NULL;
    }
    gl_loaded_version = GLAD_VERSION_MAJOR(version) * 10 + GLAD_VERSION_MINOR(version);

    struct gl_platform *plat = bzalloc(sizeof(struct gl_platform));
    plat->context = context;
    return plat;
}

void gl_platform_destroy(struct gl_platform *platform)
{
    if (!platform)
        return;

    vyn_gl_context_release(platform->context);
    platform->context = NULL;
    bfree(platform);
}

void gl_clear_context(gs_device_t *device)
{
    UNUSED_PARAMETER(device);
    vyn_gl_context_clear_current();
}

/* Locks before making current; device_leave_context undoes both in reverse, so only one thread at
   a time works in the device context. */
void device_enter_context(gs_device_t *device)
{
    vyn_gl_context_lock(gl_device_context(device));
    vyn_gl_context_make_current(gl_device_context(device));
}

/* Flushes so the queued commands are submitted before another thread takes the lock; clearing
   current_swapchain makes the next device_load_swapchain set the render target again instead of
   returning early. */
void device_leave_context(gs_device_t *device)
{
    gl_forget_target(device);
    glFlush();
    vyn_gl_context_clear_current();
    device->current_swapchain = NULL;
    vyn_gl_context_unlock(gl_device_context(device));
}

/* ------------------------------------------------------------------------- */
/* Swap chains                                                               */

struct gl_windowinfo *gl_windowinfo_create(const struct swapchain_desc *info)
{
    /* A swap chain needs a window view; without one NULL is returned and device_swapchain_create
       fails. */
    if (!info || !info->window.view)
        return NULL;

    struct gl_windowinfo *wi = bzalloc(sizeof(struct gl_windowinfo));
    wi->view = info->window.view;
    return wi;
}

void gl_windowinfo_destroy(struct gl_windowinfo *wi)
{
    bfree(wi);
}

/* Whichever drops the last reference, the destroy or a queued resize task, frees the struct;
   acquire-release ordering makes the other holder's earlier writes visible to the one that frees
   it. */
static void swapchain_release(struct gs_swapchain *swap)
{
    if (__atomic_sub_fetch(&swap->refs, 1, __ATOMIC_ACQ_REL) == 0)
        bfree(swap);
}

/* Re-makes the previous thread's context current (or none): set-up and
 * clean-up may run inside the engine's device_enter_context, and the engine
 * goes on drawing there afterwards. */
static void restore_context(vyn_gl_context_t *previous)
{
    if (previous)
        vyn_gl_context_make_current(previous);
    else
        vyn_gl_context_clear_current();
}

/* Order: create a context sharing the device's objects, make the render texture in the device
   context under its lock, then lock the new context, attach the view and make the framebuffer
   there; framebuffers are not shared between GL contexts, so it must live in the context
   device_present blits from. */
bool gl_platform_init_swapchain(struct gs_swapchain *swap)
{
    gs_device_t *device = swap->device;
    struct gl_windowinfo *wi = swap->windowinfo;
    vyn_gl_context_t *device_context = gl_device_context(device);
    /* Kept so the caller's context, possibly one entered with device_enter_context, is current
       again on return. */
    vyn_gl_context_t *previous = vyn_gl_context_current();
    bool success = false;

    vyn_gl_context_t *context = gl_context_create(device_context);
    if (!context)
        return false;
    /* Stored at once so gl_platform_cleanup_swapchain releases it even if a later step fails. */
    wi->context = context;

    vyn_gl_context_lock(device_context);
    vyn_gl_context_make_current(device_context);
    wi->render_texture = device_texture_create(device, swap->desc.width, swap->desc.height, swap->desc.format, 1, NULL,
                                               GS_RENDER_TARGET);
    /* Flushed before leaving the device context so the new texture is visible to the sharing
       context. */
    glFlush();
    vyn_gl_context_clear_current();

    if (!wi->render_texture)
        goto unlock_device;

    vyn_gl_context_lock(context);
    /* The view is attached before making the context current, so framebuffer 0 in that context is
       the window. */
    if (!vyn_gl_context_set_view(context, wi->view)) {
        blog(LOG_ERROR, "The swap chain's view cannot be drawn into");
        goto unlock_all;
    }
    vyn_gl_context_make_current(context);
    vyn_gl_context_set_swap_interval(context, 0);

    if (gl_gen_framebuffers(1, &wi->framebuffer) && gl_bind_framebuffer(GL_FRAMEBUFFER, wi->framebuffer)) {
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, wi->render_texture->gl_texture, 0);
        success = gl_success("glFramebufferTexture2D");
    }
    glFlush();
    vyn_gl_context_clear_current();

/* Unlocks in reverse of locking order; the previous context is restored before the device lock is
   dropped. */
unlock_all:
    vyn_gl_context_unlock(context);
unlock_device:
    restore_context(previous);
    vyn_gl_context_unlock(device_context);
    return success;
}

void gl_platform_cleanup_swapchain(struct gs_swapchain *swap)
{
    gs_device_t *device = swap->device;
    struct gl_windowinfo *wi = swap->windowinfo;
    vyn_gl_context_t *device_context = gl_device_context(device);
    vyn_gl_context_t *previous = vyn_gl_context_current();

    vyn_gl_context_lock(device_context);
    /* Set under the device lock, which resize_render_texture also takes first, so a queued resize
       sees it and leaves the swap chain alone. */
    swap->destroyed = true;

    if (wi && wi->context) {
        vyn_gl_context_t *context = wi->context;

        vyn_gl_context_lock(context);
        /* The framebuffer is deleted in the swap chain's context that owns it, only if that
           context can be made current; the field is zeroed either way. */
        if (wi->framebuffer && vyn_gl_context_make_current(context)) {
            glDeleteFramebuffers(1, &wi->framebuffer);
            gl_success("glDeleteFramebuffers");
            glFlush();
            vyn_gl_context_clear_current();
        }
        wi->framebuffer = 0;
        vyn_gl_context_clear_drawable(context);
        vyn_gl_context_unlock(context);
    }

    if (wi && wi->render_texture) {
        /* The render texture belongs to the device context, so it is destroyed there. */
        vyn_gl_context_make_current(device_context);
        gs_texture_destroy(wi->render_texture);
        wi->render_texture = NULL;
        glFlush();
        vyn_gl_context_clear_current();
    }

    if (wi && wi->context) {
        /* a queued resize may still hold it: the last reference closes it */
        vyn_gl_context_release(wi->context);
        wi->context = NULL;
    }

    restore_context(previous);
    vyn_gl_context_unlock(device_context);
}

gs_swapchain_t *device_swapchain_create(gs_device_t *device, const struct swapchain_desc *info)
{
    struct gs_swapchain *swap = bzalloc(sizeof(struct gs_swapchain));

    swap->device = device;
    /* The creator's reference; each queued resize adds one, so the struct can outlive
       gs_swapchain_destroy. */
    swap->refs = 1;
    if (info)
        swap->desc = *info;
    swap->windowinfo = gl_windowinfo_create(info);
    if (!swap->windowinfo) {
        blog(LOG_ERROR, "device_swapchain_create (GL) failed");
        gs_swapchain_destroy(swap);
        return NULL;
    }

    if (!gl_platform_init_swapchain(swap)) {
        blog(LOG_ERROR, "gl_platform_init_swapchain  failed");
        gs_swapchain_destroy(swap);
        return NULL;
    }

    return swap;
}

void gs_swapchain_destroy(gs_swapchain_t *swapchain)
{
    if (!swapchain)
        return;

    /* Unloads first so the device does not keep the swap chain as current after it is gone. */
    if (swapchain->device->current_swapchain == swapchain)
        device_load_swapchain(swapchain->device, NULL);

    gl_platform_cleanup_swapchain(swapchain);
    gl_windowinfo_destroy(swapchain->windowinfo);
    swapchain->windowinfo = NULL;
    /* Drops the creator's reference; a pending resize task may still hold one and free the struct
       later. */
    swapchain_release(swapchain);
}

/* A repeat load of the same swap chain is a no-op; otherwise the engine's drawing is pointed at
   the swap chain's render texture, while loading NULL only clears the pointer. */
void device_load_swapchain(gs_device_t *device, gs_swapchain_t *swap)
{
    if (device->current_swapchain == swap)
        return;

    device->current_swapchain = swap;
    if (swap)
        device_set_render_target(device, swap->windowinfo->render_texture, NULL);
}

/* Each context pointer is retained and the swap chain counted when queued; resize_render_texture
   releases all three. */
struct resize_task {
    vyn_gl_context_t *device_context;
    vyn_gl_context_t *context;
    struct gs_swapchain *swap;
    gs_device_t *device;
};

/* Runs on the main thread's queue and locks the device context before the swap chain's, the same
   order as everywhere else; the new texture is made in the swap chain's context, which shares the
   device's objects. */
static void resize_render_texture(void *param)
{
    struct resize_task *task = param;
    struct gs_swapchain *swap = task->swap;

    vyn_gl_context_lock(task->device_context);
    vyn_gl_context_lock(task->context);

    /* a swap chain destroyed after the resize was queued is left alone */
    if (!swap->destroyed) {
        struct gl_windowinfo *wi = swap->windowinfo;
        vyn_gl_context_t *previous = vyn_gl_context_current();

        vyn_gl_context_make_current(task->context);
        vyn_gl_context_update(task->context);

        gs_texture_t *tex = device_texture_create(task->device, swap->desc.width, swap->desc.height, swap->desc.format,
                                                  1, NULL, GS_RENDER_TARGET);
        if (tex) {
            gs_texture_t *old = wi->render_texture;
            wi->render_texture = tex;

            gl_bind_framebuffer(GL_FRAMEBUFFER, wi->framebuffer);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex->gl_texture, 0);
            gl_success("glFramebufferTexture2D");
            /* The old texture is destroyed only after the framebuffer points at the new one. */
            gs_texture_destroy(old);
        }
        glFlush();
        restore_context(previous);
    }

    vyn_gl_context_unlock(task->context);
    vyn_gl_context_unlock(task->device_context);

    /* Released after unlocking; if the swap chain was destroyed meanwhile, this may free it. */
    vyn_gl_context_release(task->context);
    vyn_gl_context_release(task->device_context);
    swapchain_release(swap);
    bfree(task);
}

/* Expects current_swapchain to be non-null, as device_resize checks; the caller's own reference
   keeps the count above zero, so the increment needs no ordering. */
void gl_update(gs_device_t *device)
{
    struct gs_swapchain *swap = device->current_swapchain;
    struct resize_task *task = bzalloc(sizeof(struct resize_task));

    task->device_context = vyn_gl_context_retain(gl_device_context(device));
    task->context = vyn_gl_context_retain(swap->windowinfo->context);
    task->swap = swap;
    task->device = device;
    __atomic_add_fetch(&swap->refs, 1, __ATOMIC_RELAXED);

    vyn_main_queue_async(resize_render_texture, task);
}

void device_resize(gs_device_t *device, uint32_t cx, uint32_t cy)
{
    if (!device->current_swapchain) {
        blog(LOG_WARNING, "device_resize (GL): No active swap");
        return;
    }

    /* The size is stored at once, so device_get_size and device_present use it before the queued
       texture replacement has run. */
    device->current_swapchain->desc.width = cx;
    device->current_swapchain->desc.height = cy;
    gl_update(device);
}

void device_update_color_space(gs_device_t *device)
{
    if (!device->current_swapchain)
        blog(LOG_WARNING, "device_display_change (GL): No active swap");
}

void gl_getclientsize(const struct gs_swapchain *swap, uint32_t *width, uint32_t *height)
{
    if (width)
        *width = swap->desc.width;
    if (height)
        *height = swap->desc.height;
}

void device_get_size(const gs_device_t *device, uint32_t *cx, uint32_t *cy)
{
    if (device->current_swapchain) {
        *cx = device->current_swapchain->desc.width;
        *cy = device->current_swapchain->desc.height;
    } else {
        blog(LOG_WARNING, "device_get_size (GL): No active swap");
        *cx = 0;
        *cy = 0;
    }
}

uint32_t device_get_width(const gs_device_t *device)
{
    if (device->current_swapchain)
        return device->current_swapchain->desc.width;

    blog(LOG_WARNING, "device_get_width (GL): No active swap");
    return 0;
}

uint32_t device_get_height(const gs_device_t *device)
{
    if (device->current_swapchain)
        return device->current_swapchain->desc.height;

    blog(LOG_WARNING, "device_get_height (GL): No active swap");
    return 0;
}

/* Runs between device_enter_context and device_leave_context: the device lock is already held, so
   taking the swap chain's lock keeps the lock order. */
void device_present(gs_device_t *device)
{
    struct gs_swapchain *swap = device->current_swapchain;

    if (!swap) {
        blog(LOG_WARNING, "device_present (GL): No active swap");
        return;
    }

    vyn_gl_context_t *context = swap->windowinfo->context;

    glFlush();
    vyn_gl_context_clear_current();

    vyn_gl_context_lock(context);
    vyn_gl_context_make_current(context);

    gl_bind_framebuffer(GL_READ_FRAMEBUFFER, swap->windowinfo->framebuffer);
    gl_bind_framebuffer(GL_DRAW_FRAMEBUFFER, 0);

    GLint width = (GLint)swap->desc.width;
    GLint height = (GLint)swap->desc.height;
    /* Destination rows are swapped to flip the image: with height 1080, source row 0 lands at the
       window's row 1079. */
    glBlitFramebuffer(0, 0, width, height, 0, height, width, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);

    vyn_gl_context_flush_buffer(context);
    glFlush();
    vyn_gl_context_clear_current();

    vyn_gl_context_unlock(context);
    /* Made current again without locking, since the caller still holds the device lock and keeps
       drawing after presenting. */
    vyn_gl_context_make_current(gl_device_context(device));
}

/* ------------------------------------------------------------------------- */
/* Shared surfaces                                                           */

bool device_shared_texture_available(void)
{
    return true;
}

/* Only 'BGRA' surfaces have the layout these textures read; any other
 * surface is refused rather than shown with the wrong pixels. */
static bool check_surface_format(const vyn_surface_t *surf, const char *invalid_text)
{
    uint32_t pf = vyn_surface_get_pixel_format(surf);

    if (pf == VYN_SURFACE_FORMAT_BGRA)
        return true;

    if (pf == 0)
        blog(LOG_ERROR, "%s", invalid_text);
    else
        blog(LOG_ERROR, "Unexpected pixel format: %d (%c%c%c%c)", (int)pf, (char)(pf >> 24), (char)(pf >> 16),
             (char)(pf >> 8), (char)pf);
    return false;
}

/* Points the bound texture at the surface's pixels; on failure logs the
 * driver's error for `caller` and takes the texture off the unit. */
static bool tex_image_surface(const struct gs_texture *tex, vyn_surface_t *surf, const char *caller)
{
    int err = vyn_surface_tex_image(tex->gl_target, (GLint)tex->gl_internal_format, vyn_surface_get_width(surf),
                                    vyn_surface_get_height(surf), tex->gl_format, tex->gl_type, surf, 0);
    if (err == VYN_GL_NO_ERROR)
        return true;

    blog(LOG_ERROR, "CGLTexImageIOSurface2D: %u, %s (%s)", (unsigned)err, vyn_gl_error_string(err), caller);
    gl_drain_errors("CGLTexImageIOSurface2D");
    gl_restore_unit_texture(tex->device, tex->gl_target);
    return false;
}

/* Wraps the surface in a one-level rectangle texture of its size; the size check comes before any
   GL object exists, so a too-large surface is just freed; each later failure goes through fail, as
   do the earlier ones with tex still NULL. */
gs_texture_t *device_texture_create_from_iosurface(gs_device_t *device, void *iosurf)
{
    vyn_surface_t *surf = iosurf;
    struct gs_texture *tex = NULL;

    if (!surf) {
        blog(LOG_WARNING, "%s: null '%s' parameter", __func__, "iosurf");
        goto fail;
    }
    if (!check_surface_format(surf, "Invalid IOSurface Buffer"))
        goto fail;

    tex = bzalloc(sizeof(struct gs_texture));
    tex->device = device;
    tex->texture_kind = GS_TEXTURE_2D;
    tex->color_format = GS_BGRA;
    tex->gl_format = GL_BGRA;
    tex->gl_target = GL_TEXTURE_RECTANGLE;
    tex->gl_internal_format = GL_SRGB8_ALPHA8;
    tex->gl_type = GL_UNSIGNED_INT_8_8_8_8_REV;
    tex->levels = 1;
    tex->width = vyn_surface_get_width(surf);
    tex->height = vyn_surface_get_height(surf);

    if (!gl_texture_size_fits(tex, tex->width, tex->height, 1, __func__)) {
        bfree(tex);
        return NULL;
    }

    if (!gl_gen_textures(1, &tex->gl_texture))
        goto fail;
    if (!gl_bind_texture(tex->gl_target, tex->gl_texture))
        goto fail;

    if (!tex_image_surface(tex, surf, __func__))
        goto fail;

    if (!gl_tex_param_i(tex->gl_target, GL_TEXTURE_MAX_LEVEL, 0))
        goto fail;
    if (!gl_restore_unit_texture(device, tex->gl_target))
        goto fail;

    return tex;

fail:
    gs_texture_destroy(tex);
    blog(LOG_ERROR, "device_texture_create_from_iosurface (GL) failed");
    return NULL;
}

gs_texture_t *device_texture_open_shared(gs_device_t *device, uint32_t handle)
{
    /* The reference from the lookup is released once the texture is made, whether that succeeded
       or not. */
    vyn_surface_t *surf = vyn_surface_lookup_from_port(handle);
    if (!surf)
        return NULL;

    gs_texture_t *tex = device_texture_create_from_iosurface(device, surf);
    vyn_surface_release(surf);
    return tex;
}

/* All checks run before binding, so a refused surface leaves the texture as it was; width and
   height change only after the surface is attached. */
bool gs_texture_rebind_iosurface(gs_texture_t *texture, void *iosurf)
{
    vyn_surface_t *surf = iosurf;

    if (!texture || !surf)
        return false;
    if (!check_surface_format(surf, "Invalid IOSurface buffer"))
        return false;
    if (!gl_texture_size_fits(texture, vyn_surface_get_width(surf), vyn_surface_get_height(surf), 1, __func__))
        return false;

    if (!gl_bind_texture(texture->gl_target, texture->gl_texture))
        return false;

    if (!tex_image_surface(texture, surf, __func__))
        return false;

    texture->width = vyn_surface_get_width(surf);
    texture->height = vyn_surface_get_height(surf);
    return gl_restore_unit_texture(texture->device, texture->gl_target);
}
