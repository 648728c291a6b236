#pragma once

/* 3x3 float matrix, rows x, y and z, used with row vectors on the left
 * (v' = v * m), like matrix4. */

#include "vec3.h"

#ifdef __cplusplus
extern "C" {
#endif

struct axisang;
struct matrix4;
struct quat;

struct matrix3 {
    struct vec3 x, y, z;
};

static inline void matrix3_copy(struct matrix3 *dst, const struct matrix3 *m)
{
    vec3_copy(&dst->x, &m->x);
    vec3_copy(&dst->y, &m->y);
    vec3_copy(&dst->z, &m->z);
}

static inline void matrix3_identity(struct matrix3 *dst)
{
    vec3_set(&dst->x, 1.0f, 0.0f, 0.0f);
    vec3_set(&dst->y, 0.0f, 1.0f, 0.0f);
    vec3_set(&dst->z, 0.0f, 0.0f, 1.0f);
}

EXPORT void matrix3_from_quat(struct matrix3 *dst, const struct quat *q);
EXPORT void matrix3_from_axisang(struct matrix3 *dst, const struct axisang *aa);
/* The upper-left 3x3 part. */
EXPORT void matrix3_from_matrix4(struct matrix3 *dst, const struct matrix4 *m);

/* dst = m1 * m2 (m1 applies first). dst may be m1 or m2. */
EXPORT void matrix3_mul(struct matrix3 *dst, const struct matrix3 *m1, const struct matrix3 *m2);
EXPORT void matrix3_rotate(struct matrix3 *dst, const struct matrix3 *m, const struct quat *q);
EXPORT void matrix3_rotate_aa(struct matrix3 *dst, const struct matrix3 *m, const struct axisang *aa);
EXPORT void matrix3_scale(struct matrix3 *dst, const struct matrix3 *m, const struct vec3 *v);
EXPORT void matrix3_transpose(struct matrix3 *dst, const struct matrix3 *m);
EXPORT float matrix3_determinant(const struct matrix3 *m);
/* Inverse. A singular or non-finite matrix gives false and a zero dst,
 * never NaN. */
EXPORT bool matrix3_inv(struct matrix3 *dst, const struct matrix3 *m);

#ifdef __cplusplus
}
#endif
