/*
 * Declares the graphics module's exported device operations and a matching table of function
 * pointers, both generated from the single X-macro list GS_DEVICE_EXPORTS. The list is expanded
 * three times with different X macros: once to declare each operation as an exported function,
 * once to turn each entry into a pointer member of struct gs_exports, and once to count the
 * entries. Each expansion reads the same result, name and parameter list. Adding, removing or
 * changing an entry therefore updates the declaration, the pointer's type and the count together,
 * and the three cannot drift apart. Each entry's parameter list carries its own parentheses, so an
 * X macro pastes it unchanged after the name.
 */
#pragma once

/* The exports of a graphics module, which the engine binds by name after
 * loading the module (gs_create).
 *
 * GS_DEVICE_EXPORTS lists the 151 operations the engine binds: 84 device_*
 * operations and 67 gs_* object operations, each as X(result, name,
 * (parameters)). The graphics module defines every one of them with exactly
 * this signature. A module also exports 18 helpers of its own
 * (convert_sampler_info, get_fbo, gl_clear_context, gl_copy_texture,
 * gl_create_buffer, gl_getclientsize, gl_init_face,
 * gl_platform_cleanup_swapchain, gl_platform_create, gl_platform_destroy,
 * gl_platform_init_swapchain, gl_shader_parse, gl_update,
 * gl_windowinfo_create, gl_windowinfo_destroy, load_vb_buffers,
 * program_update_params, update_buffer); the engine never binds them.
 *
 * Several gs_* object operations have the names of the engine's public
 * drawing interface (gs_texture_destroy, gs_stagesurface_map ...), which
 * forwards to the module. The module therefore links with -Bsymbolic (or
 * protected visibility) so that its own calls bind to its own definitions,
 * and the engine resolves the exports only through the module handle. */

#include "graphics.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A point in the commands given to the device: passed once the device has
 * carried out every command given before it. */
typedef struct gs_fence gs_fence_t;

/* clang-format off */
#define GS_DEVICE_EXPORTS(X) \
    /* Device core, timers, fences and markers */ \
    X(const char *, device_get_name, (void)) \
    X(int, device_get_type, (void)) \
    X(const char *, device_preprocessor_name, (void)) \
    X(int, device_create, (gs_device_t **p_device, uint32_t adapter)) \
    X(void, device_destroy, (gs_device_t *device)) \
    X(void, device_enter_context, (gs_device_t *device)) \
    X(void, device_leave_context, (gs_device_t *device)) \
    X(void *, device_get_device_obj, (gs_device_t *device)) \
    X(void, device_begin_frame, (gs_device_t *device)) \
    X(void, device_begin_scene, (gs_device_t *device)) \
    X(void, device_end_scene, (gs_device_t *device)) \
    X(void, device_load_default_samplerstate, (gs_device_t *device, bool b_3d, int unit)) \
    X(void, device_flush, (gs_device_t *device)) \
    X(bool, device_is_present_ready, (gs_device_t *device)) \
    X(bool, device_is_monitor_hdr, (gs_device_t *device, void *monitor)) \
    X(void, device_debug_marker_begin, (gs_device_t *device, const char *markername, const float color[4])) \
    X(void, device_debug_marker_end, (gs_device_t *device)) \
    X(gs_timer_t *, device_timer_create, (gs_device_t *device)) \
    X(gs_timer_range_t *, device_timer_range_create, (gs_device_t *device)) \
    X(void, gs_timer_destroy, (gs_timer_t *timer)) \
    X(void, gs_timer_begin, (gs_timer_t *timer)) \
    X(void, gs_timer_end, (gs_timer_t *timer)) \
    X(bool, gs_timer_get_data, (gs_timer_t *timer, uint64_t *ticks)) \
    X(void, gs_timer_range_destroy, (gs_timer_range_t *range)) \
    X(void, gs_timer_range_begin, (gs_timer_range_t *range)) \
    X(void, gs_timer_range_end, (gs_timer_range_t *range)) \
    X(bool, gs_timer_range_get_data, (gs_timer_range_t *range, bool *disjoint, uint64_t *frequency)) \
    X(gs_fence_t *, device_fence_create, (gs_device_t *device)) \
    X(bool, gs_fence_passed, (gs_fence_t *fence, uint64_t timeout_ns)) \
    X(void, gs_fence_destroy, (gs_fence_t *fence)) \
    /* Render state and drawing */ \
    X(void, device_set_render_target, (gs_device_t *device, gs_texture_t *tex, gs_zstencil_t *zstencil)) \
    X(void, device_set_render_target_with_color_space, \
      (gs_device_t *device, gs_texture_t *tex, gs_zstencil_t *zstencil, enum gs_color_space space)) \
    X(void, device_set_cube_render_target, \
      (gs_device_t *device, gs_texture_t *cubetex, int side, gs_zstencil_t *zstencil)) \
    X(gs_texture_t *, device_get_render_target, (const gs_device_t *device)) \
    X(gs_zstencil_t *, device_get_zstencil_target, (const gs_device_t *device)) \
    X(enum gs_color_space, device_get_color_space, (gs_device_t *device)) \
    X(void, device_enable_framebuffer_srgb, (gs_device_t *device, bool enable)) \
    X(bool, device_framebuffer_srgb_enabled, (gs_device_t *device)) \
    X(void, device_set_cull_mode, (gs_device_t *device, enum gs_cull_mode mode)) \
    X(enum gs_cull_mode, device_get_cull_mode, (const gs_device_t *device)) \
    X(void, device_enable_blending, (gs_device_t *device, bool enable)) \
    X(void, device_enable_depth_test, (gs_device_t *device, bool enable)) \
    X(void, device_enable_stencil_test, (gs_device_t *device, bool enable)) \
    X(void, device_enable_stencil_write, (gs_device_t *device, bool enable)) \
    X(void, device_enable_color, (gs_device_t *device, bool red, bool green, bool blue, bool alpha)) \
    X(void, device_blend_function, (gs_device_t *device, enum gs_blend_type src, enum gs_blend_type dest)) \
    X(void, device_blend_function_separate, \
      (gs_device_t *device, enum gs_blend_type src_c, enum gs_blend_type dest_c, enum gs_blend_type src_a, \
       enum gs_blend_type dest_a)) \
    X(void, device_blend_op, (gs_device_t *device, enum gs_blend_op_type op)) \
    X(void, device_depth_function, (gs_device_t *device, enum gs_depth_test test)) \
    X(void, device_stencil_function, (gs_device_t *device, enum gs_stencil_side side, enum gs_depth_test test)) \
    X(void, device_stencil_op, \
      (gs_device_t *device, enum gs_stencil_side side, enum gs_stencil_op_type fail, \
       enum gs_stencil_op_type zfail, enum gs_stencil_op_type zpass)) \
    X(void, device_set_viewport, (gs_device_t *device, int x, int y, int width, int height)) \
    X(void, device_get_viewport, (const gs_device_t *device, struct gs_rect *rect)) \
    X(void, device_set_scissor_rect, (gs_device_t *device, const struct gs_rect *rect)) \
    X(void, device_ortho, \
      (gs_device_t *device, float left, float right, float top, float bottom, float znear, float zfar)) \
    X(void, device_frustum, \
      (gs_device_t *device, float left, float right, float top, float bottom, float znear, float zfar)) \
    X(void, device_projection_push, (gs_device_t *device)) \
    X(void, device_projection_pop, (gs_device_t *device)) \
    X(void, device_clear, \
      (gs_device_t *device, uint32_t clear_flags, const struct vec4 *color, float depth, uint8_t stencil)) \
    X(void, device_draw, (gs_device_t *device, enum gs_draw_mode draw_mode, uint32_t start_vert, uint32_t num_verts)) \
    X(void, device_copy_texture_region, \
      (gs_device_t *device, gs_texture_t *dst, uint32_t dst_x, uint32_t dst_y, gs_texture_t *src, uint32_t src_x, \
       uint32_t src_y, uint32_t src_w, uint32_t src_h)) \
    X(void, device_copy_texture, (gs_device_t *device, gs_texture_t *dst, gs_texture_t *src)) \
    /* Shaders, parameters and programs */ \
    X(gs_shader_t *, device_vertexshader_create, \
      (gs_device_t *device, const char *shader, const char *file, char **error_string)) \
    X(gs_shader_t *, device_pixelshader_create, \
      (gs_device_t *device, const char *shader, const char *file, char **error_string)) \
    X(void, gs_shader_destroy, (gs_shader_t *shader)) \
    X(int, gs_shader_get_num_params, (const gs_shader_t *shader)) \
    X(gs_sparam_t *, gs_shader_get_param_by_idx, (gs_shader_t *shader, uint32_t param)) \
    X(gs_sparam_t *, gs_shader_get_param_by_name, (gs_shader_t *shader, const char *name)) \
    X(gs_sparam_t *, gs_shader_get_viewproj_matrix, (const gs_shader_t *shader)) \
    X(gs_sparam_t *, gs_shader_get_world_matrix, (const gs_shader_t *shader)) \
    X(void, gs_shader_get_param_info, (const gs_sparam_t *param, struct gs_shader_param_info *info)) \
    X(void, gs_shader_set_bool, (gs_sparam_t *param, bool val)) \
    X(void, gs_shader_set_float, (gs_sparam_t *param, float val)) \
    X(void, gs_shader_set_int, (gs_sparam_t *param, int val)) \
    X(void, gs_shader_set_matrix3, (gs_sparam_t *param, const struct matrix3 *val)) \
    X(void, gs_shader_set_matrix4, (gs_sparam_t *param, const struct matrix4 *val)) \
    X(void, gs_shader_set_vec2, (gs_sparam_t *param, const struct vec2 *val)) \
    X(void, gs_shader_set_vec3, (gs_sparam_t *param, const struct vec3 *val)) \
    X(void, gs_shader_set_vec4, (gs_sparam_t *param, const struct vec4 *val)) \
    X(void, gs_shader_set_texture, (gs_sparam_t *param, gs_texture_t *val)) \
    X(void, gs_shader_set_val, (gs_sparam_t *param, const void *val, size_t size)) \
    X(void, gs_shader_set_default, (gs_sparam_t *param)) \
    X(void, gs_shader_set_next_sampler, (gs_sparam_t *param, gs_samplerstate_t *sampler)) \
    X(struct gs_program *, gs_program_create, (gs_device_t *device)) \
    X(void, gs_program_destroy, (struct gs_program *program)) \
    /* Textures and stage surfaces */ \
    X(gs_texture_t *, device_texture_create, \
      (gs_device_t *device, uint32_t width, uint32_t height, enum gs_color_format color_format, uint32_t levels, \
       const uint8_t **data, uint32_t flags)) \
    X(gs_texture_t *, device_voltexture_create, \
      (gs_device_t *device, uint32_t width, uint32_t height, uint32_t depth, enum gs_color_format color_format, \
       uint32_t levels, const uint8_t *const *data, uint32_t flags)) \
    X(gs_texture_t *, device_cubetexture_create, \
      (gs_device_t *device, uint32_t size, enum gs_color_format color_format, uint32_t levels, \
       const uint8_t **data, uint32_t flags)) \
    X(enum gs_texture_type, device_get_texture_type, (const gs_texture_t *texture)) \
    X(void, gs_texture_destroy, (gs_texture_t *tex)) \
    X(uint32_t, gs_texture_get_width, (const gs_texture_t *tex)) \
    X(uint32_t, gs_texture_get_height, (const gs_texture_t *tex)) \
    X(enum gs_color_format, gs_texture_get_color_format, (const gs_texture_t *tex)) \
    X(bool, gs_texture_map, (gs_texture_t *tex, uint8_t **ptr, uint32_t *linesize)) \
    X(void, gs_texture_unmap, (gs_texture_t *tex)) \
    X(bool, gs_texture_is_rect, (const gs_texture_t *tex)) \
    X(void *, gs_texture_get_obj, (gs_texture_t *tex)) \
    X(void, gs_voltexture_destroy, (gs_texture_t *voltex)) \
    X(uint32_t, gs_voltexture_get_width, (const gs_texture_t *voltex)) \
    X(uint32_t, gs_voltexture_get_height, (const gs_texture_t *voltex)) \
    X(uint32_t, gs_voltexture_get_depth, (const gs_texture_t *voltex)) \
    X(enum gs_color_format, gs_voltexture_get_color_format, (const gs_texture_t *voltex)) \
    X(void, gs_cubetexture_destroy, (gs_texture_t *cubetex)) \
    X(uint32_t, gs_cubetexture_get_size, (const gs_texture_t *cubetex)) \
    X(enum gs_color_format, gs_cubetexture_get_color_format, (const gs_texture_t *cubetex)) \
    X(gs_stagesurf_t *, device_stagesurface_create, \
      (gs_device_t *device, uint32_t width, uint32_t height, enum gs_color_format color_format)) \
    X(void, device_stage_texture, (gs_device_t *device, gs_stagesurf_t *dst, gs_texture_t *src)) \
    X(void, gs_stagesurface_destroy, (gs_stagesurf_t *stagesurf)) \
    X(uint32_t, gs_stagesurface_get_width, (const gs_stagesurf_t *stagesurf)) \
    X(uint32_t, gs_stagesurface_get_height, (const gs_stagesurf_t *stagesurf)) \
    X(enum gs_color_format, gs_stagesurface_get_color_format, (const gs_stagesurf_t *stagesurf)) \
    X(bool, gs_stagesurface_map, (gs_stagesurf_t *stagesurf, uint8_t **data, uint32_t *linesize)) \
    X(void, gs_stagesurface_unmap, (gs_stagesurf_t *stagesurf)) \
    /* Vertex, index and depth-stencil buffers */ \
    X(gs_vertbuffer_t *, device_vertexbuffer_create, (gs_device_t *device, struct vertex_data *data, uint32_t flags)) \
    X(void, device_load_vertexbuffer, (gs_device_t *device, gs_vertbuffer_t *vertbuffer)) \
    X(void, gs_vertexbuffer_destroy, (gs_vertbuffer_t *vertbuffer)) \
    X(void, gs_vertexbuffer_flush, (gs_vertbuffer_t *vertbuffer)) \
    X(void, gs_vertexbuffer_flush_direct, (gs_vertbuffer_t *vertbuffer, const struct vertex_data *data)) \
    X(struct vertex_data *, gs_vertexbuffer_get_data, (const gs_vertbuffer_t *vertbuffer)) \
    X(gs_indexbuffer_t *, device_indexbuffer_create, \
      (gs_device_t *device, enum gs_index_type type, void *indices, size_t num, uint32_t flags)) \
    X(void, device_load_indexbuffer, (gs_device_t *device, gs_indexbuffer_t *indexbuffer)) \
    X(void, gs_indexbuffer_destroy, (gs_indexbuffer_t *indexbuffer)) \
    X(void, gs_indexbuffer_flush, (gs_indexbuffer_t *indexbuffer)) \
    X(void, gs_indexbuffer_flush_direct, (gs_indexbuffer_t *indexbuffer, const void *data)) \
    X(void *, gs_indexbuffer_get_data, (const gs_indexbuffer_t *indexbuffer)) \
    X(size_t, gs_indexbuffer_get_num_indices, (const gs_indexbuffer_t *indexbuffer)) \
    X(enum gs_index_type, gs_indexbuffer_get_type, (const gs_indexbuffer_t *indexbuffer)) \
    X(gs_zstencil_t *, device_zstencil_create, \
      (gs_device_t *device, uint32_t width, uint32_t height, enum gs_zstencil_format format)) \
    X(void, gs_zstencil_destroy, (gs_zstencil_t *zstencil)) \
    /* Contexts, swap chains and shared surfaces */ \
    X(gs_swapchain_t *, device_swapchain_create, (gs_device_t *device, const struct gs_init_data *data)) \
    X(void, gs_swapchain_destroy, (gs_swapchain_t *swapchain)) \
    X(void, device_load_swapchain, (gs_device_t *device, gs_swapchain_t *swapchain)) \
    X(void, device_resize, (gs_device_t *device, uint32_t cx, uint32_t cy)) \
    X(void, device_get_size, (const gs_device_t *device, uint32_t *cx, uint32_t *cy)) \
    X(uint32_t, device_get_width, (const gs_device_t *device)) \
    X(uint32_t, device_get_height, (const gs_device_t *device)) \
    X(void, device_update_color_space, (gs_device_t *device)) \
    X(void, device_present, (gs_device_t *device)) \
    X(bool, device_shared_texture_available, (void)) \
    X(gs_texture_t *, device_texture_create_from_iosurface, (gs_device_t *device, void *iosurf)) \
    X(gs_texture_t *, device_texture_open_shared, (gs_device_t *device, uint32_t handle)) \
    X(bool, gs_texture_rebind_iosurface, (gs_texture_t *texture, void *iosurf)) \
    /* Samplers and texture units */ \
    X(gs_samplerstate_t *, device_samplerstate_create, (gs_device_t *device, const struct gs_sampler_info *info)) \
    X(void, gs_samplerstate_destroy, (gs_samplerstate_t *samplerstate)) \
    X(void, device_load_samplerstate, (gs_device_t *device, gs_samplerstate_t *samplerstate, int unit)) \
    X(void, device_load_texture, (gs_device_t *device, gs_texture_t *tex, int unit)) \
    X(void, device_load_texture_srgb, (gs_device_t *device, gs_texture_t *tex, int unit)) \
    X(void, device_load_vertexshader, (gs_device_t *device, gs_shader_t *vertshader)) \
    X(void, device_load_pixelshader, (gs_device_t *device, gs_shader_t *pixelshader)) \
    X(gs_shader_t *, device_get_vertex_shader, (const gs_device_t *device)) \
    X(gs_shader_t *, device_get_pixel_shader, (const gs_device_t *device))
/* clang-format on */

struct gs_program;

/* Turns one entry into an exported prototype. For example, X(void, device_flush, (gs_device_t
   *device)) becomes EXPORT void device_flush(gs_device_t *device);. If a module source file
   includes this header and defines an operation with a different result or parameter types, the C
   compiler reports conflicting types. That check is what holds each definition to the signature in
   the list. */
#define GS_DECLARE_DEVICE_EXPORT(result, name, params) EXPORT result name params;
/* Expanding the list here declares every listed operation at file scope. The forward declaration
   of struct gs_program just above matters. It gives that tag file scope before any entry mentions
   it. Without it, an entry that named the struct first inside a parameter list, like
   gs_program_destroy, would declare a separate prototype-scoped type. That type would not match
   the one used elsewhere, whatever the entries' order. */
GS_DEVICE_EXPORTS(GS_DECLARE_DEVICE_EXPORT)
#undef GS_DECLARE_DEVICE_EXPORT

/* The bound exports, one pointer per operation, in list order. */
struct gs_exports {
/* Turns one entry into a pointer member named after the operation. For example, X(bool,
   gs_fence_passed, (gs_fence_t *fence, uint64_t timeout_ns)) becomes bool
   (*gs_fence_passed)(gs_fence_t *fence, uint64_t timeout_ns);. Struct members live in their own
   name space in C, so these members do not clash with the functions of the same name declared
   above. Calls through the table read like exports->gs_fence_passed(fence, timeout). */
#define GS_EXPORT_POINTER(result, name, params) result(*name) params;
    /* Expanding the list inside the struct gives each pointer exactly the type of the exported
       function it stands for. Assigning the address of a declared export to its member therefore
       needs no cast, and C lays the members out in the list's order. Inserting or reordering
       entries changes member offsets. Code that walks the struct as an array of pointers depends
       on every member being a function pointer of the same size. */
    GS_DEVICE_EXPORTS(GS_EXPORT_POINTER)
#undef GS_EXPORT_POINTER
};

/* Number of operations in GS_DEVICE_EXPORTS (151). */
#define GS_COUNT_EXPORT(result, name, params) +1
/* Every entry expands to +1, so the initializer reads 0 +1 +1 ... with one +1 per operation. With
   a three-entry list, for instance, it reads 0 +1 +1 +1, which is 3. The value is an integer
   constant expression, so it can size an array or appear in a static assertion. It follows any
   edit to the list without being updated by hand. */
enum { GS_NUM_DEVICE_EXPORTS = 0 GS_DEVICE_EXPORTS(GS_COUNT_EXPORT) };
#undef GS_COUNT_EXPORT

#ifdef __cplusplus
}
#endif
