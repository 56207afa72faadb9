// D3DX maths against hand-computed values, row-vector convention throughout.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/d3dx/d3dx_math.h"

namespace {

// Runs D3DX-style vector, matrix, plane, quaternion, geometry, vertex-format and colour functions
// on small inputs whose results can be worked out on paper. Results are compared in one of three
// ways: within an absolute tolerance through ExpectMatrix and ExpectVec3 or EXPECT_NEAR, within a
// few units in the last place through EXPECT_FLOAT_EQ, or exactly through ==. Many of the
// functions return their output pointer, so a call can sit inside the expectation that reads it.
// The tests share constants and helpers but no mutable state, so they can run in any order; inside
// a test, matrices and outputs are reused, so there the order of lines matters.
constexpr float kTol = 1e-5f;

// The tolerance is absolute, so it suits elements of about unit size; pass a larger one for big
// values. Row and column are printed side by side and count from 0: "element 32" is the member
// _43. The checks are non-fatal, so one failing matrix reports each wrong element.
void ExpectMatrix(const D3DXMATRIX& actual, const D3DXMATRIX& expected, float tol = kTol) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(actual.m[r][c], expected.m[r][c], tol) << "element " << r << c;
}

void ExpectVec3(const D3DXVECTOR3& a, float x, float y, float z, float tol = kTol) {
    EXPECT_NEAR(a.x, x, tol);
    EXPECT_NEAR(a.y, y, tol);
    EXPECT_NEAR(a.z, z, tol);
}

const float kHalfPi = D3DX_PI / 2;

TEST(D3dxVectors, LengthDotCrossNormalize) {
    // Chosen for whole results: |a| = sqrt(9 + 16) = 5, |b| squared = 1 + 4 + 9 = 14, and a.b = 3
    // + 8 + 0 = 11.
    D3DXVECTOR3 a(3, 4, 0), b(1, 2, 3), out;
    EXPECT_FLOAT_EQ(D3DXVec3Length(&a), 5.0f);
    EXPECT_FLOAT_EQ(D3DXVec3LengthSq(&b), 14.0f);
    EXPECT_FLOAT_EQ(D3DXVec3Dot(&a, &b), 11.0f);
    // (4*3 - 0*2, 0*1 - 3*3, 3*2 - 4*1) = (12, -9, 2).
    D3DXVec3Cross(&out, &a, &b);
    ExpectVec3(out, 12, -9, 2);
    // The product has to be finished before a is written. Storing x = 12 first would make y = 0*1
    // - 12*3 = -36 instead of -9.
    D3DXVec3Cross(&a, &a, &b);  // output aliasing an input
    ExpectVec3(a, 12, -9, 2);
    D3DXVECTOR3 v(0, 3, 4);
    D3DXVec3Normalize(&out, &v);
    ExpectVec3(out, 0, 0.6f, 0.8f);

    D3DXVECTOR2 p(1, 0), q(0, 1), p2;
    // The value is p.x*q.y - p.y*q.x = 1*1 - 0*0 = 1, positive when q lies counter-clockwise from
    // p; swapping the arguments flips the sign.
    EXPECT_FLOAT_EQ(D3DXVec2CCW(&p, &q), 1.0f);
    EXPECT_FLOAT_EQ(D3DXVec2CCW(&q, &p), -1.0f);
    D3DXVECTOR2 r(6, 8);
    D3DXVec2Normalize(&p2, &r);
    EXPECT_FLOAT_EQ(p2.x, 0.6f);
    EXPECT_FLOAT_EQ(D3DXVec2Length(&r), 10.0f);
    D3DXVECTOR4 f(1, 1, 1, 1), f2;
    D3DXVec4Normalize(&f2, &f);
    EXPECT_FLOAT_EQ(f2.w, 0.5f);
    EXPECT_FLOAT_EQ(D3DXVec4Length(&f), 2.0f);
}

TEST(D3dxVectors, ZeroVectorsNormalizeToZero) {
    // The outputs start at 5 so that a function returning early without writing its result would
    // be caught. Dividing by the zero length would be caught too, because NaN compares unequal to
    // 0.
    D3DXVECTOR2 z2, o2(5, 5);
    D3DXVECTOR3 z3, o3(5, 5, 5);
    D3DXVECTOR4 z4, o4(5, 5, 5, 5);
    D3DXQUATERNION zq, oq(5, 5, 5, 5);
    D3DXPLANE zp, op(5, 5, 5, 5);
    D3DXVec2Normalize(&o2, &z2);
    D3DXVec3Normalize(&o3, &z3);
    D3DXVec4Normalize(&o4, &z4);
    D3DXQuaternionNormalize(&oq, &zq);
    D3DXPlaneNormalize(&op, &zp);
    EXPECT_EQ(o2, D3DXVECTOR2(0, 0));
    EXPECT_EQ(o3, D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(o4, D3DXVECTOR4(0, 0, 0, 0));
    EXPECT_EQ(oq, D3DXQUATERNION(0, 0, 0, 0));
    EXPECT_EQ(op, D3DXPLANE(0, 0, 0, 0));
}

TEST(D3dxVectors, ComponentWiseOperations) {
    D3DXVECTOR3 a(1, 5, -2), b(3, 1, 4), out;
    ExpectVec3(*D3DXVec3Add(&out, &a, &b), 4, 6, 2);
    ExpectVec3(*D3DXVec3Subtract(&out, &a, &b), -2, 4, -6);
    ExpectVec3(*D3DXVec3Scale(&out, &a, 2), 2, 10, -4);
    // a + 0.25 (b - a): 1 + 0.5 = 1.5, 5 - 1 = 4, -2 + 1.5 = -0.5.
    ExpectVec3(*D3DXVec3Lerp(&out, &a, &b, 0.25f), 1.5f, 4, -0.5f);
    ExpectVec3(*D3DXVec3Maximize(&out, &a, &b), 3, 5, 4);
    ExpectVec3(*D3DXVec3Minimize(&out, &a, &b), 1, 1, -2);
    D3DXVECTOR4 c(1, 2, 3, 4), d(4, 3, 2, 1), e;
    D3DXVec4Lerp(&e, &c, &d, 0.5f);
    EXPECT_EQ(e, D3DXVECTOR4(2.5f, 2.5f, 2.5f, 2.5f));
    D3DXVec4Maximize(&e, &c, &d);
    EXPECT_EQ(e, D3DXVECTOR4(4, 3, 3, 4));
    D3DXVECTOR2 f(1, 2), g(3, -1), h;
    D3DXVec2Minimize(&h, &f, &g);
    EXPECT_EQ(h, D3DXVECTOR2(1, -1));
}

TEST(D3dxVectors, Transforms) {
    D3DXMATRIX m(2, 0, 0, 0,  //
                 0, 3, 0, 0,  //
                 0, 0, 4, 1,  // z feeds w
                 5, 6, 7, 1);
    D3DXVECTOR3 v(1, 1, 1), out;
    D3DXVECTOR4 out4;
    // The point is taken as (1, 1, 1, 1): x = 2 + 5, y = 3 + 6, z = 4 + 7, and w = 1 + 1 = 2
    // because of the 1 in the z row. Nothing is divided here.
    D3DXVec3Transform(&out4, &v, &m);
    EXPECT_EQ(out4, D3DXVECTOR4(7, 9, 11, 2));
    // Same product, then divided by w = 2: (7, 9, 11) / 2. A matrix with w left at 1 could not
    // show a missing divide.
    D3DXVec3TransformCoord(&out, &v, &m);
    ExpectVec3(out, 3.5f, 4.5f, 5.5f);
    // A normal is taken with w = 0, so the translation row drops out, and there is no divide by w.
    D3DXVec3TransformNormal(&out, &v, &m);
    ExpectVec3(out, 2, 3, 4);
    // w = 2 counts the translation row twice: 2 + 10 = 12, 3 + 12 = 15, 4 + 14 = 18, and w = 1 + 2
    // = 3.
    D3DXVECTOR4 w(1, 1, 1, 2);
    D3DXVec4Transform(&out4, &w, &m);
    EXPECT_EQ(out4, D3DXVECTOR4(12, 15, 18, 3));
    D3DXVECTOR2 p(1, 2), p2;
    // A 2D point has z = 0, so w stays 1 and the divide changes nothing: 2 + 5 = 7, 6 + 6 = 12.
    D3DXVec2TransformCoord(&p2, &p, &m);
    EXPECT_EQ(p2, D3DXVECTOR2(7, 12));
    D3DXVec2TransformNormal(&p2, &p, &m);
    EXPECT_EQ(p2, D3DXVECTOR2(2, 6));
}

TEST(D3dxVectors, BarycentricAndSplines) {
    D3DXVECTOR3 a(0, 0, 0), b(4, 0, 0), c(0, 8, 0), d(4, 8, 0), out;
    // a + 0.25 (b - a) + 0.5 (c - a) = (0.25*4, 0.5*8, 0).
    ExpectVec3(*D3DXVec3BaryCentric(&out, &a, &b, &c, 0.25f, 0.5f), 1, 4, 0);
    // Catmull-Rom through points on a line spaced evenly is the line itself.
    D3DXVECTOR3 p0(0, 0, 0), p1(1, 0, 0), p2(2, 0, 0), p3(3, 0, 0);
    // The curve covers the stretch between the two middle points, so s = 0 gives p1 (x = 1) and s
    // = 1 gives p2 (x = 2); the outer points only shape the tangents.
    struct Case {
        float s, x;
    } cases[] = {{0, 1}, {0.5f, 1.5f}, {1, 2}};
    for (auto& k : cases) ExpectVec3(*D3DXVec3CatmullRom(&out, &p0, &p1, &p2, &p3, k.s), k.x, 0, 0);
    // Non-linear: y at s = 0.5 is 0.5 (-p0 + 9 p1 + 9 p2 - p3) / 8 with p = (0, 1, 1, 0) -> 1.125.
    D3DXVECTOR3 q0(0, 0, 0), q1(0, 1, 0), q2(0, 1, 0), q3(0, 0, 0);
    ExpectVec3(*D3DXVec3CatmullRom(&out, &q0, &q1, &q2, &q3, 0.5f), 0, 1.125f, 0);
    // Hermite from (0,0) tangent (1,0) to (1,1) tangent (0,2) at s = 0.5:
    // h1 = 0.5, h2 = 0.125, h3 = 0.5, h4 = -0.125 -> (0.625, 0.25).
    D3DXVECTOR2 h1(0, 0), t1(1, 0), h2(1, 1), t2(0, 2), hv;
    D3DXVec2Hermite(&hv, &h1, &t1, &h2, &t2, 0.5f);
    EXPECT_FLOAT_EQ(hv.x, 0.625f);
    EXPECT_FLOAT_EQ(hv.y, 0.25f);
    D3DXVECTOR4 e0(1, 1, 1, 1), e1(2, 2, 2, 2), e2(3, 3, 3, 3), e3(4, 4, 4, 4), ev;
    D3DXVec4CatmullRom(&ev, &e0, &e1, &e2, &e3, 0.5f);
    EXPECT_FLOAT_EQ(ev.w, 2.5f);
}

TEST(D3dxMatrices, MultiplyIsRowVectorOrder) {
    D3DXMATRIX t, s, ts, st;
    D3DXMatrixTranslation(&t, 1, 2, 3);
    D3DXMatrixScaling(&s, 2, 2, 2);
    D3DXMatrixMultiply(&ts, &t, &s);  // translate, then scale
    D3DXMatrixMultiply(&st, &s, &t);
    D3DXVECTOR3 o(0, 0, 0), out;
    // The origin tells the two orders apart: translated first it becomes (1, 2, 3) and is then
    // doubled; scaled first it stays at 0 and is then moved to (1, 2, 3).
    ExpectVec3(*D3DXVec3TransformCoord(&out, &o, &ts), 2, 4, 6);
    ExpectVec3(*D3DXVec3TransformCoord(&out, &o, &st), 1, 2, 3);
    D3DXMatrixMultiply(&t, &t, &t);  // aliasing
    EXPECT_FLOAT_EQ(t._43, 6.0f);
    EXPECT_TRUE(D3DXMatrixIsIdentity(D3DXMatrixIdentity(&s)));
    // Negative zero equals zero as a float but has different bits, so the identity test has to
    // compare values, not bytes.
    s._12 = -0.0f;
    EXPECT_TRUE(D3DXMatrixIsIdentity(&s));
    // The comparison has no tolerance: even 1e-7 off the diagonal means the matrix is not the
    // identity.
    s._12 = 1e-7f;
    EXPECT_FALSE(D3DXMatrixIsIdentity(&s));
}

TEST(D3dxMatrices, InverseAndDeterminant) {
    // A diagonal with a translation (2*3*4 = 24), a 2x2 block whose determinant is negative (1*4 -
    // 2*3 = -2), and a mixed 3x3 block of determinant 2 multiplied by the corner element 2, giving
    // 4.
    struct Case {
        D3DXMATRIX m;
        float determinant;
    } cases[] = {
        {D3DXMATRIX(2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 1, 2, 3, 1), 24},
        {D3DXMATRIX(1, 2, 0, 0, 3, 4, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1), -2},
        {D3DXMATRIX(1, 1, 0, 0, 0, 1, 1, 0, 1, 0, 1, 0, 0, 0, 0, 2), 4},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(D3DXMatrixDeterminant(&c.m), c.determinant, kTol);
        D3DXMATRIX inverse, product, identity;
        float det = 0;
        // Fatal on null, because the inverse is used in the product just below.
        ASSERT_NE(D3DXMatrixInverse(&inverse, &det, &c.m), nullptr);
        EXPECT_NEAR(det, c.determinant, kTol);
        D3DXMatrixMultiply(&product, &c.m, &inverse);
        ExpectMatrix(product, *D3DXMatrixIdentity(&identity));
    }
    D3DXMATRIX inverse;
    // The determinant pointer is optional. The upper block inverts to [4 -2; -3 1] / -2 = [-2 1;
    // 1.5 -0.5].
    D3DXMatrixInverse(&inverse, nullptr, &cases[1].m);
    ExpectMatrix(inverse, D3DXMATRIX(-2, 1, 0, 0, 1.5f, -0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1));

    // The second row is twice the first, so the determinant is 0 and no inverse exists.
    D3DXMATRIX singular(1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1), untouched(singular);
    float det = 7;
    // Failure is expected to show in three ways: a null return, the determinant written as 0 over
    // the initial 7, and the output matrix left as it was.
    EXPECT_EQ(D3DXMatrixInverse(&untouched, &det, &singular), nullptr);
    EXPECT_EQ(det, 0.0f);
    EXPECT_EQ(untouched, singular);
}

TEST(D3dxMatrices, TransposeScalingTranslation) {
    D3DXMATRIX m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16), t;
    D3DXMatrixTranspose(&t, &m);
    EXPECT_EQ(t, D3DXMATRIX(1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16));
    // In place, an element must be read before its mirror overwrites it: writing _12 = 5 first
    // would lose the 2 that belongs in _21.
    D3DXMatrixTranspose(&m, &m);
    EXPECT_EQ(m, t);
    D3DXMatrixScaling(&m, 2, 3, 4);
    EXPECT_EQ(m, D3DXMATRIX(2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1));
    // The offsets sit in the fourth row, which a row vector's w = 1 multiplies. m still holds the
    // scaling, so this also shows that the builder writes the whole matrix.
    D3DXMatrixTranslation(&m, 5, 6, 7);
    EXPECT_EQ(m, D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1));
}

TEST(D3dxMatrices, Rotations) {
    // A quarter turn in Direct3D's left-handed frame, looking down the positive axis:
    // about x takes y to z, about y takes z to x, about z takes x to y.
    D3DXMATRIX m;
    D3DXVECTOR3 x(1, 0, 0), y(0, 1, 0), z(0, 0, 1), out;
    // The rotation is built as an argument, so m is complete before the transform reads it. The
    // cosine of the rounded half pi is not exactly 0, hence the tolerance.
    ExpectVec3(*D3DXVec3TransformNormal(&out, &y, D3DXMatrixRotationX(&m, kHalfPi)), 0, 0, 1);
    ExpectVec3(*D3DXVec3TransformNormal(&out, &z, D3DXMatrixRotationY(&m, kHalfPi)), 1, 0, 0);
    ExpectVec3(*D3DXVec3TransformNormal(&out, &x, D3DXMatrixRotationZ(&m, kHalfPi)), 0, 1, 0);
    // The axis form agrees with each axis and normalises its axis.
    D3DXMATRIX a, b;
    D3DXVECTOR3 longY(0, 5, 0);
    // The axis has length 5; used without normalising, it would scale as well as rotate.
    D3DXMatrixRotationAxis(&a, &longY, 0.7f);
    ExpectMatrix(a, *D3DXMatrixRotationY(&b, 0.7f));
    // About (1,1,1) by 120 degrees cycles the axes x -> y -> z.
    D3DXVECTOR3 diagonal(1, 1, 1);
    D3DXMatrixRotationAxis(&a, &diagonal, 2 * D3DX_PI / 3);
    ExpectVec3(*D3DXVec3TransformNormal(&out, &x, &a), 0, 1, 0);
    // Yaw-pitch-roll is roll (z), then pitch (x), then yaw (y).
    D3DXMATRIX rz, rx, ry, expected;
    D3DXMatrixRotationZ(&rz, 0.3f);
    D3DXMatrixRotationX(&rx, 0.5f);
    D3DXMatrixRotationY(&ry, 0.7f);
    // With row vectors the leftmost matrix acts first, so the product reads in the order of the
    // turns.
    expected = rz * rx * ry;
    // The arguments run yaw, pitch, roll, that is y, x, z. Three different angles make a swapped
    // pair show up.
    ExpectMatrix(*D3DXMatrixRotationYawPitchRoll(&m, 0.7f, 0.5f, 0.3f), expected);
}

TEST(D3dxMatrices, LookAtBothHandednesses) {
    D3DXVECTOR3 eye(0, 0, -5), at(0, 0, 0), up(0, 1, 0), p(1, 2, 0), out;
    D3DXMATRIX m;
    // The view axes match the world's here, and the last row holds minus the dot product of each
    // axis with the eye: z gives -(1 * -5) = 5. A point at z = 0 is therefore 5 ahead of the eye.
    D3DXMatrixLookAtLH(&m, &eye, &at, &up);
    ExpectMatrix(m, D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1));
    ExpectVec3(*D3DXVec3TransformCoord(&out, &p, &m), 1, 2, 5);
    // Right-handed: z points back at the eye, x flips so x, y, z stay a right-handed frame.
    D3DXMatrixLookAtRH(&m, &eye, &at, &up);
    ExpectMatrix(m, D3DXMATRIX(-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, -5, 1));
    ExpectVec3(*D3DXVec3TransformCoord(&out, &p, &m), -1, 2, -5);
}

TEST(D3dxMatrices, Projections) {
    D3DXMATRIX m;
    // 90 degrees, aspect 2, near 1, far 11: yScale = 1, xScale = 0.5, zf/(zf-zn) = 1.1.
    D3DXMatrixPerspectiveFovLH(&m, kHalfPi, 2, 1, 11);
    ExpectMatrix(m, D3DXMATRIX(0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.1f, 1, 0, 0, -1.1f, 0));
    // Right-handed views look along -z, so w = -z: _34 becomes -1 and _33 changes sign, while _43
    // stays -1.1.
    D3DXMatrixPerspectiveFovRH(&m, kHalfPi, 2, 1, 11);
    ExpectMatrix(m, D3DXMATRIX(0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1.1f, -1, 0, 0, -1.1f, 0));
    // Width 4 and height 2 measured at near distance 1 give 2*1/4 = 0.5 and 2*1/2 = 1, the same
    // frustum as the 90 degree one above.
    D3DXMatrixPerspectiveLH(&m, 4, 2, 1, 11);
    ExpectMatrix(m, D3DXMATRIX(0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.1f, 1, 0, 0, -1.1f, 0));
    D3DXMatrixPerspectiveRH(&m, 4, 2, 1, 11);
    ExpectMatrix(m, D3DXMATRIX(0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1.1f, -1, 0, 0, -1.1f, 0));
    // Bounds symmetric about 0 make the centre terms vanish, so this form must equal the centred
    // one.
    D3DXMatrixPerspectiveOffCenterLH(&m, -2, 2, -1, 1, 1, 11);
    ExpectMatrix(m, D3DXMATRIX(0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.1f, 1, 0, 0, -1.1f, 0));
    // Orthographic depth is linear: 1/(11 - 1) = 0.1 and -1/(11 - 1) = -0.1. The last column is
    // (0, 0, 0, 1), so w stays 1.
    D3DXMatrixOrthoLH(&m, 4, 2, 1, 11);
    ExpectMatrix(m, D3DXMATRIX(0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.1f, 0, 0, 0, -0.1f, 1));
    D3DXMatrixOrthoRH(&m, 4, 2, 1, 11);
    ExpectMatrix(m, D3DXMATRIX(0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, -0.1f, 0, 0, 0, -0.1f, 1));
    // Bounds 0..4 and 0..2 are centred on (2, 1); the shifts -(0 + 4)/4 and -(0 + 2)/2 bring that
    // centre to the origin.
    D3DXMatrixOrthoOffCenterLH(&m, 0, 4, 0, 2, 1, 11);
    ExpectMatrix(m, D3DXMATRIX(0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.1f, 0, -1, -1, -0.1f, 1));
    D3DXMatrixOrthoOffCenterRH(&m, 0, 4, 0, 2, 1, 11);
    ExpectMatrix(m, D3DXMATRIX(0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, -0.1f, 0, -1, -1, -0.1f, 1));
    // Near and far planes land on depth 0 and 1 (left-handed: ahead is +z).
    D3DXVECTOR3 nearPoint(0, 0, 1), farPoint(0, 0, 11), out;
    // Depth at z = 1 is (1.1 - 1.1)/1 = 0 and at z = 11 it is (12.1 - 1.1)/11 = 1.
    D3DXMatrixPerspectiveFovLH(&m, kHalfPi, 1, 1, 11);
    EXPECT_NEAR(D3DXVec3TransformCoord(&out, &nearPoint, &m)->z, 0, kTol);
    EXPECT_NEAR(D3DXVec3TransformCoord(&out, &farPoint, &m)->z, 1, kTol);
    D3DXVECTOR3 farRh(0, 0, -11);
    D3DXMatrixPerspectiveFovRH(&m, kHalfPi, 1, 1, 11);
    EXPECT_NEAR(D3DXVec3TransformCoord(&out, &farRh, &m)->z, 1, kTol);
}

TEST(D3dxMatrices, Reflection) {
    // Plane 2y - 4 = 0 (y = 2), not normalised: (x, y, z) -> (x, 4 - y, z).
    D3DXPLANE plane(0, 2, 0, -4);
    D3DXMATRIX m;
    // The plane has to be normalised to (0, 1, 0, -2) first, which gives _22 = 1 - 2 = -1 and _42
    // = -2 * 1 * -2 = 4. With the raw values _22 would come out as 1 - 2*4 = -7.
    D3DXMatrixReflect(&m, &plane);
    ExpectMatrix(m, D3DXMATRIX(1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 4, 0, 1));
    D3DXVECTOR3 p(1, 5, 3), out;
    ExpectVec3(*D3DXVec3TransformCoord(&out, &p, &m), 1, -1, 3);
}

TEST(D3dxMatrices, ProjectAndUnprojectWithViewport) {
    D3DVIEWPORT9 viewport{10, 20, 200, 100, 0, 1};
    D3DXMATRIX projection, view, world;
    D3DXMatrixPerspectiveFovLH(&projection, kHalfPi, 2, 1, 11);
    D3DXMatrixIdentity(&view);
    D3DXMatrixTranslation(&world, 0, 0, 1);
    // (1, 1, 10) in the world: x' = 0.5 / 11, y' = 1 / 11, depth (1.1 * 11 - 1.1) / 11 = 1.
    D3DXVECTOR3 v(1, 1, 10), screen, back;
    // Screen x is X + (1 + x') * W/2 and screen y is Y + (1 - y') * H/2, since screen y runs
    // downwards: about (114.55, 65.45).
    D3DXVec3Project(&screen, &v, &viewport, &projection, &view, &world);
    ExpectVec3(screen, 10 + (1 + 0.5f / 11) * 100, 20 + (1 - 1.0f / 11) * 50, 1, 1e-4f);
    ASSERT_NE(D3DXVec3Unproject(&back, &screen, &viewport, &projection, &view, &world), nullptr);
    ExpectVec3(back, 1, 1, 10, 1e-3f);
    // The centre of the viewport at depth 0 is the near plane's centre.
    D3DXVECTOR3 centre(110, 70, 0);
    D3DXVec3Unproject(&back, &centre, &viewport, &projection, &view, &world);
    ExpectVec3(back, 0, 0, 0, 1e-4f);
}

TEST(D3dxPlanes, FromPointsDotAndIntersect) {
    D3DXVECTOR3 a(0, 1, 0), b(0, 1, 1), c(1, 1, 0);  // y = 1, (b-a) x (c-a) = (0,0,1) x (1,0,0) = (0,1,0)
    D3DXPLANE p;
    D3DXPlaneFromPoints(&p, &a, &b, &c);
    EXPECT_EQ(p, D3DXPLANE(0, 1, 0, -1));
    D3DXVECTOR3 q(3, 4, 5);
    // A coordinate counts the plane's d once (4 - 1 = 3), a normal leaves it out (4), and the
    // four-component form below scales it by w (4 - 2 = 2).
    EXPECT_FLOAT_EQ(D3DXPlaneDotCoord(&p, &q), 3);
    EXPECT_FLOAT_EQ(D3DXPlaneDotNormal(&p, &q), 4);
    D3DXVECTOR4 q4(3, 4, 5, 2);
    EXPECT_FLOAT_EQ(D3DXPlaneDot(&p, &q4), 2);
    // The normal has length 3, and d is divided along with it: 6 / 3 = 2. Otherwise the plane
    // itself would move.
    D3DXPLANE big(0, 0, 3, 6), n;
    D3DXPlaneNormalize(&n, &big);
    EXPECT_EQ(n, D3DXPLANE(0, 0, 1, 2));
    // The last argument is a second point, not a direction: y = 1 is reached a quarter of the way
    // to (2, 4, 0), at x = 0.5.
    D3DXVECTOR3 from(0, 0, 0), to(2, 4, 0), hit;
    ASSERT_NE(D3DXPlaneIntersectLine(&hit, &p, &from, &to), nullptr);
    ExpectVec3(hit, 0.5f, 1, 0);
    D3DXVECTOR3 parallel(5, 0, 0);
    EXPECT_EQ(D3DXPlaneIntersectLine(&hit, &p, &from, &parallel), nullptr);
    // Here q is the point and b = (0, 1, 1) the normal, so d = -(4*1 + 5*1) = -9.
    D3DXPlaneFromPointNormal(&p, &q, &b);
    EXPECT_EQ(p, D3DXPLANE(0, 1, 1, -9));
}

TEST(D3dxPlanes, TransformByInverseTranspose) {
    // Points moved by M: the plane moves by (M^-1)^T. Lifting y = 1 by 2 gives y = 3; stretching
    // x = 1 by 2 gives x = 2, left unnormalised as 0.5 x - 1 = 0.
    struct Case {
        D3DXMATRIX move;
        D3DXPLANE plane, expected;
    };
    D3DXMATRIX lift, stretch;
    D3DXMatrixTranslation(&lift, 0, 2, 0);
    D3DXMatrixScaling(&stretch, 2, 1, 1);
    for (const Case& c : {Case{lift, {0, 1, 0, -1}, {0, 1, 0, -3}}, Case{stretch, {1, 0, 0, -1}, {0.5f, 0, 0, -1}}}) {
        D3DXMATRIX inverse, inverseTranspose;
        ASSERT_NE(D3DXMatrixInverse(&inverse, nullptr, &c.move), nullptr);
        // The plane function applies the matrix it is given, so the caller prepares the inverse
        // transpose. For the lift, its _24 is -2 and d becomes 1 * -2 - 1 = -3.
        D3DXMatrixTranspose(&inverseTranspose, &inverse);
        D3DXPLANE out;
        EXPECT_EQ(D3DXPlaneTransform(&out, &c.plane, &inverseTranspose), &out);
        EXPECT_EQ(out, c.expected);
    }
}

TEST(D3dxQuaternions, RotationsAgreeWithMatrices) {
    D3DXVECTOR3 y(0, 1, 0);
    D3DXQUATERNION q, r, id;
    // A quaternion stores the half angle: for 90 degrees both y = sin 45 and w = cos 45 equal
    // sqrt(0.5).
    D3DXQuaternionRotationAxis(&q, &y, kHalfPi);
    EXPECT_NEAR(q.y, std::sqrt(0.5f), kTol);
    EXPECT_NEAR(q.w, std::sqrt(0.5f), kTol);
    D3DXMATRIX fromQ, direct;
    D3DXMatrixRotationQuaternion(&fromQ, &q);
    ExpectMatrix(fromQ, *D3DXMatrixRotationY(&direct, kHalfPi));
    // Back from the matrix, every branch of the trace test.
    float angles[] = {0.4f, 3.0f};
    D3DXVECTOR3 axes[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 2, 3}};
    for (float angle : angles)
        for (auto& axis : axes) {
            D3DXMATRIX m;
            D3DXQuaternionRotationAxis(&q, &axis, angle);
            D3DXMatrixRotationQuaternion(&m, &q);
            D3DXQuaternionRotationMatrix(&r, &m);
            // q and -q are the same rotation and the matrix cannot tell them apart, so the
            // absolute dot product is compared rather than the components.
            float dot = D3DXQuaternionDot(&q, &r);
            EXPECT_NEAR(std::fabs(dot), 1.0f, 1e-5f) << angle;
        }
    // Multiply is "first a, then b", like the matrix product.
    D3DXQUATERNION qx, qz, qxz;
    D3DXVECTOR3 x(1, 0, 0), z(0, 0, 1);
    D3DXQuaternionRotationAxis(&qx, &x, 0.5f);
    D3DXQuaternionRotationAxis(&qz, &z, 0.9f);
    D3DXQuaternionMultiply(&qxz, &qx, &qz);
    D3DXMATRIX mx, mz, mxz;
    D3DXMatrixRotationQuaternion(&mxz, &qxz);
    // mx and mz are separate because both operands must exist at once, and C++ does not fix which
    // is built first.
    ExpectMatrix(mxz, *D3DXMatrixRotationX(&mx, 0.5f) * *D3DXMatrixRotationZ(&mz, 0.9f));
    // Yaw-pitch-roll matches the matrix builder.
    D3DXQuaternionRotationYawPitchRoll(&q, 0.7f, 0.5f, 0.3f);
    D3DXMatrixRotationQuaternion(&fromQ, &q);
    ExpectMatrix(fromQ, *D3DXMatrixRotationYawPitchRoll(&direct, 0.7f, 0.5f, 0.3f));
    EXPECT_EQ(*D3DXQuaternionIdentity(&id), D3DXQUATERNION(0, 0, 0, 1));
    D3DXQUATERNION big(0, 3, 0, 4);
    D3DXQuaternionNormalize(&r, &big);
    EXPECT_EQ(r, D3DXQUATERNION(0, 0.6f, 0, 0.8f));
}

TEST(D3dxQuaternions, SlerpAndAxisAngle) {
    D3DXVECTOR3 z(0, 0, 1), axis;
    D3DXQUATERNION a, b, out, expected;
    D3DXQuaternionIdentity(&a);
    D3DXQuaternionRotationAxis(&b, &z, kHalfPi);
    // At t the result should be the rotation by t times 90 degrees: t = 0.25 gives 22.5 degrees
    // about z.
    struct Case {
        float t, angle;
    } cases[] = {{0, 0}, {0.25f, kHalfPi / 4}, {0.5f, kHalfPi / 2}, {1, kHalfPi}};
    for (auto& c : cases) {
        D3DXQuaternionSlerp(&out, &a, &b, c.t);
        D3DXQuaternionRotationAxis(&expected, &z, c.angle);
        EXPECT_NEAR(out.z, expected.z, kTol) << c.t;
        EXPECT_NEAR(out.w, expected.w, kTol) << c.t;
    }
    // The negated end is the same rotation: the shortest arc is still taken.
    D3DXQUATERNION negB = -b;
    D3DXQuaternionSlerp(&out, &a, &negB, 0.5f);
    D3DXQuaternionRotationAxis(&expected, &z, kHalfPi / 2);
    EXPECT_NEAR(std::fabs(D3DXQuaternionDot(&out, &expected)), 1.0f, kTol);
    // Nearly equal ends blend without dividing by a vanishing sine.
    D3DXQuaternionRotationAxis(&b, &z, 1e-4f);
    D3DXQuaternionSlerp(&out, &a, &b, 0.5f);
    EXPECT_FALSE(std::isnan(out.w));
    float angle = 0;
    D3DXQuaternionRotationAxis(&b, &z, 1.0f);
    // The axis comes back as the quaternion's vector part, of length sin(angle / 2), not as a unit
    // vector; callers who need unit length must normalise it.
    D3DXQuaternionToAxisAngle(&b, &axis, &angle);
    EXPECT_NEAR(angle, 1.0f, kTol);
    ExpectVec3(axis, 0, 0, std::sin(0.5f));
}

TEST(D3dxGeometry, IntersectTri) {
    // u weighs p1 and v weighs p2, so (0.5, 0.5) is u = v = 0.25. The point (1.5, 1.5) has u + v =
    // 1.5, more than 1, and misses.
    D3DXVECTOR3 p0(0, 0, 5), p1(2, 0, 5), p2(0, 2, 5);
    struct Case {
        D3DXVECTOR3 origin, direction;
        bool hit;
        float u, v, distance;
    } cases[] = {
        {{0.5f, 0.5f, 0}, {0, 0, 1}, true, 0.25f, 0.25f, 5},
        {{0.5f, 0.5f, 0}, {0, 0, 2}, true, 0.25f, 0.25f, 2.5f},  // distance in direction lengths
        {{0.5f, 0.5f, 10}, {0, 0, -1}, true, 0.25f, 0.25f, 5},   // back face
        {{0.5f, 0.5f, 10}, {0, 0, 1}, false, 0, 0, 0},           // behind the origin
        {{1.5f, 1.5f, 0}, {0, 0, 1}, false, 0, 0, 0},            // outside the edge
        {{0, 0, 0}, {1, 0, 0}, false, 0, 0, 0},                  // parallel
    };
    for (const auto& c : cases) {
        float u = -1, v = -1, d = -1;
        // Comparing with FALSE turns the BOOL into a bool, so a nonzero value other than 1 still
        // counts as a hit.
        EXPECT_EQ(D3DXIntersectTri(&p0, &p1, &p2, &c.origin, &c.direction, &u, &v, &d) != FALSE, c.hit);
        // On a miss the u, v and distance outputs are not checked, so the zeros in those rows mean
        // nothing.
        if (!c.hit) continue;
        EXPECT_NEAR(u, c.u, kTol);
        EXPECT_NEAR(v, c.v, kTol);
        EXPECT_NEAR(d, c.distance, kTol);
    }
}

TEST(D3dxGeometry, FvfVertexSizes) {
    // Sizes are sums of parts: XYZRHW 16 + diffuse 4 + one 2D texture coordinate 8 = 28. XYZB4 is
    // 12 + 4*4, and the LASTBETA flag reinterprets the last weight without adding bytes, so the
    // normal brings it to 40. The TEXCOORDSIZE flags replace the default 8 bytes of a set: 12 + 12
    // + 4 = 28.
    struct Case {
        DWORD fvf;
        UINT size;
    } cases[] = {
        {D3DFVF_XYZ, 12},
        {D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1, 28},
        {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, 32},
        {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2, 48},
        {D3DFVF_XYZB4 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_NORMAL, 40},
        {D3DFVF_XYZW | D3DFVF_PSIZE, 20},
        {D3DFVF_XYZ | D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE3(0) | D3DFVF_TEXCOORDSIZE1(1), 28},
        {D3DFVF_XYZ | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE4(0), 28},
        {0, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(D3DXGetFVFVertexSize(c.fvf), c.size) << std::hex << c.fvf;
}

TEST(D3dxColour, PacksAndUnpacks) {
    // The packed order is alpha, red, green, blue from the top byte: red is 0x80 = 128, alpha
    // 0xff.
    D3DXCOLOR c(0xff804020u);
    EXPECT_FLOAT_EQ(c.r, 128 / 255.0f);
    EXPECT_FLOAT_EQ(c.a, 1.0f);
    EXPECT_EQ(static_cast<DWORD>(c), 0xff804020u);
    // The constructor takes r, g, b, a. Packing clamps 2 to ff and -1 to 00, and rounds 0.5 * 255
    // = 127.5 up to 80.
    EXPECT_EQ(static_cast<DWORD>(D3DXCOLOR(2, -1, 0.5f, 0)), 0x00ff0080u);
}

}  // namespace
