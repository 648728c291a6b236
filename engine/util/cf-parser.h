#pragma once

/* Walking the preprocessed tokens of a configuration file.
 *
 * cf_parser_parse lexes and preprocesses a text and puts the parser on its
 * first token that is not a space, tab or line break ("valid" token). The
 * walking functions only ever stop on valid tokens or on the closing
 * CFTOKEN_NONE token (end of file), where they stay. Errors recorded with
 * cf_adderror carry the file, line and column of the current token.
 *
 * The int results are PARSE_* codes: PARSE_SUCCESS when the expected thing
 * was there; PARSE_CONTINUE when it was not but the parser could go on
 * (the error is recorded); PARSE_EOF when the file ended. */

#include "cf-lexer.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PARSE_SUCCESS 0
#define PARSE_CONTINUE -1
#define PARSE_BREAK -2
#define PARSE_UNEXPECTED_CONTINUE -3
#define PARSE_UNEXPECTED_BREAK -4
#define PARSE_EOF -5

struct cf_parser {
    struct cf_lexer lex;
    struct cf_preprocessor pp;
    struct error_data error_list;
    struct cf_token *cur_token;
};

EXPORT void cf_parser_init(struct cf_parser *p);
EXPORT void cf_parser_free(struct cf_parser *p);
/* Lexes and preprocesses text; false when either found an error (the tokens
 * produced are still walked). */
EXPORT bool cf_parser_parse(struct cf_parser *p, const char *text, const char *file);

/* Records an error at the current token; "$1", "$2" and "$3" in the message
 * are replaced by val1, val2 and val3. Level LEX_ERROR or LEX_WARNING. */
EXPORT void cf_adderror(struct cf_parser *p, const char *error, int level, const char *val1, const char *val2,
                        const char *val3);

static inline void cf_adderror_expecting(struct cf_parser *p, const char *expected)
{
    cf_adderror(p, "Expected '$1'", LEX_ERROR, expected, NULL, NULL);
}

static inline void cf_adderror_unexpected_eof(struct cf_parser *p)
{
    cf_adderror(p, "Unexpected EOF", LEX_ERROR, NULL, NULL, NULL);
}

static inline void cf_adderror_syntax_error(struct cf_parser *p)
{
    cf_adderror(p, "Syntax error", LEX_ERROR, NULL, NULL, NULL);
}

/* Moves to the next valid token; false at the end of the file. */
EXPORT bool cf_next_token(struct cf_parser *p);
/* The same, recording "Unexpected EOF" at the end. */
EXPORT bool cf_next_valid_token(struct cf_parser *p);
/* The valid token after the current one, without moving; false (and a
 * CFTOKEN_NONE peek) at the end. */
EXPORT bool cf_peek_token(struct cf_parser *p, struct cf_token *peek);
EXPORT bool cf_peek_valid_token(struct cf_parser *p, struct cf_token *peek);

/* True when the current token's text is str. */
EXPORT bool cf_token_is(const struct cf_parser *p, const char *str);
/* True at the end of the file. */
EXPORT bool cf_at_end(const struct cf_parser *p);

/* Moves forward (starting after the current token) to the next token that
 * is str1 or str2 (str2 may be null); false at the end of the file. */
EXPORT bool cf_go_to_token(struct cf_parser *p, const char *str1, const char *str2);
/* The same, recording "Unexpected EOF" at the end. */
EXPORT bool cf_go_to_valid_token(struct cf_parser *p, const char *str1, const char *str2);
/* Moves forward to the next token of the type (the current one counts). */
EXPORT bool cf_go_to_token_type(struct cf_parser *p, enum cf_token_type type);

/* The current token must be str. Otherwise "Expected 'str'" is recorded
 * and, when goto1 is given, the parser moves on to goto1 or goto2. */
EXPORT int cf_token_should_be(struct cf_parser *p, const char *str, const char *goto1, const char *goto2);
/* Moves to the next token, which must be str (as cf_token_should_be). */
EXPORT int cf_next_token_should_be(struct cf_parser *p, const char *str, const char *goto1, const char *goto2);

/* The current token must be of the type; "Expected '$1'" names
 * type_expected otherwise (and the parser moves on to goto_token if given). */
EXPORT int cf_token_is_type(struct cf_parser *p, enum cf_token_type type, const char *type_expected,
                            const char *goto_token);

/* The current (get) or next (next) token must be a name; its text goes to
 * dst. name names what was expected in the error. */
EXPORT int cf_get_name(struct cf_parser *p, struct dstr *dst, const char *name, const char *goto_token);
EXPORT int cf_next_name(struct cf_parser *p, struct dstr *dst, const char *name, const char *goto_token);
EXPORT int cf_get_name_ref(struct cf_parser *p, struct strref *dst, const char *name, const char *goto_token);
EXPORT int cf_next_name_ref(struct cf_parser *p, struct strref *dst, const char *name, const char *goto_token);

/* The current token's text in bmalloc memory (*dst is freed first). */
EXPORT void cf_copy_token(struct cf_parser *p, char **dst);
/* Moves to the next token and copies it; PARSE_EOF at the end. */
EXPORT int cf_next_token_copy(struct cf_parser *p, char **dst);

/* With the parser on the opening character in, skips the whole group up to
 * its matching out (nested groups included) and stays on out. PARSE_EOF
 * when the group never closes; PARSE_CONTINUE without moving when the
 * current token is not in. */
EXPORT int cf_pass_pair(struct cf_parser *p, char in, char out);

#ifdef __cplusplus
}
#endif
