/*
 * Builds and combines 4x4 row-vector transforms. Rotations come from the 3x3 rotation rows,
 * widened with a zero fourth column and t = (0, 0, 0, 1). Translate, rotate and scale each build a
 * temporary transform and post-multiply it through matrix4_mul, which writes through a local so
 * dst may alias. Determinant and inverse share one cofactor routine that works on a double copy of
 * the matrix.
 */
#include "matrix4.h"
#include "matrix3.h"
#include "quat.h"

void matrix4_from_matrix3(struct matrix4 *dst, const struct matrix3 *m)
{
    vec4_set(&dst->x, m->x.x, m->x.y, m->x.z, 0.0f);
    vec4_set(&dst->y, m->y.x, m->y.y, m->y.z, 0.0f);
    vec4_set(&dst->z, m->z.x, m->z.y, m->z.z, 0.0f);
    vec4_set(&dst->t, 0.0f, 0.0f, 0.0f, 1.0f);
}

void matrix4_from_quat(struct matrix4 *dst, const struct quat *q)
{
    struct matrix3 rot;
    matrix3_from_quat(&rot, q);
    matrix4_from_matrix3(dst, &rot);
}

void matrix4_from_axisang(struct matrix4 *dst, const struct axisang *aa)
{
    struct quat q;
    quat_from_axisang(&q, aa);
    matrix4_from_quat(dst, &q);
}

void matrix4_mul(struct matrix4 *dst, const struct matrix4 *m1, const struct matrix4 *m2)
{
    struct matrix4 out;
    /* Each row of m1 is transformed by m2; the t row carries the translation through. */
    vec4_transform(&out.x, &m1->x, m2);
    vec4_transform(&out.y, &m1->y, m2);
    vec4_transform(&out.z, &m1->z, m2);
    vec4_transform(&out.t, &m1->t, m2);
    matrix4_copy(dst, &out);
}

static void to_doubles(double a[4][4], const struct matrix4 *m)
{
    /* Row pointers let index loops read the named rows through their ptr arrays. */
    const struct vec4 *rows[4] = {&m->x, &m->y, &m->z, &m->t};
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            a[i][j] = rows[i]->ptr[j];
}

/* Cofactor expansion in double precision; also yields the adjugate. */
static double determinant_and_adjugate(const double a[4][4], double adj[4][4])
{
    /* s0..s5 are the 2x2 minors of rows 0 and 1, and c0..c5 those of rows 2 and 3; the determinant
       pairs them with alternating signs. Example: for the identity only s0 and c5 are 1, so det =
       1 * 1 = 1. */
    double s0 = a[0][0] * a[1][1] - a[1][0] * a[0][1];
    double s1 = a[0][0] * a[1][2] - a[1][0] * a[0][2];
    double s2 = a[0][0] * a[1][3] - a[1][0] * a[0][3];
    double s3 = a[0][1] * a[1][2] - a[1][1] * a[0][2];
    double s4 = a[0][1] * a[1][3] - a[1][1] * a[0][3];
    double s5 = a[0][2] * a[1][3] - a[1][2] * a[0][3];

    double c5 = a[2][2] * a[3][3] - a[3][2] * a[2][3];
    double c4 = a[2][1] * a[3][3] - a[3][1] * a[2][3];
    double c3 = a[2][1] * a[3][2] - a[3][1] * a[2][2];
    double c2 = a[2][0] * a[3][3] - a[3][0] * a[2][3];
    double c1 = a[2][0] * a[3][2] - a[3][0] * a[2][2];
    double c0 = a[2][0] * a[3][1] - a[3][0] * a[2][1];

    double det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;

    /* adj is the adjugate (transposed cofactors), so the inverse is adj / det; a null adj skips it
       when only the determinant is needed. */
    if (adj) {
        adj[0][0] = a[1][1] * c5 - a[1][2] * c4 + a[1][3] * c3;
        adj[0][1] = -a[0][1] * c5 + a[0][2] * c4 - a[0][3] * c3;
        adj[0][2] = a[3][1] * s5 - a[3][2] * s4 + a[3][3] * s3;
        adj[0][3] = -a[2][1] * s5 + a[2][2] * s4 - a[2][3] * s3;

        adj[1][0] = -a[1][0] * c5 + a[1][2] * c2 - a[1][3] * c1;
        adj[1][1] = a[0][0] * c5 - a[0][2] * c2 + a[0][3] * c1;
        adj[1][2] = -a[3][0] * s5 + a[3][2] * s2 - a[3][3] * s1;
        adj[1][3] = a[2][0] * s5 - a[2][2] * s2 + a[2][3] * s1;

        adj[2][0] = a[1][0] * c4 - a[1][1] * c2 + a[1][3] * c0;
        adj[2][1] = -a[0][0] * c4 + a[0][1] * c2 - a[0][3] * c0;
        adj[2][2] = a[3][0] * s4 - a[3][1] * s2 + a[3][3] * s0;
        adj[2][3] = -a[2][0] * s4 + a[2][1] * s2 - a[2][3] * s0;

        adj[3][0] = -a[1][0] * c3 + a[1][1] * c1 - a[1][2] * c0;
        adj[3][1] = a[0][0] * c3 - a[0][1] * c1 + a[0][2] * c0;
        adj[3][2] = -a[3][0] * s3 + a[3][1] * s1 - a[3][2] * s0;
        adj[3][3] = a[2][0] * s3 - a[2][1] * s1 + a[2][2] * s0;
    }
    return det;
}

float matrix4_determinant(const struct matrix4 *m)
{
    double a[4][4];
    to_doubles(a, m);
    return (float)determinant_and_adjugate(a, NULL);
}

bool matrix4_inv(struct matrix4 *dst, const struct matrix4 *m)
{
    double a[4][4], adj[4][4], det;
    float out[4][4];
    /* dst is written only after m has been copied into a, so dst may be m. */
    struct vec4 *rows[4] = {&dst->x, &dst->y, &dst->z, &dst->t};

    to_doubles(a, m);
    det = determinant_and_adjugate(a, adj);

    /* When ok is false the division loop does not run at all. */
    bool ok = isfinite(det) && fabs(det) > 1e-30;
    for (int i = 0; ok && i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            /* Each element is checked after narrowing to float, which catches overflow from a tiny
               det. */
            out[i][j] = (float)(adj[i][j] / det);
            if (!isfinite(out[i][j]))
                ok = false;
        }
    }

    /* All or nothing: dst gets all sixteen quotients or all zeros. Example: diag(2, 2, 2, 1) has
       det 8 and inverse diag(0.5, 0.5, 0.5, 1). */
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            rows[i]->ptr[j] = ok ? out[i][j] : 0.0f;
    return ok;
}

void matrix4_transpose(struct matrix4 *dst, const struct matrix4 *m)
{
    struct matrix4 out;
    /* A local result keeps the transpose correct when dst is m. */
    vec4_set(&out.x, m->x.x, m->y.x, m->z.x, m->t.x);
    vec4_set(&out.y, m->x.y, m->y.y, m->z.y, m->t.y);
    vec4_set(&out.z, m->x.z, m->y.z, m->z.z, m->t.z);
    vec4_set(&out.t, m->x.w, m->y.w, m->z.w, m->t.w);
    matrix4_copy(dst, &out);
}

void matrix4_translate3v(struct matrix4 *dst, const struct matrix4 *m, const struct vec3 *v)
{
    matrix4_translate3f(dst, m, v->x, v->y, v->z);
}

void matrix4_translate3f(struct matrix4 *dst, const struct matrix4 *m, float x, float y, float z)
{
    struct matrix4 temp;
    /* Translation sits in the t row and is applied after m. Example: identity m with (1, 2, 3)
       maps the point (0, 0, 0, 1) to (1, 2, 3, 1). */
    matrix4_identity(&temp);
    vec4_set(&temp.t, x, y, z, 1.0f);
    matrix4_mul(dst, m, &temp);
}

void matrix4_rotate(struct matrix4 *dst, const struct matrix4 *m, const struct quat *q)
{
    struct matrix4 temp;
    matrix4_from_quat(&temp, q);
    matrix4_mul(dst, m, &temp);
}

void matrix4_rotate_aa(struct matrix4 *dst, const struct matrix4 *m, const struct axisang *aa)
{
    struct matrix4 temp;
    matrix4_from_axisang(&temp, aa);
    matrix4_mul(dst, m, &temp);
}

void matrix4_rotate_aa4f(struct matrix4 *dst, const struct matrix4 *m, float x, float y, float z, float rot)
{
    struct axisang aa;
    axisang_set(&aa, x, y, z, rot);
    matrix4_rotate_aa(dst, m, &aa);
}

void matrix4_scale(struct matrix4 *dst, const struct matrix4 *m, const struct vec3 *v)
{
    matrix4_scale3f(dst, m, v->x, v->y, v->z);
}

void matrix4_scale3f(struct matrix4 *dst, const struct matrix4 *m, float x, float y, float z)
{
    struct matrix4 temp;
    /* A diagonal scale, applied after m like the other helpers. */
    matrix4_identity(&temp);
    temp.x.x = x;
    temp.y.y = y;
    temp.z.z = z;
    matrix4_mul(dst, m, &temp);
}
