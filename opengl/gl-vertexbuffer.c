/* Vertex buffers: one OpenGL buffer per vertex attribute of the engine's
 * vertex data, bound to a program's attribute locations at each draw. Also
 * the buffer helpers shared with index buffers. */

#include "gl-subsystem.h"

#include <graphics/vec3.h>

#include <string.h>

/* Generates, binds, fills and unbinds one buffer. The result reflects only the glBufferData error
   check, not the final unbind. */
bool gl_create_buffer(GLenum target, GLuint *buffer, GLsizeiptr size, const GLvoid *data, GLenum usage)
{
    if (!gl_gen_buffers(1, buffer))
        return false;
    if (!gl_bind_buffer(target, *buffer))
        return false;

    glBufferData(target, size, data, usage);
    bool success = gl_success("glBufferData");

    gl_bind_buffer(target, 0);
    return success;
}

/* Replaces the buffer's contents from offset 0. The invalidate bit lets GL discard the old
   contents instead of preserving them for the write. A size past the buffer's end makes the map
   fail. */
bool update_buffer(GLenum target, GLuint buffer, const void *data, size_t size)
{
    if (!gl_bind_buffer(target, buffer))
        return false;

    void *ptr = glMapBufferRange(target, 0, (GLsizeiptr)size, GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
    bool success = gl_success("glMapBufferRange");
    if (success && ptr) {
        memcpy(ptr, data, size);
        glUnmapBuffer(target);
    }

    gl_bind_buffer(target, 0);
    /* Fails both when the map reports an error and when it returns no pointer. */
    return success && ptr;
}

/* Makes one buffer per stream present. Positions are required and the other streams are optional.
   Dynamic buffers use GL_STREAM_DRAW, since each flush rewrites them. */
static bool create_buffers(struct gs_vertex_buffer *vb)
{
    const struct vertex_data *data = vb->data;
    GLenum usage = vb->dynamic ? GL_STREAM_DRAW : GL_STATIC_DRAW;
    size_t count = vb->vertex_count;

    if (!gl_create_buffer(GL_ARRAY_BUFFER, &vb->position_buffer, (GLsizeiptr)(count * sizeof(struct vec3)),
                          data->points, usage))
        return false;

    if (data->normals && !gl_create_buffer(GL_ARRAY_BUFFER, &vb->normal_buffer,
                                           (GLsizeiptr)(count * sizeof(struct vec3)), data->normals, usage))
        return false;

    if (data->tangents && !gl_create_buffer(GL_ARRAY_BUFFER, &vb->tangent_buffer,
                                            (GLsizeiptr)(count * sizeof(struct vec3)), data->tangents, usage))
        return false;

    if (data->colors && !gl_create_buffer(GL_ARRAY_BUFFER, &vb->color_buffer, (GLsizeiptr)(count * sizeof(uint32_t)),
                                          data->colors, usage))
        return false;

    /* Two parallel arrays indexed by texture-coordinate set: the buffer name, and the floats per
       vertex for that set. */
    if (data->uv_count) {
        vb->uv_buffers = bzalloc(data->uv_count * sizeof(GLuint));
        vb->uv_widths = bzalloc(data->uv_count * sizeof(size_t));
    }
    for (size_t i = 0; i < data->uv_count; i++) {
        const struct gs_tvertarray *tv = &data->uv_arrays[i];
        GLuint buffer = 0;
        if (!gl_create_buffer(GL_ARRAY_BUFFER, &buffer, (GLsizeiptr)(count * tv->width * sizeof(float)), tv->data,
                              usage))
            return false;
        vb->uv_buffers[i] = buffer;
        vb->uv_widths[i] = tv->width;
        /* Counts only buffers actually made, so a failure at a later set leaves destroy deleting
           exactly these. */
        vb->num_uv_buffers++;
    }

    /* Static buffers drop the CPU copy once uploaded. Dynamic ones keep it for
       gs_vertexbuffer_flush. */
    if (!vb->dynamic) {
        gs_vertex_data_destroy(vb->data);
        vb->data = NULL;
    }

    /* The vertex array starts empty. load_vb_buffers sets its attributes at draw time. */
    glGenVertexArrays(1, &vb->vertex_array);
    return gl_success("glGenVertexArrays");
}

gs_vertbuffer_t *device_vertexbuffer_create(gs_device_t *device, struct vertex_data *data, uint32_t flags)
{
    if (!data) {
        blog(LOG_WARNING, "%s: null '%s' parameter", __func__, "data");
        return NULL;
    }

    /* from here on the data is the buffer's, also when creation fails */
    struct gs_vertex_buffer *vb = bzalloc(sizeof(struct gs_vertex_buffer));
    vb->device = device;
    vb->data = data;
    vb->vertex_count = data->count;
    vb->dynamic = (flags & GS_DYNAMIC) != 0;

    if (!data->points) {
        blog(LOG_ERROR, "Vertex data has no positions");
        goto fail;
    }

    if (!create_buffers(vb))
        goto fail;

    return vb;

fail:
    blog(LOG_ERROR, "device_vertexbuffer_create (GL) failed");
    gs_vertexbuffer_destroy(vb);
    return NULL;
}

static void delete_buffer(GLuint *buffer)
{
    if (*buffer)
        gl_delete_buffers(1, buffer);
}

/* Deletes each GL object that exists and clears the device's current pointer if it is this buffer.
   It then frees the CPU side, including vertex data still held by dynamic buffers or by a creation
   that failed. */
void gs_vertexbuffer_destroy(gs_vertbuffer_t *vb)
{
    if (!vb)
        return;

    delete_buffer(&vb->position_buffer);
    delete_buffer(&vb->normal_buffer);
    delete_buffer(&vb->tangent_buffer);
    delete_buffer(&vb->color_buffer);
    if (vb->num_uv_buffers)
        gl_delete_buffers((GLsizei)vb->num_uv_buffers, vb->uv_buffers);

    if (vb->vertex_array)
        glDeleteVertexArrays(1, &vb->vertex_array);

    if (vb->device && vb->device->current_vertex_buffer == vb)
        vb->device->current_vertex_buffer = NULL;

    bfree(vb->uv_buffers);
    bfree(vb->uv_widths);
    gs_vertex_data_destroy(vb->data);
    bfree(vb);
}

/* Writes each stream that both the data and the buffer have, with count taken from the passed
   data. A count larger than the buffers were made for makes the map fail. */
static void vertexbuffer_flush_internal(gs_vertbuffer_t *vb, const struct vertex_data *data)
{
    size_t count = data->count;

    if (!vb->dynamic) {
        blog(LOG_ERROR, "vertex buffer is not dynamic");
        goto failed;
    }

    if (data->points && !update_buffer(GL_ARRAY_BUFFER, vb->position_buffer, data->points, count * sizeof(struct vec3)))
        goto failed;

    if (vb->normal_buffer && data->normals &&
        !update_buffer(GL_ARRAY_BUFFER, vb->normal_buffer, data->normals, count * sizeof(struct vec3)))
        goto failed;

    if (vb->tangent_buffer && data->tangents &&
        !update_buffer(GL_ARRAY_BUFFER, vb->tangent_buffer, data->tangents, count * sizeof(struct vec3)))
        goto failed;

    if (vb->color_buffer && data->colors &&
        !update_buffer(GL_ARRAY_BUFFER, vb->color_buffer, data->colors, count * sizeof(uint32_t)))
        goto failed;

    /* Writes only sets present on both sides: data with 3 sets against a buffer with 2 updates
       sets 0 and 1. */
    size_t num_sets = data->uv_count < vb->num_uv_buffers ? data->uv_count : vb->num_uv_buffers;
    for (size_t i = 0; i < num_sets; i++) {
        const struct gs_tvertarray *tv = &data->uv_arrays[i];
        if (!update_buffer(GL_ARRAY_BUFFER, vb->uv_buffers[i], tv->data, count * tv->width * sizeof(float)))
            goto failed;
    }
    return;

failed:
    blog(LOG_ERROR, "gs_vertexbuffer_flush (GL) failed");
}

void gs_vertexbuffer_flush(gs_vertbuffer_t *vb)
{
    if (!vb) {
        blog(LOG_WARNING, "%s: null '%s' parameter", __func__, "vertbuffer");
        return;
    }
    /* Static buffers dropped their data at creation, so a null data means there is nothing to
       flush from. */
    if (!vb->data) {
        blog(LOG_ERROR, "vertex buffer is not dynamic");
        blog(LOG_ERROR, "gs_vertexbuffer_flush (GL) failed");
        return;
    }
    vertexbuffer_flush_internal(vb, vb->data);
}

/* Uploads from caller-owned data and leaves vb->data as it is. */
void gs_vertexbuffer_flush_direct(gs_vertbuffer_t *vb, const struct vertex_data *data)
{
    if (!vb || !data) {
        blog(LOG_WARNING, "%s: null '%s' parameter", __func__, vb ? "data" : "vertbuffer");
        return;
    }
    vertexbuffer_flush_internal(vb, data);
}

struct vertex_data *gs_vertexbuffer_get_data(const gs_vertbuffer_t *vb)
{
    return vb ? vb->data : NULL;
}

/* Only records the buffer. Binding happens in load_vb_buffers at draw time. */
void device_load_vertexbuffer(gs_device_t *device, gs_vertbuffer_t *vb)
{
    device->current_vertex_buffer = vb;
}

/* The buffer, component count and type that feed one attribute, or false
 * when the vertex buffer has no such input. */
static bool get_attribute_source(const struct gs_vertex_buffer *vb, const struct shader_attribute *attrib,
                                 GLuint *buffer, GLint *components, GLenum *type)
{
    *components = 4;
    *type = GL_FLOAT;

    switch (attrib->attribute_kind) {
    case ATTRIB_POSITION:
        *buffer = vb->position_buffer;
        break;
    case ATTRIB_NORMAL:
        *buffer = vb->normal_buffer;
        break;
    case ATTRIB_TANGENT:
        *buffer = vb->tangent_buffer;
        break;
    /* Colours are packed 32-bit values read as four unsigned bytes. Normalization in
       load_vb_buffer turns them into floats from 0 to 1. */
    case ATTRIB_COLOR:
        *buffer = vb->color_buffer;
        *type = GL_UNSIGNED_BYTE;
        break;
    case ATTRIB_TEXCOORD:
        /* A texture-coordinate index with no matching set counts as a missing input. */
        if (attrib->index >= vb->num_uv_buffers)
            return false;
        *buffer = vb->uv_buffers[attrib->index];
        *components = (GLint)vb->uv_widths[attrib->index];
        break;
    default:
        return false;
    }
    /* A stream that was never made has the name 0 and also counts as missing. */
    return *buffer != 0;
}

static bool load_vb_buffer(const struct gs_vertex_buffer *vb, const struct shader_attribute *attrib, GLint location)
{
    GLuint buffer;
    GLint components;
    GLenum type;

    /* an input the GLSL compiler removed reads nothing */
    if (location < 0)
        return true;

    if (!get_attribute_source(vb, attrib, &buffer, &components, &type)) {
        blog(LOG_ERROR, "Vertex buffer does not have the required inputs for vertex shader");
        return false;
    }

    if (!gl_bind_buffer(GL_ARRAY_BUFFER, buffer))
        return false;

    /* Stride 0 and offset 0 read tightly packed elements from the start of the bound buffer.
       Normalization changes only the byte colour data, not float streams. */
    glVertexAttribPointer((GLuint)location, components, type, GL_TRUE, 0, 0);
    if (!gl_success("glVertexAttribPointer"))
        return false;

    glEnableVertexAttribArray((GLuint)location);
    if (!gl_success("glEnableVertexAttribArray"))
        return false;

    /* The vertex array keeps the attribute's buffer after this unbind. */
    return gl_bind_buffer(GL_ARRAY_BUFFER, 0);
}

bool load_vb_buffers(struct gs_program *program, struct gs_vertex_buffer *vb, struct gs_indexbuffer *ib)
{
    struct gs_shader *shader = program->vertex_shader;

    glBindVertexArray(vb->vertex_array);
    if (!gl_success("glBindVertexArray"))
        return false;

    /* the vertex array keeps the attributes set up for the program it was
     * last drawn with: they are set up again only for another program */
    if (vb->attributes_serial != program->serial) {
        /* Cleared before the loop, so a failure part way leaves the array marked stale and the
           next draw sets it up again. */
        vb->attributes_serial = 0;
        for (size_t i = 0; i < shader->num_attributes; i++) {
            if (!load_vb_buffer(vb, &shader->attributes[i], program->attribute_locations[i]))
                return false;
        }
        vb->attributes_serial = program->serial;
    }

    /* The element buffer binding is part of the vertex array's state, so it is bound after the
       array. */
    if (ib && !gl_bind_buffer(GL_ELEMENT_ARRAY_BUFFER, ib->buffer))
        return false;

    return true;
}
