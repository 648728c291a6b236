/* Sizes the driver can make: read once when the device is made, and checked
 * before every texture, stage surface and depth-stencil buffer is made, so
 * that no size from data (a canvas in a profile, a group in a collection)
 * reaches the driver past what it supports. Some drivers do not answer such
 * a size with GL_INVALID_VALUE but take the process down. */

#include "gl-subsystem.h"

#include <inttypes.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

static uint32_t get_limit(GLenum name, const char *label)
{
    GLint value = 0;
    glGetIntegerv(name, &value);
    if (!gl_success(label) || value < 1)
        return 0;
    return (uint32_t)value;
}

void gl_query_size_limits(gs_device_t *device)
{
    struct gl_size_limits *limits = &device->size_limits;
    GLint viewport[2] = {0, 0};

    limits->texture = get_limit(GL_MAX_TEXTURE_SIZE, "glGetIntegerv(GL_MAX_TEXTURE_SIZE)");
    limits->rectangle = get_limit(GL_MAX_RECTANGLE_TEXTURE_SIZE, "glGetIntegerv(GL_MAX_RECTANGLE_TEXTURE_SIZE)");
    limits->volume = get_limit(GL_MAX_3D_TEXTURE_SIZE, "glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE)");
    limits->cube = get_limit(GL_MAX_CUBE_MAP_TEXTURE_SIZE, "glGetIntegerv(GL_MAX_CUBE_MAP_TEXTURE_SIZE)");
    limits->renderbuffer = get_limit(GL_MAX_RENDERBUFFER_SIZE, "glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE)");

    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    if (gl_success("glGetIntegerv(GL_MAX_VIEWPORT_DIMS)") && viewport[0] > 0 && viewport[1] > 0) {
        limits->viewport_width = (uint32_t)viewport[0];
        limits->viewport_height = (uint32_t)viewport[1];
    }
}

static inline uint32_t min_u32(uint32_t a, uint32_t b)
{
    return a < b ? a : b;
}

/* "WxH" or "WxHxD". */
static void format_size(char *text, size_t size, const uint32_t dims[3], bool volume)
{
    if (volume)
        snprintf(text, size, "%" PRIu32 "x%" PRIu32 "x%" PRIu32, dims[0], dims[1], dims[2]);
    else
        snprintf(text, size, "%" PRIu32 "x%" PRIu32, dims[0], dims[1]);
}

/* Sides of 1 to max, and a level 0 whose bytes OpenGL's size types hold (a
 * GLsizei for compressed images, whose byte count is passed as one). A limit
 * of 0 is one the driver did not answer: nothing is made then. */
static bool size_fits(const char *func, const uint32_t dims[3], const uint32_t max[3], uint32_t bits, bool compressed,
                      bool volume)
{
    char size[64];
    char most[64];

    if (!dims[0] || !dims[1] || !dims[2]) {
        format_size(size, sizeof(size), dims, volume);
        blog(LOG_WARNING, "%s (GL): cannot make a size of %s: a side of 0 pixels", func, size);
        return false;
    }

    if (dims[0] > max[0] || dims[1] > max[1] || dims[2] > max[2]) {
        format_size(size, sizeof(size), dims, volume);
        format_size(most, sizeof(most), max, volume);
        blog(LOG_WARNING, "%s (GL): cannot make a size of %s: the graphics device makes at most %s", func, size, most);
        return false;
    }

    /* each side is at most 2^31 here, so the product of two fits; the third
     * is checked on the way */
    uint64_t pixels = (uint64_t)dims[0] * dims[1];
    uint64_t limit = compressed ? (uint64_t)INT32_MAX : (uint64_t)PTRDIFF_MAX;
    if (bits && (pixels > limit / dims[2] || pixels * dims[2] > limit / bits * 8)) {
        format_size(size, sizeof(size), dims, volume);
        blog(LOG_WARNING, "%s (GL): cannot make a size of %s: its pixels take more bytes than OpenGL can address", func,
             size);
        return false;
    }

    return true;
}

bool gl_texture_size_fits(const struct gs_texture *tex, uint32_t width, uint32_t height, uint32_t depth,
                          const char *func)
{
    const struct gl_size_limits *limits = &tex->device->size_limits;
    uint32_t dims[3] = {width, height, depth};
    uint32_t max[3] = {limits->texture, limits->texture, 1};

    if (tex->texture_kind == GS_TEXTURE_3D) {
        max[0] = max[1] = max[2] = limits->volume;
    } else if (tex->texture_kind == GS_TEXTURE_CUBE) {
        max[0] = max[1] = limits->cube;
    } else if (tex->gl_target == GL_TEXTURE_RECTANGLE) {
        max[0] = max[1] = limits->rectangle;
    }

    /* a target larger than the viewport could not be drawn into whole */
    if (tex->render_target) {
        max[0] = min_u32(max[0], limits->viewport_width);
        max[1] = min_u32(max[1], limits->viewport_height);
    }

    return size_fits(func, dims, max, gs_get_format_bpp(tex->color_format), gs_is_compressed_format(tex->color_format),
                     tex->texture_kind == GS_TEXTURE_3D);
}

bool gl_stagesurf_size_fits(const gs_device_t *device, uint32_t width, uint32_t height,
                            enum gs_color_format color_format)
{
    /* a stage surface only ever holds a 2D texture of its own size */
    const struct gl_size_limits *limits = &device->size_limits;
    uint32_t dims[3] = {width, height, 1};
    uint32_t max[3] = {limits->texture, limits->texture, 1};

    return size_fits("device_stagesurface_create", dims, max, gs_get_stage_bytes(color_format) * 8, false, false);
}

bool gl_zstencil_size_fits(const gs_device_t *device, uint32_t width, uint32_t height)
{
    const struct gl_size_limits *limits = &device->size_limits;
    uint32_t dims[3] = {width, height, 1};
    uint32_t max[3] = {min_u32(limits->renderbuffer, limits->viewport_width),
                       min_u32(limits->renderbuffer, limits->viewport_height), 1};

    /* at most 64 bits a pixel (32-bit float depth and 8-bit stencil) */
    return size_fits("device_zstencil_create", dims, max, 64, false, false);
}
