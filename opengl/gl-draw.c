/* Clearing, drawing and texture copies. */

#include "gl-subsystem.h"

#include <graphics/matrix4.h>
#include <graphics/vec4.h>

void device_clear(gs_device_t *device, uint32_t clear_flags, const struct vec4 *color, float depth, uint8_t stencil)
{
    GLbitfield gl_flags = 0;

    UNUSED_PARAMETER(device);

    /* Each clear value is set only for the buffers named in clear_flags, so color is read only
       when GS_CLEAR_COLOR is set; the values stay in the context's state for later clears. */
    if (clear_flags & GS_CLEAR_COLOR) {
        glClearColor(color->x, color->y, color->z, color->w);
        gl_flags |= GL_COLOR_BUFFER_BIT;
    }
    if (clear_flags & GS_CLEAR_DEPTH) {
        glClearDepth(depth);
        gl_flags |= GL_DEPTH_BUFFER_BIT;
    }
    if (clear_flags & GS_CLEAR_STENCIL) {
        glClearStencil(stencil);
        gl_flags |= GL_STENCIL_BUFFER_BIT;
    }

    glClear(gl_flags);
    if (!gl_success("glClear"))
        blog(LOG_ERROR, "device_clear (GL) failed");
}

static GLenum convert_gs_topology(enum gs_draw_mode mode)
{
    switch (mode) {
    case GS_POINTS:
        return GL_POINTS;
    case GS_LINES:
        return GL_LINES;
    case GS_LINESTRIP:
        return GL_LINE_STRIP;
    case GS_TRIS:
        return GL_TRIANGLES;
    case GS_TRISTRIP:
        return GL_TRIANGLE_STRIP;
    }
    /* A mode outside the five handled ones falls back to points. */
    return GL_POINTS;
}

static bool can_render(const gs_device_t *device, uint32_t num_verts)
{
    if (!device->current_vertex_shader) {
        blog(LOG_ERROR, "No vertex shader specified");
        return false;
    }
    if (!device->current_pixel_shader) {
        blog(LOG_ERROR, "No pixel shader specified");
        return false;
    }
    /* A nonzero vertex count lets a draw go ahead with no vertex buffer: device_draw then binds
       the device's empty vertex array and draws num_verts vertices. */
    if (!device->current_vertex_buffer && num_verts == 0) {
        blog(LOG_ERROR, "No vertex buffer specified");
        return false;
    }
    if (!device->current_swapchain && !device->current_render_target) {
        blog(LOG_ERROR, "No active swap chain or render target");
        return false;
    }
    return true;
}

static struct gs_program *get_shader_program(gs_device_t *device)
{
    /* Programs are matched on the exact pair of current vertex and pixel shaders; a pair not yet
       seen gets a new program, and a NULL from creation makes device_draw fail. */
    for (struct gs_program *program = device->first_program; program; program = program->next) {
        if (program->vertex_shader == device->current_vertex_shader &&
            program->pixel_shader == device->current_pixel_shader)
            return program;
    }
    return gs_program_create(device);
}

/* The view-projection of the engine's current transform and the projection;
 * drawing into a framebuffer flips it vertically (and the winding with it),
 * so row 0 of a texture is the top of what was drawn. */
static void update_viewproj_matrix(gs_device_t *device)
{
    struct gs_shader *vs = device->current_vertex_shader;
    struct matrix4 cur_proj;

    /* device->view is refilled from the engine's current transform on every draw, so matrix
       changes since the last draw take effect. */
    gs_matrix_get(&device->view);
    matrix4_copy(&cur_proj, &device->projection);

    GLenum front_face = GL_CCW;
    /* Negating the y entry of all four rows negates clip-space y for every vertex, which mirrors
       the image; mirroring reverses each triangle's winding, so clockwise becomes front-facing. */
    if (device->current_fbo) {
        cur_proj.x.y = -cur_proj.x.y;
        cur_proj.y.y = -cur_proj.y.y;
        cur_proj.z.y = -cur_proj.z.y;
        cur_proj.t.y = -cur_proj.t.y;
        front_face = GL_CW;
    }
    /* glFrontFace is called only on a change, and the cached value is updated only after it
       succeeds, so a failed call is retried on the next draw. */
    if (device->front_face != front_face) {
        glFrontFace(front_face);
        if (gl_success("glFrontFace"))
            device->front_face = front_face;
    }

    /* View times projection, transposed in place, then set on the vertex shader's viewproj
       parameter only if the shader has one. */
    matrix4_mul(&device->view_projection, &device->view, &cur_proj);
    matrix4_transpose(&device->view_projection, &device->view_projection);

    if (vs->viewproj)
        gs_shader_set_matrix4(vs->viewproj, &device->view_projection);
}

void device_draw(gs_device_t *device, enum gs_draw_mode draw_mode, uint32_t start_vert, uint32_t num_verts)
{
    struct gs_vertex_buffer *vb = device->current_vertex_buffer;
    struct gs_indexbuffer *ib = device->current_index_buffer;
    GLenum topology = convert_gs_topology(draw_mode);
    gs_effect_t *effect = gs_get_effect();
    struct gs_program *program;

    if (!can_render(device, num_verts))
        goto fail;

    /* Effect parameters go to the shaders first, and the program's parameters are updated after
       the matrix below. */
    if (effect)
        gs_effect_update_params(effect);

    program = get_shader_program(device);
    if (!program)
        goto fail;

    /* a buffer that lacks an input the shader reads would feed it stale
     * data: nothing is drawn */
    if (vb) {
        if (!load_vb_buffers(program, vb, ib))
            goto fail;
    } else {
        glBindVertexArray(device->empty_vertex_array);
        if (!gl_success("glBindVertexArray"))
            goto fail;
    }

    /* The program is switched only when it differs; a failed unbind to zero is logged but does not
       stop the switch. */
    if (device->current_program != program) {
        if (device->current_program) {
            glUseProgram(0);
            gl_success("glUseProgram (zero)");
        }
        glUseProgram(program->gl_program);
        if (!gl_success("glUseProgram"))
            goto fail;
        device->current_program = program;
    }

    update_viewproj_matrix(device);
    program_update_params(program);

    if (ib) {
        /* A count of zero draws every index; start_vert counts indices, so its byte offset is
           start_vert times the index size, e.g. 6 with 16-bit indices is byte 12. */
        if (num_verts == 0)
            num_verts = (uint32_t)ib->index_count;
        glDrawElements(topology, (GLsizei)num_verts, ib->gl_index_type,
                       (const GLvoid *)((uintptr_t)start_vert * ib->index_size));
        if (!gl_success("glDrawElements"))
            goto fail;
    } else {
        /* vb cannot be NULL when num_verts is zero here, because can_render refused that case;
           start_vert is the first vertex. */
        if (num_verts == 0)
            num_verts = (uint32_t)vb->vertex_count;
        glDrawArrays(topology, (GLint)start_vert, (GLsizei)num_verts);
        if (!gl_success("glDrawArrays"))
            goto fail;
    }
    return;

fail:
    blog(LOG_ERROR, "device_draw (GL) failed");
}

/* ------------------------------------------------------------------------- */
/* Texture copies                                                            */

static bool gl_copy_through_framebuffer(gs_device_t *device, gs_texture_t *dst, uint32_t dst_x, uint32_t dst_y,
                                        gs_texture_t *src, uint32_t src_x, uint32_t src_y, uint32_t src_w,
                                        uint32_t src_h)
{
    /* The source's own cached framebuffer, sized to the source, serves as the read framebuffer;
       get_fbo replaces it if its size or format no longer matches. */
    struct fbo_record *fbo = get_fbo(src, src->width, src->height);
    GLint last_fbo = 0;
    bool success = false;

    if (!fbo)
        return false;

    /* The caller's read framebuffer binding is saved and put back at the end, on success and on
       failure once binding has begun. */
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &last_fbo);
    if (!gl_success("glGetIntegerv"))
        return false;

    if (!gl_bind_framebuffer(GL_READ_FRAMEBUFFER, fbo->framebuffer))
        return false;
    /* glCopyTexSubImage2D writes into the texture bound to the active unit, so dst is bound here
       and the unit's earlier texture is restored at the end. */
    if (!gl_bind_texture(dst->gl_target, dst->gl_texture))
        goto fail;

    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, src->gl_target, src->gl_texture, 0);
    if (!gl_success("glFramebufferTexture2D"))
        goto fail;

    glReadBuffer(GL_COLOR_ATTACHMENT0);
    if (!gl_success("glReadBuffer"))
        goto fail;

    glCopyTexSubImage2D(dst->gl_target, 0, (GLint)dst_x, (GLint)dst_y, (GLint)src_x, (GLint)src_y, (GLsizei)src_w,
                        (GLsizei)src_h);
    success = gl_success("glCopyTexSubImage2D");

fail:
    gl_restore_unit_texture(device, dst->gl_target);
    gl_bind_framebuffer(GL_READ_FRAMEBUFFER, (GLuint)last_fbo);
    return success;
}

bool gl_copy_texture(gs_device_t *device, gs_texture_t *dst, uint32_t dst_x, uint32_t dst_y, gs_texture_t *src,
                     uint32_t src_x, uint32_t src_y, uint32_t src_w, uint32_t src_h)
{
    bool success = false;

    /* The direct copies need no framebuffer and copy level 0 with a depth of one layer; without
       either, the copy goes through a framebuffer. */
    if (device->copy_mode == GL_COPY_MODE_ARB) {
        glCopyImageSubData(src->gl_texture, src->gl_target, 0, (GLint)src_x, (GLint)src_y, 0, dst->gl_texture,
                           dst->gl_target, 0, (GLint)dst_x, (GLint)dst_y, 0, (GLsizei)src_w, (GLsizei)src_h, 1);
        success = gl_success("glCopyImageSubData");
    } else if (device->copy_mode == GL_COPY_MODE_NV) {
        glCopyImageSubDataNV(src->gl_texture, src->gl_target, 0, (GLint)src_x, (GLint)src_y, 0, dst->gl_texture,
                             dst->gl_target, 0, (GLint)dst_x, (GLint)dst_y, 0, (GLsizei)src_w, (GLsizei)src_h, 1);
        success = gl_success("glCopyImageSubDataNV");
    } else {
        success = gl_copy_through_framebuffer(device, dst, dst_x, dst_y, src, src_x, src_y, src_w, src_h);
    }

    if (!success)
        blog(LOG_ERROR, "gl_copy_texture failed");
    return success;
}

void device_copy_texture_region(gs_device_t *device, gs_texture_t *dst, uint32_t dst_x, uint32_t dst_y,
                                gs_texture_t *src, uint32_t src_x, uint32_t src_y, uint32_t src_w, uint32_t src_h)
{
    uint32_t nw, nh;

    if (!src) {
        blog(LOG_ERROR, "Source texture is NULL");
        goto fail;
    }
    if (!dst) {
        blog(LOG_ERROR, "Destination texture is NULL");
        goto fail;
    }
    if (src->texture_kind != GS_TEXTURE_2D || dst->texture_kind != GS_TEXTURE_2D) {
        blog(LOG_ERROR, "Source and destination textures must be 2D textures");
        goto fail;
    }
    if (src->color_format != dst->color_format) {
        blog(LOG_ERROR, "Source and destination formats do not match");
        goto fail;
    }

    /* A width or height of zero means the rest of the source from the start point: a 1920-wide
       source with src_x 100 gives nw 1820. */
    nw = src_w ? src_w : src->width - src_x;
    nh = src_h ? src_h : src->height - src_y;

    /* The sums are done in 64 bits so they cannot wrap: in 32 bits, dst_x 0xFFFFFFFF plus nw 2
       would be 1 and pass. */
    if ((uint64_t)dst_x + nw > dst->width || (uint64_t)dst_y + nh > dst->height) {
        blog(LOG_ERROR, "Destination texture region is not big enough to hold the source region");
        goto fail;
    }

    if (!gl_copy_texture(device, dst, dst_x, dst_y, src, src_x, src_y, nw, nh))
        goto fail;
    return;

fail:
    blog(LOG_ERROR, "device_copy_texture (GL) failed");
}

void device_copy_texture(gs_device_t *device, gs_texture_t *dst, gs_texture_t *src)
{
    /* Copies the whole source to the destination's origin, so the destination must be at least as
       large in both dimensions. */
    device_copy_texture_region(device, dst, 0, 0, src, 0, 0, 0, 0);
}
