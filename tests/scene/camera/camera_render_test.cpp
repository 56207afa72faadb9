// The camera loop on a real device: view rectangles, backgrounds and number order by pixels,
// clip planes and the reflection as each camera is prepared, and cameras rendering into
// images (targets, the shared depth surface, a device refresh).
#include <climits>
#include <map>
#include <vector>

#include "platform/d3d9/device_hooks.h"
#include "scene/camera/camera_limits.h"
#include "tests/scene/camera_test_support.h"

namespace scene_test {
namespace {

// Alpha is 0xFF in these colours because the pixel readers below force alpha to 0xFF as well, so a
// plain comparison of whole words works on targets that store no alpha.
constexpr D3DCOLOR kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kGrey = 0xFF404040;

// Images as the image library keeps them: render-target textures by number.
std::map<int, IDirect3DTexture9*>& Images() {
    // The map holds the one reference that CreateTexture returned, so an entry must be released
    // before it is erased or overwritten.
    static std::map<int, IDirect3DTexture9*> images;
    return images;
}
// An unknown number is ignored, which lets MakeTestImage call this first without asking whether
// the image exists.
void DeleteTestImage(int image) {
    auto it = Images().find(image);
    if (it == Images().end()) return;
    it->second->Release();
    Images().erase(it);
}
bool HasTestImage(int image) { return Images().count(image) != 0; }
// Whatever held the number is deleted before the new texture is made. If CreateTexture fails,
// texture stays null, nothing is stored and the number ends up without an image, so HasTestImage
// then returns false.
IDirect3DTexture9* MakeTestImage(int image, int width, int height, DWORD usage, D3DFORMAT format) {
    DeleteTestImage(image);
    IDirect3DTexture9* texture = nullptr;
    GetD3DDevice()->CreateTexture(UINT(width), UINT(height), 1, usage, format, D3DPOOL_DEFAULT, &texture, nullptr);
    if (texture) Images()[image] = texture;
    return texture;
}
// The requested usage is ignored: the texture is a render target whatever the caller asks for.
IDirect3DTexture9* TestImageWithUsage(int image, int width, int height, DWORD) {
    return MakeTestImage(image, width, height, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8);
}
// Here the caller's format is kept, which lets ACameraRendersIntoItsImage compare the image's
// format with the back buffer's.
IDirect3DTexture9* TestRenderTargetImage(int image, int width, int height, DWORD format) {
    return MakeTestImage(image, width, height, D3DUSAGE_RENDERTARGET, D3DFORMAT(format));
}
// Image 9 may stand for one face of a cube texture.
IDirect3DCubeTexture9* cubeOfImage9 = nullptr;
// Other numbers get a null cube and face 0. Image 9 gets a null cube too until a test fills
// cubeOfImage9, so it can begin as an ordinary image and become a cube face later.
void TestCubeFace(int image, void** cube, int* face) {
    *cube = image == 9 ? cubeOfImage9 : nullptr;
    *face = image == 9 ? D3DCUBEMAP_FACE_NEGATIVE_X : 0;
}
// The image library's refresh: its device textures go with the device.
void RefreshTestImages(int mode) {
    // Mode 0 is the call that gives the textures up; default-pool textures have to be released
    // before a Direct3D 9 device can be reset. The loop takes begin() afresh each time because
    // DeleteTestImage erases the entry it was given.
    if (mode != 0) return;
    while (!Images().empty()) DeleteTestImage(Images().begin()->first);
}

// A render target texture in the default pool can't be locked, so its contents are copied to a
// system memory surface of the same size and read there. The caller keeps its own reference to
// level.
uint32_t SurfacePixel(IDirect3DSurface9* level, int x, int y) {
    IDirect3DSurface9* copy = nullptr;
    D3DSURFACE_DESC desc{};
    level->GetDesc(&desc);
    GetD3DDevice()->CreateOffscreenPlainSurface(desc.Width, desc.Height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy,
                                                nullptr);
    GetD3DDevice()->GetRenderTargetData(level, copy);
    D3DLOCKED_RECT locked{};
    copy->LockRect(&locked, nullptr, D3DLOCK_READONLY);
    // Pitch counts bytes and may be larger than width * 4, so the row offset is added to a byte
    // pointer before the cast; x then counts whole 32-bit pixels.
    uint32_t pixel = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch)[x];
    copy->UnlockRect();
    copy->Release();
    return pixel | 0xFF000000u;
}

// The image must exist, since at() throws for an unknown number. GetSurfaceLevel adds a reference,
// which is released once the pixel is read.
uint32_t ImagePixel(int image, int x, int y) {
    IDirect3DSurface9* level = nullptr;
    Images().at(image)->GetSurfaceLevel(0, &level);
    uint32_t pixel = SurfacePixel(level, x, y);
    level->Release();
    return pixel;
}

// Fixture that puts the map of textures above behind the image links, so the camera code creates,
// finds and deletes images that the tests can inspect directly. RunCameraLoop then drives the
// cameras, and Pixel and ImagePixel read back what they left.
class CameraRenderTest : public CameraTest {
protected:
    void SetUp() override {
        // The stand-in image library's links, published before the cameras' set-up takes them.
        vantor::core::ImageLinks links;
        links.deleteImage = DeleteTestImage;
        links.hasImage = HasTestImage;
        links.createImageWithUsage = TestImageWithUsage;
        links.createRenderTargetImage = TestRenderTargetImage;
        links.getImageCubeFace = TestCubeFace;
        vantor::core::PublishImageLinks(links);
        CameraTest::SetUp();
        // With this entry a display mode change empties the map, so an image found afterwards must
        // have been made again through the links.
        vantor::display::RegisterRefreshEntry(vantor::display::kRefreshImage, RefreshTestImages);
    }
    // The camera library is reset first, while the images it may be rendering into still exist.
    // The textures go next, before the base class tears down, because a live texture keeps a
    // reference to its device.
    void TearDown() override {
        vantor::camera::hooks::ResetLibrary();
        RefreshTestImages(0);
        CameraTest::TearDown();
    }
    // The rectangle is given by its edges, not by a width and height. This name hides the base
    // class's Camera(int), so tests that want a camera's record must write CameraTest::Camera(n).
    static void Camera(int camera, RECT view, D3DCOLOR colour) {
        // Camera 0 is there without being created.
        if (camera) CreateCamera(camera);
        SetCameraView(camera, view.left, view.top, view.right, view.bottom);
        SetCameraBackgroundOn(camera);
        SetCameraBackgroundColor(camera, colour);
    }
    static uint32_t Pixel(int x, int y) { return vantor::testing::ReadBackBuffer().At(x, y) | 0xFF000000u; }
    static D3DXMATRIX DeviceView() {
        D3DXMATRIX m;
        Device()->GetTransform(D3DTS_VIEW, &m);
        return m;
    }
};

// The cameras are set up in the order 0, 2, 1, 3 so that creation order and number order differ.
// The point (200,150) lies in the rectangles of both 1 and 2 and must be blue, because camera 2
// clears after camera 1.
TEST_F(CameraRenderTest, CamerasDrawTheirRectanglesInNumberOrder) {
    Camera(0, {0, 0, 640, 480}, kRed);
    Camera(2, {160, 120, 480, 360}, kBlue);
    Camera(1, {0, 0, 320, 240}, kGreen);
    Camera(3, {600, 440, 900, 700}, kGrey);  // cut at the edge of the target
    SetCameraView(0, 0, 0, 100, 100);
    Camera(0, {0, 0, 640, 480}, kRed);
    RunCameraLoop();
    const struct {
        int x, y;
        D3DCOLOR colour;
    } probes[] = {{10, 10, kGreen}, {200, 150, kBlue}, {300, 200, kBlue}, {600, 400, kRed}, {400, 50, kRed},
                  {100, 300, kRed}, {470, 350, kBlue}, {630, 470, kGrey}, {590, 470, kRed}};
    for (const auto& p : probes) EXPECT_EQ(Pixel(p.x, p.y), p.colour) << p.x << "," << p.y;
    // Back on camera 0's full viewport whatever rectangle the last camera drew into.
    D3DVIEWPORT9 viewport{};
    Device()->GetViewport(&viewport);
    EXPECT_EQ(viewport.Width, 640u);
    EXPECT_EQ(viewport.Height, 480u);
}

// Rectangles are cut with signed edges; a camera with nothing left, or whose viewport the
// device refuses, neither clears nor draws (the device would keep the previous rectangle).
TEST_F(CameraRenderTest, CamerasWithNothingToDrawIntoAreSkipped) {
    Camera(0, {0, 0, 640, 480}, kRed);
    Camera(1, {-100, -20, 50, 40}, kGreen);   // starts off-screen: cut to 0..50 x 0..40
    Camera(2, {300, 300, 200, 400}, kBlue);   // right below left
    Camera(3, {700, 0, 800, 100}, kGrey);     // beside the screen
    Camera(4, {-10, 0, INT_MAX, 10}, kGrey);  // wider than an int: the whole width
    std::vector<int> drawn;
    RunCameraLoop([&](int camera) { drawn.push_back(camera); });
    // Camera 2 is missing because its width is 200 - 300 = -100, and camera 3 because its left
    // edge, 700, is past the 640 pixel target. Their passes must not run at all.
    EXPECT_EQ(drawn, (std::vector<int>{0, 1, 4}));
    EXPECT_EQ(Pixel(10, 30), kGreen);
    EXPECT_EQ(Pixel(49, 39), kGreen);
    EXPECT_EQ(Pixel(50, 30), kRed);
    EXPECT_EQ(Pixel(10, 40), kRed);
    EXPECT_EQ(Pixel(639, 5), kGrey);
    // This point lies between camera 2's swapped edges, 200 to 300 across and 300 to 400 down, and
    // would be blue if they were put in order instead of rejected.
    EXPECT_EQ(Pixel(250, 350), kRed);
    // Camera 0 with nothing to draw into: the loop starts at camera 1.
    SetCameraView(0, 10, 10, 10, 20);
    drawn.clear();
    RunCameraLoop([&](int camera) { drawn.push_back(camera); });
    EXPECT_EQ(drawn, (std::vector<int>{1, 4}));
}

TEST_F(CameraRenderTest, BackgroundOffClearsOnlyDepthAndSkipClearSkipsBoth) {
    // Grey marks the target beforehand, so a camera that leaves the colour alone can be told from
    // one that clears it.
    Device()->Clear(0, nullptr, D3DCLEAR_TARGET, kGrey, 1, 0);
    RunCameraLoop();  // camera 0 has no background until the first automatic placement
    EXPECT_EQ(Pixel(5, 5), kGrey);
    SetCameraBackgroundOn(0);
    SetCameraBackgroundColor(0, kRed);
    // The loop is driven by hand here to pass true for skipping the clears. AdvanceCameraLoop
    // returns 0 while there is a camera to draw, so the empty body just walks through them all.
    vantor::camera::StartCameraLoop(true);
    while (vantor::camera::AdvanceCameraLoop(true) == 0) {
    }
    EXPECT_EQ(Pixel(5, 5), kGrey);
    RunCameraLoop();
    EXPECT_EQ(Pixel(5, 5), kRed);
}

// The first advance moves on to camera 1 and returns 0, the second finds no further camera and
// returns 1. The grey laid down before the loop must still be there inside camera 1's rectangle.
TEST_F(CameraRenderTest, AdvanceWithoutPrepareSetsNothing) {
    Camera(1, {0, 0, 320, 240}, kGreen);
    Device()->Clear(0, nullptr, D3DCLEAR_TARGET, kGrey, 1, 0);
    vantor::camera::StartCameraLoop(true);
    EXPECT_EQ(vantor::camera::AdvanceCameraLoop(false), 0);
    EXPECT_EQ(vantor::camera::GetRenderCamera(), 1);
    EXPECT_EQ(vantor::camera::AdvanceCameraLoop(false), 1);
    EXPECT_EQ(Pixel(10, 10), kGrey);
}

// What the device holds while each camera's passes run.
struct Prepared {
    D3DXPLANE plane;
    DWORD clipping;
    D3DXMATRIX view;
};

// A later frame overwrites the entries of an earlier one, so the result describes the last frame.
// Asking for two frames exposes state that leaks or builds up from one frame to the next.
std::map<int, Prepared> RecordPreparedCameras(int frames) {
    std::map<int, Prepared> seen;
    for (int f = 0; f < frames; ++f)
        RunCameraLoop([&](int camera) {
            Prepared p{};
            // GetClipPlane writes four floats, so the address of a receives a, b, c and d
            // together.
            GetD3DDevice()->GetClipPlane(0, &p.plane.a);
            GetD3DDevice()->GetRenderState(D3DRS_CLIPPLANEENABLE, &p.clipping);
            GetD3DDevice()->GetTransform(D3DTS_VIEW, &p.view);
            seen[camera] = p;
        });
    return seen;
}

// Mode 1 clips, mode 2 also mirrors the view in the plane. The last case gives both cameras the
// same plane, so their device views can differ through their positions alone.
TEST_F(CameraRenderTest, EachCameraGetsItsOwnPlaneAndReflection) {
    struct Case {
        int mode;
        float height1, height2;
    } const cases[] = {{1, 2, 5}, {2, 2, 5}, {2, 3, 3}};
    for (const Case& c : cases) {
        CreateCamera(1);
        CreateCamera(2);
        PositionCamera(1, 0, 10, -10);
        PositionCamera(2, 4, 8, -20);
        SetCameraClipPlane(1, c.mode, 0, c.height1, 0, 0, 1, 0);
        SetCameraClipPlane(2, c.mode, 0, c.height2, 0, 0, 1, 0);
        std::map<int, Prepared> seen = RecordPreparedCameras(2);  // the second frame too
        for (int camera : {1, 2}) {
            const vantor::camera::CameraRecord& r = CameraTest::Camera(camera);
            const float height = camera == 1 ? c.height1 : c.height2;
            // A plane through (0, height, 0) with normal (0, 1, 0) has d = -height: height 2 gives
            // (0, 1, 0, -2).
            EXPECT_EQ(seen[camera].plane, D3DXPLANE(0, 1, 0, -height)) << c.mode << " camera " << camera;
            EXPECT_EQ(seen[camera].clipping, 1u);
            D3DXMATRIX reflect, expected = r.view;
            if (c.mode == 2) {
                D3DXMatrixReflect(&reflect, &r.clipPlane);
                // Direct3D matrices act on row vectors, so the reflection comes first and the view
                // second. With the plane at y = 2, a point at y = 0 is mirrored to y = 4 and then
                // viewed. The record's own view stays unmirrored.
                expected = reflect * r.view;
            }
            EXPECT_EQ(seen[camera].view, expected) << c.mode << " camera " << camera;
        }
        // This value comes from the second frame, after cameras 1 and 2 had clipping on in the
        // first, so it shows that their planes don't carry over to camera 0.
        EXPECT_EQ(seen[0].clipping, 0u);
        EXPECT_EQ(vantor::camera::hooks::ClipState(), 0);  // off once the loop is done
        DestroyCamera(1);
        DestroyCamera(2);
    }
}

// A white wall 10 units ahead of camera 0, drawn in its pass.
void DrawWall(int camera) {
    if (camera != 0) return;
    struct Vertex {
        float x, y, z;
        D3DCOLOR colour;
    } const wall[] = {
        {-50, -50, 10, 0xFFFFFFFF}, {-50, 50, 10, 0xFFFFFFFF}, {50, -50, 10, 0xFFFFFFFF}, {50, 50, 10, 0xFFFFFFFF}};
    IDirect3DDevice9* d = GetD3DDevice();
    D3DXMATRIX world;
    D3DXMatrixIdentity(&world);
    d->SetTransform(D3DTS_WORLD, &world);
    // Without lighting the vertex colours reach the screen unchanged, which keeps the wall pure
    // white.
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    d->BeginScene();
    // The strip starts bottom left, top left, bottom right, which is clockwise seen from the
    // camera, so default culling keeps it.
    d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, wall, sizeof(Vertex));
    d->EndScene();
}

// The plane passes through x = 0, the middle of the screen. Normal +1 keeps the right half, so x =
// 540 shows the white wall and x = 100 the red background; normal -1 swaps them, and mode 0 leaves
// the wall whole.
TEST_F(CameraRenderTest, AClipPlaneCutsTheGeometry) {
    Camera(0, {0, 0, 640, 480}, kRed);
    const struct {
        int mode;
        float normalX;
        D3DCOLOR left, right;
    } cases[] = {{1, 1, kRed, 0xFFFFFFFF}, {1, -1, 0xFFFFFFFF, kRed}, {0, 1, 0xFFFFFFFF, 0xFFFFFFFF}};
    for (const auto& c : cases) {
        SetCameraClipPlane(0, c.mode, 0, 0, 0, c.normalX, 0, 0);  // keeps the side the normal points to
        RunCameraLoop(DrawWall);
        EXPECT_EQ(Pixel(100, 240), c.left) << c.mode << " " << c.normalX;
        EXPECT_EQ(Pixel(540, 240), c.right) << c.mode << " " << c.normalX;
    }
}

TEST_F(CameraRenderTest, NoUserClipPlanesLeavesClippingOff) {
    vantor::testing::OverrideCaps([](D3DCAPS9& caps) { caps.MaxUserClipPlanes = 0; });
    SetCameraClipPlane(0, 1, 0, 0, 0, 0, 1, 0);
    vantor::testing::OverrideCaps({});
    // With no user clip planes reported, the request for mode 1 is stored as mode 0 and raises no
    // runtime error.
    EXPECT_EQ(CameraTest::Camera(0).clipMode, 0);
    EXPECT_EQ(errorWord, 0);
}

TEST_F(CameraRenderTest, ACameraRendersIntoItsImage) {
    // A 16 by 16 image already holds number 5, so the width of 256 checked below shows that the
    // camera's image replaced it.
    TestRenderTargetImage(5, 16, 16, D3DFMT_X8R8G8B8);
    Camera(0, {0, 0, 640, 480}, kRed);
    Camera(1, {0, 0, 640, 480}, kGreen);
    RenderCameraToImage(1, 5, 256, 256);
    ASSERT_TRUE(HasTestImage(5));
    IDirect3DTexture9* image = Images()[5];
    D3DSURFACE_DESC desc{}, back{};
    image->GetLevelDesc(0, &desc);
    core->backBufferSurface->GetDesc(&back);
    EXPECT_EQ(desc.Width, 256u);
    EXPECT_EQ(desc.Format, back.Format);
    RenderCameraToImage(1, 5, 64, 64);  // ignored: the camera has its target
    EXPECT_EQ(Images()[5], image);
    IDirect3DSurface9* screen = core->currentRenderSurface;
    std::map<int, IDirect3DSurface9*> drawnInto;
    RunCameraLoop([&](int camera) { drawnInto[camera] = core->currentRenderSurface; });
    EXPECT_EQ(drawnInto[0], screen);
    EXPECT_EQ(drawnInto[1], CameraTest::Camera(1).renderSurface);  // where text of the pass goes
    EXPECT_EQ(core->currentRenderSurface, screen);
    EXPECT_EQ(ImagePixel(5, 10, 10), kGreen);
    // The camera's view is 640 by 480, larger than the image, yet the clear must reach the far
    // corner of the 256 by 256 target.
    EXPECT_EQ(ImagePixel(5, 250, 250), kGreen);
    EXPECT_EQ(Pixel(10, 10), kRed);  // the back buffer has camera 0 only
    IDirect3DSurface9* target = nullptr;
    Device()->GetRenderTarget(0, &target);
    EXPECT_EQ(target, core->currentRenderSurface);
    // GetRenderTarget adds a reference that the caller has to give back.
    target->Release();
}

TEST_F(CameraRenderTest, ATargetThatCannotBeMadeIsReportedAndTheCameraKeepsNoTarget) {
    Camera(0, {0, 0, 640, 480}, kRed);
    Camera(1, {0, 0, 100, 100}, kGreen);
    RenderCameraToImage(1, 5, 1 << 20, 1 << 20);  // past every texture limit
    EXPECT_EQ(errorWord, vantor::camera::kErrorImageFailed);
    EXPECT_EQ(CameraTest::Camera(1).targetImage, 0);
    EXPECT_EQ(CameraTest::Camera(1).renderSurface, nullptr);
    std::map<int, IDirect3DSurface9*> drawnInto;
    RunCameraLoop([&](int camera) { drawnInto[camera] = core->currentRenderSurface; });
    // Without a target the camera still takes part in the loop and draws to the back buffer.
    EXPECT_EQ(drawnInto[1], core->backBufferSurface);
    EXPECT_EQ(Pixel(50, 50), kGreen);  // in its own rectangle only
    EXPECT_EQ(Pixel(300, 300), kRed);
    // The error word is cleared by hand so that the next check sees the second call's result and
    // not the earlier failure.
    errorWord = 0;
    RenderCameraToImage(1, 5, 64, 64);  // a later call can still give it one
    EXPECT_EQ(errorWord, 0);
    EXPECT_NE(CameraTest::Camera(1).renderSurface, nullptr);
}

// The image is a copy taken before the camera draws. In the first loop nothing green has been
// drawn yet; in the second the copy picks up the green of the first.
TEST_F(CameraRenderTest, TypeOneImagesShowThePreviousRendering) {
    Camera(1, {0, 0, 640, 480}, kGreen);
    RenderCameraToImage(1, 6, 32, 32, 1);
    ASSERT_TRUE(HasTestImage(6));
    RunCameraLoop();
    EXPECT_NE(ImagePixel(6, 4, 4), kGreen);  // copied before the first rendering
    RunCameraLoop();
    EXPECT_EQ(ImagePixel(6, 4, 4), kGreen);
    DestroyCamera(1);
}

TEST_F(CameraRenderTest, ACameraRendersIntoACubeFace) {
    Camera(1, {0, 0, 640, 480}, kBlue);
    RenderCameraToImage(1, 9, 64, 64);
    // The cube is created after RenderCameraToImage, when image 9 was still an ordinary texture.
    // The face therefore has to be looked up later, as the loop prepares the camera.
    ASSERT_EQ(Device()->CreateCubeTexture(64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &cubeOfImage9,
                                          nullptr),
              D3D_OK);
    RunCameraLoop();
    IDirect3DSurface9* face = nullptr;
    cubeOfImage9->GetCubeMapSurface(D3DCUBEMAP_FACE_NEGATIVE_X, 0, &face);
    EXPECT_EQ(SurfacePixel(face, 32, 32), kBlue);
    face->Release();
    EXPECT_NE(ImagePixel(9, 32, 32), kBlue);  // the face, not the image's own texture
    DestroyCamera(1);
    // The cameras let go before the cube's reference is dropped. The pointer is then nulled
    // because TestCubeFace would otherwise hand a freed cube to later tests.
    vantor::camera::hooks::ResetLibrary();
    cubeOfImage9->Release();
    cubeOfImage9 = nullptr;
}

// The surface grows to the largest width and the largest height asked for, taken separately. After
// 256x256, a 512x128 target gives 512x256, and a 64x64 target leaves that unchanged.
TEST_F(CameraRenderTest, TheSharedDepthSurfaceCoversEveryTarget) {
    struct Step {
        int camera, width, height;
        UINT depthWidth, depthHeight;
    } const steps[] = {{1, 256, 256, 256, 256}, {2, 512, 128, 512, 256}, {3, 64, 64, 512, 256}};
    for (const Step& s : steps) {
        CreateCamera(s.camera);
        RenderCameraToImage(s.camera, 10 + s.camera, s.width, s.height);
        UINT w = 0, h = 0;
        IDirect3DSurface9* depth = vantor::camera::hooks::SharedDepthSurface(&w, &h);
        ASSERT_NE(depth, nullptr);
        D3DSURFACE_DESC desc{};
        depth->GetDesc(&desc);
        EXPECT_EQ(desc.Width, s.depthWidth) << s.camera;
        EXPECT_EQ(desc.Height, s.depthHeight) << s.camera;
        EXPECT_EQ(w, s.depthWidth);
    }
    SetCameraBackgroundColor(1, kBlue);
    RunCameraLoop();
    EXPECT_EQ(ImagePixel(11, 255, 255), kBlue);
    // Camera 2 was given no colour, so the last pixel of its 512 by 128 image shows the background
    // a new camera starts with.
    EXPECT_EQ(ImagePixel(12, 511, 127), 0xFF008000u);
}

// The refresh is tried once between loops and once in the middle of one. Each round then draws a
// colour the image has not held before, so leftover contents can't pass for a fresh rendering.
TEST_F(CameraRenderTest, RenderingIntoImagesSurvivesADeviceRefresh) {
    Camera(1, {0, 0, 640, 480}, kGreen);
    RenderCameraToImage(1, 5, 64, 64);
    const D3DCOLOR colours[] = {kBlue, kGrey};
    for (bool midLoop : {false, true}) {
        RunCameraLoop();
        if (midLoop) {  // the refresh comes while camera 1's image is bound
            vantor::camera::StartCameraLoop(false);
            vantor::camera::AdvanceCameraLoop(true);
        }
        vantor::display::ChangeDisplayMode(640, 480, 32);
        ASSERT_NE(Device(), nullptr);
        ASSERT_TRUE(HasTestImage(5));
        ASSERT_NE(CameraTest::Camera(1).renderSurface, nullptr);
        SetCameraBackgroundColor(1, colours[midLoop]);
        RunCameraLoop();
        EXPECT_EQ(ImagePixel(5, 10, 10), colours[midLoop]) << midLoop;
        IDirect3DSurface9* target = nullptr;
        Device()->GetRenderTarget(0, &target);
        EXPECT_EQ(target, core->currentRenderSurface) << midLoop;
        // Even after a loop broken off with the image bound, the device must end on the back
        // buffer.
        EXPECT_EQ(target, core->backBufferSurface) << midLoop;
        if (target) target->Release();
    }
}

}  // namespace
}  // namespace scene_test
