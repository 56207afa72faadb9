// The frustum stack and its tests.
#include "objects/geometry/frustum.h"

#include <algorithm>

namespace vantor::objects::geometry {
namespace {

// Keeps a fixed set of frustums, each of six planes whose positive side is inside, and tests
// points, boxes, spheres and triangles against them. Slot 0 holds the view frustum taken from the
// view and projection matrices; portal frustums go in the slots after it, borrowing the far plane
// from slot 0 and, when narrowed, sides from the slot before. Slots must therefore be built in
// rising order, and again after the view changes. The stack is shared by all callers and has no
// lock.
Frustum gStack[kFrustumSlots];

// Signed distance, in world units once the plane is normalised.
float Distance(const D3DXPLANE& p, float x, float y, float z) { return p.a * x + p.b * y + p.c * z + p.d; }
float Distance(const D3DXPLANE& p, const D3DXVECTOR3& v) { return Distance(p, v.x, v.y, v.z); }

// Adds or subtracts column i from column j. With row vectors a column gives one clip coordinate,
// so Column(m, 2, 3, -1) is w - z, which is 0 or more up to the far plane.
D3DXPLANE Column(const D3DXMATRIX& m, int i, int j, float sign) {
    return D3DXPLANE(m.m[0][j] + sign * m.m[0][i], m.m[1][j] + sign * m.m[1][i], m.m[2][j] + sign * m.m[2][i],
                     m.m[3][j] + sign * m.m[3][i]);
}

// Whether all eight corners of a box lie below the threshold for one plane of the slot.
bool BoxOutside(const Frustum& f, float x, float y, float z, float hx, float hy, float hz, float threshold) {
    // The test errs towards visible: a box beyond an edge of the frustum, but not wholly behind
    // any single plane, still passes.
    for (const D3DXPLANE& p : f.planes) {
        int behind = 0;
        for (int c = 0; c < 8; ++c) {
            // The low three bits of c choose the signs: c = 5 is +hx, -hy, +hz. The h values are
            // half sizes.
            const float cx = x + ((c & 1) ? hx : -hx), cy = y + ((c & 2) ? hy : -hy), cz = z + ((c & 4) ? hz : -hz);
            if (Distance(p, cx, cy, cz) < threshold) ++behind;
        }
        if (behind == 8) return true;
    }
    return false;
}

}  // namespace

Frustum& FrustumSlot(int slot) { return gStack[std::clamp(slot, 0, kFrustumSlots - 1)]; }

void BuildViewFrustumFrom(const D3DXMATRIX& view, D3DXMATRIX projection, float farDistance) {
    // The near distance is recovered first, since it depends on the old entries. For near 1 and a
    // new far of 101, [2][2] becomes 101 / 100 = 1.01 and [3][2] becomes -1.01. A farDistance of 0
    // keeps the projection as given.
    if (farDistance != 0 && projection.m[2][2] != 0) {
        const float nearDistance = -projection.m[3][2] / projection.m[2][2];
        projection.m[2][2] = farDistance / (farDistance - nearDistance);
        projection.m[3][2] = -nearDistance * projection.m[2][2];
    }
    D3DXMATRIX m;
    D3DXMatrixMultiply(&m, &view, &projection);
    Frustum& f = gStack[0];
    // Columns of view x projection: the clip-space inequalities 0 <= z <= w, -w <= x, y <= w.
    f.planes[0] = Column(m, 2, 3, 1);
    f.planes[1] = Column(m, 2, 3, -1);
    f.planes[2] = Column(m, 0, 3, 1);
    f.planes[3] = Column(m, 0, 3, -1);
    f.planes[4] = Column(m, 1, 3, -1);
    f.planes[5] = Column(m, 1, 3, 1);
    // The sphere and tolerance tests compare distances with world lengths, so the planes need unit
    // normals.
    for (D3DXPLANE& p : f.planes) D3DXPlaneNormalize(&p, &p);
}

bool BuildViewFrustum(IDirect3DDevice9* device, float farDistance) {
    if (!device) return false;
    D3DXMATRIX view, projection;
    // Both matrices are read before slot 0 is touched, so a failure keeps the previous frustum.
    if (FAILED(device->GetTransform(D3DTS_PROJECTION, &projection)) || FAILED(device->GetTransform(D3DTS_VIEW, &view)))
        return false;
    BuildViewFrustumFrom(view, projection, farDistance);
    return true;
}

// Plane 0 is the portal's own plane and planes 2 to 5 each pass through the eye and one edge. The
// points must run round the portal in order, and their winding decides which side counts as
// inside. corners[i] is a point on plane i, used for narrowing.
bool BuildPortalFrustum(int slot, const D3DXVECTOR3& eye, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2,
                        const D3DXVECTOR3& p3, const D3DXVECTOR3& p4, bool narrow) {
    slot = std::clamp(slot, 0, kFrustumSlots - 1);
    Frustum& f = gStack[slot];
    D3DXPlaneFromPoints(&f.planes[0], &p1, &p2, &p3);
    f.corners[0] = p1;
    f.planes[1] = gStack[0].planes[1];
    D3DXPlaneFromPoints(&f.planes[2], &eye, &p2, &p3);
    f.corners[2] = p2;
    D3DXPlaneFromPoints(&f.planes[3], &eye, &p4, &p1);
    f.corners[3] = p4;
    D3DXPlaneFromPoints(&f.planes[4], &eye, &p1, &p2);
    f.corners[4] = p1;
    D3DXPlaneFromPoints(&f.planes[5], &eye, &p3, &p4);
    f.corners[5] = p3;
    // Slot 1 is narrowed by the view only on request, deeper slots always by the one before. The
    // cast to int cuts towards zero, so -0.9 becomes 0 and keeps the new side.
    if ((slot > 0 && narrow) || slot > 1) {
        const Frustum& parent = gStack[slot - 1];
        for (int i = 0; i < 6; ++i) {
            if (i == 1) continue;
            // A corner one unit or more outside the parent keeps the parent's side.
            if (static_cast<int>(Distance(parent.planes[i], f.corners[i])) < 0) f.planes[i] = parent.planes[i];
        }
    }
    return true;
}

bool PointInViewFrustum(float x, float y, float z) {
    for (const D3DXPLANE& p : gStack[0].planes)
        if (Distance(p, x, y, z) < 0) return false;
    return true;
}

// Starts at plane 2, so only the four sides count; a point in front of the portal or past the far
// plane can still pass.
bool PointInsideFrustumSides(const D3DXPLANE* planes, const D3DXVECTOR3& point) {
    for (int i = 2; i < 6; ++i)
        if (Distance(planes[i], point) < 0) return false;
    return true;
}

bool CubeInViewFrustum(float x, float y, float z, float h) { return !BoxOutside(gStack[0], x, y, z, h, h, h, 0.0f); }

// The slight negative threshold keeps a flat box lying in a plane from being lost to rounding.
bool BoxInFrustum(int slot, float x, float y, float z, float hx, float hy, float hz) {
    return !BoxOutside(FrustumSlot(slot), x, y, z, hx, hy, hz, -0.01f);
}

bool BoxInViewFrustum(float x, float y, float z, float hx, float hy, float hz) {
    return BoxInFrustum(0, x, y, z, hx, hy, hz);
}

bool SphereInViewFrustum(float x, float y, float z, float radius) {
    // A quarter of the radius is added as margin: a sphere of radius 4 is rejected only when its
    // centre is more than 5 behind a plane.
    const float limit = -1.25f * radius;
    for (const D3DXPLANE& p : gStack[0].planes)
        if (Distance(p, x, y, z) < limit) return false;
    return true;
}

// The sphere must pass every slot up to lastSlot, so all of them must have been built. A negative
// lastSlot tests nothing and returns true.
bool SphereInFrustumStack(int lastSlot, float x, float y, float z, float radius) {
    lastSlot = std::min(lastSlot, kFrustumSlots - 1);
    for (int s = 0; s <= lastSlot; ++s)
        for (const D3DXPLANE& p : gStack[s].planes)
            if (Distance(p, x, y, z) < -radius) return false;
    return true;
}

// Rejects only when all three corners are behind the same plane, so a large triangle that crosses
// the frustum with every corner outside is kept.
bool TriangleInPlanes(const D3DXPLANE* planes, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2, const D3DXVECTOR3& p3) {
    for (int i = 0; i < 6; ++i)
        if (Distance(planes[i], p1) < -0.01f && Distance(planes[i], p2) < -0.01f && Distance(planes[i], p3) < -0.01f)
            return false;
    return true;
}

}  // namespace vantor::objects::geometry
