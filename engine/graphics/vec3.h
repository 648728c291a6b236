/*
 * Declares vec3 and its inline arithmetic. Every operation built on vec3_set forces w to 0, while
 * vec3_copy carries w over unchanged. So a w value set elsewhere survives copies but not
 * arithmetic.
 */
#pragma once

/* Three-component float vector (positions, scales, axes). */

#include "math-defs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* These forward declarations let the conversion and transform prototypes take pointers without
   including the matrix or vec4 headers. */
struct matrix3;
struct matrix4;
struct vec4;

/* Three floats and an unused fourth (w), 16 bytes: vertex arrays of vec3
 * are uploaded with this stride. */
struct vec3 {
    /* ptr spans all four floats, so ptr[3] aliases the w padding. */
    union {
        struct {
            float x, y, z, w;
        };
        float ptr[4];
    };
};

/* Also clears w, so all 16 bytes of a zeroed vector are defined. */
static inline void vec3_zero(struct vec3 *dst)
{
    dst->x = 0.0f;
    dst->y = 0.0f;
    dst->z = 0.0f;
    dst->w = 0.0f;
}

/* w is reset on every set, so arithmetic results carry w = 0 whatever the inputs held. */
static inline void vec3_set(struct vec3 *dst, float x, float y, float z)
{
    dst->x = x;
    dst->y = y;
    dst->z = z;
    dst->w = 0.0f;
}

/* Unlike vec3_set, this copies w as well. */
static inline void vec3_copy(struct vec3 *dst, const struct vec3 *v)
{
    dst->x = v->x;
    dst->y = v->y;
    dst->z = v->z;
    dst->w = v->w;
}

static inline void vec3_add(struct vec3 *dst, const struct vec3 *v1, const struct vec3 *v2)
{
    vec3_set(dst, v1->x + v2->x, v1->y + v2->y, v1->z + v2->z);
}

static inline void vec3_sub(struct vec3 *dst, const struct vec3 *v1, const struct vec3 *v2)
{
    vec3_set(dst, v1->x - v2->x, v1->y - v2->y, v1->z - v2->z);
}

static inline void vec3_mul(struct vec3 *dst, const struct vec3 *v1, const struct vec3 *v2)
{
    vec3_set(dst, v1->x * v2->x, v1->y * v2->y, v1->z * v2->z);
}

static inline void vec3_div(struct vec3 *dst, const struct vec3 *v1, const struct vec3 *v2)
{
    vec3_set(dst, v1->x / v2->x, v1->y / v2->y, v1->z / v2->z);
}

static inline void vec3_addf(struct vec3 *dst, const struct vec3 *v, float f)
{
    vec3_set(dst, v->x + f, v->y + f, v->z + f);
}

static inline void vec3_subf(struct vec3 *dst, const struct vec3 *v, float f)
{
    vec3_set(dst, v->x - f, v->y - f, v->z - f);
}

static inline void vec3_mulf(struct vec3 *dst, const struct vec3 *v, float f)
{
    vec3_set(dst, v->x * f, v->y * f, v->z * f);
}

/* There is no zero check, so a zero f gives infinities or NaN. vec3_norm calls this only after
   checking that the length is positive and finite. */
static inline void vec3_divf(struct vec3 *dst, const struct vec3 *v, float f)
{
    vec3_set(dst, v->x / f, v->y / f, v->z / f);
}

static inline void vec3_neg(struct vec3 *dst, const struct vec3 *v)
{
    vec3_set(dst, -v->x, -v->y, -v->z);
}

static inline float vec3_dot(const struct vec3 *v1, const struct vec3 *v2)
{
    return v1->x * v2->x + v1->y * v2->y + v1->z * v2->z;
}

static inline float vec3_len(const struct vec3 *v)
{
    return sqrtf(vec3_dot(v, v));
}

static inline float vec3_dist(const struct vec3 *v1, const struct vec3 *v2)
{
    struct vec3 temp;
    vec3_sub(&temp, v1, v2);
    return vec3_len(&temp);
}

/* A NaN component fails the comparison and takes val. */
static inline void vec3_minf(struct vec3 *dst, const struct vec3 *v, float val)
{
    vec3_set(dst, v->x < val ? v->x : val, v->y < val ? v->y : val, v->z < val ? v->z : val);
}

static inline void vec3_min(struct vec3 *dst, const struct vec3 *v, const struct vec3 *min_v)
{
    vec3_set(dst, v->x < min_v->x ? v->x : min_v->x, v->y < min_v->y ? v->y : min_v->y,
             v->z < min_v->z ? v->z : min_v->z);
}

static inline void vec3_maxf(struct vec3 *dst, const struct vec3 *v, float val)
{
    vec3_set(dst, v->x > val ? v->x : val, v->y > val ? v->y : val, v->z > val ? v->z : val);
}

static inline void vec3_max(struct vec3 *dst, const struct vec3 *v, const struct vec3 *max_v)
{
    vec3_set(dst, v->x > max_v->x ? v->x : max_v->x, v->y > max_v->y ? v->y : max_v->y,
             v->z > max_v->z ? v->z : max_v->z);
}

/* All terms are evaluated before vec3_set writes, so dst may be v1 or v2. For example, (1,0,0)
   crossed with (0,1,0) gives (0,0,1), and swapping the operands negates the result. */
static inline void vec3_cross(struct vec3 *dst, const struct vec3 *v1, const struct vec3 *v2)
{
    vec3_set(dst, v1->y * v2->z - v1->z * v2->y, v1->z * v2->x - v1->x * v2->z, v1->x * v2->y - v1->y * v2->x);
}

/* Discards v's w. */
EXPORT void vec3_from_vec4(struct vec3 *dst, const struct vec4 *v);
EXPORT void vec3_abs(struct vec3 *dst, const struct vec3 *v);
/* Rounds each component toward negative infinity, and w becomes 0. */
EXPORT void vec3_floor(struct vec3 *dst, const struct vec3 *v);
/* Rounds each component toward positive infinity, and w becomes 0. */
EXPORT void vec3_ceil(struct vec3 *dst, const struct vec3 *v);
/* Unit vector in the direction of v; the zero vector stays zero. */
EXPORT void vec3_norm(struct vec3 *dst, const struct vec3 *v);
/* Compares x, y and z only. w is ignored, so vectors that differ only in padding still compare
   close. */
EXPORT bool vec3_close(const struct vec3 *v1, const struct vec3 *v2, float epsilon);

/* Point transform: (x, y, z, 1) times the matrix (row vector on the left),
 * so the matrix's t row translates. */
EXPORT void vec3_transform(struct vec3 *dst, const struct vec3 *v, const struct matrix4 *m);
/* Direction transform: rotation and scale only, no translation. */
EXPORT void vec3_rotate(struct vec3 *dst, const struct vec3 *v, const struct matrix3 *m);

#ifdef __cplusplus
}
#endif
