/*
 * Checks the engine's vector, matrix, quaternion and random-float helpers with GoogleTest, along
 * with compile-time checks on the size and layout of the math types. Three helpers in the
 * anonymous namespace serve the tests. Near compares a vec3 with three floats within a tolerance,
 * and MatrixNear compares all sixteen elements of two matrix4 values. RandomMatrix fills a matrix
 * from a seeded generator that the caller owns, so every run sees the same matrices. Matrix
 * elements are read by treating the rows from x onward as an array of vec4, which depends on the
 * layout the static_asserts pin down.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include <graphics/math-defs.h>
#include <graphics/math-extra.h>
#include <graphics/matrix3.h>
#include <graphics/matrix4.h>
#include <graphics/quat.h>
#include <graphics/vec2.h>
#include <graphics/vec3.h>
#include <graphics/vec4.h>

namespace
{

// Layouts that uploads and callers depend on.
static_assert(sizeof(vec2) == 8);
// A vec3 takes 16 bytes, not 12, so an array of them steps 16 bytes per element. Code that sizes
// such buffers must use sizeof, not three floats.
static_assert(sizeof(vec3) == 16, "vertex arrays of vec3 use a 16-byte stride");
static_assert(sizeof(vec4) == 16);
static_assert(sizeof(matrix4) == 64);
// With y at 16 and t at 48 in a 64-byte matrix, the rows are contiguous vec4s, so (&m.x)[r]
// reaches row r for r from 0 to 3.
static_assert(offsetof(matrix4, y) == 16 && offsetof(matrix4, t) == 48);

::testing::AssertionResult Near(const vec3 &a, float x, float y, float z, float eps = 1e-4f)
{
    // The bounds are inclusive, and a NaN component fails because every comparison with NaN is
    // false.
    if (std::fabs(a.x - x) <= eps && std::fabs(a.y - y) <= eps && std::fabs(a.z - z) <= eps)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") != (" << x << ", " << y
                                         << ", " << z << ")";
}

::testing::AssertionResult MatrixNear(const matrix4 &a, const matrix4 &b, float eps)
{
    for (int i = 0; i < 16; i++) {
        // Element i sits in row i / 4 and column i % 4; for example, i = 6 is row y, column 2.
        const float va = (&a.x)[i / 4].ptr[i % 4];
        const float vb = (&b.x)[i / 4].ptr[i % 4];
        // The test is written as a negation so that a NaN difference counts as a mismatch.
        if (!(std::fabs(va - vb) <= eps))
            return ::testing::AssertionFailure() << "element " << i << ": " << va << " != " << vb;
    }
    return ::testing::AssertionSuccess();
}

matrix4 RandomMatrix(std::mt19937 &rng)
{
    // Each element is drawn from [-4, 4).
    std::uniform_real_distribution<float> dist(-4.0f, 4.0f);
    matrix4 m;
    for (vec4 *row : {&m.x, &m.y, &m.z, &m.t})
        vec4_set(row, dist(rng), dist(rng), dist(rng), dist(rng));
    return m;
}

} // namespace

TEST(Math, VectorBasics)
{
    vec2 a, b;
    vec2_set(&a, -3.0f, 4.0f);
    vec2_abs(&b, &a);
    EXPECT_EQ(b.x, 3.0f);
    EXPECT_EQ(b.y, 4.0f);
    EXPECT_FLOAT_EQ(vec2_len(&a), 5.0f);
    vec2_norm(&b, &a);
    EXPECT_FLOAT_EQ(vec2_len(&b), 1.0f);
    vec2_zero(&a);
    vec2_norm(&b, &a);
    // Normalising the zero vector must give zero rather than the NaN of 0 / 0.
    EXPECT_EQ(b.x, 0.0f) << "the zero vector stays zero, never NaN";

    vec3 x, y, c;
    vec3_set(&x, 1, 0, 0);
    vec3_set(&y, 0, 1, 0);
    vec3_cross(&c, &x, &y);
    EXPECT_TRUE(Near(c, 0, 0, 1));
    EXPECT_EQ(vec3_dot(&x, &y), 0.0f);

    vec4 color;
    vec4_from_rgba(&color, 0xFF0080FFu); // 0xAABBGGRR
    EXPECT_FLOAT_EQ(color.x, 1.0f);
    EXPECT_NEAR(color.y, 128.0f / 255.0f, 1e-6);
    EXPECT_FLOAT_EQ(color.z, 0.0f);
    EXPECT_FLOAT_EQ(color.w, 1.0f);
    EXPECT_EQ(vec4_to_rgba(&color), 0xFF0080FFu);
}

TEST(Math, TransformsPointsWithTranslationRow)
{
    matrix4 m;
    matrix4_identity(&m);
    matrix4_scale3f(&m, &m, 2.0f, 3.0f, 1.0f);
    // Trace: (1, 1, 0) is scaled to (2, 3, 0) and then moved by (10, 20) to (12, 23, 0). Row t
    // holds the translation unscaled.
    matrix4_translate3f(&m, &m, 10.0f, 20.0f, 0.0f);

    vec3 p, out;
    vec3_set(&p, 1.0f, 1.0f, 0.0f);
    vec3_transform(&out, &p, &m);
    // Scale first, then translate: the order the calls were made in.
    EXPECT_TRUE(Near(out, 12.0f, 23.0f, 0.0f));
    EXPECT_EQ(m.t.x, 10.0f);
    EXPECT_EQ(m.t.y, 20.0f);
}

TEST(Math, RotationFollowsTheCanvasConvention)
{
    // +90 degrees about z turns +x into +y (clockwise on a y-down canvas).
    matrix4 m;
    matrix4_identity(&m);
    matrix4_rotate_aa4f(&m, &m, 0.0f, 0.0f, 1.0f, RAD(90.0f));
    vec3 p, out;
    vec3_set(&p, 1.0f, 0.0f, 0.0f);
    vec3_transform(&out, &p, &m);
    EXPECT_TRUE(Near(out, 0.0f, 1.0f, 0.0f));

    // An item at (100, 50), rotated 45 degrees, scaled 2x: corners of the unit box.
    matrix4 item;
    matrix4_identity(&item);
    vec3 scale;
    vec3_set(&scale, 2.0f, 2.0f, 1.0f);
    matrix4_scale(&item, &item, &scale);
    axisang aa;
    axisang_set(&aa, 0.0f, 0.0f, 1.0f, RAD(45.0f));
    matrix4_rotate_aa(&item, &item, &aa);
    vec3 pos;
    vec3_set(&pos, 100.0f, 50.0f, 0.0f);
    // The steps are applied as scale, then rotate, then translate. (1, 0, 0) becomes (2, 0, 0),
    // then (√2, √2, 0) after 45 degrees, so h = 2·sqrt(0.5) ≈ 1.414, and finally (100, 50) is
    // added.
    matrix4_translate3v(&item, &item, &pos);

    vec3_set(&p, 1.0f, 0.0f, 0.0f);
    vec3_transform(&out, &p, &item);
    const float h = 2.0f * std::sqrt(0.5f);
    EXPECT_TRUE(Near(out, 100.0f + h, 50.0f + h, 0.0f));

    vec3 back;
    matrix4 inv;
    // The inverse must carry the transformed corner back to (1, 0, 0) within 1e-4.
    ASSERT_TRUE(matrix4_inv(&inv, &item));
    vec3_transform(&back, &out, &inv);
    EXPECT_TRUE(Near(back, 1.0f, 0.0f, 0.0f));
}

TEST(Math, InverseRoundTripsRandomMatrices)
{
    std::mt19937 rng(1234);
    matrix4 id;
    matrix4_identity(&id);
    int inverted = 0;
    for (int i = 0; i < 200; i++) {
        matrix4 m = RandomMatrix(rng);
        if (std::fabs(matrix4_determinant(&m)) < 0.5f)
            continue;
        matrix4 inv, prod;
        ASSERT_TRUE(matrix4_inv(&inv, &m));
        matrix4_mul(&prod, &m, &inv);
        EXPECT_TRUE(MatrixNear(prod, id, 1e-3f)) << "matrix " << i;
        // Aliasing: inverting in place gives the same result.
        matrix4 copy = m;
        // The return value is not checked here; the in-place result must match the separately
        // computed inverse to 1e-5.
        matrix4_inv(&copy, &copy);
        EXPECT_TRUE(MatrixNear(copy, inv, 1e-5f));
        inverted++;
    }
    EXPECT_GT(inverted, 100);
}

TEST(Math, SingularInverseFailsWithoutNaN)
{
    // A box scaled to zero width, and matrices holding NaN or infinity.
    matrix4 flat;
    matrix4_identity(&flat);
    // A zero x scale makes the determinant zero, so the inverse must be refused.
    matrix4_scale3f(&flat, &flat, 0.0f, 1.0f, 1.0f);
    matrix4_translate3f(&flat, &flat, 5.0f, 5.0f, 0.0f);

    matrix4 nan_m;
    matrix4_identity(&nan_m);
    nan_m.y.y = NAN;
    matrix4 inf_m;
    matrix4_identity(&inf_m);
    inf_m.x.x = INFINITY;

    for (const matrix4 *m : {&flat, &nan_m, &inf_m}) {
        matrix4 inv;
        // inv starts as identity, so the test sees whatever matrix4_inv writes on failure, and all
        // of it must be finite.
        matrix4_identity(&inv);
        EXPECT_FALSE(matrix4_inv(&inv, m));
        for (int i = 0; i < 16; i++)
            EXPECT_TRUE(std::isfinite((&inv.x)[i / 4].ptr[i % 4]));

        // The caller's round-trip check must see the failure.
        vec3 p, mapped, back;
        vec3_set(&p, 3.0f, 7.0f, 0.0f);
        vec3_transform(&mapped, &p, m);
        vec3_transform(&back, &mapped, &inv);
        // The mapped-and-back point must not land on (3, 7), so a caller checking the round trip
        // notices the failed inverse.
        EXPECT_FALSE(std::fabs(back.x - p.x) < 0.01f && std::fabs(back.y - p.y) < 0.01f);
    }

    // After failing on an all-zero matrix3, the output's x.x is expected to be 0.
    matrix3 m3 = {};
    matrix3 inv3;
    EXPECT_FALSE(matrix3_inv(&inv3, &m3));
    EXPECT_EQ(inv3.x.x, 0.0f);
}

TEST(Math, MultiplyTransposeAndWidening)
{
    std::mt19937 rng(99);
    matrix4 a = RandomMatrix(rng), b = RandomMatrix(rng), ab, bt_at, abt;
    matrix4_mul(&ab, &a, &b);
    // Checked against the definition: ab[i][j] = sum_k a[i][k] * b[k][j].
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            float sum = 0.0f;
            for (int k = 0; k < 4; k++)
                sum += (&a.x)[i].ptr[k] * (&b.x)[k].ptr[j];
            EXPECT_NEAR((&ab.x)[i].ptr[j], sum, 1e-4f);
        }
    }
    // (ab)^T = b^T a^T, with in-place transposes.
    matrix4 at = a, bt = b;
    matrix4_transpose(&at, &at);
    matrix4_transpose(&bt, &bt);
    matrix4_mul(&bt_at, &bt, &at);
    matrix4_transpose(&abt, &ab);
    EXPECT_TRUE(MatrixNear(abt, bt_at, 1e-3f));
    // Transposing swaps rows and columns, so at.y.x equals a.x.y.
    EXPECT_EQ(at.y.x, a.x.y) << "element y.x is the first float of row y";

    matrix3 m3;
    vec3_set(&m3.x, 1, 2, 3);
    vec3_set(&m3.y, 4, 5, 6);
    // Using 10 instead of 9 gives the determinant 1(50−48) − 2(40−42) + 3(32−35) = −3, so the
    // matrix is invertible.
    vec3_set(&m3.z, 7, 8, 10);
    matrix4 wide;
    matrix4_from_matrix3(&wide, &m3);
    // Widening copies each row into the first three floats, puts 0 in the fourth column and adds
    // row t = (0, 0, 0, 1).
    const float expected[16] = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 10, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; i++)
        EXPECT_EQ((&wide.x)[i / 4].ptr[i % 4], expected[i]) << i;

    matrix3 inv3, prod3;
    ASSERT_TRUE(matrix3_inv(&inv3, &m3));
    matrix3_mul(&prod3, &m3, &inv3);
    EXPECT_TRUE(Near(prod3.x, 1, 0, 0));
    EXPECT_TRUE(Near(prod3.y, 0, 1, 0));
    EXPECT_TRUE(Near(prod3.z, 0, 0, 1));
}

TEST(Math, QuaternionsMatchMatrices)
{
    axisang aa1, aa2;
    axisang_set(&aa1, 0.0f, 0.0f, 1.0f, RAD(30.0f));
    axisang_set(&aa2, 1.0f, 1.0f, 0.0f, RAD(70.0f)); // axis is normalised
    quat q1, q2, q12, back;
    quat_from_axisang(&q1, &aa1);
    quat_from_axisang(&q2, &aa2);
    quat_mul(&q12, &q1, &q2);

    matrix4 m1, m2, m12, from_q;
    matrix4_from_quat(&m1, &q1);
    matrix4_from_quat(&m2, &q2);
    matrix4_mul(&m12, &m1, &m2);
    matrix4_from_quat(&from_q, &q12);
    // The matrix of q1·q2 must equal m1·m2, so both compose in the same order.
    EXPECT_TRUE(MatrixNear(m12, from_q, 1e-5f)) << "quat_mul composes like matrix4_mul";

    quat_from_matrix4(&back, &m12);
    if (back.w * q12.w < 0.0f) // q and -q are the same rotation
        quat_set(&back, -back.x, -back.y, -back.z, -back.w);
    EXPECT_TRUE(quat_close(&back, &q12, 1e-4f));

    quat inv, ident;
    quat_inv(&inv, &q12);
    quat_mul(&ident, &q12, &inv);
    // q·q⁻¹ is the identity rotation, so |w| is 1.
    EXPECT_NEAR(std::fabs(ident.w), 1.0f, 1e-5f);

    axisang round;
    axisang_from_quat(&round, &q1);
    // The angle comes back in w and the axis in x, y and z; here the axis is z = 1.
    EXPECT_NEAR(round.w, RAD(30.0f), 1e-5f);
    EXPECT_NEAR(round.z, 1.0f, 1e-5f);

    axisang zero_axis;
    axisang_set(&zero_axis, 0, 0, 0, 1.0f);
    quat_from_axisang(&q1, &zero_axis);
    EXPECT_EQ(q1.w, 1.0f) << "a zero axis is no rotation, not NaN";
}

TEST(Math, RandFloatRanges)
{
    // The seed is fixed so the 5000 draws repeat run to run. rand_float(1) must stay in [0, 1) and
    // rand_float(0) in (−1, 1).
    srand(7);
    float lo = 1.0f, hi = 0.0f;
    for (int i = 0; i < 5000; i++) {
        float f = rand_float(1);
        ASSERT_GE(f, 0.0f);
        ASSERT_LT(f, 1.0f);
        lo = std::min(lo, f);
        hi = std::max(hi, f);
        float g = rand_float(0);
        ASSERT_GT(g, -1.0f);
        ASSERT_LT(g, 1.0f);
    }
    // The smallest and largest draws must come within 0.01 of both ends, which catches a generator
    // confined to part of the range.
    EXPECT_LT(lo, 0.01f);
    EXPECT_GT(hi, 0.99f);
}
