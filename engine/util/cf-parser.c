/*
 * Implements the token-walking parser. cf_parser_parse runs the lexer, then the preprocessor over
 * the lexer's tokens, and points cur_token at the first preprocessed token that is not a space,
 * tab or line break. Every forward move goes through skip_invalid, which stops at the closing
 * CFTOKEN_NONE token because that type counts as valid; at_end treats that token, or a null
 * cur_token before any parse, as the end. The *_valid_* variants wrap the plain moves and add
 * "Unexpected EOF" errors. The *_should_be, type and name helpers return PARSE_* codes and can
 * recover by skipping ahead to a given token, recording each error at the current token's
 * position.
 */
#include "cf-parser.h"
#include "bmem.h"

/* Only spaces, tabs and line breaks are skipped; CFTOKEN_NONE is valid, so a skip always ends at
   the list's closing token. */
static inline bool is_valid_type(enum cf_token_type type)
{
    return type != CFTOKEN_SPACETAB && type != CFTOKEN_NEWLINE;
}

/* cur_token is null between init and the first parse, which is treated like the end of the file. */
static inline bool at_end(const struct cf_parser *p)
{
    return !p->cur_token || p->cur_token->type == CFTOKEN_NONE;
}

/* t must lie in a list closed by CFTOKEN_NONE; that token is the only thing that stops the loop. */
static inline struct cf_token *skip_invalid(struct cf_token *t)
{
    while (!is_valid_type(t->type))
        t++;
    return t;
}

void cf_parser_init(struct cf_parser *p)
{
    cf_lexer_init(&p->lex);
    cf_preprocessor_init(&p->pp);
    error_data_init(&p->error_list);
    p->cur_token = NULL;
}

void cf_parser_free(struct cf_parser *p)
{
    if (!p)
        return;
    cf_preprocessor_free(&p->pp);
    cf_lexer_free(&p->lex);
    error_data_free(&p->error_list);
    p->cur_token = NULL;
}

bool cf_parser_parse(struct cf_parser *p, const char *text, const char *file)
{
    bool lexed, preprocessed;

    if (!p)
        return false;
    lexed = cf_lexer_lex(&p->lex, text, file);
    if (!lexed)
        error_data_add(&p->error_list, file, 1, 1, "The text could not be read", LEX_ERROR);
    preprocessed = cf_preprocess(&p->pp, &p->lex, &p->error_list);
    /* The preprocessor's list holds at least the closing CFTOKEN_NONE, so cur_token is never null
       after a parse. */
    p->cur_token = skip_invalid(p->pp.tokens.array);
    return lexed && preprocessed;
}

void cf_adderror(struct cf_parser *p, const char *error, int level, const char *val1, const char *val2,
                 const char *val3)
{
    struct dstr msg = {0};
    const char *vals[3] = {val1, val2, val3};
    const struct cf_token *t;

    if (!p || !error)
        return;
    /* One pass, so a value holding "$2" is never replaced again. */
    for (const char *c = error; *c; c++) {
        /* One pass over the message: "Expected '$1'" with val1 "}" gives "Expected '}'"; "$2" with
           a null val2, or "$4", is copied as written. */
        if (c[0] == '$' && c[1] >= '1' && c[1] <= '3' && vals[c[1] - '1']) {
            dstr_cat(&msg, vals[c[1] - '1']);
            c++;
        } else {
            dstr_cat_ch(&msg, *c);
        }
    }

    /* Before any parse there is no token, so the lexer's file name is used with row and column 0. */
    t = p->cur_token;
    if (t)
        error_data_add(&p->error_list, cf_token_file(t), t->row, t->column, dstr_str(&msg), level);
    else
        error_data_add(&p->error_list, p->lex.file, 0, 0, dstr_str(&msg), level);
    dstr_free(&msg);
}

bool cf_next_token(struct cf_parser *p)
{
    /* At the end the parser stays on CFTOKEN_NONE and every further call returns false without
       moving. */
    if (!p || at_end(p))
        return false;
    p->cur_token = skip_invalid(p->cur_token + 1);
    return p->cur_token->type != CFTOKEN_NONE;
}

bool cf_next_valid_token(struct cf_parser *p)
{
    if (!cf_next_token(p)) {
        cf_adderror_unexpected_eof(p);
        return false;
    }
    return true;
}

bool cf_peek_token(struct cf_parser *p, struct cf_token *peek)
{
    cf_token_clear(peek);
    if (!p || at_end(p))
        return false;
    *peek = *skip_invalid(p->cur_token + 1);
    return peek->type != CFTOKEN_NONE;
}

bool cf_peek_valid_token(struct cf_parser *p, struct cf_token *peek)
{
    if (!cf_peek_token(p, peek)) {
        cf_adderror_unexpected_eof(p);
        return false;
    }
    return true;
}

bool cf_token_is(const struct cf_parser *p, const char *str)
{
    return p && !at_end(p) && strref_cmp(&p->cur_token->str, str) == 0;
}

bool cf_at_end(const struct cf_parser *p)
{
    return !p || at_end(p);
}

bool cf_go_to_token(struct cf_parser *p, const char *str1, const char *str2)
{
    /* Matching starts after the current token, which is never compared; on failure the parser is
       left on CFTOKEN_NONE. */
    while (cf_next_token(p)) {
        if (strref_cmp(&p->cur_token->str, str1) == 0)
            return true;
        if (str2 && strref_cmp(&p->cur_token->str, str2) == 0)
            return true;
    }
    return false;
}

bool cf_go_to_valid_token(struct cf_parser *p, const char *str1, const char *str2)
{
    if (!cf_go_to_token(p, str1, str2)) {
        cf_adderror_unexpected_eof(p);
        return false;
    }
    return true;
}

bool cf_go_to_token_type(struct cf_parser *p, enum cf_token_type type)
{
    if (!p || at_end(p))
        return false;
    /* Steps one token at a time without skip_invalid, so it can stop on a space, tab or line break
       token when that type is asked for. */
    while (p->cur_token->type != CFTOKEN_NONE && p->cur_token->type != type)
        p->cur_token++;
    return p->cur_token->type != CFTOKEN_NONE;
}

int cf_token_should_be(struct cf_parser *p, const char *str, const char *goto1, const char *goto2)
{
    if (!p || at_end(p))
        return PARSE_EOF;
    if (strref_cmp(&p->cur_token->str, str) == 0)
        return PARSE_SUCCESS;

    /* The error is recorded at the unexpected token before skipping; PARSE_CONTINUE then means the
       parser stands on goto1 or goto2 (or has not moved when goto1 is null), PARSE_EOF that
       neither appeared. */
    cf_adderror_expecting(p, str);
    if (goto1 && !cf_go_to_valid_token(p, goto1, goto2))
        return PARSE_EOF;
    return PARSE_CONTINUE;
}

int cf_next_token_should_be(struct cf_parser *p, const char *str, const char *goto1, const char *goto2)
{
    if (!cf_next_token(p)) {
        cf_adderror_unexpected_eof(p);
        return PARSE_EOF;
    }
    return cf_token_should_be(p, str, goto1, goto2);
}

int cf_token_is_type(struct cf_parser *p, enum cf_token_type type, const char *type_expected, const char *goto_token)
{
    if (!p || at_end(p))
        return PARSE_EOF;
    if (p->cur_token->type == type)
        return PARSE_SUCCESS;

    /* type_expected is the text put into "Expected '$1'", for example "name". */
    cf_adderror_expecting(p, type_expected);
    if (goto_token && !cf_go_to_valid_token(p, goto_token, NULL))
        return PARSE_EOF;
    return PARSE_CONTINUE;
}

int cf_get_name_ref(struct cf_parser *p, struct strref *dst, const char *name, const char *goto_token)
{
    int code = cf_token_is_type(p, CFTOKEN_NAME, name, goto_token);
    /* dst refers into the token's text without copying, so it stays valid only while the parser
       lives. */
    if (code == PARSE_SUCCESS)
        strref_copy(dst, &p->cur_token->str);
    return code;
}

int cf_next_name_ref(struct cf_parser *p, struct strref *dst, const char *name, const char *goto_token)
{
    if (!cf_next_valid_token(p))
        return PARSE_EOF;
    return cf_get_name_ref(p, dst, name, goto_token);
}

int cf_get_name(struct cf_parser *p, struct dstr *dst, const char *name, const char *goto_token)
{
    struct strref ref;
    int code = cf_get_name_ref(p, &ref, name, goto_token);
    /* dst is left untouched unless the current token is a name. */
    if (code == PARSE_SUCCESS)
        dstr_copy_strref(dst, &ref);
    return code;
}

int cf_next_name(struct cf_parser *p, struct dstr *dst, const char *name, const char *goto_token)
{
    if (!cf_next_valid_token(p))
        return PARSE_EOF;
    return cf_get_name(p, dst, name, goto_token);
}

void cf_copy_token(struct cf_parser *p, char **dst)
{
    /* *dst is freed and set to null first, so at the end of the file it ends up null. */
    bfree(*dst);
    *dst = NULL;
    if (p && !at_end(p))
        *dst = bstrdup_n(p->cur_token->str.array, p->cur_token->str.len);
}

int cf_next_token_copy(struct cf_parser *p, char **dst)
{
    if (!cf_next_valid_token(p))
        return PARSE_EOF;
    cf_copy_token(p, dst);
    return PARSE_SUCCESS;
}

int cf_pass_pair(struct cf_parser *p, char in, char out)
{
    /* depth counts nested in characters still open. For "( a ( b ) c )" from the first "(": the
       inner "(" makes depth 1, the first ")" brings it back to 0, and the last ")" at depth 0
       returns PARSE_SUCCESS with the parser on it. */
    size_t depth = 0;

    if (!p || at_end(p))
        return PARSE_EOF;
    if (!cf_token_is_char(p->cur_token, in))
        return PARSE_CONTINUE;

    /* Iterative, so deeply nested groups cannot exhaust the stack. */
    while (cf_next_token(p)) {
        if (cf_token_is_char(p->cur_token, in)) {
            depth++;
        } else if (cf_token_is_char(p->cur_token, out)) {
            if (!depth)
                return PARSE_SUCCESS;
            depth--;
        }
    }
    /* The list ended before the matching out; the parser now stands on CFTOKEN_NONE. */
    return PARSE_EOF;
}
