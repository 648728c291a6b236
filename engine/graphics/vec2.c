/*
 * Out-of-line vec2 helpers for rounding, absolute value, normalization and approximate equality,
 * built on the inline setters in vec2.h.
 */
#include "vec2.h"

void vec2_abs(struct vec2 *dst, const struct vec2 *v)
{
    vec2_set(dst, fabsf(v->x), fabsf(v->y));
}

void vec2_floor(struct vec2 *dst, const struct vec2 *v)
{
    vec2_set(dst, floorf(v->x), floorf(v->y));
}

void vec2_ceil(struct vec2 *dst, const struct vec2 *v)
{
    vec2_set(dst, ceilf(v->x), ceilf(v->y));
}

void vec2_norm(struct vec2 *dst, const struct vec2 *v)
{
    float len = vec2_len(v);
    /* A zero, NaN or infinite length gives the zero vector. Otherwise, for example, (3, 4) has
       length 5 and becomes (0.6, 0.8). */
    if (len > 0.0f && isfinite(len))
        vec2_divf(dst, v, len);
    else
        vec2_zero(dst);
}

bool vec2_close(const struct vec2 *v1, const struct vec2 *v2, float epsilon)
{
    return close_float(v1->x, v2->x, epsilon) && close_float(v1->y, v2->y, epsilon);
}
