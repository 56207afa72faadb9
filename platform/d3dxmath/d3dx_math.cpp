#include "platform/d3dxmath/d3dx_math.h"

#include <cstring>

namespace {

// Hermite basis at s: weights of the start point, start tangent, end point and end tangent.
struct HermiteWeights {
    float p1, t1, p2, t2;
};
HermiteWeights Hermite(float s) {
    float s2 = s * s, s3 = s2 * s;
    return {2 * s3 - 3 * s2 + 1, s3 - 2 * s2 + s, -2 * s3 + 3 * s2, s3 - s2};
}

// Catmull-Rom weights of v0..v3 at s (the spline runs from v1 at s = 0 to v2 at s = 1).
struct CatmullWeights {
    float w0, w1, w2, w3;
};
CatmullWeights Catmull(float s) {
    float s2 = s * s, s3 = s2 * s;
    return {0.5f * (-s3 + 2 * s2 - s), 0.5f * (3 * s3 - 5 * s2 + 2), 0.5f * (-3 * s3 + 4 * s2 + s), 0.5f * (s3 - s2)};
}

template <int N>
void Combine(float* out, const float* const* in, const float* weights, int count) {
    float result[N] = {};
    for (int i = 0; i < N; ++i) {
        double sum = 0;
        for (int k = 0; k < count; ++k) sum += double(weights[k]) * in[k][i];
        result[i] = static_cast<float>(sum);
    }
    std::memcpy(out, result, sizeof(result));
}

template <int N>
void Normalize(float* out, const float* v) {
    double sum = 0;
    for (int i = 0; i < N; ++i) sum += double(v[i]) * v[i];
    float length = static_cast<float>(std::sqrt(sum));
    float result[N] = {};
    if (length != 0.0f)
        for (int i = 0; i < N; ++i) result[i] = v[i] / length;
    std::memcpy(out, result, sizeof(result));
}

// Row vector (v, with components beyond `n` taken from `tail`) times the matrix's rows.
void RowTimesMatrix(float out[4], const float* v, int n, float w, const D3DXMATRIX& m, bool translate) {
    double r[4];
    for (int c = 0; c < 4; ++c) {
        double sum = 0;
        for (int i = 0; i < n; ++i) sum += double(v[i]) * m.m[i][c];
        if (translate) sum += double(w) * m.m[3][c];
        r[c] = sum;
    }
    for (int c = 0; c < 4; ++c) out[c] = static_cast<float>(r[c]);
}

D3DXMATRIX Product(const D3DXMATRIX& a, const D3DXMATRIX& b) {
    D3DXMATRIX out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            double sum = 0;
            for (int k = 0; k < 4; ++k) sum += double(a.m[r][k]) * b.m[k][c];
            out.m[r][c] = static_cast<float>(sum);
        }
    return out;
}

D3DXMATRIX WorldViewProjection(const D3DXMATRIX* projection, const D3DXMATRIX* view, const D3DXMATRIX* world) {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    if (world) m = Product(m, *world);
    if (view) m = Product(m, *view);
    if (projection) m = Product(m, *projection);
    return m;
}

D3DXMATRIX LookAt(const D3DXVECTOR3& eye, const D3DXVECTOR3& zAxisRaw, const D3DXVECTOR3& up) {
    D3DXVECTOR3 zAxis, xAxis, yAxis, cross;
    D3DXVec3Normalize(&zAxis, &zAxisRaw);
    D3DXVec3Cross(&cross, &up, &zAxis);
    D3DXVec3Normalize(&xAxis, &cross);
    D3DXVec3Cross(&yAxis, &zAxis, &xAxis);
    // clang-format off
    return {xAxis.x, yAxis.x, zAxis.x, 0,
            xAxis.y, yAxis.y, zAxis.y, 0,
            xAxis.z, yAxis.z, zAxis.z, 0,
            -D3DXVec3Dot(&xAxis, &eye), -D3DXVec3Dot(&yAxis, &eye), -D3DXVec3Dot(&zAxis, &eye), 1};
    // clang-format on
}

}  // namespace

// --- Matrix and colour operators ------------------------------------------------------------
D3DXMATRIX& D3DXMATRIX::operator*=(const D3DXMATRIX& other) { return *this = Product(*this, other); }
D3DXMATRIX D3DXMATRIX::operator*(const D3DXMATRIX& other) const { return Product(*this, other); }
D3DXMATRIX D3DXMATRIX::operator+(const D3DXMATRIX& other) const {
    D3DXMATRIX out;
    for (int i = 0; i < 16; ++i) out.m[i / 4][i % 4] = m[i / 4][i % 4] + other.m[i / 4][i % 4];
    return out;
}
D3DXMATRIX D3DXMATRIX::operator-(const D3DXMATRIX& other) const {
    D3DXMATRIX out;
    for (int i = 0; i < 16; ++i) out.m[i / 4][i % 4] = m[i / 4][i % 4] - other.m[i / 4][i % 4];
    return out;
}
D3DXMATRIX D3DXMATRIX::operator*(float s) const {
    D3DXMATRIX out;
    for (int i = 0; i < 16; ++i) out.m[i / 4][i % 4] = m[i / 4][i % 4] * s;
    return out;
}
bool D3DXMATRIX::operator==(const D3DXMATRIX& other) const {
    for (int i = 0; i < 16; ++i)
        if (m[i / 4][i % 4] != other.m[i / 4][i % 4]) return false;
    return true;
}

D3DXQUATERNION D3DXQUATERNION::operator*(const D3DXQUATERNION& q) const {
    D3DXQUATERNION out;
    D3DXQuaternionMultiply(&out, this, &q);
    return out;
}

D3DXCOLOR::operator DWORD() const {
    auto channel = [](float v) -> DWORD {
        if (!(v > 0.0f)) return 0;
        if (v >= 1.0f) return 255;
        return static_cast<DWORD>(v * 255.0f + 0.5f);
    };
    return (channel(a) << 24) | (channel(r) << 16) | (channel(g) << 8) | channel(b);
}

// --- Vectors ----------------------------------------------------------------------------------
D3DXVECTOR2* D3DXVec2Normalize(D3DXVECTOR2* out, const D3DXVECTOR2* v) {
    Normalize<2>(&out->x, &v->x);
    return out;
}
D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v) {
    Normalize<3>(&out->x, &v->x);
    return out;
}
D3DXVECTOR4* D3DXVec4Normalize(D3DXVECTOR4* out, const D3DXVECTOR4* v) {
    Normalize<4>(&out->x, &v->x);
    return out;
}

#define VANTOR_D3DX_SPLINES(N, V) \
    V* D3DXVec##N##BaryCentric(V* out, const V* v1, const V* v2, const V* v3, float f, float g) { \
        const float* in[] = {&v1->x, &v2->x, &v3->x}; \
        const float w[] = {1 - f - g, f, g}; \
        Combine<N>(&out->x, in, w, 3); \
        return out; \
    } \
    V* D3DXVec##N##CatmullRom(V* out, const V* v0, const V* v1, const V* v2, const V* v3, float s) { \
        const float* in[] = {&v0->x, &v1->x, &v2->x, &v3->x}; \
        CatmullWeights c = Catmull(s); \
        const float w[] = {c.w0, c.w1, c.w2, c.w3}; \
        Combine<N>(&out->x, in, w, 4); \
        return out; \
    } \
    V* D3DXVec##N##Hermite(V* out, const V* v1, const V* t1, const V* v2, const V* t2, float s) { \
        const float* in[] = {&v1->x, &t1->x, &v2->x, &t2->x}; \
        HermiteWeights h = Hermite(s); \
        const float w[] = {h.p1, h.t1, h.p2, h.t2}; \
        Combine<N>(&out->x, in, w, 4); \
        return out; \
    }
VANTOR_D3DX_SPLINES(2, D3DXVECTOR2)
VANTOR_D3DX_SPLINES(3, D3DXVECTOR3)
VANTOR_D3DX_SPLINES(4, D3DXVECTOR4)
#undef VANTOR_D3DX_SPLINES

D3DXVECTOR4* D3DXVec2Transform(D3DXVECTOR4* out, const D3DXVECTOR2* v, const D3DXMATRIX* m) {
    RowTimesMatrix(&out->x, &v->x, 2, 1.0f, *m, true);
    return out;
}
D3DXVECTOR2* D3DXVec2TransformCoord(D3DXVECTOR2* out, const D3DXVECTOR2* v, const D3DXMATRIX* m) {
    float r[4];
    RowTimesMatrix(r, &v->x, 2, 1.0f, *m, true);
    *out = {r[0] / r[3], r[1] / r[3]};
    return out;
}
D3DXVECTOR2* D3DXVec2TransformNormal(D3DXVECTOR2* out, const D3DXVECTOR2* v, const D3DXMATRIX* m) {
    float r[4];
    RowTimesMatrix(r, &v->x, 2, 0.0f, *m, false);
    *out = {r[0], r[1]};
    return out;
}
D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
    RowTimesMatrix(&out->x, &v->x, 3, 1.0f, *m, true);
    return out;
}
D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
    float r[4];
    RowTimesMatrix(r, &v->x, 3, 1.0f, *m, true);
    *out = {r[0] / r[3], r[1] / r[3], r[2] / r[3]};
    return out;
}
D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
    float r[4];
    RowTimesMatrix(r, &v->x, 3, 0.0f, *m, false);
    *out = {r[0], r[1], r[2]};
    return out;
}
D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* out, const D3DXVECTOR4* v, const D3DXMATRIX* m) {
    RowTimesMatrix(&out->x, &v->x, 4, 0.0f, *m, false);
    return out;
}

D3DXVECTOR3* D3DXVec3Project(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DVIEWPORT9* viewport,
                             const D3DXMATRIX* projection, const D3DXMATRIX* view, const D3DXMATRIX* world) {
    D3DXMATRIX m = WorldViewProjection(projection, view, world);
    D3DXVECTOR3 p;
    D3DXVec3TransformCoord(&p, v, &m);
    if (viewport) {
        p.x = viewport->X + (1.0f + p.x) * viewport->Width / 2.0f;
        p.y = viewport->Y + (1.0f - p.y) * viewport->Height / 2.0f;
        p.z = viewport->MinZ + p.z * (viewport->MaxZ - viewport->MinZ);
    }
    *out = p;
    return out;
}

D3DXVECTOR3* D3DXVec3Unproject(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DVIEWPORT9* viewport,
                               const D3DXMATRIX* projection, const D3DXMATRIX* view, const D3DXMATRIX* world) {
    D3DXMATRIX m = WorldViewProjection(projection, view, world);
    D3DXMATRIX inverse;
    if (!D3DXMatrixInverse(&inverse, nullptr, &m)) return nullptr;
    D3DXVECTOR3 p = *v;
    if (viewport) {
        p.x = 2.0f * (p.x - viewport->X) / viewport->Width - 1.0f;
        p.y = 1.0f - 2.0f * (p.y - viewport->Y) / viewport->Height;
        p.z = (p.z - viewport->MinZ) / (viewport->MaxZ - viewport->MinZ);
    }
    D3DXVec3TransformCoord(out, &p, &inverse);
    return out;
}

// --- Matrices ---------------------------------------------------------------------------------
D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out) {
    *out = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    return out;
}

BOOL D3DXMatrixIsIdentity(const D3DXMATRIX* m) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (m->m[r][c] != (r == c ? 1.0f : 0.0f)) return FALSE;
    return TRUE;
}

D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b) {
    *out = Product(*a, *b);
    return out;
}

namespace {

// Cofactor expansion in double: the adjugate's first column gives the determinant.
double Adjugate(const D3DXMATRIX& s, double adj[4][4]) {
    double a[4][4];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) a[r][c] = s.m[r][c];
    auto minor = [&](int row, int col) {
        int rows[3], cols[3];
        for (int i = 0, k = 0; i < 4; ++i)
            if (i != row) rows[k++] = i;
        for (int i = 0, k = 0; i < 4; ++i)
            if (i != col) cols[k++] = i;
        auto e = [&](int r, int c) { return a[rows[r]][cols[c]]; };
        return e(0, 0) * (e(1, 1) * e(2, 2) - e(1, 2) * e(2, 1)) - e(0, 1) * (e(1, 0) * e(2, 2) - e(1, 2) * e(2, 0)) +
               e(0, 2) * (e(1, 0) * e(2, 1) - e(1, 1) * e(2, 0));
    };
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) adj[c][r] = ((r + c) % 2 ? -1.0 : 1.0) * minor(r, c);
    double det = 0;
    for (int c = 0; c < 4; ++c) det += a[0][c] * adj[c][0];
    return det;
}

}  // namespace

float D3DXMatrixDeterminant(const D3DXMATRIX* m) {
    double adj[4][4];
    return static_cast<float>(Adjugate(*m, adj));
}

D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* determinant, const D3DXMATRIX* m) {
    double adj[4][4];
    double det = Adjugate(*m, adj);
    float detFloat = static_cast<float>(det);
    if (determinant) *determinant = detFloat;
    if (detFloat == 0.0f) return nullptr;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out->m[r][c] = static_cast<float>(adj[r][c] / det);
    return out;
}

D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* m) {
    D3DXMATRIX t;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) t.m[r][c] = m->m[c][r];
    *out = t;
    return out;
}

D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, float x, float y, float z) {
    *out = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
    return out;
}

D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, float x, float y, float z) {
    *out = {x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1};
    return out;
}

D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* out, float angle) {
    float c = std::cos(angle), s = std::sin(angle);
    *out = {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1};
    return out;
}

D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, float angle) {
    float c = std::cos(angle), s = std::sin(angle);
    *out = {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1};
    return out;
}

D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* out, float angle) {
    float c = std::cos(angle), s = std::sin(angle);
    *out = {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    return out;
}

D3DXMATRIX* D3DXMatrixRotationAxis(D3DXMATRIX* out, const D3DXVECTOR3* axis, float angle) {
    D3DXVECTOR3 v;
    D3DXVec3Normalize(&v, axis);
    float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
    // clang-format off
    *out = {t * v.x * v.x + c,       t * v.x * v.y + s * v.z, t * v.x * v.z - s * v.y, 0,
            t * v.x * v.y - s * v.z, t * v.y * v.y + c,       t * v.y * v.z + s * v.x, 0,
            t * v.x * v.z + s * v.y, t * v.y * v.z - s * v.x, t * v.z * v.z + c,       0,
            0,                       0,                       0,                       1};
    // clang-format on
    return out;
}

D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* out, float yaw, float pitch, float roll) {
    D3DXMATRIX z, x, y;
    D3DXMatrixRotationZ(&z, roll);
    D3DXMatrixRotationX(&x, pitch);
    D3DXMatrixRotationY(&y, yaw);
    *out = Product(Product(z, x), y);
    return out;
}

D3DXMATRIX* D3DXMatrixRotationQuaternion(D3DXMATRIX* out, const D3DXQUATERNION* q) {
    float x = q->x, y = q->y, z = q->z, w = q->w;
    // clang-format off
    *out = {1 - 2 * (y * y + z * z), 2 * (x * y + z * w),     2 * (x * z - y * w),     0,
            2 * (x * y - z * w),     1 - 2 * (x * x + z * z), 2 * (y * z + x * w),     0,
            2 * (x * z + y * w),     2 * (y * z - x * w),     1 - 2 * (x * x + y * y), 0,
            0,                       0,                       0,                       1};
    // clang-format on
    return out;
}

D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at, const D3DXVECTOR3* up) {
    *out = LookAt(*eye, *at - *eye, *up);
    return out;
}

D3DXMATRIX* D3DXMatrixLookAtRH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at, const D3DXVECTOR3* up) {
    *out = LookAt(*eye, *eye - *at, *up);
    return out;
}

D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovy, float aspect, float zn, float zf) {
    float yScale = 1.0f / std::tan(fovy / 2.0f), xScale = yScale / aspect;
    *out = {xScale, 0, 0, 0, 0, yScale, 0, 0, 0, 0, zf / (zf - zn), 1, 0, 0, -zn * zf / (zf - zn), 0};
    return out;
}

D3DXMATRIX* D3DXMatrixPerspectiveFovRH(D3DXMATRIX* out, float fovy, float aspect, float zn, float zf) {
    float yScale = 1.0f / std::tan(fovy / 2.0f), xScale = yScale / aspect;
    *out = {xScale, 0, 0, 0, 0, yScale, 0, 0, 0, 0, zf / (zn - zf), -1, 0, 0, zn * zf / (zn - zf), 0};
    return out;
}

D3DXMATRIX* D3DXMatrixPerspectiveLH(D3DXMATRIX* out, float w, float h, float zn, float zf) {
    *out = {2 * zn / w, 0, 0, 0, 0, 2 * zn / h, 0, 0, 0, 0, zf / (zf - zn), 1, 0, 0, zn * zf / (zn - zf), 0};
    return out;
}

D3DXMATRIX* D3DXMatrixPerspectiveRH(D3DXMATRIX* out, float w, float h, float zn, float zf) {
    *out = {2 * zn / w, 0, 0, 0, 0, 2 * zn / h, 0, 0, 0, 0, zf / (zn - zf), -1, 0, 0, zn * zf / (zn - zf), 0};
    return out;
}

D3DXMATRIX* D3DXMatrixPerspectiveOffCenterLH(D3DXMATRIX* out, float l, float r, float b, float t, float zn, float zf) {
    *out = {2 * zn / (r - l),
            0,
            0,
            0,
            0,
            2 * zn / (t - b),
            0,
            0,
            (l + r) / (l - r),
            (t + b) / (b - t),
            zf / (zf - zn),
            1,
            0,
            0,
            zn * zf / (zn - zf),
            0};
    return out;
}

D3DXMATRIX* D3DXMatrixPerspectiveOffCenterRH(D3DXMATRIX* out, float l, float r, float b, float t, float zn, float zf) {
    *out = {2 * zn / (r - l),
            0,
            0,
            0,
            0,
            2 * zn / (t - b),
            0,
            0,
            (l + r) / (r - l),
            (t + b) / (t - b),
            zf / (zn - zf),
            -1,
            0,
            0,
            zn * zf / (zn - zf),
            0};
    return out;
}

D3DXMATRIX* D3DXMatrixOrthoLH(D3DXMATRIX* out, float w, float h, float zn, float zf) {
    *out = {2 / w, 0, 0, 0, 0, 2 / h, 0, 0, 0, 0, 1 / (zf - zn), 0, 0, 0, zn / (zn - zf), 1};
    return out;
}

D3DXMATRIX* D3DXMatrixOrthoRH(D3DXMATRIX* out, float w, float h, float zn, float zf) {
    *out = {2 / w, 0, 0, 0, 0, 2 / h, 0, 0, 0, 0, 1 / (zn - zf), 0, 0, 0, zn / (zn - zf), 1};
    return out;
}

D3DXMATRIX* D3DXMatrixOrthoOffCenterLH(D3DXMATRIX* out, float l, float r, float b, float t, float zn, float zf) {
    *out = {2 / (r - l),    0, 0, 0, 0, 2 / (t - b), 0, 0, 0, 0, 1 / (zf - zn), 0, (l + r) / (l - r), (t + b) / (b - t),
            zn / (zn - zf), 1};
    return out;
}

D3DXMATRIX* D3DXMatrixOrthoOffCenterRH(D3DXMATRIX* out, float l, float r, float b, float t, float zn, float zf) {
    *out = {2 / (r - l),    0, 0, 0, 0, 2 / (t - b), 0, 0, 0, 0, 1 / (zn - zf), 0, (l + r) / (l - r), (t + b) / (b - t),
            zn / (zn - zf), 1};
    return out;
}

D3DXMATRIX* D3DXMatrixReflect(D3DXMATRIX* out, const D3DXPLANE* plane) {
    D3DXPLANE p;
    D3DXPlaneNormalize(&p, plane);
    // clang-format off
    *out = {1 - 2 * p.a * p.a, -2 * p.a * p.b,    -2 * p.a * p.c,    0,
            -2 * p.a * p.b,    1 - 2 * p.b * p.b, -2 * p.b * p.c,    0,
            -2 * p.a * p.c,    -2 * p.b * p.c,    1 - 2 * p.c * p.c, 0,
            -2 * p.a * p.d,    -2 * p.b * p.d,    -2 * p.c * p.d,    1};
    // clang-format on
    return out;
}

// --- Planes -----------------------------------------------------------------------------------
D3DXPLANE* D3DXPlaneFromPointNormal(D3DXPLANE* out, const D3DXVECTOR3* point, const D3DXVECTOR3* normal) {
    *out = {normal->x, normal->y, normal->z, -D3DXVec3Dot(point, normal)};
    return out;
}

D3DXPLANE* D3DXPlaneFromPoints(D3DXPLANE* out, const D3DXVECTOR3* p1, const D3DXVECTOR3* p2, const D3DXVECTOR3* p3) {
    D3DXVECTOR3 e1 = *p2 - *p1, e2 = *p3 - *p1, cross, normal;
    D3DXVec3Cross(&cross, &e1, &e2);
    D3DXVec3Normalize(&normal, &cross);
    return D3DXPlaneFromPointNormal(out, p1, &normal);
}

D3DXPLANE* D3DXPlaneNormalize(D3DXPLANE* out, const D3DXPLANE* p) {
    float length = static_cast<float>(std::sqrt(double(p->a) * p->a + double(p->b) * p->b + double(p->c) * p->c));
    if (length == 0.0f) *out = {0, 0, 0, 0};
    else *out = {p->a / length, p->b / length, p->c / length, p->d / length};
    return out;
}

D3DXPLANE* D3DXPlaneTransform(D3DXPLANE* out, const D3DXPLANE* p, const D3DXMATRIX* m) {
    float row[4] = {p->a, p->b, p->c, p->d};
    RowTimesMatrix(&out->a, row, 4, 0.0f, *m, false);
    return out;
}

D3DXVECTOR3* D3DXPlaneIntersectLine(D3DXVECTOR3* out, const D3DXPLANE* p, const D3DXVECTOR3* v1,
                                    const D3DXVECTOR3* v2) {
    D3DXVECTOR3 direction = *v2 - *v1;
    float along = D3DXPlaneDotNormal(p, &direction);
    if (along == 0.0f) return nullptr;
    float t = -D3DXPlaneDotCoord(p, v1) / along;
    *out = *v1 + direction * t;
    return out;
}

// --- Quaternions ------------------------------------------------------------------------------
D3DXQUATERNION* D3DXQuaternionMultiply(D3DXQUATERNION* out, const D3DXQUATERNION* a, const D3DXQUATERNION* b) {
    double ax = a->x, ay = a->y, az = a->z, aw = a->w, bx = b->x, by = b->y, bz = b->z, bw = b->w;
    // clang-format off
    *out = {static_cast<float>(bw * ax + bx * aw + by * az - bz * ay),
            static_cast<float>(bw * ay - bx * az + by * aw + bz * ax),
            static_cast<float>(bw * az + bx * ay - by * ax + bz * aw),
            static_cast<float>(bw * aw - bx * ax - by * ay - bz * az)};
    // clang-format on
    return out;
}

D3DXQUATERNION* D3DXQuaternionNormalize(D3DXQUATERNION* out, const D3DXQUATERNION* q) {
    Normalize<4>(&out->x, &q->x);
    return out;
}

D3DXQUATERNION* D3DXQuaternionRotationAxis(D3DXQUATERNION* out, const D3DXVECTOR3* axis, float angle) {
    D3DXVECTOR3 v;
    D3DXVec3Normalize(&v, axis);
    float s = std::sin(angle / 2.0f);
    *out = {v.x * s, v.y * s, v.z * s, std::cos(angle / 2.0f)};
    return out;
}

D3DXQUATERNION* D3DXQuaternionRotationMatrix(D3DXQUATERNION* out, const D3DXMATRIX* m) {
    double trace = double(m->_11) + m->_22 + m->_33;
    double x, y, z, w;
    if (trace > 0) {
        double s = 2 * std::sqrt(trace + 1);
        w = s / 4, x = (m->_23 - m->_32) / s, y = (m->_31 - m->_13) / s, z = (m->_12 - m->_21) / s;
    } else if (m->_11 >= m->_22 && m->_11 >= m->_33) {
        double s = 2 * std::sqrt(1.0 + m->_11 - m->_22 - m->_33);
        x = s / 4, y = (m->_12 + m->_21) / s, z = (m->_13 + m->_31) / s, w = (m->_23 - m->_32) / s;
    } else if (m->_22 >= m->_33) {
        double s = 2 * std::sqrt(1.0 + m->_22 - m->_11 - m->_33);
        y = s / 4, x = (m->_12 + m->_21) / s, z = (m->_23 + m->_32) / s, w = (m->_31 - m->_13) / s;
    } else {
        double s = 2 * std::sqrt(1.0 + m->_33 - m->_11 - m->_22);
        z = s / 4, x = (m->_13 + m->_31) / s, y = (m->_23 + m->_32) / s, w = (m->_12 - m->_21) / s;
    }
    *out = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), static_cast<float>(w)};
    return out;
}

D3DXQUATERNION* D3DXQuaternionRotationYawPitchRoll(D3DXQUATERNION* out, float yaw, float pitch, float roll) {
    D3DXVECTOR3 xAxis(1, 0, 0), yAxis(0, 1, 0), zAxis(0, 0, 1);
    D3DXQUATERNION qr, qp, qy, rp;
    D3DXQuaternionRotationAxis(&qr, &zAxis, roll);
    D3DXQuaternionRotationAxis(&qp, &xAxis, pitch);
    D3DXQuaternionRotationAxis(&qy, &yAxis, yaw);
    D3DXQuaternionMultiply(&rp, &qr, &qp);
    return D3DXQuaternionMultiply(out, &rp, &qy);
}

D3DXQUATERNION* D3DXQuaternionSlerp(D3DXQUATERNION* out, const D3DXQUATERNION* a, const D3DXQUATERNION* b, float t) {
    double dot = D3DXQuaternionDot(a, b);
    double sign = 1;
    if (dot < 0) sign = -1, dot = -dot;
    double wa = 1 - t, wb = t;
    // Close quaternions: plain blend, as the sine ratio loses precision.
    if (1 - dot > 0.001) {
        double theta = std::acos(dot), sinTheta = std::sin(theta);
        wa = std::sin((1 - t) * theta) / sinTheta;
        wb = std::sin(t * theta) / sinTheta;
    }
    wb *= sign;
    *out = {static_cast<float>(wa * a->x + wb * b->x), static_cast<float>(wa * a->y + wb * b->y),
            static_cast<float>(wa * a->z + wb * b->z), static_cast<float>(wa * a->w + wb * b->w)};
    return out;
}

void D3DXQuaternionToAxisAngle(const D3DXQUATERNION* q, D3DXVECTOR3* axis, float* angle) {
    if (axis) *axis = {q->x, q->y, q->z};
    if (angle) *angle = 2.0f * std::acos(q->w);
}

// --- Geometry ---------------------------------------------------------------------------------
// Watertight: each edge's side is the triple product of the ray direction with the corners
// seen from the ray's start, in double. Two triangles sharing an edge compute that edge's
// value from the same two corners, so a ray through the edge meets at least one of them.
BOOL D3DXIntersectTri(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, const D3DXVECTOR3* p2,
                      const D3DXVECTOR3* rayPosition, const D3DXVECTOR3* rayDirection, float* u, float* v,
                      float* distance) {
    struct Vec {
        double x, y, z;
    };
    auto from = [&](const D3DXVECTOR3* p) {
        return Vec{double(p->x) - rayPosition->x, double(p->y) - rayPosition->y, double(p->z) - rayPosition->z};
    };
    const Vec a = from(p0), b = from(p1), c = from(p2);
    const Vec d{rayDirection->x, rayDirection->y, rayDirection->z};
    // The direction's triple product with two corners: which side of their edge the ray passes.
    auto side = [&](const Vec& s, const Vec& t) {
        return d.x * (s.y * t.z - s.z * t.y) + d.y * (s.z * t.x - s.x * t.z) + d.z * (s.x * t.y - s.y * t.x);
    };
    const double w0 = side(b, c), w1 = side(c, a), w2 = side(a, b);
    if ((w0 < 0 || w1 < 0 || w2 < 0) && (w0 > 0 || w1 > 0 || w2 > 0)) return FALSE;
    const double det = w0 + w1 + w2;
    if (det == 0) return FALSE;
    // Along the ray to the plane: a's height over the plane against the direction's.
    const Vec e1{b.x - a.x, b.y - a.y, b.z - a.z}, e2{c.x - a.x, c.y - a.y, c.z - a.z};
    const Vec n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
    const double facing = d.x * n.x + d.y * n.y + d.z * n.z;
    if (facing == 0) return FALSE;
    const double along = (a.x * n.x + a.y * n.y + a.z * n.z) / facing;
    if (!(along >= 0)) return FALSE;
    if (u) *u = static_cast<float>(w1 / det);
    if (v) *v = static_cast<float>(w2 / det);
    if (distance) *distance = static_cast<float>(along);
    return TRUE;
}

UINT D3DXGetFVFVertexSize(DWORD fvf) {
    UINT size = 0;
    switch (fvf & D3DFVF_POSITION_MASK) {
        case D3DFVF_XYZ: size = 12; break;
        case D3DFVF_XYZRHW:
        case D3DFVF_XYZB1:
        case D3DFVF_XYZW: size = 16; break;
        case D3DFVF_XYZB2: size = 20; break;
        case D3DFVF_XYZB3: size = 24; break;
        case D3DFVF_XYZB4: size = 28; break;
        case D3DFVF_XYZB5: size = 32; break;
        default: break;
    }
    if (fvf & D3DFVF_NORMAL) size += 12;
    if (fvf & D3DFVF_PSIZE) size += 4;
    if (fvf & D3DFVF_DIFFUSE) size += 4;
    if (fvf & D3DFVF_SPECULAR) size += 4;
    UINT sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    static constexpr UINT kFloatsByFormat[] = {2, 3, 4, 1};  // D3DFVF_TEXTUREFORMAT2, 3, 4, 1
    for (UINT i = 0; i < sets && i < 8; ++i) size += 4 * kFloatsByFormat[(fvf >> (16 + 2 * i)) & 3];
    return size;
}
