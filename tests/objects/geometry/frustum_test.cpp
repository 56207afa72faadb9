// The frustum stack: the view frustum from a view and projection, portal frusta narrowed by
// their parents, and the thresholds of each test.
#include <gtest/gtest.h>

#include "objects/geometry/frustum.h"

namespace geometry_test {
namespace {

using namespace vantor::objects::geometry;

D3DXMATRIX Identity() {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

// View along +z from the origin; near 1, far 100, 90 degrees so the side planes are x = +-z.
void StandardView(float farDistance) {
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 2, 1.0f, 1.0f, 100.0f);
    BuildViewFrustumFrom(Identity(), projection, farDistance);
}

TEST(Frustum, AFarDistanceMovesTheFarPlane) {
    StandardView(50);
    EXPECT_FALSE(PointInViewFrustum(0, 0, 60));
    EXPECT_TRUE(PointInViewFrustum(0, 0, 40));
    StandardView(0);
    EXPECT_TRUE(PointInViewFrustum(0, 0, 60));
    EXPECT_TRUE(PointInViewFrustum(0, 0, 99));
    EXPECT_FALSE(PointInViewFrustum(0, 0, 101));
    EXPECT_FALSE(PointInViewFrustum(0, 0, -1)) << "behind the eye";
}

TEST(Frustum, PlanesOfTheViewAreNormalisedInTheirOrder) {
    StandardView(0);
    const Frustum& f = FrustumSlot(0);
    // Left plane x + z >= 0, normalised.
    EXPECT_NEAR(f.planes[2].a, 0.7071f, 1e-4f);
    EXPECT_NEAR(f.planes[2].c, 0.7071f, 1e-4f);
    EXPECT_NEAR(f.planes[3].a, -0.7071f, 1e-4f);
    EXPECT_NEAR(f.planes[4].b, -0.7071f, 1e-4f);
    EXPECT_NEAR(f.planes[5].b, 0.7071f, 1e-4f);
    EXPECT_NEAR(f.planes[1].c, -1.0f, 1e-4f);
}

TEST(Frustum, EachTestHasItsOwnThreshold) {
    StandardView(0);
    // A point 0.005 behind the left plane (x + z = 0 scaled by 1 / sqrt 2).
    const float d = 0.005f * 1.41421356f;
    const float x = -10 - d, z = 10;
    EXPECT_FALSE(PointInViewFrustum(x, 0, z));
    EXPECT_FALSE(CubeInViewFrustum(x, 0, z, 0));
    EXPECT_TRUE(BoxInViewFrustum(x, 0, z, 0, 0, 0));
    const D3DXVECTOR3 p(x, 0, z);
    EXPECT_TRUE(TriangleInPlanes(FrustumSlot(0).planes, p, p, p));
}

TEST(Frustum, SpheresGetAQuarterMoreRadiusInTheViewTest) {
    StandardView(0);
    // Centre 4.5 behind the left plane, radius 4.
    const float back = 4.5f * 1.41421356f;
    EXPECT_TRUE(SphereInViewFrustum(-20 - back, 0, 20, 4));
    EXPECT_FALSE(SphereInFrustumStack(0, -20 - back, 0, 20, 4));
    EXPECT_FALSE(SphereInViewFrustum(-20 - 5.1f * 1.41421356f, 0, 20, 4));
}

TEST(Frustum, SidesIgnoreTheNearPlane) {
    StandardView(0);
    EXPECT_TRUE(PointInsideFrustumSides(FrustumSlot(0).planes, D3DXVECTOR3(0, 0, 0.5f)));
    EXPECT_FALSE(PointInViewFrustum(0, 0, 0.5f));
}

TEST(Frustum, APortalNeverWidensItsParentWhereItReachesAUnitOutside) {
    StandardView(0);
    const D3DXVECTOR3 eye(0, 0, 0);
    // Slot 1: a portal square at z = 10 well inside the view.
    BuildPortalFrustum(1, eye, {-2, -2, 10}, {2, -2, 10}, {2, 2, 10}, {-2, 2, 10}, false);
    const D3DXVECTOR3 ahead(0, 0, 20);
    for (int i = 2; i < 6; ++i) EXPECT_GT(D3DXPlaneDotCoord(&FrustumSlot(1).planes[i], &ahead), 0) << i;
    const D3DXPLANE parentLeft = FrustumSlot(1).planes[3];
    // Slot 2: a portal whose corner p4 (kept with plane 3) lies outside slot 1's plane 3.
    struct Case {
        float outside;
        bool keepsOwn;
    };
    for (const Case& c : {Case{0.9f, true}, Case{1.05f, false}, Case{3.0f, false}}) {
        // Slot 1's plane 3 passes through the eye and the corners (-2, 2, 10), (-2, -2, 10): x = -z / 5.
        const float len = std::sqrt(1.0f + 1.0f / 25.0f);
        const float x = -2 - c.outside * len;  // moving along -x by this is c.outside away
        BuildPortalFrustum(2, eye, {x, -1, 10}, {1, -1, 10}, {1, 1, 10}, {x, 1, 10}, false);
        const D3DXPLANE& p = FrustumSlot(2).planes[3];
        const bool same = p.a == parentLeft.a && p.b == parentLeft.b && p.c == parentLeft.c && p.d == parentLeft.d;
        EXPECT_EQ(!same, c.keepsOwn) << c.outside;
    }
}

}  // namespace
}  // namespace geometry_test
