/*
 * Parses declarations of the form "type name(in|out type name, ...);" in two stages. scan_decl
 * walks the text without allocating and records spans into it, keeping up to 16 parameters inline.
 * parse_decl_string then copies the scan into an owned decl_info, while decl_string_name hands
 * back only the name span. A non-void return type becomes a trailing out parameter named "return".
 */
#include "decl.h"

#include "../util/bmem.h"

#include <string.h>

/* A declaration is first scanned in place, without allocating: names are
 * spans of the text. Declaring a signal only needs its name, and every
 * source declares the same few dozen signals, so that path copies nothing
 * but the name; a full parse builds its parameters from the scan. */

struct span {
    /* Points into the declaration text and is not NUL-terminated, so it lives only as long as that
       text. */
    const char *start;
    size_t len;
};

struct scanned_param {
    struct span name;
    enum call_param_type type;
    uint32_t flags;
};

#define INLINE_PARAMS 16

/* The first INLINE_PARAMS parameters need no allocation; add_param moves to a heap array of twice
   the size on overflow, so the 17th parameter gives capacity 32. */
struct decl_scan {
    struct span name;
    enum call_param_type ret_type;
    struct scanned_param *params; /* inline_params, or bmalloc past it */
    size_t num_params;
    size_t capacity;
    struct scanned_param inline_params[INLINE_PARAMS];
};

struct decl_reader {
    const char *pos;
};

/* Declarations are ASCII: what counts as a space or a letter does not
 * depend on the locale. */
static inline bool is_space(char c)
{
    /* Space plus the control characters tab through carriage return, codes 9 to 13. */
    return c == ' ' || (c >= '\t' && c <= '\r');
}

static inline bool is_name_start(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

static inline bool is_name_char(char c)
{
    return is_name_start(c) || (c >= '0' && c <= '9');
}

static void skip_space(struct decl_reader *r)
{
    while (is_space(*r->pos))
        r->pos++;
}

/* Reads an identifier; false when there is none. */
static bool read_name(struct decl_reader *r, struct span *name)
{
    skip_space(r);
    /* start is set even on failure, after leading spaces are consumed; callers that must back out
       copy the reader first. */
    name->start = r->pos;
    if (!is_name_start(*r->pos))
        return false;
    while (is_name_char(*r->pos))
        r->pos++;
    name->len = (size_t)(r->pos - name->start);
    return true;
}

static bool span_is(struct span name, const char *word)
{
    /* Lengths are compared first, so the span "int" does not match "in" by prefix. */
    return strlen(word) == name.len && memcmp(name.start, word, name.len) == 0;
}

static bool read_char(struct decl_reader *r, char c)
{
    skip_space(r);
    if (*r->pos != c)
        return false;
    r->pos++;
    return true;
}

static bool type_from_name(struct span name, enum call_param_type *type)
{
    static const struct {
        const char *name;
        enum call_param_type type;
    } types[] = {
        {"void", CALL_PARAM_TYPE_VOID}, {"int", CALL_PARAM_TYPE_INT}, {"float", CALL_PARAM_TYPE_FLOAT},
        {"bool", CALL_PARAM_TYPE_BOOL}, {"ptr", CALL_PARAM_TYPE_PTR}, {"string", CALL_PARAM_TYPE_STRING},
    };
    for (size_t i = 0; i < sizeof(types) / sizeof(types[0]); i++) {
        if (span_is(name, types[i].name)) {
            *type = types[i].type;
            return true;
        }
    }
    return false;
}

static void scan_init(struct decl_scan *scan)
{
    memset(scan, 0, sizeof(*scan));
    scan->params = scan->inline_params;
    scan->capacity = INLINE_PARAMS;
}

static void scan_free(struct decl_scan *scan)
{
    if (scan->params != scan->inline_params)
        bfree(scan->params);
}

static void add_param(struct decl_scan *scan, struct span name, enum call_param_type type, uint32_t flags)
{
    /* When the array is full, its contents move to a new heap block of double capacity; scan_free
       drops the old block only if it was heap too. */
    if (scan->num_params == scan->capacity) {
        size_t capacity = scan->capacity * 2;
        struct scanned_param *params = bmalloc(sizeof(*params) * capacity);
        memcpy(params, scan->params, sizeof(*params) * scan->num_params);
        scan_free(scan);
        scan->params = params;
        scan->capacity = capacity;
    }
    scan->params[scan->num_params].name = name;
    scan->params[scan->num_params].type = type;
    scan->params[scan->num_params].flags = flags;
    scan->num_params++;
}

static bool has_param(const struct decl_scan *scan, struct span name)
{
    for (size_t i = 0; i < scan->num_params; i++) {
        const struct span *other = &scan->params[i].name;
        if (other->len == name.len && memcmp(other->start, name.start, name.len) == 0)
            return true;
    }
    return false;
}

/* One "[in|out] type name" parameter. */
static bool read_param(struct decl_reader *r, struct decl_scan *scan)
{
    uint32_t flags = CALL_PARAM_IN;
    enum call_param_type type;
    struct span word, name;

    if (!read_name(r, &word))
        return false;
    /* The direction keyword is optional and defaults to in; a parameter may still be named in or
       out, as in "int in", since only the first word is tested. */
    if (span_is(word, "in") || span_is(word, "out")) {
        flags = span_is(word, "in") ? CALL_PARAM_IN : CALL_PARAM_OUT;
        if (!read_name(r, &word))
            return false;
    }
    /* void is accepted as a return type but never as a parameter type, so "(void x)" fails here. */
    if (!type_from_name(word, &type) || type == CALL_PARAM_TYPE_VOID)
        return false;
    /* A repeated parameter name fails the declaration. */
    if (!read_name(r, &name) || has_param(scan, name))
        return false;
    add_param(scan, name, type, flags);
    return true;
}

static const char return_name[] = "return";

static bool read_decl(struct decl_reader *r, struct decl_scan *scan)
{
    struct span word;

    if (!read_name(r, &word) || !type_from_name(word, &scan->ret_type))
        return false;
    if (!read_name(r, &scan->name) || !read_char(r, '('))
        return false;

    if (!read_char(r, ')')) {
        /* "(void)" is an empty list too. */
        struct decl_reader probe = *r;
        struct span first;
        if (read_name(&probe, &first) && span_is(first, "void") && read_char(&probe, ')')) {
            *r = probe;
        } else {
            do {
                if (!read_param(r, scan))
                    return false;
            } while (read_char(r, ','));
            if (!read_char(r, ')'))
                return false;
        }
    }
    skip_space(r);
    /* One trailing semicolon is allowed, then only spaces up to the end; any other text makes the
       declaration invalid. */
    if (*r->pos != 0 && !read_char(r, ';'))
        return false;
    skip_space(r);
    if (*r->pos != 0)
        return false;

    /* A non-void result is added after the others as an out parameter named return, so a declared
       parameter of that name makes the whole declaration fail. */
    if (scan->ret_type != CALL_PARAM_TYPE_VOID) {
        struct span ret = {return_name, sizeof(return_name) - 1};
        if (has_param(scan, ret))
            return false;
        add_param(scan, ret, scan->ret_type, CALL_PARAM_OUT);
    }
    return true;
}

static bool scan_decl(struct decl_scan *scan, const char *decl_string)
{
    struct decl_reader reader = {decl_string};
    scan_init(scan);
    /* A null text fails too. On failure the scan is already freed; on success the caller must call
       scan_free. */
    if (!decl_string || !read_decl(&reader, scan)) {
        scan_free(scan);
        return false;
    }
    return true;
}

bool parse_decl_string(struct decl_info *decl, const char *decl_string)
{
    struct decl_scan scan;

    if (!decl)
        return false;
    /* Cleared first, so a failed parse leaves an empty decl that decl_info_free accepts. */
    memset(decl, 0, sizeof(*decl));
    if (!scan_decl(&scan, decl_string))
        return false;

    /* The name, the whole text and each parameter name are copied, so the result outlives
       decl_string until decl_info_free. */
    decl->name = bstrdup_n(scan.name.start, scan.name.len);
    decl->decl_string = bstrdup(decl_string);
    if (scan.num_params) {
        decl->params = bmalloc(sizeof(struct decl_param) * scan.num_params);
        for (size_t i = 0; i < scan.num_params; i++) {
            decl->params[i].name = bstrdup_n(scan.params[i].name.start, scan.params[i].name.len);
            decl->params[i].type = scan.params[i].type;
            decl->params[i].flags = scan.params[i].flags;
        }
        decl->num_params = scan.num_params;
    }
    scan_free(&scan);
    return true;
}

bool decl_string_name(const char *decl_string, const char **name, size_t *name_len)
{
    struct decl_scan scan;
    /* The name comes back as a span into decl_string itself, not NUL-terminated and valid only
       while that text is; the outputs are untouched on failure. */
    if (!scan_decl(&scan, decl_string))
        return false;
    *name = scan.name.start;
    *name_len = scan.name.len;
    scan_free(&scan);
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
    /* Zeroing makes a second free harmless. */
    memset(decl, 0, sizeof(*decl));
}
