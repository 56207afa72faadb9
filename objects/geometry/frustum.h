// The stack of clipping frusta the object library's culling, the static world's portal walk
// and the light mapper share: slot 0 is the frustum of the camera being rendered, rebuilt
// from the device's view and projection; slots 1 and up are frusta narrowed through portals,
// one per portal depth. Every test answers true when the thing may be visible and false only
// when it is certainly outside. One thread; the stack is global state.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/d3dx/d3dx_math.h"

namespace vantor::objects::geometry {

constexpr int kFrustumSlots = 20;

// Planes (a, b, c, d) with a x + b y + c z + d >= 0 inside, in the order near, far, left,
// right, top, bottom; portal slots: the portal's own plane, the camera's far plane, then the
// four sides through the eye. Beside each plane the corner the portal builder used.
struct Frustum {
    D3DXPLANE planes[6]{};
    D3DXVECTOR3 corners[6]{};
};

Frustum& FrustumSlot(int slot);

// Slot 0 from the device's view and projection; a far distance other than 0 first moves the
// projection's far plane there. False (slot unchanged) without a device.
bool BuildViewFrustum(IDirect3DDevice9* device, float farDistance);
// Slot 0 from the matrices themselves (what BuildViewFrustum does once it has read them).
void BuildViewFrustumFrom(const D3DXMATRIX& view, D3DXMATRIX projection, float farDistance);
// A slot from a portal quadrilateral p1-p2-p3-p4 seen from the eye; never wider than the
// slot before it on a side where the portal reaches outside.
bool BuildPortalFrustum(int slot, const D3DXVECTOR3& eye, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2,
                        const D3DXVECTOR3& p3, const D3DXVECTOR3& p4, bool narrow);

bool PointInViewFrustum(float x, float y, float z);
bool PointInsideFrustumSides(const D3DXPLANE* planes, const D3DXVECTOR3& point);
bool CubeInViewFrustum(float x, float y, float z, float halfSize);
bool BoxInFrustum(int slot, float x, float y, float z, float halfX, float halfY, float halfZ);
bool BoxInViewFrustum(float x, float y, float z, float halfX, float halfY, float halfZ);
bool SphereInViewFrustum(float x, float y, float z, float radius);
bool SphereInFrustumStack(int lastSlot, float x, float y, float z, float radius);
bool TriangleInPlanes(const D3DXPLANE* planes, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2, const D3DXVECTOR3& p3);

}  // namespace vantor::objects::geometry
