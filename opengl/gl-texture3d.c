/* Volume textures. */

#include "gl-subsystem.h"

/* Defines tex->levels levels, with data[i] as the pixels of level i. Each dimension halves per
   level but stops at 1. */
static bool gl_init_volume(struct gs_texture *tex, const uint8_t *const *data)
{
    bool compressed = gs_is_compressed_format(tex->color_format);
    uint32_t bpp = gs_get_format_bpp(tex->color_format);
    uint32_t width = tex->width, height = tex->height, depth = tex->depth;
    bool success = true;

    for (uint32_t i = 0; i < tex->levels; i++) {
        /* A null array gives every level storage without pixels. */
        const void *level_data = data ? data[i] : NULL;

        if (compressed) {
            /* Byte count from the current level's size. Example: 64x64x4 at 8 bpp is 16384 bytes,
               and the 32x32x2 level after it is 2048. */
            GLsizei size = (GLsizei)((uint64_t)width * height * depth * bpp / 8);
            glCompressedTexImage3D(GL_TEXTURE_3D, (GLint)i, tex->gl_internal_format, (GLsizei)width, (GLsizei)height,
                                   (GLsizei)depth, 0, size, level_data);
            if (!gl_success("glCompressedTexImage3D"))
                success = false;
        } else {
            glTexImage3D(GL_TEXTURE_3D, (GLint)i, (GLint)tex->gl_internal_format, (GLsizei)width, (GLsizei)height,
                         (GLsizei)depth, 0, tex->gl_format, tex->gl_type, level_data);
            if (!gl_success("glTexImage3D"))
                success = false;
        }

        if (width > 1)
            width /= 2;
        if (height > 1)
            height /= 2;
        if (depth > 1)
            depth /= 2;
    }
    return success;
}

/* tex->levels is set before gl_init_volume reads it, and the max level is then capped to match. */
static bool upload_volume(struct gs_texture *tex, const uint8_t *const *data, uint32_t levels)
{
    bool success;

    tex->levels = levels;
    if (!gl_bind_texture(GL_TEXTURE_3D, tex->gl_texture))
        return false;

    success = gl_init_volume(tex, data);

    if (!gl_tex_param_i(GL_TEXTURE_3D, GL_TEXTURE_MAX_LEVEL, (GLint)tex->levels - 1))
        success = false;
    if (!gl_restore_unit_texture(tex->device, GL_TEXTURE_3D))
        success = false;
    return success;
}

/* Follows the same construction order and failure handling as the 2D create. */
gs_texture_t *device_voltexture_create(gs_device_t *device, uint32_t width, uint32_t height, uint32_t depth,
                                       enum gs_color_format color_format, uint32_t levels, const uint8_t *const *data,
                                       uint32_t flags)
{
    struct gs_texture *tex = bzalloc(sizeof(struct gs_texture));

    tex->device = device;
    tex->texture_kind = GS_TEXTURE_3D;
    tex->color_format = color_format;
    tex->levels = levels;
    tex->gl_format = convert_gs_format(color_format);
    tex->gl_internal_format = convert_gs_internal_format(color_format);
    tex->gl_type = get_gl_format_type(color_format);
    tex->gl_target = GL_TEXTURE_3D;
    tex->build_mipmaps = (flags & GS_BUILD_MIPMAPS) != 0;
    tex->dynamic = (flags & GS_DYNAMIC) != 0;
    tex->storage_only = (flags & GS_STORAGE_ONLY) != 0;
    tex->width = width;
    tex->height = height;
    tex->depth = depth;

    if (!gl_texture_size_fits(tex, width, height, depth, "device_voltexture_create")) {
        bfree(tex);
        return NULL;
    }

    if (!gl_gen_textures(1, &tex->gl_texture))
        goto fail;

    if (tex->storage_only) {
        /* Storage-only volumes get one level and no pixels, whatever the caller asked for. */
        if (!upload_volume(tex, NULL, 1))
            goto fail;
    } else {
        /* The staging buffer spans every depth slice. */
        if (tex->dynamic && !gl_create_unpack_buffer(tex, tex->depth))
            goto fail;
        /* Zero levels means the full chain, and depth counts too. Example: 256x256x16 gives 9
           levels. */
        if (!upload_volume(tex, data, levels ? levels : gs_get_total_levels(width, height, depth)))
            goto fail;
    }

    return tex;

fail:
    gs_texture_destroy(tex);
    blog(LOG_ERROR, "device_voltexture_create (GL) failed");
    return NULL;
}

void gs_voltexture_destroy(gs_texture_t *voltex)
{
    gs_texture_destroy(voltex);
}

static bool is_texture_3d(const gs_texture_t *tex, const char *func)
{
    bool is_tex3d = tex->texture_kind == GS_TEXTURE_3D;
    if (!is_tex3d)
        blog(LOG_ERROR, "%s (GL) failed:  Not a 3D texture", func);
    return is_tex3d;
}

uint32_t gs_voltexture_get_width(const gs_texture_t *voltex)
{
    return is_texture_3d(voltex, "gs_voltexture_get_width") ? voltex->width : 0;
}

uint32_t gs_voltexture_get_height(const gs_texture_t *voltex)
{
    return is_texture_3d(voltex, "gs_voltexture_get_height") ? voltex->height : 0;
}

uint32_t gs_voltexture_get_depth(const gs_texture_t *voltex)
{
    return is_texture_3d(voltex, "gs_voltexture_get_depth") ? voltex->depth : 0;
}

enum gs_color_format gs_voltexture_get_color_format(const gs_texture_t *voltex)
{
    /* Unlike the 2D and cube format getters, this one checks the kind first. */
    return is_texture_3d(voltex, "gs_voltexture_get_color_format") ? voltex->color_format : GS_UNKNOWN;
}
