/* The colour-format table every texture, stage surface and render target
 * uses, and the level upload of one 2D image. */

#include "gl-subsystem.h"

struct format_info {
    GLenum format;
    GLenum internal_format;
    GLenum type;
    uint32_t bpp;
    uint32_t stage_bytes;
    bool compressed;
};

/* Indexed by the colour-format enum through designated initialisers, so each row sits at its enum
   value, and any value inside the range that has no row here reads as all zeros. */
static const struct format_info formats[] = {
    [GS_UNKNOWN] = {0, 0, 0, 0, 0, false},
    [GS_A8] = {GL_RED, GL_R8, GL_UNSIGNED_BYTE, 8, 1, false},
    [GS_R8] = {GL_RED, GL_R8, GL_UNSIGNED_BYTE, 8, 1, false},
    [GS_RGBA] = {GL_RGBA, GL_SRGB8_ALPHA8, GL_UNSIGNED_BYTE, 32, 4, false},
    [GS_BGRX] = {GL_BGRA, GL_SRGB8, GL_UNSIGNED_BYTE, 32, 4, false},
    [GS_BGRA] = {GL_BGRA, GL_SRGB8_ALPHA8, GL_UNSIGNED_BYTE, 32, 4, false},
    [GS_R10G10B10A2] = {GL_RGBA, GL_RGB10_A2, GL_UNSIGNED_INT_2_10_10_10_REV, 32, 4, false},
    [GS_RGBA16] = {GL_RGBA, GL_RGBA16, GL_UNSIGNED_SHORT, 64, 8, false},
    [GS_R16] = {GL_RED, GL_R16, GL_UNSIGNED_SHORT, 16, 2, false},
    [GS_RGBA16F] = {GL_RGBA, GL_RGBA16F, GL_HALF_FLOAT, 64, 8, false},
    [GS_RGBA32F] = {GL_RGBA, GL_RGBA32F, GL_FLOAT, 128, 16, false},
    [GS_RG16F] = {GL_RG, GL_RG16F, GL_HALF_FLOAT, 32, 4, false},
    [GS_RG32F] = {GL_RG, GL_RG32F, GL_FLOAT, 64, 8, false},
    [GS_R16F] = {GL_RED, GL_R16F, GL_HALF_FLOAT, 16, 2, false},
    [GS_R32F] = {GL_RED, GL_R32F, GL_FLOAT, 32, 4, false},
    [GS_DXT1] = {GL_RGB, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, GL_UNSIGNED_BYTE, 4, 0, true},
    [GS_DXT3] = {GL_RGBA, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, GL_UNSIGNED_BYTE, 8, 1, true},
    [GS_DXT5] = {GL_RGBA, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_UNSIGNED_BYTE, 8, 1, true},
    [GS_R8G8] = {GL_RG, GL_RG8, GL_UNSIGNED_BYTE, 16, 2, false},
    [GS_RGBA_UNORM] = {GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 32, 4, false},
    [GS_BGRX_UNORM] = {GL_BGRA, GL_RGB, GL_UNSIGNED_BYTE, 32, 4, false},
    [GS_BGRA_UNORM] = {GL_BGRA, GL_RGBA, GL_UNSIGNED_BYTE, 32, 4, false},
    [GS_RG16] = {GL_RG, GL_RG16, GL_UNSIGNED_SHORT, 32, 4, false},
};

/* Returned for values past the table's end. Unlike the GS_UNKNOWN row, its type is
   GL_UNSIGNED_BYTE rather than 0. */
static const struct format_info unknown_format = {0, 0, GL_UNSIGNED_BYTE, 0, 0, false};

static const struct format_info *format_info(enum gs_color_format format)
{
    /* The unsigned cast turns a negative enum value into a huge one, so values below and above the
       table both fail this one bounds check. */
    if ((unsigned)format < sizeof(formats) / sizeof(formats[0]))
        return &formats[format];
    return &unknown_format;
}

GLenum convert_gs_format(enum gs_color_format format)
{
    return format_info(format)->format;
}

GLenum convert_gs_internal_format(enum gs_color_format format)
{
    return format_info(format)->internal_format;
}

GLenum get_gl_format_type(enum gs_color_format format)
{
    return format_info(format)->type;
}

uint32_t gs_get_format_bpp(enum gs_color_format format)
{
    return format_info(format)->bpp;
}

uint32_t gs_get_stage_bytes(enum gs_color_format format)
{
    return format_info(format)->stage_bytes;
}

bool gs_is_compressed_format(enum gs_color_format format)
{
    return format_info(format)->compressed;
}

/* Counts halvings of the largest dimension until it reaches 1, plus one for level 0. Example:
   640x360x1 goes 640, 320, 160, 80, 40, 20, 10, 5, 2, 1, which is nine halvings and so 10 levels.
   A zero size gives 1. */
uint32_t gs_get_total_levels(uint32_t width, uint32_t height, uint32_t depth)
{
    uint32_t size = width > height ? width : height;
    if (depth > size)
        size = depth;

    uint32_t num_levels = 1;
    while (size > 1) {
        size /= 2;
        num_levels++;
    }
    return num_levels;
}

/* Defines num_levels levels on one 2D image target, taking one pixel pointer per level from
   *p_data. A null p_data, or a null pointer behind it, defines storage without pixels. An error on
   one level is recorded but does not stop the levels after it. */
bool gl_init_face(GLenum target, GLenum type, uint32_t num_levels, GLenum format, GLint internal_format,
                  bool compressed, uint32_t width, uint32_t height, uint32_t size, const uint8_t ***p_data)
{
    bool success = true;
    const uint8_t **data = p_data ? *p_data : NULL;

    for (uint32_t i = 0; i < num_levels; i++) {
        if (compressed) {
            glCompressedTexImage2D(target, (GLint)i, (GLenum)internal_format, (GLsizei)width, (GLsizei)height, 0,
                                   (GLsizei)size, data ? *data : NULL);
            if (!gl_success("glCompressedTexImage2D"))
                success = false;
        } else {
            glTexImage2D(target, (GLint)i, internal_format, (GLsizei)width, (GLsizei)height, 0, format, type,
                         data ? *data : NULL);
            if (!gl_success("glTexImage2D"))
                success = false;
        }

        if (data)
            data++;

        /* size is the compressed byte count. Halving width and height quarters it: a 256x256 DXT5
           level at 8 bpp is 65536 bytes, and the 128x128 level after it is 16384. Width and height
           stop at 1. */
        size /= 4;
        if (width > 1)
            width /= 2;
        if (height > 1)
            height /= 2;
    }

    /* Hands the advanced pointer back, so the next call on the same array (the next cube face)
       starts at the first unread level. */
    if (data)
        *p_data = data;
    return success;
}
