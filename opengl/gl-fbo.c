/* Framebuffer objects cached on textures, and the render target they make:
 * the device draws into a texture through the texture's framebuffer.
 *
 * A framebuffer keeps its attachments while another one is bound, and its
 * record says what they are: going back to a target attaches nothing again,
 * and a target set without a depth-stencil buffer has none attached. A
 * depth-stencil buffer that goes away leaves every framebuffer that has it. */

#include "gl-subsystem.h"

static struct fbo_record *fbo_info_create(gs_device_t *device, GLuint framebuffer, uint32_t width, uint32_t height,
                                          enum gs_color_format format)
{
    struct fbo_record *fbo = bzalloc(sizeof(struct fbo_record));
    fbo->framebuffer = framebuffer;
    fbo->width = width;
    fbo->height = height;
    fbo->color_format = format;

    if (device) {
        fbo->prev_next = &device->first_fbo;
        fbo->next = device->first_fbo;
        if (fbo->next)
            fbo->next->prev_next = &fbo->next;
        device->first_fbo = fbo;
    }
    return fbo;
}

void fbo_info_destroy(struct fbo_record *fbo)
{
    if (!fbo)
        return;

    if (fbo->prev_next) {
        *fbo->prev_next = fbo->next;
        if (fbo->next)
            fbo->next->prev_next = fbo->prev_next;
    }

    glDeleteFramebuffers(1, &fbo->framebuffer);
    gl_success("glDeleteFramebuffers");
    bfree(fbo);
}

struct fbo_record *get_fbo(struct gs_texture *tex, uint32_t width, uint32_t height)
{
    GLuint framebuffer;

    if (tex->fbo && tex->fbo->width == width && tex->fbo->height == height &&
        tex->fbo->color_format == tex->color_format)
        return tex->fbo;

    if (!gl_gen_framebuffers(1, &framebuffer))
        return NULL;

    /* the earlier framebuffer was made for another size: it goes */
    if (tex->fbo) {
        if (tex->device && tex->device->current_fbo == tex->fbo)
            tex->device->current_fbo = NULL;
        fbo_info_destroy(tex->fbo);
    }

    tex->fbo = fbo_info_create(tex->device, framebuffer, width, height, tex->color_format);
    return tex->fbo;
}

static struct fbo_record *get_fbo_by_tex(struct gs_texture *tex)
{
    uint32_t width, height;

    if (tex->texture_kind == GS_TEXTURE_2D) {
        width = tex->width;
        height = tex->height;
    } else if (tex->texture_kind == GS_TEXTURE_CUBE) {
        width = height = tex->width;
    } else {
        blog(LOG_ERROR, "Texture must be 2D or cubemap");
        return NULL;
    }

    return get_fbo(tex, width, height);
}

static bool unset_target(gs_device_t *device)
{
    if (device->current_fbo && !gl_bind_framebuffer(GL_DRAW_FRAMEBUFFER, 0))
        return false;
    device->current_fbo = NULL;
    return true;
}

static bool set_current_fbo(gs_device_t *device, struct fbo_record *fbo)
{
    if (device->current_fbo != fbo) {
        if (!gl_bind_framebuffer(GL_DRAW_FRAMEBUFFER, fbo->framebuffer))
            return false;
        device->current_fbo = fbo;
    }
    return true;
}

/* The next entry into the context starts with no target, and no framebuffer
 * stays bound that the device would not know of. */
void gl_forget_target(gs_device_t *device)
{
    unset_target(device);
    device->current_fbo = NULL;
    device->current_render_target = NULL;
    device->current_zstencil = NULL;
}

/* Deleting a renderbuffer detaches it only from the framebuffer bound then:
 * any other keeps its storage, and its record would take a later buffer made
 * at the same address for the one attached. */
void gl_detach_zstencil(gs_zstencil_t *zs)
{
    gs_device_t *device = zs->device;
    bool rebind = false;

    if (!device)
        return;
    if (device->current_zstencil == zs)
        device->current_zstencil = NULL;

    for (struct fbo_record *fbo = device->first_fbo; fbo; fbo = fbo->next) {
        if (fbo->attached_zstencil != zs)
            continue;

        fbo->attached_zstencil = NULL;
        if (fbo != device->current_fbo) {
            rebind = true;
            if (!gl_bind_framebuffer(GL_DRAW_FRAMEBUFFER, fbo->framebuffer))
                continue;
        }
        glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
        gl_success("glFramebufferRenderbuffer");
    }

    if (rebind)
        gl_bind_framebuffer(GL_DRAW_FRAMEBUFFER, device->current_fbo ? device->current_fbo->framebuffer : 0);
}

static bool attach_rendertarget(struct fbo_record *fbo, gs_texture_t *tex, int side)
{
    if (fbo->attached_texture == tex && fbo->attached_face == side)
        return true;

    fbo->attached_texture = tex;
    fbo->attached_face = side;

    GLenum target =
        tex->texture_kind == GS_TEXTURE_CUBE ? (GLenum)(GL_TEXTURE_CUBE_MAP_POSITIVE_X + side) : GL_TEXTURE_2D;
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, tex->gl_texture, 0);
    return gl_success("glFramebufferTexture2D");
}

static bool attach_zstencil(struct fbo_record *fbo, gs_zstencil_t *zs)
{
    GLuint renderbuffer = 0;
    GLenum attachment = GL_DEPTH_STENCIL_ATTACHMENT;

    if (fbo->attached_zstencil == zs)
        return true;

    fbo->attached_zstencil = zs;
    if (zs) {
        renderbuffer = zs->renderbuffer;
        attachment = zs->attachment;
    }

    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, attachment, GL_RENDERBUFFER, renderbuffer);
    return gl_success("glFramebufferRenderbuffer");
}

static bool set_target(gs_device_t *device, gs_texture_t *tex, int side, gs_zstencil_t *zs, enum gs_color_space space)
{
    struct fbo_record *fbo;
    gs_texture_t *old_tex = device->current_render_target;
    gs_zstencil_t *old_zs = device->current_zstencil;
    int old_side = device->current_cube_face;
    enum gs_color_space old_space = device->current_color_space;

    device->current_color_space = space;

    if (old_tex == tex && old_zs == zs && old_side == side)
        return true;

    device->current_render_target = tex;
    device->current_cube_face = side;
    device->current_zstencil = zs;

    if (!tex) {
        if (unset_target(device))
            return true;
        goto bind_failed;
    }

    fbo = get_fbo_by_tex(tex);
    if (!fbo)
        return false;

    /* a framebuffer that cannot be bound leaves the earlier target current:
     * drawing must not go on into it under the new target's name */
    if (!set_current_fbo(device, fbo))
        goto bind_failed;

    if (!attach_rendertarget(fbo, tex, side))
        return false;
    if (!attach_zstencil(fbo, zs))
        return false;

    return true;

bind_failed:
    device->current_render_target = old_tex;
    device->current_cube_face = old_side;
    device->current_zstencil = old_zs;
    device->current_color_space = old_space;
    return false;
}

static void set_render_target(gs_device_t *device, gs_texture_t *tex, gs_zstencil_t *zstencil,
                              enum gs_color_space space, const char *func)
{
    if (tex) {
        if (tex->texture_kind != GS_TEXTURE_2D) {
            blog(LOG_ERROR, "Texture is not a 2D texture");
            goto fail;
        }
        if (!tex->render_target) {
            blog(LOG_ERROR, "Texture is not a render target");
            goto fail;
        }
    }

    if (!set_target(device, tex, 0, zstencil, space))
        goto fail;
    return;

fail:
    blog(LOG_ERROR, "%s (GL) failed", func);
}

void device_set_render_target(gs_device_t *device, gs_texture_t *tex, gs_zstencil_t *zstencil)
{
    set_render_target(device, tex, zstencil, GS_CS_SRGB, "device_set_render_target");
}

void device_set_render_target_with_color_space(gs_device_t *device, gs_texture_t *tex, gs_zstencil_t *zstencil,
                                               enum gs_color_space space)
{
    set_render_target(device, tex, zstencil, space, "device_set_render_target_with_color_space");
}

void device_set_cube_render_target(gs_device_t *device, gs_texture_t *cubetex, int side, gs_zstencil_t *zstencil)
{
    if (cubetex) {
        if (cubetex->texture_kind != GS_TEXTURE_CUBE) {
            blog(LOG_ERROR, "Texture is not a cube texture");
            goto fail;
        }
        if (!cubetex->render_target) {
            blog(LOG_ERROR, "Texture is not a render target");
            goto fail;
        }
    } else {
        side = 0;
    }

    if (!set_target(device, cubetex, side, zstencil, GS_CS_SRGB))
        goto fail;
    return;

fail:
    blog(LOG_ERROR, "device_set_cube_render_target (GL) failed");
}

gs_texture_t *device_get_render_target(const gs_device_t *device)
{
    return device->current_render_target;
}

gs_zstencil_t *device_get_zstencil_target(const gs_device_t *device)
{
    return device->current_zstencil;
}

enum gs_color_space device_get_color_space(gs_device_t *device)
{
    return device->current_color_space;
}
