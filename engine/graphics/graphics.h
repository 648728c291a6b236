#pragma once

/* The engine's graphics interface.
 *
 * Everything here runs on a thread that has entered the graphics context
 * (gs_enter_context, or vyn_enter_graphics for the engine's own context), or
 * inside a draw, render or tick callback, which the engine calls inside it.
 *
 * The engine draws through a graphics module (libvyn-opengl) that it loads by
 * file name and whose device_* and gs_* exports it binds by name (see
 * device-exports.h). The records and enumerations below are shared with that
 * module: their numbers are part of the module interface. */

#include "../util/c99defs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Maths types of the engine (graphics/vec2.h ... graphics/matrix4.h). Only
 * pointers cross this interface. */
struct vec2;
struct vec3;
struct vec4;
struct matrix3;
struct matrix4;
struct axisang;
struct quat;

/* ------------------------------------------------------------------------- */
/* Enumerations shared with the graphics module                              */

#define GS_MAX_TEXTURES 8

enum gs_draw_mode {
    GS_POINTS = 0,
    GS_LINES = 1,
    GS_LINESTRIP = 2,
    GS_TRIS = 3,
    GS_TRISTRIP = 4,
};

enum gs_color_format {
    GS_UNKNOWN = 0,
    GS_A8 = 1,
    GS_R8 = 2,
    GS_RGBA = 3,
    GS_BGRX = 4,
    GS_BGRA = 5,
    GS_R10G10B10A2 = 6,
    GS_RGBA16 = 7,
    GS_R16 = 8,
    GS_RGBA16F = 9,
    GS_RGBA32F = 10,
    GS_RG16F = 11,
    GS_RG32F = 12,
    GS_R16F = 13,
    GS_R32F = 14,
    GS_DXT1 = 15,
    GS_DXT3 = 16,
    GS_DXT5 = 17,
    GS_R8G8 = 18,
    GS_RGBA_UNORM = 19,
    GS_BGRX_UNORM = 20,
    GS_BGRA_UNORM = 21,
    GS_RG16 = 22,
};

enum gs_color_space {
    GS_CS_SRGB = 0,
    GS_CS_SRGB_16F = 1,
    GS_CS_709_EXTENDED = 2,
    GS_CS_709_SCRGB = 3,
};

enum gs_zstencil_format {
    GS_ZS_NONE = 0,
    GS_Z16 = 1,
    GS_Z24_S8 = 2,
    GS_Z32F = 3,
    GS_Z32F_S8X24 = 4,
};

/* 1 is 32-bit; any other value is 16-bit. */
enum gs_index_type {
    GS_UNSIGNED_SHORT = 0,
    GS_UNSIGNED_LONG = 1,
};

enum gs_cull_mode {
    GS_BACK = 0,
    GS_FRONT = 1,
    GS_NEITHER = 2,
};

enum gs_blend_type {
    GS_BLEND_ZERO = 0,
    GS_BLEND_ONE = 1,
    GS_BLEND_SRCCOLOR = 2,
    GS_BLEND_INVSRCCOLOR = 3,
    GS_BLEND_SRCALPHA = 4,
    GS_BLEND_INVSRCALPHA = 5,
    GS_BLEND_DSTCOLOR = 6,
    GS_BLEND_INVDSTCOLOR = 7,
    GS_BLEND_DSTALPHA = 8,
    GS_BLEND_INVDSTALPHA = 9,
    GS_BLEND_SRCALPHASAT = 10,
};

enum gs_blend_op_type {
    GS_BLEND_OP_ADD = 0,
    GS_BLEND_OP_SUBTRACT = 1,
    GS_BLEND_OP_REVERSE_SUBTRACT = 2,
    GS_BLEND_OP_MIN = 3,
    GS_BLEND_OP_MAX = 4,
};

enum gs_depth_test {
    GS_NEVER = 0,
    GS_LESS = 1,
    GS_LEQUAL = 2,
    GS_EQUAL = 3,
    GS_GEQUAL = 4,
    GS_GREATER = 5,
    GS_NOTEQUAL = 6,
    GS_ALWAYS = 7,
};

enum gs_stencil_side {
    GS_STENCIL_FRONT = 1,
    GS_STENCIL_BACK = 2,
    GS_STENCIL_BOTH = 3,
};

enum gs_stencil_op_type {
    GS_KEEP = 0,
    GS_ZERO = 1,
    GS_REPLACE = 2,
    GS_INCR = 3,
    GS_DECR = 4,
    GS_INVERT = 5,
};

enum gs_sample_filter {
    GS_FILTER_POINT = 0,
    GS_FILTER_LINEAR = 1,
    GS_FILTER_ANISOTROPIC = 2,
    GS_FILTER_MIN_MAG_POINT_MIP_LINEAR = 3,
    GS_FILTER_MIN_POINT_MAG_LINEAR_MIP_POINT = 4,
    GS_FILTER_MIN_POINT_MAG_MIP_LINEAR = 5,
    GS_FILTER_MIN_LINEAR_MAG_MIP_POINT = 6,
    GS_FILTER_MIN_LINEAR_MAG_POINT_MIP_LINEAR = 7,
    GS_FILTER_MIN_MAG_LINEAR_MIP_POINT = 8,
};

enum gs_address_mode {
    GS_ADDRESS_CLAMP = 0,
    GS_ADDRESS_WRAP = 1,
    GS_ADDRESS_MIRROR = 2,
    GS_ADDRESS_BORDER = 3,
    GS_ADDRESS_MIRRORONCE = 4,
};

enum gs_texture_type {
    GS_TEXTURE_2D = 0,
    GS_TEXTURE_3D = 1,
    GS_TEXTURE_CUBE = 2,
};

enum gs_shader_type {
    GS_SHADER_VERTEX = 0,
    GS_SHADER_PIXEL = 1,
};

/* Parameter types; the value size of each is gs_shader_param_size(). */
enum gs_shader_param_type {
    GS_SHADER_PARAM_UNKNOWN = 0,
    GS_SHADER_PARAM_BOOL = 1,
    GS_SHADER_PARAM_FLOAT = 2,
    GS_SHADER_PARAM_INT = 3,
    GS_SHADER_PARAM_STRING = 4,
    GS_SHADER_PARAM_VEC2 = 5,
    GS_SHADER_PARAM_VEC3 = 6,
    GS_SHADER_PARAM_VEC4 = 7,
    GS_SHADER_PARAM_INT2 = 8,
    GS_SHADER_PARAM_INT3 = 9,
    GS_SHADER_PARAM_INT4 = 10,
    GS_SHADER_PARAM_MATRIX4X4 = 11,
    GS_SHADER_PARAM_TEXTURE = 12,
};

/* Clear flags (gs_clear). */
#define GS_CLEAR_COLOR (1 << 0)
#define GS_CLEAR_DEPTH (1 << 1)
#define GS_CLEAR_STENCIL (1 << 2)

/* Texture creation flags; GS_DYNAMIC is also the buffer flag. */
#define GS_BUILD_MIPMAPS (1 << 0)
#define GS_DYNAMIC (1 << 1)
#define GS_RENDER_TARGET (1 << 2)
#define GS_STORAGE_ONLY (1 << 3)

/* Sprite flip flags (gs_draw_sprite). */
#define GS_FLIP_U (1 << 0)
#define GS_FLIP_V (1 << 1)

/* device_create results; the module's own codes. */
#define GS_SUCCESS 0
#define GS_ERROR_FAIL -1
#define GS_ERROR_NOT_SUPPORTED -3

/* The graphics part of the video reset (gs_create, vyn_reset_video). */
#define GS_ERROR_MODULE_NOT_FOUND -5
#define GS_ERROR_MISSING_FUNCTIONALITY -2

/* Device type answered by device_get_type. */
#define GS_DEVICE_OPENGL 1

/* ------------------------------------------------------------------------- */
/* Records shared with the graphics module                                   */

/* A native window. Its first field is the native view (the NSView on macOS,
 * the X11 Window id on X11); the rest is the engine's. */
struct gs_window {
    void *view;
    /* X11 only: the Display* the window belongs to, or null for the
     * display named by $DISPLAY. */
    void *display;
};

/* A swap chain's description: the display passes it to the module, which
 * copies it whole (the module calls it swapchain_desc). */
struct gs_init_data {
    struct gs_window window;
    union {
        uint32_t cx;
        uint32_t width;
    };
    union {
        uint32_t cy;
        uint32_t height;
    };
    uint32_t num_backbuffers;
    enum gs_color_format format;
    enum gs_zstencil_format zsformat;
    uint32_t adapter;
};
#define swapchain_desc gs_init_data

struct gs_rect {
    int x;
    int y;
    int cx;
    int cy;
};

/* A sampler description. border_color holds red in the lowest byte, then
 * green, blue and alpha. The module calls it sampler_desc. */
struct gs_sampler_info {
    enum gs_sample_filter filter;
    enum gs_address_mode address_u;
    enum gs_address_mode address_v;
    enum gs_address_mode address_w;
    int max_anisotropy;
    uint32_t border_color;
};
#define sampler_desc gs_sampler_info

/* One texture-coordinate array of a vertex_data: width floats per vertex. */
struct gs_tvertarray {
    size_t width;
    void *data;
};

/* Vertex data. Every array and the record itself come from bmalloc: once
 * passed to a vertex buffer they belong to it and are freed with bfree.
 * points/normals/tangents are arrays of count struct vec3 (16 bytes each);
 * colors are packed 32-bit RGBA in memory byte order. */
struct vertex_data {
    size_t count;
    struct vec3 *points;
    struct vec3 *normals;
    struct vec3 *tangents;
    uint32_t *colors;
    size_t uv_count;
    struct gs_tvertarray *uv_arrays;
};
#define gs_vb_data vertex_data

/* Frees a vertex_data record and every array in it; null is fine. */
EXPORT void gs_vertex_data_destroy(struct vertex_data *data);

struct gs_shader_param_info {
    enum gs_shader_param_type type;
    const char *name;
};

/* ------------------------------------------------------------------------- */
/* Handles                                                                   */

typedef struct graphics_subsystem graphics_t;

/* Objects of the graphics module (opaque to the engine). */
typedef struct gs_device gs_device_t;
typedef struct gs_texture gs_texture_t;
typedef struct gs_stagesurface gs_stagesurf_t;
typedef struct gs_zstencil gs_zstencil_t;
typedef struct gs_samplerstate gs_samplerstate_t;
typedef struct gs_vertex_buffer gs_vertbuffer_t;
typedef struct gs_indexbuffer gs_indexbuffer_t;
typedef struct gs_timer gs_timer_t;
typedef struct gs_timer_range gs_timer_range_t;
typedef struct gs_shader gs_shader_t;
typedef struct shader_param gs_sparam_t;
typedef struct gs_swapchain gs_swapchain_t;

/* Objects of the engine. */
typedef struct gs_effect gs_effect_t;
typedef struct gs_effect_param gs_eparam_t;
typedef struct gs_effect_technique gs_technique_t;
typedef struct gs_effect_pass gs_epass_t;
typedef struct gs_texture_render gs_texrender_t;

/* ------------------------------------------------------------------------- */
/* Subsystem and context                                                     */

/* Loads the graphics module by file name (a bare name is looked for in the
 * bundle's Contents/PlugIns), binds its exports and creates a device.
 * Answers GS_SUCCESS, GS_ERROR_MODULE_NOT_FOUND when the file does not load,
 * GS_ERROR_MISSING_FUNCTIONALITY when an export is missing or the device is
 * not supported, GS_ERROR_FAIL otherwise. Leaves no context entered. */
EXPORT int gs_create(graphics_t **graphics, const char *module, uint32_t adapter);
EXPORT void gs_destroy(graphics_t *graphics);

/* Enters the context on this thread; re-entrant on the same thread. */
EXPORT void gs_enter_context(graphics_t *graphics);
EXPORT void gs_leave_context(void);
EXPORT graphics_t *gs_get_context(void);
EXPORT void *gs_get_device_obj(void);
EXPORT const char *gs_get_device_name(void);
EXPORT int gs_get_device_type(void);
EXPORT const char *gs_preprocessor_name(void);

/* Value size in bytes of one parameter of a type. */
EXPORT size_t gs_shader_param_size(enum gs_shader_param_type type);

/* ------------------------------------------------------------------------- */
/* Matrix stack (the model transform)                                        */

EXPORT void gs_matrix_push(void);
EXPORT void gs_matrix_pop(void);
EXPORT void gs_matrix_identity(void);
EXPORT void gs_matrix_transpose(void);
EXPORT void gs_matrix_set(const struct matrix4 *matrix);
EXPORT void gs_matrix_get(struct matrix4 *dst);
EXPORT void gs_matrix_mul(const struct matrix4 *matrix);
EXPORT void gs_matrix_rotquat(const struct quat *rot);
EXPORT void gs_matrix_rotaa(const struct axisang *rot);
EXPORT void gs_matrix_translate(const struct vec3 *pos);
EXPORT void gs_matrix_scale(const struct vec3 *scale);
EXPORT void gs_matrix_rotaa4f(float x, float y, float z, float angle);
EXPORT void gs_matrix_translate3f(float x, float y, float z);
EXPORT void gs_matrix_scale3f(float x, float y, float z);

/* ------------------------------------------------------------------------- */
/* Immediate-mode vertex building                                            */

EXPORT void gs_render_start(bool b_new);
EXPORT void gs_render_stop(enum gs_draw_mode mode);
EXPORT gs_vertbuffer_t *gs_render_save(void);
EXPORT void gs_vertex2f(float x, float y);
EXPORT void gs_vertex3f(float x, float y, float z);
EXPORT void gs_normal3f(float x, float y, float z);
EXPORT void gs_color(uint32_t color);
EXPORT void gs_texcoord(float x, float y, int unit);
EXPORT void gs_vertex2v(const struct vec2 *v);
EXPORT void gs_vertex3v(const struct vec3 *v);
EXPORT void gs_normal3v(const struct vec3 *v);
EXPORT void gs_color4v(const struct vec4 *v);
EXPORT void gs_texcoord2v(const struct vec2 *v, int unit);

/* ------------------------------------------------------------------------- */
/* Effects                                                                   */

EXPORT gs_effect_t *gs_effect_create_from_file(const char *file, char **error_string);
EXPORT gs_effect_t *gs_effect_create(const char *effect_string, const char *filename, char **error_string);
EXPORT void gs_effect_destroy(gs_effect_t *effect);

EXPORT gs_technique_t *gs_effect_get_technique(const gs_effect_t *effect, const char *name);
EXPORT gs_technique_t *gs_effect_get_current_technique(const gs_effect_t *effect);
EXPORT size_t gs_technique_begin(gs_technique_t *technique);
EXPORT void gs_technique_end(gs_technique_t *technique);
EXPORT bool gs_technique_begin_pass(gs_technique_t *technique, size_t pass);
EXPORT bool gs_technique_begin_pass_by_name(gs_technique_t *technique, const char *name);
EXPORT void gs_technique_end_pass(gs_technique_t *technique);
EXPORT gs_epass_t *gs_technique_get_pass_by_idx(const gs_technique_t *technique, size_t pass);
EXPORT gs_epass_t *gs_technique_get_pass_by_name(const gs_technique_t *technique, const char *name);

/* Loops over the passes of the named technique: begins the technique on the
 * first call, one pass per call, and ends it when it answers false. */
EXPORT bool gs_effect_loop(gs_effect_t *effect, const char *name);

EXPORT size_t gs_effect_get_num_params(const gs_effect_t *effect);
EXPORT gs_eparam_t *gs_effect_get_param_by_idx(const gs_effect_t *effect, size_t param);
EXPORT gs_eparam_t *gs_effect_get_param_by_name(const gs_effect_t *effect, const char *name);
EXPORT gs_eparam_t *gs_effect_get_viewproj_matrix(const gs_effect_t *effect);
EXPORT gs_eparam_t *gs_effect_get_world_matrix(const gs_effect_t *effect);
EXPORT void gs_effect_get_param_info(const gs_eparam_t *param, struct gs_shader_param_info *info);

/* The effect in use between gs_technique_begin and gs_technique_end, or null.
 * The graphics module asks for it at each draw. */
EXPORT gs_effect_t *gs_get_effect(void);

/* Pushes the changed parameter values of the effect into the shaders of the
 * current pass (called by the graphics module before each draw). */
EXPORT void gs_effect_update_params(gs_effect_t *effect);

EXPORT void gs_effect_set_bool(gs_eparam_t *param, bool val);
EXPORT void gs_effect_set_float(gs_eparam_t *param, float val);
EXPORT void gs_effect_set_int(gs_eparam_t *param, int val);
EXPORT void gs_effect_set_matrix4(gs_eparam_t *param, const struct matrix4 *val);
EXPORT void gs_effect_set_vec2(gs_eparam_t *param, const struct vec2 *val);
EXPORT void gs_effect_set_vec3(gs_eparam_t *param, const struct vec3 *val);
EXPORT void gs_effect_set_vec4(gs_eparam_t *param, const struct vec4 *val);
/* argb: alpha in the top byte, then red, green and blue. */
EXPORT void gs_effect_set_color(gs_eparam_t *param, uint32_t argb);
EXPORT void gs_effect_set_texture(gs_eparam_t *param, gs_texture_t *val);
EXPORT void gs_effect_set_texture_srgb(gs_eparam_t *param, gs_texture_t *val);
EXPORT void gs_effect_set_val(gs_eparam_t *param, const void *val, size_t size);
EXPORT void gs_effect_set_default(gs_eparam_t *param);
EXPORT void gs_effect_set_next_sampler(gs_eparam_t *param, gs_samplerstate_t *sampler);

/* ------------------------------------------------------------------------- */
/* Resources                                                                 */

EXPORT gs_swapchain_t *gs_swapchain_create(const struct gs_init_data *data);
EXPORT void gs_swapchain_destroy(gs_swapchain_t *swapchain);

EXPORT gs_texture_t *gs_texture_create(uint32_t width, uint32_t height, enum gs_color_format color_format,
                                       uint32_t levels, const uint8_t **data, uint32_t flags);
/* Loads a PNG image; a relative name is looked for in the engine's data
 * (Contents/Resources/libvyn) and then in the bundle's Contents/Resources.
 * Null on failure. */
EXPORT gs_texture_t *gs_texture_create_from_file(const char *file);
EXPORT void gs_texture_destroy(gs_texture_t *tex);
EXPORT uint32_t gs_texture_get_width(const gs_texture_t *tex);
EXPORT uint32_t gs_texture_get_height(const gs_texture_t *tex);
EXPORT enum gs_color_format gs_texture_get_color_format(const gs_texture_t *tex);
EXPORT bool gs_texture_map(gs_texture_t *tex, uint8_t **ptr, uint32_t *linesize);
EXPORT void gs_texture_unmap(gs_texture_t *tex);
/* Copies an image of linesize-byte rows into a dynamic texture; flip
 * writes the rows bottom up. */
EXPORT void gs_texture_set_image(gs_texture_t *tex, const uint8_t *data, uint32_t linesize, bool flip);

EXPORT gs_stagesurf_t *gs_stagesurface_create(uint32_t width, uint32_t height, enum gs_color_format color_format);
EXPORT void gs_stagesurface_destroy(gs_stagesurf_t *stagesurf);
EXPORT uint32_t gs_stagesurface_get_width(const gs_stagesurf_t *stagesurf);
EXPORT uint32_t gs_stagesurface_get_height(const gs_stagesurf_t *stagesurf);
EXPORT enum gs_color_format gs_stagesurface_get_color_format(const gs_stagesurf_t *stagesurf);
EXPORT bool gs_stagesurface_map(gs_stagesurf_t *stagesurf, uint8_t **data, uint32_t *linesize);
EXPORT void gs_stagesurface_unmap(gs_stagesurf_t *stagesurf);
EXPORT void gs_stage_texture(gs_stagesurf_t *dst, gs_texture_t *src);

EXPORT gs_zstencil_t *gs_zstencil_create(uint32_t width, uint32_t height, enum gs_zstencil_format format);
EXPORT void gs_zstencil_destroy(gs_zstencil_t *zstencil);

EXPORT gs_samplerstate_t *gs_samplerstate_create(const struct gs_sampler_info *info);
EXPORT void gs_samplerstate_destroy(gs_samplerstate_t *samplerstate);

/* Takes over data (and every array in it), also on failure. */
EXPORT gs_vertbuffer_t *gs_vertexbuffer_create(struct vertex_data *data, uint32_t flags);
EXPORT void gs_vertexbuffer_destroy(gs_vertbuffer_t *vertbuffer);
EXPORT void gs_vertexbuffer_flush(gs_vertbuffer_t *vertbuffer);
EXPORT struct vertex_data *gs_vertexbuffer_get_data(const gs_vertbuffer_t *vertbuffer);
/* Takes over indices (bmalloc memory), also on failure. */
EXPORT gs_indexbuffer_t *gs_indexbuffer_create(enum gs_index_type type, void *indices, size_t num, uint32_t flags);
EXPORT void gs_indexbuffer_destroy(gs_indexbuffer_t *indexbuffer);

/* ------------------------------------------------------------------------- */
/* Texture render targets                                                    */

EXPORT gs_texrender_t *gs_texrender_create(enum gs_color_format format, enum gs_zstencil_format zsformat);
EXPORT void gs_texrender_destroy(gs_texrender_t *texrender);
/* Makes the texture cx x cy (re-made when the size changed), makes it the
 * render target with viewport and projection saved; false skips drawing. */
EXPORT bool gs_texrender_begin(gs_texrender_t *texrender, uint32_t cx, uint32_t cy);
EXPORT bool gs_texrender_begin_with_color_space(gs_texrender_t *texrender, uint32_t cx, uint32_t cy,
                                                enum gs_color_space space);
EXPORT void gs_texrender_end(gs_texrender_t *texrender);
/* Lets the next begin draw again (one begin per reset). */
EXPORT void gs_texrender_reset(gs_texrender_t *texrender);
EXPORT gs_texture_t *gs_texrender_get_texture(const gs_texrender_t *texrender);

/* ------------------------------------------------------------------------- */
/* Drawing and state                                                         */

EXPORT void gs_load_vertexbuffer(gs_vertbuffer_t *vertbuffer);
EXPORT void gs_load_indexbuffer(gs_indexbuffer_t *indexbuffer);
EXPORT void gs_load_texture(gs_texture_t *tex, int unit);
EXPORT void gs_load_samplerstate(gs_samplerstate_t *samplerstate, int unit);
EXPORT void gs_load_swapchain(gs_swapchain_t *swapchain);

/* count 0 draws every vertex of the loaded buffer. */
EXPORT void gs_draw(enum gs_draw_mode draw_mode, uint32_t start_vert, uint32_t num_verts);
/* Draws tex (or, with null, a solid box of width x height with the current
 * effect) as a triangle strip at the origin of the current matrix. Width or
 * height 0 takes the texture's size. */
EXPORT void gs_draw_sprite(gs_texture_t *tex, uint32_t flip, uint32_t width, uint32_t height);
EXPORT void gs_draw_sprite_subregion(gs_texture_t *tex, uint32_t flip, uint32_t x, uint32_t y, uint32_t cx,
                                     uint32_t cy);

EXPORT void gs_set_render_target(gs_texture_t *tex, gs_zstencil_t *zstencil);
EXPORT void gs_set_render_target_with_color_space(gs_texture_t *tex, gs_zstencil_t *zstencil,
                                                  enum gs_color_space space);
EXPORT gs_texture_t *gs_get_render_target(void);
EXPORT gs_zstencil_t *gs_get_zstencil_target(void);
EXPORT enum gs_color_space gs_get_color_space(void);

EXPORT void gs_copy_texture(gs_texture_t *dst, gs_texture_t *src);
EXPORT void gs_copy_texture_region(gs_texture_t *dst, uint32_t dst_x, uint32_t dst_y, gs_texture_t *src, uint32_t src_x,
                                   uint32_t src_y, uint32_t src_w, uint32_t src_h);

EXPORT void gs_begin_frame(void);
EXPORT void gs_begin_scene(void);
EXPORT void gs_end_scene(void);
EXPORT void gs_clear(uint32_t clear_flags, const struct vec4 *color, float depth, uint8_t stencil);
EXPORT void gs_present(void);
EXPORT void gs_flush(void);

EXPORT void gs_resize(uint32_t x, uint32_t y);
EXPORT void gs_update_color_space(void);
EXPORT void gs_get_size(uint32_t *x, uint32_t *y);
EXPORT uint32_t gs_get_width(void);
EXPORT uint32_t gs_get_height(void);

EXPORT void gs_set_cull_mode(enum gs_cull_mode mode);
EXPORT enum gs_cull_mode gs_get_cull_mode(void);

EXPORT void gs_enable_framebuffer_srgb(bool enable);
EXPORT bool gs_framebuffer_srgb_enabled(void);
/* Whether draws of sRGB textures decode to linear. Answers the old value. */
EXPORT bool gs_set_linear_srgb(bool linear_srgb);
EXPORT bool gs_get_linear_srgb(void);

EXPORT void gs_enable_blending(bool enable);
EXPORT void gs_enable_depth_test(bool enable);
EXPORT void gs_enable_stencil_test(bool enable);
EXPORT void gs_enable_stencil_write(bool enable);
EXPORT void gs_enable_color(bool red, bool green, bool blue, bool alpha);
EXPORT void gs_blend_function(enum gs_blend_type src, enum gs_blend_type dest);
EXPORT void gs_blend_function_separate(enum gs_blend_type src_c, enum gs_blend_type dest_c, enum gs_blend_type src_a,
                                       enum gs_blend_type dest_a);
EXPORT void gs_blend_op(enum gs_blend_op_type op);
EXPORT void gs_depth_function(enum gs_depth_test test);
EXPORT void gs_stencil_function(enum gs_stencil_side side, enum gs_depth_test test);
EXPORT void gs_stencil_op(enum gs_stencil_side side, enum gs_stencil_op_type fail, enum gs_stencil_op_type zfail,
                          enum gs_stencil_op_type zpass);

/* Blend state: enabled, (src alpha, inverse src alpha) for colour, (one,
 * inverse src alpha) for alpha, add. */
EXPORT void gs_blend_state_push(void);
EXPORT void gs_blend_state_pop(void);
EXPORT void gs_reset_blend_state(void);

EXPORT void gs_set_viewport(int x, int y, int width, int height);
EXPORT void gs_get_viewport(struct gs_rect *rect);
/* Back to the whole current target (render texture or swap chain). */
EXPORT void gs_reset_viewport(void);
EXPORT void gs_viewport_push(void);
EXPORT void gs_viewport_pop(void);
EXPORT void gs_set_scissor_rect(const struct gs_rect *rect);

EXPORT void gs_ortho(float left, float right, float top, float bottom, float znear, float zfar);
EXPORT void gs_frustum(float left, float right, float top, float bottom, float znear, float zfar);
EXPORT void gs_projection_push(void);
EXPORT void gs_projection_pop(void);

EXPORT void gs_debug_marker_begin(const float color[4], const char *markername);
EXPORT void gs_debug_marker_end(void);

#ifdef __cplusplus
}
#endif
