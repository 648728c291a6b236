/* Builds an effect from effect-file text: its parameters from the uniform
 * globals and, for every pass, a vertex and a pixel shader made of the pass's
 * entry function (renamed main), the functions it calls, and the globals,
 * sampler states and structures they use. */

#include <string.h>

#include "../util/bmem.h"
#include "../util/dstr.h"
#include "effect.h"
#include "shader-parser.h"

/* Appends the source text of tokens from first through last. It appends nothing when first is
   null. It stops early at a CFTOKEN_NONE token, so a range cut short by the end of the token
   stream ends cleanly. */
static void cat_tokens(struct dstr *text, const struct cf_token *first, const struct cf_token *last)
{
    for (const struct cf_token *t = first; t && t <= last && t->type != CFTOKEN_NONE; t++)
        dstr_cat_strref(text, &t->str);
}

/* Looks only at the body tokens, from first_token to last_token, for a name token spelled like
   name. The match is purely textual, so a local variable or member with the same spelling also
   counts as a use. */
static bool in_body(const struct shader_func *func, const char *name)
{
    for (const struct cf_token *t = func->first_token; t <= func->last_token; t++) {
        if (t->type == CFTOKEN_NAME && strref_cmp(&t->str, name) == 0)
            return true;
    }
    return false;
}

/* Marks the entry function and every function it calls, directly or not. */
static void mark_reachable(const struct shader_parser *parser, size_t entry, bool *used)
{
    used[entry] = true;
    bool grew = true;
    while (grew) {
        grew = false;
        for (size_t i = 0; i < parser->num_funcs; i++) {
            if (!used[i])
                continue;
            for (size_t j = 0; j < parser->num_funcs; j++) {
                if (!used[j] && in_body(&parser->funcs[i], parser->funcs[j].name)) {
                    used[j] = true;
                    grew = true;
                }
            }
        }
    }
}

/* True when any function marked in used mentions name in its body. The globals and samplers that
   build_shader_text emits come from this test. */
static bool used_by(const struct shader_parser *parser, const bool *used, const char *name)
{
    for (size_t i = 0; i < parser->num_funcs; i++) {
        if (used[i] && in_body(&parser->funcs[i], name))
            return true;
    }
    return false;
}

static void write_function(struct dstr *text, const struct shader_func *func, bool entry)
{
    /* Writes from the declaration's first token through the end of the body. In the entry
       function, only a name token before first_token that matches the function's name becomes
       main. A recursive call inside the body keeps the original name. */
    for (const struct cf_token *t = func->decl_token; t <= func->last_token; t++) {
        if (entry && t < func->first_token && t->type == CFTOKEN_NAME && strref_cmp(&t->str, func->name) == 0)
            dstr_cat(text, "main");
        else
            dstr_cat_strref(text, &t->str);
    }
    dstr_cat(text, "\n\n");
}

/* The shader text of one entry function. */
static char *build_shader_text(const struct shader_parser *parser, const char *entry_name)
{
    /* Finds the entry function by exact name. It returns null when the entry is missing, including
       when there are no functions at all. create_pass_shader treats a null result as a failed
       pass. */
    size_t entry = 0;
    while (entry < parser->num_funcs && strcmp(parser->funcs[entry].name, entry_name) != 0)
        entry++;
    if (entry == parser->num_funcs)
        return NULL;

    /* Holds one flag per parsed function, all starting false because bzalloc zero-fills. */
    bool *used = bzalloc(parser->num_funcs * sizeof(bool));
    mark_reachable(parser, entry, used);

    struct dstr text = {0};
    /* Every structure is emitted whether or not the entry uses it. Then come the used globals, the
       used sampler states and the reachable functions, each group in parse order. */
    for (size_t i = 0; i < parser->num_structs; i++) {
        cat_tokens(&text, parser->structs[i].first_token, parser->structs[i].last_token);
        dstr_cat(&text, "\n\n");
    }

    for (size_t i = 0; i < parser->params.num; i++) {
        const struct shader_var *var = &parser->params.array[i];
        if (!used_by(parser, used, var->name))
            continue;
        /* A const global is written back as const and any other global as uniform. The global
           keeps its array size and its default-value tokens. */
        dstr_cat(&text, var->qualifier == SHADER_VAR_CONST ? "const " : "uniform ");
        dstr_catf(&text, "%s %s", var->type_name, var->name);
        if (var->array_count)
            dstr_catf(&text, "[%d]", var->array_count);
        if (var->default_first) {
            dstr_cat(&text, " = ");
            cat_tokens(&text, var->default_first, var->default_last);
        }
        dstr_cat(&text, ";\n");
    }
    dstr_cat(&text, "\n");

    for (size_t i = 0; i < parser->num_samplers; i++) {
        const struct shader_sampler *ss = &parser->samplers[i];
        if (!used_by(parser, used, ss->name))
            continue;
        cat_tokens(&text, ss->first_token, ss->last_token);
        dstr_cat(&text, "\n\n");
    }

    for (size_t i = 0; i < parser->num_funcs; i++) {
        if (used[i])
            write_function(&text, &parser->funcs[i], i == entry);
    }

    bfree(used);
    /* The caller takes ownership of the buffer and frees it with bfree. The entry function is
       always written, so the buffer is never empty. */
    return text.array;
}

/* Only non-const globals become effect parameters, and the array grows by one element per
   parameter. Each new element is zeroed before it is filled. The parser's default bytes are
   duplicated, so the parameter does not depend on the parser, which is freed later. */
static void add_params(gs_effect_t *effect, const struct shader_parser *parser)
{
    for (size_t i = 0; i < parser->params.num; i++) {
        const struct shader_var *var = &parser->params.array[i];
        if (var->qualifier == SHADER_VAR_CONST)
            continue;
        effect->params = brealloc(effect->params, (effect->num_params + 1) * sizeof(*effect->params));
        gs_eparam_t *param = &effect->params[effect->num_params++];
        memset(param, 0, sizeof(*param));
        param->name = bstrdup(var->name);
        param->type = get_shader_param_type(var->type_name);
        param->array_count = var->array_count;
        param->effect = effect;
        if (var->default_val.num) {
            param->default_val = bmemdup(var->default_val.array, var->default_val.num);
            param->default_size = var->default_val.num;
        }
        gs_effect_param_reset(param);
    }
}

/* Skips null or empty text and separates messages with a newline. For example, adding "a" and then
   "b" leaves "a\nb". */
static void append_error(struct dstr *errors, const char *text)
{
    if (!text || !*text)
        return;
    if (errors->len)
        dstr_cat(errors, "\n");
    dstr_cat(errors, text);
}

/* Makes one shader of a pass; its compiler messages go to errors. */
static gs_shader_t *create_pass_shader(gs_effect_t *effect, const struct shader_parser *parser, const char *func,
                                       bool vertex, struct dstr *errors)
{
    graphics_t *graphics = effect->graphics;
    char *text = build_shader_text(parser, func);
    if (!text)
        return NULL;

    char *shader_errors = NULL;
    gs_shader_t *shader =
        vertex ? GS_CALL(graphics, device_vertexshader_create)(graphics->device, text, effect->file, &shader_errors)
               : GS_CALL(graphics, device_pixelshader_create)(graphics->device, text, effect->file, &shader_errors);
    /* The engine's own line naming the file, stage and function comes first, followed by the
       compiler's messages. Compiler messages are freed whether or not the shader was created. */
    if (!shader) {
        struct dstr msg = {0};
        dstr_printf(&msg, "%s: the %s shader '%s' could not be created", effect->file, vertex ? "vertex" : "pixel",
                    func);
        append_error(errors, msg.array);
        dstr_free(&msg);
        append_error(errors, shader_errors);
    }
    bfree(shader_errors);
    bfree(text);
    return shader;
}

static bool add_techniques(gs_effect_t *effect, const struct shader_parser *parser, struct dstr *errors)
{
    /* Allocates at least one element, so an effect with no techniques (or a technique with no
       passes) still gets an allocation while its count stays zero. */
    effect->techniques = bzalloc(sizeof(*effect->techniques) * (parser->num_techniques ? parser->num_techniques : 1));
    effect->num_techniques = parser->num_techniques;

    bool success = true;
    for (size_t t = 0; t < parser->num_techniques; t++) {
        const struct shader_technique *src = &parser->techniques[t];
        struct gs_effect_technique *tech = &effect->techniques[t];
        tech->name = bstrdup(src->name);
        tech->effect = effect;
        tech->passes = bzalloc(sizeof(*tech->passes) * (src->num_passes ? src->num_passes : 1));
        tech->num_passes = src->num_passes;

        for (size_t p = 0; p < src->num_passes; p++) {
            struct gs_effect_pass *pass = &tech->passes[p];
            pass->technique = tech;
            pass->name = bstrdup(src->passes[p].name);
            pass->vertshader = create_pass_shader(effect, parser, src->passes[p].vertex_func, true, errors);
            pass->pixelshader = create_pass_shader(effect, parser, src->passes[p].pixel_func, false, errors);
            /* A failed pass does not stop the loop, so every pass is tried and all messages are
               gathered. Parameters are bound only to a pass that has both shaders. */
            if (!pass->vertshader || !pass->pixelshader) {
                success = false;
                continue;
            }
            gs_effect_pass_bind_params(pass, pass->vertshader);
            gs_effect_pass_bind_params(pass, pass->pixelshader);
        }
    }
    return success;
}

bool gs_effect_parse(gs_effect_t *effect, const char *effect_string, const char *file, char **error_string)
{
    struct shader_parser parser;
    shader_parser_init(&parser);

    struct dstr errors = {0};
    /* Parser messages are added even when parsing succeeds, so the caller can see warnings.
       Parameters and techniques are built only from a successful parse. */
    bool success = shader_parse_effect(&parser, effect_string, file);
    char *parse_errors = error_data_buildstring(&parser.cfp.error_list);
    append_error(&errors, parse_errors);
    bfree(parse_errors);

    if (success) {
        add_params(effect, &parser);
        success = add_techniques(effect, &parser, &errors);
    }
    shader_parser_free(&parser);

    *error_string = errors.array;
    return success;
}
