// The matrix commands: arithmetic, comparison and the D3DX builders into stored matrices.
#include <cstring>

#include "scene/maths/maths_commands.h"
#include "scene/maths/maths_limits.h"
#include "scene/maths/maths_store.h"

namespace vantor::maths {
namespace {

// Runs the matrix commands on 16-float slots that live in a shared store and are known by number.
// A command hands its name and operands to Resolve, which fills the slot pointers in operand
// order; if that fails, the command returns without writing a matrix. Otherwise most commands load
// D3DXMATRIX copies, compute into a local matrix and save that to the result slot, so the result
// may also be one of the inputs. A few shared helpers hold this pattern, and many public commands
// only supply the D3DX call as a lambda.
Operand Mat(int number, const char* word) { return {number, kMatrix, word}; }
Operand Vec3(int number, const char* word) { return {number, kVector3, word}; }

D3DXMATRIX Load(const MathsValue* value) { return D3DXMATRIX(value->f); }
// 64 bytes is the whole slot: 16 floats of 4 bytes each.
void Save(MathsValue* value, const D3DXMATRIX& m) { std::memcpy(value->f, static_cast<const float*>(m), 64); }

// The one-matrix commands that replace the matrix with what build gives.
template <typename Build>
void Replace(const char* name, int matrix, Build build) {
    MathsValue* v[1];
    if (!Resolve(name, {Mat(matrix, "matrix")}, v, kErrorMatrix)) return;
    D3DXMATRIX m;
    // build must fill all of m, which starts uninitialized and is saved whole.
    build(&m);
    Save(v[0], m);
}

// Despite the name, op may be any function of two matrices; MultiplyMatrix passes a true matrix
// product through here.
template <typename Op>
void Elementwise(const char* name, int result, int a, int b, Op op) {
    MathsValue* v[3];
    if (!Resolve(name, {Mat(result, "result matrix"), Mat(a, "matrix a"), Mat(b, "matrix b")}, v, kErrorMatrix)) return;
    D3DXMATRIX out = op(Load(v[1]), Load(v[2]));
    Save(v[0], out);
}

void ScaleInPlace(const char* name, int matrix, float factor) {
    MathsValue* v[1];
    if (!Resolve(name, {Mat(matrix, "matrix")}, v, kErrorMatrix)) return;
    // Scales all 16 elements in the store itself, the translation row and the last corner
    // included.
    for (float& f : v[0]->f) f *= factor;
}

int SameBits(int a, int b, const char* name, bool wantEqual) {
    MathsValue* v[2];
    if (!Resolve(name, {Mat(a, "matrix a"), Mat(b, "matrix b")}, v, kErrorMatrix)) return 0;
    // Compares bytes, not float values: 0.0 and -0.0 count as different, and two NaNs with the
    // same bits count as equal.
    bool equal = std::memcmp(v[0]->f, v[1]->f, sizeof v[0]->f) == 0;
    return equal == wantEqual ? 1 : 0;
}

template <typename Build>
void FromSource(const char* name, int result, int source, Build build) {
    MathsValue* v[2];
    if (!Resolve(name, {Mat(result, "result matrix"), Mat(source, "source matrix")}, v, kErrorMatrix)) return;
    // D3DXMatrixInverse writes nothing when it fails, so out starts as the current result and is
    // then saved back unchanged.
    D3DXMATRIX in = Load(v[1]), out = Load(v[0]);  // a singular source leaves the result
    build(&out, &in);
    Save(v[0], out);
}

void LookAt(const char* name, int result, int eye, int at, int up, bool rightHanded) {
    MathsValue* v[4];
    if (!Resolve(name,
                 {Mat(result, "result matrix"), Vec3(eye, "eye vector"), Vec3(at, "at vector"), Vec3(up, "up vector")},
                 v, kErrorMatrix))
        return;
    // The slot order follows the operand list above: 0 is the result, 1 the eye, 2 the target, 3
    // the up vector.
    D3DXVECTOR3 e(v[1]->f), a(v[2]->f), u(v[3]->f);
    D3DXMATRIX m;
    if (rightHanded) D3DXMatrixLookAtRH(&m, &e, &a, &u);
    else D3DXMatrixLookAtLH(&m, &e, &a, &u);
    Save(v[0], m);
}

// Without a camera service, or when the service returns false, the matrix keeps its old contents.
// A missing matrix is reported with kErrorVector here, not kErrorMatrix.
void FromCamera(const char* name, int matrix, bool projection) {
    MathsValue* v[1];
    if (!Resolve(name, {Mat(matrix, "matrix")}, v, kErrorVector)) return;
    CameraMatricesService camera = CameraService();
    if (!camera) return;
    D3DMATRIX view{}, proj{};
    if (!camera(0, &view, &proj)) return;
    Save(v[0], projection ? D3DXMATRIX(proj) : D3DXMATRIX(view));
}

}  // namespace
}  // namespace vantor::maths

using namespace vantor::maths;  // NOLINT: the command layer over the library's helpers

void CopyMatrix(int destination, int source) {
    MathsValue* v[2];
    // The source is checked first, so v[0] is the source and v[1] the destination, the reverse of
    // the parameter order.
    if (!Resolve("CopyMatrix", {Mat(source, "source matrix"), Mat(destination, "destination matrix")}, v, kErrorMatrix))
        return;
    std::memcpy(v[1]->f, v[0]->f, sizeof v[0]->f);
}
void AddMatrix(int result, int a, int b) {
    Elementwise("AddMatrix", result, a, b, [](const D3DXMATRIX& x, const D3DXMATRIX& y) { return x + y; });
}
void SubtractMatrix(int result, int a, int b) {
    Elementwise("SubtractMatrix", result, a, b, [](const D3DXMATRIX& x, const D3DXMATRIX& y) { return x - y; });
}
void MultiplyMatrix(int result, int a, int b) {
    // Order matters: D3DX uses row vectors, so the product applies a first and then b.
    Elementwise("MultiplyMatrix", result, a, b, [](const D3DXMATRIX& x, const D3DXMATRIX& y) {
        D3DXMATRIX out;
        D3DXMatrixMultiply(&out, &x, &y);
        return out;
    });
}
// Its message names MultiplyMatrix, as the program's users have always seen it.
void MultiplyMatrixScalar(int matrix, float factor) { ScaleInPlace("MultiplyMatrix", matrix, factor); }
void DivideMatrix(int matrix, float divisor) {
    // One division, then 16 multiplications: a divisor of 4 scales by 0.25. A divisor of 0 is not
    // refused; it gives an infinite factor, which turns zero elements into NaN.
    const float reciprocal = 1.0f / divisor;
    ScaleInPlace("DivideMatrix", matrix, reciprocal);
}
int IsEqualMatrix(int a, int b) { return SameBits(a, b, "IsEqualMatrix", true); }
// A failed operand check answers 0 here as well, so 0 does not prove that the matrices are equal.
int IsNotEqualMatrix(int a, int b) { return SameBits(a, b, "IsNotEqualMatrix", false); }
void SetIdentityMatrix(int matrix) {
    Replace("SetIdentityMatrix", matrix, [](D3DXMATRIX* m) { D3DXMatrixIdentity(m); });
}
int IsIdentityMatrix(int matrix) {
    MathsValue* v[1];
    if (!Resolve("IsIdentityMatrix", {Mat(matrix, "matrix")}, v, kErrorMatrix)) return 0;
    D3DXMATRIX m = Load(v[0]);
    return D3DXMatrixIsIdentity(&m) ? 1 : 0;
}
// Returns the source's determinant: a scaling by 2 on each axis gives 8. A result of 0 means
// either a singular source or a failed operand check.
float InverseMatrix(int result, int source) {
    float determinant = 0.0f;
    FromSource("InverseMatrix", result, source,
               [&](D3DXMATRIX* out, const D3DXMATRIX* in) { D3DXMatrixInverse(out, &determinant, in); });
    return determinant;
}
void TransposeMatrix(int result, int source) {
    FromSource("TransposeMatrix", result, source,
               [](D3DXMATRIX* out, const D3DXMATRIX* in) { D3DXMatrixTranspose(out, in); });
}
void BuildLookAtRHMatrix(int result, int eye, int at, int up) {
    LookAt("BuildLookAtRHMatrix", result, eye, at, up, true);
}
void BuildLookAtLHMatrix(int result, int eye, int at, int up) {
    LookAt("BuildLookAtLHMatrix", result, eye, at, up, false);
}
// Width and height are the size of the visible box: with a width of 800, x = 400 maps to 1. Depth
// maps zNear to 0 and zFar to 1.
void BuildOrthoRHMatrix(int matrix, float width, float height, float zNear, float zFar) {
    Replace("BuildOrthoRHMatrix", matrix, [=](D3DXMATRIX* m) { D3DXMatrixOrthoRH(m, width, height, zNear, zFar); });
}
void BuildOrthoLHMatrix(int matrix, float width, float height, float zNear, float zFar) {
    Replace("BuildOrthoLHMatrix", matrix, [=](D3DXMATRIX* m) { D3DXMatrixOrthoLH(m, width, height, zNear, zFar); });
}
// Width and height are measured at the near plane, so changing zNear alone also changes the field
// of view.
void BuildPerspectiveRHMatrix(int matrix, float width, float height, float zNear, float zFar) {
    Replace("BuildPerspectiveRHMatrix", matrix,
            [=](D3DXMATRIX* m) { D3DXMatrixPerspectiveRH(m, width, height, zNear, zFar); });
}
void BuildPerspectiveLHMatrix(int matrix, float width, float height, float zNear, float zFar) {
    Replace("BuildPerspectiveLHMatrix", matrix,
            [=](D3DXMATRIX* m) { D3DXMatrixPerspectiveLH(m, width, height, zNear, zFar); });
}
// fovY is in radians and aspect is width over height. A fovY of pi/2 with an aspect of 2 gives a y
// scale of 1 and an x scale of 0.5.
void BuildPerspectiveFovRHMatrix(int matrix, float fovY, float aspect, float zNear, float zFar) {
    Replace("BuildPerspectiveFovRHMatrix", matrix,
            [=](D3DXMATRIX* m) { D3DXMatrixPerspectiveFovRH(m, fovY, aspect, zNear, zFar); });
}
void BuildPerspectiveFovLHMatrix(int matrix, float fovY, float aspect, float zNear, float zFar) {
    Replace("BuildPerspectiveFovLHMatrix", matrix,
            [=](D3DXMATRIX* m) { D3DXMatrixPerspectiveFovLH(m, fovY, aspect, zNear, zFar); });
}
// Mirrors across the plane ax + by + cz + d = 0. With (0, 1, 0, -5) the plane is y = 5, so y = 7
// maps to 3.
void BuildReflectionMatrix(int matrix, float a, float b, float c, float d) {
    Replace("BuildReflectionMatrix", matrix, [=](D3DXMATRIX* m) {
        D3DXPLANE plane(a, b, c, d);
        D3DXMatrixReflect(m, &plane);
    });
}
void BuildRotationAxisMatrix(int result, int axis, float angle) {
    MathsValue* v[2];
    if (!Resolve("BuildRotationAxisMatrix", {Mat(result, "result matrix"), Vec3(axis, "rotation axis vector")}, v,
                 kErrorMatrix))
        return;
    D3DXVECTOR3 a(v[1]->f);
    D3DXMATRIX m;
    D3DXMatrixRotationAxis(&m, &a, angle);
    Save(v[0], m);
}
// The angle is in radians. The old contents are replaced, so a second call does not add to the
// first rotation.
void RotateXMatrix(int matrix, float angle) {
    Replace("RotateXMatrix", matrix, [=](D3DXMATRIX* m) { D3DXMatrixRotationX(m, angle); });
}
void RotateYMatrix(int matrix, float angle) {
    Replace("RotateYMatrix", matrix, [=](D3DXMATRIX* m) { D3DXMatrixRotationY(m, angle); });
}
void RotateZMatrix(int matrix, float angle) {
    Replace("RotateZMatrix", matrix, [=](D3DXMATRIX* m) { D3DXMatrixRotationZ(m, angle); });
}
// D3DX applies roll about z first, then pitch about x, then yaw about y, whatever the parameter
// order suggests.
void RotateYawPitchRollMatrix(int matrix, float yaw, float pitch, float roll) {
    Replace("RotateYawPitchRollMatrix", matrix,
            [=](D3DXMATRIX* m) { D3DXMatrixRotationYawPitchRoll(m, yaw, pitch, roll); });
}
void ScaleMatrix(int matrix, float x, float y, float z) {
    Replace("ScaleMatrix", matrix, [=](D3DXMATRIX* m) { D3DXMatrixScaling(m, x, y, z); });
}
// Builds a pure translation with the offsets in the fourth row, f[12] to f[14]; any rotation held
// before is lost.
void TranslateMatrix(int matrix, float x, float y, float z) {
    Replace("TranslateMatrix", matrix, [=](D3DXMATRIX* m) { D3DXMatrixTranslation(m, x, y, z); });
}
void GetWorldMatrix(int matrix) {
    MathsValue* v[1];
    if (!Resolve("GetWorldMatrix", {Mat(matrix, "matrix")}, v, kErrorVector)) return;
    D3DXMATRIX m;
    // The world matrix is simply identity, with no camera involved. D3DXMatrixIdentity returns its
    // output pointer, which is why the call can be dereferenced.
    Save(v[0], *D3DXMatrixIdentity(&m));
}
void GetViewMatrix(int matrix) { FromCamera("GetViewMatrix", matrix, false); }
void GetProjectionMatrix(int matrix) { FromCamera("GetProjectionMatrix", matrix, true); }
