/* Sampler states, the device's eight texture units and sampler slots, and
 * the current vertex and pixel shaders. A sampler state is a plain record:
 * its settings are written into a texture's own parameters when the texture
 * is bound with it. */

#include "gl-subsystem.h"

/* Any mode not listed maps to GL_REPEAT, the same as wrap. */
static GLint convert_gs_address_mode(enum gs_address_mode mode)
{
    switch (mode) {
    case GS_ADDRESS_CLAMP:
        return GL_CLAMP_TO_EDGE;
    case GS_ADDRESS_WRAP:
        return GL_REPEAT;
    case GS_ADDRESS_MIRROR:
        return GL_MIRRORED_REPEAT;
    case GS_ADDRESS_BORDER:
        return GL_CLAMP_TO_BORDER;
    case GS_ADDRESS_MIRRORONCE:
        return GL_MIRROR_CLAMP_EXT;
    }
    return GL_REPEAT;
}

/* The min filter always uses a mipmap mode, and rectangle textures reduce it later in
   rect_min_filter. Anisotropic filtering is given the linear filters, with the anisotropy level
   set separately. A filter not listed falls back to point sampling. */
static void convert_filter(enum gs_sample_filter filter, GLint *min_filter, GLint *mag_filter)
{
    switch (filter) {
    case GS_FILTER_POINT:
        *min_filter = GL_NEAREST_MIPMAP_NEAREST;
        *mag_filter = GL_NEAREST;
        return;
    case GS_FILTER_LINEAR:
    case GS_FILTER_ANISOTROPIC:
        *min_filter = GL_LINEAR_MIPMAP_LINEAR;
        *mag_filter = GL_LINEAR;
        return;
    case GS_FILTER_MIN_MAG_POINT_MIP_LINEAR:
        *min_filter = GL_NEAREST_MIPMAP_LINEAR;
        *mag_filter = GL_NEAREST;
        return;
    case GS_FILTER_MIN_POINT_MAG_LINEAR_MIP_POINT:
        *min_filter = GL_NEAREST_MIPMAP_NEAREST;
        *mag_filter = GL_LINEAR;
        return;
    case GS_FILTER_MIN_POINT_MAG_MIP_LINEAR:
        *min_filter = GL_NEAREST_MIPMAP_LINEAR;
        *mag_filter = GL_LINEAR;
        return;
    case GS_FILTER_MIN_LINEAR_MAG_MIP_POINT:
        *min_filter = GL_LINEAR_MIPMAP_NEAREST;
        *mag_filter = GL_NEAREST;
        return;
    case GS_FILTER_MIN_LINEAR_MAG_POINT_MIP_LINEAR:
        *min_filter = GL_LINEAR_MIPMAP_LINEAR;
        *mag_filter = GL_NEAREST;
        return;
    case GS_FILTER_MIN_MAG_LINEAR_MIP_POINT:
        *min_filter = GL_LINEAR_MIPMAP_NEAREST;
        *mag_filter = GL_LINEAR;
        return;
    }
    *min_filter = GL_NEAREST_MIPMAP_NEAREST;
    *mag_filter = GL_NEAREST;
}

void convert_sampler_info(struct gs_samplerstate *sampler, const struct sampler_desc *info)
{
    /* Starts at 1, so without the anisotropy extension every request is clamped to 1. */
    GLint max_anisotropy_max = 1;

    convert_filter(info->filter, &sampler->min_filter, &sampler->mag_filter);
    sampler->address_u = convert_gs_address_mode(info->address_u);
    sampler->address_v = convert_gs_address_mode(info->address_v);
    sampler->address_w = convert_gs_address_mode(info->address_w);
    sampler->max_anisotropy = info->max_anisotropy;

    if (GLAD_GL_EXT_texture_filter_anisotropic) {
        glGetIntegerv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &max_anisotropy_max);
        gl_success("glGetIntegerv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT)");
    }

    /* border_color packs one byte per channel, lowest byte first. For example, 0xFF0000FF gives
       1.0 for channel 0, 0.0 for channels 1 and 2, and 1.0 for channel 3. */
    for (int i = 0; i < 4; i++)
        sampler->border_color[i] = (float)((info->border_color >> (8 * i)) & 0xFF) / 255.0f;

    if (1 <= sampler->max_anisotropy && sampler->max_anisotropy <= max_anisotropy_max)
        return;

    /* For example, a request of 16 on a driver whose limit is 8 is set to 8, and a request of 0 is
       set to 1. Either case is logged at debug level. */
    if (sampler->max_anisotropy < 1)
        sampler->max_anisotropy = 1;
    else if (sampler->max_anisotropy > max_anisotropy_max)
        sampler->max_anisotropy = max_anisotropy_max;

    blog(LOG_DEBUG,
         "convert_sampler_info: 1 <= max_anisotropy <= "
         "%d violated, selected: %d, set: %d",
         max_anisotropy_max, info->max_anisotropy, sampler->max_anisotropy);
}

/* The state starts with one reference, which belongs to the caller. Each texture that takes the
   state adds one more. */
gs_samplerstate_t *device_samplerstate_create(gs_device_t *device, const struct sampler_desc *info)
{
    struct gs_samplerstate *sampler = bzalloc(sizeof(struct gs_samplerstate));

    sampler->device = device;
    sampler->ref_count = 1;
    convert_sampler_info(sampler, info);
    return sampler;
}

static void samplerstate_addref(gs_samplerstate_t *ss)
{
    __atomic_add_fetch(&ss->ref_count, 1, __ATOMIC_RELAXED);
}

void samplerstate_release(gs_samplerstate_t *ss)
{
    /* The release uses acquire-release ordering, so every other holder's writes are complete
       before the last holder frees the state. */
    if (ss && __atomic_sub_fetch(&ss->ref_count, 1, __ATOMIC_ACQ_REL) == 0)
        bfree(ss);
}

/* Clears every device slot that points at this state so no later draw picks it up. It then drops
   the creator's reference. Textures still holding the state keep it alive until they take another
   sampler. */
void gs_samplerstate_destroy(gs_samplerstate_t *samplerstate)
{
    if (!samplerstate)
        return;

    if (samplerstate->device) {
        for (int i = 0; i < GS_MAX_TEXTURES; i++) {
            if (samplerstate->device->unit_samplers[i] == samplerstate)
                samplerstate->device->unit_samplers[i] = NULL;
        }
    }

    samplerstate_release(samplerstate);
}

/* Rectangle textures have no mipmaps, and OpenGL accepts only GL_NEAREST or GL_LINEAR as their min
   filter. A mipmap mode is reduced to its level part: GL_LINEAR_MIPMAP_NEAREST becomes GL_LINEAR. */
static inline GLint rect_min_filter(GLint filter)
{
    if (filter == GL_NEAREST || filter == GL_LINEAR)
        return filter;
    if (filter == GL_LINEAR_MIPMAP_NEAREST || filter == GL_LINEAR_MIPMAP_LINEAR)
        return GL_LINEAR;
    return GL_NEAREST;
}

/* The settings are written to whatever texture is bound on tex->gl_target at the active unit. The
   caller must therefore have that texture bound on the selected unit first. */
bool load_texture_sampler(gs_texture_t *tex, gs_samplerstate_t *ss)
{
    bool success = true;
    GLint min_filter;

    if (tex->sampler == ss)
        return true;

    /* Because of the early return above, this release never drops ss itself. */
    if (tex->sampler)
        samplerstate_release(tex->sampler);
    tex->sampler = ss;
    if (!ss)
        return true;

    samplerstate_addref(ss);

    min_filter = ss->min_filter;
    if (gs_texture_is_rect(tex))
        min_filter = rect_min_filter(min_filter);

    if (!gl_tex_param_i(tex->gl_target, GL_TEXTURE_MIN_FILTER, min_filter))
        success = false;
    if (!gl_tex_param_i(tex->gl_target, GL_TEXTURE_MAG_FILTER, ss->mag_filter))
        success = false;
    if (!gl_tex_param_i(tex->gl_target, GL_TEXTURE_WRAP_S, ss->address_u))
        success = false;
    if (!gl_tex_param_i(tex->gl_target, GL_TEXTURE_WRAP_T, ss->address_v))
        success = false;
    if (!gl_tex_param_i(tex->gl_target, GL_TEXTURE_WRAP_R, ss->address_w))
        success = false;

    /* The border colour is written only when some axis samples the border. */
    if (ss->address_u == GL_CLAMP_TO_BORDER || ss->address_v == GL_CLAMP_TO_BORDER ||
        ss->address_w == GL_CLAMP_TO_BORDER) {
        glTexParameterfv(tex->gl_target, GL_TEXTURE_BORDER_COLOR, ss->border_color);
        if (!gl_success("glTexParameterfv"))
            success = false;
    }

    if (GLAD_GL_EXT_texture_filter_anisotropic) {
        if (!gl_tex_param_i(tex->gl_target, GL_TEXTURE_MAX_ANISOTROPY_EXT, ss->max_anisotropy))
            success = false;
    }

    /* a one-channel alpha texture samples as white with that alpha */
    if (tex->color_format == GS_A8) {
        gl_tex_param_i(tex->gl_target, GL_TEXTURE_SWIZZLE_R, GL_ONE);
        gl_tex_param_i(tex->gl_target, GL_TEXTURE_SWIZZLE_G, GL_ONE);
        gl_tex_param_i(tex->gl_target, GL_TEXTURE_SWIZZLE_B, GL_ONE);
        gl_tex_param_i(tex->gl_target, GL_TEXTURE_SWIZZLE_A, GL_RED);
    }

    return success;
}

/* active_unit changes only after the call succeeds, so it always matches the last unit OpenGL
   accepted. */
bool gl_select_unit(gs_device_t *device, int unit)
{
    glActiveTexture(GL_TEXTURE0 + (GLenum)unit);
    if (!gl_success("glActiveTexture"))
        return false;
    device->active_unit = unit;
    return true;
}

/* Texture work (uploads, copies, shared surfaces) binds what it works on to
 * the active unit. Ending it by binding back what the unit holds, in place of
 * unbinding, costs the work no call more and leaves the unit as the next draw
 * expects it, so that draw binds nothing again. Outside the device's context
 * (a swap chain's) the units are not the device's: the target is unbound. */
bool gl_restore_unit_texture(gs_device_t *device, GLenum target)
{
    /* A held texture is bound back only when its target matches the target being restored.
       Otherwise that target is unbound. For example, if the unit holds a 2D texture and the work
       used a rectangle target, the rectangle target is unbound. */
    const struct gs_texture *held = NULL;

    if (device && device->active_unit < GS_MAX_TEXTURES && vyn_gl_context_current() == gl_device_context(device))
        held = device->unit_textures[device->active_unit];
    return gl_bind_texture(target, held && held->gl_target == target ? held->gl_texture : 0);
}

/* Texture units are numbered per shader by gl_add_param's counter, so at most one texture
   parameter matches a unit. */
static inline struct shader_param *get_texture_param(gs_device_t *device, int unit)
{
    struct gs_shader *shader = device->current_pixel_shader;

    for (size_t i = 0; i < shader->num_params; i++) {
        struct shader_param *param = &shader->params[i];
        if (param->type == GS_SHADER_PARAM_TEXTURE && param->texture_unit == unit)
            return param;
    }
    return NULL;
}

static void load_texture(gs_device_t *device, gs_texture_t *tex, int unit, GLint decode)
{
    struct shader_param *param;
    struct gs_samplerstate *sampler;
    struct gs_texture *cur_tex;

    if (!device->current_pixel_shader || unit < 0 || unit >= GS_MAX_TEXTURES)
        goto fail;

    /* When the same texture is already on the unit, nothing is rebound, and neither the decode
       mode nor the sampler is written again. */
    cur_tex = device->unit_textures[unit];
    if (cur_tex == tex)
        return;

    if (!gl_select_unit(device, unit))
        goto fail;

    /* the old texture stays bound on its own target unless replaced there */
    if (cur_tex && (!tex || cur_tex->gl_target != tex->gl_target))
        if (!gl_bind_texture(cur_tex->gl_target, 0))
            goto fail;

    /* The unit is recorded even when no parameter uses it, so a repeated load of the same texture
       returns early. */
    device->unit_textures[unit] = tex;

    param = get_texture_param(device, unit);
    if (!param)
        return;

    param->texture = tex;
    if (!tex)
        return;

    /* With no slot, the device's default sampler is used. A slot in range may hold null, and then
       the texture keeps the sampler parameters it already had. */
    if (param->sampler_slot == (size_t)-1)
        sampler = device->default_sampler;
    else if (param->sampler_slot < GS_MAX_TEXTURES)
        sampler = device->unit_samplers[param->sampler_slot];
    else
        sampler = NULL;

    /* The texture is bound before the decode mode and sampler are written, because both apply to
       whatever is bound on the target. */
    if (!gl_bind_texture(tex->gl_target, tex->gl_texture))
        goto fail;
    if (!gl_tex_param_i(tex->gl_target, GL_TEXTURE_SRGB_DECODE_EXT, decode))
        goto fail;
    if (sampler && !load_texture_sampler(tex, sampler))
        goto fail;

    return;

fail:
    /* Only a log entry is made here. unit_textures may already name the new texture even though
       binding it failed. */
    blog(LOG_ERROR, "device_load_texture (GL) failed");
}

void device_load_texture(gs_device_t *device, gs_texture_t *tex, int unit)
{
    load_texture(device, tex, unit, GL_SKIP_DECODE_EXT);
}

void device_load_texture_srgb(gs_device_t *device, gs_texture_t *tex, int unit)
{
    load_texture(device, tex, unit, GL_DECODE_EXT);
}

/* With no pixel shader loaded, the slot is cleared instead. Otherwise every texture parameter
   reading this slot that already has a texture gets the sampler's settings written into that
   texture. */
void device_load_samplerstate(gs_device_t *device, gs_samplerstate_t *ss, int unit)
{
    struct gs_shader *shader = device->current_pixel_shader;

    if (unit < 0 || unit >= GS_MAX_TEXTURES) {
        blog(LOG_ERROR, "device_load_samplerstate (GL) failed");
        return;
    }

    if (!shader)
        ss = NULL;
    if (device->unit_samplers[unit] == ss)
        return;

    device->unit_samplers[unit] = ss;
    if (!ss)
        return;

    for (size_t i = 0; i < shader->num_params; i++) {
        struct shader_param *param = &shader->params[i];
        if (param->sampler_slot != (size_t)unit || !param->texture)
            continue;

        if (!gl_select_unit(device, param->texture_unit) || !load_texture_sampler(param->texture, ss)) {
            blog(LOG_ERROR, "device_load_samplerstate (GL) failed");
            return;
        }
    }
}

/* Each held texture is unbound from its own target on its own unit. The record is cleared even
   when the unit cannot be selected. */
void clear_textures(gs_device_t *device)
{
    for (int i = 0; i < GS_MAX_TEXTURES; i++) {
        gs_texture_t *tex = device->unit_textures[i];
        if (!tex)
            continue;

        if (gl_select_unit(device, i))
            gl_bind_texture(tex->gl_target, 0);
        device->unit_textures[i] = NULL;
    }
}

/* Only the choice is recorded here. No program is linked at this point. Passing null clears the
   vertex shader. */
void device_load_vertexshader(gs_device_t *device, gs_shader_t *vertshader)
{
    if (device->current_vertex_shader == vertshader)
        return;

    if (vertshader && vertshader->kind != GS_SHADER_VERTEX) {
        blog(LOG_ERROR, "Specified shader is not a vertex shader");
        blog(LOG_ERROR, "device_load_vertexshader (GL) failed");
        return;
    }

    device->current_vertex_shader = vertshader;
}

/* Loading the same pixel shader again keeps its textures. Switching clears every unit, because
   unit numbers belong to each shader. */
void device_load_pixelshader(gs_device_t *device, gs_shader_t *pixelshader)
{
    if (device->current_pixel_shader == pixelshader)
        return;

    if (!pixelshader) {
        device->current_pixel_shader = NULL;
        clear_textures(device);
        return;
    }

    if (pixelshader->kind != GS_SHADER_PIXEL) {
        blog(LOG_ERROR, "Specified shader is not a pixel shader");
        blog(LOG_ERROR, "device_load_pixelshader (GL) failed");
        return;
    }

    device->current_pixel_shader = pixelshader;
    clear_textures(device);

    /* Slot i takes the shader's i-th sampler state, and the remaining slots become null. For
       example, a shader with 2 samplers fills slots 0 and 1. */
    for (size_t i = 0; i < GS_MAX_TEXTURES; i++)
        device->unit_samplers[i] = i < pixelshader->num_samplers ? pixelshader->samplers[i] : NULL;
}

gs_shader_t *device_get_vertex_shader(const gs_device_t *device)
{
    return device->current_vertex_shader;
}

gs_shader_t *device_get_pixel_shader(const gs_device_t *device)
{
    return device->current_pixel_shader;
}
