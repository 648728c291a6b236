/* 2D textures: creation from a colour format and optional pixels, CPU writes
 * through a pixel-unpack buffer for dynamic textures, queries and release
 * (shared by every texture kind). */

#include "gl-subsystem.h"

/* Bytes of level 0; only compressed uploads pass it on, and their size was
 * checked to fit a GLsizei. */
static uint32_t level0_size(const struct gs_texture *tex)
{
    /* The product is taken in 64 bits before dividing. Example: 1920x1080 RGBA at 32 bpp gives
       1920*1080*32/8 = 8294400 bytes. */
    return (uint32_t)((uint64_t)tex->width * tex->height * gs_get_format_bpp(tex->color_format) / 8);
}

/* Defines a single level with no pixels and pins GL_TEXTURE_MAX_LEVEL to 0, so sampling looks for
   no further levels. The unit's texture is then restored even if an earlier step failed. */
static bool upload_storage_only(struct gs_texture *tex)
{
    uint32_t size = level0_size(tex);
    bool success = true;

    if (!gl_bind_texture(GL_TEXTURE_2D, tex->gl_texture))
        return false;
    if (!gl_init_face(GL_TEXTURE_2D, tex->gl_type, 1, tex->gl_format, (GLint)tex->gl_internal_format,
                      gs_is_compressed_format(tex->color_format), tex->width, tex->height, size, NULL))
        success = false;
    if (!gl_tex_param_i(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0))
        success = false;
    if (!gl_restore_unit_texture(tex->device, GL_TEXTURE_2D))
        success = false;
    return success;
}

/* Sizes the staging buffer that gs_texture_map hands out. Uncompressed rows are padded by
   gl_aligned_row, the same linesize gs_texture_map reports, while compressed data is sized packed.
   depth is 1 for 2D textures and the slice count for volumes. */
bool gl_create_unpack_buffer(struct gs_texture *tex, uint32_t depth)
{
    uint32_t bpp = gs_get_format_bpp(tex->color_format);
    GLsizeiptr size;
    bool success = true;

    if (!gl_gen_buffers(1, &tex->unpack_buffer))
        return false;
    if (!gl_bind_buffer(GL_PIXEL_UNPACK_BUFFER, tex->unpack_buffer))
        return false;

    if (gs_is_compressed_format(tex->color_format))
        size = (GLsizeiptr)tex->width * bpp * tex->height * depth / 8;
    else
        size = (GLsizeiptr)gl_aligned_row(tex->width * bpp / 8) * tex->height * depth;

    /* A NULL data pointer reserves the space without filling it. */
    glBufferData(GL_PIXEL_UNPACK_BUFFER, size, NULL, GL_DYNAMIC_DRAW);
    if (!gl_success("glBufferData"))
        success = false;

    /* Leaves no unpack buffer bound. While one is bound, GL takes the pixel pointers given to
       glTexImage calls as offsets into it rather than as client memory. */
    if (!gl_bind_buffer(GL_PIXEL_UNPACK_BUFFER, 0))
        success = false;
    return success;
}

static bool upload_texture_2d(struct gs_texture *tex, const uint8_t **data)
{
    uint32_t tex_size = level0_size(tex);
    bool compressed = gs_is_compressed_format(tex->color_format);
    bool success;

    /* Zero levels from the caller means the full chain. For example, 1024x512 gives 11 levels. */
    if (!tex->levels)
        tex->levels = gs_get_total_levels(tex->width, tex->height, 1);

    if (!gl_bind_texture(GL_TEXTURE_2D, tex->gl_texture))
        return false;

    /* data may be NULL. gl_init_face then defines every level without pixels. */
    success = gl_init_face(GL_TEXTURE_2D, tex->gl_type, tex->levels, tex->gl_format, (GLint)tex->gl_internal_format,
                           compressed, tex->width, tex->height, tex_size, &data);

    /* Caps sampling at the last defined level, so a chain shorter than the full one is all that is
       ever read. */
    if (!gl_tex_param_i(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, (GLint)tex->levels - 1))
        success = false;
    if (!gl_restore_unit_texture(tex->device, GL_TEXTURE_2D))
        success = false;

    return success;
}

/* Fills the record, checks the size, then creates GL objects. Once the GL name exists, every
   failure goes through gs_texture_destroy, which deletes whatever was made so far. */
gs_texture_t *device_texture_create(gs_device_t *device, uint32_t width, uint32_t height,
                                    enum gs_color_format color_format, uint32_t levels, const uint8_t **data,
                                    uint32_t flags)
{
    struct gs_texture *tex = bzalloc(sizeof(struct gs_texture));

    tex->device = device;
    tex->texture_kind = GS_TEXTURE_2D;
    tex->color_format = color_format;
    tex->levels = levels;
    tex->gl_format = convert_gs_format(color_format);
    tex->gl_internal_format = convert_gs_internal_format(color_format);
    tex->gl_type = get_gl_format_type(color_format);
    tex->gl_target = GL_TEXTURE_2D;
    tex->build_mipmaps = (flags & GS_BUILD_MIPMAPS) != 0;
    tex->dynamic = (flags & GS_DYNAMIC) != 0;
    tex->render_target = (flags & GS_RENDER_TARGET) != 0;
    tex->storage_only = (flags & GS_STORAGE_ONLY) != 0;
    tex->width = width;
    tex->height = height;

    /* No GL object exists yet, so freeing the record is enough. */
    if (!gl_texture_size_fits(tex, width, height, 1, "device_texture_create")) {
        bfree(tex);
        return NULL;
    }

    if (!gl_gen_textures(1, &tex->gl_texture))
        goto fail;

    /* Storage-only textures ignore both the pixel data and the requested level count. */
    if (tex->storage_only) {
        tex->levels = 1;
        if (!upload_storage_only(tex))
            goto fail;
    } else {
        /* The staging buffer is made before the image, so a failure there skips the upload. */
        if (tex->dynamic && !gl_create_unpack_buffer(tex, 1))
            goto fail;
        if (!upload_texture_2d(tex, data))
            goto fail;
    }

    return tex;

fail:
    gs_texture_destroy(tex);
    blog(LOG_ERROR, "device_texture_create (GL) failed");
    return NULL;
}

enum gs_texture_type device_get_texture_type(const gs_texture_t *texture)
{
    return texture->texture_kind;
}

static bool is_texture_2d(const gs_texture_t *tex, const char *func)
{
    bool is_tex2d = tex->texture_kind == GS_TEXTURE_2D;
    if (!is_tex2d)
        blog(LOG_ERROR, "%s (GL) failed:  Not a 2D texture", func);
    return is_tex2d;
}

/* The device keeps plain pointers to bound textures and to the framebuffer
 * it draws into: a texture that goes away leaves them first, so no later
 * call of the device reads a freed record. */
static void forget_texture(gs_texture_t *tex)
{
    gs_device_t *device = tex->device;
    if (!device)
        return;

    for (int i = 0; i < GS_MAX_TEXTURES; i++) {
        if (device->unit_textures[i] == tex)
            device->unit_textures[i] = NULL;
    }

    if (device->current_render_target == tex)
        device->current_render_target = NULL;

    /* Only when this texture's framebuffer is the one bound: the default framebuffer is bound in
       its place before the framebuffer is destroyed below. */
    if (tex->fbo && device->current_fbo == tex->fbo) {
        gl_bind_framebuffer(GL_DRAW_FRAMEBUFFER, 0);
        device->current_fbo = NULL;
    }
}

/* Releases in order: sampler, the device's references, GL objects, then the record. This is shared
   by every texture kind, and cube textures call it directly. */
void gl_texture_release(gs_texture_t *tex)
{
    if (tex->sampler)
        gs_samplerstate_destroy(tex->sampler);

    forget_texture(tex);

    if (tex->unpack_buffer)
        gl_delete_buffers(1, &tex->unpack_buffer);
    if (tex->gl_texture)
        gl_delete_textures(1, &tex->gl_texture);
    if (tex->fbo)
        fbo_info_destroy(tex->fbo);

    bfree(tex);
}

void gs_texture_destroy(gs_texture_t *tex)
{
    if (tex)
        gl_texture_release(tex);
}

uint32_t gs_texture_get_width(const gs_texture_t *tex)
{
    if (!is_texture_2d(tex, "gs_texture_get_width"))
        return 0;
    return tex->width;
}

uint32_t gs_texture_get_height(const gs_texture_t *tex)
{
    if (!is_texture_2d(tex, "gs_texture_get_height"))
        return 0;
    return tex->height;
}

enum gs_color_format gs_texture_get_color_format(const gs_texture_t *tex)
{
    return tex->color_format;
}

/* Maps the unpack buffer write-only. The caller writes rows linesize bytes apart, then calls
   gs_texture_unmap to copy them into level 0. */
bool gs_texture_map(gs_texture_t *tex, uint8_t **ptr, uint32_t *linesize)
{
    if (!is_texture_2d(tex, "gs_texture_map"))
        goto fail;

    if (!tex->dynamic) {
        blog(LOG_ERROR, "Texture is not dynamic");
        goto fail;
    }

    if (!gl_bind_buffer(GL_PIXEL_UNPACK_BUFFER, tex->unpack_buffer))
        goto fail;

    *ptr = glMapBuffer(GL_PIXEL_UNPACK_BUFFER, GL_WRITE_ONLY);
    if (!gl_success("glMapBuffer") || !*ptr) {
        gl_bind_buffer(GL_PIXEL_UNPACK_BUFFER, 0);
        goto fail;
    }

    /* The buffer stays mapped after it is unbound. gs_texture_unmap binds it again to unmap it. */
    gl_bind_buffer(GL_PIXEL_UNPACK_BUFFER, 0);

    *linesize = gl_aligned_row(tex->width * gs_get_format_bpp(tex->color_format) / 8);
    return true;

fail:
    blog(LOG_ERROR, "gs_texture_map (GL) failed");
    return false;
}

void gs_texture_unmap(gs_texture_t *tex)
{
    if (!is_texture_2d(tex, "gs_texture_unmap"))
        goto failed;

    if (!gl_bind_buffer(GL_PIXEL_UNPACK_BUFFER, tex->unpack_buffer))
        goto failed;

    /* The unmap must come first, because GL does not let a mapped buffer act as the source of a
       pixel transfer. */
    glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER);
    if (!gl_success("glUnmapBuffer"))
        goto failed;

    /* With the unpack buffer still bound, the trailing 0 passed to glTexSubImage2D is an offset
       into that buffer rather than a client pointer. */
    if (!gl_bind_texture(GL_TEXTURE_2D, tex->gl_texture))
        goto failed;

    /* level 0 already has its storage: only the pixels are replaced */
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, (GLsizei)tex->width, (GLsizei)tex->height, tex->gl_format, tex->gl_type, 0);
    if (!gl_success("glTexSubImage2D"))
        goto failed;

    gl_bind_buffer(GL_PIXEL_UNPACK_BUFFER, 0);
    gl_restore_unit_texture(tex->device, GL_TEXTURE_2D);
    return;

/* Both exits leave no unpack buffer bound and restore the unit's texture. */
failed:
    gl_bind_buffer(GL_PIXEL_UNPACK_BUFFER, 0);
    gl_restore_unit_texture(tex->device, GL_TEXTURE_2D);
    blog(LOG_ERROR, "gs_texture_unmap (GL) failed");
}

bool gs_texture_is_rect(const gs_texture_t *tex)
{
    /* A volume texture answers false without the error log that other non-2D kinds produce. */
    if (tex->texture_kind == GS_TEXTURE_3D)
        return false;

    if (!is_texture_2d(tex, "gs_texture_is_rect")) {
        blog(LOG_ERROR, "gs_texture_is_rect (GL) failed");
        return false;
    }

    return tex->gl_target == GL_TEXTURE_RECTANGLE;
}

void *gs_texture_get_obj(gs_texture_t *tex)
{
    if (!is_texture_2d(tex, "gs_texture_get_obj")) {
        blog(LOG_ERROR, "gs_texture_get_obj (GL) failed");
        return NULL;
    }

    /* Returns the address of the GL name held in the record, valid for as long as the texture
       lives. */
    return &tex->gl_texture;
}
