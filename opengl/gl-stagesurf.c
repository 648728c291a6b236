/* Stage surfaces: pixel-pack buffers that a rendered texture is read into
 * and that the engine maps for reading. */

#include "gl-subsystem.h"

/* Rows in the pack buffer follow OpenGL's default 4-byte pack alignment. */
static inline uint32_t stage_row_size(const struct gs_stagesurface *surf)
{
    /* Worked example: a width of 5 at 1 byte per pixel gives 5 bytes, which rounds up to 8, so
       each row has 3 bytes of padding. At 4 bytes per pixel every row is already a multiple of 4
       and gets no padding. */
    return gl_aligned_row(surf->bytes_per_pixel * surf->width);
}

/* Allocates uninitialised storage of the padded row size times the height. Once generation has
   succeeded, the name stays in surf->pack_buffer even if a later step fails, and the caller
   deletes it. The pack binding is reset to 0 even when glBufferData failed, so later glReadPixels
   calls do not write into this buffer. */
static bool create_pixel_pack_buffer(struct gs_stagesurface *surf)
{
    /* The cast comes before the multiply, so the product is computed at GLsizeiptr width rather
       than in 32 bits. */
    GLsizeiptr size = (GLsizeiptr)stage_row_size(surf) * surf->height;
    bool success = true;

    if (!gl_gen_buffers(1, &surf->pack_buffer))
        return false;
    if (!gl_bind_buffer(GL_PIXEL_PACK_BUFFER, surf->pack_buffer))
        return false;

    glBufferData(GL_PIXEL_PACK_BUFFER, size, NULL, GL_DYNAMIC_READ);
    if (!gl_success("glBufferData"))
        success = false;
    if (!gl_bind_buffer(GL_PIXEL_PACK_BUFFER, 0))
        success = false;
    return success;
}

gs_stagesurf_t *device_stagesurface_create(gs_device_t *device, uint32_t width, uint32_t height,
                                           enum gs_color_format color_format)
{
    /* The size is checked against the driver's limits before anything is allocated, so an
       oversized request costs neither memory nor OpenGL objects. */
    if (!gl_stagesurf_size_fits(device, width, height, color_format))
        return NULL;

    struct gs_stagesurface *surf = bzalloc(sizeof(struct gs_stagesurface));

    surf->device = device;
    surf->color_format = color_format;
    surf->width = width;
    surf->height = height;
    surf->gl_format = convert_gs_format(color_format);
    surf->gl_internal_format = (GLint)convert_gs_internal_format(color_format);
    surf->gl_type = get_gl_format_type(color_format);
    /* bytes_per_pixel must be set before create_pixel_pack_buffer, because stage_row_size reads it
       to size the buffer. */
    surf->bytes_per_pixel = gs_get_stage_bytes(color_format);

    if (!create_pixel_pack_buffer(surf)) {
        blog(LOG_ERROR, "device_stagesurface_create (GL) failed");
        /* bzalloc zeroed the record, so pack_buffer is nonzero only when glGenBuffers succeeded. */
        if (surf->pack_buffer)
            gl_delete_buffers(1, &surf->pack_buffer);
        bfree(surf);
        return NULL;
    }

    return surf;
}

void gs_stagesurface_destroy(gs_stagesurf_t *stagesurf)
{
    /* A NULL surface is accepted and ignored. */
    if (!stagesurf)
        return;

    if (stagesurf->pack_buffer)
        gl_delete_buffers(1, &stagesurf->pack_buffer);
    bfree(stagesurf);
}

static bool can_stage(const struct gs_stagesurface *dst, const struct gs_texture *src)
{
    if (!src) {
        blog(LOG_ERROR, "Source texture is NULL");
        return false;
    }

    if (src->texture_kind != GS_TEXTURE_2D) {
        blog(LOG_ERROR, "Source texture must be a 2D texture");
        return false;
    }

    if (!dst) {
        blog(LOG_ERROR, "Destination surface is NULL");
        return false;
    }

    if (src->color_format != dst->color_format) {
        blog(LOG_ERROR, "Source and destination formats do not match");
        return false;
    }

    /* glReadPixels reads dst's width and height into a buffer sized for dst, so any mismatch with
       the source would read the wrong region. */
    if (src->width != dst->width || src->height != dst->height) {
        blog(LOG_ERROR, "Source and destination must have the same dimensions");
        return false;
    }

    return true;
}

void device_stage_texture(gs_device_t *device, gs_stagesurf_t *dst, gs_texture_t *src)
{
    struct fbo_record *fbo;
    GLint last_fbo = 0;
    bool success = false;

    UNUSED_PARAMETER(device);

    if (!can_stage(dst, src))
        goto failed;

    if (!gl_bind_buffer(GL_PIXEL_PACK_BUFFER, dst->pack_buffer))
        goto failed;

    /* The dimensions are dst's, and can_stage has just made them equal to src's. */
    fbo = get_fbo(src, dst->width, dst->height);
    if (!fbo)
        goto failed_unbind_buffer;

    /* The current read binding is saved so that every exit after this point can restore it. */
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &last_fbo);
    if (!gl_success("glGetIntegerv"))
        goto failed_unbind_buffer;

    if (!gl_bind_framebuffer(GL_READ_FRAMEBUFFER, fbo->framebuffer))
        goto failed_unbind_buffer;

    /* Level 0 of the source is attached as colour attachment 0 of the read framebuffer, which is
       what glReadPixels then reads. */
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, src->gl_target, src->gl_texture, 0);
    if (!gl_success("glFramebufferTexture2D"))
        goto failed_unbind_all;

    /* While a pack buffer is bound, the final 0 is a byte offset into that buffer, not a client
       pointer. The rows are written with the default 4-byte pack alignment, matching
       stage_row_size. */
    glReadPixels(0, 0, (GLsizei)dst->width, (GLsizei)dst->height, dst->gl_format, dst->gl_type, 0);
    if (!gl_success("glReadPixels"))
        goto failed_unbind_all;

    success = true;

/* Cleanup labels run in the reverse order of setup, and the success path falls through all of
   them. */
failed_unbind_all:
    gl_bind_framebuffer(GL_READ_FRAMEBUFFER, (GLuint)last_fbo);

failed_unbind_buffer:
    gl_bind_buffer(GL_PIXEL_PACK_BUFFER, 0);

failed:
    if (!success)
        blog(LOG_ERROR, "device_stage_texture (GL) failed");
}

uint32_t gs_stagesurface_get_width(const gs_stagesurf_t *stagesurf)
{
    return stagesurf->width;
}

uint32_t gs_stagesurface_get_height(const gs_stagesurf_t *stagesurf)
{
    return stagesurf->height;
}

enum gs_color_format gs_stagesurface_get_color_format(const gs_stagesurf_t *stagesurf)
{
    return stagesurf->color_format;
}

bool gs_stagesurface_map(gs_stagesurf_t *stagesurf, uint8_t **data, uint32_t *linesize)
{
    /* Maps the whole buffer for reading. The pointer stays valid until gs_stagesurface_unmap, even
       though the binding is reset to 0 before returning. */
    if (!gl_bind_buffer(GL_PIXEL_PACK_BUFFER, stagesurf->pack_buffer))
        goto fail;

    *data = glMapBuffer(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY);
    if (!gl_success("glMapBuffer") || !*data) {
        gl_bind_buffer(GL_PIXEL_PACK_BUFFER, 0);
        goto fail;
    }

    gl_bind_buffer(GL_PIXEL_PACK_BUFFER, 0);

    /* the row the buffer really has: narrow formats read with 4-byte row
     * alignment have padding at the end of each row */
    *linesize = stage_row_size(stagesurf);
    return true;

fail:
    blog(LOG_ERROR, "stagesurf_map (GL) failed");
    return false;
}

/* The buffer must be bound again, because glUnmapBuffer acts on whatever is bound to the target
   rather than on a buffer name. */
void gs_stagesurface_unmap(gs_stagesurf_t *stagesurf)
{
    if (!gl_bind_buffer(GL_PIXEL_PACK_BUFFER, stagesurf->pack_buffer))
        return;

    glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
    gl_success("glUnmapBuffer");

    gl_bind_buffer(GL_PIXEL_PACK_BUFFER, 0);
}
