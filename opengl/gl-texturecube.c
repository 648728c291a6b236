/* Cube textures: six square faces of one size. */

#include "gl-subsystem.h"

/* Faces run +X, -X, +Y, -Y, +Z, -Z as consecutive GL enum values. Each face takes tex->levels
   entries from data, so with 2 levels, +X reads data[0] and data[1] and -X reads data[2] and
   data[3]. */
static bool upload_texture_cube(struct gs_texture *tex, const uint8_t **data)
{
    /* only compressed uploads pass it on, and their size was checked */
    uint32_t tex_size = (uint32_t)((uint64_t)tex->width * tex->width * gs_get_format_bpp(tex->color_format) / 8);
    bool compressed = gs_is_compressed_format(tex->color_format);
    bool success = true;

    /* Faces are square, so width stands for both sides. Zero levels means the full chain: 512
       gives 10. */
    if (!tex->levels)
        tex->levels = gs_get_total_levels(tex->width, tex->width, 1);

    if (!gl_bind_texture(GL_TEXTURE_CUBE_MAP, tex->gl_texture))
        return false;

    for (uint32_t i = 0; i < 6; i++) {
        GLenum target = GL_TEXTURE_CUBE_MAP_POSITIVE_X + i;

        if (!gl_init_face(target, tex->gl_type, tex->levels, tex->gl_format, (GLint)tex->gl_internal_format, compressed,
                          tex->width, tex->width, tex_size, &data))
            success = false;
    }

    /* levels 0 to levels - 1 hold data, as for 2D and volume textures */
    if (!gl_tex_param_i(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAX_LEVEL, (GLint)tex->levels - 1))
        success = false;
    if (!gl_restore_unit_texture(tex->device, GL_TEXTURE_CUBE_MAP))
        success = false;

    return success;
}

/* Only the build-mipmaps and render-target flags are read. size is stored as the width alone. */
gs_texture_t *device_cubetexture_create(gs_device_t *device, uint32_t size, enum gs_color_format color_format,
                                        uint32_t levels, const uint8_t **data, uint32_t flags)
{
    struct gs_texture *tex = bzalloc(sizeof(struct gs_texture));

    tex->device = device;
    tex->texture_kind = GS_TEXTURE_CUBE;
    tex->color_format = color_format;
    tex->levels = levels;
    tex->gl_format = convert_gs_format(color_format);
    tex->gl_internal_format = convert_gs_internal_format(color_format);
    tex->gl_type = get_gl_format_type(color_format);
    tex->gl_target = GL_TEXTURE_CUBE_MAP;
    tex->build_mipmaps = (flags & GS_BUILD_MIPMAPS) != 0;
    tex->render_target = (flags & GS_RENDER_TARGET) != 0;
    tex->width = size;

    if (!gl_texture_size_fits(tex, size, size, 1, "device_cubetexture_create")) {
        bfree(tex);
        return NULL;
    }

    if (!gl_gen_textures(1, &tex->gl_texture))
        goto fail;
    if (!upload_texture_cube(tex, data))
        goto fail;

    return tex;

fail:
    /* tex is non-null here, so it is released directly rather than through a null check. */
    gl_texture_release(tex);
    blog(LOG_ERROR, "device_cubetexture_create (GL) failed");
    return NULL;
}

void gs_cubetexture_destroy(gs_texture_t *cubetex)
{
    if (cubetex)
        gl_texture_release(cubetex);
}

uint32_t gs_cubetexture_get_size(const gs_texture_t *cubetex)
{
    if (cubetex->texture_kind != GS_TEXTURE_CUBE) {
        blog(LOG_ERROR, "%s (GL) failed:  Not a cubemap texture", "gs_cubetexture_get_size");
        return 0;
    }
    return cubetex->width;
}

enum gs_color_format gs_cubetexture_get_color_format(const gs_texture_t *cubetex)
{
    /* Returns the format without checking the texture kind. */
    return cubetex->color_format;
}
