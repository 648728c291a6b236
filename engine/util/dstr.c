/*
 * Provides a growable byte string (struct dstr with array, len and capacity), non-owning strref
 * comparisons, and ASCII-only case-insensitive helpers. Memory comes from bmalloc, brealloc and
 * bfree. Functions whose source may point into the destination's own buffer (copy, cat, insert,
 * printf) protect it from being moved or overwritten while it is read. Several operations free the
 * buffer when their result is empty, which leaves a NULL array rather than an empty text. Case
 * folding touches only A-Z, so bytes above 127, such as those of UTF-8 text, compare unchanged as
 * unsigned values.
 */
#include "dstr.h"
#include "bmem.h"

#include <stdio.h>

/* Only A-Z are folded, so any other byte, including every non-ASCII one, is returned as is. */
static inline int ascii_lower(int ch)
{
    return (ch >= 'A' && ch <= 'Z') ? ch + ('a' - 'A') : ch;
}

/* ---- ASCII helpers ------------------------------------------------------ */

int astrcmpi(const char *str1, const char *str2)
{
    /* A NULL string sorts before any non-NULL one, and two NULLs are equal. */
    if (!str1)
        return str2 ? -1 : 0;
    if (!str2)
        return 1;

    /* The loop ends at the first difference or at a terminator both share, e.g. "abC" against
       "ABD" returns -1 at the third byte. */
    for (;; str1++, str2++) {
        int c1 = ascii_lower((unsigned char)*str1);
        int c2 = ascii_lower((unsigned char)*str2);
        if (c1 != c2)
            return c1 < c2 ? -1 : 1;
        if (!c1)
            return 0;
    }
}

/* Compares at most n bytes and stops early at a shared terminator; the NULL checks run first, so
   NULL against "x" gives -1 even for n of 0. */
static int compare_n(const char *str1, const char *str2, size_t n, bool ignore_case)
{
    if (!str1)
        return str2 ? -1 : 0;
    if (!str2)
        return 1;

    for (size_t i = 0; i < n; i++) {
        int c1 = (unsigned char)str1[i];
        int c2 = (unsigned char)str2[i];
        if (ignore_case) {
            c1 = ascii_lower(c1);
            c2 = ascii_lower(c2);
        }
        if (c1 != c2)
            return c1 < c2 ? -1 : 1;
        if (!c1)
            break;
    }
    return 0;
}

int astrcmp_n(const char *str1, const char *str2, size_t n)
{
    return compare_n(str1, str2, n, false);
}

int astrcmpi_n(const char *str1, const char *str2, size_t n)
{
    return compare_n(str1, str2, n, true);
}

/* An empty find matches at once: the first position of a non-empty str, or, through the final
   return, the terminator of an empty one. */
const char *astrstri(const char *str, const char *find)
{
    size_t len;

    if (!str || !find)
        return NULL;
    len = strlen(find);
    for (; *str; str++) {
        if (astrcmpi_n(str, find, len) == 0)
            return str;
    }
    /* Here str points at its terminator, which is a match only when find is empty. */
    return len == 0 ? str : NULL;
}

bool astrblank(const char *str)
{
    if (!str)
        return true;
    for (; *str; str++) {
        if (!is_whitespace(*str))
            return false;
    }
    return true;
}

/* Trims in place and shifts the rest to the front, e.g. "  ab " becomes "ab" at the same address. */
char *strdepad(char *str)
{
    char *start;
    size_t len;

    if (!str)
        return NULL;
    start = str;
    while (*start && is_whitespace(*start))
        start++;
    len = strlen(start);
    while (len && is_whitespace(start[len - 1]))
        len--;
    memmove(str, start, len);
    str[len] = 0;
    return str;
}

/* Two passes with the same splitting rules, first to size one allocation, then to fill it; "a,,b"
   on ',' gives {"a","b"}, or {"a","","b"} with include_empty. */
char **strlist_split(const char *str, char split_ch, bool include_empty)
{
    size_t count = 0, text_size = 0;
    const char *cur, *next;
    char **list;
    char *out;
    size_t idx = 0;

    if (!str)
        return NULL;

    /* First pass: number of parts and bytes needed. */
    cur = str;
    for (;;) {
        next = strchr(cur, split_ch);
        size_t len = next ? (size_t)(next - cur) : strlen(cur);
        if (len || include_empty) {
            count++;
            text_size += len + 1;
        }
        /* With split_ch 0, strchr finds the terminator, so the whole text is one part and this
           check stops the loop after it. */
        if (!next || !split_ch)
            break;
        cur = next + 1;
    }

    /* One block: the pointer table, then the texts. */
    list = (char **)bmalloc((count + 1) * sizeof(char *) + text_size);
    /* Texts start right after the count+1 pointers, so the whole list is released by one bfree in
       strlist_free. */
    out = (char *)(list + count + 1);

    cur = str;
    for (;;) {
        next = strchr(cur, split_ch);
        size_t len = next ? (size_t)(next - cur) : strlen(cur);
        if (len || include_empty) {
            memcpy(out, cur, len);
            out[len] = 0;
            list[idx++] = out;
            out += len + 1;
        }
        if (!next || !split_ch)
            break;
        cur = next + 1;
    }
    list[idx] = NULL;
    return list;
}

void strlist_free(char **strlist)
{
    bfree(strlist);
}

/* ---- strref ------------------------------------------------------------- */

static int strref_compare(const struct strref *str1, const char *str2, size_t len2, bool ignore_case)
{
    /* A NULL strref or one without an array counts as empty. */
    size_t len1 = (str1 && str1->array) ? str1->len : 0;
    size_t n = len1 < len2 ? len1 : len2;

    /* An empty first string is less than a non-empty second one and equal to an empty or NULL one. */
    if (!str1 || !str1->array)
        return str2 ? (len2 ? -1 : 0) : 0;
    if (!str2)
        return len1 ? 1 : 0;

    /* Only the shared length is compared; if it matches, the shorter string sorts first, e.g. "ab"
       against "abc" gives -1. */
    int result = compare_n(str1->array, str2, n, ignore_case);
    if (result)
        return result;
    if (len1 == len2)
        return 0;
    return len1 < len2 ? -1 : 1;
}

int strref_cmp(const struct strref *str1, const char *str2)
{
    return strref_compare(str1, str2, str2 ? strlen(str2) : 0, false);
}

int strref_cmpi(const struct strref *str1, const char *str2)
{
    return strref_compare(str1, str2, str2 ? strlen(str2) : 0, true);
}

int strref_cmp_strref(const struct strref *str1, const struct strref *str2)
{
    /* A NULL or array-less second strref is compared as an empty string. */
    if (!str2 || !str2->array)
        return strref_compare(str1, NULL, 0, false);
    return strref_compare(str1, str2->array, str2->len, false);
}

int strref_cmpi_strref(const struct strref *str1, const struct strref *str2)
{
    if (!str2 || !str2->array)
        return strref_compare(str1, NULL, 0, true);
    return strref_compare(str1, str2->array, str2->len, true);
}

/* ---- dstr --------------------------------------------------------------- */

void dstr_ensure_capacity(struct dstr *dst, size_t new_size)
{
    size_t new_cap;

    if (new_size <= dst->capacity)
        return;
    /* Growth doubles the capacity, starting at 16, unless more is asked for: capacity 16 needing
       20 becomes 32, needing 100 becomes 100. */
    new_cap = dst->capacity ? dst->capacity * 2 : 16;
    if (new_size > new_cap)
        new_cap = new_size;
    dst->array = (char *)brealloc(dst->array, new_cap);
    dst->capacity = new_cap;
}

void dstr_reserve(struct dstr *dst, size_t capacity)
{
    /* Unlike dstr_ensure_capacity, allocates exactly the requested size and, for an empty string,
       writes a terminator so array is valid text. */
    if (capacity <= dst->capacity)
        return;
    dst->array = (char *)brealloc(dst->array, capacity);
    dst->capacity = capacity;
    if (!dst->len)
        dst->array[0] = 0;
}

/* Takes ownership of str, which must come from the bmem allocator since dstr_free releases it;
   capacity is taken to be strlen+1. */
void dstr_init_move_array(struct dstr *dst, char *str)
{
    dst->array = str;
    dst->len = str ? strlen(str) : 0;
    dst->capacity = str ? dst->len + 1 : 0;
}

void dstr_init_copy(struct dstr *dst, const char *src)
{
    dstr_init(dst);
    dstr_copy(dst, src);
}

void dstr_init_copy_dstr(struct dstr *dst, const struct dstr *src)
{
    dstr_init(dst);
    dstr_copy_dstr(dst, src);
}

void dstr_init_copy_strref(struct dstr *dst, const struct strref *src)
{
    dstr_init(dst);
    dstr_copy_strref(dst, src);
}

void dstr_free(struct dstr *dst)
{
    bfree(dst->array);
    dstr_init(dst);
}

void dstr_ncopy(struct dstr *dst, const char *array, size_t len)
{
    if (!array || !len) {
        dstr_free(dst);
        return;
    }
    /* A source inside dst's own buffer is moved down without growing, since a reallocation could
       move the buffer and invalidate array. */
    if (dst->array && array >= dst->array && array < dst->array + dst->capacity) {
        /* Copying a part of itself. */
        memmove(dst->array, array, len);
    } else {
        /* One extra byte holds the terminator. */
        dstr_ensure_capacity(dst, len + 1);
        memcpy(dst->array, array, len);
    }
    dst->len = len;
    dst->array[len] = 0;
}

void dstr_copy(struct dstr *dst, const char *array)
{
    dstr_ncopy(dst, array, array ? strlen(array) : 0);
}

void dstr_copy_dstr(struct dstr *dst, const struct dstr *src)
{
    if (dst == src)
        return;
    dstr_ncopy(dst, src->array, src->len);
}

void dstr_ncopy_dstr(struct dstr *dst, const struct dstr *src, size_t len)
{
    dstr_ncopy(dst, src->array, len < src->len ? len : src->len);
}

void dstr_copy_strref(struct dstr *dst, const struct strref *src)
{
    if (!src) {
        dstr_free(dst);
        return;
    }
    dstr_ncopy(dst, src->array, src->len);
}

void dstr_move(struct dstr *dst, struct dstr *src)
{
    if (dst == src)
        return;
    /* dst's old buffer is freed and src is reset, so exactly one dstr owns the buffer. */
    dstr_free(dst);
    *dst = *src;
    dstr_init(src);
}

void dstr_move_array(struct dstr *dst, char *str)
{
    dstr_free(dst);
    dstr_init_move_array(dst, str);
}

void dstr_resize(struct dstr *dst, size_t num)
{
    if (!num) {
        dstr_free(dst);
        return;
    }
    dstr_ensure_capacity(dst, num + 1);
    /* Growing fills the new bytes with zeros, e.g. len 3 resized to 5 adds two zero bytes;
       resizing to 0 frees the buffer. */
    if (num > dst->len)
        memset(dst->array + dst->len, 0, num - dst->len);
    dst->array[num] = 0;
    dst->len = num;
}

void dstr_ncat(struct dstr *dst, const char *array, size_t len)
{
    size_t offset = 0;
    bool inside;

    if (!array || !len)
        return;
    /* The source may lie inside dst, which the growth can move. */
    inside = dst->array && array >= dst->array && array < dst->array + dst->capacity;
    if (inside)
        offset = (size_t)(array - dst->array);
    dstr_ensure_capacity(dst, dst->len + len + 1);
    if (inside)
        array = dst->array + offset;
    memmove(dst->array + dst->len, array, len);
    dst->len += len;
    dst->array[dst->len] = 0;
}

void dstr_cat(struct dstr *dst, const char *array)
{
    if (array)
        dstr_ncat(dst, array, strlen(array));
}

void dstr_cat_dstr(struct dstr *dst, const struct dstr *str)
{
    dstr_ncat(dst, str->array, str->len);
}

void dstr_ncat_dstr(struct dstr *dst, const struct dstr *str, size_t len)
{
    dstr_ncat(dst, str->array, len < str->len ? len : str->len);
}

void dstr_cat_strref(struct dstr *dst, const struct strref *str)
{
    if (str)
        dstr_ncat(dst, str->array, str->len);
}

void dstr_cat_ch(struct dstr *dst, char ch)
{
    /* Room for the new character and the terminator. */
    dstr_ensure_capacity(dst, dst->len + 2);
    dst->array[dst->len++] = ch;
    dst->array[dst->len] = 0;
}

static void dstr_insert_n(struct dstr *dst, size_t idx, const char *array, size_t len)
{
    char *copy;

    if (!array || !len)
        return;
    /* An index at or past the end appends instead. */
    if (idx >= dst->len) {
        dstr_ncat(dst, array, len);
        return;
    }
    /* The source may be part of dst itself. */
    copy = (char *)bmemdup(array, len);
    dstr_ensure_capacity(dst, dst->len + len + 1);
    /* Moves the tail including its terminator, hence the +1. */
    memmove(dst->array + idx + len, dst->array + idx, dst->len - idx + 1);
    memcpy(dst->array + idx, copy, len);
    dst->len += len;
    bfree(copy);
}

void dstr_insert(struct dstr *dst, size_t idx, const char *array)
{
    dstr_insert_n(dst, idx, array, array ? strlen(array) : 0);
}

void dstr_insert_dstr(struct dstr *dst, size_t idx, const struct dstr *str)
{
    dstr_insert_n(dst, idx, str->array, str->len);
}

void dstr_insert_ch(struct dstr *dst, size_t idx, char ch)
{
    dstr_insert_n(dst, idx, &ch, 1);
}

void dstr_remove(struct dstr *dst, size_t idx, size_t count)
{
    if (idx >= dst->len || !count)
        return;
    /* Clamps count to the remaining tail, e.g. len 5, idx 3, count 10 removes 2 bytes and moves
       only the terminator. */
    if (count > dst->len - idx)
        count = dst->len - idx;
    memmove(dst->array + idx, dst->array + idx + count, dst->len - idx - count + 1);
    dst->len -= count;
}

void dstr_vcatf(struct dstr *dst, const char *format, va_list args)
{
    va_list copy;
    int needed;

    if (!format)
        return;
    /* The size query consumes a va_list, so it runs on a copy and args stays usable for the real
       write. */
    va_copy(copy, args);
    needed = vsnprintf(NULL, 0, format, copy);
    va_end(copy);
    /* Empty output or a formatting error appends nothing. */
    if (needed <= 0)
        return;

    dstr_ensure_capacity(dst, dst->len + (size_t)needed + 1);
    vsnprintf(dst->array + dst->len, (size_t)needed + 1, format, args);
    dst->len += (size_t)needed;
}

void dstr_vprintf(struct dstr *dst, const char *format, va_list args)
{
    /* The arguments may point into dst, so format into a fresh string. */
    struct dstr out = {0};
    dstr_vcatf(&out, format, args);
    /* If nothing was formatted, dst ends up freed. */
    dstr_move(dst, &out);
}

void dstr_printf(struct dstr *dst, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    dstr_vprintf(dst, format, args);
    va_end(args);
}

void dstr_catf(struct dstr *dst, const char *format, ...)
{
    va_list args;
    struct dstr piece = {0};

    va_start(args, format);
    /* Formatting into a separate piece first keeps arguments that point into dst valid while dst
       grows. */
    dstr_vcatf(&piece, format, args);
    va_end(args);
    dstr_cat_dstr(dst, &piece);
    dstr_free(&piece);
}

void dstr_replace(struct dstr *str, const char *find, const char *replace)
{
    size_t find_len, replace_len;
    struct dstr out = {0};
    const char *cur, *hit;

    if (!find || !*find || dstr_is_empty(str))
        return;
    /* A NULL replace removes every occurrence of find. */
    if (!replace)
        replace = "";
    find_len = strlen(find);
    replace_len = strlen(replace);

    /* Build the result in one pass, so replacements are never rescanned
     * and the cost stays linear however often find occurs. */
    cur = str->array;
    while ((hit = strstr(cur, find)) != NULL) {
        dstr_ncat(&out, cur, (size_t)(hit - cur));
        dstr_ncat(&out, replace, replace_len);
        cur = hit + find_len;
    }
    /* With no occurrence, str is left untouched; otherwise "a.b.c" with "." and "::" becomes
       "a::b::c". */
    if (cur == str->array) {
        dstr_free(&out);
        return;
    }
    dstr_cat(&out, cur);
    dstr_move(str, &out);
}

void dstr_mid(struct dstr *dst, const struct dstr *str, size_t start, size_t count)
{
    /* A start at or past the end yields an empty, freed result. */
    if (start >= str->len) {
        dstr_free(dst);
        return;
    }
    if (count > str->len - start)
        count = str->len - start;
    /* When extracting from itself the text is moved down in place, since dstr_ncopy would free it
       for a count of 0. */
    if (dst == str) {
        memmove(dst->array, dst->array + start, count);
        dst->len = count;
        dst->array[count] = 0;
        if (!count)
            dstr_free(dst);
        return;
    }
    dstr_ncopy(dst, str->array + start, count);
}

void dstr_left(struct dstr *dst, const struct dstr *str, size_t pos)
{
    dstr_mid(dst, str, 0, pos);
}

void dstr_right(struct dstr *dst, const struct dstr *str, size_t pos)
{
    /* A pos at or past the end gives an empty result through dstr_mid's start check. */
    dstr_mid(dst, str, pos, str->len > pos ? str->len - pos : 0);
}

void dstr_depad(struct dstr *dst)
{
    if (!dst->array)
        return;
    strdepad(dst->array);
    dst->len = strlen(dst->array);
    /* A string that was only whitespace is freed rather than left as an empty text. */
    if (!dst->len)
        dstr_free(dst);
}

void dstr_to_upper(struct dstr *str)
{
    /* Only a-z are changed; other bytes stay as they are. */
    for (size_t i = 0; i < str->len; i++)
        if (str->array[i] >= 'a' && str->array[i] <= 'z')
            str->array[i] = (char)(str->array[i] - ('a' - 'A'));
}

void dstr_to_lower(struct dstr *str)
{
    for (size_t i = 0; i < str->len; i++)
        str->array[i] = (char)ascii_lower((unsigned char)str->array[i]);
}
