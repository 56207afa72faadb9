// Objects drawn by the frame loop and read back as pixels: lit and unlit, coloured and
// textured, wireframe, culling modes, and culling by the view frustum.
#include "tests/objects/render/render_test_support.h"

namespace render_test {
namespace {

// Screen x of a point at x on the plane z = 0 seen from the camera (60-degree field of view).
int ScreenX(float x) { return 320 + int(x / 10.0f * 415.7f); }

TEST_F(RenderTest, ALitWhiteCubeAndSphereFaceTheLightInWhite) {
    ASSERT_TRUE(Cube(1, 2, -2, 0, 0));
    ASSERT_TRUE(Sphere(2, 2, 2, 0, 0));
    const FramePixels f = Frame();
    ASSERT_EQ(f.width, 640);
    // The faces towards the camera have their normals against the light: full white.
    EXPECT_TRUE(Near(f.At(ScreenX(-2), 240), kWhite)) << std::hex << f.At(ScreenX(-2), 240);
    EXPECT_TRUE(Near(f.At(ScreenX(2), 240), kWhite, 8)) << std::hex << f.At(ScreenX(2), 240);
    // Towards its rim the sphere turns away from the light and darkens, grey on every channel.
    const uint32_t rim = f.At(ScreenX(2) + 32, 240);
    EXPECT_LT(rim & 0xFF, 0xD0u) << std::hex << rim;
    EXPECT_GT((rim >> 16) & 0xFF, 0x10u) << std::hex << rim;
    EXPECT_TRUE(Near(rim, (rim & 0xFF) * 0x010101u | 0xFF000000u, 2)) << std::hex << rim;
    // Between them the background.
    EXPECT_FALSE(Near(f.At(320, 240), kWhite, 60)) << std::hex << f.At(320, 240);
    EXPECT_EQ(Error(), 0);
}

TEST_F(RenderTest, AnUnlitColouredCubeIsPureInItsColour) {
    constexpr uint32_t kColour = 0xFF20A040;
    model::ObjectRecord* r = Cube(1, 2, 0, 0, 0, kPositionNormalDiffuseUv, kColour);
    ASSERT_TRUE(r);
    Untextured(r);
    MeshOf(r)->lighting = 0;
    const FramePixels f = Frame();
    for (int x : {300, 320, 340}) EXPECT_EQ(f.At(x, 240), kColour) << std::hex << f.At(x, 240);
    EXPECT_NE(f.At(100, 100), kColour);
}

TEST_F(RenderTest, ATexturedCubeShowsItsImageAcrossEachFace) {
    constexpr uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF;
    MakeImage(5, kRed, kBlue);
    model::ObjectRecord* r = Cube(1, 4);
    ASSERT_TRUE(r);
    Textured(r, 5);
    const FramePixels f = Frame();
    // The face towards the camera spans x and y -2..2, about 200 pixels at 8 units away.
    int red = 0, blue = 0;
    for (int y : {200, 280})
        for (int x : {280, 360}) {
            const uint32_t p = f.At(x, y);
            red += Near(p, kRed, 8);
            blue += Near(p, kBlue, 8);
        }
    EXPECT_EQ(red, 2);
    EXPECT_EQ(blue, 2);
    EXPECT_TRUE(Near(f.At(280, 200), f.At(360, 280), 8)) << "diagonal quarters match";
}

TEST_F(RenderTest, WireframeDrawsOnlyTheEdges) {
    model::ObjectRecord* r = Cube(1, 4);
    ASSERT_TRUE(r);
    const uint32_t background = Frame().At(5, 5);
    ASSERT_TRUE(Near(Frame().At(320, 240), kWhite));
    MeshOf(r)->wireframe = 1;
    const FramePixels f = Frame();
    // Inside the face only its diagonal is drawn; a column crosses the top edge once.
    EXPECT_EQ(f.At(340, 300), background) << std::hex << f.At(340, 300);
    int lit = 0;
    for (int y = 100; y < 200; ++y) lit += Near(f.At(300, y), kWhite, 40);
    EXPECT_GE(lit, 1);
    EXPECT_LE(lit, 3);
}

TEST_F(RenderTest, CullingModesChooseWhichSideOfAPlainIsDrawn) {
    // A plain turned either way: its front is drawn unless culling turns the other way.
    struct Case {
        const char* what;
        float turn;
        BYTE culling;
        int direction;
        bool drawn;
    };
    const Case cases[] = {
        {"front, culled as default", 0, 1, 0, true}, {"back, culled as default", 180, 1, 0, false},
        {"back, no culling", 180, 0, 0, true},       {"front, clockwise culled", 0, 1, 3, false},
        {"back, clockwise culled", 180, 1, 3, true}, {"front, counter-clockwise culled", 0, 1, 2, true},
    };
    for (const Case& c : cases) {
        model::ObjectRecord* r = model::NewObject(1, "plain");
        ASSERT_TRUE(r);
        ASSERT_TRUE(model::BuildPlainMesh(r->root->mesh, 2, 2));
        ASSERT_TRUE(vantor::objects::object::FinishNewObject(1, 2));
        r = model::FindObjectRecord(1);
        model::SetObjectAngles(r, 0, c.turn, 0);
        Untextured(r);
        MeshOf(r)->lighting = 0;
        MeshOf(r)->culling = c.culling;
        MeshOf(r)->cullDirection = c.direction;
        const FramePixels f = Frame();
        EXPECT_EQ(Near(f.At(320, 240), kWhite), c.drawn) << c.what << " " << std::hex << f.At(320, 240);
        vantor::objects::object::DeleteObjectRecord(1);
    }
}

TEST_F(RenderTest, ObjectsOutsideTheViewFrustumCostNoDraw) {
    model::ObjectRecord* behind = Cube(1, 2, 0, 0, -30);
    ASSERT_TRUE(behind);
    Frame();
    vantor::testing::ResetDrawCallCount();
    Frame();
    const int withNone = vantor::testing::DrawCallCount();
    // Never culled with a cull radius of 0: drawn (behind the camera, so nothing shows).
    behind->bounds.cullRadius = 0;
    vantor::testing::ResetDrawCallCount();
    Frame();
    EXPECT_EQ(vantor::testing::DrawCallCount(), withNone + 1);
    behind->bounds.cullRadius = 2;
    model::SetObjectPosition(behind, 0, 0, 0);
    vantor::testing::ResetDrawCallCount();
    Frame();
    EXPECT_EQ(vantor::testing::DrawCallCount(), withNone + 1) << "in view it is drawn";
}

}  // namespace
}  // namespace render_test
