#pragma once

/* Locale texts: a key -> text table read from locale files.
 *
 * File format (UTF-8, an optional byte-order mark): one entry per line,
 *     Key="text"
 * with spaces allowed around the key and the '='. Inside the quotes "\n" is
 * a line break, "\t" a tab, "\"" a quote and "\\" a backslash; text after
 * the closing quote is ignored. An unquoted value is taken as it stands
 * (trimmed). Blank lines, lines starting with ';' or '#', and "[section]"
 * lines are ignored; a malformed line is skipped with a warning. A later
 * line with the same key wins.
 *
 * A file with invalid UTF-8 is refused as a whole (logged). Add every file
 * before looking texts up from other threads: lookups may run concurrently,
 * an add may not run beside them. */

#include "c99defs.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct text_lookup text_lookup_t;

/* Null (and a log line) when the file cannot be read or is not UTF-8. */
EXPORT text_lookup_t *text_lookup_create(const char *path);
/* Adds a file whose keys win over those already loaded. False when the file
 * cannot be read or is not UTF-8 (the lookup is then unchanged). */
EXPORT bool text_lookup_add(text_lookup_t *lookup, const char *path);
EXPORT void text_lookup_destroy(text_lookup_t *lookup);
/* The text of key in *out (valid until the next add or the destroy); false
 * when the key is missing. */
EXPORT bool text_lookup_getstr(text_lookup_t *lookup, const char *key, const char **out);

#ifdef __cplusplus
}
#endif
