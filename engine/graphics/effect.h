#pragma once

/* Effects at run time: parameters with current and default values,
 * techniques and their passes, each pass a vertex and a pixel shader of the
 * graphics module. Private to engine/graphics. */

#include "graphics-internal.h"

#ifdef __cplusplus
extern "C" {
#endif

struct gs_effect_param {
    char *name;
    enum gs_shader_param_type type;
    int array_count;
    gs_effect_t *effect;

    bool changed;
    uint8_t *cur_val;
    size_t cur_size;
    uint8_t *default_val;
    size_t default_size;
    gs_samplerstate_t *next_sampler;
};

/* An effect parameter bound to the parameter of the same name of a shader. */
struct pass_shaderparam {
    gs_eparam_t *eparam;
    gs_sparam_t *sparam;
};

struct gs_effect_pass {
    char *name;
    gs_technique_t *technique;
    gs_shader_t *vertshader;
    gs_shader_t *pixelshader;
    struct pass_shaderparam *params;
    size_t num_params;
};

struct gs_effect_technique {
    char *name;
    gs_effect_t *effect;
    struct gs_effect_pass *passes;
    size_t num_passes;
};

struct gs_effect {
    char *file;
    graphics_t *graphics;
    bool cached;
    gs_effect_t *next;

    struct gs_effect_param *params;
    size_t num_params;
    struct gs_effect_technique *techniques;
    size_t num_techniques;

    gs_eparam_t *view_proj;
    gs_eparam_t *world;

    gs_technique_t *cur_technique;
    struct gs_effect_pass *cur_pass;
    bool looping;
    size_t loop_pass;
};

/* Parses effect text into effect (its parameters and techniques) and creates
 * every pass's shaders. False with the errors in error_string (bmalloc
 * text, or null) when the text does not parse or a shader fails. */
bool gs_effect_parse(gs_effect_t *effect, const char *effect_string, const char *file, char **error_string);

/* Sets up the parameter's current value from its default (or zeros). */
void gs_effect_param_reset(gs_eparam_t *param);

/* Binds the effect's parameters to the shader's parameters of the same
 * names (appends to pass->params). */
void gs_effect_pass_bind_params(struct gs_effect_pass *pass, gs_shader_t *shader);

#ifdef __cplusplus
}
#endif
