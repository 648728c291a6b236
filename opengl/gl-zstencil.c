/* Depth-stencil buffers: renderbuffers attached to a render target's
 * framebuffer by the render-target setters. */

#include "gl-subsystem.h"

/* Maps each engine depth-stencil format to the framebuffer attachment point and renderbuffer
   storage format; formats with a stencil part use the combined depth-stencil attachment. Any other
   value, GS_ZS_NONE included, sets both to zero, and storage with a zero format then fails in
   gl_init_zsbuffer. */
static void convert_zstencil_format(enum gs_zstencil_format format, GLenum *attachment, GLenum *internal_format)
{
    switch (format) {
    case GS_Z16:
        *attachment = GL_DEPTH_ATTACHMENT;
        *internal_format = GL_DEPTH_COMPONENT16;
        break;
    case GS_Z24_S8:
        *attachment = GL_DEPTH_STENCIL_ATTACHMENT;
        *internal_format = GL_DEPTH24_STENCIL8;
        break;
    case GS_Z32F:
        *attachment = GL_DEPTH_ATTACHMENT;
        *internal_format = GL_DEPTH_COMPONENT32F;
        break;
    case GS_Z32F_S8X24:
        *attachment = GL_DEPTH_STENCIL_ATTACHMENT;
        *internal_format = GL_DEPTH32F_STENCIL8;
        break;
    default:
        *attachment = 0;
        *internal_format = 0;
        break;
    }
}

static bool gl_init_zsbuffer(struct gs_zstencil *zs, uint32_t width, uint32_t height)
{
    glGenRenderbuffers(1, &zs->renderbuffer);
    if (!gl_success("glGenRenderbuffers"))
        return false;

    glBindRenderbuffer(GL_RENDERBUFFER, zs->renderbuffer);
    if (!gl_success("glBindRenderbuffer"))
        return false;

    /* The renderbuffer is sized once here; a different size needs a new depth-stencil buffer. */
    glRenderbufferStorage(GL_RENDERBUFFER, zs->gl_internal_format, (GLsizei)width, (GLsizei)height);
    bool success = gl_success("glRenderbufferStorage");

    /* The unbind runs even when storage failed, so no failure path leaves this renderbuffer bound. */
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    return success;
}

gs_zstencil_t *device_zstencil_create(gs_device_t *device, uint32_t width, uint32_t height,
                                      enum gs_zstencil_format format)
{
    if (!gl_zstencil_size_fits(device, width, height))
        return NULL;

    /* bzalloc zeroes the struct, so renderbuffer stays 0 if glGenRenderbuffers fails, and the
       destroy below then skips deleting it. */
    struct gs_zstencil *zs = bzalloc(sizeof(struct gs_zstencil));
    zs->device = device;
    convert_zstencil_format(format, &zs->attachment, &zs->gl_internal_format);

    if (!gl_init_zsbuffer(zs, width, height)) {
        blog(LOG_ERROR, "device_zstencil_create (GL) failed");
        /* Destroy also releases a renderbuffer name that was generated before a later step failed. */
        gs_zstencil_destroy(zs);
        return NULL;
    }
    return zs;
}

void gs_zstencil_destroy(gs_zstencil_t *zs)
{
    if (!zs)
        return;

    /* the device must not compare a later buffer at this address with it */
    gl_detach_zstencil(zs);

    if (zs->renderbuffer) {
        glDeleteRenderbuffers(1, &zs->renderbuffer);
        gl_success("glDeleteRenderbuffers");
    }
    bfree(zs);
}
