// D3DX maths: vectors, matrices, quaternions and planes in Direct3D's row-vector convention
// (point x matrix, translation in the fourth row). The small vector operations are inline, as
// callers use them in inner loops; everything else is in d3dx_math.cpp. Sums of more than two
// products are formed in double and rounded to float once, as the x87 code callers were
// written against did. A library of its own below the device, which composes its transforms
// with it; D3DX callers reach it through platform/d3dx/d3dx_math.h.
#pragma once

#include <cmath>
#include <cstdint>

#include "platform/d3dtypes/d3d9_types.h"

// As a float literal this rounds to the nearest float, so angles built from it carry float
// precision even when the caller stores them as double.
#define D3DX_PI 3.141592654f
// The argument is parenthesised, so D3DXToRadian(a + b) converts the whole sum. D3DXToRadian(90)
// gives about 1.5708. The factor is a float, so an int argument is converted before the multiply
// and fractions are kept.
#define D3DXToRadian(degree) ((degree) * (D3DX_PI / 180.0f))
#define D3DXToDegree(radian) ((radian) * (180.0f / D3DX_PI))

// clang-format off
struct D3DXVECTOR2 {
    // x and y must stay adjacent and in this order, with nothing between them: the pointer
    // conversions hand out &x, and v[1] is expected to land on y.
    float x = 0, y = 0;
    D3DXVECTOR2() = default;
    D3DXVECTOR2(float vx, float vy) : x(vx), y(vy) {}
    // Reads two floats from f without a null or length check. It is explicit so that a float
    // pointer does not silently turn into a vector in an expression or a call.
    explicit D3DXVECTOR2(const float* f) : x(f[0]), y(f[1]) {}
    // There is no operator[]: v[0] and v[1] work by converting to this pointer and indexing it.
    // The same conversion lets a vector be passed where a float array is wanted.
    operator float*() { return &x; }
    operator const float*() const { return &x; }
    D3DXVECTOR2& operator+=(const D3DXVECTOR2& v) { x += v.x; y += v.y; return *this; }
    D3DXVECTOR2& operator-=(const D3DXVECTOR2& v) { x -= v.x; y -= v.y; return *this; }
    // s arrives by value, so v *= v.x uses the old x for both components: {2, 3} becomes {4, 6}.
    D3DXVECTOR2& operator*=(float s) { x *= s; y *= s; return *this; }
    // Divides once and multiplies by the reciprocal, so a result may differ in the last bit from x
    // / s. There is no zero check: {2, 0} / 0 gives infinity for x and NaN for y, because 0 times
    // infinity is NaN.
    D3DXVECTOR2& operator/=(float s) { float r = 1.0f / s; x *= r; y *= r; return *this; }
    D3DXVECTOR2 operator+() const { return *this; }
    D3DXVECTOR2 operator-() const { return {-x, -y}; }
    D3DXVECTOR2 operator+(const D3DXVECTOR2& v) const { return {x + v.x, y + v.y}; }
    D3DXVECTOR2 operator-(const D3DXVECTOR2& v) const { return {x - v.x, y - v.y}; }
    D3DXVECTOR2 operator*(float s) const { return {x * s, y * s}; }
    D3DXVECTOR2 operator/(float s) const { float r = 1.0f / s; return {x * r, y * r}; }
    // Exact comparison with no tolerance: values that differ by rounding are unequal, -0 equals 0,
    // and a vector holding a NaN is not equal even to itself.
    bool operator==(const D3DXVECTOR2& v) const { return x == v.x && y == v.y; }
    bool operator!=(const D3DXVECTOR2& v) const { return !(*this == v); }
};
inline D3DXVECTOR2 operator*(float s, const D3DXVECTOR2& v) { return v * s; }

// Adds no fields to D3DVECTOR, so the two share one layout and a pointer to this type can go where
// a D3DVECTOR pointer is expected. A new field or a virtual method here would change the stride of
// vertex arrays and break that.
struct D3DXVECTOR3 : D3DVECTOR {
    D3DXVECTOR3() : D3DVECTOR{0, 0, 0} {}
    D3DXVECTOR3(float vx, float vy, float vz) : D3DVECTOR{vx, vy, vz} {}
    D3DXVECTOR3(const D3DVECTOR& v) : D3DVECTOR(v) {}  // NOLINT: D3DX converts implicitly
    explicit D3DXVECTOR3(const float* f) : D3DVECTOR{f[0], f[1], f[2]} {}
    // Indexing such as v[2] goes through this pointer and relies on the base holding x, y and z in
    // a row.
    operator float*() { return &x; }
    operator const float*() const { return &x; }
    D3DXVECTOR3& operator+=(const D3DXVECTOR3& v) { x += v.x; y += v.y; z += v.z; return *this; }
    D3DXVECTOR3& operator-=(const D3DXVECTOR3& v) { x -= v.x; y -= v.y; z -= v.z; return *this; }
    D3DXVECTOR3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
    D3DXVECTOR3& operator/=(float s) { float r = 1.0f / s; x *= r; y *= r; z *= r; return *this; }
    D3DXVECTOR3 operator+() const { return *this; }
    D3DXVECTOR3 operator-() const { return {-x, -y, -z}; }
    D3DXVECTOR3 operator+(const D3DXVECTOR3& v) const { return {x + v.x, y + v.y, z + v.z}; }
    D3DXVECTOR3 operator-(const D3DXVECTOR3& v) const { return {x - v.x, y - v.y, z - v.z}; }
    D3DXVECTOR3 operator*(float s) const { return {x * s, y * s, z * s}; }
    D3DXVECTOR3 operator/(float s) const { float r = 1.0f / s; return {x * r, y * r, z * r}; }
    bool operator==(const D3DXVECTOR3& v) const { return x == v.x && y == v.y && z == v.z; }
    bool operator!=(const D3DXVECTOR3& v) const { return !(*this == v); }
};
inline D3DXVECTOR3 operator*(float s, const D3DXVECTOR3& v) { return v * s; }

// The operators treat w like the other three components. Adding two points with w = 1 therefore
// gives w = 2, and negating a point also negates its w.
struct D3DXVECTOR4 {
    float x = 0, y = 0, z = 0, w = 0;
    D3DXVECTOR4() = default;
    D3DXVECTOR4(float vx, float vy, float vz, float vw) : x(vx), y(vy), z(vz), w(vw) {}
    // Extends a 3D vector. Because the translation sits in the matrix's fourth row, w scales it:
    // pass 1 for a point that should move with the translation, 0 for a direction that should not.
    D3DXVECTOR4(const D3DVECTOR& v, float vw) : x(v.x), y(v.y), z(v.z), w(vw) {}
    explicit D3DXVECTOR4(const float* f) : x(f[0]), y(f[1]), z(f[2]), w(f[3]) {}
    operator float*() { return &x; }
    operator const float*() const { return &x; }
    D3DXVECTOR4& operator+=(const D3DXVECTOR4& v) { x += v.x; y += v.y; z += v.z; w += v.w; return *this; }
    D3DXVECTOR4& operator-=(const D3DXVECTOR4& v) { x -= v.x; y -= v.y; z -= v.z; w -= v.w; return *this; }
    D3DXVECTOR4& operator*=(float s) { x *= s; y *= s; z *= s; w *= s; return *this; }
    // The reciprocal is worked out before *= changes a component, so dividing a vector by one of
    // its own components is consistent across all four.
    D3DXVECTOR4& operator/=(float s) { return *this *= 1.0f / s; }
    D3DXVECTOR4 operator+() const { return *this; }
    D3DXVECTOR4 operator-() const { return {-x, -y, -z, -w}; }
    D3DXVECTOR4 operator+(const D3DXVECTOR4& v) const { return {x + v.x, y + v.y, z + v.z, w + v.w}; }
    D3DXVECTOR4 operator-(const D3DXVECTOR4& v) const { return {x - v.x, y - v.y, z - v.z, w - v.w}; }
    D3DXVECTOR4 operator*(float s) const { return {x * s, y * s, z * s, w * s}; }
    D3DXVECTOR4 operator/(float s) const { float r = 1.0f / s; return *this * r; }
    bool operator==(const D3DXVECTOR4& v) const { return x == v.x && y == v.y && z == v.z && w == v.w; }
    bool operator!=(const D3DXVECTOR4& v) const { return !(*this == v); }
};
inline D3DXVECTOR4 operator*(float s, const D3DXVECTOR4& v) { return v * s; }

// Like D3DXVECTOR3, adds no fields to its base. The elements can be reached as m[row][col] counted
// from 0 or as _11 to _44 counted from 1, so m[3][0] and _41 are the same float.
struct D3DXMATRIX : D3DMATRIX {
    // The default is all zeros, not identity. Transforming by it collapses points to zero, so call
    // D3DXMatrixIdentity when a neutral starting matrix is needed.
    D3DXMATRIX() : D3DMATRIX{} {}
    D3DXMATRIX(const D3DMATRIX& m) : D3DMATRIX(m) {}  // NOLINT: D3DX converts implicitly
    explicit D3DXMATRIX(const float* f) : D3DMATRIX{} {
        // Row by row: f[12] goes to m[3][0], as 12 / 4 = 3 and 12 % 4 = 0, which is the x of the
        // translation. f must hold sixteen floats.
        for (int i = 0; i < 16; ++i) m[i / 4][i % 4] = f[i];
    }
    // The arguments read in the order the matrix is written on paper, so the translation is f41,
    // f42, f43, the first three of the last row.
    D3DXMATRIX(float f11, float f12, float f13, float f14, float f21, float f22, float f23, float f24,
               float f31, float f32, float f33, float f34, float f41, float f42, float f43, float f44)
        : D3DMATRIX{} {
        _11 = f11; _12 = f12; _13 = f13; _14 = f14;
        _21 = f21; _22 = f22; _23 = f23; _24 = f24;
        _31 = f31; _32 = f32; _33 = f33; _34 = f34;
        _41 = f41; _42 = f42; _43 = f43; _44 = f44;
    }
    // Indices start at 0 and are not checked. The non-const form returns a reference, so m(3, 0) =
    // 5 sets the x translation.
    float& operator()(unsigned row, unsigned col) { return m[row][col]; }
    float operator()(unsigned row, unsigned col) const { return m[row][col]; }
    operator float*() { return &_11; }
    operator const float*() const { return &_11; }
    D3DXMATRIX& operator*=(const D3DXMATRIX& other);
    // With row vectors the left factor acts on the point first, so a full transform reads world *
    // view * projection. Swapping factors generally gives a different result.
    D3DXMATRIX operator*(const D3DXMATRIX& other) const;
    D3DXMATRIX operator+(const D3DXMATRIX& other) const;
    D3DXMATRIX operator-(const D3DXMATRIX& other) const;
    D3DXMATRIX operator*(float s) const;
    bool operator==(const D3DXMATRIX& other) const;
    bool operator!=(const D3DXMATRIX& other) const { return !(*this == other); }
};

// The vector part is x, y, z and the scalar part is w, stored last. A default quaternion is all
// zeros, which is not a rotation; the neutral one is (0, 0, 0, 1) from D3DXQuaternionIdentity.
struct D3DXQUATERNION {
    float x = 0, y = 0, z = 0, w = 0;
    D3DXQUATERNION() = default;
    D3DXQUATERNION(float qx, float qy, float qz, float qw) : x(qx), y(qy), z(qz), w(qw) {}
    D3DXQUATERNION operator+(const D3DXQUATERNION& q) const { return {x + q.x, y + q.y, z + q.z, w + q.w}; }
    D3DXQUATERNION operator-(const D3DXQUATERNION& q) const { return {x - q.x, y - q.y, z - q.z, w - q.w}; }
    D3DXQUATERNION operator*(float s) const { return {x * s, y * s, z * s, w * s}; }
    D3DXQUATERNION operator*(const D3DXQUATERNION& q) const;
    D3DXQUATERNION operator-() const { return {-x, -y, -z, -w}; }
    // Compares components, not rotations: q and -q turn a vector the same way yet are unequal
    // here.
    bool operator==(const D3DXQUATERNION& q) const { return x == q.x && y == q.y && z == q.z && w == q.w; }
    bool operator!=(const D3DXQUATERNION& q) const { return !(*this == q); }
};

// Holds the plane a x + b y + c z + d = 0, with (a, b, c) as its normal. Scaling all four numbers
// leaves the plane where it is, but == compares the numbers, so {0, 1, 0, -2} and {0, 2, 0, -4}
// are unequal.
struct D3DXPLANE {
    float a = 0, b = 0, c = 0, d = 0;
    D3DXPLANE() = default;
    D3DXPLANE(float pa, float pb, float pc, float pd) : a(pa), b(pb), c(pc), d(pd) {}
    bool operator==(const D3DXPLANE& p) const { return a == p.a && b == p.b && c == p.c && d == p.d; }
    bool operator!=(const D3DXPLANE& p) const { return !(*this == p); }
};

// Channels are floats in the order r, g, b, a, while the packed DWORD has alpha in its top byte.
// Convert through the members here rather than copying memory between the two.
struct D3DXCOLOR {
    float r = 0, g = 0, b = 0, a = 0;
    D3DXCOLOR() = default;
    D3DXCOLOR(float cr, float cg, float cb, float ca) : r(cr), g(cg), b(cb), a(ca) {}
    // Maps each byte from 0..255 to 0..1. For 0x80FF4000, alpha is 128 / 255 = 0.502, red 1, green
    // 64 / 255 = 0.251 and blue 0. Alpha needs no mask because the shift leaves just its eight
    // bits. Explicit, so a plain integer is not taken for a colour by accident.
    explicit D3DXCOLOR(DWORD argb)
        : r(((argb >> 16) & 0xff) / 255.0f), g(((argb >> 8) & 0xff) / 255.0f), b((argb & 0xff) / 255.0f),
          a((argb >> 24) / 255.0f) {}
    D3DXCOLOR(const D3DCOLORVALUE& v) : r(v.r), g(v.g), b(v.b), a(v.a) {}  // NOLINT: as D3DX
    operator D3DCOLORVALUE() const { return {r, g, b, a}; }
    operator DWORD() const;
};
// clang-format on

// --- 2D vectors -------------------------------------------------------------------------------
inline float D3DXVec2Dot(const D3DXVECTOR2* a, const D3DXVECTOR2* b) {
    // Casting one operand makes each product a double, which holds the product of two floats
    // exactly. That matters when terms cancel: (4097, 4096) . (4097, -4098) is 16785409 - 16785408
    // = 1, while float products would both round to 16785408 and give 0.
    return static_cast<float>(double(a->x) * b->x + double(a->y) * b->y);
}
// Saves the square root when lengths are merely compared; compare against the squared limit.
inline float D3DXVec2LengthSq(const D3DXVECTOR2* v) { return D3DXVec2Dot(v, v); }
inline float D3DXVec2Length(const D3DXVECTOR2* v) {
    // Repeats the sum instead of calling D3DXVec2LengthSq, whose float result would be rounded, or
    // overflow, before the root. For {3e19, 0} the square 9e38 exceeds the float range, yet the
    // length still comes out as 3e19.
    return static_cast<float>(std::sqrt(double(v->x) * v->x + double(v->y) * v->y));
}
// The z of the 3D cross product: positive when b lies counter-clockwise of a.
inline float D3DXVec2CCW(const D3DXVECTOR2* a, const D3DXVECTOR2* b) {
    // For a = (1, 0) and b = (0, 1) the result is 1; swapped it is -1; parallel vectors give 0.
    // Its size is twice the area of the triangle the two vectors span.
    return static_cast<float>(double(a->x) * b->y - double(a->y) * b->x);
}
// Both sums are computed before *out is assigned, so out may be a or b. The other inline functions
// that write through out keep this property too, and return out so that calls can be nested.
// Pointers are not checked for null.
inline D3DXVECTOR2* D3DXVec2Add(D3DXVECTOR2* out, const D3DXVECTOR2* a, const D3DXVECTOR2* b) {
    *out = {a->x + b->x, a->y + b->y};
    return out;
}
inline D3DXVECTOR2* D3DXVec2Subtract(D3DXVECTOR2* out, const D3DXVECTOR2* a, const D3DXVECTOR2* b) {
    *out = {a->x - b->x, a->y - b->y};
    return out;
}
inline D3DXVECTOR2* D3DXVec2Scale(D3DXVECTOR2* out, const D3DXVECTOR2* v, float s) {
    *out = {v->x * s, v->y * s};
    return out;
}
// s is not clamped: 0 gives a, 0.5 the midpoint, and 2 runs past b by the same distance again. At
// s = 1 the result is a + (b - a), which rounding can leave slightly off b.
inline D3DXVECTOR2* D3DXVec2Lerp(D3DXVECTOR2* out, const D3DXVECTOR2* a, const D3DXVECTOR2* b, float s) {
    *out = {a->x + s * (b->x - a->x), a->y + s * (b->y - a->y)};
    return out;
}
// Works per component, so the result may be neither input: {1, 5} and {3, 2} give {3, 5}. If
// either component is NaN the comparison is false and b's component is taken.
inline D3DXVECTOR2* D3DXVec2Maximize(D3DXVECTOR2* out, const D3DXVECTOR2* a, const D3DXVECTOR2* b) {
    *out = {a->x > b->x ? a->x : b->x, a->y > b->y ? a->y : b->y};
    return out;
}
inline D3DXVECTOR2* D3DXVec2Minimize(D3DXVECTOR2* out, const D3DXVECTOR2* a, const D3DXVECTOR2* b) {
    *out = {a->x < b->x ? a->x : b->x, a->y < b->y ? a->y : b->y};
    return out;
}
D3DXVECTOR2* D3DXVec2Normalize(D3DXVECTOR2* out, const D3DXVECTOR2* v);
// f weights v2 and g weights v3, leaving 1 - f - g for v1: f = g = 0 gives v1, and f = 1, g = 0
// gives v2.
D3DXVECTOR2* D3DXVec2BaryCentric(D3DXVECTOR2* out, const D3DXVECTOR2* v1, const D3DXVECTOR2* v2, const D3DXVECTOR2* v3,
                                 float f, float g);
// The curve runs from v1 at s = 0 to v2 at s = 1; v0 and v3 are the neighbours that shape its
// slope at those ends.
D3DXVECTOR2* D3DXVec2CatmullRom(D3DXVECTOR2* out, const D3DXVECTOR2* v0, const D3DXVECTOR2* v1, const D3DXVECTOR2* v2,
                                const D3DXVECTOR2* v3, float s);
// Mind the argument order: each position is followed by its own tangent, not both positions and
// then both tangents.
D3DXVECTOR2* D3DXVec2Hermite(D3DXVECTOR2* out, const D3DXVECTOR2* v1, const D3DXVECTOR2* t1, const D3DXVECTOR2* v2,
                             const D3DXVECTOR2* t2, float s);
// Of the three 2D transforms, this one keeps the full four-component result,
// D3DXVec2TransformCoord divides by w, and D3DXVec2TransformNormal leaves the translation out.
D3DXVECTOR4* D3DXVec2Transform(D3DXVECTOR4* out, const D3DXVECTOR2* v, const D3DXMATRIX* m);
D3DXVECTOR2* D3DXVec2TransformCoord(D3DXVECTOR2* out, const D3DXVECTOR2* v, const D3DXMATRIX* m);
D3DXVECTOR2* D3DXVec2TransformNormal(D3DXVECTOR2* out, const D3DXVECTOR2* v, const D3DXMATRIX* m);

// --- 3D vectors -------------------------------------------------------------------------------
inline float D3DXVec3Dot(const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
    return static_cast<float>(double(a->x) * b->x + double(a->y) * b->y + double(a->z) * b->z);
}
inline float D3DXVec3LengthSq(const D3DXVECTOR3* v) { return D3DXVec3Dot(v, v); }
inline float D3DXVec3Length(const D3DXVECTOR3* v) {
    // Takes the root of the double sum, for the same reason as D3DXVec2Length.
    return static_cast<float>(std::sqrt(double(v->x) * v->x + double(v->y) * v->y + double(v->z) * v->z));
}
// Order sets the sign: (1, 0, 0) x (0, 1, 0) is (0, 0, 1), and swapping the inputs negates it.
// Parallel or zero inputs give a zero vector, so check for that before normalising the result.
inline D3DXVECTOR3* D3DXVec3Cross(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
    // Through temporaries so out may be a or b.
    float x = static_cast<float>(double(a->y) * b->z - double(a->z) * b->y);
    float y = static_cast<float>(double(a->z) * b->x - double(a->x) * b->z);
    float z = static_cast<float>(double(a->x) * b->y - double(a->y) * b->x);
    *out = {x, y, z};
    return out;
}
inline D3DXVECTOR3* D3DXVec3Add(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
    *out = {a->x + b->x, a->y + b->y, a->z + b->z};
    return out;
}
inline D3DXVECTOR3* D3DXVec3Subtract(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
    *out = {a->x - b->x, a->y - b->y, a->z - b->z};
    return out;
}
inline D3DXVECTOR3* D3DXVec3Scale(D3DXVECTOR3* out, const D3DXVECTOR3* v, float s) {
    *out = {v->x * s, v->y * s, v->z * s};
    return out;
}
// Blends along a straight line and does not keep length: halfway between (1, 0, 0) and (0, 1, 0)
// is (0.5, 0.5, 0), of length 0.707. Normalise afterwards when the vectors are directions.
inline D3DXVECTOR3* D3DXVec3Lerp(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b, float s) {
    *out = {a->x + s * (b->x - a->x), a->y + s * (b->y - a->y), a->z + s * (b->z - a->z)};
    return out;
}
// With D3DXVec3Minimize this grows a bounding box: start both corners at the first point, then
// fold in the others with out equal to a.
inline D3DXVECTOR3* D3DXVec3Maximize(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
    *out = {a->x > b->x ? a->x : b->x, a->y > b->y ? a->y : b->y, a->z > b->z ? a->z : b->z};
    return out;
}
inline D3DXVECTOR3* D3DXVec3Minimize(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
    *out = {a->x < b->x ? a->x : b->x, a->y < b->y ? a->y : b->y, a->z < b->z ? a->z : b->z};
    return out;
}
D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v);
D3DXVECTOR3* D3DXVec3BaryCentric(D3DXVECTOR3* out, const D3DXVECTOR3* v1, const D3DXVECTOR3* v2, const D3DXVECTOR3* v3,
                                 float f, float g);
D3DXVECTOR3* D3DXVec3CatmullRom(D3DXVECTOR3* out, const D3DXVECTOR3* v0, const D3DXVECTOR3* v1, const D3DXVECTOR3* v2,
                                const D3DXVECTOR3* v3, float s);
D3DXVECTOR3* D3DXVec3Hermite(D3DXVECTOR3* out, const D3DXVECTOR3* v1, const D3DXVECTOR3* t1, const D3DXVECTOR3* v2,
                             const D3DXVECTOR3* t2, float s);
D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* out, const D3DXVECTOR3* v, const D3DXMATRIX* m);
// Divides by the resulting w, which a projection matrix needs; D3DXVec3Transform leaves that
// division to the caller.
D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m);
// Ignores the fourth row, so directions do not pick up the translation. Surface normals under
// uneven scaling need the inverse transpose of the matrix that moves the points.
D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m);
// World, then view, then projection (a null matrix is skipped), then the viewport (null: none).
D3DXVECTOR3* D3DXVec3Project(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DVIEWPORT9* viewport,
                             const D3DXMATRIX* projection, const D3DXMATRIX* view, const D3DXMATRIX* world);
// Undoes D3DXVec3Project, so pass the same viewport and matrices. v holds viewport x and y with
// depth in z; with a depth range of 0 to 1, calling it for z = 0 and z = 1 gives two points on the
// ray under a pixel.
D3DXVECTOR3* D3DXVec3Unproject(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DVIEWPORT9* viewport,
                               const D3DXMATRIX* projection, const D3DXMATRIX* view, const D3DXMATRIX* world);

// --- 4D vectors -------------------------------------------------------------------------------
inline float D3DXVec4Dot(const D3DXVECTOR4* a, const D3DXVECTOR4* b) {
    return static_cast<float>(double(a->x) * b->x + double(a->y) * b->y + double(a->z) * b->z + double(a->w) * b->w);
}
// w counts towards the length: {3, 4, 0, 1} gives 26, not 25. Set w to 0 first to measure just the
// xyz part.
inline float D3DXVec4LengthSq(const D3DXVECTOR4* v) { return D3DXVec4Dot(v, v); }
inline float D3DXVec4Length(const D3DXVECTOR4* v) {
    return static_cast<float>(
        std::sqrt(double(v->x) * v->x + double(v->y) * v->y + double(v->z) * v->z + double(v->w) * v->w));
}
inline D3DXVECTOR4* D3DXVec4Add(D3DXVECTOR4* out, const D3DXVECTOR4* a, const D3DXVECTOR4* b) {
    *out = *a + *b;
    return out;
}
// Subtracting two points with w = 1 leaves w = 0, which is what a direction needs.
inline D3DXVECTOR4* D3DXVec4Subtract(D3DXVECTOR4* out, const D3DXVECTOR4* a, const D3DXVECTOR4* b) {
    *out = *a - *b;
    return out;
}
inline D3DXVECTOR4* D3DXVec4Scale(D3DXVECTOR4* out, const D3DXVECTOR4* v, float s) {
    *out = *v * s;
    return out;
}
inline D3DXVECTOR4* D3DXVec4Lerp(D3DXVECTOR4* out, const D3DXVECTOR4* a, const D3DXVECTOR4* b, float s) {
    *out = {a->x + s * (b->x - a->x), a->y + s * (b->y - a->y), a->z + s * (b->z - a->z), a->w + s * (b->w - a->w)};
    return out;
}
inline D3DXVECTOR4* D3DXVec4Maximize(D3DXVECTOR4* out, const D3DXVECTOR4* a, const D3DXVECTOR4* b) {
    *out = {a->x > b->x ? a->x : b->x, a->y > b->y ? a->y : b->y, a->z > b->z ? a->z : b->z, a->w > b->w ? a->w : b->w};
    return out;
}
inline D3DXVECTOR4* D3DXVec4Minimize(D3DXVECTOR4* out, const D3DXVECTOR4* a, const D3DXVECTOR4* b) {
    *out = {a->x < b->x ? a->x : b->x, a->y < b->y ? a->y : b->y, a->z < b->z ? a->z : b->z, a->w < b->w ? a->w : b->w};
    return out;
}
D3DXVECTOR4* D3DXVec4Normalize(D3DXVECTOR4* out, const D3DXVECTOR4* v);
D3DXVECTOR4* D3DXVec4BaryCentric(D3DXVECTOR4* out, const D3DXVECTOR4* v1, const D3DXVECTOR4* v2, const D3DXVECTOR4* v3,
                                 float f, float g);
D3DXVECTOR4* D3DXVec4CatmullRom(D3DXVECTOR4* out, const D3DXVECTOR4* v0, const D3DXVECTOR4* v1, const D3DXVECTOR4* v2,
                                const D3DXVECTOR4* v3, float s);
D3DXVECTOR4* D3DXVec4Hermite(D3DXVECTOR4* out, const D3DXVECTOR4* v1, const D3DXVECTOR4* t1, const D3DXVECTOR4* v2,
                             const D3DXVECTOR4* t2, float s);
// Uses the w that v carries, where the 2D and 3D versions take it as 1.
D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* out, const D3DXVECTOR4* v, const D3DXMATRIX* m);

// --- Matrices ---------------------------------------------------------------------------------
D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out);
BOOL D3DXMatrixIsIdentity(const D3DXMATRIX* m);
// out = a x b (a applied first); through a temporary, so out may be a or b.
D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b);
// The factor by which m scales volume: scaling by 2, 3 and 4 gives 24. It is negative when m
// mirrors, and 0 when m flattens space and so cannot be inverted.
float D3DXMatrixDeterminant(const D3DXMATRIX* m);
// Null (out untouched) when the determinant is 0; the determinant goes to *determinant if given.
D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* determinant, const D3DXMATRIX* m);
// Moves the translation from _41, _42, _43 to _14, _24, _34, the layout that column-vector code
// expects.
D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* m);
D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, float x, float y, float z);
// Order matters when combined with a translation. Scaling by 2 and then moving by 5 takes x = 1 to
// 7; moving first and then scaling takes it to 12.
D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, float x, float y, float z);
// Angles here and in the other rotation functions are in radians; use D3DXToRadian for degrees. A
// positive quarter turn about x takes +y to +z.
D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* out, float angle);
// A positive quarter turn about y takes +z to +x.
D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, float angle);
// A positive quarter turn about z takes +x to +y.
D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* out, float angle);
// The axis passes through the origin. To turn about another point, translate it to the origin,
// rotate, then translate back.
D3DXMATRIX* D3DXMatrixRotationAxis(D3DXMATRIX* out, const D3DXVECTOR3* axis, float angle);
// Roll about z, then pitch about x, then yaw about y.
D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* out, float yaw, float pitch, float roll);
D3DXMATRIX* D3DXMatrixRotationQuaternion(D3DXMATRIX* out, const D3DXQUATERNION* q);
// The view looks along +z. eye and at must differ, and up must not be parallel to the line between
// them, or no sideways axis can be derived.
D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at, const D3DXVECTOR3* up);
// Here the view looks along -z, so pair it with the RH projections and not the LH ones.
D3DXMATRIX* D3DXMatrixLookAtRH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at, const D3DXVECTOR3* up);
// fovy is the full vertical angle in radians and aspect is width over height. Depth zn maps to 0
// and zf to 1: for 1 and 101, z = 1 gives 1.01 - 1.01 = 0 and z = 101 gives (102.01 - 1.01) / 101
// = 1. zn must be above 0 and differ from zf.
D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovy, float aspect, float zn, float zf);
// Visible points have negative z, yet zn and zf are still passed as positive distances.
D3DXMATRIX* D3DXMatrixPerspectiveFovRH(D3DXMATRIX* out, float fovy, float aspect, float zn, float zf);
// w and h are measured on the near plane, so moving zn changes the field of view: with w = 2, zn =
// 1 spans 90 degrees across and zn = 2 about 53.
D3DXMATRIX* D3DXMatrixPerspectiveLH(D3DXMATRIX* out, float w, float h, float zn, float zf);
D3DXMATRIX* D3DXMatrixPerspectiveRH(D3DXMATRIX* out, float w, float h, float zn, float zf);
D3DXMATRIX* D3DXMatrixPerspectiveOffCenterLH(D3DXMATRIX* out, float l, float r, float b, float t, float zn, float zf);
D3DXMATRIX* D3DXMatrixPerspectiveOffCenterRH(D3DXMATRIX* out, float l, float r, float b, float t, float zn, float zf);
// w stays 1, so size does not shrink with distance and depth is linear between zn and zf.
D3DXMATRIX* D3DXMatrixOrthoLH(D3DXMATRIX* out, float w, float h, float zn, float zf);
D3DXMATRIX* D3DXMatrixOrthoRH(D3DXMATRIX* out, float w, float h, float zn, float zf);
// The edges come as left, right, bottom, top. For pixel coordinates with y growing downwards, pass
// the height as b and 0 as t.
D3DXMATRIX* D3DXMatrixOrthoOffCenterLH(D3DXMATRIX* out, float l, float r, float b, float t, float zn, float zf);
D3DXMATRIX* D3DXMatrixOrthoOffCenterRH(D3DXMATRIX* out, float l, float r, float b, float t, float zn, float zf);
// Reflection about the plane, which is normalised first.
D3DXMATRIX* D3DXMatrixReflect(D3DXMATRIX* out, const D3DXPLANE* plane);

// --- Planes -----------------------------------------------------------------------------------
inline float D3DXPlaneDot(const D3DXPLANE* p, const D3DXVECTOR4* v) {
    return static_cast<float>(double(p->a) * v->x + double(p->b) * v->y + double(p->c) * v->z + double(p->d) * v->w);
}
inline float D3DXPlaneDotCoord(const D3DXPLANE* p, const D3DXVECTOR3* v) {
    // Takes the point's w as 1, so d is added unscaled. With a unit normal this is the signed
    // distance: plane {0, 1, 0, -2} and a point at y = 5 give 3. With {0, 2, 0, -4} the same point
    // gives 6, so normalise first if the distance matters and not just the side.
    return static_cast<float>(double(p->a) * v->x + double(p->b) * v->y + double(p->c) * v->z + p->d);
}
inline float D3DXPlaneDotNormal(const D3DXPLANE* p, const D3DXVECTOR3* v) {
    // Leaves d out, since a direction has no position. Positive means it heads the way the normal
    // points, 0 that it runs parallel to the plane.
    return static_cast<float>(double(p->a) * v->x + double(p->b) * v->y + double(p->c) * v->z);
}
// d is what makes D3DXPlaneDotCoord zero at the point: normal (0, 1, 0) through (7, 2, 9) gives
// {0, 1, 0, -2}.
D3DXPLANE* D3DXPlaneFromPointNormal(D3DXPLANE* out, const D3DXVECTOR3* point, const D3DXVECTOR3* normal);
// Normal (p2 - p1) x (p3 - p1), normalised.
D3DXPLANE* D3DXPlaneFromPoints(D3DXPLANE* out, const D3DXVECTOR3* p1, const D3DXVECTOR3* p2, const D3DXVECTOR3* p3);
// Divides d as well as the normal by the normal's length, so the plane stays put: {0, 2, 0, -4}
// becomes {0, 1, 0, -2}.
D3DXPLANE* D3DXPlaneNormalize(D3DXPLANE* out, const D3DXPLANE* p);
// The plane as a row vector times m; m is the inverse transpose of the matrix moving the points.
D3DXPLANE* D3DXPlaneTransform(D3DXPLANE* out, const D3DXPLANE* p, const D3DXMATRIX* m);
// Null when the line is parallel to the plane.
D3DXVECTOR3* D3DXPlaneIntersectLine(D3DXVECTOR3* out, const D3DXPLANE* p, const D3DXVECTOR3* v1, const D3DXVECTOR3* v2);

// --- Quaternions ------------------------------------------------------------------------------
inline float D3DXQuaternionDot(const D3DXQUATERNION* a, const D3DXQUATERNION* b) {
    // For unit quaternions this is the cosine of half the angle between the two rotations, up to
    // sign. A negative value means that -b, the same rotation as b, lies nearer to a.
    return static_cast<float>(double(a->x) * b->x + double(a->y) * b->y + double(a->z) * b->z + double(a->w) * b->w);
}
inline float D3DXQuaternionLength(const D3DXQUATERNION* q) {
    return static_cast<float>(
        std::sqrt(double(q->x) * q->x + double(q->y) * q->y + double(q->z) * q->z + double(q->w) * q->w));
}
inline D3DXQUATERNION* D3DXQuaternionIdentity(D3DXQUATERNION* out) {
    *out = {0, 0, 0, 1};
    return out;
}
// Reverses the rotation when q has unit length. For other lengths the true inverse also needs
// dividing by the squared length.
inline D3DXQUATERNION* D3DXQuaternionConjugate(D3DXQUATERNION* out, const D3DXQUATERNION* q) {
    *out = {-q->x, -q->y, -q->z, q->w};
    return out;
}
// The rotation a followed by b (the product b a).
D3DXQUATERNION* D3DXQuaternionMultiply(D3DXQUATERNION* out, const D3DXQUATERNION* a, const D3DXQUATERNION* b);
// Rounding in long chains of products moves the length away from 1; normalise now and then to keep
// them rotations.
D3DXQUATERNION* D3DXQuaternionNormalize(D3DXQUATERNION* out, const D3DXQUATERNION* q);
// The components hold the sine and cosine of half the angle: a quarter turn about z is about (0,
// 0, 0.707, 0.707).
D3DXQUATERNION* D3DXQuaternionRotationAxis(D3DXQUATERNION* out, const D3DXVECTOR3* axis, float angle);
// m should be a pure rotation; remove any scaling first, as a unit quaternion cannot carry it.
D3DXQUATERNION* D3DXQuaternionRotationMatrix(D3DXQUATERNION* out, const D3DXMATRIX* m);
D3DXQUATERNION* D3DXQuaternionRotationYawPitchRoll(D3DXQUATERNION* out, float yaw, float pitch, float roll);
// Shortest arc from a (t = 0) to b (t = 1).
D3DXQUATERNION* D3DXQuaternionSlerp(D3DXQUATERNION* out, const D3DXQUATERNION* a, const D3DXQUATERNION* b, float t);
void D3DXQuaternionToAxisAngle(const D3DXQUATERNION* q, D3DXVECTOR3* axis, float* angle);

// --- Geometry ---------------------------------------------------------------------------------
// Both faces. On a hit, u and v weight p1 and p2 (hit = p0 + u (p1 - p0) + v (p2 - p0)) and
// distance is in units of the direction's length.
BOOL D3DXIntersectTri(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, const D3DXVECTOR3* p2,
                      const D3DXVECTOR3* rayPosition, const D3DXVECTOR3* rayDirection, float* u, float* v,
                      float* distance);
// Bytes in one vertex of the given format, as needed for a stride. D3DFVF_XYZ | D3DFVF_DIFFUSE |
// D3DFVF_TEX1 is 12 + 4 + 8 = 24, a texture coordinate set being two floats unless the format says
// otherwise.
UINT D3DXGetFVFVertexSize(DWORD fvf);
