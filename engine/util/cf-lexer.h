#pragma once

/* The configuration-file lexer and preprocessor (theme files, effect files).
 *
 * cf_lexer_lex splits a text into tokens: names ([A-Za-z_] then letters,
 * digits and '_'; bytes of UTF-8 sequences count as letters), numbers (a
 * digit, or '.' and a digit, then letters, digits, '.', '_' and an exponent
 * sign: "10", "0.5", "1e-5", "00ff00"), quoted strings ('"' or '\'', with
 * backslash escapes, on one line), runs of spaces and tabs, line breaks and
 * single other characters. Comments ("//" to the end of the line, "/" "*" to
 * "*" "/") and a backslash before a line break count as spaces and tabs. The
 * token list always ends with a CFTOKEN_NONE token, so walking it is safe.
 *
 * Bad input (invalid UTF-8, an unterminated string or comment) makes
 * cf_lexer_lex return false and log a warning; the tokens up to the fault are
 * still there (none for invalid UTF-8).
 *
 * cf_preprocess runs the directives of a lexed text and produces the token
 * stream the parsers walk: "#include "file"" (relative to the including file;
 * "<file>" is looked up in the system include folders; a file is included
 * once), "#define NAME tokens", "#define NAME(a, b) tokens", "#undef",
 * "#ifdef", "#ifndef", "#else" and "#endif". A directive is a '#' that starts
 * a line; a '#' followed by any other name is kept as ordinary tokens (style
 * sheets write "#objectName"). Errors go to the error list with file, line and
 * column, and make cf_preprocess return false. */

#include "c99defs.h"
#include "dstr.h"
#include "lexer.h"

#ifdef __cplusplus
extern "C" {
#endif

enum cf_token_type {
    CFTOKEN_NONE, /* end of the list */
    CFTOKEN_NAME,
    CFTOKEN_NUM,
    CFTOKEN_SPACETAB,
    CFTOKEN_NEWLINE,
    CFTOKEN_STRING,
    CFTOKEN_OTHER,
};

struct cf_lexer;

struct cf_token {
    const struct cf_lexer *lex; /* the lexer whose text holds str */
    struct strref str;          /* the token's text (quotes included) */
    enum cf_token_type type;
    uint32_t row, column; /* from 1 */
};

struct cf_token_list {
    struct cf_token *array;
    size_t num; /* without the closing CFTOKEN_NONE token */
    size_t capacity;
};

static inline void cf_token_clear(struct cf_token *t)
{
    t->lex = NULL;
    strref_clear(&t->str);
    t->type = CFTOKEN_NONE;
    t->row = 0;
    t->column = 0;
}

static inline void cf_token_copy(struct cf_token *dst, const struct cf_token *src)
{
    *dst = *src;
}

/* True for the single punctuation character ch. */
static inline bool cf_token_is_char(const struct cf_token *t, char ch)
{
    return t->type == CFTOKEN_OTHER && t->str.len == 1 && t->str.array[0] == ch;
}

/* File name of the token's text ("" when none was given). */
EXPORT const char *cf_token_file(const struct cf_token *t);

/* ---- lexer -------------------------------------------------------------- */

struct cf_lexer {
    char *file; /* as given to cf_lexer_lex, may be null */
    char *text; /* the lexer's own copy of the text */
    struct cf_token_list tokens;
};

EXPORT void cf_lexer_init(struct cf_lexer *lex);
EXPORT void cf_lexer_free(struct cf_lexer *lex);
/* Lexes text (null counts as ""); file names the text in messages. */
EXPORT bool cf_lexer_lex(struct cf_lexer *lex, const char *text, const char *file);

/* The tokens, ending with a CFTOKEN_NONE token (never null once initialised). */
EXPORT const struct cf_token *cf_lexer_get_tokens(const struct cf_lexer *lex);

/* A quoted string token's text without its quotes, escapes resolved ("\n",
 * "\t", "\r", "\xHH", a backslash before any other character gives that
 * character), in bmalloc memory. count 0 means up to the NUL. Null when the
 * text is not a complete quoted string. */
EXPORT char *cf_literal_to_str(const char *literal, size_t count);

/* ---- preprocessor ------------------------------------------------------- */

struct cf_def {
    struct cf_token name;
    struct cf_token_list params; /* names of a function-like macro */
    struct cf_token_list tokens; /* replacement, without surrounding spaces */
    bool macro;                  /* function-like */
    bool expanding;              /* inside its own expansion */
};

struct cf_preprocessor {
    struct cf_lexer *lex;
    struct error_data *ed;

    struct cf_def *defines;
    size_t num_defines, defines_capacity;

    char **sys_include_dirs;
    size_t num_sys_include_dirs;

    /* Included files and predefined texts: their tokens stay valid as long
     * as the preprocessor lives. */
    struct cf_lexer **dependencies;
    size_t num_dependencies;

    struct cf_token_list tokens;

    /* Working state of one cf_preprocess run. */
    struct cf_pp_state *state;
};

EXPORT void cf_preprocessor_init(struct cf_preprocessor *pp);
EXPORT void cf_preprocessor_free(struct cf_preprocessor *pp);

/* Runs the directives of lex's tokens. Errors are added to ed (may be null).
 * False when an error was found; the tokens produced so far are kept. */
EXPORT bool cf_preprocess(struct cf_preprocessor *pp, struct cf_lexer *lex, struct error_data *ed);

/* Folder searched for "#include <file>". */
EXPORT void cf_preprocessor_add_sys_include_dir(struct cf_preprocessor *pp, const char *include_dir);

/* Defines NAME as the tokens of value (null or "" for an empty definition),
 * as "#define NAME value" would. False when name is not a name or value
 * spans lines. */
EXPORT bool cf_preprocessor_define(struct cf_preprocessor *pp, const char *name, const char *value);
EXPORT void cf_preprocessor_undef(struct cf_preprocessor *pp, const char *name);
EXPORT bool cf_preprocessor_is_defined(const struct cf_preprocessor *pp, const char *name);

/* The preprocessed tokens, ending with a CFTOKEN_NONE token (never null once
 * initialised). */
EXPORT const struct cf_token *cf_preprocessor_get_tokens(const struct cf_preprocessor *pp);

#ifdef __cplusplus
}
#endif
