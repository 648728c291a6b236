/* The effect-language parser: turns preprocessed tokens into globals,
 * structures, sampler states, functions and techniques. */

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "../util/bmem.h"
#include "shader-parser.h"

/* ------------------------------------------------------------------------- */
/* Records                                                                   */

static void var_free(struct shader_var *var)
{
    /* Every string field and the default value buffer are owned by the var, so freeing it releases
       all it holds. */
    bfree(var->type_name);
    bfree(var->name);
    bfree(var->semantic);
    bfree(var->default_val.array);
}

/* The list is zeroed afterwards so it reads as empty. */
static void var_list_free(struct shader_var_list *list)
{
    for (size_t i = 0; i < list->num; i++)
        var_free(&list->array[i]);
    bfree(list->array);
    list->array = NULL;
    list->num = list->capacity = 0;
}

static struct shader_var *var_list_push(struct shader_var_list *list)
{
    /* Capacity doubles from 8 (8, 16, 32, ...). brealloc may move the array, so a var pointer must
       not be kept across a later push to the same list. */
    if (list->num == list->capacity) {
        list->capacity = list->capacity ? list->capacity * 2 : 8;
        list->array = brealloc(list->array, list->capacity * sizeof(*list->array));
    }
    struct shader_var *var = &list->array[list->num++];
    /* A fresh var has null strings and an empty default; sampler_index is the only field set to
       something other than zero. */
    memset(var, 0, sizeof(*var));
    var->sampler_index = (size_t)-1;
    return var;
}

/* Grows an array by exactly one slot, zeroes that slot, bumps the count and yields the slot's
   address; that address can go stale on the next push to the same array. */
#define PUSH_RECORD(array, num)                                                                                        \
    ((array) = brealloc((array), ((num) + 1) * sizeof(*(array))), memset(&(array)[(num)], 0, sizeof(*(array))),        \
     &(array)[(num)++])

void shader_parser_init(struct shader_parser *parser)
{
    /* Zeroing first makes every list empty and every count 0 before the cf parser sets itself up. */
    memset(parser, 0, sizeof(*parser));
    cf_parser_init(&parser->cfp);
}

void shader_parser_free(struct shader_parser *parser)
{
    if (!parser)
        return;
    var_list_free(&parser->params);
    /* Records left partly filled by a failed parse are in these arrays as well, and their strings
       are released the same way. */
    for (size_t i = 0; i < parser->num_structs; i++) {
        bfree(parser->structs[i].name);
        var_list_free(&parser->structs[i].members);
    }
    bfree(parser->structs);
    for (size_t i = 0; i < parser->num_samplers; i++) {
        struct shader_sampler *ss = &parser->samplers[i];
        /* states and values grow together and share ss->num, so one index walks both. */
        for (size_t j = 0; j < ss->num; j++) {
            bfree(ss->states[j]);
            bfree(ss->values[j]);
        }
        bfree(ss->states);
        bfree(ss->values);
        bfree(ss->name);
    }
    bfree(parser->samplers);
    for (size_t i = 0; i < parser->num_funcs; i++) {
        struct shader_func *func = &parser->funcs[i];
        bfree(func->name);
        bfree(func->return_type);
        bfree(func->semantic);
        var_list_free(&func->params);
    }
    bfree(parser->funcs);
    for (size_t i = 0; i < parser->num_techniques; i++) {
        struct shader_technique *tech = &parser->techniques[i];
        for (size_t j = 0; j < tech->num_passes; j++) {
            bfree(tech->passes[j].name);
            bfree(tech->passes[j].vertex_func);
            bfree(tech->passes[j].pixel_func);
        }
        bfree(tech->passes);
        bfree(tech->name);
    }
    bfree(parser->techniques);

    cf_parser_free(&parser->cfp);
    /* Leaves the parser all zero once freed. */
    memset(parser, 0, sizeof(*parser));
}

/* ------------------------------------------------------------------------- */
/* Token walking                                                             */

static bool is_space(const struct cf_token *t)
{
    return t->type == CFTOKEN_SPACETAB || t->type == CFTOKEN_NEWLINE;
}

static void skip_space(struct shader_parser *p)
{
    /* The end token (CFTOKEN_NONE) stops the walk, so the cursor never leaves the token array. */
    while (p->cur->type != CFTOKEN_NONE && is_space(p->cur))
        p->cur++;
}

static bool at_end(struct shader_parser *p)
{
    return p->cur->type == CFTOKEN_NONE;
}

/* Moves past the current token and any spaces after it. */
static void advance(struct shader_parser *p)
{
    /* At the end token the cursor stays put, so calling advance again at the end does nothing. */
    if (!at_end(p))
        p->cur++;
    skip_space(p);
}

static bool is(const struct shader_parser *p, const char *text)
{
    /* Compares the whole token text. The end token never matches, so loops that test is() alone
       also need an at_end check. */
    return p->cur->type != CFTOKEN_NONE && strref_cmp(&p->cur->str, text) == 0;
}

static char *token_str(const struct cf_token *t)
{
    /* Tokens hold a pointer and length into the source, so a separate owned copy is made for the
       caller. */
    return bstrdup_n(t->str.array, t->str.len);
}

static void add_error(struct shader_parser *p, const struct cf_token *t, const char *format, ...) PRINTFATTR(3, 4);

static void add_error(struct shader_parser *p, const struct cf_token *t, const char *format, ...)
{
    /* vsnprintf cuts longer messages to 511 characters. */
    char msg[512];
    va_list args;
    va_start(args, format);
    vsnprintf(msg, sizeof(msg), format, args);
    va_end(args);

    /* The end token carries no position: report the last real token's. */
    const struct cf_token *where = t;
    const struct cf_token *first = cf_preprocessor_get_tokens(&p->cfp.pp);
    /* Steps back from the end token to the nearest real token, staying within the preprocessor's
       token array; a token outside that range is reported as given. */
    while (where->type == CFTOKEN_NONE && where > first && where <= first + p->cfp.pp.tokens.num)
        where--;
    /* Every parse error goes into the cf parser's list as LEX_ERROR, and parse() reads that list
       to decide success. */
    error_data_add(&p->cfp.error_list, cf_token_file(where), where->row, where->column, msg, LEX_ERROR);
}

static bool expect(struct shader_parser *p, const char *text)
{
    /* Nothing is consumed on a miss, so the caller's recover() starts at the offending token. */
    if (is(p, text)) {
        advance(p);
        return true;
    }
    if (at_end(p))
        add_error(p, p->cur, "Unexpected end of file, expected '%s'", text);
    else
        add_error(p, p->cur, "Expected '%s', found '%.*s'", text, (int)p->cur->str.len, p->cur->str.array);
    return false;
}

static bool take_name(struct shader_parser *p, char **out, const char *what)
{
    /* *out is written only on success, so the caller's variable keeps its earlier value on
       failure. */
    if (p->cur->type != CFTOKEN_NAME) {
        if (at_end(p))
            add_error(p, p->cur, "Unexpected end of file, expected %s", what);
        else
            add_error(p, p->cur, "Expected %s, found '%.*s'", what, (int)p->cur->str.len, p->cur->str.array);
        return false;
    }
    *out = token_str(p->cur);
    advance(p);
    return true;
}

/* Finds the "}" that closes the "{" at open; null when the text ends. */
static const struct cf_token *matching_brace(const struct cf_token *open)
{
    /* Starting at open itself, its "{" raises depth to 1, and only CFTOKEN_OTHER tokens are
       counted. Example: in "{ a { b } }" the final "}" is returned when depth falls back to 0. */
    int depth = 0;
    for (const struct cf_token *t = open; t->type != CFTOKEN_NONE; t++) {
        if (t->type != CFTOKEN_OTHER)
            continue;
        if (strref_cmp(&t->str, "{") == 0)
            depth++;
        else if (strref_cmp(&t->str, "}") == 0 && --depth == 0)
            return t;
    }
    return NULL;
}

/* After an error: skip to the end of the statement (a ";" outside braces, or
 * a closed brace block with its ";"). */
static void recover(struct shader_parser *p)
{
    /* Braces are counted so a whole block is skipped, and a "}" that drops depth to 0 or below
       also ends recovery. Example: starting at x in "x { a; } ;", the inner ";" is skipped at
       depth 1, then "}" and the trailing ";" are consumed. */
    int depth = 0;
    while (!at_end(p)) {
        if (is(p, "{")) {
            depth++;
        } else if (is(p, "}")) {
            if (--depth <= 0) {
                advance(p);
                if (is(p, ";"))
                    advance(p);
                return;
            }
        } else if (is(p, ";") && depth == 0) {
            advance(p);
            return;
        }
        advance(p);
    }
}

/* ------------------------------------------------------------------------- */
/* Variables                                                                 */

static enum shader_var_type qualifier_of(const struct shader_parser *p)
{
    /* The token is not consumed here. "in" is not a qualifier and is handled by parse_function. */
    if (is(p, "uniform"))
        return SHADER_VAR_UNIFORM;
    if (is(p, "const"))
        return SHADER_VAR_CONST;
    if (is(p, "out"))
        return SHADER_VAR_OUT;
    if (is(p, "inout"))
        return SHADER_VAR_INOUT;
    return SHADER_VAR_NONE;
}

static bool parse_semantic(struct shader_parser *p, char **semantic)
{
    /* The semantic is optional. Without ":" nothing is read and *semantic is left untouched. */
    if (!is(p, ":"))
        return true;
    advance(p);
    return take_name(p, semantic, "a semantic");
}

/* One number of a default value, with an optional sign; true/false count as
 * 1 and 0. */
static bool parse_number(struct shader_parser *p, double *value)
{
    double sign = 1.0;
    if (is(p, "-") || is(p, "+")) {
        sign = is(p, "-") ? -1.0 : 1.0;
        advance(p);
    }
    if (is(p, "true") || is(p, "false")) {
        *value = is(p, "true") ? 1.0 : 0.0;
        advance(p);
        return true;
    }
    if (p->cur->type != CFTOKEN_NUM) {
        add_error(p, p->cur, "Expected a number, found '%.*s'", (int)p->cur->str.len, p->cur->str.array);
        return false;
    }
    /* The token text is not terminated, so it is copied into a 64-byte buffer for strtod; a longer
       token is cut to 63 characters. Example: "-" then "2.5" gives -2.5. */
    char buf[64];
    snprintf(buf, sizeof(buf), "%.*s", (int)p->cur->str.len, p->cur->str.array);
    *value = sign * strtod(buf, NULL);
    advance(p);
    return true;
}

static bool is_integer_type(const char *type)
{
    /* These are prefix tests, so int2, int4, uint3 and similar names all count as integers. */
    return strcmp(type, "bool") == 0 || strncmp(type, "int", 3) == 0 || strncmp(type, "uint", 4) == 0;
}

/* "= value" or "= {values}": stored as 4-byte floats or ints, padded with
 * zeros to the parameter's size. */
static bool parse_default(struct shader_parser *p, struct shader_var *var)
{
    /* default_first and default_last bracket the value's tokens in the source, including the
       braces when present. */
    const struct cf_token *start = p->cur;
    var->default_first = start;

    double values[64];
    size_t count = 0;
    /* A braced list takes comma-separated values; an unbraced default reads exactly one value,
       because the loop breaks without braces. */
    bool braced = is(p, "{");
    if (braced)
        advance(p);

    do {
        /* An empty "{}" or a trailing comma before "}" ends the list without error. */
        if (braced && is(p, "}"))
            break;
        /* At most 64 values are collected; a 65th is an error before it is parsed. */
        if (count == sizeof(values) / sizeof(values[0])) {
            add_error(p, p->cur, "Too many values for '%s'", var->name);
            return false;
        }
        if (!parse_number(p, &values[count]))
            return false;
        count++;
        if (!braced || !is(p, ","))
            break;
        advance(p);
    } while (!at_end(p));

    if (braced) {
        if (!is(p, "}"))
            return expect(p, "}");
        var->default_last = p->cur;
        advance(p);
    } else {
        /* advance() already skipped the spaces after the value, so the walk steps back over them
           to the value's own last token. */
        const struct cf_token *last = p->cur - 1;
        while (last > start && is_space(last))
            last--;
        var->default_last = last;
    }

    /* The size is the type's size times the array count; a count of 0 or 1 leaves the single size. */
    enum gs_shader_param_type type = get_shader_param_type(var->type_name);
    size_t size = gs_shader_param_size(type);
    if (var->array_count > 1)
        size *= (size_t)var->array_count;
    if (!size || type == GS_SHADER_PARAM_TEXTURE) {
        add_error(p, start, "'%s' of type '%s' cannot have a default value", var->name, var->type_name);
        return false;
    }
    /* Each value takes 4 bytes. Example: with a type size of 12, three values fit and a fourth
       makes 16 > 12, an error; fewer values leave the remainder zero from bzalloc. */
    if (count * 4 > size) {
        add_error(p, start, "Too many values for '%s' of type '%s'", var->name, var->type_name);
        return false;
    }

    /* Integer types store int32 values truncated toward zero (2.7 becomes 2); all other types
       store 32-bit floats, each copied with memcpy at a 4-byte step. */
    bool integer = is_integer_type(var->type_name);
    var->default_val.array = bzalloc(size);
    var->default_val.num = var->default_val.capacity = size;
    for (size_t i = 0; i < count; i++) {
        if (integer) {
            int32_t v = (int32_t)values[i];
            memcpy(var->default_val.array + i * 4, &v, 4);
        } else {
            float v = (float)values[i];
            memcpy(var->default_val.array + i * 4, &v, 4);
        }
    }
    return true;
}

/* type name [ "[" count "]" ] [ ":" semantic ]; the qualifier is read by the
 * caller. */
static bool parse_var_body(struct shader_parser *p, struct shader_var *var)
{
    /* Once taken, type_name and name belong to var, so a later failure leaves them for var_free. */
    if (!take_name(p, &var->type_name, "a type") || !take_name(p, &var->name, "a name"))
        return false;
    if (is(p, "[")) {
        advance(p);
        double count;
        if (!parse_number(p, &count) || !expect(p, "]"))
            return false;
        /* Members and function parameters need an array size of at least 1, while a global maps a
           smaller count to 0. */
        if (count < 1.0) {
            add_error(p, p->cur, "Invalid array size of '%s'", var->name);
            return false;
        }
        /* Fractional sizes are truncated, so [2.9] gives 2. */
        var->array_count = (int)count;
    }
    return parse_semantic(p, &var->semantic);
}

/* ------------------------------------------------------------------------- */
/* Top-level declarations                                                    */

/* keyword name "{" entries "}" ";": the shape of structures and sampler
 * states. begin makes the record of the name; entry reads one entry. */
struct named_block {
    /* record is the struct or sampler being filled; last_token points at its last_token field so
       the shared parser can set it after "}". */
    void *record;
    const struct cf_token **last_token;
};

static bool parse_named_block(struct shader_parser *p, const char *what,
                              struct named_block (*begin)(struct shader_parser *p, char *name,
                                                          const struct cf_token *first),
                              bool (*entry)(struct shader_parser *p, void *record))
{
    /* first is the keyword token, kept as the record's first token. */
    const struct cf_token *first = p->cur;
    advance(p); /* the keyword */
    char *name = NULL;
    if (!take_name(p, &name, what))
        return false;
    /* The record is pushed and owns name before the body is read, so a failed body still leaves a
       named record that is freed with the parser. */
    struct named_block block = begin(p, name, first);

    if (!expect(p, "{"))
        return false;
    while (!is(p, "}")) {
        /* At the end token, end of file is reported instead of handing that token to entry. */
        if (at_end(p))
            return expect(p, "}");
        if (!entry(p, block.record))
            return false;
    }
    advance(p); /* } */
    *block.last_token = p->cur;
    return expect(p, ";");
}

static struct named_block begin_struct(struct shader_parser *p, char *name, const struct cf_token *first)
{
    /* ss stays valid while members are read, because nothing else is pushed to p->structs until
       this block ends. */
    struct shader_struct *ss = PUSH_RECORD(p->structs, p->num_structs);
    ss->name = name;
    ss->first_token = first;
    return (struct named_block){ss, &ss->last_token};
}

static bool struct_member(struct shader_parser *p, void *record)
{
    struct shader_struct *ss = record;
    struct shader_var *member = var_list_push(&ss->members);
    return parse_var_body(p, member) && expect(p, ";");
}

static struct named_block begin_sampler(struct shader_parser *p, char *name, const struct cf_token *first)
{
    struct shader_sampler *ss = PUSH_RECORD(p->samplers, p->num_samplers);
    ss->name = name;
    ss->first_token = first;
    return (struct named_block){ss, &ss->last_token};
}

/* State = value; the value is the text of its tokens up to the ";". */
static bool sampler_state(struct shader_parser *p, void *record)
{
    struct shader_sampler *ss = record;
    char *state = NULL;
    if (!take_name(p, &state, "a sampler state name"))
        return false;
    /* The state is pushed with a null value before "=" is checked, keeping states and values the
       same length if parsing stops here. */
    ss->states = brealloc(ss->states, (ss->num + 1) * sizeof(char *));
    ss->values = brealloc(ss->values, (ss->num + 1) * sizeof(char *));
    ss->states[ss->num] = state;
    ss->values[ss->num] = NULL;
    ss->num++;
    if (!expect(p, "="))
        return false;

    struct dstr value = {0};
    /* Token texts are joined with no separator, and spaces never appear because advance skips
       them. Example: "Filter = Linear;" stores "Linear". */
    while (!at_end(p) && !is(p, ";") && !is(p, "}")) {
        dstr_cat_strref(&value, &p->cur->str);
        advance(p);
    }
    /* An empty value becomes an owned empty string, so an entry whose value was read holds a
       string rather than null. */
    ss->values[ss->num - 1] = value.array ? value.array : bstrdup("");
    return expect(p, ";");
}

static bool parse_struct(struct shader_parser *p)
{
    return parse_named_block(p, "a structure name", begin_struct, struct_member);
}

static bool parse_sampler(struct shader_parser *p)
{
    return parse_named_block(p, "a sampler name", begin_sampler, sampler_state);
}
static bool parse_function(struct shader_parser *p, const struct cf_token *decl, char *return_type, char *name)
{
    /* The record is pushed before its parameters are read, so on a later failure it stays in the
       list with whatever was parsed. */
    struct shader_func *func = PUSH_RECORD(p->funcs, p->num_funcs);
    func->name = name;
    func->return_type = return_type;
    func->decl_token = decl;

    advance(p); /* ( */
    while (!is(p, ")")) {
        if (at_end(p))
            return expect(p, ")");
        struct shader_var *param = var_list_push(&func->params);
        /* "in" is consumed and leaves the qualifier at SHADER_VAR_NONE, the same as having no
           qualifier. */
        if (is(p, "in")) {
            advance(p);
        } else {
            param->qualifier = qualifier_of(p);
            if (param->qualifier != SHADER_VAR_NONE)
                advance(p);
        }
        if (!parse_var_body(p, param))
            return false;
        /* A comma followed by ")" also ends the list, so a trailing comma is accepted. */
        if (is(p, ","))
            advance(p);
        else if (!is(p, ")"))
            return expect(p, ")");
    }
    advance(p); /* ) */
    if (!parse_semantic(p, &func->semantic))
        return false;

    if (!is(p, "{"))
        return expect(p, "{");
    /* The body is not parsed. Only its braces are recorded: first_token at "{" and last_token at
       the matching "}". */
    func->first_token = p->cur;
    func->last_token = matching_brace(p->cur);
    if (!func->last_token) {
        add_error(p, func->first_token, "Function '%s' has no closing '}'", func->name);
        /* Without a closing brace the cursor jumps to the end token, so recover() and the
           top-level loop stop at once. */
        while (!at_end(p))
            p->cur++;
        return false;
    }
    /* Parsing resumes after the body's "}". */
    p->cur = func->last_token;
    advance(p);
    return true;
}

static bool parse_global_or_function(struct shader_parser *p)
{
    /* decl is the first token, including any qualifier; it serves as the function's declaration
       token and as the error position. */
    const struct cf_token *decl = p->cur;
    enum shader_var_type qualifier = qualifier_of(p);
    if (qualifier != SHADER_VAR_NONE)
        advance(p);

    char *type = NULL, *name = NULL;
    if (!take_name(p, &type, "a type"))
        return false;
    if (!take_name(p, &name, "a name")) {
        /* type and name are freed here because no record owns them yet. */
        bfree(type);
        return false;
    }

    /* "(" after the name makes a function; anything else makes a global parameter. */
    if (is(p, "(")) {
        if (qualifier != SHADER_VAR_NONE) {
            add_error(p, decl, "Function '%s' cannot have a qualifier", name);
            bfree(type);
            bfree(name);
            return false;
        }
        return parse_function(p, decl, type, name);
    }

    /* From here on, the params record owns type and name. */
    struct shader_var *var = var_list_push(&p->params);
    var->qualifier = qualifier;
    var->type_name = type;
    var->name = name;
    if (is(p, "[")) {
        advance(p);
        double count;
        if (!parse_number(p, &count) || !expect(p, "]"))
            return false;
        /* A count below 1 is stored as 0 instead of raising an error. */
        var->array_count = count >= 1.0 ? (int)count : 0;
    }
    if (!parse_semantic(p, &var->semantic))
        return false;
    if (is(p, "=")) {
        advance(p);
        if (!parse_default(p, var))
            return false;
    }
    return expect(p, ";");
}

static bool parse_pass(struct shader_parser *p, struct shader_technique *tech)
{
    /* first_token is the "pass" keyword; check_techniques reports its errors at that token. */
    struct shader_pass *pass = PUSH_RECORD(tech->passes, tech->num_passes);
    pass->first_token = p->cur;
    advance(p); /* pass */
    /* The pass name is optional and stays null when absent. */
    if (p->cur->type == CFTOKEN_NAME) {
        pass->name = token_str(p->cur);
        advance(p);
    }
    if (!expect(p, "{"))
        return false;

    while (!is(p, "}")) {
        if (at_end(p))
            return expect(p, "}");
        char **target;
        if (is(p, "vertex_shader"))
            target = &pass->vertex_func;
        else if (is(p, "pixel_shader"))
            target = &pass->pixel_func;
        else {
            add_error(p, p->cur, "Expected 'vertex_shader' or 'pixel_shader', found '%.*s'", (int)p->cur->str.len,
                      p->cur->str.array);
            return false;
        }
        advance(p);
        if (!expect(p, "="))
            return false;
        /* A repeated assignment replaces the earlier name. *target is nulled first because
           take_name leaves it unchanged on failure. */
        bfree(*target);
        *target = NULL;
        if (!take_name(p, target, "a function name"))
            return false;
        /* The argument list names the inputs; the engine passes them. */
        if (!expect(p, "("))
            return false;
        /* The tokens up to the first ")" are skipped without being checked. */
        while (!at_end(p) && !is(p, ")"))
            advance(p);
        if (!expect(p, ")") || !expect(p, ";"))
            return false;
    }
    advance(p); /* } */
    /* The ";" after a pass's "}" is optional, as it is after a technique's. */
    if (is(p, ";"))
        advance(p);
    return true;
}

static bool parse_technique(struct shader_parser *p)
{
    const struct cf_token *first = p->cur;
    /* Techniques are refused when the text was parsed as a plain shader (effect false). */
    if (!p->effect) {
        add_error(p, first, "Techniques are only allowed in effect files");
        return false;
    }
    advance(p); /* technique */
    char *name = NULL;
    if (!take_name(p, &name, "a technique name"))
        return false;
    /* The record is pushed only after the name is read, so a missing name leaves no technique
       behind. */
    struct shader_technique *tech = PUSH_RECORD(p->techniques, p->num_techniques);
    tech->name = name;

    if (!expect(p, "{"))
        return false;
    while (!is(p, "}")) {
        if (at_end(p))
            return expect(p, "}");
        if (!is(p, "pass")) {
            add_error(p, p->cur, "Expected 'pass', found '%.*s'", (int)p->cur->str.len, p->cur->str.array);
            return false;
        }
        if (!parse_pass(p, tech))
            return false;
    }
    advance(p); /* } */
    if (is(p, ";"))
        advance(p);
    return true;
}

static void check_techniques(struct shader_parser *p)
{
    /* This runs after the whole text is read, so a pass may name a function declared after its
       technique. Each pass needs both shaders, each naming a parsed function, and pass numbers in
       the messages start at 0. */
    for (size_t i = 0; i < p->num_techniques; i++) {
        struct shader_technique *tech = &p->techniques[i];
        for (size_t j = 0; j < tech->num_passes; j++) {
            struct shader_pass *pass = &tech->passes[j];
            const char *funcs[2] = {pass->vertex_func, pass->pixel_func};
            const char *kinds[2] = {"vertex", "pixel"};
            for (int k = 0; k < 2; k++) {
                if (!funcs[k])
                    add_error(p, pass->first_token, "Technique '%s' pass %zu has no %s shader", tech->name, j,
                              kinds[k]);
                else if (!shader_parser_get_func(p, funcs[k]))
                    add_error(p, pass->first_token, "Technique '%s' uses the unknown function '%s'", tech->name,
                              funcs[k]);
            }
        }
    }
}

static bool parse(struct shader_parser *p, const char *text, const char *file, bool effect)
{
    p->effect = effect;
    /* A null text is recorded as an error at position 0, 0. */
    if (!text) {
        error_data_add(&p->cfp.error_list, file, 0, 0, "No text to parse", LEX_ERROR);
        return false;
    }

    /* Lexer and preprocessor errors are in the list; parsing goes on over
     * the tokens they produced so that every error is reported. */
    cf_parser_parse(&p->cfp, text, file);

    /* Walking starts on the preprocessor's output, whose list ends with the CFTOKEN_NONE token
       that every loop stops at. */
    p->cur = cf_preprocessor_get_tokens(&p->cfp.pp);
    skip_space(p);
    while (!at_end(p)) {
        bool ok;
        /* Stray semicolons between declarations are skipped. */
        if (is(p, ";")) {
            advance(p);
            continue;
        } else if (is(p, "struct")) {
            ok = parse_struct(p);
        } else if (is(p, "sampler_state")) {
            ok = parse_sampler(p);
        } else if (is(p, "technique")) {
            ok = parse_technique(p);
        } else {
            /* Anything else must start a global or a function; declarations led by a qualifier
               keyword also come here. */
            ok = parse_global_or_function(p);
        }
        /* After a failed declaration the cursor moves past it, so parsing goes on with the next
           one and later errors are still reported. */
        if (!ok)
            recover(p);
    }

    if (effect)
        check_techniques(p);
    /* The result covers lexer, preprocessor and parser errors alike, since they share one list. */
    return !error_data_has_errors(&p->cfp.error_list);
}

bool shader_parse(struct shader_parser *parser, const char *shader, const char *file)
{
    return parse(parser, shader, file, false);
}

bool shader_parse_effect(struct shader_parser *parser, const char *effect, const char *file)
{
    return parse(parser, effect, file, true);
}

/* ------------------------------------------------------------------------- */
/* Lookups and conversions                                                   */

const struct shader_func *shader_parser_get_func(const struct shader_parser *parser, const char *name)
{
    /* Linear search by exact name; a null parser or name finds nothing, and with duplicate names
       the first declared wins. */
    for (size_t i = 0; parser && name && i < parser->num_funcs; i++) {
        if (strcmp(parser->funcs[i].name, name) == 0)
            return &parser->funcs[i];
    }
    return NULL;
}

const struct shader_struct *shader_parser_get_struct(const struct shader_parser *parser, const char *name)
{
    /* Same rules as the function lookup. */
    for (size_t i = 0; parser && name && i < parser->num_structs; i++) {
        if (strcmp(parser->structs[i].name, name) == 0)
            return &parser->structs[i];
    }
    return NULL;
}

enum gs_shader_param_type get_shader_param_type(const char *type)
{
    static const struct {
        const char *name;
        enum gs_shader_param_type type;
    } types[] = {
        {"float", GS_SHADER_PARAM_FLOAT},        {"float2", GS_SHADER_PARAM_VEC2},   {"float3", GS_SHADER_PARAM_VEC3},
        {"float4", GS_SHADER_PARAM_VEC4},        {"int", GS_SHADER_PARAM_INT},       {"int2", GS_SHADER_PARAM_INT2},
        {"int3", GS_SHADER_PARAM_INT3},          {"int4", GS_SHADER_PARAM_INT4},     {"bool", GS_SHADER_PARAM_BOOL},
        {"float4x4", GS_SHADER_PARAM_MATRIX4X4}, {"string", GS_SHADER_PARAM_STRING},
    };
    if (!type)
        return GS_SHADER_PARAM_UNKNOWN;
    /* Any type that starts with "texture" is a texture; this is checked before the exact-name
       table. */
    if (strncmp(type, "texture", 7) == 0)
        return GS_SHADER_PARAM_TEXTURE;
    for (size_t i = 0; i < sizeof(types) / sizeof(types[0]); i++) {
        if (strcmp(type, types[i].name) == 0)
            return types[i].type;
    }
    /* Names outside the table, structure names included, give GS_SHADER_PARAM_UNKNOWN. */
    return GS_SHADER_PARAM_UNKNOWN;
}

static enum gs_sample_filter filter_of(const char *value)
{
    static const struct {
        const char *name;
        enum gs_sample_filter filter;
    } filters[] = {
        {"Point", GS_FILTER_POINT},
        {"Linear", GS_FILTER_LINEAR},
        {"Anisotropy", GS_FILTER_ANISOTROPIC},
        {"Anisotropic", GS_FILTER_ANISOTROPIC},
        {"MIN_MAG_POINT_MIP_LINEAR", GS_FILTER_MIN_MAG_POINT_MIP_LINEAR},
        {"MIN_POINT_MAG_LINEAR_MIP_POINT", GS_FILTER_MIN_POINT_MAG_LINEAR_MIP_POINT},
        {"MIN_POINT_MAG_MIP_LINEAR", GS_FILTER_MIN_POINT_MAG_MIP_LINEAR},
        {"MIN_LINEAR_MAG_MIP_POINT", GS_FILTER_MIN_LINEAR_MAG_MIP_POINT},
        {"MIN_LINEAR_MAG_POINT_MIP_LINEAR", GS_FILTER_MIN_LINEAR_MAG_POINT_MIP_LINEAR},
        {"MIN_MAG_LINEAR_MIP_POINT", GS_FILTER_MIN_MAG_LINEAR_MIP_POINT},
    };
    /* Names match case-insensitively, both spellings of anisotropic map to one filter, and an
       unknown name falls back to linear. */
    for (size_t i = 0; i < sizeof(filters) / sizeof(filters[0]); i++) {
        if (astrcmpi(value, filters[i].name) == 0)
            return filters[i].filter;
    }
    return GS_FILTER_LINEAR;
}

static enum gs_address_mode address_of(const char *value)
{
    if (astrcmpi(value, "Wrap") == 0 || astrcmpi(value, "Repeat") == 0)
        return GS_ADDRESS_WRAP;
    if (astrcmpi(value, "Mirror") == 0)
        return GS_ADDRESS_MIRROR;
    if (astrcmpi(value, "Border") == 0)
        return GS_ADDRESS_BORDER;
    if (astrcmpi(value, "MirrorOnce") == 0)
        return GS_ADDRESS_MIRRORONCE;
    /* Clamp is the fallback for any unrecognized value. */
    return GS_ADDRESS_CLAMP;
}

void shader_sampler_convert(const struct shader_sampler *ss, struct gs_sampler_info *info)
{
    if (!info)
        return;
    /* Defaults come first: linear filtering, clamp on all three axes, anisotropy 1 and border 0; a
       null sampler yields just these. */
    memset(info, 0, sizeof(*info));
    info->filter = GS_FILTER_LINEAR;
    info->address_u = info->address_v = info->address_w = GS_ADDRESS_CLAMP;
    info->max_anisotropy = 1;
    info->border_color = 0;
    if (!ss)
        return;

    /* States apply in order, so a later assignment of the same state wins, and unknown states are
       ignored. */
    for (size_t i = 0; i < ss->num; i++) {
        const char *state = ss->states[i];
        const char *value = ss->values[i];
        /* State names match case-insensitively. MaxAnisotropy is read as a decimal integer.
           BorderColor needs a leading "#" followed by hex digits, so "#ff0000ff" gives 0xff0000ff;
           anything else gives 0. */
        if (astrcmpi(state, "Filter") == 0)
            info->filter = filter_of(value);
        else if (astrcmpi(state, "AddressU") == 0)
            info->address_u = address_of(value);
        else if (astrcmpi(state, "AddressV") == 0)
            info->address_v = address_of(value);
        else if (astrcmpi(state, "AddressW") == 0)
            info->address_w = address_of(value);
        else if (astrcmpi(state, "MaxAnisotropy") == 0)
            info->max_anisotropy = (int)strtol(value, NULL, 10);
        else if (astrcmpi(state, "BorderColor") == 0)
            info->border_color = value[0] == '#' ? (uint32_t)strtoul(value + 1, NULL, 16) : 0;
    }
}
