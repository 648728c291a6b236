/*
 * Out-of-line vec4 operations: conversion from a vec3 as a point, rounding, normalization over all
 * four components, comparison, a row-vector transform by a full 4x4 matrix, and packing to and
 * from 32-bit RGBA with red in the lowest byte.
 */
#include "vec4.h"
#include "vec3.h"
#include "matrix4.h"

void vec4_from_vec3(struct vec4 *dst, const struct vec3 *v)
{
    /* Setting w = 1 makes the result a point, so vec4_transform applies the matrix's t row. */
    vec4_set(dst, v->x, v->y, v->z, 1.0f);
}

void vec4_abs(struct vec4 *dst, const struct vec4 *v)
{
    vec4_set(dst, fabsf(v->x), fabsf(v->y), fabsf(v->z), fabsf(v->w));
}

void vec4_floor(struct vec4 *dst, const struct vec4 *v)
{
    vec4_set(dst, floorf(v->x), floorf(v->y), floorf(v->z), floorf(v->w));
}

void vec4_ceil(struct vec4 *dst, const struct vec4 *v)
{
    vec4_set(dst, ceilf(v->x), ceilf(v->y), ceilf(v->z), ceilf(v->w));
}

void vec4_norm(struct vec4 *dst, const struct vec4 *v)
{
    float len = vec4_len(v);
    /* The length includes w, so a color or point is scaled as a four-component vector. */
    if (len > 0.0f && isfinite(len))
        vec4_divf(dst, v, len);
    else
        vec4_zero(dst);
}

bool vec4_close(const struct vec4 *v1, const struct vec4 *v2, float epsilon)
{
    return close_float(v1->x, v2->x, epsilon) && close_float(v1->y, v2->y, epsilon) &&
           close_float(v1->z, v2->z, epsilon) && close_float(v1->w, v2->w, epsilon);
}

void vec4_transform(struct vec4 *dst, const struct vec4 *v, const struct matrix4 *m)
{
    float x = v->x, y = v->y, z = v->z, w = v->w;
    /* All four matrix columns are used, unlike in vec3_transform. An input w of 0 ignores the
       translation. */
    vec4_set(dst, x * m->x.x + y * m->y.x + z * m->z.x + w * m->t.x, x * m->x.y + y * m->y.y + z * m->z.y + w * m->t.y,
             x * m->x.z + y * m->y.z + z * m->z.z + w * m->t.z, x * m->x.w + y * m->y.w + z * m->z.w + w * m->t.w);
}

void vec4_from_rgba(struct vec4 *dst, uint32_t rgba)
{
    /* 0xFF0000FF unpacks to (1, 0, 0, 1): byte 0 becomes x (red) and byte 3 becomes w (alpha). */
    vec4_set(dst, (float)(rgba & 0xFF) / 255.0f, (float)((rgba >> 8) & 0xFF) / 255.0f,
             (float)((rgba >> 16) & 0xFF) / 255.0f, (float)((rgba >> 24) & 0xFF) / 255.0f);
}

static uint32_t channel_to_byte(float val)
{
    /* Negative values and NaN give 0, and values of 1 or more give 255, so each result fits in one
       byte before it is shifted. */
    if (!(val > 0.0f)) /* also NaN */
        return 0;
    if (val >= 1.0f)
        return 255;
    /* Rounds to nearest: 0.5 becomes 127.5 + 0.5, which truncates to 128. */
    return (uint32_t)(val * 255.0f + 0.5f);
}

uint32_t vec4_to_rgba(const struct vec4 *src)
{
    /* Packs x into the lowest byte, mirroring vec4_from_rgba, so in-range bytes survive a round
       trip. */
    return channel_to_byte(src->x) | (channel_to_byte(src->y) << 8) | (channel_to_byte(src->z) << 16) |
           (channel_to_byte(src->w) << 24);
}
