#pragma once

/* Translation of the engine's effect-language shaders to GLSL 3.30.
 *
 * The engine's shader parser reads the text; the translator writes helper
 * functions, uniforms, in/out variables, the user's structures and functions
 * with types and intrinsics translated, and a main that unpacks the inputs,
 * calls the user's entry point (renamed _main_wrap) and packs its result.
 * In/out variables get their final names at the end: inputs and outputs are
 * numbered separately in the order written, with the translator's prefixes,
 * so a vertex shader's outputs meet the pixel shader's inputs by position. */

#include "gl-subsystem.h"

#include <graphics/shader-parser.h>
#include <util/dstr.h>

#ifdef __cplusplus
extern "C" {
#endif

struct io_variable {
    struct dstr name; /* as written, then the final name */
    char *semantic;
    bool is_input;
};

struct glsl_translator {
    enum gs_shader_type kind;
    const char *input_prefix;
    const char *output_prefix;
    struct shader_parser parser;
    struct dstr text;
    int sincos_counter;
    struct io_variable *io_variables;
    size_t num_io_variables;
};

/* Sets up a translator for one shader of the given kind. */
void glsl_translator_init(struct glsl_translator *glsp, enum gs_shader_type kind);
/* Releases the GLSL text, the in/out variables and all parser data. */
void glsl_translator_free(struct glsl_translator *glsp);

/* Parses the shader text and writes the GLSL into glsp->text. */
GL_EXPORT bool gl_shader_parse(struct glsl_translator *glsp, const char *shader_str, const char *file);

#ifdef __cplusplus
}
#endif
