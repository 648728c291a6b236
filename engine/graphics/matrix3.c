/*
 * Builds and combines 3x3 row-vector matrices. Rotations come from a normalized quaternion, and
 * axis-angle input is converted to one first. Multiply, scale and transpose build a local result
 * before copying it out, so dst may alias an input. Inversion forms cross products of the rows and
 * zeroes dst when the determinant or the result is unusable.
 */
#include "matrix3.h"
#include "matrix4.h"
#include "quat.h"

/* Rotation rows of a quaternion, for row vectors on the left. */
void matrix3_from_quat(struct matrix3 *dst, const struct quat *q)
{
    struct quat n;
    /* Normalizing first keeps a non-unit quaternion from also scaling the matrix; a zero
       quaternion becomes the identity. */
    quat_norm(&n, q);

    float xx = n.x * n.x, yy = n.y * n.y, zz = n.z * n.z;
    float xy = n.x * n.y, xz = n.x * n.z, yz = n.y * n.z;
    float wx = n.w * n.x, wy = n.w * n.y, wz = n.w * n.z;

    /* Row x is where (1,0,0) goes. Example: 90 degrees about z is q = (0, 0, 0.7071, 0.7071), so
       zz = wz = 0.5 and row x = (0, 1, 0): x turns into y. */
    vec3_set(&dst->x, 1.0f - 2.0f * (yy + zz), 2.0f * (xy + wz), 2.0f * (xz - wy));
    vec3_set(&dst->y, 2.0f * (xy - wz), 1.0f - 2.0f * (xx + zz), 2.0f * (yz + wx));
    vec3_set(&dst->z, 2.0f * (xz + wy), 2.0f * (yz - wx), 1.0f - 2.0f * (xx + yy));
}

void matrix3_from_axisang(struct matrix3 *dst, const struct axisang *aa)
{
    struct quat q;
    quat_from_axisang(&q, aa);
    matrix3_from_quat(dst, &q);
}

void matrix3_from_matrix4(struct matrix3 *dst, const struct matrix4 *m)
{
    vec3_set(&dst->x, m->x.x, m->x.y, m->x.z);
    vec3_set(&dst->y, m->y.x, m->y.y, m->y.z);
    vec3_set(&dst->z, m->z.x, m->z.y, m->z.z);
}

void matrix3_mul(struct matrix3 *dst, const struct matrix3 *m1, const struct matrix3 *m2)
{
    struct matrix3 out;
    /* Each row of m1 goes through m2, which is why m1 applies first. */
    vec3_rotate(&out.x, &m1->x, m2);
    vec3_rotate(&out.y, &m1->y, m2);
    vec3_rotate(&out.z, &m1->z, m2);
    matrix3_copy(dst, &out);
}

void matrix3_rotate(struct matrix3 *dst, const struct matrix3 *m, const struct quat *q)
{
    struct matrix3 rot;
    matrix3_from_quat(&rot, q);
    matrix3_mul(dst, m, &rot);
}

void matrix3_rotate_aa(struct matrix3 *dst, const struct matrix3 *m, const struct axisang *aa)
{
    struct matrix3 rot;
    matrix3_from_axisang(&rot, aa);
    matrix3_mul(dst, m, &rot);
}

void matrix3_scale(struct matrix3 *dst, const struct matrix3 *m, const struct vec3 *v)
{
    struct matrix3 out;
    vec3_mul(&out.x, &m->x, v);
    vec3_mul(&out.y, &m->y, v);
    vec3_mul(&out.z, &m->z, v);
    matrix3_copy(dst, &out);
}

void matrix3_transpose(struct matrix3 *dst, const struct matrix3 *m)
{
    struct matrix3 out;
    vec3_set(&out.x, m->x.x, m->y.x, m->z.x);
    vec3_set(&out.y, m->x.y, m->y.y, m->z.y);
    vec3_set(&out.z, m->x.z, m->y.z, m->z.z);
    matrix3_copy(dst, &out);
}

float matrix3_determinant(const struct matrix3 *m)
{
    struct vec3 cross;
    /* Scalar triple product x . (y x z), the same value matrix3_inv computes. */
    vec3_cross(&cross, &m->y, &m->z);
    return vec3_dot(&m->x, &cross);
}

bool matrix3_inv(struct matrix3 *dst, const struct matrix3 *m)
{
    /* The rows of the inverse's transpose are the cross products of the
     * other two rows, divided by the determinant. */
    struct matrix3 adj;
    double det;

    vec3_cross(&adj.x, &m->y, &m->z);
    vec3_cross(&adj.y, &m->z, &m->x);
    vec3_cross(&adj.z, &m->x, &m->y);
    det = (double)vec3_dot(&m->x, &adj.x);

    /* The test is done in double, so only a determinant below 1e-30 in magnitude counts as
       singular. */
    if (!isfinite(det) || fabs(det) < 1e-30) {
        vec3_zero(&dst->x);
        vec3_zero(&dst->y);
        vec3_zero(&dst->z);
        return false;
    }
    /* Transposing in place works because matrix3_transpose builds a local copy first. */
    matrix3_transpose(&adj, &adj);
    vec3_divf(&dst->x, &adj.x, (float)det);
    vec3_divf(&dst->y, &adj.y, (float)det);
    vec3_divf(&dst->z, &adj.z, (float)det);
    /* Dividing by a tiny float determinant can still overflow; any infinite or NaN element makes
       this sum non-finite. */
    if (!isfinite(dst->x.x + dst->x.y + dst->x.z + dst->y.x + dst->y.y + dst->y.z + dst->z.x + dst->z.y + dst->z.z)) {
        vec3_zero(&dst->x);
        vec3_zero(&dst->y);
        vec3_zero(&dst->z);
        return false;
    }
    return true;
}
