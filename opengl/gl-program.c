/* Programs: a vertex and a pixel shader linked once, the first time the pair
 * is drawn, with their attribute and uniform locations resolved at the link;
 * and the upload of every parameter at each draw. */

#include "gl-subsystem.h"

/* Attaches the vertex shader first, then the pixel shader, stopping at the first failure. The
   vertex shader can be left attached alone, which is why the caller's error path uses
   gl_detach_shaders: that function asks what is attached rather than assuming both are. */
static bool gl_attach_shaders(GLuint program, const struct gs_shader *vs, const struct gs_shader *ps)
{
    glAttachShader(program, vs->gl_shader);
    if (!gl_success("glAttachShader (vertex)"))
        return false;

    glAttachShader(program, ps->gl_shader);
    if (!gl_success("glAttachShader (pixel)"))
        return false;

    return true;
}

/* Called after a successful link as well as on failure. A linked program keeps working without its
   shaders attached, so detaching lets each shader be deleted on its own without a program still
   holding it. */
static void gl_detach_shaders(GLuint program, const struct gs_shader *vs, const struct gs_shader *ps)
{
    /* detaching a shader that was not attached is harmless but reported:
     * ask first */
    GLuint attached[2];
    GLsizei count = 0;
    /* At most two names come back, and count is never more than 2. If the query fails, count stays
       0 and nothing is detached. */
    glGetAttachedShaders(program, 2, &count, attached);
    gl_success("glGetAttachedShaders");

    for (GLsizei i = 0; i < count; i++) {
        if (attached[i] == vs->gl_shader) {
            glDetachShader(program, vs->gl_shader);
            gl_success("glDetachShader (vertex)");
        } else if (attached[i] == ps->gl_shader) {
            glDetachShader(program, ps->gl_shader);
            gl_success("glDetachShader (pixel)");
        }
    }
}

/* A link that fails is not reported as a call error. It shows only in GL_LINK_STATUS, so both are
   checked, and the linker's log is written at debug level before returning false. */
static bool gl_link_program(GLuint program)
{
    GLint linked = 0;

    glLinkProgram(program);
    if (!gl_success("glLinkProgram"))
        return false;

    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!gl_success("glGetProgramiv"))
        return false;

    if (!linked) {
        GLint len = 0;
        glGetProgramiv(program, GL_INFO_LOG_LENGTH, &len);
        if (gl_success("glGetProgramiv") && len > 0) {
            /* The reported length already counts the terminator. The extra zeroed byte keeps the
               text terminated even if the driver writes fewer bytes than it announced. */
            char *errors = bzalloc((size_t)len + 1);
            glGetProgramInfoLog(program, len, NULL, errors);
            gl_success("glGetProgramInfoLog");
            gl_log_lines(LOG_DEBUG, "Linker warnings/errors:", errors);
            bfree(errors);
        }
        return false;
    }
    return true;
}

/* Attribute locations in the order of the vertex shader's attributes. An
 * input the GLSL compiler removed because nothing reads it has no location
 * (-1): it is kept as -1 and bound to nothing at draw time. */
static bool assign_program_attribs(struct gs_program *program)
{
    /* Entry i of attribute_locations belongs to vs->attributes[i], and the draw code relies on
       that parallel order. num_attribute_locations counts only the entries filled so far, so a
       failure partway leaves a shorter count. */
    struct gs_shader *vs = program->vertex_shader;

    if (!vs->num_attributes)
        return true;

    /* The array is sized to every attribute up front, so num_attribute_locations can never run
       past it. */
    program->attribute_locations = bzalloc(vs->num_attributes * sizeof(GLint));
    for (size_t i = 0; i < vs->num_attributes; i++) {
        GLint location = glGetAttribLocation(program->gl_program, vs->attributes[i].name);
        if (!gl_success("glGetAttribLocation"))
            return false;
        program->attribute_locations[program->num_attribute_locations++] = location;
    }
    return true;
}

/* Appends after whatever entries are already in program->uniforms, so vertex entries come first
   and pixel entries after them. Each entry points at the shader's own parameter, so an upload
   always sends the value that parameter holds at that moment. */
static bool assign_program_shader_uniforms(struct gs_program *program, struct gs_shader *shader)
{
    for (size_t i = 0; i < shader->num_params; i++) {
        struct shader_param *param = &shader->params[i];

        GLint location = glGetUniformLocation(program->gl_program, param->name);
        if (!gl_success("glGetUniformLocation"))
            return false;

        /* a uniform the compiler removed, or a global that is no uniform */
        if (location == -1)
            continue;

        /* When both shaders declare a uniform of the same name, the linked program gives both
           entries the same location. The pixel shader's value is uploaded later, so it is the one
           that stays. */
        struct program_uniform *uniform = &program->uniforms[program->num_uniforms++];
        uniform->location = location;
        uniform->param = param;
    }
    return true;
}

static bool assign_program_uniforms(struct gs_program *program)
{
    /* Each parameter adds at most one entry, so total is the most that can be needed. For example,
       3 vertex and 0 pixel parameters give room for 3. An empty pair still gets one slot so the
       allocation is never of size zero. */
    size_t total = program->vertex_shader->num_params + program->pixel_shader->num_params;
    program->uniforms = bzalloc((total ? total : 1) * sizeof(struct program_uniform));

    return assign_program_shader_uniforms(program, program->vertex_shader) &&
           assign_program_shader_uniforms(program, program->pixel_shader);
}

/* Links the device's current vertex and pixel shaders. Both must be set, because both are
   dereferenced without a check. */
struct gs_program *gs_program_create(gs_device_t *device)
{
    struct gs_program *program = bzalloc(sizeof(struct gs_program));
    struct gs_shader *vs = device->current_vertex_shader;
    struct gs_shader *ps = device->current_pixel_shader;

    program->device = device;
    program->vertex_shader = vs;
    program->pixel_shader = ps;

    program->gl_program = glCreateProgram();
    /* A zero name also counts as failure. It skips detaching, since there is no program to query. */
    if (!gl_success("glCreateProgram") || !program->gl_program)
        goto error_detach_neither;

    if (!gl_attach_shaders(program->gl_program, vs, ps))
        goto error;
    if (!gl_link_program(program->gl_program))
        goto error;
    if (!assign_program_attribs(program))
        goto error;
    if (!assign_program_uniforms(program))
        goto error;

    gl_detach_shaders(program->gl_program, vs, ps);

    /* The counter is incremented before use, so the first program gets serial 1 and serial 0 never
       names a program. prev_next holds the address of whatever pointer points at this node, either
       the list head or the previous node's next, so destroy can unlink it without walking the
       list. */
    program->serial = ++device->next_program_serial;
    program->next = device->first_program;
    program->prev_next = &device->first_program;
    device->first_program = program;
    /* The old head is now second, so its back pointer must move from the list head to this node's
       next field. */
    if (program->next)
        program->next->prev_next = &program->next;

    return program;

/* A program that fails here never reached the list. Its prev_next is still null, so
   gs_program_destroy skips the unlink. */
error:
    gl_detach_shaders(program->gl_program, vs, ps);
error_detach_neither:
    gs_program_destroy(program);
    return NULL;
}

/* Also called from gs_shader_destroy for every program that uses the shader. The current program
   is cleared first so the device never keeps a pointer to a freed program. */
void gs_program_destroy(struct gs_program *program)
{
    if (!program)
        return;

    if (program->device->current_program == program) {
        program->device->current_program = NULL;
        glUseProgram(0);
        gl_success("glUseProgram (zero)");
    }

    bfree(program->attribute_locations);
    bfree(program->uniforms);

    /* prev_next is null only for a program that failed during creation and was never linked into
       the list. */
    if (program->prev_next) {
        *program->prev_next = program->next;
        if (program->next)
            program->next->prev_next = program->prev_next;
    }

    if (program->gl_program) {
        glDeleteProgram(program->gl_program);
        gl_success("glDeleteProgram");
    }

    bfree(program);
}

/* ------------------------------------------------------------------------- */
/* Uniform upload                                                            */

static void program_set_param_data(struct gs_program *program, struct program_uniform *pp)
{
    /* array_count 0 means a single value. For example, with an element size of 16 and array_count
       3, 48 bytes are expected. */
    struct shader_param *param = pp->param;
    const struct gl_bytes *value = &param->current_value;
    size_t elem_size = gs_shader_param_size(param->type);
    GLsizei count = param->array_count ? param->array_count : 1;
    size_t expected = elem_size * (size_t)count;

    if (param->type == GS_SHADER_PARAM_TEXTURE) {
        gs_device_t *device = program->device;

        /* A sampler queued by gs_shader_set_next_sampler is applied once, then cleared. Slot -1
           means the parameter has no sampler slot. A slot at or beyond GS_MAX_TEXTURES is dropped
           but still cleared. */
        if (param->next_sampler && param->sampler_slot != (size_t)-1) {
            if (param->sampler_slot < GS_MAX_TEXTURES) {
                device->unit_samplers[param->sampler_slot] = param->next_sampler;
                /* a texture already bound on its unit is not bound again
                 * below: it takes the sampler here */
                if (param->texture && device->unit_textures[param->texture_unit] == param->texture &&
                    gl_select_unit(device, param->texture_unit))
                    load_texture_sampler(param->texture, param->next_sampler);
            }
            param->next_sampler = NULL;
        }

        /* The sampler uniform is given the unit number, then the texture is bound on that unit.
           load_texture returns at once when that texture is already there, so a repeated draw
           binds nothing. */
        glUniform1i(pp->location, param->texture_unit);
        if (param->srgb)
            device_load_texture_srgb(device, param->texture, param->texture_unit);
        else
            device_load_texture(device, param->texture, param->texture_unit);
        return;
    }

    /* A type whose size is 0 is never uploaded. */
    if (!expected)
        return;

    /* a value of the wrong size is not sent: OpenGL would read past it */
    if (value->num != expected) {
        blog(LOG_ERROR, "Parameter '%s' set to invalid size %u, expected %u", param->name, (unsigned int)value->num,
             (unsigned int)expected);
        return;
    }

    const void *data = value->array;
    /* BOOL goes through glUniform1iv because gs_shader_set_bool stores it as an int. Matrices are
       sent untransposed. Types not listed are not sent at all. */
    switch (param->type) {
    case GS_SHADER_PARAM_BOOL:
    case GS_SHADER_PARAM_INT:
        glUniform1iv(pp->location, count, data);
        gl_success("glUniform1iv");
        break;
    case GS_SHADER_PARAM_INT2:
        glUniform2iv(pp->location, count, data);
        gl_success("glUniform2iv");
        break;
    case GS_SHADER_PARAM_INT3:
        glUniform3iv(pp->location, count, data);
        gl_success("glUniform3iv");
        break;
    case GS_SHADER_PARAM_INT4:
        glUniform4iv(pp->location, count, data);
        gl_success("glUniform4iv");
        break;
    case GS_SHADER_PARAM_FLOAT:
        glUniform1fv(pp->location, count, data);
        gl_success("glUniform1fv");
        break;
    case GS_SHADER_PARAM_VEC2:
        glUniform2fv(pp->location, count, data);
        gl_success("glUniform2fv");
        break;
    case GS_SHADER_PARAM_VEC3:
        glUniform3fv(pp->location, count, data);
        gl_success("glUniform3fv");
        break;
    case GS_SHADER_PARAM_VEC4:
        glUniform4fv(pp->location, count, data);
        gl_success("glUniform4fv");
        break;
    case GS_SHADER_PARAM_MATRIX4X4:
        glUniformMatrix4fv(pp->location, count, GL_FALSE, data);
        gl_success("glUniformMatrix4fv");
        break;
    default:
        break;
    }
}

/* Resends every stored value each time it is called, without checking whether any value changed. */
void program_update_params(struct gs_program *program)
{
    for (size_t i = 0; i < program->num_uniforms; i++)
        program_set_param_data(program, &program->uniforms[i]);
}
