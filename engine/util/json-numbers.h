#pragma once

/* JSON readers refuse a number past the range of a double (1e400), and with
 * it the whole text: a collection or a profile file holding one would not
 * load at all. Every reader of JSON a user or another program wrote passes
 * such a text through this before it reads it again, so that the number
 * reads as the nearest value a double holds and the rest of the file loads. */

#include "c99defs.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The text with every number past the range of a double written as the
 * largest finite double of its sign. Each replacement is a warning naming
 * func, what the text is, the line, the key the number belongs to and the
 * number, unless func is NULL (a reader that only looks at the text and
 * leaves the loading, and the log line, to another). NULL when the text
 * holds no such number; free the result with bfree. */
EXPORT char *json_numbers_in_range(const char *text, size_t len, const char *func, const char *what);

#ifdef __cplusplus
}
#endif
