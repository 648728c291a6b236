#pragma once

/* The parser of the engine's effect language (HLSL-like): global variables
 * with semantics and default values, structures, sampler-state blocks,
 * functions and, in effect files, techniques with passes.
 *
 *     uniform float4x4 ViewProj;
 *     uniform float4 color = {1.0, 1.0, 1.0, 1.0};
 *     sampler_state def_sampler { Filter = Linear; AddressU = Clamp; };
 *     struct VertInOut { float4 pos : POSITION; float2 uv : TEXCOORD0; };
 *     float4 PSDraw(VertInOut vert_in) : TARGET { ... }
 *     technique Draw { pass { vertex_shader = VSDefault(vert_in);
 *                             pixel_shader = PSDraw(vert_in); } }
 *
 * The graphics module's shader translator walks the records below: global
 * variables in source order (params), structures, sampler states and
 * functions, whose bodies are the preprocessed tokens from first_token (the
 * "{" that opens the body) to the matching "}". Errors and warnings, with
 * file, line and column, are in cfp.error_list (error_data_buildstring). */

#include "../util/cf-parser.h"
#include "graphics.h"

#ifdef __cplusplus
extern "C" {
#endif

enum shader_var_type {
    SHADER_VAR_NONE = 0,
    SHADER_VAR_INOUT = 1,
    SHADER_VAR_OUT = 2,
    SHADER_VAR_UNIFORM = 3,
    SHADER_VAR_CONST = 4,
};

/* A growable byte array; a module may take over array (bmalloc memory),
 * leaving the record's array null. */
struct shader_bytes {
    uint8_t *array;
    size_t num;
    size_t capacity;
};

/* A variable: a global, a structure member or a function parameter. */
struct shader_var {
    char *type_name; /* as written: "float4x4", "texture2d", a struct name */
    char *name;
    char *semantic; /* after a colon ("POSITION", "TEXCOORD0"), or null */
    enum shader_var_type qualifier;
    int array_count;      /* 0 for a single value */
    size_t sampler_index; /* set by the translator; -1 for none */
    /* Default value of a global (gs_shader_param_size bytes per element),
     * empty when none was given. */
    struct shader_bytes default_val;

    /* Where the declaration's default value is written ("= ..." excluded),
     * or null. */
    const struct cf_token *default_first;
    const struct cf_token *default_last;
};

struct shader_var_list {
    struct shader_var *array;
    size_t num;
    size_t capacity;
};

struct shader_struct {
    char *name;
    struct shader_var_list members;
    const struct cf_token *first_token; /* "struct" */
    const struct cf_token *last_token;  /* the closing ";" */
};

struct shader_sampler {
    char *name;
    char **states; /* "Filter", "AddressU" ... */
    char **values; /* "Linear", "Clamp" ... */
    size_t num;
    const struct cf_token *first_token; /* "sampler_state" */
    const struct cf_token *last_token;  /* the closing ";" */
};

struct shader_func {
    char *name;
    char *return_type;
    char *semantic; /* of the return value, or null */
    struct shader_var_list params;
    const struct cf_token *first_token; /* the "{" that opens the body */
    const struct cf_token *last_token;  /* the matching "}" */
    const struct cf_token *decl_token;  /* the return type */
};

/* Effect files only. */
struct shader_pass {
    char *name;                         /* or null */
    const struct cf_token *first_token; /* "pass" */
    char *vertex_func;
    char *pixel_func;
};

struct shader_technique {
    char *name;
    struct shader_pass *passes;
    size_t num_passes;
};

struct shader_parser {
    /* Lexer, preprocessor and the error list (cfp.error_list). */
    struct cf_parser cfp;

    struct shader_var_list params;
    struct shader_struct *structs;
    size_t num_structs;
    struct shader_sampler *samplers;
    size_t num_samplers;
    struct shader_func *funcs;
    size_t num_funcs;
    struct shader_technique *techniques;
    size_t num_techniques;

    /* Parse state. */
    const struct cf_token *cur;
    bool effect;
};

EXPORT void shader_parser_init(struct shader_parser *parser);
/* Releases every record and the tokens; default values taken over by a
 * module are not freed again. */
EXPORT void shader_parser_free(struct shader_parser *parser);
/* Parses shader text (no techniques). False when an error was found. */
EXPORT bool shader_parse(struct shader_parser *parser, const char *shader, const char *file);
/* Parses an effect file's text: shader text plus techniques. */
EXPORT bool shader_parse_effect(struct shader_parser *parser, const char *effect, const char *file);

EXPORT const struct shader_func *shader_parser_get_func(const struct shader_parser *parser, const char *name);
EXPORT const struct shader_struct *shader_parser_get_struct(const struct shader_parser *parser, const char *name);

/* Parameter type of a type name: "float" 2, "float4" 7, "float4x4" 11,
 * "texture2d" (any "texture...") 12 ... 0 for an unknown one. */
EXPORT enum gs_shader_param_type get_shader_param_type(const char *type);

/* A sampler-state block as a sampler description: Filter, AddressU/V/W,
 * MaxAnisotropy, BorderColor ("#" and hex, red in the lowest byte).
 * Unlisted states keep linear filtering, clamping, anisotropy 1 and a zero
 * border. */
EXPORT void shader_sampler_convert(const struct shader_sampler *ss, struct gs_sampler_info *info);

#ifdef __cplusplus
}
#endif
