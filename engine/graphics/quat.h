#pragma once

/* Rotations: unit quaternions and axis-angle pairs. */

#include "math-defs.h"

#ifdef __cplusplus
extern "C" {
#endif

struct matrix3;
struct matrix4;
struct vec3;

/* Axis (x, y, z) and angle w in radians. */
struct axisang {
    union {
        struct {
            float x, y, z, w;
        };
        float ptr[4];
    };
};

struct quat {
    union {
        struct {
            float x, y, z, w;
        };
        float ptr[4];
    };
};

static inline void axisang_set(struct axisang *dst, float x, float y, float z, float w)
{
    dst->x = x;
    dst->y = y;
    dst->z = z;
    dst->w = w;
}

static inline void quat_identity(struct quat *dst)
{
    dst->x = 0.0f;
    dst->y = 0.0f;
    dst->z = 0.0f;
    dst->w = 1.0f;
}

static inline void quat_set(struct quat *dst, float x, float y, float z, float w)
{
    dst->x = x;
    dst->y = y;
    dst->z = z;
    dst->w = w;
}

static inline void quat_copy(struct quat *dst, const struct quat *q)
{
    quat_set(dst, q->x, q->y, q->z, q->w);
}

static inline float quat_dot(const struct quat *q1, const struct quat *q2)
{
    return q1->x * q2->x + q1->y * q2->y + q1->z * q2->z + q1->w * q2->w;
}

static inline float quat_len(const struct quat *q)
{
    return sqrtf(quat_dot(q, q));
}

/* The rotation q1 followed by q2, in the order matrix4_mul composes. */
EXPORT void quat_mul(struct quat *dst, const struct quat *q1, const struct quat *q2);
/* The inverse rotation; a zero quaternion gives the identity. */
EXPORT void quat_inv(struct quat *dst, const struct quat *q);
/* Unit length; a zero quaternion gives the identity. */
EXPORT void quat_norm(struct quat *dst, const struct quat *q);
EXPORT bool quat_close(const struct quat *q1, const struct quat *q2, float epsilon);

/* From an axis (need not be unit length) and an angle in radians; a zero
 * axis gives the identity. */
EXPORT void quat_from_axisang(struct quat *dst, const struct axisang *aa);
/* From the rotation part of a matrix (rows of a pure rotation). */
EXPORT void quat_from_matrix3(struct quat *dst, const struct matrix3 *m);
EXPORT void quat_from_matrix4(struct quat *dst, const struct matrix4 *m);
EXPORT void axisang_from_quat(struct axisang *dst, const struct quat *q);

#ifdef __cplusplus
}
#endif
