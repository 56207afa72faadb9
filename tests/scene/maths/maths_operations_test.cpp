// The vector and matrix commands by their results, computed by hand.
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "platform/d3d9/device_hooks.h"
#include "runtime/display/display_library.h"
#include "tests/runtime/display/display_fixture.h"
#include "tests/scene/maths_test_support.h"

namespace scene_test {
namespace {

// Checks the results of vector and matrix commands against values small enough to follow by hand.
// Most tests fill numbered slots, run commands that write to a result slot, read that slot back
// and compare, within this tolerance or exactly. Tables of cases share the slots: the vector table
// refills them before each case, while the matrix table relies on each command replacing its whole
// result. The closing checks of the error word show that no command quietly failed. The projection
// test stands apart because it also depends on the device's viewport.
constexpr float kTol = 1e-5f;

// Vectors 1 to 4 and result 10; matrix 20 the translation (1, 2, 3).
class VectorOps : public MathsTest {
protected:
    // The library must be set up for the final checks of errorWord to mean anything: before that a
    // missing operand leaves the error at 0.
    void SetUp() override {
        MathsTest::SetUp();
        SetUpLibrary();
    }
    // Creates the slots afresh, so it also undoes whatever an earlier case wrote to its own
    // operands.
    void Make3() {
        for (int n : {1, 2, 3, 4, 10}) CreateVector3(n);
        SetVector3(1, 1, 2, 3);
        SetVector3(2, 4, -5, 6);
        SetVector3(3, 0, 0, 0);
        SetVector3(4, 1, 1, 1);
        CreateMatrix4(20);
        SetIdentityMatrix(20);
        TranslateMatrix(20, 1, 2, 3);
    }
};

struct Vec3Case {
    const char* what;
    // Must leave its answer in vector 10, the slot that the loop reads.
    std::function<void()> run;
    D3DXVECTOR3 expected;
};

TEST_F(VectorOps, ThreeDimensionalResults) {
    // Barycentric starts from the zero vector 3, so it reduces to 0.5 * (1, 2, 3) + 0.25 * (4, -5,
    // 6) = (1.5, -0.25, 3). Cross gives 2 * 6 - 3 * -5 = 27 for x.
    const Vec3Case cases[] = {
        {"add", [] { AddVector3(10, 1, 2); }, {5, -3, 9}},
        {"subtract", [] { SubtractVector3(10, 1, 2); }, {-3, 7, -3}},
        {"scale", [] { ScaleVector3(10, 1, 2); }, {2, 4, 6}},
        {"copy", [] { CopyVector3(10, 2); }, {4, -5, 6}},
        {"cross", [] { CrossProductVector3(10, 1, 2); }, {27, 6, -13}},
        {"normalize",
         [] {
             // A vector of length 5, so the result is exact to write down: 3 / 5 and 4 / 5.
             SetVector3(2, 0, 3, 4);
             NormalizeVector3(10, 2);
         },
         {0, 0.6f, 0.8f}},
        {"normalize zero", [] { NormalizeVector3(10, 3); }, {0, 0, 0}},
        {"lerp", [] { LinearInterpolationVector3(10, 1, 2, 0.5f); }, {2.5f, -1.5f, 4.5f}},
        {"maximize", [] { MaximizeVector3(10, 1, 2); }, {4, 2, 6}},
        {"minimize", [] { MinimizeVector3(10, 1, 2); }, {1, -5, 3}},
        {"barycentric", [] { GetBaryCentricCoordinatesVector3(10, 3, 1, 2, 0.5f, 0.25f); }, {1.5f, -0.25f, 3}},
        {"catmull-rom at 0 is b", [] { CatmullRomVector3(10, 3, 1, 2, 4, 0); }, {1, 2, 3}},
        {"catmull-rom at 1 is c", [] { CatmullRomVector3(10, 3, 1, 2, 4, 1); }, {4, -5, 6}},
        {"hermite at 1 is c", [] { HermiteVector3(10, 1, 4, 2, 4, 1); }, {4, -5, 6}},
        // Hermite at 0.5: 0.5 a + 0.125 b + 0.5 c - 0.125 d.
        {"hermite midway", [] { HermiteVector3(10, 1, 4, 2, 3, 0.5f); }, {2.625f, -1.375f, 4.625f}},
        {"transform coordinates", [] { TransformVectorCoordinates3(10, 1, 20); }, {2, 4, 6}},
        {"transform normal ignores translation", [] { TransformVectorNormalCoordinates3(10, 1, 20); }, {1, 2, 3}},
        {"in place",
         [] {
             // The result is also the first operand, so the command must cope with reading and
             // writing the same slot. The copy brings the answer to slot 10.
             AddVector3(1, 1, 2);
             CopyVector3(10, 1);
         },
         {5, -3, 9}},
        {"multiply in place",
         [] {
             MultiplyVector3(1, -2);
             CopyVector3(10, 1);
         },
         {-2, -4, -6}},
        {"divide in place",
         [] {
             DivideVector3(1, 4);
             CopyVector3(10, 1);
         },
         {0.25f, 0.5f, 0.75f}},
    };
    for (const auto& c : cases) {
        Make3();
        c.run();
        D3DXVECTOR3 r = GetVector3(10);
        EXPECT_NEAR(r.x, c.expected.x, kTol) << c.what;
        EXPECT_NEAR(r.y, c.expected.y, kTol) << c.what;
        EXPECT_NEAR(r.z, c.expected.z, kTol) << c.what;
    }
    EXPECT_EQ(errorWord, 0);
}

TEST_F(VectorOps, ScalarResults) {
    Make3();
    // The values are computed while the array is being initialised, from top to bottom. That order
    // matters: the length entry first sets vector 4 to (2, 3, 6), and the squared length after it
    // reads the same vector, 4 + 9 + 36 = 49.
    struct Case {
        const char* what;
        float value, expected;
    } cases[] = {
        {"dot", DotProductVector3(1, 2), 12},
        {"length", (SetVector3(4, 2, 3, 6), GetLengthVector3(4)), 7},
        {"length squared", GetLengthSquaredVector3(4), 49},
        {"x", GetXVector3(2), 4},
        {"y", GetYVector3(2), -5},
        {"z", GetZVector3(2), 6},
    };
    for (const auto& c : cases) EXPECT_FLOAT_EQ(c.value, c.expected) << c.what;
    EXPECT_EQ(IsEqualVector3(1, 1), 1);
    EXPECT_EQ(IsEqualVector3(1, 2), 0);
    EXPECT_EQ(IsNotEqualVector3(1, 2), 1);
    // NaN differs from itself, so this vector is not even equal to its own slot. The comparison
    // goes by float value, unlike the one for matrices.
    SetVector3(3, 0, std::numeric_limits<float>::quiet_NaN(), 0);
    EXPECT_EQ(IsEqualVector3(3, 3), 0);
    EXPECT_EQ(IsNotEqualVector3(3, 3), 1);
    EXPECT_EQ(errorWord, 0);
}

TEST_F(VectorOps, TwoAndFourDimensions) {
    for (int n : {1, 2, 3}) CreateVector2(n);
    SetVector2(1, 3, 4);
    SetVector2(2, 1, -2);
    EXPECT_FLOAT_EQ(GetLengthVector2(1), 5);
    // 3 * 1 + 4 * -2 = -5.
    EXPECT_FLOAT_EQ(DotProductVector2(1, 2), -5);
    EXPECT_FLOAT_EQ(GetCCWVector2(1, 2), -10);  // 3 * -2 - 4 * 1
    NormalizeVector2(3, 1);
    EXPECT_EQ(GetVector2(3), D3DXVECTOR2(0.6f, 0.8f));
    DivideVector2(2, 0);  // an infinite reciprocal, no error
    EXPECT_TRUE(std::isinf(GetXVector2(2)));
    CreateMatrix4(20);
    TranslateMatrix(20, 1, 2, 3);
    // The 2D point (3, 4) picks up the x and y of the translation, 1 and 2.
    TransformVectorCoordinates2(3, 1, 20);
    EXPECT_EQ(GetVector2(3), D3DXVECTOR2(4, 6));

    for (int n : {11, 12, 13}) CreateVector4(n);
    SetVector4(11, 1, 1, 1, 1);
    SetVector4(12, 2, 0, 0, 1);
    EXPECT_FLOAT_EQ(GetLengthVector4(11), 2);
    // The fourth component counts too: 2 * 2 + 1 * 1 = 5.
    EXPECT_FLOAT_EQ(GetLengthSquaredVector4(12), 5);
    TransformVectorCoordinates4(13, 11, 20);  // 4D: w = 1 carries the translation, no division
    EXPECT_EQ(GetVector4(13), D3DXVECTOR4(2, 3, 4, 1));
    // Taken component by component, so the 2 comes from vector 12 and the middle ones from vector
    // 11.
    MaximizeVector4(13, 11, 12);
    EXPECT_EQ(GetVector4(13), D3DXVECTOR4(2, 1, 1, 1));
    EXPECT_FLOAT_EQ(GetWVector4(13), 1);
    EXPECT_FLOAT_EQ(GetZVector4(13), 1);
    EXPECT_EQ(errorWord, 0);
}

class MatrixOps : public VectorOps {};

// Compares all sixteen elements by absolute difference, since sines and cosines of right angles do
// not come out as exact zeros.
bool Near(const D3DXMATRIX& a, const D3DXMATRIX& b) {
    for (int i = 0; i < 16; ++i)
        if (std::fabs(a.m[i / 4][i % 4] - b.m[i / 4][i % 4]) > kTol) return false;
    return true;
}

TEST_F(MatrixOps, BuildersMatchD3dx) {
    for (int n : {1, 2, 3}) CreateVector3(n);
    // Eye at z = -5 looking at the origin with y up. The left-handed view therefore only shifts z
    // by 5; the right-handed one also flips x and z.
    SetVector3(1, 0, 0, -5);
    SetVector3(2, 0, 0, 0);
    SetVector3(3, 0, 1, 0);
    CreateMatrix4(10);
    // The projections use width 4, height 2 and planes 1 and 11: x scale 2 / 4 = 0.5, y scale 2 /
    // 2 = 1, depth scale 1 / 10 for ortho and 11 / 10 for perspective. A field of view of 90
    // degrees with aspect 2 gives the same scales. The reflection plane 2y - 4 = 0 is y = 2, which
    // sends y to 4 - y.
    struct Case {
        const char* what;
        std::function<void()> run;
        D3DXMATRIX expected;
    } cases[] = {
        {"look-at LH", [] { BuildLookAtLHMatrix(10, 1, 2, 3); },
         D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1)},
        {"look-at RH", [] { BuildLookAtRHMatrix(10, 1, 2, 3); },
         D3DXMATRIX(-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, -5, 1)},
        {"ortho LH", [] { BuildOrthoLHMatrix(10, 4, 2, 1, 11); },
         D3DXMATRIX(0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.1f, 0, 0, 0, -0.1f, 1)},
        {"ortho RH", [] { BuildOrthoRHMatrix(10, 4, 2, 1, 11); },
         D3DXMATRIX(0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, -0.1f, 0, 0, 0, -0.1f, 1)},
        {"perspective LH", [] { BuildPerspectiveLHMatrix(10, 4, 2, 1, 11); },
         D3DXMATRIX(0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.1f, 1, 0, 0, -1.1f, 0)},
        {"perspective RH", [] { BuildPerspectiveRHMatrix(10, 4, 2, 1, 11); },
         D3DXMATRIX(0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1.1f, -1, 0, 0, -1.1f, 0)},
        {"perspective fov LH", [] { BuildPerspectiveFovLHMatrix(10, D3DX_PI / 2, 2, 1, 11); },
         D3DXMATRIX(0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.1f, 1, 0, 0, -1.1f, 0)},
        {"perspective fov RH", [] { BuildPerspectiveFovRHMatrix(10, D3DX_PI / 2, 2, 1, 11); },
         D3DXMATRIX(0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1.1f, -1, 0, 0, -1.1f, 0)},
        {"reflection normalises its plane", [] { BuildReflectionMatrix(10, 0, 2, 0, -4); },
         D3DXMATRIX(1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 4, 0, 1)},
        {"rotation axis",
         [] {
             // An axis of length 2 must act like a unit one. This overwrites the up vector, so the
             // look-at cases have to stay ahead of it.
             SetVector3(3, 0, 0, 2);
             BuildRotationAxisMatrix(10, 3, D3DX_PI / 2);
         },
         D3DXMATRIX(0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)},
        {"rotate x half turn replaces",
         [] {
             // Leaves a scale behind to show that the rotation replaces the matrix and does not
             // multiply into it.
             ScaleMatrix(10, 5, 5, 5);
             RotateXMatrix(10, 3.14159265f);
         },
         D3DXMATRIX(1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1)},
        {"rotate y", [] { RotateYMatrix(10, D3DX_PI / 2); },
         D3DXMATRIX(0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1)},
        {"rotate z", [] { RotateZMatrix(10, D3DX_PI / 2); },
         D3DXMATRIX(0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)},
        {"yaw-pitch-roll: roll first", [] { RotateYawPitchRollMatrix(10, D3DX_PI / 2, 0, D3DX_PI / 2); },
         // Rz(90) x Ry(90): rows (0, 1, 0), (0, 0, 1), (1, 0, 0)
         D3DXMATRIX(0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1)},
        {"scale", [] { ScaleMatrix(10, 2, 3, 4); }, D3DXMATRIX(2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1)},
        {"translate", [] { TranslateMatrix(10, 2, 3, 4); }, D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 3, 4, 1)},
    };
    for (const auto& c : cases) {
        c.run();
        EXPECT_TRUE(Near(GetMatrix(10), c.expected)) << c.what;
    }
    EXPECT_EQ(errorWord, 0);
}

TEST_F(MatrixOps, ArithmeticComparisonAndInverse) {
    for (int n : {1, 2, 3}) CreateMatrix4(n);
    TranslateMatrix(1, 1, 2, 3);
    ScaleMatrix(2, 2, 2, 2);
    MultiplyMatrix(3, 1, 2);  // translate, then scale
    EXPECT_TRUE(Near(GetMatrix(3), D3DXMATRIX(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 2, 4, 6, 1)));
    // Both operands and the result are one slot. Translating twice by (1, 2, 3) doubles the
    // offsets, so _43 becomes 6.
    MultiplyMatrix(1, 1, 1);  // squares in place
    EXPECT_EQ(GetMatrix(1)._43, 6.0f);
    AddMatrix(3, 2, 2);
    EXPECT_EQ(GetMatrix(3)._11, 4.0f);
    EXPECT_EQ(GetMatrix(3)._44, 2.0f);
    // Takes away what was added, which must give matrix 2 back exactly.
    SubtractMatrix(3, 3, 2);
    EXPECT_EQ(GetMatrix(3), GetMatrix(2));
    MultiplyMatrixScalar(3, 3);
    EXPECT_EQ(GetMatrix(3)._22, 6.0f);
    // The corner element went from 1 to 3 with the scalar product and halves to 1.5 here.
    DivideMatrix(3, 2);
    EXPECT_EQ(GetMatrix(3)._44, 1.5f);
    CopyMatrix(3, 2);
    EXPECT_EQ(IsEqualMatrix(3, 2), 1);
    // A zero of the other sign: equal as floats, but not as bit patterns. A rotation by 0
    // about x is the identity with -sin 0 = -0.0 at _32.
    RotateXMatrix(3, 0);
    SetIdentityMatrix(2);
    EXPECT_EQ(IsEqualMatrix(3, 2), 0);
    EXPECT_EQ(IsNotEqualMatrix(3, 2), 1);
    // The identity check, unlike the equality command, accepts the negative zero.
    EXPECT_EQ(IsIdentityMatrix(3), 1);

    ScaleMatrix(2, 2, 4, 5);
    // Returns the determinant of the source, 2 * 4 * 5 = 40, and writes the inverse to the first
    // slot.
    EXPECT_FLOAT_EQ(InverseMatrix(3, 2), 40);
    EXPECT_TRUE(Near(GetMatrix(3), D3DXMATRIX(0.5f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 0.2f, 0, 0, 0, 0, 1)));
    TransposeMatrix(3, 1);
    // The 6 that stood in row 4, column 3 has moved to row 3, column 4.
    EXPECT_EQ(GetMatrix(3)._34, 6.0f);
    // A singular source: determinant 0, the result left as it was.
    ScaleMatrix(2, 0, 1, 1);
    // A known content, so that an unwanted write by the failing inverse would show.
    SetIdentityMatrix(3);
    EXPECT_EQ(InverseMatrix(3, 2), 0.0f);
    EXPECT_EQ(IsIdentityMatrix(3), 1);
    EXPECT_EQ(errorWord, 0);
}

// ProjectVector3 reads the device's viewport when it runs.
class ProjectTest : public display_test::DisplayTest {};

TEST_F(ProjectTest, ProjectionUsesTheDevicesViewport) {
    ASSERT_TRUE(FirstMode());
    // This fixture comes straight from the display tests, so the maths library is emptied and
    // connected by hand.
    vantor::maths::ClearStore();
    vantor::maths::Constructor(nullptr);
    vantor::maths::SetErrorHandler(&errorWord);
    vantor::maths::PassCoreData(core);
    for (int n : {1, 2}) CreateVector3(n);
    for (int n : {10, 11, 12}) CreateMatrix4(n);
    // Matrix 12 moves this point to z = 11, exactly on the far plane, which is why the projected
    // depth is 1.
    SetVector3(1, 1, 1, 10);
    BuildPerspectiveFovLHMatrix(10, D3DX_PI / 2, 2, 1, 11);
    SetIdentityMatrix(11);
    TranslateMatrix(12, 0, 0, 1);
    // An offset, non-square viewport, so that mixing up an origin or a size would show in the
    // result.
    D3DVIEWPORT9 viewport{10, 20, 200, 100, 0, 1};
    GetD3DDevice()->SetViewport(&viewport);
    ProjectVector3(2, 1, 10, 11, 12);
    D3DXVECTOR3 r = GetVector3(2);
    // The x scale 0.5 and the divide by w = 11 give 0.5 / 11, mapped to 10 + (1 + 0.045) * 100,
    // about 114.5. For y the sign turns, as screen rows count downward: about 65.5.
    EXPECT_NEAR(r.x, 10 + (1 + 0.5f / 11) * 100, 1e-3f);
    EXPECT_NEAR(r.y, 20 + (1 - 1.0f / 11) * 50, 1e-3f);
    EXPECT_NEAR(r.z, 1, 1e-4f);
    EXPECT_EQ(errorWord, 0);
    vantor::maths::ClearStore();
}

}  // namespace
}  // namespace scene_test
