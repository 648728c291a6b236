/* Effects at run time: creation from files and text, techniques, passes and
 * parameter values pushed into the graphics module's shaders. */

#include <stdio.h>
#include <string.h>

#include "../util/bmem.h"
#include "effect.h"

/* ------------------------------------------------------------------------- */
/* Creation                                                                  */

static void effect_free(gs_effect_t *effect)
{
    /* The pass shaders are released through the subsystem's exports only when the effect has a
       subsystem; every other allocation is freed either way. */
    graphics_t *graphics = effect->graphics;

    /* Each technique owns its passes, and each pass owns its shaders and its binding array, so
       they are freed from the inside out and no array is read after it has been freed. */
    for (size_t t = 0; t < effect->num_techniques; t++) {
        struct gs_effect_technique *tech = &effect->techniques[t];
        for (size_t p = 0; p < tech->num_passes; p++) {
            struct gs_effect_pass *pass = &tech->passes[p];
            if (graphics && pass->vertshader)
                GS_CALL(graphics, gs_shader_destroy)(pass->vertshader);
            if (graphics && pass->pixelshader)
                GS_CALL(graphics, gs_shader_destroy)(pass->pixelshader);
            /* The bindings point into effect->params, so only the binding array is freed here; the
               parameters themselves are freed in the loop below. */
            bfree(pass->params);
            bfree(pass->name);
        }
        bfree(tech->passes);
        bfree(tech->name);
    }
    bfree(effect->techniques);

    for (size_t i = 0; i < effect->num_params; i++) {
        bfree(effect->params[i].name);
        bfree(effect->params[i].cur_val);
        bfree(effect->params[i].default_val);
    }
    bfree(effect->params);
    bfree(effect->file);
    bfree(effect);
}

void gs_effects_free_all(graphics_t *graphics)
{
    /* The list is detached before the walk, so first_effect never points at an effect that has
       already been freed. */
    gs_effect_t *effect = graphics->first_effect;
    graphics->first_effect = NULL;
    while (effect) {
        /* The next link is read before effect_free releases the node that holds it. */
        gs_effect_t *next = effect->next;
        effect_free(effect);
        effect = next;
    }
}

gs_effect_t *gs_effect_create(const char *effect_string, const char *filename, char **error_string)
{
    /* The error text is cleared first, so every early return leaves the caller with null. */
    if (error_string)
        *error_string = NULL;
    if (!effect_string) {
        blog(LOG_WARNING, "%s: null '%s' parameter", __func__, "effect_string");
        return NULL;
    }
    GS_CURRENT_OR_RETURN(NULL);

    gs_effect_t *effect = bzalloc(sizeof(*effect));
    effect->graphics = graphics;
    /* This name is the key that gs_effect_create_from_file compares. Effects made from text get
       the placeholder, and they never enter that list. */
    effect->file = bstrdup(filename ? filename : "(effect)");

    char *errors = NULL;
    if (!gs_effect_parse(effect, effect_string, effect->file, &errors)) {
        /* The parser's text, one entry a line: the log escapes what a text
         * brings in, so its lines would otherwise make one long line. */
        blog(LOG_WARNING, "gs_effect_create: failed to create effect '%s'%s", effect->file, errors ? ":" : "");
        /* The parser's text is logged one line at a time. For example, "a\n\nb" logs "a" and then
           "b"; the empty middle line is skipped because its length is zero. */
        for (const char *line = errors; line && *line;) {
            const char *end = strchr(line, '\n');
            int length = (int)(end ? (size_t)(end - line) : strlen(line));
            if (length)
                blog(LOG_WARNING, "%.*s", length, line);
            line = end ? end + 1 : NULL;
        }
        /* The half-built effect is freed. The error text becomes the caller's to bfree, or is
           freed here when no one asked for it. */
        effect_free(effect);
        if (error_string)
            *error_string = errors;
        else
            bfree(errors);
        return NULL;
    }
    /* Any text the parser left on success is handed on or freed in the same way. */
    if (error_string)
        *error_string = errors;
    else
        bfree(errors);

    /* Both lookups are done once here so the matrix getters cost nothing. Each is null when the
       effect declares no parameter of that name. */
    effect->view_proj = gs_effect_get_param_by_name(effect, "ViewProj");
    effect->world = gs_effect_get_param_by_name(effect, "World");
    return effect;
}

static char *read_text_file(const char *path)
{
    /* The file is opened in binary mode so the byte count from ftell matches what fread returns. */
    FILE *file = fopen(path, "rb");
    if (!file)
        return NULL;

    char *text = NULL;
    if (fseek(file, 0, SEEK_END) == 0) {
        long size = ftell(file);
        if (size >= 0 && fseek(file, 0, SEEK_SET) == 0) {
            /* One extra byte holds the terminating zero; an empty file gives an empty string. A
               short read, or a failing seek or tell, makes the result null. */
            text = bmalloc((size_t)size + 1);
            if (fread(text, 1, (size_t)size, file) != (size_t)size) {
                bfree(text);
                text = NULL;
            } else {
                text[size] = 0;
            }
        }
    }
    fclose(file);
    return text;
}

gs_effect_t *gs_effect_create_from_file(const char *file, char **error_string)
{
    if (error_string)
        *error_string = NULL;
    if (!file || !*file) {
        blog(LOG_WARNING, "%s: null '%s' parameter", __func__, "file");
        return NULL;
    }
    GS_CURRENT_OR_RETURN(NULL);

    /* Paths are compared as plain strings, so the same file reached through a different spelling
       is loaded and cached a second time. */
    for (gs_effect_t *effect = graphics->first_effect; effect; effect = effect->next) {
        if (strcmp(effect->file, file) == 0)
            return effect;
    }

    char *text = read_text_file(file);
    if (!text) {
        blog(LOG_ERROR, "Could not load effect file '%s'", file);
        return NULL;
    }

    /* The path is passed as the effect's name, so later calls with the same path find it in the
       list. */
    gs_effect_t *effect = gs_effect_create(text, file, error_string);
    bfree(text);
    if (!effect)
        return NULL;

    /* The cached flag turns gs_effect_destroy into a no-op for this effect; only
       gs_effects_free_all releases it. New effects go to the front of the list. */
    effect->cached = true;
    effect->next = graphics->first_effect;
    graphics->first_effect = effect;
    return effect;
}

/* Effects loaded from files stay until the subsystem is destroyed. */
void gs_effect_destroy(gs_effect_t *effect)
{
    if (!effect || effect->cached)
        return;
    effect_free(effect);
}

/* ------------------------------------------------------------------------- */
/* Parameters                                                                */

void gs_effect_param_reset(gs_eparam_t *param)
{
    /* The size is the type's size times the array count; a count of 0 or 1 means a single element.
       For example, an array of 4 elements whose type is 16 bytes gives 64. */
    size_t size = gs_shader_param_size(param->type);
    if (param->array_count > 1)
        size *= (size_t)param->array_count;
    /* A default of any size takes precedence over the size computed from the type. */
    size_t want = param->default_size ? param->default_size : size;

    /* Called at the end of every use of the effect: the value's memory is
     * kept when its size stays. */
    if (param->cur_size != want) {
        bfree(param->cur_val);
        /* A wanted size of zero leaves cur_val null, and the memset below is skipped. */
        param->cur_val = want ? bmalloc(want) : NULL;
        param->cur_size = want;
    }
    if (param->default_size)
        memcpy(param->cur_val, param->default_val, want);
    else if (want)
        memset(param->cur_val, 0, want);
    /* The sampler is cleared and the value is marked changed, so the next upload pushes the reset
       value. */
    param->next_sampler = NULL;
    param->changed = true;
}

void gs_effect_pass_bind_params(struct gs_effect_pass *pass, gs_shader_t *shader)
{
    gs_effect_t *effect = pass->technique->effect;
    graphics_t *graphics = effect->graphics;

    for (size_t i = 0; i < effect->num_params; i++) {
        gs_eparam_t *eparam = &effect->params[i];
        /* The module sets the view-projection itself at each draw. */
        if (strcmp(eparam->name, "ViewProj") == 0)
            continue;
        /* Shader parameters are matched by name only. This runs once per shader, so an effect
           parameter used by both shaders of a pass gets two bindings. */
        gs_sparam_t *sparam = GS_CALL(graphics, gs_shader_get_param_by_name)(shader, eparam->name);
        if (!sparam)
            continue;
        /* The array grows by one entry for each match. */
        pass->params = brealloc(pass->params, sizeof(*pass->params) * (pass->num_params + 1));
        pass->params[pass->num_params].eparam = eparam;
        pass->params[pass->num_params].sparam = sparam;
        pass->num_params++;
    }
}

size_t gs_effect_get_num_params(const gs_effect_t *effect)
{
    return effect ? effect->num_params : 0;
}

gs_eparam_t *gs_effect_get_param_by_idx(const gs_effect_t *effect, size_t param)
{
    if (!effect || param >= effect->num_params)
        return NULL;
    return &effect->params[param];
}

gs_eparam_t *gs_effect_get_param_by_name(const gs_effect_t *effect, const char *name)
{
    if (!effect || !name)
        return NULL;
    for (size_t i = 0; i < effect->num_params; i++) {
        if (strcmp(effect->params[i].name, name) == 0)
            return &effect->params[i];
    }
    return NULL;
}

gs_eparam_t *gs_effect_get_viewproj_matrix(const gs_effect_t *effect)
{
    return effect ? effect->view_proj : NULL;
}

gs_eparam_t *gs_effect_get_world_matrix(const gs_effect_t *effect)
{
    return effect ? effect->world : NULL;
}

void gs_effect_get_param_info(const gs_eparam_t *param, struct gs_shader_param_info *info)
{
    if (!param || !info)
        return;
    /* The name is the effect's own string and stays valid only while the effect exists. */
    info->type = param->type;
    info->name = param->name;
}

void gs_effect_set_val(gs_eparam_t *param, const void *val, size_t size)
{
    if (!param) {
        blog(LOG_WARNING, "%s: null '%s' parameter", __func__, "param");
        return;
    }
    /* A null value is ignored without a warning, unlike a null parameter. */
    if (!val)
        return;

    size_t expected = gs_shader_param_size(param->type);
    if (param->array_count > 1)
        expected *= (size_t)param->array_count;
    /* When the type's size is zero, any size is accepted. Otherwise it must match exactly: a 4×4
       float matrix must be 64 bytes. */
    if (expected && size != expected) {
        blog(LOG_ERROR, "gs_effect_set_val: parameter '%s' takes %zu bytes, not %zu", param->name, expected, size);
        return;
    }

    /* Setting the same bytes again leaves changed as it was, so update calls do not push the value
       a second time. */
    if (param->cur_size == size && param->cur_val && memcmp(param->cur_val, val, size) == 0)
        return;
    /* The buffer is reallocated only when the size differs, for example the first time a parameter
       with no default gets a value. */
    if (param->cur_size != size) {
        bfree(param->cur_val);
        param->cur_val = bmalloc(size);
        param->cur_size = size;
    }
    memcpy(param->cur_val, val, size);
    param->changed = true;
}

void gs_effect_set_default(gs_eparam_t *param)
{
    if (!param)
        return;
    gs_effect_param_reset(param);
}

void gs_effect_set_bool(gs_eparam_t *param, bool val)
{
    /* A bool is stored as a 4-byte integer, 1 or 0. */
    int32_t i = val ? 1 : 0;
    gs_effect_set_val(param, &i, sizeof(i));
}

void gs_effect_set_float(gs_eparam_t *param, float val)
{
    gs_effect_set_val(param, &val, sizeof(val));
}

void gs_effect_set_int(gs_eparam_t *param, int val)
{
    int32_t i = val;
    gs_effect_set_val(param, &i, sizeof(i));
}

void gs_effect_set_matrix4(gs_eparam_t *param, const struct matrix4 *val)
{
    /* 64 bytes are 16 floats. */
    gs_effect_set_val(param, val, 64);
}

void gs_effect_set_vec2(gs_eparam_t *param, const struct vec2 *val)
{
    gs_effect_set_val(param, val, 8);
}

/* struct vec3 is 16 bytes; the parameter holds its three floats. */
void gs_effect_set_vec3(gs_eparam_t *param, const struct vec3 *val)
{
    gs_effect_set_val(param, val, 12);
}

void gs_effect_set_vec4(gs_eparam_t *param, const struct vec4 *val)
{
    gs_effect_set_val(param, val, 16);
}

void gs_effect_set_color(gs_eparam_t *param, uint32_t argb)
{
    /* The floats come out in the order red, green, blue, alpha. For example, 0x80FF0000 gives 1.0,
       0.0, 0.0 and 128/255, about 0.502. */
    float color[4] = {
        (float)((argb >> 16) & 0xFF) / 255.0f,
        (float)((argb >> 8) & 0xFF) / 255.0f,
        (float)(argb & 0xFF) / 255.0f,
        (float)((argb >> 24) & 0xFF) / 255.0f,
    };
    gs_effect_set_val(param, color, sizeof(color));
}

/* A texture value: the pointer, then the sRGB flag byte. */
static void set_texture(gs_eparam_t *param, gs_texture_t *val, bool srgb)
{
    /* The buffer is zero-filled so the unused bytes compare equal in gs_effect_set_val's memcmp.
       Setting the same texture and flag twice is then not a change. */
    uint8_t value[16] = {0};
    memcpy(value, &val, sizeof(val));
    value[sizeof(val)] = srgb ? 1 : 0;
    gs_effect_set_val(param, value, sizeof(value));
}

void gs_effect_set_texture(gs_eparam_t *param, gs_texture_t *val)
{
    set_texture(param, val, false);
}

void gs_effect_set_texture_srgb(gs_eparam_t *param, gs_texture_t *val)
{
    set_texture(param, val, true);
}

void gs_effect_set_next_sampler(gs_eparam_t *param, gs_samplerstate_t *sampler)
{
    if (!param) {
        blog(LOG_WARNING, "%s: null '%s' parameter", __func__, "param");
        return;
    }
    /* Only texture parameters take a sampler; other types ignore it without a warning. */
    if (param->type == GS_SHADER_PARAM_TEXTURE) {
        param->next_sampler = sampler;
        param->changed = true;
    }
}

/* ------------------------------------------------------------------------- */
/* Techniques and passes                                                     */

gs_technique_t *gs_effect_get_technique(const gs_effect_t *effect, const char *name)
{
    if (!effect || !name)
        return NULL;
    for (size_t i = 0; i < effect->num_techniques; i++) {
        if (strcmp(effect->techniques[i].name, name) == 0)
            return &effect->techniques[i];
    }
    return NULL;
}

gs_technique_t *gs_effect_get_current_technique(const gs_effect_t *effect)
{
    return effect ? effect->cur_technique : NULL;
}

gs_effect_t *gs_get_effect(void)
{
    graphics_t *graphics = gs_current();
    return graphics ? graphics->cur_effect : NULL;
}

size_t gs_technique_begin(gs_technique_t *technique)
{
    if (!technique) {
        blog(LOG_WARNING, "%s: null '%s' parameter", __func__, "technique");
        return 0;
    }
    GS_CURRENT_OR_RETURN(0);
    /* The technique and its effect become current, and the pass count is returned for the caller's
       pass loop. */
    technique->effect->cur_technique = technique;
    graphics->cur_effect = technique->effect;
    return technique->num_passes;
}

void gs_technique_end(gs_technique_t *technique)
{
    if (!technique)
        return;
    gs_effect_t *effect = technique->effect;
    /* This may be null outside the context; the parameters are still reset. */
    graphics_t *graphics = gs_current();

    /* Every use of an effect sets its own values. */
    for (size_t i = 0; i < effect->num_params; i++)
        gs_effect_param_reset(&effect->params[i]);

    effect->cur_technique = NULL;
    effect->cur_pass = NULL;
    /* cur_effect is cleared only when it is still this effect, so ending one effect does not clear
       another that has since begun. */
    if (graphics && graphics->cur_effect == effect)
        graphics->cur_effect = NULL;
}

/* Pushes the values of the pass's parameters into its shaders: all of them,
 * or only those changed since the last push. */
static void upload_params(gs_effect_t *effect, struct gs_effect_pass *pass, bool changed_only)
{
    graphics_t *graphics = effect->graphics;
    for (size_t i = 0; i < pass->num_params; i++) {
        gs_eparam_t *eparam = pass->params[i].eparam;
        gs_sparam_t *sparam = pass->params[i].sparam;
        if (changed_only && !eparam->changed)
            continue;
        /* A parameter with no value buffer pushes only its sampler, if it has one. */
        if (eparam->cur_size)
            GS_CALL(graphics, gs_shader_set_val)(sparam, eparam->cur_val, eparam->cur_size);
        if (eparam->next_sampler)
            GS_CALL(graphics, gs_shader_set_next_sampler)(sparam, eparam->next_sampler);
    }
    /* Flags are cleared in a second loop. If a flag were cleared inside the first loop, the second
       binding of a parameter bound to both shaders would be skipped when only changed values are
       pushed. */
    for (size_t i = 0; i < pass->num_params; i++)
        pass->params[i].eparam->changed = false;
}

bool gs_technique_begin_pass(gs_technique_t *technique, size_t idx)
{
    if (!technique || idx >= technique->num_passes)
        return false;
    GS_CURRENT_OR_RETURN(false);

    gs_effect_t *effect = technique->effect;
    struct gs_effect_pass *pass = &technique->passes[idx];
    /* The current pass is recorded so gs_effect_update_params knows which bindings to push. */
    effect->cur_pass = pass;
    GS_CALL(graphics, device_load_vertexshader)(graphics->device, pass->vertshader);
    GS_CALL(graphics, device_load_pixelshader)(graphics->device, pass->pixelshader);
    /* After the shaders are loaded, every bound value is pushed, whatever its changed flag says. */
    upload_params(effect, pass, false);
    return true;
}

bool gs_technique_begin_pass_by_name(gs_technique_t *technique, const char *name)
{
    if (!technique || !name)
        return false;
    for (size_t i = 0; i < technique->num_passes; i++) {
        /* Passes without a name are skipped. */
        if (technique->passes[i].name && strcmp(technique->passes[i].name, name) == 0)
            return gs_technique_begin_pass(technique, i);
    }
    return false;
}

void gs_technique_end_pass(gs_technique_t *technique)
{
    if (!technique)
        return;
    technique->effect->cur_pass = NULL;
}

gs_epass_t *gs_technique_get_pass_by_idx(const gs_technique_t *technique, size_t pass)
{
    if (!technique || pass >= technique->num_passes)
        return NULL;
    return &technique->passes[pass];
}

gs_epass_t *gs_technique_get_pass_by_name(const gs_technique_t *technique, const char *name)
{
    if (!technique || !name)
        return NULL;
    for (size_t i = 0; i < technique->num_passes; i++) {
        if (technique->passes[i].name && strcmp(technique->passes[i].name, name) == 0)
            return &technique->passes[i];
    }
    return NULL;
}

void gs_effect_update_params(gs_effect_t *effect)
{
    /* Only changed values are pushed, and only while a pass is active. */
    if (effect && effect->cur_pass)
        upload_params(effect, effect->cur_pass, true);
}

bool gs_effect_loop(gs_effect_t *effect, const char *name)
{
    if (!effect)
        return false;

    /* The name is used only on the first call; later calls go on with the technique already
       looping. For example, with two passes: the first call begins pass 0, the second ends it and
       begins pass 1, and the third ends pass 1, fails to begin pass 2, ends the technique and
       returns false. */
    if (!effect->looping) {
        gs_technique_t *technique = gs_effect_get_technique(effect, name);
        if (!technique) {
            blog(LOG_WARNING, "gs_effect_loop: effect '%s' has no technique '%s'", effect->file,
                 name ? name : "(null)");
            return false;
        }
        /* A technique the caller began by hand is ended first. */
        if (effect->cur_technique && effect->cur_technique != technique)
            gs_technique_end(effect->cur_technique);
        gs_technique_begin(technique);
        effect->looping = true;
        effect->loop_pass = 0;
    } else {
        gs_technique_end_pass(effect->cur_technique);
    }

    /* The post-increment leaves loop_pass pointing at the pass the next call will begin. */
    if (!gs_technique_begin_pass(effect->cur_technique, effect->loop_pass++)) {
        gs_technique_end(effect->cur_technique);
        effect->looping = false;
        return false;
    }
    return true;
}
