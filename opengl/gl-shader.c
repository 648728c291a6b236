/* Shaders made from effect-language text: translated to GLSL, compiled, and
 * described by their parameters, vertex inputs and sampler states. */

#include "gl-shaderparser.h"

#include <graphics/matrix3.h>
#include <graphics/matrix4.h>
#include <graphics/vec2.h>
#include <graphics/vec3.h>
#include <graphics/vec4.h>

#include <string.h>

/* The buffer grows to exactly the requested size and never shrinks. For example, copying 12 bytes
   into a 16-byte buffer keeps that buffer and sets num to 12. A size of 0 empties it. */
static void bytes_copy(struct gl_bytes *dst, const void *data, size_t size)
{
    if (dst->capacity < size) {
        dst->array = brealloc(dst->array, size);
        dst->capacity = size;
    }
    if (size)
        memcpy(dst->array, data, size);
    dst->num = size;
}

static void bytes_free(struct gl_bytes *bytes)
{
    /* The fields are zeroed after freeing, so the buffer reads as empty afterwards. */
    bfree(bytes->array);
    memset(bytes, 0, sizeof(*bytes));
}

/* Parameters are appended in parser order. Texture parameters take consecutive units: the first
   gets 0 and the second gets 1. Every other parameter keeps sampler slot -1. */
static void gl_add_param(struct gs_shader *shader, struct shader_var *var, GLint *texture_id)
{
    struct shader_param *param = &shader->params[shader->num_params++];
    memset(param, 0, sizeof(*param));

    param->type = get_shader_param_type(var->type_name);
    param->name = bstrdup(var->name);
    param->shader = shader;
    param->array_count = var->array_count;
    param->sampler_slot = (size_t)-1;

    if (param->type == GS_SHADER_PARAM_TEXTURE) {
        param->texture_unit = (*texture_id)++;
        param->sampler_slot = var->sampler_index;
    }

    /* the parsed default value is taken over */
    param->default_value.array = var->default_val.array;
    /* The parsed array moves into the parameter, and the variable is emptied so it no longer
       refers to that array. current_value receives its own copy. */
    param->default_value.num = param->default_value.capacity = var->default_val.num;
    var->default_val.array = NULL;
    var->default_val.num = var->default_val.capacity = 0;

    bytes_copy(&param->current_value, param->default_value.array, param->default_value.num);
}

static void gl_add_params(struct gs_shader *shader, struct glsl_translator *glsp)
{
    struct shader_var_list *vars = &glsp->parser.params;
    GLint texture_id = 0;

    /* made once: the engine keeps pointers to the parameters */
    shader->params = bzalloc((vars->num ? vars->num : 1) * sizeof(struct shader_param));
    for (size_t i = 0; i < vars->num; i++)
        gl_add_param(shader, &vars->array[i], &texture_id);

    /* Matched by exact name. Each stays null when the shader has no such parameter. */
    shader->viewproj = gs_shader_get_param_by_name(shader, "ViewProj");
    shader->world = gs_shader_get_param_by_name(shader, "World");
}

/* A missing or unknown semantic gives POSITION with index 0. Only one digit after TEXCOORD is
   read: TEXCOORD3 gives 3, TEXCOORD12 gives 1, and TEXCOORD alone gives 0. */
static void get_attrib_type(const char *semantic, enum attrib_type *type, size_t *index)
{
    *index = 0;
    *type = ATTRIB_POSITION;

    if (!semantic)
        return;
    if (strcmp(semantic, "POSITION") == 0) {
        *type = ATTRIB_POSITION;
    } else if (strcmp(semantic, "NORMAL") == 0) {
        *type = ATTRIB_NORMAL;
    } else if (strcmp(semantic, "TANGENT") == 0) {
        *type = ATTRIB_TANGENT;
    } else if (strcmp(semantic, "COLOR") == 0) {
        *type = ATTRIB_COLOR;
    } else if (astrcmp_n(semantic, "TEXCOORD", 8) == 0) {
        *type = ATTRIB_TEXCOORD;
        if (semantic[8] >= '0' && semantic[8] <= '9')
            *index = (size_t)(semantic[8] - '0');
    } else if (strcmp(semantic, "TARGET") == 0) {
        *type = ATTRIB_TARGET;
    }
}

/* Inputs are counted first so the array is exact. They keep their translator order, which
   assign_program_attribs relies on to index locations in parallel. */
static void gl_add_attributes(struct gs_shader *shader, const struct glsl_translator *glsp)
{
    size_t inputs = 0;
    for (size_t i = 0; i < glsp->num_io_variables; i++)
        inputs += glsp->io_variables[i].is_input;
    if (!inputs)
        return;

    shader->attributes = bzalloc(inputs * sizeof(struct shader_attribute));
    for (size_t i = 0; i < glsp->num_io_variables; i++) {
        const struct io_variable *var = &glsp->io_variables[i];
        if (!var->is_input)
            continue;

        struct shader_attribute *attrib = &shader->attributes[shader->num_attributes++];
        attrib->name = bstrdup(var->name.array);
        get_attrib_type(var->semantic, &attrib->attribute_kind, &attrib->index);
    }
}

/* Each sampler state starts with the shader as its one holder. num_samplers counts only those
   already made, so gs_shader_destroy releases exactly those, even after a failure partway. */
static bool gl_add_samplers(struct gs_shader *shader, const struct glsl_translator *glsp)
{
    if (!glsp->parser.num_samplers)
        return true;

    shader->samplers = bzalloc(glsp->parser.num_samplers * sizeof(gs_samplerstate_t *));
    for (size_t i = 0; i < glsp->parser.num_samplers; i++) {
        struct sampler_desc info;
        shader_sampler_convert(&glsp->parser.samplers[i], &info);

        gs_samplerstate_t *sampler = device_samplerstate_create(shader->device, &info);
        if (!sampler)
            return false;
        shader->samplers[shader->num_samplers++] = sampler;
    }
    return true;
}

/* Reads the shader's info log: null when it is empty. */
static char *get_shader_info_log(GLuint obj)
{
    GLint len = 0;
    glGetShaderiv(obj, GL_INFO_LOG_LENGTH, &len);
    if (!gl_success("glGetShaderiv") || len <= 0)
        return NULL;

    /* The reported length includes the terminator. The extra zeroed byte guarantees one. */
    char *errors = bzalloc((size_t)len + 1);
    glGetShaderInfoLog(obj, len, NULL, errors);
    gl_success("glGetShaderInfoLog");
    return errors;
}

static bool gl_compile_shader(struct gs_shader *shader, const char *glsl, const char *file, char **error_string)
{
    /* The shader name is stored as soon as it exists, so gs_shader_destroy deletes it even when a
       later step fails. */
    GLenum type = shader->kind == GS_SHADER_PIXEL ? GL_FRAGMENT_SHADER : GL_VERTEX_SHADER;
    GLint compiled = 0;

    shader->gl_shader = glCreateShader(type);
    if (!gl_success("glCreateShader") || !shader->gl_shader)
        return false;

    glShaderSource(shader->gl_shader, 1, &glsl, NULL);
    if (!gl_success("glShaderSource"))
        return false;

    glCompileShader(shader->gl_shader);
    if (!gl_success("glCompileShader"))
        return false;

    glGetShaderiv(shader->gl_shader, GL_COMPILE_STATUS, &compiled);
    if (!gl_success("glGetShaderiv"))
        return false;

    char *errors = get_shader_info_log(shader->gl_shader);
    if (!compiled)
        gl_log_lines(LOG_ERROR, "Error compiling shader:", errors);

    /* Any log, including warnings from a compile that succeeded, is logged at debug level. It is
       then handed to the caller through error_string, which the caller must free. When there is no
       log, error_string is left untouched. */
    if (errors) {
        struct dstr heading = {0};
        dstr_printf(&heading, "Compiler warnings/errors for %s:", file);
        gl_log_lines(LOG_DEBUG, heading.array, errors);
        dstr_free(&heading);
        if (error_string)
            *error_string = errors;
        else
            bfree(errors);
    }

    return compiled != 0;
}

static gs_shader_t *shader_create(gs_device_t *device, enum gs_shader_type kind, const char *shader_str,
                                  const char *file, char **error_string)
{
    struct gs_shader *shader = bzalloc(sizeof(struct gs_shader));
    struct glsl_translator glsp;
    bool success;

    shader->device = device;
    shader->kind = kind;

    /* The steps run in order: parse, compile, parameters, then attributes for vertex shaders only,
       then samplers. The translator is freed on every path, and any failure hands the partly built
       shader to gs_shader_destroy. */
    glsl_translator_init(&glsp, kind);
    success = gl_shader_parse(&glsp, shader_str, file);
    if (success)
        success = gl_compile_shader(shader, glsp.text.array, file, error_string);
    if (success) {
        gl_add_params(shader, &glsp);
        if (kind == GS_SHADER_VERTEX)
            gl_add_attributes(shader, &glsp);
        success = gl_add_samplers(shader, &glsp);
    }
    glsl_translator_free(&glsp);

    if (!success) {
        gs_shader_destroy(shader);
        return NULL;
    }
    return shader;
}

gs_shader_t *device_vertexshader_create(gs_device_t *device, const char *shader, const char *file, char **error_string)
{
    gs_shader_t *obj = shader_create(device, GS_SHADER_VERTEX, shader, file, error_string);
    if (!obj)
        blog(LOG_ERROR, "device_vertexshader_create (GL) failed");
    return obj;
}

gs_shader_t *device_pixelshader_create(gs_device_t *device, const char *shader, const char *file, char **error_string)
{
    gs_shader_t *obj = shader_create(device, GS_SHADER_PIXEL, shader, file, error_string);
    if (!obj)
        blog(LOG_ERROR, "device_pixelshader_create (GL) failed");
    return obj;
}

static void remove_programs(struct gs_shader *shader)
{
    struct gs_program *program = shader->device->first_program;

    /* next is saved first, because gs_program_destroy frees the node and unlinks it. */
    while (program) {
        struct gs_program *next = program->next;
        if ((shader->kind == GS_SHADER_VERTEX && program->vertex_shader == shader) ||
            (shader->kind == GS_SHADER_PIXEL && program->pixel_shader == shader))
            gs_program_destroy(program);
        program = next;
    }
}

void gs_shader_destroy(gs_shader_t *shader)
{
    if (!shader)
        return;

    gs_device_t *device = shader->device;
    /* Programs go first, because their uniform entries point into this shader's parameters, which
       are freed below. */
    remove_programs(shader);

    for (size_t i = 0; i < shader->num_attributes; i++)
        bfree(shader->attributes[i].name);

    /* Each destroy clears the device's slots that point at the state and drops the shader's
       reference. */
    for (size_t i = 0; i < shader->num_samplers; i++)
        gs_samplerstate_destroy(shader->samplers[i]);

    for (size_t i = 0; i < shader->num_params; i++) {
        bfree(shader->params[i].name);
        bytes_free(&shader->params[i].current_value);
        bytes_free(&shader->params[i].default_value);
    }

    if (shader->gl_shader) {
        glDeleteShader(shader->gl_shader);
        gl_success("glDeleteShader");
    }

    /* a loaded shader is no longer drawn with */
    if (device->current_vertex_shader == shader)
        device->current_vertex_shader = NULL;
    if (device->current_pixel_shader == shader)
        device->current_pixel_shader = NULL;

    bfree(shader->samplers);
    bfree(shader->params);
    bfree(shader->attributes);
    bfree(shader);
}

/* ------------------------------------------------------------------------- */
/* Parameters                                                                */

int gs_shader_get_num_params(const gs_shader_t *shader)
{
    return (int)shader->num_params;
}

/* No bounds check is made here: param must be below num_params. */
gs_sparam_t *gs_shader_get_param_by_idx(gs_shader_t *shader, uint32_t param)
{
    return &shader->params[param];
}

/* This is a linear search that returns the first match, or null when no parameter has that name. */
gs_sparam_t *gs_shader_get_param_by_name(gs_shader_t *shader, const char *name)
{
    for (size_t i = 0; i < shader->num_params; i++) {
        struct shader_param *param = &shader->params[i];
        if (strcmp(param->name, name) == 0)
            return param;
    }
    return NULL;
}

gs_sparam_t *gs_shader_get_viewproj_matrix(const gs_shader_t *shader)
{
    return shader->viewproj;
}

gs_sparam_t *gs_shader_get_world_matrix(const gs_shader_t *shader)
{
    return shader->world;
}

void gs_shader_get_param_info(const gs_sparam_t *param, struct gs_shader_param_info *info)
{
    info->type = param->type;
    info->name = param->name;
}

void gs_shader_set_bool(gs_sparam_t *param, bool val)
{
    /* The value is stored as an int, so the upload through glUniform1iv reads the full int. */
    int int_val = val;
    bytes_copy(&param->current_value, &int_val, sizeof(int_val));
}

void gs_shader_set_float(gs_sparam_t *param, float val)
{
    bytes_copy(&param->current_value, &val, sizeof(val));
}

void gs_shader_set_int(gs_sparam_t *param, int val)
{
    bytes_copy(&param->current_value, &val, sizeof(val));
}

void gs_shader_set_matrix3(gs_sparam_t *param, const struct matrix3 *val)
{
    struct matrix4 mat;
    /* The stored bytes are a whole matrix4, the same as gs_shader_set_matrix4 stores. */
    matrix4_from_matrix3(&mat, val);
    bytes_copy(&param->current_value, &mat, sizeof(mat));
}

void gs_shader_set_matrix4(gs_sparam_t *param, const struct matrix4 *val)
{
    bytes_copy(&param->current_value, val, sizeof(*val));
}

void gs_shader_set_vec2(gs_sparam_t *param, const struct vec2 *val)
{
    /* Exactly two floats are copied, whatever the struct's own size. vec3 and vec4 below copy
       three and four floats in the same way. */
    bytes_copy(&param->current_value, val, sizeof(float) * 2);
}

void gs_shader_set_vec3(gs_sparam_t *param, const struct vec3 *val)
{
    bytes_copy(&param->current_value, val, sizeof(float) * 3);
}

void gs_shader_set_vec4(gs_sparam_t *param, const struct vec4 *val)
{
    bytes_copy(&param->current_value, val, sizeof(float) * 4);
}

void gs_shader_set_texture(gs_sparam_t *param, gs_texture_t *val)
{
    /* Only the pointer is recorded here. The texture is bound at the next upload, and the sRGB
       flag is left as it was. */
    param->texture = val;
}

void gs_shader_set_val(gs_sparam_t *param, const void *val, size_t size)
{
    int count = param->array_count ? param->array_count : 1;
    size_t expected_size = gs_shader_param_size(param->type) * (size_t)count;

    if (!expected_size)
        return;

    if (size != expected_size) {
        blog(LOG_ERROR, "gs_shader_set_val (GL): Size of shader param does not match the size of the input");
        return;
    }

    /* For texture parameters, the bytes hold a texture pointer followed by one byte whose lowest
       bit selects sRGB decode. */
    if (param->type == GS_SHADER_PARAM_TEXTURE) {
        gs_texture_t *texture;
        memcpy(&texture, val, sizeof(texture));
        param->texture = texture;
        param->srgb = (((const uint8_t *)val)[sizeof(texture)] & 1) != 0;
    } else {
        bytes_copy(&param->current_value, val, size);
    }
}

void gs_shader_set_default(gs_sparam_t *param)
{
    /* The default goes through gs_shader_set_val, so it passes the same size check as any other
       value. */
    gs_shader_set_val(param, param->default_value.array, param->default_value.num);
}

void gs_shader_set_next_sampler(gs_sparam_t *param, gs_samplerstate_t *sampler)
{
    /* The queued sampler is applied at the next upload of this parameter, then cleared. */
    param->next_sampler = sampler;
}
