#pragma once

/* The OpenGL 3.3 graphics module: records shared by its files.
 *
 * One file per resource family: gl-subsystem.c (device, identity, context
 * entry, debug markers), gl-helpers.c (gl_success and the small checked
 * wrappers), gl-timer.c, gl-fence.c, gl-context-egl.c (contexts, swap
 * chains, shared surfaces), gl-fbo.c (framebuffers cached on textures and the render
 * target), gl-samplers.c (sampler states and texture units), gl-texture2d.c,
 * gl-texture3d.c, gl-texturecube.c, gl-texture-formats.c (the colour-format
 * table and level uploads), gl-stagesurf.c and gl-limits.c (the sizes the
 * driver makes, checked before anything is made).
 *
 * Every operation runs on the thread that has entered the device's context. */

#include <glad/gl.h>

#include <graphics/device-exports.h>
#include <graphics/matrix4.h>
#include <util/base.h>
#include <util/bmem.h>

#include <string.h>

#include <gl/gl_context.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The module's exports are declared in device-exports.h; the module's own
 * helpers that are exported as well carry this mark. Everything else stays
 * inside the module. */
#define GL_EXPORT EXPORT

/* ------------------------------------------------------------------------- */
/* Checks                                                                    */

/* True when no OpenGL error was pending; otherwise logs up to 8 of the
 * pending errors (and a summary line when there were more) and answers
 * false. `funcname` names the OpenGL call just made. */
bool gl_success(const char *funcname);
/* Logs a heading and then each line of a text from the driver or the parser
 * as an entry of its own; the log shows what a text brings in escaped, so a
 * text of several lines in one entry would read as one long line. */
static inline void gl_log_lines(int level, const char *heading, const char *text)
{
    blog(level, "%s", heading);
    while (text && *text) {
        const char *end = strchr(text, '\n');
        size_t length = end ? (size_t)(end - text) : strlen(text);
        if (length && text[length - 1] == '\r')
            length--;
        if (length)
            blog(level, "%.*s", (int)length, text);
        text = end ? end + 1 : NULL;
    }
}

/* Reads and discards every pending OpenGL error, logging each with `label`. */
void gl_drain_errors(const char *label);

static inline bool gl_gen_textures(GLsizei num, GLuint *textures)
{
    glGenTextures(num, textures);
    return gl_success("glGenTextures");
}

static inline bool gl_bind_texture(GLenum target, GLuint texture)
{
    glBindTexture(target, texture);
    return gl_success("glBindTexture");
}

static inline void gl_delete_textures(GLsizei num, GLuint *textures)
{
    glDeleteTextures(num, textures);
    gl_success("glDeleteTextures");
}

static inline bool gl_gen_buffers(GLsizei num, GLuint *buffers)
{
    glGenBuffers(num, buffers);
    return gl_success("glGenBuffers");
}

static inline bool gl_bind_buffer(GLenum target, GLuint buffer)
{
    glBindBuffer(target, buffer);
    return gl_success("glBindBuffer");
}

static inline void gl_delete_buffers(GLsizei num, GLuint *buffers)
{
    glDeleteBuffers(num, buffers);
    gl_success("glDeleteBuffers");
}

static inline bool gl_gen_framebuffers(GLsizei num, GLuint *framebuffers)
{
    glGenFramebuffers(num, framebuffers);
    return gl_success("glGenFramebuffers");
}

static inline bool gl_bind_framebuffer(GLenum target, GLuint framebuffer)
{
    glBindFramebuffer(target, framebuffer);
    return gl_success("glBindFramebuffer");
}

static inline bool gl_tex_param_i(GLenum target, GLenum param, GLint val)
{
    glTexParameteri(target, param, val);
    return gl_success("glTexParameteri");
}

/* ------------------------------------------------------------------------- */
/* Colour formats                                                            */

GLenum convert_gs_format(enum gs_color_format format);
GLenum convert_gs_internal_format(enum gs_color_format format);
GLenum get_gl_format_type(enum gs_color_format format);
/* Bits of one pixel (buffer sizes). */
uint32_t gs_get_format_bpp(enum gs_color_format format);
/* Bytes of one pixel of a stage surface. */
uint32_t gs_get_stage_bytes(enum gs_color_format format);
bool gs_is_compressed_format(enum gs_color_format format);
/* Bytes per row rounded up to OpenGL's default 4-byte row alignment. */
static inline uint32_t gl_aligned_row(uint32_t bytes)
{
    return (bytes + 3u) & ~3u;
}
/* 1 + the integer base-2 logarithm of the largest dimension. */
uint32_t gs_get_total_levels(uint32_t width, uint32_t height, uint32_t depth);

/* ------------------------------------------------------------------------- */
/* Records                                                                   */

struct gl_platform {
    vyn_gl_context_t *context;
};

/* A framebuffer made for a texture, with what it has attached: a
 * framebuffer keeps its attachments while another one is bound. Every record
 * of a device is in the device's list of them. */
struct fbo_record {
    GLuint framebuffer;
    uint32_t width;
    uint32_t height;
    enum gs_color_format color_format;
    struct gs_texture *attached_texture;
    int attached_face;
    struct gs_zstencil *attached_zstencil;
    struct fbo_record **prev_next;
    struct fbo_record *next;
};

struct gs_samplerstate {
    gs_device_t *device;
    volatile long ref_count;
    GLint min_filter;
    GLint mag_filter;
    GLint address_u;
    GLint address_v;
    GLint address_w;
    GLint max_anisotropy;
    float border_color[4];
};

struct gs_timer {
    GLuint queries[2];
};

struct gs_fence {
    GLsync sync;
};

struct gs_texture {
    gs_device_t *device;
    enum gs_texture_type texture_kind;
    enum gs_color_format color_format;
    GLenum gl_format;
    GLenum gl_target;
    GLenum gl_internal_format;
    GLenum gl_type;
    GLuint gl_texture;
    uint32_t levels;
    bool dynamic;
    bool render_target;
    bool storage_only;
    bool build_mipmaps;
    gs_samplerstate_t *sampler;
    struct fbo_record *fbo;
    uint32_t width;
    uint32_t height;
    uint32_t depth;
    GLuint unpack_buffer;
};

struct gs_stagesurface {
    gs_device_t *device;
    enum gs_color_format color_format;
    uint32_t width;
    uint32_t height;
    uint32_t bytes_per_pixel;
    GLenum gl_format;
    GLint gl_internal_format;
    GLenum gl_type;
    GLuint pack_buffer;
};

/* A depth-stencil buffer (made by device_zstencil_create). */
struct gs_zstencil {
    gs_device_t *device;
    GLuint renderbuffer;
    GLenum attachment;
    GLenum gl_internal_format;
};

struct gl_windowinfo {
    void *view;
    vyn_gl_context_t *context;
    struct gs_texture *render_texture;
    GLuint framebuffer;
};

struct gs_swapchain {
    gs_device_t *device;
    struct gl_windowinfo *windowinfo;
    struct swapchain_desc desc;
    /* A queued resize holds a reference to the record, so the record
     * outlives its destruction until the resize has run and seen
     * `destroyed` (both are changed under the device context's lock). */
    volatile long refs;
    bool destroyed;
};

/* A growable byte array (parameter values). */
struct gl_bytes {
    uint8_t *array;
    size_t num;
    size_t capacity;
};

/* A shader parameter: one global variable of the shader's text. */
struct shader_param {
    enum gs_shader_param_type type;
    char *name;
    struct gs_shader *shader;
    gs_samplerstate_t *next_sampler;
    /* texture parameters: the unit (their order among the shader's texture
     * parameters) and the sampler slot the translation recorded (-1: none) */
    GLint texture_unit;
    size_t sampler_slot;
    int array_count;
    struct gs_texture *texture;
    bool srgb;
    struct gl_bytes current_value;
    struct gl_bytes default_value;
};

enum attrib_type {
    ATTRIB_POSITION = 0,
    ATTRIB_NORMAL = 1,
    ATTRIB_TANGENT = 2,
    ATTRIB_COLOR = 3,
    ATTRIB_TEXCOORD = 4,
    ATTRIB_TARGET = 5,
};

/* A vertex input of a vertex shader, named as in the GLSL text. */
struct shader_attribute {
    char *name;
    size_t index;
    enum attrib_type attribute_kind;
};

struct gs_shader {
    gs_device_t *device;
    enum gs_shader_type kind;
    GLuint gl_shader;
    struct shader_param *viewproj;
    struct shader_param *world;
    struct shader_attribute *attributes;
    size_t num_attributes;
    /* made once at creation; the engine holds pointers into it */
    struct shader_param *params;
    size_t num_params;
    gs_samplerstate_t **samplers;
    size_t num_samplers;
};

struct program_uniform {
    GLint location;
    struct shader_param *param;
};

/* A linked vertex/pixel pair, in the device's list of programs. */
struct gs_program {
    gs_device_t *device;
    GLuint gl_program;
    struct gs_shader *vertex_shader;
    struct gs_shader *pixel_shader;
    struct program_uniform *uniforms;
    size_t num_uniforms;
    /* one per vertex-shader attribute, in the attributes' order; -1 for an
     * input the GLSL compiler removed */
    GLint *attribute_locations;
    size_t num_attribute_locations;
    struct gs_program **prev_next;
    struct gs_program *next;
    /* unique in the device, never reused (vertex arrays remember the program
     * their attributes were last set up for) */
    uint64_t serial;
};

/* One OpenGL buffer per vertex attribute. Dynamic buffers keep the engine's
 * arrays for flushing; static ones free them at creation. */
struct gs_vertex_buffer {
    GLuint vertex_array;
    GLuint position_buffer;
    GLuint normal_buffer;
    GLuint tangent_buffer;
    GLuint color_buffer;
    GLuint *uv_buffers;
    size_t *uv_widths;
    size_t num_uv_buffers;
    gs_device_t *device;
    size_t vertex_count;
    bool dynamic;
    struct vertex_data *data;
    /* serial of the program the vertex array's attributes are set up for,
     * 0 for none */
    uint64_t attributes_serial;
};

struct gs_indexbuffer {
    GLuint buffer;
    enum gs_index_type index_type;
    GLenum gl_index_type;
    gs_device_t *device;
    void *data;
    size_t index_count;
    size_t index_size;
    size_t byte_size;
    bool dynamic;
};

/* The largest sides the driver makes, in pixels (0: it did not say, and
 * nothing of that kind is made). */
struct gl_size_limits {
    uint32_t texture;
    uint32_t rectangle;
    uint32_t volume;
    uint32_t cube;
    uint32_t renderbuffer;
    uint32_t viewport_width;
    uint32_t viewport_height;
};

struct gs_device {
    struct gl_platform *platform;
    int copy_mode;
    GLuint empty_vertex_array;
    gs_samplerstate_t *default_sampler;
    struct gs_texture *current_render_target;
    struct gs_zstencil *current_zstencil;
    int current_cube_face;
    struct gs_texture *unit_textures[GS_MAX_TEXTURES];
    gs_samplerstate_t *unit_samplers[GS_MAX_TEXTURES];
    /* the unit last made active with glActiveTexture (0 in a new context):
     * where texture work binds what it works on */
    int active_unit;
    gs_vertbuffer_t *current_vertex_buffer;
    gs_indexbuffer_t *current_index_buffer;
    gs_shader_t *current_vertex_shader;
    gs_shader_t *current_pixel_shader;
    gs_swapchain_t *current_swapchain;
    struct gs_program *current_program;
    enum gs_color_space current_color_space;
    /* every linked program of the device, a list through the programs' own
     * links */
    struct gs_program *first_program;
    enum gs_cull_mode cull_mode;
    struct gs_rect viewport;
    struct matrix4 projection;
    struct matrix4 view;
    struct matrix4 view_projection;
    struct {
        struct matrix4 *array;
        size_t num;
        size_t capacity;
    } projection_stack;
    struct fbo_record *current_fbo;
    /* every framebuffer record of the device's textures */
    struct fbo_record *first_fbo;
    /* serial of the next linked program */
    uint64_t next_program_serial;
    /* the winding set with glFrontFace, 0 before the first draw */
    GLenum front_face;
    /* read when the device is made */
    struct gl_size_limits size_limits;
};

/* Copy modes of device->copy_mode. */
enum {
    GL_COPY_MODE_ARB = 0,
    GL_COPY_MODE_NV = 1,
    GL_COPY_MODE_FRAMEBUFFER = 2,
};

/* ------------------------------------------------------------------------- */
/* Module helpers (the exported ones are the engine-visible names)           */

GL_EXPORT struct gl_platform *gl_platform_create(void);
GL_EXPORT void gl_platform_destroy(struct gl_platform *platform);
GL_EXPORT void gl_clear_context(gs_device_t *device);
GL_EXPORT struct gl_windowinfo *gl_windowinfo_create(const struct swapchain_desc *info);
GL_EXPORT void gl_windowinfo_destroy(struct gl_windowinfo *wi);
GL_EXPORT bool gl_platform_init_swapchain(struct gs_swapchain *swap);
GL_EXPORT void gl_platform_cleanup_swapchain(struct gs_swapchain *swap);
GL_EXPORT void gl_update(gs_device_t *device);
GL_EXPORT void gl_getclientsize(const struct gs_swapchain *swap, uint32_t *width, uint32_t *height);
GL_EXPORT void convert_sampler_info(struct gs_samplerstate *sampler, const struct sampler_desc *info);
GL_EXPORT struct fbo_record *get_fbo(struct gs_texture *tex, uint32_t width, uint32_t height);
GL_EXPORT bool gl_init_face(GLenum target, GLenum type, uint32_t num_levels, GLenum format, GLint internal_format,
                            bool compressed, uint32_t width, uint32_t height, uint32_t size, const uint8_t ***p_data);

/* The OpenGL version the loader found (major × 10 + minor), set by
 * gl_platform_create. */
extern int gl_loaded_version;

/* The device context's context object. */
static inline vyn_gl_context_t *gl_device_context(const gs_device_t *device)
{
    return device->platform->context;
}

bool load_texture_sampler(gs_texture_t *tex, gs_samplerstate_t *ss);
void samplerstate_release(gs_samplerstate_t *ss);
void clear_textures(gs_device_t *device);
/* glActiveTexture for one of the device's units. */
bool gl_select_unit(gs_device_t *device, int unit);
/* Ends texture work on `target`: binds there what the active unit holds in
 * the device's bookkeeping (in place of unbinding). */
bool gl_restore_unit_texture(gs_device_t *device, GLenum target);
void fbo_info_destroy(struct fbo_record *fbo);
/* Unbinds the device's framebuffer and forgets its targets (leaving the
 * context). */
void gl_forget_target(gs_device_t *device);
/* Takes a depth-stencil buffer that is about to go out of every framebuffer
 * that has it attached. */
void gl_detach_zstencil(gs_zstencil_t *zs);
/* Frees a texture record's OpenGL objects and the record (any kind). */
void gl_texture_release(gs_texture_t *tex);
/* Makes the pixel-unpack buffer of a dynamic texture: rows of the texture's
 * width rounded up to 4 bytes, height × depth of them. */
bool gl_create_unpack_buffer(struct gs_texture *tex, uint32_t depth);
vyn_gl_context_t *gl_context_create(vyn_gl_context_t *share);

/* Reads the driver's size limits into the device (its context current). */
void gl_query_size_limits(gs_device_t *device);
/* True when `tex` (its kind, target, render-target flag and colour format
 * set) can be made width x height x depth; otherwise one warning naming
 * `func` and false. A cube texture passes its size as width and height. */
bool gl_texture_size_fits(const struct gs_texture *tex, uint32_t width, uint32_t height, uint32_t depth,
                          const char *func);
/* The same for a stage surface and for a depth-stencil buffer. */
bool gl_stagesurf_size_fits(const gs_device_t *device, uint32_t width, uint32_t height,
                            enum gs_color_format color_format);
bool gl_zstencil_size_fits(const gs_device_t *device, uint32_t width, uint32_t height);

/* Buffers, programs and copies (the exported helpers named in the module's
 * export list). */
GL_EXPORT bool gl_create_buffer(GLenum target, GLuint *buffer, GLsizeiptr size, const GLvoid *data, GLenum usage);
GL_EXPORT bool update_buffer(GLenum target, GLuint buffer, const void *data, size_t size);
GL_EXPORT bool load_vb_buffers(struct gs_program *program, struct gs_vertex_buffer *vb, struct gs_indexbuffer *ib);
GL_EXPORT void program_update_params(struct gs_program *program);
GL_EXPORT bool gl_copy_texture(gs_device_t *device, gs_texture_t *dst, uint32_t dst_x, uint32_t dst_y,
                               gs_texture_t *src, uint32_t src_x, uint32_t src_y, uint32_t src_w, uint32_t src_h);

#ifdef __cplusplus
}
#endif
