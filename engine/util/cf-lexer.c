/*
 * Turns UTF-8 source text into a flat token array and runs a small C-like preprocessor over it.
 * cf_lexer_lex copies the text, validates it and splits it into tokens that point into that copy.
 * Every token list ends in a CFTOKEN_NONE token, so the walkers loop without counts. cf_preprocess
 * walks one lexer's tokens, runs #include, #define, #undef and #ifdef/#ifndef/#else/#endif lines,
 * expands macros and writes the result into the preprocessor's own list, using a cf_pp_state that
 * lives only for that run. Included files and predefined names get their own lexers, which are
 * kept in the dependency list because definitions and output tokens point into their text.
 */
#include "cf-lexer.h"
#include "base.h"
#include "bmem.h"
#include "platform.h"
#include "utf8.h"

/* Room for an absolute path. */
#define PATH_SIZE 4096

/* Bounds that keep hostile input from exhausting the stack or memory. */
#define MAX_INCLUDE_DEPTH 16
/* Caps nested expansions, counting both argument and body rescans; past it the use is reported and
   only its name token is skipped. */
#define MAX_EXPAND_DEPTH 200
/* Caps the tokens emitted while any expansion runs; reaching it sets too_large, which stops every
   walker of the run. */
#define MAX_EXPANDED_TOKENS ((size_t)4 * 1024 * 1024)

/* Returned for lexers and preprocessors that hold no tokens yet, so callers always get a list that
   ends in CFTOKEN_NONE. */
static const struct cf_token end_token = {NULL, {NULL, 0}, CFTOKEN_NONE, 0, 0};

const char *cf_token_file(const struct cf_token *t)
{
    /* Tokens from cf_preprocessor_define come from a lexer with no file, and those also yield an
       empty string here. */
    return t && t->lex && t->lex->file ? t->lex->file : "";
}

/* ---- token lists -------------------------------------------------------- */

static void token_list_reserve(struct cf_token_list *list, size_t count)
{
    if (count <= list->capacity)
        return;
    /* Capacity starts at 64 and doubles, or jumps straight to count when doubling is not enough:
       at capacity 64, a request for 65 gives 128 and a request for 300 gives 300. */
    size_t cap = list->capacity ? list->capacity * 2 : 64;
    if (cap < count)
        cap = count;
    list->array = (struct cf_token *)brealloc(list->array, cap * sizeof(struct cf_token));
    list->capacity = cap;
}

static void token_list_push(struct cf_token_list *list, const struct cf_token *t)
{
    /* One slot more for the closing CFTOKEN_NONE token. */
    token_list_reserve(list, list->num + 2);
    list->array[list->num++] = *t;
}

/* Writes the closing CFTOKEN_NONE token after the last one. */
static void token_list_close(struct cf_token_list *list, const struct cf_lexer *lex, uint32_t row, uint32_t column)
{
    struct cf_token *end;
    /* num is left unchanged: the end token sits just past the counted tokens and a later push
       overwrites it, so a list must be closed again after its last push. */
    token_list_reserve(list, list->num + 1);
    end = &list->array[list->num];
    cf_token_clear(end);
    end->lex = lex;
    end->row = row;
    end->column = column;
    /* The end token's text is an empty reference at the lexer text's closing NUL, so it still has
       a position inside that text. */
    if (lex && lex->text)
        strref_set(&end->str, lex->text + strlen(lex->text), 0);
}

static void token_list_free(struct cf_token_list *list)
{
    bfree(list->array);
    list->array = NULL;
    list->num = 0;
    list->capacity = 0;
}

/* ---- lexer -------------------------------------------------------------- */

void cf_lexer_init(struct cf_lexer *lex)
{
    lex->file = NULL;
    lex->text = NULL;
    lex->tokens.array = NULL;
    lex->tokens.num = 0;
    lex->tokens.capacity = 0;
}

void cf_lexer_free(struct cf_lexer *lex)
{
    if (!lex)
        return;
    bfree(lex->file);
    bfree(lex->text);
    token_list_free(&lex->tokens);
    /* Resetting after freeing lets the same lexer be freed again or lexed again. */
    cf_lexer_init(lex);
}

const struct cf_token *cf_lexer_get_tokens(const struct cf_lexer *lex)
{
    return lex && lex->tokens.array ? lex->tokens.array : &end_token;
}

static inline bool is_name_start(char ch)
{
    /* Bytes of 0x80 and above count as name characters, so multi-byte UTF-8 letters, validated
       earlier by cf_lexer_lex, lex as parts of names. */
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_' || (unsigned char)ch >= 0x80;
}

static inline bool is_digit(char ch)
{
    return ch >= '0' && ch <= '9';
}

static inline bool is_name_char(char ch)
{
    return is_name_start(ch) || is_digit(ch);
}

/* Scanning cursor; column counts bytes rather than characters, and only the first fault is kept,
   so the log names the earliest problem. */
struct lex_pos {
    const char *p;
    uint32_t row, column;
    const char *fault; /* first fault found, for the log line */
    uint32_t fault_row;
};

static void lex_fault(struct lex_pos *pos, const char *what, uint32_t row)
{
    if (!pos->fault) {
        pos->fault = what;
        pos->fault_row = row;
    }
}

static void advance_bytes(struct lex_pos *pos, size_t count)
{
    pos->p += count;
    pos->column += (uint32_t)count;
}

static void advance_newline(struct lex_pos *pos)
{
    /* A two-byte line-break pair counts as one line: both bytes are skipped and the row goes up
       once. */
    pos->p += is_newline_pair(pos->p[0], pos->p[1]) ? 2 : 1;
    pos->row++;
    pos->column = 1;
}

/* A run of spaces, tabs, comments and escaped line breaks. */
static bool lex_spacing(struct lex_pos *pos)
{
    /* Returns whether anything was consumed. A bare line break is never part of a run, so it
       always becomes its own CFTOKEN_NEWLINE token. */
    bool any = false;

    for (;;) {
        const char *p = pos->p;
        if (*p == ' ' || *p == '\t' || *p == '\v' || *p == '\f') {
            advance_bytes(pos, 1);
        } else if (*p == '\\' && is_newline(p[1])) {
            /* A backslash before a line break joins the two lines: both are absorbed into the
               spacing, and the row still advances so later positions stay right. */
            advance_bytes(pos, 1);
            advance_newline(pos);
        } else if (p[0] == '/' && p[1] == '/') {
            /* A line comment stops before its line break, so the break still yields a newline
               token and still ends a directive line. */
            while (*pos->p && !is_newline(*pos->p))
                advance_bytes(pos, 1);
        } else if (p[0] == '/' && p[1] == '*') {
            uint32_t start_row = pos->row;
            advance_bytes(pos, 2);
            for (;;) {
                if (!*pos->p) {
                    /* An unclosed block comment swallows the rest of the text, and the fault names
                       the row where the comment began. */
                    lex_fault(pos, "unterminated comment", start_row);
                    break;
                }
                if (pos->p[0] == '*' && pos->p[1] == '/') {
                    advance_bytes(pos, 2);
                    break;
                }
                if (is_newline(*pos->p))
                    advance_newline(pos);
                else
                    advance_bytes(pos, 1);
            }
        } else {
            return any;
        }
        any = true;
    }
}

static void lex_number(struct lex_pos *pos)
{
    const char *start = pos->p;
    /* Numbers are lexed loosely: any name character or dot continues one, so 12abc and 1.2.3 each
       make a single CFTOKEN_NUM. */
    bool hex = start[0] == '0' && (start[1] == 'x' || start[1] == 'X');

    advance_bytes(pos, 1);
    for (;;) {
        char ch = *pos->p;
        if (is_name_char(ch) || ch == '.') {
            advance_bytes(pos, 1);
        } else if ((ch == '+' || ch == '-') && !hex && (pos->p[-1] == 'e' || pos->p[-1] == 'E') &&
                   is_digit(pos->p[1])) {
            /* A sign continues the number only right after e or E, before a digit and outside hex:
               1e-5 is one token, while 0x1e-5 splits into 0x1e, - and 5. */
            advance_bytes(pos, 1); /* exponent sign */
        } else {
            break;
        }
    }
}

static void lex_string(struct lex_pos *pos)
{
    const char quote = *pos->p;
    uint32_t row = pos->row;

    advance_bytes(pos, 1);
    /* Strings never span lines. A backslash skips the byte after it, so an escaped quote does not
       end the string, but it skips nothing when a line break or the end follows. */
    while (*pos->p && *pos->p != quote && !is_newline(*pos->p)) {
        if (*pos->p == '\\' && pos->p[1] && !is_newline(pos->p[1]))
            advance_bytes(pos, 2);
        else
            advance_bytes(pos, 1);
    }
    /* An unclosed string still becomes a token that reaches the line break or the end; only the
       fault marks it. */
    if (*pos->p == quote)
        advance_bytes(pos, 1);
    else
        lex_fault(pos, "unterminated string", row);
}

/* Turns a byte offset into a 1-based row for the invalid UTF-8 warning by counting line breaks
   before the offset, with a pair counted once; for text a, line feed, b and offset 2 the row is 2. */
static void line_of_offset(const char *text, size_t offset, uint32_t *row)
{
    *row = 1;
    for (size_t i = 0; i < offset; i++) {
        if (is_newline(text[i])) {
            if (is_newline_pair(text[i], text[i + 1]) && i + 1 < offset)
                i++;
            (*row)++;
        }
    }
}

bool cf_lexer_lex(struct cf_lexer *lex, const char *text, const char *file)
{
    struct lex_pos pos;
    size_t len, bad = 0;

    if (!lex) {
        blog(LOG_WARNING, "%s: null '%s' parameter", __func__, "lex");
        return false;
    }
    /* Everything from an earlier lex is freed first, so a lexer can be reused; a null text lexes
       as empty. */
    cf_lexer_free(lex);
    if (!text)
        text = "";
    len = strlen(text);
    lex->file = bstrdup(file);
    /* Tokens point into this private copy, not into the caller's text. */
    lex->text = (char *)bmemdup(text, len + 1);

    if (!utf8_valid(text, len, &bad)) {
        uint32_t row;
        line_of_offset(text, bad, &row);
        blog(LOG_WARNING, "cf_lexer_lex: invalid UTF-8 in '%s' at line %u", file ? file : "(text)", row);
        /* On invalid UTF-8 no token is made, but the list is still closed, so cf_lexer_get_tokens
           yields only the end token. */
        token_list_close(&lex->tokens, lex, 1, 1);
        return false;
    }

    pos.p = lex->text;
    pos.row = 1;
    pos.column = 1;
    pos.fault = NULL;
    pos.fault_row = 0;

    while (*pos.p) {
        struct cf_token token;
        const char *start = pos.p;
        char ch = *start;

        token.lex = lex;
        token.row = pos.row;
        token.column = pos.column;

        /* Each branch advances at least one byte, so the loop always reaches the NUL. */
        if (is_newline(ch)) {
            advance_newline(&pos);
            token.type = CFTOKEN_NEWLINE;
        } else if (lex_spacing(&pos)) {
            token.type = CFTOKEN_SPACETAB;
        } else if (is_name_start(ch)) {
            while (is_name_char(*pos.p))
                advance_bytes(&pos, 1);
            token.type = CFTOKEN_NAME;
        } else if (is_digit(ch) || (ch == '.' && is_digit(start[1]))) {
            lex_number(&pos);
            token.type = CFTOKEN_NUM;
        } else if (ch == '"' || ch == '\'') {
            lex_string(&pos);
            token.type = CFTOKEN_STRING;
        } else {
            /* Any other byte, such as an operator or #, becomes a one-byte token, so == makes two
               tokens. */
            advance_bytes(&pos, 1);
            token.type = CFTOKEN_OTHER;
        }

        strref_set(&token.str, start, (size_t)(pos.p - start));
        token_list_push(&lex->tokens, &token);
    }
    token_list_close(&lex->tokens, lex, pos.row, pos.column);

    /* Faults do not stop lexing: the whole list is built and closed, and only the result and the
       log line report the first fault. */
    if (pos.fault) {
        blog(LOG_WARNING, "cf_lexer_lex: %s in '%s' at line %u", pos.fault, file ? file : "(text)", pos.fault_row);
        return false;
    }
    return true;
}

/* ---- literals ----------------------------------------------------------- */

static int hex_value(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}

char *cf_literal_to_str(const char *literal, size_t count)
{
    char *out, *dst;

    if (!literal)
        return NULL;
    if (!count)
        count = strlen(literal);
    /* The literal must be at least two bytes and must start and end with the same quote character,
       otherwise NULL is returned. */
    if (count < 2 || (literal[0] != '"' && literal[0] != '\'') || literal[count - 1] != literal[0])
        return NULL;

    /* Escapes never lengthen the text, so the count - 2 content bytes plus a NUL always fit; a
       five-byte literal holding a, backslash and n between quotes yields a and a line feed. */
    out = dst = (char *)bmalloc(count - 1);
    for (size_t i = 1; i < count - 1; i++) {
        char ch = literal[i];
        /* A backslash that is the last byte before the closing quote is copied as is. */
        if (ch != '\\' || i + 1 >= count - 1) {
            *dst++ = ch;
            continue;
        }
        ch = literal[++i];
        switch (ch) {
        case 'n':
            *dst++ = '\n';
            break;
        case 't':
            *dst++ = '\t';
            break;
        case 'r':
            *dst++ = '\r';
            break;
        case '0':
            /* A NUL would end the text early: keep it visible instead. */
            *dst++ = '\\';
            *dst++ = '0';
            break;
        case 'x': {
            /* \x takes exactly two hex digits: x41 gives the byte 0x41, while x00, or x followed
               by a non-hex byte, writes just x and leaves what follows to be copied as plain text. */
            int hi = i + 1 < count - 1 ? hex_value(literal[i + 1]) : -1;
            int lo = i + 2 < count - 1 ? hex_value(literal[i + 2]) : -1;
            if (hi >= 0 && lo >= 0 && (hi || lo)) {
                *dst++ = (char)(hi * 16 + lo);
                i += 2;
            } else {
                *dst++ = 'x';
            }
            break;
        }
        default: /* \\ \" \' and anything else: the character itself */
            *dst++ = ch;
        }
    }
    *dst = 0;
    return out;
}

/* ---- preprocessor ------------------------------------------------------- */

struct cf_pp_cond {
    struct cf_token where;
    bool parent_active;
    bool taken;
    bool active;
    bool has_else;
};

/* State of one cf_preprocess or cf_preprocessor_define call, kept on that call's stack and reached
   through pp->state; definitions and dependencies outlive it in pp. */
struct cf_pp_state {
    struct cf_pp_cond *conds;
    size_t num_conds, conds_capacity;
    int include_depth;
    int expand_depth;
    /* Counts the tokens emitted while expand_depth is above zero, over the whole run. */
    size_t expanded_tokens;
    bool too_large;
    bool failed;
    struct cf_token_list *out; /* where tokens are emitted */
    /* Collects errors when the caller passed no error_data; the list is freed at the end of the
       run, so only failed reports them. */
    struct error_data local_errors;
};

void cf_preprocessor_init(struct cf_preprocessor *pp)
{
    memset(pp, 0, sizeof(*pp));
}

static void def_free(struct cf_def *def)
{
    token_list_free(&def->params);
    token_list_free(&def->tokens);
}

void cf_preprocessor_free(struct cf_preprocessor *pp)
{
    if (!pp)
        return;
    for (size_t i = 0; i < pp->num_defines; i++)
        def_free(&pp->defines[i]);
    bfree(pp->defines);
    for (size_t i = 0; i < pp->num_sys_include_dirs; i++)
        bfree(pp->sys_include_dirs[i]);
    bfree(pp->sys_include_dirs);
    for (size_t i = 0; i < pp->num_dependencies; i++) {
        /* Each dependency lexer owns the text that definitions and output tokens point into, so no
           such token may be used after this loop. */
        cf_lexer_free(pp->dependencies[i]);
        bfree(pp->dependencies[i]);
    }
    bfree(pp->dependencies);
    token_list_free(&pp->tokens);
    cf_preprocessor_init(pp);
}

const struct cf_token *cf_preprocessor_get_tokens(const struct cf_preprocessor *pp)
{
    return pp && pp->tokens.array ? pp->tokens.array : &end_token;
}

void cf_preprocessor_add_sys_include_dir(struct cf_preprocessor *pp, const char *include_dir)
{
    if (!pp || !include_dir)
        return;
    pp->sys_include_dirs = (char **)brealloc(pp->sys_include_dirs, (pp->num_sys_include_dirs + 1) * sizeof(char *));
    pp->sys_include_dirs[pp->num_sys_include_dirs++] = bstrdup(include_dir);
}

static void pp_error(struct cf_preprocessor *pp, const struct cf_token *where, const char *format, const char *val)
{
    /* Errors go to the caller's list when there is one and otherwise to the run's private list;
       either way the run is marked failed, and $1 in format is replaced by val. */
    struct error_data *ed = pp->ed ? pp->ed : &pp->state->local_errors;
    struct dstr msg = {0};
    struct dstr value = {0};

    if (val)
        dstr_copy(&value, val);
    dstr_copy(&msg, format);
    dstr_replace(&msg, "$1", dstr_str(&value));
    error_data_add(ed, cf_token_file(where), where->row, where->column, dstr_str(&msg), LEX_ERROR);
    dstr_free(&msg);
    dstr_free(&value);
    pp->state->failed = true;
}

static void pp_error_token(struct cf_preprocessor *pp, const struct cf_token *where, const char *format,
                           const struct cf_token *val)
{
    struct dstr text = {0};
    dstr_copy_strref(&text, &val->str);
    pp_error(pp, where, format, dstr_str(&text));
    dstr_free(&text);
}

static struct cf_def *find_def(const struct cf_preprocessor *pp, const struct strref *name)
{
    /* Linear search by exact byte comparison; add_def keeps names unique, so the first match is
       the only one. */
    for (size_t i = 0; i < pp->num_defines; i++) {
        const struct strref *def_name = &pp->defines[i].name.str;
        if (def_name->len == name->len && memcmp(def_name->array, name->array, name->len) == 0)
            return &pp->defines[i];
    }
    return NULL;
}

static void remove_def_at(struct cf_preprocessor *pp, size_t idx)
{
    def_free(&pp->defines[idx]);
    /* Shifting down keeps the others in order but moves them, which makes any pointer into the
       table stale. pp_expand holds a def pointer only while expanding, and expansion never runs
       directives, so the table cannot change under it. */
    memmove(&pp->defines[idx], &pp->defines[idx + 1], (pp->num_defines - idx - 1) * sizeof(struct cf_def));
    pp->num_defines--;
}

static void remove_def(struct cf_preprocessor *pp, const struct strref *name)
{
    struct cf_def *def = find_def(pp, name);
    if (def)
        remove_def_at(pp, (size_t)(def - pp->defines));
}

static void add_def(struct cf_preprocessor *pp, struct cf_def *def)
{
    /* A redefinition replaces the older entry and frees its lists instead of adding a second
       entry. */
    remove_def(pp, &def->name.str);
    if (pp->num_defines == pp->defines_capacity) {
        pp->defines_capacity = pp->defines_capacity ? pp->defines_capacity * 2 : 16;
        pp->defines = (struct cf_def *)brealloc(pp->defines, pp->defines_capacity * sizeof(struct cf_def));
    }
    /* The table takes over def's lists, so the caller must not free them. */
    pp->defines[pp->num_defines++] = *def;
}

static inline const struct cf_token *skip_spacetab(const struct cf_token *t)
{
    while (t->type == CFTOKEN_SPACETAB)
        t++;
    return t;
}

static inline const struct cf_token *skip_space_and_lines(const struct cf_token *t)
{
    while (t->type == CFTOKEN_SPACETAB || t->type == CFTOKEN_NEWLINE)
        t++;
    return t;
}

static inline bool pp_active(const struct cf_preprocessor *pp)
{
    const struct cf_pp_state *state = pp->state;
    /* With no open block, text is active; otherwise the innermost block decides, and its active
       flag already includes its parents. */
    return !state->num_conds || state->conds[state->num_conds - 1].active;
}

static void pp_emit(struct cf_preprocessor *pp, const struct cf_token *t)
{
    struct cf_pp_state *state = pp->state;
    if (state->too_large)
        return;
    /* Only tokens produced by expansion count, not those taken straight from a file. */
    if (state->expand_depth > 0 && ++state->expanded_tokens > MAX_EXPANDED_TOKENS) {
        state->too_large = true;
        pp_error(pp, t, "Macro expansion is too large", NULL);
        return;
    }
    token_list_push(state->out, t);
}

/* "#define NAME[(params)] tokens" over [t, end). */
static void pp_define(struct cf_preprocessor *pp, const struct cf_token *where, const struct cf_token *t,
                      const struct cf_token *end)
{
    struct cf_def def;

    /* Zeroing makes the empty lists safe to free on every error path. */
    memset(&def, 0, sizeof(def));
    t = skip_spacetab(t);
    if (t >= end || t->type != CFTOKEN_NAME) {
        pp_error(pp, where, "Expected a name after #define", NULL);
        return;
    }
    def.name = *t++;

    /* The parenthesis must touch the name: #define F(x) x makes a function-like macro, while
       #define F (x) x makes an object-like one whose body is (x) x. */
    if (t < end && cf_token_is_char(t, '(')) {
        def.macro = true;
        t++;
        for (;;) {
            t = skip_spacetab(t);
            /* An empty list is accepted only right after the opening parenthesis, so F() takes no
               parameters, while a trailing comma, as in F(a,), is an error. */
            if (t < end && cf_token_is_char(t, ')') && !def.params.num) {
                t++;
                break;
            }
            if (t >= end || t->type != CFTOKEN_NAME) {
                pp_error_token(pp, where, "Invalid parameter list of macro '$1'", &def.name);
                def_free(&def);
                return;
            }
            token_list_push(&def.params, t);
            t = skip_spacetab(t + 1);
            if (t < end && cf_token_is_char(t, ',')) {
                t++;
                continue;
            }
            if (t < end && cf_token_is_char(t, ')')) {
                t++;
                break;
            }
            pp_error_token(pp, where, "Invalid parameter list of macro '$1'", &def.name);
            def_free(&def);
            return;
        }
    }

    t = skip_spacetab(t);
    /* Trailing spaces and tabs are trimmed from the body; leading ones were skipped above. */
    while (end > t && end[-1].type == CFTOKEN_SPACETAB)
        end--;
    for (; t < end; t++)
        token_list_push(&def.tokens, t);
    /* Both lists are closed, so each ends in CFTOKEN_NONE even when empty. */
    token_list_close(&def.tokens, def.name.lex, def.name.row, def.name.column);
    token_list_close(&def.params, def.name.lex, def.name.row, def.name.column);
    add_def(pp, &def);
}

static void pp_expand_list(struct cf_preprocessor *pp, const struct cf_token *t);

struct macro_arg {
    const struct cf_token *begin, *end;
};

/* Expands the use of def at name; returns the token after the use. */
static const struct cf_token *pp_expand(struct cf_preprocessor *pp, struct cf_def *def, const struct cf_token *name)
{
    struct cf_pp_state *state = pp->state;
    const struct cf_token *next = name + 1;
    struct cf_token_list body = {0};

    /* Past the limit only the name is dropped, and the arguments after it are then handled as
       ordinary tokens. */
    if (state->expand_depth >= MAX_EXPAND_DEPTH) {
        pp_error_token(pp, name, "Macro '$1' is nested too deeply", name);
        return next;
    }

    if (def->macro) {
        /* Arguments may begin after spaces and line breaks, so a use can span lines. */
        const struct cf_token *t = skip_space_and_lines(next);
        struct macro_arg *args = NULL;
        size_t num_args = 0, depth = 0;
        const struct cf_token *arg_start;

        if (!cf_token_is_char(t, '(')) {
            /* A function-like macro's name without arguments stays a name. */
            pp_emit(pp, name);
            return next;
        }
        arg_start = ++t;
        for (;; t++) {
            if (t->type == CFTOKEN_NONE) {
                pp_error_token(pp, name, "Unexpected end of file in the arguments of macro '$1'", name);
                bfree(args);
                /* Returning the end token stops every caller's loop there. */
                return t;
            }
            /* Commas and closing parentheses split arguments only at depth zero, so F(a, (b, c))
               has the two arguments a and (b, c). */
            if (cf_token_is_char(t, '(')) {
                depth++;
            } else if ((cf_token_is_char(t, ',') && !depth) || (cf_token_is_char(t, ')') && !depth)) {
                args = (struct macro_arg *)brealloc(args, (num_args + 1) * sizeof(struct macro_arg));
                args[num_args].begin = arg_start;
                args[num_args].end = t;
                num_args++;
                arg_start = t + 1;
                if (cf_token_is_char(t, ')'))
                    break;
            } else if (cf_token_is_char(t, ')')) {
                depth--;
            }
        }
        next = t + 1;

        /* "NAME()" passes no argument to a macro without parameters. */
        if (num_args == 1 && def->params.num == 0 && skip_space_and_lines(args[0].begin) == args[0].end)
            num_args = 0;
        /* Counts must match exactly; on a mismatch the whole use, up to its closing parenthesis,
           is dropped. */
        if (num_args != def->params.num) {
            pp_error_token(pp, name, "Wrong number of arguments for macro '$1'", name);
            bfree(args);
            return next;
        }

        /* Arguments are expanded on their own first, as in C, so a use of
         * the macro inside its own argument expands too. */
        struct cf_token_list *expanded = (struct cf_token_list *)bzalloc(num_args * sizeof(struct cf_token_list) + 1);
        for (size_t i = 0; i < num_args; i++) {
            struct cf_token_list raw = {0};
            const struct cf_token *a = skip_space_and_lines(args[i].begin);
            const struct cf_token *a_end = args[i].end;
            /* Each argument is trimmed of spaces and line breaks at both ends and copied into its
               own closed list before it expands. */
            while (a_end > a && (a_end[-1].type == CFTOKEN_SPACETAB || a_end[-1].type == CFTOKEN_NEWLINE))
                a_end--;
            for (; a < a_end; a++)
                token_list_push(&raw, a);
            token_list_close(&raw, name->lex, name->row, name->column);

            /* Output goes into expanded[i] while the argument expands and is restored afterwards,
               so nothing reaches the real output yet. */
            struct cf_token_list *saved_out = state->out;
            state->out = &expanded[i];
            state->expand_depth++;
            pp_expand_list(pp, raw.array);
            state->expand_depth--;
            state->out = saved_out;
            token_list_free(&raw);
        }

        /* Body names matching a parameter are replaced by that argument's expanded tokens; every
           other token is copied. */
        for (size_t i = 0; i < def->tokens.num; i++) {
            const struct cf_token *bt = &def->tokens.array[i];
            size_t param = SIZE_MAX;
            if (bt->type == CFTOKEN_NAME) {
                for (size_t p = 0; p < def->params.num; p++) {
                    if (strref_cmp_strref(&bt->str, &def->params.array[p].str) == 0) {
                        param = p;
                        break;
                    }
                }
            }
            if (param == SIZE_MAX) {
                token_list_push(&body, bt);
                continue;
            }
            for (size_t a = 0; a < expanded[param].num; a++)
                token_list_push(&body, &expanded[param].array[a]);
        }
        for (size_t i = 0; i < num_args; i++)
            token_list_free(&expanded[i]);
        bfree(expanded);
        bfree(args);
    } else {
        for (size_t i = 0; i < def->tokens.num; i++)
            token_list_push(&body, &def->tokens.array[i]);
    }
    token_list_close(&body, name->lex, name->row, name->column);

    /* The substituted body is rescanned with expanding set, so other macros in it expand while
       this macro's own name stays a name. With #define F(x) x+1, F(F(2)) first expands its
       argument to 2+1 and then gives 2+1+1. */
    def->expanding = true;
    state->expand_depth++;
    pp_expand_list(pp, body.array);
    state->expand_depth--;
    def->expanding = false;

    token_list_free(&body);
    return next;
}

/* Emits t, or expands it when it names a macro; returns the next token. */
static const struct cf_token *pp_emit_or_expand(struct cf_preprocessor *pp, const struct cf_token *t)
{
    if (t->type == CFTOKEN_NAME) {
        struct cf_def *def = find_def(pp, &t->str);
        /* A macro that is already expanding is emitted as a plain name, which keeps
           self-referencing macros from looping. */
        if (def && !def->expanding)
            return pp_expand(pp, def, t);
    }
    pp_emit(pp, t);
    return t + 1;
}

/* Emits a token list, expanding macros (no directives). */
static void pp_expand_list(struct cf_preprocessor *pp, const struct cf_token *t)
{
    /* too_large ends the walk as soon as the expansion limit is hit, not only at the end token. */
    while (t->type != CFTOKEN_NONE && !pp->state->too_large) {
        t = pp_emit_or_expand(pp, t);
    }
}

static bool directive_is(const struct cf_token *name, const char *directive)
{
    return strref_cmp(&name->str, directive) == 0;
}

static bool is_directive(const struct cf_token *name)
{
    /* Only these seven words are directives; after any other word, such as if, the # and the rest
       of the line stay ordinary tokens. */
    static const char *const directives[] = {"include", "define", "undef", "ifdef", "ifndef", "else", "endif"};
    for (size_t i = 0; i < sizeof(directives) / sizeof(directives[0]); i++) {
        if (directive_is(name, directives[i]))
            return true;
    }
    return false;
}

static void pp_push_cond(struct cf_preprocessor *pp, const struct cf_token *where, bool taken)
{
    struct cf_pp_state *state = pp->state;
    struct cf_pp_cond *cond;
    /* A block opened inside an inactive one stays inactive in every branch, because active always
       includes parent_active. */
    bool parent_active = pp_active(pp);

    if (state->num_conds == state->conds_capacity) {
        state->conds_capacity = state->conds_capacity ? state->conds_capacity * 2 : 8;
        state->conds = (struct cf_pp_cond *)brealloc(state->conds, state->conds_capacity * sizeof(*cond));
    }
    cond = &state->conds[state->num_conds++];
    cond->where = *where;
    cond->parent_active = parent_active;
    cond->taken = taken;
    cond->active = parent_active && taken;
    cond->has_else = false;
}

static void pp_process(struct cf_preprocessor *pp, const struct cf_token *t);

static bool already_included(const struct cf_preprocessor *pp, const char *real)
{
    char main_real[PATH_SIZE];

    /* The main file counts as included, so it cannot include itself. Dependency lexers were lexed
       with absolute paths, and the list lives as long as pp, so a file is read at most once over
       every run until cf_preprocessor_free. */
    if (pp->lex && pp->lex->file && os_get_abs_path(pp->lex->file, main_real, sizeof(main_real)) &&
        strcmp(main_real, real) == 0)
        return true;
    for (size_t i = 0; i < pp->num_dependencies; i++) {
        const char *file = pp->dependencies[i]->file;
        if (file && strcmp(file, real) == 0)
            return true;
    }
    return false;
}

/* Finds the file of an include: quoted names relative to the including file
 * first, then (and for <name> only) the system include folders. */
static bool find_include(const struct cf_preprocessor *pp, const char *name, bool quoted, const char *from_file,
                         char real[PATH_SIZE])
{
    struct dstr path = {0};
    bool found = false;

    if (quoted) {
        const char *slash = from_file ? strrchr(from_file, '/') : NULL;
        /* A relative quoted name is prefixed with the including file's folder, up to and including
           its last slash, so y.h included from /a/b/x.h is looked up as /a/b/y.h; an absolute
           name, or an including file with no slash, is used as is. */
        if (name[0] != '/' && slash)
            dstr_ncopy(&path, from_file, (size_t)(slash - from_file) + 1);
        dstr_cat(&path, name);
        found = os_get_abs_path(dstr_str(&path), real, PATH_SIZE) > 0;
    }
    for (size_t i = 0; !found && i < pp->num_sys_include_dirs; i++) {
        dstr_copy(&path, pp->sys_include_dirs[i]);
        /* A separator is added only when the folder lacks one, so /inc and /inc/ both give
           /inc/name. */
        if (dstr_end(&path) != '/')
            dstr_cat_ch(&path, '/');
        dstr_cat(&path, name);
        found = os_get_abs_path(dstr_str(&path), real, PATH_SIZE) > 0;
    }
    dstr_free(&path);
    return found;
}

static void pp_include(struct cf_preprocessor *pp, const struct cf_token *where, const struct cf_token *t,
                       const struct cf_token *end)
{
    struct cf_pp_state *state = pp->state;
    struct dstr name = {0};
    char real[PATH_SIZE];
    bool quoted;

    t = skip_spacetab(t);
    if (t < end && t->type == CFTOKEN_STRING) {
        char *unquoted = cf_literal_to_str(t->str.array, t->str.len);
        dstr_move_array(&name, unquoted);
        quoted = true;
    } else if (t < end && cf_token_is_char(t, '<')) {
        /* The tokens between < and > are joined as written, spaces included; with no > on the line
           the name is dropped and reported as missing. */
        for (t++; t < end && !cf_token_is_char(t, '>'); t++)
            dstr_cat_strref(&name, &t->str);
        if (t >= end)
            dstr_free(&name);
        quoted = false;
    } else {
        pp_error(pp, where, "Expected a file name after #include", NULL);
        return;
    }
    if (dstr_is_empty(&name)) {
        pp_error(pp, where, "Expected a file name after #include", NULL);
        dstr_free(&name);
        return;
    }

    if (!find_include(pp, name.array, quoted, where->lex ? where->lex->file : NULL, real)) {
        pp_error(pp, where, "Could not find file '$1'", name.array);
        dstr_free(&name);
        return;
    }
    dstr_free(&name);
    /* An already included file is skipped without an error, which also ends include cycles. */
    if (already_included(pp, real))
        return;
    if (state->include_depth >= MAX_INCLUDE_DEPTH) {
        pp_error(pp, where, "Files are included too deeply at '$1'", real);
        return;
    }

    char *text = os_quick_read_utf8_file(real);
    if (!text) {
        pp_error(pp, where, "Could not read file '$1'", real);
        return;
    }

    struct cf_lexer *dep = (struct cf_lexer *)bmalloc(sizeof(struct cf_lexer));
    cf_lexer_init(dep);
    bool lexed = cf_lexer_lex(dep, text, real);
    bfree(text);

    /* The lexer is kept even when lexing failed, so its text lives as long as the tokens that
       point into it and the file counts as included. */
    pp->dependencies =
        (struct cf_lexer **)brealloc(pp->dependencies, (pp->num_dependencies + 1) * sizeof(struct cf_lexer *));
    pp->dependencies[pp->num_dependencies++] = dep;

    if (!lexed) {
        pp_error(pp, where, "Could not lex file '$1'", real);
        return;
    }
    state->include_depth++;
    pp_process(pp, cf_lexer_get_tokens(dep));
    state->include_depth--;
}

/* Runs one directive line; returns the token that ends the line. */
static const struct cf_token *pp_directive(struct cf_preprocessor *pp, const struct cf_token *hash,
                                           const struct cf_token *name, size_t cond_base)
{
    struct cf_pp_state *state = pp->state;
    const struct cf_token *args = name + 1;
    const struct cf_token *end = args;

    /* The directive runs to the line break or the end, and that token is returned, so pp_process
       still emits the break when active and the output keeps its line count. */
    while (end->type != CFTOKEN_NONE && end->type != CFTOKEN_NEWLINE)
        end++;

    if (directive_is(name, "ifdef") || directive_is(name, "ifndef")) {
        bool taken = false;
        /* In an inactive block the name is not checked: the block is pushed untaken, so its #else
           and #endif still pair up. */
        if (pp_active(pp)) {
            const struct cf_token *arg = skip_spacetab(args);
            if (arg >= end || arg->type != CFTOKEN_NAME) {
                pp_error_token(pp, hash, "Expected a name after #$1", name);
            } else {
                taken = find_def(pp, &arg->str) != NULL;
                if (directive_is(name, "ifndef"))
                    taken = !taken;
            }
        }
        pp_push_cond(pp, hash, taken);
    } else if (directive_is(name, "else")) {
        /* cond_base keeps an included file from flipping or closing a block opened by the file
           that included it. */
        if (state->num_conds <= cond_base) {
            pp_error(pp, hash, "#else without #ifdef", NULL);
        } else {
            struct cf_pp_cond *cond = &state->conds[state->num_conds - 1];
            if (cond->has_else)
                pp_error(pp, hash, "#else after #else", NULL);
            cond->has_else = true;
            /* #else turns on only the branch not yet taken and then marks the block taken. Under
               an undefined A, #ifdef A is off, the first #else turns it on, and a second #else is
               reported and turns it off. */
            cond->active = cond->parent_active && !cond->taken;
            cond->taken = true;
        }
    } else if (directive_is(name, "endif")) {
        if (state->num_conds <= cond_base)
            pp_error(pp, hash, "#endif without #ifdef", NULL);
        else
            state->num_conds--;
    } else if (!pp_active(pp)) {
        /* Other directives inside a skipped block are skipped too. */
    } else if (directive_is(name, "include")) {
        pp_include(pp, hash, args, end);
    } else if (directive_is(name, "define")) {
        pp_define(pp, hash, args, end);
    } else if (directive_is(name, "undef")) {
        const struct cf_token *arg = skip_spacetab(args);
        if (arg >= end || arg->type != CFTOKEN_NAME)
            pp_error(pp, hash, "Expected a name after #undef", NULL);
        else
            remove_def(pp, &arg->str);
    }
    return end;
}

/* Processes one file's tokens: directives, conditional blocks, macros. */
static void pp_process(struct cf_preprocessor *pp, const struct cf_token *t)
{
    struct cf_pp_state *state = pp->state;
    /* Blocks opened before this file began belong to the includer; this call closes only its own. */
    size_t cond_base = state->num_conds;
    bool line_start = true;

    while (t->type != CFTOKEN_NONE && !state->too_large) {
        if (t->type == CFTOKEN_NEWLINE) {
            line_start = true;
            /* Spacing and line breaks are copied only outside skipped blocks; spacing leaves
               line_start set, so a # may follow leading spaces. */
            if (pp_active(pp))
                pp_emit(pp, t);
            t++;
            continue;
        }
        if (t->type == CFTOKEN_SPACETAB) {
            if (pp_active(pp))
                pp_emit(pp, t);
            t++;
            continue;
        }
        /* A # starts a directive only first on its line, after optional spaces and tabs, and only
           before a known directive word. */
        if (line_start && cf_token_is_char(t, '#')) {
            const struct cf_token *name = skip_spacetab(t + 1);
            if (name->type == CFTOKEN_NAME && is_directive(name)) {
                t = pp_directive(pp, t, name, cond_base);
                continue;
            }
        }
        line_start = false;

        /* Tokens in a skipped block are dropped without any macro lookup. */
        if (!pp_active(pp)) {
            t++;
            continue;
        }
        t = pp_emit_or_expand(pp, t);
    }

    /* Conditional blocks must close in the file that opened them. */
    while (state->num_conds > cond_base) {
        /* Each unclosed block is reported at the # that opened it and then popped, so the
           includer's stack is left as it was. */
        pp_error(pp, &state->conds[state->num_conds - 1].where, "Missing #endif", NULL);
        state->num_conds--;
    }
}

bool cf_preprocess(struct cf_preprocessor *pp, struct cf_lexer *lex, struct error_data *ed)
{
    struct cf_pp_state state;
    const struct cf_token *tokens;
    const struct cf_token *last;

    if (!pp || !lex) {
        blog(LOG_WARNING, "%s: null '%s' parameter", __func__, !pp ? "pp" : "lex");
        return false;
    }

    /* Definitions made by an earlier run over this lexer point into its
     * earlier text: drop them (the run makes them anew). */
    for (size_t i = pp->num_defines; i > 0; i--) {
        if (pp->defines[i - 1].name.lex == lex)
            remove_def_at(pp, i - 1);
    }

    /* The state lives on this frame, and pp->state is cleared before returning so that nothing
       keeps pointing at it. */
    memset(&state, 0, sizeof(state));
    pp->lex = lex;
    pp->ed = ed;
    pp->state = &state;
    /* The output array from the last run is reused; only its count is reset. */
    pp->tokens.num = 0;
    state.out = &pp->tokens;

    tokens = cf_lexer_get_tokens(lex);
    pp_process(pp, tokens);

    /* last is the lexer's closing token, and its position becomes the output's end; for an empty
       lexer it is end_token itself. */
    last = tokens + lex->tokens.num;
    token_list_close(&pp->tokens, lex, last->row, last->column);

    bfree(state.conds);
    error_data_free(&state.local_errors);
    pp->state = NULL;
    /* Errors sent to the private list are freed above, so failed is the caller's only sign of
       them. */
    return !state.failed;
}

/* ---- predefined names --------------------------------------------------- */

bool cf_preprocessor_define(struct cf_preprocessor *pp, const char *name, const char *value)
{
    struct cf_pp_state state;
    struct cf_lexer *dep;
    struct dstr text = {0};
    const struct cf_token *tokens;
    bool ok;

    if (!pp || !name)
        return false;

    /* Name and value are lexed together as one line that pp_define reads like a #define body: name
       DEBUG with value 1 gives NAME, SPACETAB, NUM. */
    dstr_printf(&text, "%s %s", name, value ? value : "");
    dep = (struct cf_lexer *)bmalloc(sizeof(struct cf_lexer));
    cf_lexer_init(dep);
    ok = cf_lexer_lex(dep, text.array, NULL);
    dstr_free(&text);

    tokens = cf_lexer_get_tokens(dep);
    /* The first token must span the whole name, which rejects names holding spaces, parentheses or
       symbols: A(x) lexes first as A, length 1 rather than 4, so nothing is defined. Any line
       break is rejected as well. */
    ok = ok && tokens[0].type == CFTOKEN_NAME && tokens[0].str.len == strlen(name);
    for (size_t i = 0; ok && i < dep->tokens.num; i++)
        ok = dep->tokens.array[i].type != CFTOKEN_NEWLINE;
    if (!ok) {
        cf_lexer_free(dep);
        bfree(dep);
        return false;
    }

    /* The lexer is kept among the dependencies because the definition's tokens point into its
       text. */
    pp->dependencies =
        (struct cf_lexer **)brealloc(pp->dependencies, (pp->num_dependencies + 1) * sizeof(struct cf_lexer *));
    pp->dependencies[pp->num_dependencies++] = dep;

    /* Errors of a predefined name go to a private list, not to the list of
     * an earlier run. */
    struct error_data *saved_ed = pp->ed;
    memset(&state, 0, sizeof(state));
    pp->ed = NULL;
    pp->state = &state;
    /* The name token is passed both as the error position and as the first token, which pp_define
       reads as the name. */
    pp_define(pp, &tokens[0], tokens, tokens + dep->tokens.num);
    error_data_free(&state.local_errors);
    bfree(state.conds);
    pp->state = NULL;
    pp->ed = saved_ed;
    return !state.failed;
}

void cf_preprocessor_undef(struct cf_preprocessor *pp, const char *name)
{
    struct strref ref;
    if (!pp || !name)
        return;
    strref_set(&ref, name, strlen(name));
    /* An unknown name is ignored. */
    remove_def(pp, &ref);
}

bool cf_preprocessor_is_defined(const struct cf_preprocessor *pp, const char *name)
{
    struct strref ref;
    if (!pp || !name)
        return false;
    strref_set(&ref, name, strlen(name));
    return find_def(pp, &ref) != NULL;
}
