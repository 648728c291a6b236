/*
 * Implements the shared error list and the basic lexer. The error list is a growable array whose
 * message and file strings are copies owned by the list and released by error_data_free. The lexer
 * owns one copy of its text, and lexer_getbasetoken moves offset through it, returning spans into
 * that copy. Tokens therefore stay valid only until lexer_free or the next lexer_start.
 * lexer_getstroffset turns a token's pointer back into a line and column.
 */
#include "lexer.h"
#include "bmem.h"
#include "utf8.h"

/* ---- error list --------------------------------------------------------- */

void error_data_free(struct error_data *data)
{
    for (size_t i = 0; i < data->num; i++) {
        bfree(data->errors[i].error);
        bfree(data->errors[i].file);
    }
    bfree(data->errors);
    /* Resetting after the frees leaves the list empty and ready for reuse. */
    error_data_init(data);
}

void error_data_add(struct error_data *ed, const char *file, uint32_t row, uint32_t column, const char *msg, int level)
{
    struct error_item *item;

    if (!ed)
        return;
    if (ed->num == ed->capacity) {
        /* Capacity goes 8, 16, 32 and so on, so the array is reallocated only when it is full. */
        ed->capacity = ed->capacity ? ed->capacity * 2 : 8;
        ed->errors = (struct error_item *)brealloc(ed->errors, ed->capacity * sizeof(struct error_item));
    }
    item = &ed->errors[ed->num++];
    item->error = bstrdup(msg ? msg : "");
    item->file = bstrdup(file);
    item->row = row;
    item->column = column;
    item->level = level;
}

const struct error_item *error_data_item(const struct error_data *ed, size_t idx)
{
    return ed && idx < ed->num ? &ed->errors[idx] : NULL;
}

char *error_data_buildstring(const struct error_data *ed)
{
    struct dstr out = {0};

    if (!ed)
        return NULL;
    for (size_t i = 0; i < ed->num; i++) {
        const struct error_item *item = &ed->errors[i];
        dstr_catf(&out, "%s (%u, %u): %s: %s\n", item->file ? item->file : "(unknown)", item->row, item->column,
                  item->level == LEX_ERROR ? "error" : "warning", item->error);
    }
    /* With no items out.array is still null, which is the empty result; otherwise the caller frees
       the text with bfree. */
    return out.array;
}

bool error_data_has_errors(const struct error_data *ed)
{
    for (size_t i = 0; ed && i < ed->num; i++) {
        if (ed->errors[i].level == LEX_ERROR)
            return true;
    }
    return false;
}

/* ---- basic lexer -------------------------------------------------------- */

void lexer_free(struct lexer *lex)
{
    bfree(lex->text);
    lexer_init(lex);
}

void lexer_start(struct lexer *lex, const char *text)
{
    lexer_start_move(lex, bstrdup(text ? text : ""));
}

void lexer_start_move(struct lexer *lex, char *text)
{
    /* Any earlier text is freed first, so tokens taken from it dangle after a restart. */
    lexer_free(lex);
    lex->text = text;
    lex->offset = text;
}

void lexer_reset(struct lexer *lex)
{
    lex->offset = lex->text;
}

static inline bool is_alpha_char(char ch)
{
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_';
}

static inline bool is_digit_char(char ch)
{
    return ch >= '0' && ch <= '9';
}

static enum base_token_type char_type(char ch)
{
    if (is_alpha_char(ch))
        return BASETOKEN_ALPHA;
    if (is_digit_char(ch))
        return BASETOKEN_DIGIT;
    if (is_whitespace(ch))
        return BASETOKEN_WHITESPACE;
    return BASETOKEN_OTHER;
}

bool lexer_getbasetoken(struct lexer *lex, struct base_token *token, enum ignore_whitespace whitespace_mode)
{
    const char *start;
    enum base_token_type type;
    bool passed_whitespace = false;

    base_token_clear(token);
    if (!lex || !lex->offset)
        return false;

    for (;;) {
        if (!*lex->offset)
            return false;

        start = lex->offset;
        type = char_type(*start);
        if (type == BASETOKEN_OTHER) {
            /* A whole UTF-8 sequence is one character; a stray byte is one
             * of its own. The check stops at the NUL, so 4 is safe. */
            size_t len = utf8_sequence_len(start, 4);
            /* A byte that starts no valid sequence is returned on its own, so the lexer always
               advances and never stalls. */
            lex->offset += len ? len : 1;
        } else {
            while (*lex->offset && char_type(*lex->offset) == type)
                lex->offset++;
        }

        /* A skipped run sets passed_whitespace and the loop fetches the next token; reaching the
           end after whitespace still returns false. */
        if (type == BASETOKEN_WHITESPACE && whitespace_mode != PARSE_WHITESPACE) {
            passed_whitespace = true;
            continue;
        }
        break;
    }

    strref_set(&token->text, start, (size_t)(lex->offset - start));
    token->type = type;
    token->passed_whitespace = passed_whitespace;
    return true;
}

void lexer_getstroffset(const struct lexer *lex, const char *str, uint32_t *row, uint32_t *col)
{
    uint32_t cur_row = 1, cur_col = 1;
    const char *text = lex ? lex->text : NULL;

    if (text && str >= text) {
        for (; *text && text < str; text++) {
            if (is_newline(*text)) {
                /* A CR LF or LF CR pair is one break; its second byte is consumed only when it
                   lies before str. Example: in "a\r\nb" the 'b' is row 2, column 1. */
                if (is_newline_pair(text[0], text[1]) && text + 1 < str)
                    text++;
                cur_row++;
                cur_col = 1;
            } else {
                cur_col++;
            }
        }
    }
    if (row)
        *row = cur_row;
    if (col)
        *col = cur_col;
}
