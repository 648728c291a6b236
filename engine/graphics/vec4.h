/*
 * A four-float vector type shared by C and C++ code, with inline component-wise arithmetic,
 * clamping, dot product, length and distance helpers, plus exported conversions, rounding,
 * normalization and matrix transformation. Every inline operation writes its result through dst,
 * and most of them go through vec4_set. Because all four results are computed as call arguments
 * before vec4_set stores any of them, dst may be the same vector as an input.
 */
#pragma once

/* Four-component float vector. */

#include "math-defs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Incomplete declarations are enough for the pointer parameters of vec4_transform and
   vec4_from_vec3. */
struct matrix4;
struct vec3;

/* Four-component float vector: colours (x = red ... w = alpha) and shader
 * values. 16 bytes. */
struct vec4 {
    /* x, y, z, w and ptr[4] share the same 16 bytes, so ptr[0] to ptr[3] are x to w in that order. */
    union {
        struct {
            float x, y, z, w;
        };
        float ptr[4];
    };
};

static inline void vec4_zero(struct vec4 *dst)
{
    dst->x = 0.0f;
    dst->y = 0.0f;
    dst->z = 0.0f;
    dst->w = 0.0f;
}

static inline void vec4_set(struct vec4 *dst, float x, float y, float z, float w)
{
    dst->x = x;
    dst->y = y;
    dst->z = z;
    dst->w = w;
}

static inline void vec4_copy(struct vec4 *dst, const struct vec4 *v)
{
    dst->x = v->x;
    dst->y = v->y;
    dst->z = v->z;
    dst->w = v->w;
}

static inline void vec4_add(struct vec4 *dst, const struct vec4 *v1, const struct vec4 *v2)
{
    vec4_set(dst, v1->x + v2->x, v1->y + v2->y, v1->z + v2->z, v1->w + v2->w);
}

static inline void vec4_sub(struct vec4 *dst, const struct vec4 *v1, const struct vec4 *v2)
{
    vec4_set(dst, v1->x - v2->x, v1->y - v2->y, v1->z - v2->z, v1->w - v2->w);
}

static inline void vec4_mul(struct vec4 *dst, const struct vec4 *v1, const struct vec4 *v2)
{
    vec4_set(dst, v1->x * v2->x, v1->y * v2->y, v1->z * v2->z, v1->w * v2->w);
}

/* Under IEEE floats, a zero component in v2 gives an infinity or a NaN in that component of dst;
   nothing checks for it. */
static inline void vec4_div(struct vec4 *dst, const struct vec4 *v1, const struct vec4 *v2)
{
    vec4_set(dst, v1->x / v2->x, v1->y / v2->y, v1->z / v2->z, v1->w / v2->w);
}

static inline void vec4_addf(struct vec4 *dst, const struct vec4 *v, float f)
{
    vec4_set(dst, v->x + f, v->y + f, v->z + f, v->w + f);
}

static inline void vec4_subf(struct vec4 *dst, const struct vec4 *v, float f)
{
    vec4_set(dst, v->x - f, v->y - f, v->z - f, v->w - f);
}

static inline void vec4_mulf(struct vec4 *dst, const struct vec4 *v, float f)
{
    vec4_set(dst, v->x * f, v->y * f, v->z * f, v->w * f);
}

/* As in vec4_div, f == 0 gives infinities or NaNs rather than an error. */
static inline void vec4_divf(struct vec4 *dst, const struct vec4 *v, float f)
{
    vec4_set(dst, v->x / f, v->y / f, v->z / f, v->w / f);
}

static inline void vec4_neg(struct vec4 *dst, const struct vec4 *v)
{
    vec4_set(dst, -v->x, -v->y, -v->z, -v->w);
}

/* Example: (1, 2, 3, 4) dot (1, 1, 1, 1) = 1 + 2 + 3 + 4 = 10. */
static inline float vec4_dot(const struct vec4 *v1, const struct vec4 *v2)
{
    return v1->x * v2->x + v1->y * v2->y + v1->z * v2->z + v1->w * v2->w;
}

/* Square root of the vector's dot product with itself; (1, 2, 2, 0) gives sqrtf(9) = 3. */
static inline float vec4_len(const struct vec4 *v)
{
    return sqrtf(vec4_dot(v, v));
}

/* Length of v1 - v2, which is built in a temporary so neither input changes. */
static inline float vec4_dist(const struct vec4 *v1, const struct vec4 *v2)
{
    struct vec4 temp;
    vec4_sub(&temp, v1, v2);
    return vec4_len(&temp);
}

/* Caps each component at val: (0.5, 2, -1, 3) with val 1 gives (0.5, 1, -1, 1). A NaN component
   fails the < test, so it becomes val. */
static inline void vec4_minf(struct vec4 *dst, const struct vec4 *v, float val)
{
    vec4_set(dst, v->x < val ? v->x : val, v->y < val ? v->y : val, v->z < val ? v->z : val, v->w < val ? v->w : val);
}

/* Per-component minimum against min_v; where a component of v is NaN, the min_v component is
   taken. */
static inline void vec4_min(struct vec4 *dst, const struct vec4 *v, const struct vec4 *min_v)
{
    vec4_set(dst, v->x < min_v->x ? v->x : min_v->x, v->y < min_v->y ? v->y : min_v->y,
             v->z < min_v->z ? v->z : min_v->z, v->w < min_v->w ? v->w : min_v->w);
}

/* Raises each component to at least val: (0.5, 2, -1, 3) with val 1 gives (1, 2, 1, 3). A NaN
   component becomes val. */
static inline void vec4_maxf(struct vec4 *dst, const struct vec4 *v, float val)
{
    vec4_set(dst, v->x > val ? v->x : val, v->y > val ? v->y : val, v->z > val ? v->z : val, v->w > val ? v->w : val);
}

/* Per-component maximum against max_v; where a component of v is NaN, the max_v component wins. */
static inline void vec4_max(struct vec4 *dst, const struct vec4 *v, const struct vec4 *max_v)
{
    vec4_set(dst, v->x > max_v->x ? v->x : max_v->x, v->y > max_v->y ? v->y : max_v->y,
             v->z > max_v->z ? v->z : max_v->z, v->w > max_v->w ? v->w : max_v->w);
}

EXPORT void vec4_from_vec3(struct vec4 *dst, const struct vec3 *v);
EXPORT void vec4_abs(struct vec4 *dst, const struct vec4 *v);
EXPORT void vec4_floor(struct vec4 *dst, const struct vec4 *v);
EXPORT void vec4_ceil(struct vec4 *dst, const struct vec4 *v);
/* Unit vector in the direction of v; the zero vector stays zero. */
EXPORT void vec4_norm(struct vec4 *dst, const struct vec4 *v);
EXPORT bool vec4_close(const struct vec4 *v1, const struct vec4 *v2, float epsilon);

/* v (a row vector) times the matrix. */
EXPORT void vec4_transform(struct vec4 *dst, const struct vec4 *v, const struct matrix4 *m);

/* Colour word 0xAABBGGRR (red in the low byte) to floats in [0, 1] and back
 * (components are clamped and rounded). */
EXPORT void vec4_from_rgba(struct vec4 *dst, uint32_t rgba);
EXPORT uint32_t vec4_to_rgba(const struct vec4 *src);

#ifdef __cplusplus
}
#endif
