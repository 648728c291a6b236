/* Graphics resources (textures, surfaces, buffers, samplers, swap chains),
 * immediate-mode vertex building, sprites and texture render targets. */

#include <png.h>
#include <stdlib.h>
#include <string.h>

#include "../util/bmem.h"
#include "graphics-internal.h"

/* ------------------------------------------------------------------------- */
/* Resources forwarded to the device                                         */

gs_swapchain_t *gs_swapchain_create(const struct gs_init_data *data)
{
    /* The context is checked before the argument, so a call outside the context warns about that
       even when data is null. */
    GS_CURRENT_OR_RETURN(NULL);
    if (!data) {
        blog(LOG_WARNING, "%s: null '%s' parameter", __func__, "data");
        return NULL;
    }
    return GS_CALL(graphics, device_swapchain_create)(graphics->device, data);
}

void gs_swapchain_destroy(gs_swapchain_t *swapchain)
{
    /* Null handles return before the context check, so destroying null outside the context is
       silent. */
    if (!swapchain)
        return;
    GS_CURRENT_OR_RETURN();
    GS_CALL(graphics, gs_swapchain_destroy)(swapchain);
}

void gs_load_swapchain(gs_swapchain_t *swapchain)
{
    GS_CURRENT_OR_RETURN();
    GS_CALL(graphics, device_load_swapchain)(graphics->device, swapchain);
}

gs_texture_t *gs_texture_create(uint32_t width, uint32_t height, enum gs_color_format color_format, uint32_t levels,
                                const uint8_t **data, uint32_t flags)
{
    GS_CURRENT_OR_RETURN(NULL);
    /* A zero width or height is rejected here, before it reaches the device. */
    if (!width || !height) {
        blog(LOG_ERROR, "gs_texture_create: invalid size %ux%u", width, height);
        return NULL;
    }
    return GS_CALL(graphics, device_texture_create)(graphics->device, width, height, color_format, levels, data, flags);
}

void gs_texture_destroy(gs_texture_t *tex)
{
    if (!tex)
        return;
    GS_CURRENT_OR_RETURN();
    GS_CALL(graphics, gs_texture_destroy)(tex);
}

uint32_t gs_texture_get_width(const gs_texture_t *tex)
{
    if (!tex)
        return 0;
    GS_CURRENT_OR_RETURN(0);
    return GS_CALL(graphics, gs_texture_get_width)(tex);
}

uint32_t gs_texture_get_height(const gs_texture_t *tex)
{
    if (!tex)
        return 0;
    GS_CURRENT_OR_RETURN(0);
    return GS_CALL(graphics, gs_texture_get_height)(tex);
}

enum gs_color_format gs_texture_get_color_format(const gs_texture_t *tex)
{
    if (!tex)
        return GS_UNKNOWN;
    GS_CURRENT_OR_RETURN(GS_UNKNOWN);
    return GS_CALL(graphics, gs_texture_get_color_format)(tex);
}

bool gs_texture_map(gs_texture_t *tex, uint8_t **ptr, uint32_t *linesize)
{
    if (!tex || !ptr || !linesize)
        return false;
    GS_CURRENT_OR_RETURN(false);
    return GS_CALL(graphics, gs_texture_map)(tex, ptr, linesize);
}

void gs_texture_unmap(gs_texture_t *tex)
{
    if (!tex)
        return;
    GS_CURRENT_OR_RETURN();
    GS_CALL(graphics, gs_texture_unmap)(tex);
}

void gs_texture_set_image(gs_texture_t *tex, const uint8_t *data, uint32_t linesize, bool flip)
{
    uint8_t *ptr;
    uint32_t row_size;
    /* The texture is filled through a map and unmap pair, so it must be mappable. */
    if (!tex || !data)
        return;
    if (!gs_texture_map(tex, &ptr, &row_size))
        return;

    uint32_t height = gs_texture_get_height(tex);
    /* Each row copies the smaller of the two row sizes. For example, with a source line size of
       1024 and a mapped row of 1040, 1024 bytes are copied per row. */
    uint32_t copy = row_size < linesize ? row_size : linesize;
    for (uint32_t y = 0; y < height; y++) {
        /* With flip set, the rows are read bottom first: for a height of 4, destination row 0
           comes from source row 3. */
        uint32_t src_row = flip ? height - 1 - y : y;
        memcpy(ptr + (size_t)y * row_size, data + (size_t)src_row * linesize, copy);
    }
    gs_texture_unmap(tex);
}

gs_texture_t *gs_texture_create_from_file(const char *file)
{
    if (!file || !*file)
        return NULL;
    GS_CURRENT_OR_RETURN(NULL);

    /* A relative name is one of the engine's data files or of the
     * program's resources in the bundle. */
    char *path = NULL;
    /* An absolute path is used as given. A relative name found in neither folder is also passed as
       given, so it is resolved from the working directory. */
    if (file[0] != '/') {
        path = gs_find_data_file(file);
        if (!path)
            path = gs_find_bundle_resource(file);
    }

    png_image image;
    memset(&image, 0, sizeof(image));
    /* The simplified libpng API needs a zeroed structure whose version is set before the read
       begins. */
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path ? path : file)) {
        blog(LOG_WARNING, "gs_texture_create_from_file: cannot read '%s': %s", file, image.message);
        bfree(path);
        return NULL;
    }
    bfree(path);

    /* The output is requested as 8-bit RGBA whatever the file holds, and PNG_IMAGE_SIZE sizes the
       buffer for that format. */
    image.format = PNG_FORMAT_RGBA;
    size_t size = PNG_IMAGE_SIZE(image);
    uint8_t *pixels = bmalloc(size);
    gs_texture_t *tex = NULL;
    /* A row stride of 0 lets libpng use the packed stride of the requested format. */
    if (png_image_finish_read(&image, NULL, pixels, 0, NULL)) {
        const uint8_t *levels[1] = {pixels};
        tex = gs_texture_create(image.width, image.height, GS_RGBA, 1, levels, 0);
    } else {
        blog(LOG_WARNING, "gs_texture_create_from_file: cannot decode '%s': %s", file, image.message);
    }
    /* The image state and the pixel buffer are released whether or not a texture was made. */
    png_image_free(&image);
    bfree(pixels);
    return tex;
}

gs_stagesurf_t *gs_stagesurface_create(uint32_t width, uint32_t height, enum gs_color_format color_format)
{
    GS_CURRENT_OR_RETURN(NULL);
    if (!width || !height) {
        blog(LOG_ERROR, "gs_stagesurface_create: invalid size %ux%u", width, height);
        return NULL;
    }
    return GS_CALL(graphics, device_stagesurface_create)(graphics->device, width, height, color_format);
}

void gs_stagesurface_destroy(gs_stagesurf_t *stagesurf)
{
    if (!stagesurf)
        return;
    GS_CURRENT_OR_RETURN();
    GS_CALL(graphics, gs_stagesurface_destroy)(stagesurf);
}

uint32_t gs_stagesurface_get_width(const gs_stagesurf_t *stagesurf)
{
    if (!stagesurf)
        return 0;
    GS_CURRENT_OR_RETURN(0);
    return GS_CALL(graphics, gs_stagesurface_get_width)(stagesurf);
}

uint32_t gs_stagesurface_get_height(const gs_stagesurf_t *stagesurf)
{
    if (!stagesurf)
        return 0;
    GS_CURRENT_OR_RETURN(0);
    return GS_CALL(graphics, gs_stagesurface_get_height)(stagesurf);
}

enum gs_color_format gs_stagesurface_get_color_format(const gs_stagesurf_t *stagesurf)
{
    if (!stagesurf)
        return GS_UNKNOWN;
    GS_CURRENT_OR_RETURN(GS_UNKNOWN);
    return GS_CALL(graphics, gs_stagesurface_get_color_format)(stagesurf);
}

bool gs_stagesurface_map(gs_stagesurf_t *stagesurf, uint8_t **data, uint32_t *linesize)
{
    if (!stagesurf || !data || !linesize)
        return false;
    GS_CURRENT_OR_RETURN(false);
    return GS_CALL(graphics, gs_stagesurface_map)(stagesurf, data, linesize);
}

void gs_stagesurface_unmap(gs_stagesurf_t *stagesurf)
{
    if (!stagesurf)
        return;
    GS_CURRENT_OR_RETURN();
    GS_CALL(graphics, gs_stagesurface_unmap)(stagesurf);
}

void gs_stage_texture(gs_stagesurf_t *dst, gs_texture_t *src)
{
    if (!dst || !src)
        return;
    GS_CURRENT_OR_RETURN();
    GS_CALL(graphics, device_stage_texture)(graphics->device, dst, src);
}

gs_zstencil_t *gs_zstencil_create(uint32_t width, uint32_t height, enum gs_zstencil_format format)
{
    GS_CURRENT_OR_RETURN(NULL);
    return GS_CALL(graphics, device_zstencil_create)(graphics->device, width, height, format);
}

void gs_zstencil_destroy(gs_zstencil_t *zstencil)
{
    if (!zstencil)
        return;
    GS_CURRENT_OR_RETURN();
    GS_CALL(graphics, gs_zstencil_destroy)(zstencil);
}

gs_samplerstate_t *gs_samplerstate_create(const struct gs_sampler_info *info)
{
    GS_CURRENT_OR_RETURN(NULL);
    if (!info) {
        blog(LOG_WARNING, "%s: null '%s' parameter", __func__, "info");
        return NULL;
    }
    return GS_CALL(graphics, device_samplerstate_create)(graphics->device, info);
}

void gs_samplerstate_destroy(gs_samplerstate_t *samplerstate)
{
    if (!samplerstate)
        return;
    GS_CURRENT_OR_RETURN();
    GS_CALL(graphics, gs_samplerstate_destroy)(samplerstate);
}

void gs_vertex_data_destroy(struct vertex_data *data)
{
    if (!data)
        return;
    bfree(data->points);
    bfree(data->normals);
    bfree(data->tangents);
    bfree(data->colors);
    /* The uv arrays are freed only when the array list exists; uv_count alone is not trusted. */
    for (size_t i = 0; data->uv_arrays && i < data->uv_count; i++)
        bfree(data->uv_arrays[i].data);
    bfree(data->uv_arrays);
    bfree(data);
}

gs_vertbuffer_t *gs_vertexbuffer_create(struct vertex_data *data, uint32_t flags)
{
    /* Without a context the vertex data is destroyed anyway, so the caller's data is always
       consumed. */
    graphics_t *graphics = gs_current_or_warn(__func__);
    if (!graphics) {
        gs_vertex_data_destroy(data);
        return NULL;
    }
    if (!data) {
        blog(LOG_WARNING, "%s: null '%s' parameter", __func__, "data");
        return NULL;
    }
    return GS_CALL(graphics, device_vertexbuffer_create)(graphics->device, data, flags);
}

void gs_vertexbuffer_destroy(gs_vertbuffer_t *vertbuffer)
{
    if (!vertbuffer)
        return;
    GS_CURRENT_OR_RETURN();
    GS_CALL(graphics, gs_vertexbuffer_destroy)(vertbuffer);
}

void gs_vertexbuffer_flush(gs_vertbuffer_t *vertbuffer)
{
    if (!vertbuffer)
        return;
    GS_CURRENT_OR_RETURN();
    GS_CALL(graphics, gs_vertexbuffer_flush)(vertbuffer);
}

struct vertex_data *gs_vertexbuffer_get_data(const gs_vertbuffer_t *vertbuffer)
{
    if (!vertbuffer)
        return NULL;
    GS_CURRENT_OR_RETURN(NULL);
    return GS_CALL(graphics, gs_vertexbuffer_get_data)(vertbuffer);
}

gs_indexbuffer_t *gs_indexbuffer_create(enum gs_index_type type, void *indices, size_t num, uint32_t flags)
{
    /* The indices are freed when there is no context, matching the vertex buffer path. */
    graphics_t *graphics = gs_current_or_warn(__func__);
    if (!graphics) {
        bfree(indices);
        return NULL;
    }
    return GS_CALL(graphics, device_indexbuffer_create)(graphics->device, type, indices, num, flags);
}

void gs_indexbuffer_destroy(gs_indexbuffer_t *indexbuffer)
{
    if (!indexbuffer)
        return;
    GS_CURRENT_OR_RETURN();
    GS_CALL(graphics, gs_indexbuffer_destroy)(indexbuffer);
}

void gs_load_vertexbuffer(gs_vertbuffer_t *vertbuffer)
{
    GS_CURRENT_OR_RETURN();
    GS_CALL(graphics, device_load_vertexbuffer)(graphics->device, vertbuffer);
}

void gs_load_indexbuffer(gs_indexbuffer_t *indexbuffer)
{
    GS_CURRENT_OR_RETURN();
    GS_CALL(graphics, device_load_indexbuffer)(graphics->device, indexbuffer);
}

void gs_load_texture(gs_texture_t *tex, int unit)
{
    GS_CURRENT_OR_RETURN();
    GS_CALL(graphics, device_load_texture)(graphics->device, tex, unit);
}

void gs_load_samplerstate(gs_samplerstate_t *samplerstate, int unit)
{
    GS_CURRENT_OR_RETURN();
    GS_CALL(graphics, device_load_samplerstate)(graphics->device, samplerstate, unit);
}

void gs_draw(enum gs_draw_mode draw_mode, uint32_t start_vert, uint32_t num_verts)
{
    GS_CURRENT_OR_RETURN();
    GS_CALL(graphics, device_draw)(graphics->device, draw_mode, start_vert, num_verts);
}

/* ------------------------------------------------------------------------- */
/* Immediate mode                                                            */

static bool imm_reserve(struct gs_immediate *imm, size_t count)
{
    if (count <= imm->capacity)
        return true;
    /* The capacity starts at 64 and doubles until it fits. For example, with a capacity of 64 and
       a count of 65, the new capacity is 128. */
    size_t capacity = imm->capacity ? imm->capacity * 2 : 64;
    while (capacity < count)
        capacity *= 2;

    /* Each array that grows is kept even if a later one fails. */
    float *points = brealloc(imm->points, capacity * sizeof(float) * 4);
    if (points)
        imm->points = points;
    float *normals = brealloc(imm->normals, capacity * sizeof(float) * 4);
    if (normals)
        imm->normals = normals;
    uint32_t *colors = brealloc(imm->colors, capacity * sizeof(uint32_t));
    if (colors)
        imm->colors = colors;
    float *uvs = brealloc(imm->uvs, capacity * sizeof(float) * 2);
    if (uvs)
        imm->uvs = uvs;
    /* capacity is raised only when all four arrays grew, so it stays a size that every array
       holds. */
    if (!points || !normals || !colors || !uvs)
        return false;
    imm->capacity = capacity;
    return true;
}

static struct gs_immediate *immediate_or_warn(const char *func)
{
    graphics_t *graphics = gs_current_or_warn(func);
    if (!graphics)
        return NULL;
    /* Vertex and attribute calls work only between gs_render_start and gs_render_save or
       gs_render_stop. */
    if (!graphics->immediate.active) {
        blog(LOG_WARNING, "%s: called outside gs_render_start", func);
        return NULL;
    }
    return &graphics->immediate;
}

void gs_render_start(bool b_new)
{
    GS_CURRENT_OR_RETURN();
    struct gs_immediate *imm = &graphics->immediate;
    imm->active = true;
    /* When b_new is false, the earlier vertices and attribute flags are kept and the new vertices
       extend that batch. */
    if (b_new) {
        imm->count = 0;
        imm->has_normals = imm->has_colors = imm->has_uvs = false;
    }
}

void gs_vertex3f(float x, float y, float z)
{
    struct gs_immediate *imm = immediate_or_warn(__func__);
    if (!imm || !imm_reserve(imm, imm->count + 1))
        return;
    float *p = imm->points + imm->count * 4;
    p[0] = x;
    p[1] = y;
    p[2] = z;
    /* Each point is stored as four floats with the last set to zero. */
    p[3] = 0.0f;
    /* Attributes not given for this vertex repeat the previous one. */
    if (imm->count) {
        memcpy(imm->normals + imm->count * 4, imm->normals + (imm->count - 1) * 4, sizeof(float) * 4);
        imm->colors[imm->count] = imm->colors[imm->count - 1];
        memcpy(imm->uvs + imm->count * 2, imm->uvs + (imm->count - 1) * 2, sizeof(float) * 2);
    } else {
        memset(imm->normals, 0, sizeof(float) * 4);
        /* The first vertex of a batch gets a zero normal, opaque white (all bits set) and a zero
           texture coordinate. */
        imm->colors[0] = 0xFFFFFFFF;
        memset(imm->uvs, 0, sizeof(float) * 2);
    }
    imm->count++;
}

void gs_vertex2f(float x, float y)
{
    gs_vertex3f(x, y, 0.0f);
}

void gs_vertex2v(const struct vec2 *v)
{
    if (v)
        gs_vertex3f(((const float *)v)[0], ((const float *)v)[1], 0.0f);
}

void gs_vertex3v(const struct vec3 *v)
{
    if (v)
        gs_vertex3f(((const float *)v)[0], ((const float *)v)[1], ((const float *)v)[2]);
}

/* Attribute calls apply to the last vertex given. */
static bool imm_last(struct gs_immediate **pimm, const char *func)
{
    *pimm = immediate_or_warn(func);
    /* Both checks write to *pimm before returning, but a false return means it must not be used. */
    if (!*pimm)
        return false;
    if (!(*pimm)->count) {
        blog(LOG_WARNING, "%s: no vertex to apply it to", func);
        return false;
    }
    return true;
}

void gs_normal3f(float x, float y, float z)
{
    struct gs_immediate *imm;
    if (!imm_last(&imm, __func__))
        return;
    /* Normals are stored as four floats per vertex, with the fourth set to zero. */
    float *n = imm->normals + (imm->count - 1) * 4;
    n[0] = x;
    n[1] = y;
    n[2] = z;
    n[3] = 0.0f;
    imm->has_normals = true;
}

void gs_normal3v(const struct vec3 *v)
{
    if (v)
        gs_normal3f(((const float *)v)[0], ((const float *)v)[1], ((const float *)v)[2]);
}

void gs_color(uint32_t color)
{
    struct gs_immediate *imm;
    if (!imm_last(&imm, __func__))
        return;
    /* Setting a color once marks the whole batch as colored. Earlier vertices keep the white
       default, or the value they copied from the vertex before them. */
    imm->colors[imm->count - 1] = color;
    imm->has_colors = true;
}

void gs_color4v(const struct vec4 *v)
{
    if (!v)
        return;
    const float *f = (const float *)v;
    uint32_t color = 0;
    /* Each component is clamped to 0..1 and rounded, and the first float goes to the lowest byte.
       For example, {1, 0, 0, 1} packs to 0xFF0000FF. */
    for (int i = 0; i < 4; i++) {
        float c = f[i] < 0.0f ? 0.0f : (f[i] > 1.0f ? 1.0f : f[i]);
        color |= (uint32_t)(c * 255.0f + 0.5f) << (i * 8);
    }
    gs_color(color);
}

void gs_texcoord(float x, float y, int unit)
{
    struct gs_immediate *imm;
    /* Only unit 0 has storage here; any other unit is refused before the active check. */
    if (unit != 0) {
        blog(LOG_WARNING, "gs_texcoord: only texture unit 0 is supported in immediate mode");
        return;
    }
    if (!imm_last(&imm, __func__))
        return;
    float *uv = imm->uvs + (imm->count - 1) * 2;
    uv[0] = x;
    uv[1] = y;
    imm->has_uvs = true;
}

void gs_texcoord2v(const struct vec2 *v, int unit)
{
    if (v)
        gs_texcoord(((const float *)v)[0], ((const float *)v)[1], unit);
}

static struct vertex_data *imm_build(struct gs_immediate *imm)
{
    struct vertex_data *vd = bzalloc(sizeof(*vd));
    size_t n = imm->count;
    vd->count = n;
    /* Points are always copied. Normals, colors and uvs are copied only if the batch ever set
       them, so the device gets only the attributes that were used. */
    vd->points = bmemdup(imm->points, n * sizeof(float) * 4);
    if (imm->has_normals)
        vd->normals = bmemdup(imm->normals, n * sizeof(float) * 4);
    if (imm->has_colors)
        vd->colors = bmemdup(imm->colors, n * sizeof(uint32_t));
    if (imm->has_uvs) {
        vd->uv_count = 1;
        vd->uv_arrays = bzalloc(sizeof(struct gs_tvertarray));
        vd->uv_arrays[0].width = 2;
        vd->uv_arrays[0].data = bmemdup(imm->uvs, n * sizeof(float) * 2);
    }
    return vd;
}

gs_vertbuffer_t *gs_render_save(void)
{
    GS_CURRENT_OR_RETURN(NULL);
    struct gs_immediate *imm = &graphics->immediate;
    if (!imm->active) {
        blog(LOG_WARNING, "gs_render_save: called outside gs_render_start");
        return NULL;
    }
    /* Immediate mode ends before the count check, so an empty batch still closes it. */
    imm->active = false;
    if (!imm->count) {
        blog(LOG_WARNING, "gs_render_save: no vertices");
        return NULL;
    }
    /* The returned buffer belongs to the caller; the staging arrays stay with the subsystem for
       the next batch. */
    return gs_vertexbuffer_create(imm_build(imm), 0);
}

void gs_render_stop(enum gs_draw_mode mode)
{
    GS_CURRENT_OR_RETURN();
    struct gs_immediate *imm = &graphics->immediate;
    if (!imm->active) {
        blog(LOG_WARNING, "gs_render_stop: called outside gs_render_start");
        return;
    }
    imm->active = false;
    if (!imm->count)
        return;

    /* A temporary buffer is built for each draw and destroyed right after. */
    gs_vertbuffer_t *vb = gs_vertexbuffer_create(imm_build(imm), 0);
    if (!vb)
        return;
    gs_load_vertexbuffer(vb);
    gs_load_indexbuffer(NULL);
    gs_draw(mode, 0, 0);
    /* The buffer is unloaded before it is destroyed, so the device is not left with it loaded. */
    gs_load_vertexbuffer(NULL);
    gs_vertexbuffer_destroy(vb);
}

/* ------------------------------------------------------------------------- */
/* Sprites                                                                   */

static void draw_sprite_region(graphics_t *graphics, uint32_t flip, float width, float height, float u0, float v0,
                               float u1, float v1)
{
    /* The shared sprite buffer's data is edited in place. It must hold at least four vertices and
       one uv array, or nothing is drawn. */
    struct vertex_data *vd = gs_vertexbuffer_get_data(graphics->sprite_buffer);
    if (!vd || vd->count < 4 || !vd->uv_count)
        return;

    /* A flip swaps the two coordinates on that axis, so the image is mirrored while the quad keeps
       its place. */
    if (flip & GS_FLIP_U) {
        float t = u0;
        u0 = u1;
        u1 = t;
    }
    if (flip & GS_FLIP_V) {
        float t = v0;
        v0 = v1;
        v1 = t;
    }

    /* Sprites of one size in a row (items, multiview cells) upload their
     * vertices once. */
    const float sprite[6] = {width, height, u0, v0, u1, v1};
    /* The comparison covers the size and all four coordinates after flipping, so a mirrored sprite
       is a different key. */
    if (!graphics->sprite_valid || memcmp(graphics->sprite, sprite, sizeof(sprite)) != 0) {
        float *p = (float *)vd->points;
        float *uv = (float *)vd->uv_arrays[0].data;
        /* The corners are top left, top right, bottom left and bottom right. Drawn as a triangle
           strip, this is two triangles covering the rectangle. */
        const float points[4][2] = {{0.0f, 0.0f}, {width, 0.0f}, {0.0f, height}, {width, height}};
        const float uvs[4][2] = {{u0, v0}, {u1, v0}, {u0, v1}, {u1, v1}};
        for (int i = 0; i < 4; i++) {
            p[i * 4 + 0] = points[i][0];
            p[i * 4 + 1] = points[i][1];
            p[i * 4 + 2] = 0.0f;
            p[i * 4 + 3] = 0.0f;
            uv[i * 2 + 0] = uvs[i][0];
            uv[i * 2 + 1] = uvs[i][1];
        }
        /* The flush pushes the edited data to the device before the sprite key is recorded. */
        gs_vertexbuffer_flush(graphics->sprite_buffer);
        memcpy(graphics->sprite, sprite, sizeof(sprite));
        graphics->sprite_valid = true;
    }
    gs_load_vertexbuffer(graphics->sprite_buffer);
    gs_load_indexbuffer(NULL);
    gs_draw(GS_TRISTRIP, 0, 0);
}

void gs_draw_sprite(gs_texture_t *tex, uint32_t flip, uint32_t width, uint32_t height)
{
    GS_CURRENT_OR_RETURN();
    /* With a texture, a zero width or height takes the texture's own size. */
    if (tex) {
        if (!width)
            width = gs_texture_get_width(tex);
        if (!height)
            height = gs_texture_get_height(tex);
    } else if (!width || !height) {
        blog(LOG_WARNING, "gs_draw_sprite: a sprite without a texture needs a size");
        return;
    }
    draw_sprite_region(graphics, flip, (float)width, (float)height, 0.0f, 0.0f, 1.0f, 1.0f);
}

void gs_draw_sprite_subregion(gs_texture_t *tex, uint32_t flip, uint32_t x, uint32_t y, uint32_t cx, uint32_t cy)
{
    GS_CURRENT_OR_RETURN();
    if (!tex || !cx || !cy)
        return;
    /* Pixel bounds become coordinates from 0 to 1. For example, on a 256×128 texture, x=64, y=32,
       cx=64 and cy=32 give u from 0.25 to 0.5 and v from 0.25 to 0.5. */
    float width = (float)gs_texture_get_width(tex);
    float height = (float)gs_texture_get_height(tex);
    if (width <= 0.0f || height <= 0.0f)
        return;
    draw_sprite_region(graphics, flip, (float)cx, (float)cy, (float)x / width, (float)y / height,
                       (float)(x + cx) / width, (float)(y + cy) / height);
}

/* ------------------------------------------------------------------------- */
/* Texture render targets                                                    */

struct gs_texture_render {
    gs_texture_t *target;
    gs_zstencil_t *zs;
    uint32_t cx;
    uint32_t cy;
    enum gs_color_format format;
    enum gs_zstencil_format zsformat;
    /* While set, gs_texrender_begin refuses until gs_texrender_reset is called, so one target is
       drawn once per reset. */
    bool rendered;

    /* The target, depth-stencil and color space that were active before begin, restored by end. */
    gs_texture_t *prev_target;
    gs_zstencil_t *prev_zs;
    enum gs_color_space prev_space;
};

gs_texrender_t *gs_texrender_create(enum gs_color_format format, enum gs_zstencil_format zsformat)
{
    /* The size starts at zero and begin rejects a zero size, so the first begin always creates the
       buffers. */
    gs_texrender_t *texrender = bzalloc(sizeof(*texrender));
    texrender->format = format;
    texrender->zsformat = zsformat;
    return texrender;
}

void gs_texrender_destroy(gs_texrender_t *texrender)
{
    if (!texrender)
        return;
    gs_texture_destroy(texrender->target);
    gs_zstencil_destroy(texrender->zs);
    bfree(texrender);
}

static bool texrender_resetbuffer(gs_texrender_t *texrender, uint32_t cx, uint32_t cy)
{
    gs_texture_destroy(texrender->target);
    gs_zstencil_destroy(texrender->zs);
    texrender->target = NULL;
    texrender->zs = NULL;
    /* The size is recorded before the buffers are created, so after a failure a begin with the
       same size does not try again. */
    texrender->cx = cx;
    texrender->cy = cy;

    texrender->target = gs_texture_create(cx, cy, texrender->format, 1, NULL, GS_RENDER_TARGET);
    if (!texrender->target)
        return false;
    /* The depth-stencil buffer is optional. If it cannot be made, the color target is dropped as
       well, and begin fails. */
    if (texrender->zsformat != GS_ZS_NONE) {
        texrender->zs = gs_zstencil_create(cx, cy, texrender->zsformat);
        if (!texrender->zs) {
            gs_texture_destroy(texrender->target);
            texrender->target = NULL;
            return false;
        }
    }
    return true;
}

bool gs_texrender_begin_with_color_space(gs_texrender_t *texrender, uint32_t cx, uint32_t cy, enum gs_color_space space)
{
    if (!texrender || texrender->rendered || !cx || !cy)
        return false;
    GS_CURRENT_OR_RETURN(false);

    if (texrender->cx != cx || texrender->cy != cy) {
        if (!texrender_resetbuffer(texrender, cx, cy))
            return false;
    } else if (!texrender->target) {
        /* The device refused this size and said so once: asking again every
         * frame would change nothing but fill the log. */
        return false;
    }

    /* The viewport, projection and matrix are pushed here, and gs_texrender_end pops them in the
       reverse order. */
    gs_viewport_push();
    gs_projection_push();
    gs_matrix_push();
    gs_matrix_identity();

    /* The current target is saved before it is replaced. */
    texrender->prev_target = gs_get_render_target();
    texrender->prev_zs = gs_get_zstencil_target();
    texrender->prev_space = gs_get_color_space();
    gs_set_render_target_with_color_space(texrender->target, texrender->zs, space);
    /* The viewport covers the whole target. */
    gs_set_viewport(0, 0, (int)cx, (int)cy);
    return true;
}

bool gs_texrender_begin(gs_texrender_t *texrender, uint32_t cx, uint32_t cy)
{
    return gs_texrender_begin_with_color_space(texrender, cx, cy, GS_CS_SRGB);
}

void gs_texrender_end(gs_texrender_t *texrender)
{
    if (!texrender)
        return;
    GS_CURRENT_OR_RETURN();
    /* The saved target and color space are restored before the stacks are popped, mirroring begin. */
    gs_set_render_target_with_color_space(texrender->prev_target, texrender->prev_zs, texrender->prev_space);
    gs_matrix_pop();
    gs_projection_pop();
    gs_viewport_pop();
    texrender->rendered = true;
}

void gs_texrender_reset(gs_texrender_t *texrender)
{
    /* Clearing the flag lets the next begin draw into the same target again. */
    if (texrender)
        texrender->rendered = false;
}

gs_texture_t *gs_texrender_get_texture(const gs_texrender_t *texrender)
{
    /* The texture is null until a begin with a nonzero size has succeeded in creating it. */
    return texrender ? texrender->target : NULL;
}
