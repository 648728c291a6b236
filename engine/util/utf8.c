/*
 * Checks UTF-8. utf8_sequence_len validates one sequence from its lead byte, and utf8_valid steps
 * through the text by those lengths, stopping at the first sequence that fails.
 */
#include "utf8.h"

size_t utf8_sequence_len(const char *text, size_t len)
{
    const unsigned char *s = (const unsigned char *)text;
    unsigned char lo = 0x80, hi = 0xBF; /* allowed range of the second byte */
    size_t need;

    if (!text || !len)
        return 0;
    if (s[0] < 0x80)
        return 1;
    if (s[0] < 0xC2) /* continuation byte, or overlong two-byte form */
        return 0;
    if (s[0] < 0xE0) {
        need = 2;
    } else if (s[0] < 0xF0) {
        need = 3;
        if (s[0] == 0xE0)
            lo = 0xA0; /* overlong */
        else if (s[0] == 0xED)
            hi = 0x9F; /* surrogates */
    } else if (s[0] < 0xF5) {
        need = 4;
        if (s[0] == 0xF0)
            lo = 0x90; /* overlong */
        else if (s[0] == 0xF4)
            hi = 0x8F; /* past U+10FFFF */
    } else {
        return 0;
    }

    /* The lead byte sets the allowed range of the second byte, and later bytes need only be
       continuations. So E2 82 AC gives 3, while ED A0 80, a surrogate, gives 0. */
    if (len < need || s[1] < lo || s[1] > hi)
        return 0;
    for (size_t i = 2; i < need; i++) {
        if ((s[i] & 0xC0) != 0x80)
            return 0;
    }
    return need;
}

bool utf8_valid(const char *text, size_t len, size_t *bad_offset)
{
    size_t pos = 0;

    while (pos < len) {
        /* Plain ASCII runs are the common case. */
        if ((unsigned char)text[pos] < 0x80) {
            pos++;
            continue;
        }
        /* Passing len - pos makes a sequence cut off by the end of the text fail. */
        size_t seq = utf8_sequence_len(text + pos, len - pos);
        if (!seq) {
            if (bad_offset)
                *bad_offset = pos;
            return false;
        }
        pos += seq;
    }
    return true;
}
