/*
 * Out-of-line vec3 operations: conversion from vec4, rounding, normalization, comparison and
 * multiplication by 4x4 and 3x3 matrices. Each one reads its inputs into locals or through
 * vec3_set arguments before writing, so dst may alias v.
 */
#include "vec3.h"
#include "vec4.h"
#include "matrix3.h"
#include "matrix4.h"

void vec3_from_vec4(struct vec3 *dst, const struct vec4 *v)
{
    /* Drops the vec4's w, and vec3_set then zeroes the padding. */
    vec3_set(dst, v->x, v->y, v->z);
}

void vec3_abs(struct vec3 *dst, const struct vec3 *v)
{
    vec3_set(dst, fabsf(v->x), fabsf(v->y), fabsf(v->z));
}

void vec3_floor(struct vec3 *dst, const struct vec3 *v)
{
    vec3_set(dst, floorf(v->x), floorf(v->y), floorf(v->z));
}

void vec3_ceil(struct vec3 *dst, const struct vec3 *v)
{
    vec3_set(dst, ceilf(v->x), ceilf(v->y), ceilf(v->z));
}

void vec3_norm(struct vec3 *dst, const struct vec3 *v)
{
    float len = vec3_len(v);
    /* Uses the same guard as vec2_norm: a zero or non-finite length gives the zero vector. */
    if (len > 0.0f && isfinite(len))
        vec3_divf(dst, v, len);
    else
        vec3_zero(dst);
}

bool vec3_close(const struct vec3 *v1, const struct vec3 *v2, float epsilon)
{
    return close_float(v1->x, v2->x, epsilon) && close_float(v1->y, v2->y, epsilon) &&
           close_float(v1->z, v2->z, epsilon);
}

void vec3_transform(struct vec3 *dst, const struct vec3 *v, const struct matrix4 *m)
{
    /* The components are copied first because dst may be v. The matrix's w column is never read,
       so there is no perspective divide. For example, identity axes with t = (1, 2, 3) move (0, 0,
       0) to (1, 2, 3). */
    float x = v->x, y = v->y, z = v->z;
    vec3_set(dst, x * m->x.x + y * m->y.x + z * m->z.x + m->t.x, x * m->x.y + y * m->y.y + z * m->z.y + m->t.y,
             x * m->x.z + y * m->y.z + z * m->z.z + m->t.z);
}

void vec3_rotate(struct vec3 *dst, const struct vec3 *v, const struct matrix3 *m)
{
    float x = v->x, y = v->y, z = v->z;
    vec3_set(dst, x * m->x.x + y * m->y.x + z * m->z.x, x * m->x.y + y * m->y.y + z * m->z.y,
             x * m->x.z + y * m->y.z + z * m->z.z);
}
