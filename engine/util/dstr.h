#pragma once

/* Strings of the engine.
 *
 * struct dstr is a growable, always terminated string in bmalloc memory. A
 * zeroed dstr is empty and valid (array may be null); every dstr_* function
 * accepts one. dstr_free releases it and leaves it empty again.
 *
 * struct strref is a span of some other text (a token of a lexer): it is not
 * terminated and owns nothing.
 *
 * The a* helpers compare ASCII text; null sorts before any text and equals
 * only null. */

#include <stdarg.h>
#include <string.h>

#include "c99defs.h"

#ifdef __cplusplus
extern "C" {
#endif

struct strref {
    const char *array;
    size_t len;
};

struct dstr {
    char *array;
    size_t len; /* bytes, without the terminating NUL */
    size_t capacity;
};

/* ---- ASCII helpers ------------------------------------------------------ */

EXPORT int astrcmpi(const char *str1, const char *str2);
EXPORT int astrcmp_n(const char *str1, const char *str2, size_t n);
EXPORT int astrcmpi_n(const char *str1, const char *str2, size_t n);
/* First occurrence of find in str ignoring ASCII case; null when absent. */
EXPORT const char *astrstri(const char *str, const char *find);
/* True for null, "" and text made only of spaces, tabs and line breaks. */
EXPORT bool astrblank(const char *str);
/* Removes leading and trailing whitespace in place; returns str. */
EXPORT char *strdepad(char *str);

/* Splits str at every split character into a null-terminated list in one
 * bmalloc block (freed with strlist_free). Empty parts are kept when
 * include_empty is true. Null for a null str. */
EXPORT char **strlist_split(const char *str, char split_ch, bool include_empty);
EXPORT void strlist_free(char **strlist);

static inline bool is_space_or_tab(const char ch)
{
    return ch == ' ' || ch == '\t';
}

static inline bool is_newline(const char ch)
{
    return ch == '\r' || ch == '\n';
}

static inline bool is_whitespace(const char ch)
{
    return is_space_or_tab(ch) || is_newline(ch) || ch == '\v' || ch == '\f';
}

/* "\r\n" and "\n\r" are one line break. */
static inline bool is_newline_pair(char ch1, char ch2)
{
    return (ch1 == '\r' && ch2 == '\n') || (ch1 == '\n' && ch2 == '\r');
}

/* ---- strref ------------------------------------------------------------- */

static inline void strref_clear(struct strref *dst)
{
    dst->array = NULL;
    dst->len = 0;
}

static inline void strref_set(struct strref *dst, const char *array, size_t len)
{
    dst->array = array;
    dst->len = len;
}

static inline void strref_copy(struct strref *dst, const struct strref *src)
{
    dst->array = src->array;
    dst->len = src->len;
}

/* Extends dst to the end of the span t2 (both spans of one text). */
static inline void strref_add(struct strref *dst, const struct strref *t2)
{
    if (!dst->array)
        strref_copy(dst, t2);
    else if (t2->array)
        dst->len = (size_t)(t2->array + t2->len - dst->array);
}

static inline bool strref_is_empty(const struct strref *str)
{
    return !str || !str->array || !str->len || !*str->array;
}

/* 0 when the span equals str2 exactly; otherwise the sign of the first
 * difference, a shorter text sorting first. */
EXPORT int strref_cmp(const struct strref *str1, const char *str2);
EXPORT int strref_cmpi(const struct strref *str1, const char *str2);
EXPORT int strref_cmp_strref(const struct strref *str1, const struct strref *str2);
EXPORT int strref_cmpi_strref(const struct strref *str1, const struct strref *str2);

/* ---- dstr --------------------------------------------------------------- */

static inline void dstr_init(struct dstr *dst)
{
    dst->array = NULL;
    dst->len = 0;
    dst->capacity = 0;
}

/* Takes over a bmalloc'd, terminated string. */
EXPORT void dstr_init_move_array(struct dstr *dst, char *str);
EXPORT void dstr_init_copy(struct dstr *dst, const char *src);
EXPORT void dstr_init_copy_dstr(struct dstr *dst, const struct dstr *src);
EXPORT void dstr_init_copy_strref(struct dstr *dst, const struct strref *src);

EXPORT void dstr_free(struct dstr *dst);

EXPORT void dstr_copy(struct dstr *dst, const char *array);
EXPORT void dstr_copy_dstr(struct dstr *dst, const struct dstr *src);
EXPORT void dstr_copy_strref(struct dstr *dst, const struct strref *src);
EXPORT void dstr_ncopy(struct dstr *dst, const char *array, size_t len);
EXPORT void dstr_ncopy_dstr(struct dstr *dst, const struct dstr *src, size_t len);

/* Moves the contents of src into dst (dst's old contents are freed). */
EXPORT void dstr_move(struct dstr *dst, struct dstr *src);
/* Takes over a bmalloc'd, terminated string. */
EXPORT void dstr_move_array(struct dstr *dst, char *str);

EXPORT void dstr_ensure_capacity(struct dstr *dst, size_t new_size);
EXPORT void dstr_reserve(struct dstr *dst, size_t capacity);
/* Sets the length; new bytes are zero. */
EXPORT void dstr_resize(struct dstr *dst, size_t num);

EXPORT void dstr_cat(struct dstr *dst, const char *array);
EXPORT void dstr_ncat(struct dstr *dst, const char *array, size_t len);
EXPORT void dstr_cat_dstr(struct dstr *dst, const struct dstr *str);
EXPORT void dstr_ncat_dstr(struct dstr *dst, const struct dstr *str, size_t len);
EXPORT void dstr_cat_strref(struct dstr *dst, const struct strref *str);
EXPORT void dstr_cat_ch(struct dstr *dst, char ch);

EXPORT void dstr_insert(struct dstr *dst, size_t idx, const char *array);
EXPORT void dstr_insert_dstr(struct dstr *dst, size_t idx, const struct dstr *str);
EXPORT void dstr_insert_ch(struct dstr *dst, size_t idx, char ch);
/* Removes count bytes at idx (clamped to the string). */
EXPORT void dstr_remove(struct dstr *dst, size_t idx, size_t count);

EXPORT void dstr_printf(struct dstr *dst, const char *format, ...) PRINTFATTR(2, 3);
EXPORT void dstr_catf(struct dstr *dst, const char *format, ...) PRINTFATTR(2, 3);
EXPORT void dstr_vprintf(struct dstr *dst, const char *format, va_list args);
EXPORT void dstr_vcatf(struct dstr *dst, const char *format, va_list args);

/* Replaces every occurrence of find (not empty) with replace (null = ""). */
EXPORT void dstr_replace(struct dstr *str, const char *find, const char *replace);

/* dst = the part of str starting at start, count bytes (clamped). dst may
 * be str. */
EXPORT void dstr_mid(struct dstr *dst, const struct dstr *str, size_t start, size_t count);
EXPORT void dstr_left(struct dstr *dst, const struct dstr *str, size_t pos);
EXPORT void dstr_right(struct dstr *dst, const struct dstr *str, size_t pos);

/* Removes leading and trailing whitespace. */
EXPORT void dstr_depad(struct dstr *dst);
EXPORT void dstr_to_upper(struct dstr *str);
EXPORT void dstr_to_lower(struct dstr *str);

static inline bool dstr_is_empty(const struct dstr *str)
{
    return !str->array || !str->len || !*str->array;
}

/* The text, "" for an empty dstr. */
static inline const char *dstr_str(const struct dstr *str)
{
    return str->array ? str->array : "";
}

static inline char dstr_end(const struct dstr *str)
{
    return dstr_is_empty(str) ? 0 : str->array[str->len - 1];
}

static inline int dstr_cmp(const struct dstr *str1, const char *str2)
{
    return strcmp(dstr_str(str1), str2 ? str2 : "");
}

static inline int dstr_cmpi(const struct dstr *str1, const char *str2)
{
    return astrcmpi(dstr_str(str1), str2 ? str2 : "");
}

static inline const char *dstr_find(const struct dstr *str, const char *find)
{
    return str->array && find ? strstr(str->array, find) : NULL;
}

static inline const char *dstr_find_i(const struct dstr *str, const char *find)
{
    return astrstri(str->array, find);
}

#ifdef __cplusplus
}
#endif
