/* Effect-language shaders written as GLSL 3.30. */

#include "gl-shaderparser.h"

#include <ctype.h>
#include <string.h>

/* Zeroes all state and picks the prefixes used for final in/out names. A pixel shader's inputs
   share the prefix of a vertex shader's outputs, so both stages produce the same names, such as
   _vertex_shader_attrib0. The sincos counter starts at 1, so the first temporary is
   sincos_var_internal_1. */
void glsl_translator_init(struct glsl_translator *glsp, enum gs_shader_type kind)
{
    memset(glsp, 0, sizeof(*glsp));
    glsp->kind = kind;
    glsp->input_prefix = kind == GS_SHADER_PIXEL ? "_vertex_shader_attrib" : "_input_attrib";
    glsp->output_prefix = kind == GS_SHADER_PIXEL ? "_pixel_shader_attrib" : "_vertex_shader_attrib";
    glsp->sincos_counter = 1;
    shader_parser_init(&glsp->parser);
}

void glsl_translator_free(struct glsl_translator *glsp)
{
    /* Each recorded in/out variable owns its name dstr and a copied semantic string, so both are
       released before the array itself. */
    for (size_t i = 0; i < glsp->num_io_variables; i++) {
        dstr_free(&glsp->io_variables[i].name);
        bfree(glsp->io_variables[i].semantic);
    }
    bfree(glsp->io_variables);
    glsp->io_variables = NULL;
    /* The count is reset with the pointer so the list reads as empty afterward, not as a dangling
       array. */
    glsp->num_io_variables = 0;
    dstr_free(&glsp->text);
    shader_parser_free(&glsp->parser);
}

/* ------------------------------------------------------------------------- */
/* Types and declarations                                                    */

static const struct {
    const char *effect;
    const char *glsl;
} type_names[] = {
    {"float2", "vec2"},
    {"float3", "vec3"},
    {"float4", "vec4"},
    {"int2", "ivec2"},
    {"int3", "ivec3"},
    {"int4", "ivec4"},
    {"float3x3", "mat3x3"},
    {"float3x4", "mat3x4"},
    {"float4x4", "mat4x4"},
    {"texture2d", "sampler2D"},
    {"texture3d", "sampler3D"},
    {"texture_cube", "samplerCube"},
    {"texture_rect", "sampler2DRect"},
};

/* Compares a length-bounded token text with a whole string. The length check stops prefixes from
   matching: the token "float4" (len 6) does not match "float4x4", because strlen gives 8, not 6. */
static bool name_is(const char *name, size_t len, const char *text)
{
    return strlen(text) == len && strncmp(name, text, len) == 0;
}

/* Writes the GLSL name of an effect type; false (nothing written) for a type
 * that keeps its name. */
static bool gl_write_type_n(struct glsl_translator *glsp, const char *type, size_t len)
{
    /* Linear scan of the effect-to-GLSL table. A type that is not listed, such as float, int or a
       struct name, makes this return false. */
    for (size_t i = 0; i < sizeof(type_names) / sizeof(type_names[0]); i++) {
        if (name_is(type, len, type_names[i].effect)) {
            dstr_cat(&glsp->text, type_names[i].glsl);
            return true;
        }
    }
    return false;
}

static void gl_write_type(struct glsl_translator *glsp, const char *type)
{
    /* Types with no table entry, such as float or user struct names, are written as they are. */
    if (!gl_write_type_n(glsp, type, strlen(type)))
        dstr_cat(&glsp->text, type);
}

static void gl_write_var(struct glsl_translator *glsp, const struct shader_var *var)
{
    /* Only these four qualifiers produce a keyword. Any other qualifier writes nothing, so a plain
       parameter is written as just "type name". */
    switch (var->qualifier) {
    case SHADER_VAR_INOUT:
        dstr_cat(&glsp->text, "inout ");
        break;
    case SHADER_VAR_OUT:
        dstr_cat(&glsp->text, "out ");
        break;
    case SHADER_VAR_UNIFORM:
        dstr_cat(&glsp->text, "uniform ");
        break;
    case SHADER_VAR_CONST:
        dstr_cat(&glsp->text, "const ");
        break;
    default:
        break;
    }

    gl_write_type(glsp, var->type_name);
    dstr_cat(&glsp->text, " ");
    /* No terminator is written here. Callers add ";", an array size or ", " depending on where the
       declaration appears. */
    dstr_cat(&glsp->text, var->name);
}

static void gl_write_params(struct glsl_translator *glsp)
{
    const struct shader_var_list *params = &glsp->parser.params;
    /* Every global the parser collected, uniforms included, becomes a top-level declaration in
       parser order. */
    for (size_t i = 0; i < params->num; i++) {
        const struct shader_var *var = &params->array[i];
        gl_write_var(glsp, var);
        /* an array uniform is declared with its size, so it can be indexed
         * and uploaded whole */
        if (var->array_count > 0)
            dstr_catf(&glsp->text, "[%d]", var->array_count);
        dstr_cat(&glsp->text, ";\n");
    }
    dstr_cat(&glsp->text, "\n");
}

static bool semantic_is(const struct shader_var *var, const char *semantic)
{
    /* A variable without a semantic never matches. */
    return var->semantic && strcmp(var->semantic, semantic) == 0;
}

static void add_io_variable(struct glsl_translator *glsp, const char *name, const char *semantic, bool is_input)
{
    /* The array grows by one entry per call. The order of entries later decides the numbering done
       by gl_rename_io_variables. */
    glsp->io_variables = brealloc(glsp->io_variables, (glsp->num_io_variables + 1) * sizeof(struct io_variable));
    struct io_variable *var = &glsp->io_variables[glsp->num_io_variables++];
    /* Zeroed so the name dstr starts empty before it is copied into. */
    memset(var, 0, sizeof(*var));
    dstr_copy(&var->name, name);
    var->semantic = semantic ? bstrdup(semantic) : NULL;
    var->is_input = is_input;
}

static void gl_write_storage_var(struct glsl_translator *glsp, const struct shader_var *var, bool input,
                                 const char *prefix)
{
    /* Non-null only when the variable's type names a parsed struct. Such a variable is not
       declared itself; each of its members becomes its own in/out variable. */
    const struct shader_struct *st = shader_parser_get_struct(&glsp->parser, var->type_name);

    if (st) {
        /* The member prefix extends the current one with the variable name. For example, parameter
           vert_in of a struct with member pos gives "inputval_vert_in_pos"; nested structs extend
           it again. */
        struct dstr new_prefix = {0};
        dstr_copy(&new_prefix, prefix ? prefix : "");
        dstr_cat(&new_prefix, var->name);
        dstr_cat(&new_prefix, "_");
        for (size_t i = 0; i < st->members.num; i++)
            gl_write_storage_var(glsp, &st->members.array[i], input, new_prefix.array);
        dstr_free(&new_prefix);
        return;
    }

    if (input) {
        /* A VERTEXID input gets no declaration, because main reads it from gl_VertexID instead. */
        if (semantic_is(var, "VERTEXID"))
            return;
        /* In a pixel shader a POSITION input is taken from gl_FragCoord, so no "in" variable is
           declared or recorded. */
        if (glsp->kind == GS_SHADER_PIXEL && semantic_is(var, "POSITION"))
            return;
        dstr_cat(&glsp->text, "in ");
    } else {
        /* A vertex shader's POSITION output goes to gl_Position, so it is also skipped and uses up
           no output number. */
        if (glsp->kind == GS_SHADER_VERTEX && semantic_is(var, "POSITION"))
            return;
        dstr_cat(&glsp->text, "out ");
    }

    struct dstr name = {0};
    dstr_copy(&name, prefix ? prefix : "");
    dstr_cat(&name, var->name);

    gl_write_type(glsp, var->type_name);
    dstr_cat(&glsp->text, " ");
    dstr_cat_dstr(&glsp->text, &name);
    dstr_cat(&glsp->text, ";\n");

    /* Only declared variables are recorded, with their prefixed name and semantic. Skipped
       built-ins therefore leave no gap in the numbering. */
    add_io_variable(glsp, name.array, var->semantic, input);
    dstr_free(&name);
}

static void gl_write_inputs(struct glsl_translator *glsp, const struct shader_func *main_func)
{
    /* Every entry-point parameter is declared as an input under the "inputval_" prefix. Struct
       parameters are flattened member by member. */
    for (size_t i = 0; i < main_func->params.num; i++)
        gl_write_storage_var(glsp, &main_func->params.array[i], true, "inputval_");
    dstr_cat(&glsp->text, "\n");
}

static void gl_write_outputs(struct glsl_translator *glsp, const struct shader_func *main_func)
{
    /* The return value is treated as a variable called outputval that carries main's semantic.
       Because it has no prefix, a struct return gives names like outputval_pos. */
    struct shader_var var = {0};
    var.type_name = main_func->return_type;
    var.name = "outputval";
    var.semantic = main_func->semantic;
    var.sampler_index = (size_t)-1;

    gl_write_storage_var(glsp, &var, false, NULL);
    dstr_cat(&glsp->text, "\n");
}

static void gl_write_structs(struct glsl_translator *glsp)
{
    /* Structs are written in parser order. Their members go through gl_write_var, so member types
       are translated as well. */
    for (size_t i = 0; i < glsp->parser.num_structs; i++) {
        const struct shader_struct *st = &glsp->parser.structs[i];
        dstr_cat(&glsp->text, "struct ");
        dstr_cat(&glsp->text, st->name);
        dstr_cat(&glsp->text, " {\n");
        for (size_t j = 0; j < st->members.num; j++) {
            dstr_cat(&glsp->text, "\t");
            gl_write_var(glsp, &st->members.array[j]);
            dstr_cat(&glsp->text, ";\n");
        }
        dstr_cat(&glsp->text, "};\n\n");
    }
}

/* ------------------------------------------------------------------------- */
/* Function bodies                                                           */

static bool is_space_token(const struct cf_token *t)
{
    /* Spaces, tabs and newlines are the only tokens skipped when looking for call syntax. */
    return t->type == CFTOKEN_SPACETAB || t->type == CFTOKEN_NEWLINE;
}

static const struct cf_token *skip_spaces(const struct cf_token *t)
{
    /* The CFTOKEN_NONE terminator stops the skip, so it never runs past the end of the token list. */
    while (t->type != CFTOKEN_NONE && is_space_token(t))
        t++;
    return t;
}

static bool token_is(const struct cf_token *t, const char *text)
{
    /* Always false at the list terminator, so callers can test one token ahead safely. */
    return t->type != CFTOKEN_NONE && strref_cmp(&t->str, text) == 0;
}

static const struct cf_token *gl_write_function_contents(struct glsl_translator *glsp, const struct cf_token *token,
                                                         const char *end);

static bool gl_write_intrinsic(struct glsl_translator *glsp, const struct cf_token **p_token);

/* A name token inside a body: a type, an intrinsic or the name itself.
 * Answers the last token consumed. */
static const struct cf_token *gl_write_name_token(struct glsl_translator *glsp, const struct cf_token *token)
{
    /* A type name is tried first, then an intrinsic; anything else is copied verbatim. An
       intrinsic may consume a whole call and move the token forward. */
    if (gl_write_type_n(glsp, token->str.array, token->str.len))
        return token;
    if (gl_write_intrinsic(glsp, &token))
        return token;
    dstr_cat_strref(&glsp->text, &token->str);
    return token;
}

/* Writes tokens up to (not including) the token whose text is `end`, and
 * answers that token (or the end of the list). Brackets are written whole,
 * so an end text inside them does not stop the write. */
static const struct cf_token *gl_write_function_contents(struct glsl_translator *glsp, const struct cf_token *token,
                                                         const char *end)
{
    /* The first token is written without being compared to `end`. This is why callers can pass the
       opening "(" itself and have it written. */
    if (token->type == CFTOKEN_NONE)
        return token;

    if (token->type == CFTOKEN_NAME)
        token = gl_write_name_token(glsp, token);
    else
        dstr_cat_strref(&glsp->text, &token->str);

    /* The current token has already been written, so each pass first steps to the next one. */
    while (token->type != CFTOKEN_NONE) {
        token++;
        if (token->type == CFTOKEN_NONE)
            break;
        if (end && strref_cmp(&token->str, end) == 0)
            break;

        /* An opening bracket is written, its contents are written by recursion up to the matching
           closer, and then the closer is written. A "," or ")" nested inside therefore cannot end
           the outer write. */
        if (token->type == CFTOKEN_OTHER && token->str.len && (*token->str.array == '{' || *token->str.array == '(')) {
            const char *close = *token->str.array == '{' ? "}" : ")";
            dstr_cat_strref(&glsp->text, &token->str);
            token = gl_write_function_contents(glsp, token + 1, close);
            /* The text ran out inside the bracket, so the whole write stops there. */
            if (token->type == CFTOKEN_NONE)
                break;
            dstr_cat_strref(&glsp->text, &token->str);
        } else if (token->type == CFTOKEN_NAME) {
            token = gl_write_name_token(glsp, token);
        } else {
            dstr_cat_strref(&glsp->text, &token->str);
        }
    }

    return token;
}

/* The body write of one argument from `token` (spaces skipped) up to `end`;
 * answers the end token, or the end of the list. */
static const struct cf_token *write_argument(struct glsl_translator *glsp, const struct cf_token *token,
                                             const char *end)
{
    /* Leading spaces after a comma are dropped, so "mul(a, b)" gives "(b)" rather than "( b)" for
       its second part. */
    return gl_write_function_contents(glsp, skip_spaces(token), end);
}

static bool gl_write_saturate(struct glsl_translator *glsp, const struct cf_token **p_token)
{
    /* Without a following "(", false is returned and "saturate" is written as a plain name. */
    const struct cf_token *open = skip_spaces(*p_token + 1);
    if (!token_is(open, "("))
        return false;

    /* "saturate(x)" becomes "clamp" + "(x" + ", 0.0, 1.0)". The closing ")" is not written by the
       contents call, so the range arguments can go before it. */
    dstr_cat(&glsp->text, "clamp");
    const struct cf_token *close = gl_write_function_contents(glsp, open, ")");
    if (close->type != CFTOKEN_NONE)
        dstr_cat(&glsp->text, ", 0.0, 1.0)");
    *p_token = close;
    return true;
}

static bool gl_write_mul(struct glsl_translator *glsp, const struct cf_token **p_token)
{
    const struct cf_token *open = skip_spaces(*p_token + 1);
    if (!token_is(open, "("))
        return false;

    /* "mul(a, b)" is traced as "(" + "(a" + ") * (" + "b" + "))", giving "((a) * (b))". Both
       operands are parenthesised, so expressions keep their grouping around "*". */
    dstr_cat(&glsp->text, "(");
    const struct cf_token *token = gl_write_function_contents(glsp, open, ",");
    if (token->type != CFTOKEN_NONE) {
        dstr_cat(&glsp->text, ") * (");
        token = write_argument(glsp, token + 1, ")");
        if (token->type != CFTOKEN_NONE)
            dstr_cat(&glsp->text, "))");
    }
    /* a text that ends early ends the body write with it */
    *p_token = token;
    return true;
}

static bool gl_write_sincos(struct glsl_translator *glsp, const struct cf_token **p_token)
{
    const struct cf_token *open = skip_spaces(*p_token + 1);
    if (!token_is(open, "("))
        return false;

    /* the whole call is written into a scratch text first: a call cut short
     * leaves the name to be written unchanged */
    struct dstr saved = glsp->text;
    struct dstr temp = {0};
    /* "sincos(x, s, c)" becomes "float sincos_var_internal_N = (x); s =
       sin(sincos_var_internal_N); c = cos(sincos_var_internal_N)". The source's own ";" ends the
       last statement. */
    dstr_printf(&temp, "sincos_var_internal_%d", glsp->sincos_counter);

    struct dstr call = {0};
    glsp->text = call;
    dstr_cat(&glsp->text, "float ");
    dstr_cat_dstr(&glsp->text, &temp);
    dstr_cat(&glsp->text, " = ");

    const struct cf_token *token = gl_write_function_contents(glsp, open, ",");
    if (token->type == CFTOKEN_NONE)
        goto fail;
    dstr_cat(&glsp->text, "); ");

    token = write_argument(glsp, token + 1, ",");
    if (token->type == CFTOKEN_NONE)
        goto fail;
    dstr_catf(&glsp->text, " = sin(%s); ", temp.array);

    token = write_argument(glsp, token + 1, ")");
    if (token->type == CFTOKEN_NONE)
        goto fail;
    dstr_catf(&glsp->text, " = cos(%s)", temp.array);

    /* On success the scratch text is appended to the saved text, and the counter moves on so that
       the next sincos declares a new temporary. */
    call = glsp->text;
    glsp->text = saved;
    dstr_cat_dstr(&glsp->text, &call);
    dstr_free(&call);
    dstr_free(&temp);
    glsp->sincos_counter++;
    *p_token = token;
    return true;

/* On failure the scratch text is freed and the original restored. The counter and the token stay
   unchanged, so the caller writes "sincos" as a plain name and the number is reused. */
fail:
    dstr_free(&glsp->text);
    glsp->text = saved;
    dstr_free(&temp);
    return false;
}

/* The first global texture variable of the name token's name, or null. */
static struct shader_var *get_texture_var(struct glsl_translator *glsp, const struct cf_token *token)
{
    /* A global matches when its type name starts with "texture", which covers texture2d,
       texture3d, texture_cube and texture_rect. The first match by name wins. */
    struct shader_var_list *params = &glsp->parser.params;
    for (size_t i = 0; i < params->num; i++) {
        struct shader_var *var = &params->array[i];
        if (astrcmp_n(var->type_name, "texture", 7) == 0 && strref_cmp(&token->str, var->name) == 0)
            return var;
    }
    return NULL;
}

static int get_sampler_index(const struct glsl_translator *glsp, const struct cf_token *token)
{
    /* The index is the sampler's position in the parser's sampler list, or -1 for a name that is
       not a sampler. */
    for (size_t i = 0; i < glsp->parser.num_samplers; i++) {
        if (strref_cmp(&token->str, glsp->parser.samplers[i].name) == 0)
            return (int)i;
    }
    return -1;
}

/* Writes the head of a texture call, "name(texture, ", and answers the token
 * after which the remaining arguments start; null when the call does not have
 * the expected shape (nothing written). */
static const struct cf_token *gl_write_texture_call(struct glsl_translator *glsp, struct shader_var *var,
                                                    const struct cf_token *method, const char *call_name, bool sampler)
{
    /* For a sampler method the sampler name and the "," after it are checked first, so a malformed
       call returns null before anything is written. */
    const struct cf_token *token = skip_spaces(method + 1);
    if (!token_is(token, "("))
        return NULL;

    if (sampler) {
        const struct cf_token *sampler_token = skip_spaces(token + 1);
        if (sampler_token->type != CFTOKEN_NAME)
            return NULL;
        int index = get_sampler_index(glsp, sampler_token);
        if (index < 0)
            return NULL;
        token = skip_spaces(sampler_token + 1);
        if (!token_is(token, ","))
            return NULL;
        /* The texture global is tied to the sampler named in the call. A later call with another
           sampler overwrites this, so the last one stands. */
        var->sampler_index = (size_t)index;
    }

    dstr_cat(&glsp->text, call_name);
    dstr_cat(&glsp->text, "(");
    dstr_cat(&glsp->text, var->name);
    dstr_cat(&glsp->text, ", ");
    /* For a sampler call this is the "," after the sampler. For Load it is the "(", so all of
       Load's arguments follow. */
    return token;
}

static bool gl_write_texture_code(struct glsl_translator *glsp, const struct cf_token **p_token, struct shader_var *var)
{
    /* The "." must come directly after the texture name; no spaces are skipped here. */
    const struct cf_token *dot = *p_token + 1;
    if (!token_is(dot, "."))
        return false;
    const struct cf_token *method = dot + 1;
    if (method->type != CFTOKEN_NAME)
        return false;

    const char *call_name;
    bool sampler = true;
    /* SampleBias maps to texture() as well. Its extra argument is passed through unchanged as
       texture()'s third argument. */
    if (token_is(method, "Sample") || token_is(method, "SampleBias")) {
        call_name = "texture";
    } else if (token_is(method, "SampleGrad")) {
        call_name = "textureGrad";
    } else if (token_is(method, "SampleLevel")) {
        call_name = "textureLod";
    } else if (token_is(method, "Load")) {
        /* Load uses the header's helpers. texture3d takes the 3D one, and every other texture type
           takes the 2D one. */
        call_name = strcmp(var->type_name, "texture3d") == 0 ? "vyn_load_3d" : "vyn_load_2d";
        sampler = false;
    } else {
        return false;
    }

    /* "image.Sample(def, uv)" is traced as "texture(image, " + "uv" + ")". For "image.Load(int3(x,
       y, 0))" the int3 goes through the type table and the result is "vyn_load_2d(image, ivec3(x,
       y, 0))". */
    const struct cf_token *token = gl_write_texture_call(glsp, var, method, call_name, sampler);
    if (!token)
        return false;

    /* the remaining arguments, up to the call's closing parenthesis */
    const struct cf_token *close = write_argument(glsp, token + 1, ")");
    if (close->type != CFTOKEN_NONE)
        dstr_cat(&glsp->text, ")");
    *p_token = close;
    return true;
}

static const struct {
    const char *effect;
    const char *glsl;
} renamed_intrinsics[] = {
    {"atan2", "atan"}, {"ddx", "dFdx"}, {"ddy", "dFdy"},          {"frac", "fract"},
    {"lerp", "mix"},   {"fmod", "mod"}, {"rsqrt", "inversesqrt"},
};

/* Writes an intrinsic or texture call that starts at the name token and
 * moves the token to the last one consumed; false leaves the name to be
 * written unchanged. */
static bool gl_write_intrinsic(struct glsl_translator *glsp, const struct cf_token **p_token)
{
    const struct cf_token *token = *p_token;

    /* A renamed intrinsic swaps only its name. The token is not advanced, so the arguments are
       written by the normal body write. */
    for (size_t i = 0; i < sizeof(renamed_intrinsics) / sizeof(renamed_intrinsics[0]); i++) {
        if (strref_cmp(&token->str, renamed_intrinsics[i].effect) == 0) {
            dstr_cat(&glsp->text, renamed_intrinsics[i].glsl);
            return true;
        }
    }

    if (strref_cmp(&token->str, "saturate") == 0)
        return gl_write_saturate(glsp, p_token);
    if (strref_cmp(&token->str, "mul") == 0)
        return gl_write_mul(glsp, p_token);
    if (strref_cmp(&token->str, "sincos") == 0)
        return gl_write_sincos(glsp, p_token);

    /* This is checked after the intrinsics, so a texture global is only special when it is
       followed by ".Method(". */
    struct shader_var *var = get_texture_var(glsp, token);
    if (var)
        return gl_write_texture_code(glsp, p_token, var);

    return false;
}

static void gl_write_functions(struct glsl_translator *glsp)
{
    /* Every parsed function is written in parser order, so a function must follow any function it
       calls. */
    for (size_t i = 0; i < glsp->parser.num_funcs; i++) {
        const struct shader_func *func = &glsp->parser.funcs[i];

        gl_write_type(glsp, func->return_type);
        dstr_cat(&glsp->text, " ");
        /* The effect's main is renamed so the generated GLSL main can call it as _main_wrap. */
        dstr_cat(&glsp->text, strcmp(func->name, "main") == 0 ? "_main_wrap" : func->name);
        dstr_cat(&glsp->text, "(");
        for (size_t j = 0; j < func->params.num; j++) {
            if (j)
                dstr_cat(&glsp->text, ", ");
            gl_write_var(glsp, &func->params.array[j]);
        }
        dstr_cat(&glsp->text, ")\n");

        /* The body is written up to its closing brace at the top nesting level, since inner braces
           are consumed by the recursion. That closing brace is not written, so it is appended
           after. */
        gl_write_function_contents(glsp, func->first_token, "}");
        dstr_cat(&glsp->text, "}\n\n");
    }
}

/* ------------------------------------------------------------------------- */
/* The main wrapper                                                          */

static void gl_write_main_storage_assign(struct glsl_translator *glsp, const struct shader_var *var, const char *dst,
                                         const char *src, bool input)
{
    struct dstr dst_copy = {0};
    /* Inputs copy flattened names ('_') into local struct paths ('.'), and outputs do the reverse.
       An input member becomes "\tvert_in.pos = inputval_vert_in_pos;", and an output member
       becomes "\toutputval_pos = outputval.pos;". */
    char ch_dst = input ? '.' : '_';

    if (dst) {
        dstr_copy(&dst_copy, dst);
        dstr_cat_ch(&dst_copy, ch_dst);
    } else {
        /* With no destination prefix the statement starts at one tab of indentation. */
        dstr_copy(&dst_copy, "\t");
    }
    dstr_cat(&dst_copy, var->name);

    const struct shader_struct *st = shader_parser_get_struct(&glsp->parser, var->type_name);
    /* A struct value recurses into its members with both paths extended. Only leaf members produce
       assignments. */
    if (st) {
        struct dstr src_copy = {0};
        dstr_copy(&src_copy, src ? src : "");
        dstr_cat(&src_copy, var->name);
        dstr_cat_ch(&src_copy, input ? '_' : '.');
        for (size_t i = 0; i < st->members.num; i++)
            gl_write_main_storage_assign(glsp, &st->members.array[i], dst_copy.array, src_copy.array, input);
        dstr_free(&src_copy);
        dstr_free(&dst_copy);
        return;
    }

    /* These special cases mirror the declarations skipped in gl_write_storage_var. VERTEXID reads
       gl_VertexID as a uint, a pixel POSITION input reads gl_FragCoord, and a vertex POSITION
       output goes to gl_Position. */
    if (input || glsp->kind == GS_SHADER_PIXEL || !semantic_is(var, "POSITION")) {
        dstr_cat_dstr(&glsp->text, &dst_copy);
        dstr_cat(&glsp->text, " = ");
        if (input && semantic_is(var, "VERTEXID")) {
            dstr_cat(&glsp->text, "uint(gl_VertexID);\n");
        } else if (input && glsp->kind == GS_SHADER_PIXEL && semantic_is(var, "POSITION")) {
            dstr_cat(&glsp->text, "gl_FragCoord;\n");
        } else {
            dstr_cat(&glsp->text, src ? src : "");
            dstr_cat(&glsp->text, var->name);
            dstr_cat(&glsp->text, ";\n");
        }
    } else {
        dstr_cat(&glsp->text, "\tgl_Position = ");
        dstr_cat(&glsp->text, src ? src : "");
        dstr_cat(&glsp->text, var->name);
        dstr_cat(&glsp->text, ";\n");
    }

    dstr_free(&dst_copy);
}

static void gl_write_main(struct glsl_translator *glsp, const struct shader_func *main_func)
{
    dstr_cat(&glsp->text, "void main(void)\n{\n");

    /* locals of the entry point's argument types; translated, so a plain
     * float4 parameter is declared as a vec4 */
    for (size_t i = 0; i < main_func->params.num; i++) {
        const struct shader_var *var = &main_func->params.array[i];
        dstr_cat(&glsp->text, "\t");
        gl_write_type(glsp, var->type_name);
        dstr_cat(&glsp->text, " ");
        dstr_cat(&glsp->text, var->name);
        dstr_cat(&glsp->text, ";\n");
    }

    /* A local outputval is declared only when main has no semantic. Its fields are then copied to
       the flattened outputs after the call. */
    if (!main_func->semantic) {
        dstr_cat(&glsp->text, "\t");
        gl_write_type(glsp, main_func->return_type);
        dstr_cat(&glsp->text, " outputval;\n\n");
    }

    /* every argument is filled from its inputs */
    for (size_t i = 0; i < main_func->params.num; i++)
        gl_write_main_storage_assign(glsp, &main_func->params.array[i], NULL, "inputval_", true);

    /* a vertex shader whose entry point returns the position itself writes
     * it straight to OpenGL's position (it has no output variable) */
    if (glsp->kind == GS_SHADER_VERTEX && main_func->semantic && strcmp(main_func->semantic, "POSITION") == 0)
        dstr_cat(&glsp->text, "\n\tgl_Position = _main_wrap(");
    else
        dstr_cat(&glsp->text, "\n\toutputval = _main_wrap(");
    /* Arguments are passed in parameter order, matching _main_wrap's signature written by
       gl_write_functions. */
    for (size_t i = 0; i < main_func->params.num; i++) {
        if (i)
            dstr_cat(&glsp->text, ", ");
        dstr_cat(&glsp->text, main_func->params.array[i].name);
    }
    dstr_cat(&glsp->text, ");\n");

    if (!main_func->semantic) {
        struct shader_var var = {0};
        var.type_name = main_func->return_type;
        var.name = "outputval";
        var.semantic = main_func->semantic;
        var.sampler_index = (size_t)-1;

        dstr_cat(&glsp->text, "\n");
        gl_write_main_storage_assign(glsp, &var, NULL, NULL, false);
    }

    dstr_cat(&glsp->text, "}\n");
}

/* ------------------------------------------------------------------------- */
/* Final names of the in/out variables                                       */

static bool is_identifier_char(char ch)
{
    /* The character is cast to unsigned char before isalnum so negative char values are never
       passed. */
    return isalnum((unsigned char)ch) || ch == '_';
}

/* Replaces every whole identifier `find` in the text (a name that is only a
 * prefix or a suffix of another name is left alone). */
static void replace_identifier(struct dstr *text, const char *find, const char *replace)
{
    size_t find_len = strlen(find);
    size_t replace_len = strlen(replace);
    /* An empty search string would make strstr match at the same position forever, so it returns
       early, as it does for a text with no buffer. */
    if (!text->array || !find_len)
        return;

    struct dstr out = {0};
    const char *pos = text->array;
    const char *end = text->array + text->len;
    const char *hit;

    while ((hit = strstr(pos, find)) != NULL) {
        const char *after = hit + find_len;
        /* A hit counts only when neither neighbour is an identifier character. With find
           "inputval_pos", the text "inputval_pos2" is left alone because '2' follows. */
        bool whole =
            (hit == text->array || !is_identifier_char(hit[-1])) && (after >= end || !is_identifier_char(*after));
        dstr_ncat(&out, pos, (size_t)(hit - pos));
        if (whole)
            dstr_ncat(&out, replace, replace_len);
        else
            dstr_ncat(&out, hit, find_len);
        /* Scanning resumes after every hit, whether it was replaced or not. */
        pos = after;
    }
    dstr_cat(&out, pos);

    /* The old buffer is freed and replaced by the rebuilt one. */
    dstr_free(text);
    *text = out;
}

static void gl_rename_io_variables(struct glsl_translator *glsp)
{
    unsigned int inputs = 0;
    unsigned int outputs = 0;
    struct dstr final_name = {0};

    /* Inputs and outputs are numbered separately, in recording order. A vertex shader's first
       recorded output becomes _vertex_shader_attrib0, matching a pixel shader's first input. */
    for (size_t i = 0; i < glsp->num_io_variables; i++) {
        struct io_variable *var = &glsp->io_variables[i];
        if (var->is_input)
            dstr_printf(&final_name, "%s%u", glsp->input_prefix, inputs++);
        else
            dstr_printf(&final_name, "%s%u", glsp->output_prefix, outputs++);

        /* This runs on the finished text, so declarations and main's assignments get the same
           final name. */
        replace_identifier(&glsp->text, var->name.array, final_name.array);
        /* The recorded name is replaced by the final one, so each entry pairs a GLSL name with its
           semantic. */
        dstr_copy_dstr(&var->name, &final_name);
    }

    dstr_free(&final_name);
}

/* ------------------------------------------------------------------------- */

static void gl_write_header(struct glsl_translator *glsp)
{
    dstr_cat(&glsp->text, "#version 330\n\n");
    dstr_cat(&glsp->text, "const bool vyn_glsl_compile = true;\n\n");

    /* The Load helpers take integer texel coordinates with the mip level in the last component and
       sample at texel centres. For example, x = 3 in an 8-wide level gives (3 + 0.5) / 8 = 0.4375. */
    dstr_cat(&glsp->text, "vec4 vyn_load_2d(sampler2D s, ivec3 p_lod)\n");
    dstr_cat(&glsp->text, "{\n");
    dstr_cat(&glsp->text, "\tint lod = p_lod.z;\n");
    dstr_cat(&glsp->text, "\tvec2 size = textureSize(s, lod);\n");
    dstr_cat(&glsp->text, "\tvec2 p = (vec2(p_lod.xy) + 0.5) / size;\n");
    dstr_cat(&glsp->text, "\tvec4 color = textureLod(s, p, lod);\n");
    dstr_cat(&glsp->text, "\treturn color;\n");
    dstr_cat(&glsp->text, "}\n\n");

    dstr_cat(&glsp->text, "vec4 vyn_load_3d(sampler3D s, ivec4 p_lod)\n");
    dstr_cat(&glsp->text, "{\n");
    dstr_cat(&glsp->text, "\tint lod = p_lod.w;\n");
    dstr_cat(&glsp->text, "\tvec3 size = textureSize(s, lod);\n");
    dstr_cat(&glsp->text, "\tvec3 p = (vec3(p_lod.xyz) + 0.5) / size;\n");
    dstr_cat(&glsp->text, "\tvec4 color = textureLod(s, p, lod);\n");
    dstr_cat(&glsp->text, "\treturn color;\n");
    dstr_cat(&glsp->text, "}\n\n");
}

bool gl_shader_parse(struct glsl_translator *glsp, const char *shader_str, const char *file)
{
    /* The parser's messages are logged even when parsing succeeds, so warnings are shown. An empty
       message string logs nothing. */
    bool success = shader_parse(&glsp->parser, shader_str, file);
    char *str = error_data_buildstring(&glsp->parser.cfp.error_list);
    if (str) {
        if (*str)
            gl_log_lines(LOG_WARNING, "Shader parser errors/warnings:", str);
        bfree(str);
    }
    if (!success)
        return false;

    /* An entry point named "main" is required, because inputs, outputs and the GLSL main are all
       derived from it. */
    const struct shader_func *main_func = shader_parser_get_func(&glsp->parser, "main");
    if (!main_func) {
        blog(LOG_ERROR, "function 'main' not found");
        return false;
    }

    /* The order is fixed. Helpers and declarations come before the functions that use them,
       _main_wrap is written before main calls it, and renaming comes last so it sees the complete
       text. */
    gl_write_header(glsp);
    gl_write_params(glsp);
    gl_write_inputs(glsp, main_func);
    gl_write_outputs(glsp, main_func);
    /* Only a vertex shader gets the gl_PerVertex block declaring gl_Position as an output. */
    if (glsp->kind == GS_SHADER_VERTEX)
        dstr_cat(&glsp->text, "out gl_PerVertex {\n\tvec4 gl_Position;\n};\n\n");
    gl_write_structs(glsp);
    gl_write_functions(glsp);
    gl_write_main(glsp, main_func);
    gl_rename_io_variables(glsp);

    return true;
}
