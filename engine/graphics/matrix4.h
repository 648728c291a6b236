#pragma once

/* 4x4 float matrix: four rows x, y, z and t of four floats, 64 bytes.
 * Element y.x is the first float of row y. Vectors are rows on the left
 * (v' = v * m), so the t row holds the translation and matrix4_mul(m1, m2)
 * applies m1 first. The "post-multiply" helpers (translate, rotate, scale)
 * append their transform after m. */

#include "vec3.h"
#include "vec4.h"

#ifdef __cplusplus
extern "C" {
#endif

struct axisang;
struct matrix3;
struct quat;

struct matrix4 {
    struct vec4 x, y, z, t;
};

static inline void matrix4_copy(struct matrix4 *dst, const struct matrix4 *m)
{
    vec4_copy(&dst->x, &m->x);
    vec4_copy(&dst->y, &m->y);
    vec4_copy(&dst->z, &m->z);
    vec4_copy(&dst->t, &m->t);
}

static inline void matrix4_identity(struct matrix4 *dst)
{
    vec4_set(&dst->x, 1.0f, 0.0f, 0.0f, 0.0f);
    vec4_set(&dst->y, 0.0f, 1.0f, 0.0f, 0.0f);
    vec4_set(&dst->z, 0.0f, 0.0f, 1.0f, 0.0f);
    vec4_set(&dst->t, 0.0f, 0.0f, 0.0f, 1.0f);
}

/* Widening: the 3x3 rows with 0 in their fourth float, t = (0, 0, 0, 1). */
EXPORT void matrix4_from_matrix3(struct matrix4 *dst, const struct matrix3 *m);
EXPORT void matrix4_from_quat(struct matrix4 *dst, const struct quat *q);
EXPORT void matrix4_from_axisang(struct matrix4 *dst, const struct axisang *aa);

/* dst = m1 * m2. dst may be m1 or m2. */
EXPORT void matrix4_mul(struct matrix4 *dst, const struct matrix4 *m1, const struct matrix4 *m2);
EXPORT float matrix4_determinant(const struct matrix4 *m);

EXPORT void matrix4_translate3v(struct matrix4 *dst, const struct matrix4 *m, const struct vec3 *v);
EXPORT void matrix4_translate3f(struct matrix4 *dst, const struct matrix4 *m, float x, float y, float z);
EXPORT void matrix4_rotate(struct matrix4 *dst, const struct matrix4 *m, const struct quat *q);
EXPORT void matrix4_rotate_aa(struct matrix4 *dst, const struct matrix4 *m, const struct axisang *aa);
/* Axis (x, y, z) and angle rot in radians. */
EXPORT void matrix4_rotate_aa4f(struct matrix4 *dst, const struct matrix4 *m, float x, float y, float z, float rot);
EXPORT void matrix4_scale(struct matrix4 *dst, const struct matrix4 *m, const struct vec3 *v);
EXPORT void matrix4_scale3f(struct matrix4 *dst, const struct matrix4 *m, float x, float y, float z);

/* Inverse. A singular matrix (or one holding NaN or infinity) gives false
 * and a zero dst, so a round trip through it visibly fails instead of
 * producing NaN. dst may be m. */
EXPORT bool matrix4_inv(struct matrix4 *dst, const struct matrix4 *m);
EXPORT void matrix4_transpose(struct matrix4 *dst, const struct matrix4 *m);

#ifdef __cplusplus
}
#endif
