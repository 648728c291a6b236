#pragma once

/* Declarations of signals and procedures, written like C prototypes:
 *
 *   "void source_rename(ptr source, string new_name, string prev_name)"
 *   "void split_file(out bool split_file_enabled)"
 *   "int twitch_ingests_refresh(in int seconds)"
 *
 * Parameter types are int, float, bool, ptr and string; a parameter may be
 * marked "in" (the default) or "out". A return type other than void adds an
 * out parameter named "return". */

#include "../util/c99defs.h"

#ifdef __cplusplus
extern "C" {
#endif

enum call_param_type {
    CALL_PARAM_TYPE_VOID,
    CALL_PARAM_TYPE_INT,
    CALL_PARAM_TYPE_FLOAT,
    CALL_PARAM_TYPE_BOOL,
    CALL_PARAM_TYPE_PTR,
    CALL_PARAM_TYPE_STRING,
};

#define CALL_PARAM_IN (1 << 0)
#define CALL_PARAM_OUT (1 << 1)

struct decl_param {
    char *name;
    enum call_param_type type;
    uint32_t flags;
};

struct decl_info {
    char *name;
    char *decl_string;
    struct decl_param *params;
    size_t num_params;
};

/* Fills decl (bmalloc storage) from the text; false, with decl empty, when the
 * text is not a valid declaration. */
EXPORT bool parse_decl_string(struct decl_info *decl, const char *decl_string);
EXPORT void decl_info_free(struct decl_info *decl);
/* Checks the text as parse_decl_string does and points *name into it at the
 * declared name, without allocating; false when the text is not valid. */
EXPORT bool decl_string_name(const char *decl_string, const char **name, size_t *name_len);

#ifdef __cplusplus
}
#endif
