#include "decl.h"

#include "../util/bmem.h"

#include <ctype.h>
#include <string.h>

struct decl_reader {
    const char *pos;
};

static void skip_space(struct decl_reader *r)
{
    while (isspace((unsigned char)*r->pos))
        r->pos++;
}

/* Reads an identifier into a new bmalloc string, or returns null. */
static char *read_name(struct decl_reader *r)
{
    const char *start;
    skip_space(r);
    start = r->pos;
    if (!isalpha((unsigned char)*r->pos) && *r->pos != '_')
        return NULL;
    while (isalnum((unsigned char)*r->pos) || *r->pos == '_')
        r->pos++;
    return bstrdup_n(start, (size_t)(r->pos - start));
}

static bool read_char(struct decl_reader *r, char c)
{
    skip_space(r);
    if (*r->pos != c)
        return false;
    r->pos++;
    return true;
}

static bool type_from_name(const char *name, enum call_param_type *type)
{
    static const struct {
        const char *name;
        enum call_param_type type;
    } types[] = {
        {"void", CALL_PARAM_TYPE_VOID}, {"int", CALL_PARAM_TYPE_INT}, {"float", CALL_PARAM_TYPE_FLOAT},
        {"bool", CALL_PARAM_TYPE_BOOL}, {"ptr", CALL_PARAM_TYPE_PTR}, {"string", CALL_PARAM_TYPE_STRING},
    };
    for (size_t i = 0; i < sizeof(types) / sizeof(types[0]); i++) {
        if (strcmp(name, types[i].name) == 0) {
            *type = types[i].type;
            return true;
        }
    }
    return false;
}

static void add_param(struct decl_info *decl, char *name, enum call_param_type type, uint32_t flags)
{
    decl->params = brealloc(decl->params, sizeof(struct decl_param) * (decl->num_params + 1));
    decl->params[decl->num_params].name = name;
    decl->params[decl->num_params].type = type;
    decl->params[decl->num_params].flags = flags;
    decl->num_params++;
}

static bool has_param(const struct decl_info *decl, const char *name)
{
    for (size_t i = 0; i < decl->num_params; i++) {
        if (strcmp(decl->params[i].name, name) == 0)
            return true;
    }
    return false;
}

/* One "[in|out] type name" parameter. */
static bool read_param(struct decl_reader *r, struct decl_info *decl)
{
    uint32_t flags = 0;
    enum call_param_type type;
    char *word = read_name(r);
    char *name;

    if (!word)
        return false;
    if (strcmp(word, "in") == 0 || strcmp(word, "out") == 0) {
        flags = word[0] == 'i' ? CALL_PARAM_IN : CALL_PARAM_OUT;
        bfree(word);
        word = read_name(r);
        if (!word)
            return false;
    }
    if (!type_from_name(word, &type) || type == CALL_PARAM_TYPE_VOID) {
        bfree(word);
        return false;
    }
    bfree(word);
    name = read_name(r);
    if (!name || has_param(decl, name)) {
        bfree(name);
        return false;
    }
    add_param(decl, name, type, flags ? flags : CALL_PARAM_IN);
    return true;
}

static bool read_decl(struct decl_reader *r, struct decl_info *decl)
{
    enum call_param_type ret_type;
    char *word = read_name(r);
    bool known = word && type_from_name(word, &ret_type);

    bfree(word);
    if (!known)
        return false;
    decl->name = read_name(r);
    if (!decl->name || !read_char(r, '('))
        return false;

    if (!read_char(r, ')')) {
        /* "(void)" is an empty list too. */
        struct decl_reader probe = *r;
        char *first = read_name(&probe);
        bool is_void = first && strcmp(first, "void") == 0 && read_char(&probe, ')');
        bfree(first);
        if (is_void) {
            *r = probe;
        } else {
            do {
                if (!read_param(r, decl))
                    return false;
            } while (read_char(r, ','));
            if (!read_char(r, ')'))
                return false;
        }
    }
    skip_space(r);
    if (*r->pos != 0 && !read_char(r, ';'))
        return false;
    skip_space(r);
    if (*r->pos != 0)
        return false;

    if (ret_type != CALL_PARAM_TYPE_VOID) {
        if (has_param(decl, "return"))
            return false;
        add_param(decl, bstrdup("return"), ret_type, CALL_PARAM_OUT);
    }
    return true;
}

bool parse_decl_string(struct decl_info *decl, const char *decl_string)
{
    struct decl_reader reader;

    if (!decl)
        return false;
    memset(decl, 0, sizeof(*decl));
    if (!decl_string)
        return false;
    reader.pos = decl_string;
    if (!read_decl(&reader, decl)) {
        decl_info_free(decl);
        return false;
    }
    decl->decl_string = bstrdup(decl_string);
    return true;
}

void decl_info_free(struct decl_info *decl)
{
    if (!decl)
        return;
    for (size_t i = 0; i < decl->num_params; i++)
        bfree(decl->params[i].name);
    bfree(decl->params);
    bfree(decl->name);
    bfree(decl->decl_string);
    memset(decl, 0, sizeof(*decl));
}
