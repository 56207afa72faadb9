// The special passes read back as pixels: transparent and ghost objects back to front, locked
// (heads-up) objects, fog, two cameras and per-object fields of view.
#include "scene/camera/camera_library.h"
#include "tests/objects/render/render_test_support.h"

namespace render_test {
namespace {

// An unlit box in one colour, drawn at half strength through its alpha factor.
model::ObjectRecord* SeeThrough(int object, float size, float x, float y, float z, uint32_t colour) {
    model::ObjectRecord* r = RenderTest::ColourCube(object, size, x, y, z, colour);
    if (!r) return nullptr;
    r->transparent = 1;
    model::UpdateAnyTransparencyFlag(r);
    MeshOf(r)->transparency = 1;
    MeshOf(r)->alphaFactorOn = 1;
    MeshOf(r)->alphaFactor = 0x80000000;
    return r;
}

int Channel(uint32_t p, int shift) { return int((p >> shift) & 0xFF); }

TEST_F(RenderTest, TransparentObjectsAreDrawnBackToFront) {
    // The near one is made first: the creation order would hide the far one behind it.
    ASSERT_TRUE(SeeThrough(1, 2, 0, 0, -2, 0xFFFF0000));
    ASSERT_TRUE(SeeThrough(2, 2, 0, 0, 2, 0xFF0000FF));
    const FramePixels f = Frame();
    const uint32_t p = f.At(320, 240), background = f.At(5, 5);
    const float a = 128 / 255.0f;
    const float farBlue = a * 255 + (1 - a) * Channel(background, 0);
    EXPECT_NEAR(Channel(p, 16), a * 255, 3) << std::hex << p;
    EXPECT_NEAR(Channel(p, 0), (1 - a) * farBlue, 3) << std::hex << p;
}

TEST_F(RenderTest, GhostsAddTheirColourOverWhatIsBehind) {
    ASSERT_TRUE(ColourCube(1, 4, 0, 0, 4, 0xFF0000FF));
    model::ObjectRecord* ghost = ColourCube(2, 2, 0, 0, 0, 0xFF800000);
    ASSERT_TRUE(ghost);
    ghost->ghost = 1;
    model::UpdateAnyTransparencyFlag(ghost);
    MeshOf(ghost)->ghost = 1;
    MeshOf(ghost)->ghostMode = 2;  // source x source colour + destination
    const uint32_t p = Frame().At(320, 240);
    EXPECT_NEAR(Channel(p, 16), 128 * 128 / 255, 3) << std::hex << p;
    EXPECT_EQ(Channel(p, 0), 255) << std::hex << p;
}

TEST_F(RenderTest, ALockedObjectStaysPutWhileTheCameraMoves) {
    // Locked objects are placed in camera space: this one 5 ahead, to the right.
    model::ObjectRecord* hud = ColourCube(1, 1, 1, 0, 5, 0xFF00FF00);
    ASSERT_TRUE(hud);
    hud->locked = 1;
    model::UpdateAnyTransparencyFlag(hud);
    ASSERT_TRUE(ColourCube(2, 1, 0, 0, 0, 0xFFFF0000));
    auto find = [](const FramePixels& f, uint32_t colour) {
        for (int x = 0; x < f.width; ++x)
            if (f.At(x, 240) == colour) return x;
        return -1;
    };
    FramePixels f = Frame();
    const int hudAt = find(f, 0xFF00FF00), worldAt = find(f, 0xFFFF0000);
    ASSERT_GT(hudAt, 320);
    ASSERT_GT(worldAt, 0);
    PositionCamera(0, 2, 0, -10);
    f = Frame();
    EXPECT_EQ(find(f, 0xFF00FF00), hudAt);
    EXPECT_LT(find(f, 0xFFFF0000), worldAt - 20);
    EXPECT_EQ(Error(), 0);
}

TEST_F(RenderTest, FogCoversWhatLiesBeyondItsEnd) {
    model::ObjectRecord* r = ColourCube(1, 2, 0, 0, 0, 0xFFFFFFFF);
    ASSERT_TRUE(r);
    FogOn();
    SetFogColor(0xFF00FF00);
    SetFogRange(1, 5);
    EXPECT_TRUE(Near(Frame().At(320, 240), 0xFF00FF00, 4)) << std::hex << Frame().At(320, 240);
    MeshOf(r)->fog = 0;
    EXPECT_EQ(Frame().At(320, 240), kWhite);
    FogOff();
    MeshOf(r)->fog = 1;
    EXPECT_EQ(Frame().At(320, 240), kWhite);
}

TEST_F(RenderTest, TwoCamerasDrawTheObjectsOfTheirMasks) {
    CreateCamera(1);
    SetCameraView(1, 320, 0, 640, 480);
    PositionCamera(1, 0, 0, -10);
    SetCameraAngles(1, 0, 0, 0);
    model::ObjectRecord* first = ColourCube(1, 2, -3, 0, 0, 0xFFFF0000);
    model::ObjectRecord* second = ColourCube(2, 2, 0, 0, 0, 0xFF00FF00);
    ASSERT_TRUE(first && second);
    first->cameraMask = 1u;
    second->cameraMask = 2u;
    const FramePixels f = Frame();
    // Camera 0 fills the frame; camera 1 draws over its right half, centred at x 480, at the
    // same scale (the same vertical field of view).
    const int shift = int(3 / 10.0f * 415.7f);
    EXPECT_EQ(f.At(320 - shift, 240), 0xFFFF0000u) << std::hex << f.At(320 - shift, 240);
    EXPECT_EQ(f.At(480, 240), 0xFF00FF00u) << std::hex << f.At(480, 240);
    EXPECT_NE(f.At(480 - shift, 240), 0xFFFF0000u) << "not in camera 1's mask";
    EXPECT_EQ(Error(), 0);
}

TEST_F(RenderTest, LockedObjectsGiveTheRenderedCameraItsProjectionBack) {
    // A field of view other than the locked objects' own, so that a projection left behind shows.
    SetCameraFov(0, 90);
    model::ObjectRecord* hud = ColourCube(1, 1, 1, 0, 5, 0xFF00FF00);
    ASSERT_TRUE(hud);
    hud->locked = 1;
    model::UpdateAnyTransparencyFlag(hud);
    const D3DXMATRIX before = vantor::camera::GetCameraPointer(0)->projection;
    Frame();
    EXPECT_TRUE(vantor::camera::GetCameraPointer(0)->projection == before);
    EXPECT_EQ(vantor::camera::GetCameraPointer(0)->fov, 90);
    D3DXMATRIX device;
    Device()->GetTransform(D3DTS_PROJECTION, &device);
    EXPECT_TRUE(device == before) << "restored after the locked objects";
}

TEST_F(RenderTest, AnObjectsFieldOfViewChangesOnlyTheProjectionItIsDrawnThrough) {
    CreateCamera(1);
    SetCameraView(1, 320, 0, 640, 480);
    PositionCamera(1, 0, 0, -10);
    SetCameraAngles(1, 0, 0, 0);
    SetCurrentCamera(0);
    model::ObjectRecord* r = ColourCube(1, 2, 0, 0, 0, 0xFFFF0000);
    ASSERT_TRUE(r);
    r->cameraMask = 2u;
    auto width = [](const FramePixels& f) {
        int n = 0;
        for (int x = 320; x < 640; ++x) n += f.At(x, 240) == 0xFFFF0000u;
        return n;
    };
    const int plain = width(Frame());
    const D3DXMATRIX before0 = vantor::camera::GetCameraPointer(0)->projection;
    const D3DXMATRIX before1 = vantor::camera::GetCameraPointer(1)->projection;
    const float fov0 = vantor::camera::GetCameraPointer(0)->fov;
    r->fieldOfView = 30;
    const int narrow = width(Frame());
    EXPECT_GT(narrow, plain * 3 / 2) << "a narrower field of view shows the object larger";
    EXPECT_TRUE(vantor::camera::GetCameraPointer(0)->projection == before0);
    EXPECT_TRUE(vantor::camera::GetCameraPointer(1)->projection == before1);
    EXPECT_EQ(vantor::camera::GetCameraPointer(0)->fov, fov0);
    D3DXMATRIX device;
    Device()->GetTransform(D3DTS_PROJECTION, &device);
    EXPECT_TRUE(device == before1) << "restored after the object";
}

}  // namespace
}  // namespace render_test
