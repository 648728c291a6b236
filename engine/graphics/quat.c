/*
 * Quaternion and axis-angle conversions for the row-vector convention of the matrix types.
 * quat_mul reverses the Hamilton product so that composition order matches matrix4_mul.
 * Matrix-to-quaternion conversion reads the stored rows transposed, then runs a trace-based
 * extraction. A zero, NaN or infinite length falls back to the identity rather than dividing, and
 * extracted quaternions are renormalized.
 */
#include "quat.h"
#include "matrix3.h"
#include "matrix4.h"

void quat_mul(struct quat *dst, const struct quat *q1, const struct quat *q2)
{
    /* Row vectors compose left to right, so "q1 then q2" is the Hamilton
     * product q2 * q1. */
    const struct quat a = *q2, b = *q1;
    /* Hamilton product a * b with a = q2 and b = q1; with q2 the identity, this yields q1
       unchanged. */
    quat_set(dst, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
             a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
}

void quat_inv(struct quat *dst, const struct quat *q)
{
    /* The inverse is the conjugate divided by the squared length. Example: (0, 0, 0, 2) has len_sq
       4 and gives (0, 0, 0, 0.5). */
    float len_sq = quat_dot(q, q);
    /* The negated comparison also catches NaN, which fails every ordered test. */
    if (!(len_sq > 0.0f) || !isfinite(len_sq)) {
        quat_identity(dst);
        return;
    }
    quat_set(dst, -q->x / len_sq, -q->y / len_sq, -q->z / len_sq, q->w / len_sq);
}

void quat_norm(struct quat *dst, const struct quat *q)
{
    float len = quat_len(q);
    if (!(len > 0.0f) || !isfinite(len)) {
        quat_identity(dst);
        return;
    }
    quat_set(dst, q->x / len, q->y / len, q->z / len, q->w / len);
}

bool quat_close(const struct quat *q1, const struct quat *q2, float epsilon)
{
    return close_float(q1->x, q2->x, epsilon) && close_float(q1->y, q2->y, epsilon) &&
           close_float(q1->z, q2->z, epsilon) && close_float(q1->w, q2->w, epsilon);
}

void quat_from_axisang(struct quat *dst, const struct axisang *aa)
{
    /* The axis is normalized by dividing the sine by its length. Example: axis (0, 0, 2) with
       angle pi gives s = 1 / 2 and q = (0, 0, 1, cos(pi / 2)), with w close to 0. */
    float len = sqrtf(aa->x * aa->x + aa->y * aa->y + aa->z * aa->z);
    float half = aa->w * 0.5f;
    float s;

    if (!(len > 0.0f) || !isfinite(len)) {
        quat_identity(dst);
        return;
    }
    s = sinf(half) / len;
    quat_set(dst, aa->x * s, aa->y * s, aa->z * s, cosf(half));
}

/* r[i][j] is the usual column-vector rotation matrix, i.e. the transpose of
 * the row-vector matrix the engine stores. */
static void quat_from_rows(struct quat *dst, const float rows[3][3])
{
/* Swapped indices let the extraction read the column-vector matrix without copying. */
#define R(i, j) rows[j][i]
    float trace = R(0, 0) + R(1, 1) + R(2, 2);
    float s;

    /* The branch picks the largest of the trace and the diagonal terms, keeping s away from zero.
       Example: the identity has trace 3, so s = 4 and q = (0, 0, 0, 1). */
    if (trace > 0.0f) {
        s = sqrtf(trace + 1.0f) * 2.0f;
        quat_set(dst, (R(2, 1) - R(1, 2)) / s, (R(0, 2) - R(2, 0)) / s, (R(1, 0) - R(0, 1)) / s, 0.25f * s);
    } else if (R(0, 0) > R(1, 1) && R(0, 0) > R(2, 2)) {
        s = sqrtf(1.0f + R(0, 0) - R(1, 1) - R(2, 2)) * 2.0f;
        quat_set(dst, 0.25f * s, (R(0, 1) + R(1, 0)) / s, (R(0, 2) + R(2, 0)) / s, (R(2, 1) - R(1, 2)) / s);
    } else if (R(1, 1) > R(2, 2)) {
        s = sqrtf(1.0f + R(1, 1) - R(0, 0) - R(2, 2)) * 2.0f;
        quat_set(dst, (R(0, 1) + R(1, 0)) / s, 0.25f * s, (R(1, 2) + R(2, 1)) / s, (R(0, 2) - R(2, 0)) / s);
    } else {
        s = sqrtf(1.0f + R(2, 2) - R(0, 0) - R(1, 1)) * 2.0f;
        quat_set(dst, (R(0, 2) + R(2, 0)) / s, (R(1, 2) + R(2, 1)) / s, 0.25f * s, (R(1, 0) - R(0, 1)) / s);
    }
#undef R
    /* Renormalizing removes drift from a matrix that is not exactly orthonormal. */
    quat_norm(dst, dst);
}

void quat_from_matrix3(struct quat *dst, const struct matrix3 *m)
{
    const float rows[3][3] = {{m->x.x, m->x.y, m->x.z}, {m->y.x, m->y.y, m->y.z}, {m->z.x, m->z.y, m->z.z}};
    quat_from_rows(dst, rows);
}

void quat_from_matrix4(struct quat *dst, const struct matrix4 *m)
{
    /* Only the upper-left 3x3 is read, so translation and the fourth column are ignored. */
    const float rows[3][3] = {{m->x.x, m->x.y, m->x.z}, {m->y.x, m->y.y, m->y.z}, {m->z.x, m->z.y, m->z.z}};
    quat_from_rows(dst, rows);
}

void axisang_from_quat(struct axisang *dst, const struct quat *q)
{
    struct quat n;
    float s;

    quat_norm(&n, q);
    /* s is sin(angle / 2); the clamp at 0 guards against rounding that pushes w slightly past 1. */
    s = sqrtf(fmaxf(0.0f, 1.0f - n.w * n.w));
    if (s < TINY_EPSILON) {
        /* No rotation: any axis will do. */
        axisang_set(dst, 0.0f, 0.0f, 1.0f, 0.0f);
        return;
    }
    /* w is clamped into acosf's domain. Example: w = 0.7071 gives an angle of 2 * acos(0.7071),
       which is pi / 2. */
    axisang_set(dst, n.x / s, n.y / s, n.z / s, 2.0f * acosf(fmaxf(-1.0f, fminf(1.0f, n.w))));
}
