/*
 * Declares the vec2 value type and its inline arithmetic; vec2.c holds the heavier operations.
 * Each inline operation computes every component before it writes through dst, so dst may be the
 * same object as an input.
 */
#pragma once

/* Two-component float vector: points, offsets and sizes. */

#include "math-defs.h"

#ifdef __cplusplus
extern "C" {
#endif

struct vec2 {
    /* The anonymous union lets callers use the named x and y fields or index ptr[0] and ptr[1]
       over the same two floats. */
    union {
        struct {
            float x, y;
        };
        float ptr[2];
    };
};

static inline void vec2_zero(struct vec2 *dst)
{
    dst->x = 0.0f;
    dst->y = 0.0f;
}

static inline void vec2_set(struct vec2 *dst, float x, float y)
{
    dst->x = x;
    dst->y = y;
}

static inline void vec2_copy(struct vec2 *dst, const struct vec2 *v)
{
    dst->x = v->x;
    dst->y = v->y;
}

static inline void vec2_add(struct vec2 *dst, const struct vec2 *v1, const struct vec2 *v2)
{
    vec2_set(dst, v1->x + v2->x, v1->y + v2->y);
}

static inline void vec2_sub(struct vec2 *dst, const struct vec2 *v1, const struct vec2 *v2)
{
    vec2_set(dst, v1->x - v2->x, v1->y - v2->y);
}

static inline void vec2_mul(struct vec2 *dst, const struct vec2 *v1, const struct vec2 *v2)
{
    vec2_set(dst, v1->x * v2->x, v1->y * v2->y);
}

/* There is no zero check, so a zero component in v2 gives an IEEE infinity or NaN in that
   component. */
static inline void vec2_div(struct vec2 *dst, const struct vec2 *v1, const struct vec2 *v2)
{
    vec2_set(dst, v1->x / v2->x, v1->y / v2->y);
}

static inline void vec2_addf(struct vec2 *dst, const struct vec2 *v, float f)
{
    vec2_set(dst, v->x + f, v->y + f);
}

static inline void vec2_subf(struct vec2 *dst, const struct vec2 *v, float f)
{
    vec2_set(dst, v->x - f, v->y - f);
}

static inline void vec2_mulf(struct vec2 *dst, const struct vec2 *v, float f)
{
    vec2_set(dst, v->x * f, v->y * f);
}

static inline void vec2_divf(struct vec2 *dst, const struct vec2 *v, float f)
{
    /* vec2_norm calls this only after it has checked that f is positive and finite. */
    vec2_set(dst, v->x / f, v->y / f);
}

static inline void vec2_neg(struct vec2 *dst, const struct vec2 *v)
{
    vec2_set(dst, -v->x, -v->y);
}

static inline float vec2_dot(const struct vec2 *v1, const struct vec2 *v2)
{
    return v1->x * v2->x + v1->y * v2->y;
}

/* The sum of squares can overflow to infinity for components above about 1.8e19, and vec2_norm
   then returns zero. */
static inline float vec2_len(const struct vec2 *v)
{
    return sqrtf(v->x * v->x + v->y * v->y);
}

static inline float vec2_dist(const struct vec2 *v1, const struct vec2 *v2)
{
    struct vec2 temp;
    vec2_sub(&temp, v1, v2);
    return vec2_len(&temp);
}

/* Clamps each component to at most val. A NaN component fails the comparison and takes val, so
   (NaN, 5) with val 2 gives (2, 2). */
static inline void vec2_minf(struct vec2 *dst, const struct vec2 *v, float val)
{
    vec2_set(dst, v->x < val ? v->x : val, v->y < val ? v->y : val);
}

static inline void vec2_min(struct vec2 *dst, const struct vec2 *v, const struct vec2 *min_v)
{
    vec2_set(dst, v->x < min_v->x ? v->x : min_v->x, v->y < min_v->y ? v->y : min_v->y);
}

/* Clamps each component to at least val. A NaN component fails the comparison and also takes val. */
static inline void vec2_maxf(struct vec2 *dst, const struct vec2 *v, float val)
{
    vec2_set(dst, v->x > val ? v->x : val, v->y > val ? v->y : val);
}

static inline void vec2_max(struct vec2 *dst, const struct vec2 *v, const struct vec2 *max_v)
{
    vec2_set(dst, v->x > max_v->x ? v->x : max_v->x, v->y > max_v->y ? v->y : max_v->y);
}

/* Component-wise absolute value. */
EXPORT void vec2_abs(struct vec2 *dst, const struct vec2 *v);
/* Rounds each component toward negative infinity, so (-1.5, 2.7) becomes (-2, 2). */
EXPORT void vec2_floor(struct vec2 *dst, const struct vec2 *v);
/* Rounds each component toward positive infinity, so (-1.5, 2.2) becomes (-1, 3). */
EXPORT void vec2_ceil(struct vec2 *dst, const struct vec2 *v);
/* Unit vector in the direction of v; the zero vector stays zero. */
EXPORT void vec2_norm(struct vec2 *dst, const struct vec2 *v);
/* True only when both components pass close_float with the same epsilon. */
EXPORT bool vec2_close(const struct vec2 *v1, const struct vec2 *v2, float epsilon);

#ifdef __cplusplus
}
#endif
