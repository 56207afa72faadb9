// The vector commands: one family shape for 2, 3 and 4 dimensions over the D3DX functions.
#include <cstring>

#include "runtime/display/display_library.h"
#include "scene/maths/maths_commands.h"
#include "scene/maths/maths_limits.h"
#include "scene/maths/maths_store.h"

namespace vantor::maths {
namespace {

// Runs the vector commands for 2, 3 and 4 components, each vector held in the first N floats of a
// numbered store slot. Dim ties N to its D3DX type and store kind, and one overload set per
// operation lets a single template serve all three sizes. A public command passes its name and
// numbers to such a template, which resolves the operands, loads copies, computes and saves N
// floats. When Resolve fails, nothing is written and the queries answer 0. The family macro stamps
// out the commands that all sizes share; those for particular sizes are written out after it.
template <int N>
struct Dim;
template <>
struct Dim<2> {
    using V = D3DXVECTOR2;
    // Resolve checks this kind, so a vector of another size is refused before its floats are read.
    static constexpr int kind = kVector2;
};
template <>
struct Dim<3> {
    using V = D3DXVECTOR3;
    static constexpr int kind = kVector3;
};
template <>
struct Dim<4> {
    using V = D3DXVECTOR4;
    static constexpr int kind = kVector4;
};

// The D3DX functions as one overload set per operation.
#define VANTOR_OVERLOADS(N) \
    inline float Length(const D3DXVECTOR##N& v) { return D3DXVec##N##Length(&v); } \
    inline float LengthSq(const D3DXVECTOR##N& v) { return D3DXVec##N##LengthSq(&v); } \
    inline void Normalize(D3DXVECTOR##N* o, const D3DXVECTOR##N* v) { D3DXVec##N##Normalize(o, v); } \
    inline void Lerp(D3DXVECTOR##N* o, const D3DXVECTOR##N* a, const D3DXVECTOR##N* b, float s) { \
        D3DXVec##N##Lerp(o, a, b, s); \
    } \
    inline void Maximize(D3DXVECTOR##N* o, const D3DXVECTOR##N* a, const D3DXVECTOR##N* b) { \
        D3DXVec##N##Maximize(o, a, b); \
    } \
    inline void Minimize(D3DXVECTOR##N* o, const D3DXVECTOR##N* a, const D3DXVECTOR##N* b) { \
        D3DXVec##N##Minimize(o, a, b); \
    } \
    inline void Barycentric(D3DXVECTOR##N* o, const D3DXVECTOR##N* a, const D3DXVECTOR##N* b, const D3DXVECTOR##N* c, \
                            float f, float g) { \
        D3DXVec##N##BaryCentric(o, a, b, c, f, g); \
    } \
    inline void CatmullRom(D3DXVECTOR##N* o, const D3DXVECTOR##N* a, const D3DXVECTOR##N* b, const D3DXVECTOR##N* c, \
                           const D3DXVECTOR##N* d, float s) { \
        D3DXVec##N##CatmullRom(o, a, b, c, d, s); \
    } \
    inline void Hermite(D3DXVECTOR##N* o, const D3DXVECTOR##N* a, const D3DXVECTOR##N* b, const D3DXVECTOR##N* c, \
                        const D3DXVECTOR##N* d, float s) { \
        D3DXVec##N##Hermite(o, a, b, c, d, s); \
    }
// Each expansion adds overloads under the same names, and the argument type then picks the D3DX
// function. A new size needs its own expansion here as well as a Dim.
VANTOR_OVERLOADS(2)
VANTOR_OVERLOADS(3)
VANTOR_OVERLOADS(4)
#undef VANTOR_OVERLOADS

inline void TransformCoord(D3DXVECTOR2* o, const D3DXVECTOR2* v, const D3DXMATRIX* m) {
    // Treats the input as having w = 1 and divides the result by the transformed w, so translation
    // and perspective both take effect.
    D3DXVec2TransformCoord(o, v, m);
}
inline void TransformCoord(D3DXVECTOR3* o, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
    D3DXVec3TransformCoord(o, v, m);
}
// The four-component form uses the vector's own w and does not divide: (1, 0, 0, 0) ignores
// translation, while w = 1 receives it in full.
inline void TransformCoord(D3DXVECTOR4* o, const D3DXVECTOR4* v, const D3DXMATRIX* m) { D3DXVec4Transform(o, v, m); }

template <int N>
typename Dim<N>::V Load(const MathsValue* value) {
    // Copies N floats out of the slot, so later writes to the store do not change the loaded
    // vector.
    return typename Dim<N>::V(value->f);
}
template <int N>
void Save(MathsValue* value, const typename Dim<N>::V& v) {
    // Writes only 8, 12 or 16 bytes for N of 2, 3 or 4; the rest of the 16-float slot is left as
    // it was.
    std::memcpy(value->f, static_cast<const float*>(v), N * sizeof(float));
}

template <int N>
Operand Vec(int number, const char* word) {
    // Taking the kind from Dim keeps the operand check in step with the N that Load and Save use.
    return {number, Dim<N>::kind, word};
}
Operand Mat(int number, const char* word) { return {number, kMatrix, word}; }

// components must point to at least N floats, since N floats are copied without a length check.
template <int N>
void Set(const char* name, int vector, const float* components) {
    MathsValue* v[1];
    if (!Resolve(name, {Vec<N>(vector, "vector")}, v, kErrorVector)) return;
    std::memcpy(v[0]->f, components, N * sizeof(float));
}

template <int N>
void Copy(const char* name, int destination, int source) {
    MathsValue* v[2];
    // The source is checked first, so v[0] is read and v[1] is written, the reverse of the
    // parameter order.
    if (!Resolve(name, {Vec<N>(source, "source vector"), Vec<N>(destination, "destination vector")}, v, kErrorVector))
        return;
    std::memcpy(v[1]->f, v[0]->f, N * sizeof(float));
}

// result = op(a, b) for the three-vector commands.
template <int N, typename Op>
void Binary(const char* name, int result, int a, int b, Op op) {
    MathsValue* v[3];
    if (!Resolve(name, {Vec<N>(result, "result vector"), Vec<N>(a, "vector a"), Vec<N>(b, "vector b")}, v,
                 kErrorVector))
        return;
    // Both inputs are copied before anything is saved, so result may be the same vector as a or b.
    // op must set every component of out, which starts uninitialized.
    typename Dim<N>::V va = Load<N>(v[1]), vb = Load<N>(v[2]), out;
    op(&out, &va, &vb);
    Save<N>(v[0], out);
}

template <int N>
void MultiplyInPlace(const char* name, int vector, float factor) {
    MathsValue* v[1];
    if (!Resolve(name, {Vec<N>(vector, "vector")}, v, kErrorVector)) return;
    for (int i = 0; i < N; ++i) v[0]->f[i] *= factor;
}

template <int N>
void Scale(const char* name, int result, int source, float factor) {
    MathsValue* v[2];
    if (!Resolve(name, {Vec<N>(result, "result vector"), Vec<N>(source, "source vector")}, v, kErrorVector)) return;
    // Each component depends only on the same component of the source, so result and source may be
    // the same vector without a temporary copy.
    for (int i = 0; i < N; ++i) v[0]->f[i] = v[1]->f[i] * factor;
}

template <int N>
int Equal(const char* name, int a, int b, bool wantEqual) {
    MathsValue* v[2];
    if (!Resolve(name, {Vec<N>(a, "vector a"), Vec<N>(b, "vector b")}, v, kErrorVector)) return 0;
    bool equal = true;
    // Compares by value, unlike the byte comparison for matrices: 0.0 equals -0.0, and a vector
    // holding a NaN does not even equal itself.
    for (int i = 0; i < N; ++i) equal = equal && v[0]->f[i] == v[1]->f[i];
    return equal == wantEqual ? 1 : 0;
}

// index must be below N, as it is not checked here. The 0.0f returned after a failed check looks
// the same as a stored zero.
template <int N>
float Component(const char* name, int vector, int index) {
    MathsValue* v[1];
    if (!Resolve(name, {Vec<N>(vector, "vector")}, v, kErrorVector)) return 0.0f;
    return v[0]->f[index];
}

template <int N, typename Op>
float Unary(const char* name, int vector, Op op) {
    MathsValue* v[1];
    if (!Resolve(name, {Vec<N>(vector, "vector")}, v, kErrorVector)) return 0.0f;
    return op(Load<N>(v[0]));
}

// op receives a and then b, an order that matters for operations such as GetCCWVector2.
template <int N, typename Op>
float Pair(const char* name, int a, int b, Op op) {
    MathsValue* v[2];
    if (!Resolve(name, {Vec<N>(a, "vector a"), Vec<N>(b, "vector b")}, v, kErrorVector)) return 0.0f;
    return op(Load<N>(v[0]), Load<N>(v[1]));
}

template <int N>
void NormalizeInto(const char* name, int result, int source) {
    MathsValue* v[2];
    if (!Resolve(name, {Vec<N>(result, "result vector"), Vec<N>(source, "source vector")}, v, kErrorVector)) return;
    // Normalizing works on a copy, so a vector can be normalized into itself: (3, 4) has length 5
    // and becomes (0.6, 0.8).
    typename Dim<N>::V in = Load<N>(v[1]), out;
    Normalize(&out, &in);
    Save<N>(v[0], out);
}

template <int N>
void LerpInto(const char* name, int result, int a, int b, float s) {
    // Computes a + s * (b - a): with a = 2, b = 10 and s = 0.25, a component becomes 4. s is not
    // clamped, so values outside 0 to 1 extrapolate.
    Binary<N>(name, result, a, b, [s](auto* o, auto* x, auto* y) { Lerp(o, x, y, s); });
}

template <int N>
void BarycentricInto(const char* name, int result, int a, int b, int c, float f, float g) {
    MathsValue* v[4];
    if (!Resolve(name,
                 {Vec<N>(result, "result vector"), Vec<N>(a, "vector a"), Vec<N>(b, "vector b"), Vec<N>(c, "vector c")},
                 v, kErrorVector))
        return;
    typename Dim<N>::V va = Load<N>(v[1]), vb = Load<N>(v[2]), vc = Load<N>(v[3]), out;
    // Computes a + f * (b - a) + g * (c - a): f = g = 0 gives a, f = 1 with g = 0 gives b, and the
    // reverse gives c.
    Barycentric(&out, &va, &vb, &vc, f, g);
    Save<N>(v[0], out);
}

template <int N, bool kHermite>
void SplineInto(const char* name, int result, int a, int b, int c, int d, float s) {
    MathsValue* v[5];
    if (!Resolve(name,
                 {Vec<N>(result, "result vector"), Vec<N>(a, "vector a"), Vec<N>(b, "vector b"), Vec<N>(c, "vector c"),
                  Vec<N>(d, "vector d")},
                 v, kErrorVector))
        return;
    typename Dim<N>::V va = Load<N>(v[1]), vb = Load<N>(v[2]), vc = Load<N>(v[3]), vd = Load<N>(v[4]), out;
    // The four inputs mean different things. Hermite reads them as point, tangent, point, tangent
    // and runs from a to c. Catmull-Rom reads four points and runs from b at s = 0 to c at s = 1,
    // with a and d only shaping the curve.
    if (kHermite) Hermite(&out, &va, &vb, &vc, &vd, s);
    else CatmullRom(&out, &va, &vb, &vc, &vd, s);
    Save<N>(v[0], out);
}

// kNormal works only with N = 3, because the D3DX call it selects takes three-component vectors.
template <int N, bool kNormal = false>
void TransformInto(const char* name, int result, int source, int matrix) {
    MathsValue* v[3];
    if (!Resolve(name, {Vec<N>(result, "result vector"), Vec<N>(source, "source vector"), Mat(matrix, "matrix")}, v,
                 kErrorVector))
        return;
    typename Dim<N>::V in = Load<N>(v[1]), out;
    D3DXMATRIX m(v[2]->f);
    // if constexpr discards the unused branch; with a plain if, the sizes 2 and 4 would not
    // compile. The normal form ignores translation and uses the matrix exactly as passed, without
    // inverting or transposing it.
    if constexpr (kNormal) D3DXVec3TransformNormal(&out, &in, &m);
    else TransformCoord(&out, &in, &m);
    Save<N>(v[0], out);
}

}  // namespace
}  // namespace vantor::maths

using namespace vantor::maths;  // NOLINT: the command layer over the library's helpers

void SetVector2(int vector, float x, float y) {
    // The array length must match the N given to Set on the next line.
    const float c[] = {x, y};
    Set<2>("SetVector2", vector, c);
}
void SetVector3(int vector, float x, float y, float z) {
    const float c[] = {x, y, z};
    Set<3>("SetVector3", vector, c);
}
void SetVector4(int vector, float x, float y, float z, float w) {
    const float c[] = {x, y, z, w};
    Set<4>("SetVector4", vector, c);
}

// Defines the commands that exist for every size. ##N completes the function name and #N the name
// used in messages, so the two must be kept alike by hand. Division multiplies by the reciprocal,
// so dividing by 8 scales by 0.125, and a divisor of 0 gives an infinite factor.
#define VANTOR_VECTOR_FAMILY(N) \
    void CopyVector##N(int destination, int source) { Copy<N>("CopyVector" #N, destination, source); } \
    void AddVector##N(int result, int a, int b) { \
        Binary<N>("AddVector" #N, result, a, b, [](auto* o, auto* x, auto* y) { *o = *x + *y; }); \
    } \
    void SubtractVector##N(int result, int a, int b) { \
        Binary<N>("SubtractVector" #N, result, a, b, [](auto* o, auto* x, auto* y) { *o = *x - *y; }); \
    } \
    void MultiplyVector##N(int vector, float factor) { MultiplyInPlace<N>("MultiplyVector" #N, vector, factor); } \
    void DivideVector##N(int vector, float divisor) { \
        const float reciprocal = 1.0f / divisor; \
        MultiplyInPlace<N>("DivideVector" #N, vector, reciprocal); \
    } \
    void ScaleVector##N(int result, int source, float factor) { Scale<N>("ScaleVector" #N, result, source, factor); } \
    int IsEqualVector##N(int a, int b) { return Equal<N>("IsEqualVector" #N, a, b, true); } \
    int IsNotEqualVector##N(int a, int b) { return Equal<N>("IsNotEqualVector" #N, a, b, false); } \
    float GetXVector##N(int vector) { return Component<N>("GetXVector" #N, vector, 0); } \
    float GetYVector##N(int vector) { return Component<N>("GetYVector" #N, vector, 1); } \
    float GetLengthVector##N(int vector) { \
        return Unary<N>("GetLengthVector" #N, vector, [](const auto& v) { return Length(v); }); \
    } \
    float GetLengthSquaredVector##N(int vector) { \
        return Unary<N>("GetLengthSquaredVector" #N, vector, [](const auto& v) { return LengthSq(v); }); \
    } \
    void NormalizeVector##N(int result, int source) { NormalizeInto<N>("NormalizeVector" #N, result, source); } \
    void LinearInterpolationVector##N(int result, int a, int b, float s) { \
        LerpInto<N>("LinearInterpolationVector" #N, result, a, b, s); \
    } \
    void MaximizeVector##N(int result, int a, int b) { \
        Binary<N>("MaximizeVector" #N, result, a, b, [](auto* o, auto* x, auto* y) { Maximize(o, x, y); }); \
    } \
    void MinimizeVector##N(int result, int a, int b) { \
        Binary<N>("MinimizeVector" #N, result, a, b, [](auto* o, auto* x, auto* y) { Minimize(o, x, y); }); \
    } \
    void GetBaryCentricCoordinatesVector##N(int result, int a, int b, int c, float f, float g) { \
        BarycentricInto<N>("GetBaryCentricCoordinatesVector" #N, result, a, b, c, f, g); \
    } \
    void CatmullRomVector##N(int result, int a, int b, int c, int d, float s) { \
        SplineInto<N, false>("CatmullRomVector" #N, result, a, b, c, d, s); \
    } \
    void HermiteVector##N(int result, int a, int b, int c, int d, float s) { \
        SplineInto<N, true>("HermiteVector" #N, result, a, b, c, d, s); \
    } \
    void TransformVectorCoordinates##N(int result, int source, int matrix) { \
        TransformInto<N>("TransformVectorCoordinates" #N, result, source, matrix); \
    }
VANTOR_VECTOR_FAMILY(2)
VANTOR_VECTOR_FAMILY(3)
VANTOR_VECTOR_FAMILY(4)
#undef VANTOR_VECTOR_FAMILY

float GetZVector3(int vector) { return Component<3>("GetZVector3", vector, 2); }
// Indices 2 and 3 are valid only for the larger sizes, so the Z and W getters stay outside the
// family macro.
float GetZVector4(int vector) { return Component<4>("GetZVector4", vector, 2); }
float GetWVector4(int vector) { return Component<4>("GetWVector4", vector, 3); }

// Sums the products of matching components: (1, 2) and (3, 4) give 3 + 8 = 11.
float DotProductVector2(int a, int b) {
    return Pair<2>("DotProductVector2", a, b, [](const auto& x, const auto& y) { return D3DXVec2Dot(&x, &y); });
}
float DotProductVector3(int a, int b) {
    return Pair<3>("DotProductVector3", a, b, [](const auto& x, const auto& y) { return D3DXVec3Dot(&x, &y); });
}
// Returns a.x * b.y - a.y * b.x, positive when b lies counter-clockwise from a: (1, 0) and (0, 1)
// give 1, and swapping them gives -1.
float GetCCWVector2(int a, int b) {
    return Pair<2>("GetCCWVector2", a, b, [](const auto& x, const auto& y) { return D3DXVec2CCW(&x, &y); });
}
// Swapping a and b flips the sign: x cross y gives (0, 0, 1), y cross x gives (0, 0, -1). Every
// output component mixes several inputs, so writing over an operand relies on the copies Binary
// makes.
void CrossProductVector3(int result, int a, int b) {
    Binary<3>("CrossProductVector3", result, a, b, [](auto* o, auto* x, auto* y) { D3DXVec3Cross(o, x, y); });
}
void TransformVectorNormalCoordinates3(int result, int source, int matrix) {
    TransformInto<3, true>("TransformVectorNormalCoordinates3", result, source, matrix);
}

void ProjectVector3(int result, int source, int projection, int view, int world) {
    MathsValue* v[5];
    if (!Resolve("ProjectVector3",
                 {Vec<3>(result, "result vector"), Vec<3>(source, "source vector"),
                  Mat(projection, "projection matrix"), Mat(view, "view matrix"), Mat(world, "world matrix")},
                 v, kErrorVector))
        return;
    D3DXVECTOR3 in = Load<3>(v[1]), out;
    // The names and slots are easy to mix up: p is the projection from v[2], vw the view from
    // v[3], and w the world matrix from v[4].
    D3DXMATRIX p(v[2]->f), w(v[4]->f), vw(v[3]->f);
    D3DVIEWPORT9 viewport{};
    IDirect3DDevice9* device = CurrentDevice();
    // Without a device there is no viewport: the point stays in clip space.
    bool haveViewport = device && SUCCEEDED(device->GetViewport(&viewport));
    // D3DX applies world, then view, then projection, and the viewport turns the result into
    // pixels: with an 800 by 600 viewport at the origin, a point at the view's centre lands on
    // (400, 300).
    D3DXVec3Project(&out, &in, haveViewport ? &viewport : nullptr, &p, &vw, &w);
    Save<3>(v[0], out);
}
