/* Fixed-function render state: culling, blending, depth and stencil tests,
 * write masks, sRGB writes, viewport, scissor and the projection. */

#include "gl-subsystem.h"

#include <graphics/matrix4.h>
#include <graphics/vec4.h>

#include <string.h>

/* Each converter maps the engine's enum to the OpenGL constant. Values outside the switch fall
   back to a default: GL_ONE here, GL_FUNC_ADD for operations, GL_NEVER for tests and GL_KEEP for
   stencil operations. */
static GLenum convert_gs_blend_type(enum gs_blend_type type)
{
    switch (type) {
    case GS_BLEND_ZERO:
        return GL_ZERO;
    case GS_BLEND_ONE:
        return GL_ONE;
    case GS_BLEND_SRCCOLOR:
        return GL_SRC_COLOR;
    case GS_BLEND_INVSRCCOLOR:
        return GL_ONE_MINUS_SRC_COLOR;
    case GS_BLEND_SRCALPHA:
        return GL_SRC_ALPHA;
    case GS_BLEND_INVSRCALPHA:
        return GL_ONE_MINUS_SRC_ALPHA;
    case GS_BLEND_DSTCOLOR:
        return GL_DST_COLOR;
    case GS_BLEND_INVDSTCOLOR:
        return GL_ONE_MINUS_DST_COLOR;
    case GS_BLEND_DSTALPHA:
        return GL_DST_ALPHA;
    case GS_BLEND_INVDSTALPHA:
        return GL_ONE_MINUS_DST_ALPHA;
    case GS_BLEND_SRCALPHASAT:
        return GL_SRC_ALPHA_SATURATE;
    }
    return GL_ONE;
}

static GLenum convert_gs_blend_op(enum gs_blend_op_type op)
{
    switch (op) {
    case GS_BLEND_OP_ADD:
        return GL_FUNC_ADD;
    case GS_BLEND_OP_SUBTRACT:
        return GL_FUNC_SUBTRACT;
    case GS_BLEND_OP_REVERSE_SUBTRACT:
        return GL_FUNC_REVERSE_SUBTRACT;
    case GS_BLEND_OP_MIN:
        return GL_MIN;
    case GS_BLEND_OP_MAX:
        return GL_MAX;
    }
    return GL_FUNC_ADD;
}

static GLenum convert_gs_depth_test(enum gs_depth_test test)
{
    switch (test) {
    case GS_NEVER:
        return GL_NEVER;
    case GS_LESS:
        return GL_LESS;
    case GS_LEQUAL:
        return GL_LEQUAL;
    case GS_EQUAL:
        return GL_EQUAL;
    case GS_GEQUAL:
        return GL_GEQUAL;
    case GS_GREATER:
        return GL_GREATER;
    case GS_NOTEQUAL:
        return GL_NOTEQUAL;
    case GS_ALWAYS:
        return GL_ALWAYS;
    }
    return GL_NEVER;
}

static GLenum convert_gs_stencil_op(enum gs_stencil_op_type op)
{
    switch (op) {
    case GS_KEEP:
        return GL_KEEP;
    case GS_ZERO:
        return GL_ZERO;
    case GS_REPLACE:
        return GL_REPLACE;
    case GS_INCR:
        return GL_INCR;
    case GS_DECR:
        return GL_DECR;
    case GS_INVERT:
        return GL_INVERT;
    }
    return GL_KEEP;
}

/* Any side other than back or both is mapped to GL_FRONT. */
static GLenum convert_gs_stencil_side(enum gs_stencil_side side)
{
    switch (side) {
    case GS_STENCIL_BACK:
        return GL_BACK;
    case GS_STENCIL_BOTH:
        return GL_FRONT_AND_BACK;
    default:
        return GL_FRONT;
    }
}

static void gl_enable_cap(GLenum capability, bool enable)
{
    if (enable)
        glEnable(capability);
    else
        glDisable(capability);
}

void device_enable_framebuffer_srgb(gs_device_t *device, bool enable)
{
    UNUSED_PARAMETER(device);
    gl_enable_cap(GL_FRAMEBUFFER_SRGB, enable);
}

bool device_framebuffer_srgb_enabled(gs_device_t *device)
{
    UNUSED_PARAMETER(device);
    return glIsEnabled(GL_FRAMEBUFFER_SRGB) == GL_TRUE;
}

/* The mode is cached in device->cull_mode, and the function returns early when it is unchanged, so
   repeated calls make no OpenGL calls. GL_CULL_FACE is enabled only when leaving GS_NEITHER.
   Example: going from GS_NEITHER to GS_BACK enables culling and then calls glCullFace(GL_BACK);
   going from GS_BACK to GS_NEITHER only disables culling. */
void device_set_cull_mode(gs_device_t *device, enum gs_cull_mode mode)
{
    if (device->cull_mode == mode)
        return;

    if (device->cull_mode == GS_NEITHER)
        glEnable(GL_CULL_FACE);

    device->cull_mode = mode;

    if (mode == GS_BACK)
        glCullFace(GL_BACK);
    else if (mode == GS_FRONT)
        glCullFace(GL_FRONT);
    else
        glDisable(GL_CULL_FACE);
}

enum gs_cull_mode device_get_cull_mode(const gs_device_t *device)
{
    return device->cull_mode;
}

void device_enable_blending(gs_device_t *device, bool enable)
{
    UNUSED_PARAMETER(device);
    gl_enable_cap(GL_BLEND, enable);
}

void device_enable_depth_test(gs_device_t *device, bool enable)
{
    UNUSED_PARAMETER(device);
    gl_enable_cap(GL_DEPTH_TEST, enable);
}

void device_enable_stencil_test(gs_device_t *device, bool enable)
{
    UNUSED_PARAMETER(device);
    gl_enable_cap(GL_STENCIL_TEST, enable);
}

/* The stencil write mask is either all bits or none; nothing in between can be set here. */
void device_enable_stencil_write(gs_device_t *device, bool enable)
{
    UNUSED_PARAMETER(device);
    glStencilMask(enable ? 0xFFFFFFFF : 0);
}

void device_enable_color(gs_device_t *device, bool red, bool green, bool blue, bool alpha)
{
    UNUSED_PARAMETER(device);
    glColorMask(red, green, blue, alpha);
}

void device_blend_function(gs_device_t *device, enum gs_blend_type src, enum gs_blend_type dest)
{
    UNUSED_PARAMETER(device);
    glBlendFunc(convert_gs_blend_type(src), convert_gs_blend_type(dest));
    if (!gl_success("glBlendFunc"))
        blog(LOG_ERROR, "device_blend_function (GL) failed");
}

void device_blend_function_separate(gs_device_t *device, enum gs_blend_type src_c, enum gs_blend_type dest_c,
                                    enum gs_blend_type src_a, enum gs_blend_type dest_a)
{
    UNUSED_PARAMETER(device);
    glBlendFuncSeparate(convert_gs_blend_type(src_c), convert_gs_blend_type(dest_c), convert_gs_blend_type(src_a),
                        convert_gs_blend_type(dest_a));
    if (!gl_success("glBlendFuncSeparate"))
        blog(LOG_ERROR, "device_blend_function_separate (GL) failed");
}

void device_blend_op(gs_device_t *device, enum gs_blend_op_type op)
{
    UNUSED_PARAMETER(device);
    glBlendEquation(convert_gs_blend_op(op));
    if (!gl_success("glBlendEquation"))
        blog(LOG_ERROR, "device_blend_op (GL) failed");
}

void device_depth_function(gs_device_t *device, enum gs_depth_test test)
{
    UNUSED_PARAMETER(device);
    glDepthFunc(convert_gs_depth_test(test));
    if (!gl_success("glDepthFunc"))
        blog(LOG_ERROR, "device_depth_function (GL) failed");
}

void device_stencil_function(gs_device_t *device, enum gs_stencil_side side, enum gs_depth_test test)
{
    UNUSED_PARAMETER(device);
    /* The stencil reference is fixed at 0, and the compare mask takes every bit. */
    glStencilFuncSeparate(convert_gs_stencil_side(side), convert_gs_depth_test(test), 0, 0xFFFFFFFF);
    if (!gl_success("glStencilFuncSeparate"))
        blog(LOG_ERROR, "device_stencil_function (GL) failed");
}

void device_stencil_op(gs_device_t *device, enum gs_stencil_side side, enum gs_stencil_op_type fail,
                       enum gs_stencil_op_type zfail, enum gs_stencil_op_type zpass)
{
    UNUSED_PARAMETER(device);
    glStencilOpSeparate(convert_gs_stencil_side(side), convert_gs_stencil_op(fail), convert_gs_stencil_op(zfail),
                        convert_gs_stencil_op(zpass));
    if (!gl_success("glStencilOpSeparate"))
        blog(LOG_ERROR, "device_stencil_op (GL) failed");
}

/* Height of what is drawn: the render target, else the swap chain. */
static uint32_t get_target_height(const gs_device_t *device)
{
    /* A cube texture's height is its width, since its faces are square. */
    const struct gs_texture *tex = device->current_render_target;
    if (tex)
        return tex->texture_kind == GS_TEXTURE_CUBE ? tex->width : tex->height;
    if (device->current_swapchain)
        return device->current_swapchain->desc.cy;
    /* Returns 0 when neither a render target nor a swap chain is current, and the viewport's y is
       then used unflipped. */
    return 0;
}

/* The caller's y counts from the top. It is flipped only when no framebuffer object is bound and a
   height is known. Example: with a height of 720, y = 100 and height = 200 gives gl_y = 720 − 300
   = 420. The stored viewport keeps the caller's y, so device_get_viewport returns what was set. */
void device_set_viewport(gs_device_t *device, int x, int y, int width, int height)
{
    uint32_t base_height = get_target_height(device);
    int gl_y = y;

    /* the default framebuffer's origin is at the bottom */
    if (base_height && !device->current_fbo)
        gl_y = (int)base_height - (y + height);

    glViewport(x, gl_y, width, height);
    if (!gl_success("glViewport"))
        blog(LOG_ERROR, "device_set_viewport (GL) failed");

    device->viewport.x = x;
    device->viewport.y = y;
    device->viewport.cx = width;
    device->viewport.cy = height;
}

void device_get_viewport(const gs_device_t *device, struct gs_rect *rect)
{
    *rect = device->viewport;
}

/* The rectangle is passed to glScissor unchanged. A NULL rectangle turns the scissor test off. */
void device_set_scissor_rect(gs_device_t *device, const struct gs_rect *rect)
{
    UNUSED_PARAMETER(device);

    if (rect) {
        glScissor(rect->x, rect->y, rect->cx, rect->cy);
        if (gl_success("glScissor")) {
            glEnable(GL_SCISSOR_TEST);
            if (gl_success("glEnable"))
                return;
        }
    } else {
        glDisable(GL_SCISSOR_TEST);
        if (gl_success("glDisable"))
            return;
    }

    /* Reached only when one of the OpenGL calls above reported an error. */
    blog(LOG_ERROR, "device_set_scissor_rect (GL) failed");
}

/* Builds an orthographic matrix in device->projection. Example: left 0, right 1920 gives x.x =
   2/1920 and t.x = −1, so x = 0 maps to −1 and x = 1920 maps to 1. Top 0, bottom 1080 gives y.y =
   −2/1080 and t.y = 1, so the top maps to 1 and the bottom to −1. Each pair of bounds must differ,
   or a division by zero occurs. */
void device_ortho(gs_device_t *device, float left, float right, float top, float bottom, float near, float far)
{
    struct matrix4 *dst = &device->projection;
    float rml = right - left;
    float bmt = bottom - top;
    float fmn = far - near;

    vec4_zero(&dst->x);
    vec4_zero(&dst->y);
    vec4_zero(&dst->z);
    vec4_zero(&dst->t);

    dst->x.x = 2.0f / rml;
    dst->t.x = (left + right) / -rml;

    dst->y.y = 2.0f / -bmt;
    dst->t.y = (bottom + top) / bmt;

    dst->z.z = -2.0f / fmn;
    dst->t.z = (far + near) / -fmn;

    dst->t.w = 1.0f;
}

/* Builds a perspective matrix. z.w = −1 makes the clip w equal to −z, and t.w stays 0. near and
   far must differ, as must each pair of side bounds. */
void device_frustum(gs_device_t *device, float left, float right, float top, float bottom, float near, float far)
{
    struct matrix4 *dst = &device->projection;
    float rml = right - left;
    float tmb = top - bottom;
    float nmf = near - far;
    float nearx2 = 2.0f * near;

    vec4_zero(&dst->x);
    vec4_zero(&dst->y);
    vec4_zero(&dst->z);
    vec4_zero(&dst->t);

    dst->x.x = nearx2 / rml;
    dst->z.x = (left + right) / rml;

    dst->y.y = nearx2 / tmb;
    dst->z.y = (top + bottom) / tmb;

    dst->z.z = (far + near) / nmf;
    dst->t.z = 2.0f * (near * far) / nmf;

    dst->z.w = -1.0f;
}

/* Copies the current projection onto the stack. Capacity doubles when full, from 1 to 2, 4, 8 and
   so on. */
void device_projection_push(gs_device_t *device)
{
    if (device->projection_stack.num == device->projection_stack.capacity) {
        size_t capacity = device->projection_stack.capacity ? device->projection_stack.capacity * 2 : 1;
        device->projection_stack.array = brealloc(device->projection_stack.array, capacity * sizeof(struct matrix4));
        device->projection_stack.capacity = capacity;
    }
    device->projection_stack.array[device->projection_stack.num++] = device->projection;
}

/* Popping an empty stack does nothing and leaves the projection unchanged. */
void device_projection_pop(gs_device_t *device)
{
    if (!device->projection_stack.num)
        return;

    device->projection = device->projection_stack.array[--device->projection_stack.num];
}
