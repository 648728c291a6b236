#pragma once

/* The basic lexer and the error list shared by the engine's parsers.
 *
 * The basic lexer splits a text into runs of letters, runs of digits, runs
 * of whitespace and single other characters (a whole UTF-8 sequence counts
 * as one character). Tokens are spans of the lexer's own copy of the text.
 *
 * struct error_data collects the errors and warnings of a parse, each with
 * its file, line and column. */

#include "c99defs.h"
#include "dstr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- error list --------------------------------------------------------- */

#define LEX_ERROR 0
#define LEX_WARNING 1

struct error_item {
    char *error; /* bmalloc'd message */
    char *file;  /* bmalloc'd, may be null */
    uint32_t row, column;
    int level; /* LEX_ERROR or LEX_WARNING */
};

struct error_data {
    struct error_item *errors;
    size_t num;
    size_t capacity;
};

static inline void error_data_init(struct error_data *data)
{
    data->errors = NULL;
    data->num = 0;
    data->capacity = 0;
}

EXPORT void error_data_free(struct error_data *data);
EXPORT void error_data_add(struct error_data *ed, const char *file, uint32_t row, uint32_t column, const char *msg,
                           int level);
EXPORT const struct error_item *error_data_item(const struct error_data *ed, size_t idx);
/* All items as lines "file (row, column): error: message" (or "warning"),
 * in bmalloc memory, or null when the list is empty. */
EXPORT char *error_data_buildstring(const struct error_data *ed);
/* True when an item of level LEX_ERROR exists. */
EXPORT bool error_data_has_errors(const struct error_data *ed);

/* ---- basic lexer -------------------------------------------------------- */

enum base_token_type {
    BASETOKEN_NONE,
    BASETOKEN_ALPHA,      /* ASCII letters and '_' */
    BASETOKEN_DIGIT,      /* ASCII digits */
    BASETOKEN_WHITESPACE, /* spaces, tabs, line breaks */
    BASETOKEN_OTHER,      /* any other single character */
};

struct base_token {
    struct strref text;
    enum base_token_type type;
    bool passed_whitespace; /* whitespace was skipped before this token */
};

static inline void base_token_clear(struct base_token *t)
{
    strref_clear(&t->text);
    t->type = BASETOKEN_NONE;
    t->passed_whitespace = false;
}

static inline void base_token_copy(struct base_token *dst, const struct base_token *src)
{
    *dst = *src;
}

enum ignore_whitespace {
    PARSE_WHITESPACE,
    IGNORE_WHITESPACE,
};

struct lexer {
    char *text;
    const char *offset;
};

static inline void lexer_init(struct lexer *lex)
{
    lex->text = NULL;
    lex->offset = NULL;
}

EXPORT void lexer_free(struct lexer *lex);
/* Copies the text (null counts as "") and starts at its beginning. */
EXPORT void lexer_start(struct lexer *lex, const char *text);
/* Takes over a bmalloc'd text. */
EXPORT void lexer_start_move(struct lexer *lex, char *text);
EXPORT void lexer_reset(struct lexer *lex);

/* The next token; false at the end of the text. With IGNORE_WHITESPACE
 * (or any non-zero whitespace_mode) whitespace runs are skipped. */
EXPORT bool lexer_getbasetoken(struct lexer *lex, struct base_token *t, enum ignore_whitespace whitespace_mode);

/* Line and column (both from 1) of a position inside the lexer's text. */
EXPORT void lexer_getstroffset(const struct lexer *lex, const char *str, uint32_t *row, uint32_t *col);

#ifdef __cplusplus
}
#endif
