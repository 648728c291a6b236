#pragma once

/* UTF-8 checks for text read from files. */

#include "c99defs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* True when text[0..len) is well-formed UTF-8: no stray continuation bytes,
 * truncated sequences, overlong forms, surrogates or code points past
 * U+10FFFF. On failure *bad_offset (if given) is the offset of the first
 * byte of the bad sequence. */
EXPORT bool utf8_valid(const char *text, size_t len, size_t *bad_offset);

/* Length in bytes of the well-formed sequence at text[0..len), or 0 when
 * the bytes there are not one (or len is 0). */
EXPORT size_t utf8_sequence_len(const char *text, size_t len);

#ifdef __cplusplus
}
#endif
