// Terrain grids drawn in their two passes, probed by pixels read back from the frame. The
// camera looks straight down on a 200 x 200 unit grid from 180 units up, so the grid fills
// the middle of the frame.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/d3d9/device_hooks.h"
#include "scene/matrix/matrix_internal.h"

#include "scene/matrix/matrix_limits.h"
#include "tests/scene/matrix_test_support.h"
#include "tests/support/device_states.h"

namespace scene_test {
namespace {

using namespace vantor::matrix;
using vantor::testing::FramePixels;

constexpr D3DCOLOR kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kGreen = 0xFF00FF00, kBlack = 0xFF000000;

uint32_t Rgb(uint32_t c) { return c & 0xFFFFFFu; }

bool Near(uint32_t a, uint32_t b, int tolerance = 6) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (d > tolerance || d < -tolerance) return false;
    }
    return true;
}

int LitPixels(const FramePixels& f) {
    int n = 0;
    for (uint32_t p : f.pixels) n += Rgb(p) != 0;
    return n;
}

class MatrixDrawingTest : public MatrixTest {
protected:
    void SetUp() override {
        MatrixTest::SetUp();
        LookAt({100, 180, 100}, {100, 0, 100});
        Device()->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFF);
    }
    // A grid of 200 x 200 units at the origin, textured with one colour, unlit.
    void TexturedGrid(int matrix, int tiles, D3DCOLOR colour, float height = 0) {
        CreateMatrix(matrix, 200, 200, tiles, tiles);
        MakeImage(100 + matrix, colour, colour);
        SetMatrixTexture(matrix, 100 + matrix, 1, 1);
        SetMatrixRenderFlags(matrix, 0, 0, 1, 2, 0, 0, 1);
        PositionMatrix(matrix, 0, height, 0);
    }
    // A green square at height y over the whole grid, drawn between the passes.
    static void GreenSquare(float y) {
        struct Vertex {
            float x, y, z;
            DWORD colour;
        };
        const Vertex v[] = {{0, y, 0, kGreen}, {0, y, 200, kGreen},   {200, y, 200, kGreen},
                            {0, y, 0, kGreen}, {200, y, 200, kGreen}, {200, y, 0, kGreen}};
        IDirect3DDevice9* d = Device();
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        d->SetTransform(D3DTS_WORLD, &identity);
        d->SetRenderState(D3DRS_LIGHTING, FALSE);
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        d->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
        d->SetTexture(0, nullptr);
        d->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(Vertex));
    }
};

TEST_F(MatrixDrawingTest, WireframeUntilTexturedThenTextured) {
    CreateMatrix(1, 200, 200, 4, 4);
    SetMatrixRenderFlags(1, 1, 0, 1, 2, 0, 0, 1);
    FramePixels wire = Frame();
    EXPECT_EQ(Rgb(wire.At(260, 180)), 0u);  // inside a tile: no fill
    EXPECT_GT(LitPixels(wire), 500);
    EXPECT_LT(LitPixels(wire), 20000);
    MakeImage(7, kRed, kRed);
    SetMatrixTexture(1, 7, 1, 1);
    SetMatrixRenderFlags(1, 0, 0, 1, 2, 0, 0, 1);
    FramePixels solid = Frame();
    EXPECT_TRUE(Near(solid.At(260, 180), kRed)) << std::hex << solid.At(260, 180);
    EXPECT_TRUE(Near(solid.At(320, 240), kRed));
    EXPECT_EQ(Rgb(solid.At(5, 5)), 0u);  // outside the grid
    // Wireframe again: drawn without the texture (white vertex colour, no red).
    SetMatrixWireframeOn(1);
    FramePixels lines = Frame();
    int red = 0;
    for (uint32_t p : lines.pixels) red += Near(p, kRed);
    EXPECT_EQ(red, 0);
    EXPECT_GT(LitPixels(lines), 500);
}

TEST_F(MatrixDrawingTest, ChunkedGridIsDrawnWholeAndCounted) {
    TexturedGrid(1, 200, kRed);  // 40,000 tiles: four index chunks
    ASSERT_EQ(FindMatrixRecord(1)->chunks.size(), 4u);
    core->polygonCounter = 0;
    FramePixels f = Frame();
    EXPECT_EQ(core->polygonCounter, 80000);
    // Probes over the frame reach tiles of every chunk (rows z 0..54, 54..109, 109..163, 163..199).
    const int probes[][2] = {{200, 440}, {320, 330}, {320, 240}, {320, 150}, {440, 60}, {150, 30}};
    for (const auto& p : probes) EXPECT_TRUE(Near(f.At(p[0], p[1]), kRed)) << p[0] << "," << p[1];
}

TEST_F(MatrixDrawingTest, LatePassBlendsOverOpaqueGeometry) {
    TexturedGrid(1, 4, kBlue, 5);  // above the square, but drawn after it
    EnableMatrixBlend(1);          // ONE / INVSRCCOLOR: blue + green x (1 - blue) = cyan
    FramePixels f = Frame([] { GreenSquare(2); });
    EXPECT_TRUE(Near(f.At(320, 240), 0xFF00FFFF)) << std::hex << f.At(320, 240);
    DisableMatrixBlend(1);  // back in the opaque pass: the square covers nothing above it
    f = Frame([] { GreenSquare(2); });
    EXPECT_TRUE(Near(f.At(320, 240), kBlue)) << std::hex << f.At(320, 240);
}

TEST_F(MatrixDrawingTest, ReflectionPassSkipsLateGridsAndCullsClockwise) {
    TexturedGrid(1, 4, kRed);
    TexturedGrid(2, 4, kBlue, 5);
    SetMatrixLatePass(2, 1);
    FramePixels normal = Frame();
    EXPECT_TRUE(Near(normal.At(320, 240), kBlue));
    core->specialPass = 2;
    core->renderPassIndex = 1;
    FramePixels reflected = Frame();
    EXPECT_EQ(Rgb(reflected.At(320, 240)), 0u);    // the late grid skipped, the opaque one back-faced
    SetMatrixRenderFlags(1, 0, 0, 0, 2, 0, 0, 1);  // no culling: the opaque grid shows
    EXPECT_TRUE(Near(Frame().At(320, 240), kRed));
}

TEST_F(MatrixDrawingTest, AmbientFlagClearedLightsWithFullAmbient) {
    TexturedGrid(1, 4, kRed);
    SetMatrixRenderFlags(1, 0, 0, 1, 2, 1, 0, 1);  // lit, scene ambient
    Device()->LightEnable(0, FALSE);
    Device()->SetRenderState(D3DRS_AMBIENT, 0);
    EXPECT_EQ(Rgb(Frame().At(320, 240)), 0u);
    SetMatrixRenderFlags(1, 0, 0, 1, 2, 1, 0, 0);  // lit, full white ambient
    EXPECT_TRUE(Near(Frame().At(320, 240), kRed));
    DWORD ambient = 1;
    Device()->GetRenderState(D3DRS_AMBIENT, &ambient);
    EXPECT_EQ(ambient, 0u);  // the scene's ambient back after the pass
}

// The fog state each grid draws with, seen through a recording device, and the device as the
// pass found it afterwards.
TEST_F(MatrixDrawingTest, FogStateFollowsTheSceneFog) {
    TexturedGrid(1, 4, kRed);
    TexturedGrid(2, 4, kBlue, 5);
    TexturedGrid(3, 4, kBlue, 6);
    SetMatrixRenderFlags(1, 0, 0, 1, 2, 0, 0, 1);  // fog flag off
    for (int m : {2, 3}) {
        SetMatrixRenderFlags(m, 0, 0, 1, 2, 0, 1, 1);
        EnableMatrixBlend(m);
    }
    Device()->SetRenderState(D3DRS_FOGENABLE, TRUE);
    Device()->SetRenderState(D3DRS_FOGCOLOR, 0x123456);
    // Each draw's (fog enable, fog colour) as the pass set them on the device it found.
    auto drawn = [](void (*pass)()) {
        std::vector<vantor::testing::DeviceCall> log;
        IDirect3DDevice9* real = Device();
        IDirect3DDevice9* recorder = vantor::testing::CreateRecordingDevice(real, &log);
        vantor::matrix::State().device = recorder;
        const vantor::testing::DeviceStates found = vantor::testing::ReadDeviceStates(real);
        pass();
        vantor::matrix::State().device = real;
        recorder->Release();
        const vantor::testing::DeviceStates left = vantor::testing::ReadDeviceStates(real);
        EXPECT_TRUE(left == found) << found.Difference(left);
        DWORD fog = TRUE, colour = 0x123456;
        std::vector<std::pair<DWORD, DWORD>> draws;
        for (const auto& call : log) {
            if (call.method == "SetRenderState" && call.arguments.size() == 2) {
                const DWORD state = std::stoul(call.arguments[0]), value = std::stoul(call.arguments[1]);
                if (state == D3DRS_FOGENABLE) fog = value;
                if (state == D3DRS_FOGCOLOR) colour = value;
            }
            if (call.method == "DrawIndexedPrimitive") draws.emplace_back(fog, colour);
        }
        return draws;
    };
    using Draws = std::vector<std::pair<DWORD, DWORD>>;
    core->fogOn = 0;
    // Scene fog off: the grid's flag is not applied.
    EXPECT_EQ(drawn(vantor::matrix::DrawMatricesPass0), (Draws{{TRUE, 0x123456}}));
    core->fogOn = 1;
    EXPECT_EQ(drawn(vantor::matrix::DrawMatricesPass0), (Draws{{FALSE, 0x123456}}));
    // Two fogged blended grids: colour 0 while they draw.
    EXPECT_EQ(drawn(vantor::matrix::DrawMatricesPass1), (Draws{{TRUE, 0}, {TRUE, 0}}));
    EXPECT_EQ(RenderState(D3DRS_FOGCOLOR), 0x123456u);
    EXPECT_EQ(RenderState(D3DRS_FOGENABLE), static_cast<DWORD>(TRUE));
}

// The grid keeps its own reference: the image going away leaves it a live texture.
TEST_F(MatrixDrawingTest, DeletingTheImageLeavesTheGridTextured) {
    TexturedGrid(1, 4, kRed);
    DeleteImage(101);
    EXPECT_TRUE(Near(Frame().At(320, 240), kRed));
    EXPECT_EQ(MatrixHasTexture(1), 1);
    DeleteMatrix(1);
}

}  // namespace
}  // namespace scene_test
