// The game's battlefield as its start camera sees it in the started engine: display mode,
// background, frame rate, ground grid and camera set as the game sets them before its first
// frame, with a ground picture the test writes. Each probe follows its pixel's ray onto the
// grid and expects the colour the device state gives that spot of the ground.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "media2d/image/image_commands.h"
#include "platform/d3d9/device_hooks.h"
#include "platform/d3dx/d3dx_math.h"
#include "runtime/core/core_commands.h"
#include "runtime/core/errors.h"
#include "runtime/display/display_commands.h"
#include "runtime/display/display_library.h"
#include "scene/camera/camera_commands.h"
#include "scene/matrix/matrix_commands.h"
#include "scene/matrix/matrix_library.h"
#include "tests/platform/picture_fixtures.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_folder.h"

namespace {

using vantor::testing::FramePixels;

constexpr int kScreenWidth = 800, kScreenHeight = 600;
constexpr int kGround = 10000;
// The ground picture: 4 x 4 cells of 64 texels, each cell its own colour.
constexpr int kSide = 256, kCell = 64;
// The grid as the game places it: 10 x 10 tiles of 300 units from (-500, -10, -500), the
// whole picture on every tile.
constexpr float kLeft = -500, kBase = -10, kNear = -500, kTile = 300, kExtent = 3000;

uint32_t CellColour(int column, int row) {
    return 0xFF000000u | uint32_t(0x30 + 0x40 * column) << 16 | uint32_t(0x30 + 0x40 * row) << 8 |
           uint32_t(0xC0 - 0x20 * (column + row));
}

int Channel(uint32_t c, int shift) { return int((c >> shift) & 0xFF); }

struct GroundHit {
    bool onGrid;
    D3DXVECTOR3 at;
};

// The ground the ray through pixel (x, y) meets first, through camera 0's matrices; the
// height under the ray taken from the grid until it settles.
GroundHit Ground(int x, int y) {
    D3DXMATRIX view(CopyCameraViewMatrix(0)), projection(CopyCameraProjectionMatrix(0)), world;
    D3DXMatrixIdentity(&world);
    const D3DVIEWPORT9 viewport{0, 0, kScreenWidth, kScreenHeight, 0, 1};
    D3DXVECTOR3 nearScreen(float(x), float(y), 0), farScreen(float(x), float(y), 1), from, to;
    D3DXVec3Unproject(&from, &nearScreen, &viewport, &projection, &view, &world);
    D3DXVec3Unproject(&to, &farScreen, &viewport, &projection, &view, &world);
    const D3DXVECTOR3 ray = to - from;
    GroundHit hit{false, from};
    if (ray.y >= 0) return hit;
    float height = 0;
    for (int pass = 0; pass < 6; ++pass) {
        const float t = (kBase + height - from.y) / ray.y;
        hit.at = from + ray * t;
        hit.onGrid = t > 0 && t <= 1 && hit.at.x >= kLeft && hit.at.x <= kLeft + kExtent && hit.at.z >= kNear &&
                     hit.at.z <= kNear + kExtent;
        if (!hit.onGrid) return hit;
        height = GetGroundHeight(1, hit.at.x - kLeft, hit.at.z - kNear);
    }
    return hit;
}

class MatrixStartViewTest : public ::testing::Test {
protected:
    // The game's set-up up to its first frame, less what has no grid or camera in it.
    void SetUp() override {
        ASSERT_EQ(vantor::testing::StartHeadlessEngine(), 0);
        SetDisplayMode(kScreenWidth, kScreenHeight, 32);
        ASSERT_NE(GetD3DDevice(), nullptr);
        SetBackgroundColor(0);
        SetManualFrames();
        SetFrameRate(60);
        ASSERT_TRUE(folder.ok());
        std::vector<uint32_t> picture(size_t(kSide) * kSide);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) picture[size_t(y) * kSide + x] = CellColour(x / kCell, y / kCell);
        ASSERT_TRUE(picturetest::WriteFile(folder.File("ground.jpg"), picturetest::Jpeg(picture, kSide, kSide)));
        *vantor::core::RuntimeErrorWordAddress() = 0;
    }
    void TearDown() override { vantor::matrix::Destructor(); }

    // The game's terrain build, the texture optional so the grid can be seen untextured.
    void BuildTerrain(bool textured) {
        LoadImage(folder.File("ground.jpg").c_str(), kGround);
        CreateMatrix(1, 3000, 3000, 10, 10);
        SetRandomMatrixHeights(1, 3);
        PositionMatrix(1, -500, -10, -500);
        if (textured) SetMatrixTexture(1, kGround, 1, 1);
        ASSERT_EQ(*vantor::core::RuntimeErrorWordAddress(), 0);
    }
    static void StartCamera() {
        DisableCameraAutoPlace();
        PositionCurrentCamera(50, 100, 50);
        PointCurrentCamera(50, 0, 100);
    }
    // What the player sees: the frame presented after one whole frame of camera passes.
    static FramePixels Shown() {
        StepFrame();
        StepFrame();
        return vantor::testing::LastPresentedFrame();
    }

    vantor::testing::TestFolder folder{"matrix_start_view"};
};

// The light equation for the grid's upward normals, per channel (red, green, blue): the
// scene's global ambient and light 0 as the frame leaves them on the grid's own material (the
// pass puts its material back when it ends: white ambient, diffuse from the white vertex
// colour); clamped as the device clamps a lit colour.
std::array<float, 3> LightFactors() {
    IDirect3DDevice9* d = GetD3DDevice();
    DWORD ambient = 0, lighting = 0;
    d->GetRenderState(D3DRS_AMBIENT, &ambient);
    d->GetRenderState(D3DRS_LIGHTING, &lighting);
    D3DLIGHT9 light{};
    BOOL enabled = FALSE;
    d->GetLight(0, &light);
    d->GetLightEnable(0, &enabled);
    D3DMATERIAL9 material{};
    material.Ambient = {1, 1, 1, 1};
    EXPECT_EQ(lighting, TRUE);
    EXPECT_TRUE(enabled);
    EXPECT_EQ(light.Type, D3DLIGHT_DIRECTIONAL);
    D3DXVECTOR3 toLight(-light.Direction.x, -light.Direction.y, -light.Direction.z), up(0, 1, 0);
    D3DXVec3Normalize(&toLight, &toLight);
    const float facing = enabled ? std::max(0.0f, D3DXVec3Dot(&up, &toLight)) : 0.0f;
    const float globalAmbient[3] = {Channel(ambient, 16) / 255.0f, Channel(ambient, 8) / 255.0f,
                                    Channel(ambient, 0) / 255.0f};
    const float lightAmbient[3] = {light.Ambient.r, light.Ambient.g, light.Ambient.b};
    const float lightDiffuse[3] = {light.Diffuse.r, light.Diffuse.g, light.Diffuse.b};
    const float materialAmbient[3] = {material.Ambient.r, material.Ambient.g, material.Ambient.b};
    std::array<float, 3> factors{};
    for (int i = 0; i < 3; ++i) {
        const float lit = materialAmbient[i] * (globalAmbient[i] + (enabled ? lightAmbient[i] : 0.0f)) +
                          lightDiffuse[i] * facing;
        factors[size_t(i)] = std::clamp(lit, 0.0f, 1.0f);
    }
    return factors;
}

// The decoded ground picture (the JPEG's own colours) and each cell's spread of colours
// inside the probed part of it.
struct Picture {
    std::vector<uint32_t> texels;
    int spread[4][4] = {};

    explicit Picture(int margin) : texels(size_t(kSide) * kSide) {
        LockImage(kGround);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                int r = 0, g = 0, b = 0;
                ReadImagePixel(kGround, y, x, &r, &g, &b);
                texels[size_t(y) * kSide + x] = uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
            }
        UnlockImage(kGround);
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column)
                for (int shift : {0, 8, 16}) {
                    int low = 255, high = 0;
                    for (int y = row * kCell + margin; y < (row + 1) * kCell - margin; ++y)
                        for (int x = column * kCell + margin; x < (column + 1) * kCell - margin; ++x) {
                            const int c = Channel(texels[size_t(y) * kSide + x], shift);
                            low = std::min(low, c);
                            high = std::max(high, c);
                        }
                    spread[row][column] = std::max(spread[row][column], high - low);
                }
    }
    uint32_t At(int x, int y) const { return texels[size_t(y) * kSide + x]; }
};

// Where on the picture a ground point lies: texel coordinates (u along x, v against z: the
// tile's near edge is the picture's bottom row).
void TexelOf(const D3DXVECTOR3& at, float* u, float* v) {
    const float across = (at.x - kLeft) / kTile, down = (at.z - kNear) / kTile;
    *u = (across - std::floor(across)) * kSide;
    *v = (1.0f - (down - std::floor(down))) * kSide;
}

// Checks the frame against the ground under every probe pixel: the picture's colour lit by
// the light factors where the ray meets the grid away from the picture's cell borders, the
// background colour where it misses the grid. Returns the counts of ground and background
// probes compared.
std::array<int, 2> ExpectGround(const FramePixels& frame, uint32_t background) {
    constexpr int kMargin = 6;  // texels kept from a cell border: the filter reaches one
    const Picture picture(kMargin);
    const std::array<float, 3> factors = LightFactors();
    std::array<int, 2> compared{0, 0};
    int failures = 0;
    for (int y = 5; y < kScreenHeight; y += 15)
        for (int x = 5; x < kScreenWidth; x += 15) {
            const GroundHit hit = Ground(x, y);
            const uint32_t seen = frame.At(x, y) & 0xFFFFFF;
            if (!hit.onGrid) {
                ++compared[1];
                if (seen != (background & 0xFFFFFF) && ++failures < 10)
                    ADD_FAILURE() << "background expected at " << x << "," << y << std::hex << ": " << seen;
                continue;
            }
            float u = 0, v = 0;
            TexelOf(hit.at, &u, &v);
            const float inU = std::fmod(u, float(kCell)), inV = std::fmod(v, float(kCell));
            if (std::min({inU, kCell - inU, inV, kCell - inV}) < kMargin) continue;
            const int column = std::min(3, int(u) / kCell), row = std::min(3, int(v) / kCell);
            const uint32_t texel = picture.At(std::min(kSide - 1, int(u)), std::min(kSide - 1, int(v)));
            const int tolerance = 2 + picture.spread[row][column];
            ++compared[0];
            for (int i = 0; i < 3; ++i) {
                const int shift = 16 - 8 * i;
                const int want = int(std::lround(Channel(texel, shift) * factors[size_t(i)]));
                if (std::abs(Channel(seen, shift) - want) > tolerance && ++failures < 10)
                    ADD_FAILURE() << "ground at " << x << "," << y << " (world " << hit.at.x << ", " << hit.at.z
                                  << ", cell " << column << "," << row << ") channel " << i << ": "
                                  << Channel(seen, shift) << " for " << want << " +-" << tolerance;
            }
        }
    EXPECT_EQ(failures, 0);
    return compared;
}

TEST_F(MatrixStartViewTest, TheGroundFillsTheStartViewTexturedLitAndUnfogged) {
    BuildTerrain(true);
    StartCamera();
    const FramePixels frame = Shown();
    ASSERT_EQ(frame.width, kScreenWidth);
    ASSERT_EQ(frame.height, kScreenHeight);
    // The game sets no fog: the scene's fog stays off and the far ground keeps its colour.
    DWORD fog = TRUE;
    GetD3DDevice()->GetRenderState(D3DRS_FOGENABLE, &fog);
    EXPECT_EQ(fog, FALSE);
    // Pointed 63.4 degrees down with a 62-degree field of view, the camera sees no horizon:
    // every ray meets the ground.
    const std::array<int, 2> compared = ExpectGround(frame, 0);
    EXPECT_GT(compared[0], 1000);
    EXPECT_EQ(compared[1], 0);
    // The state behind it is the set-up's: light 0 white from (0.1, -0.7, 0.2), the scene's
    // ambient 0x3F; 0.25 ambient and 0.95 diffuse saturate, so the ground shows its picture.
    D3DLIGHT9 light{};
    GetD3DDevice()->GetLight(0, &light);
    EXPECT_TRUE(light.Direction.x == 0.1f && light.Direction.y == -0.7f && light.Direction.z == 0.2f);
    EXPECT_TRUE(light.Diffuse.r == 1 && light.Diffuse.g == 1 && light.Diffuse.b == 1);
    DWORD ambient = 0;
    GetD3DDevice()->GetRenderState(D3DRS_AMBIENT, &ambient);
    EXPECT_EQ(ambient & 0xFFFFFF, 0x3F3F3Fu);
    for (float factor : LightFactors()) EXPECT_EQ(factor, 1.0f);
}

// Scrolled to the grid's near edge (the game's edge scroll moves the camera, never turns it),
// the background shows where the rays pass the grid.
TEST_F(MatrixStartViewTest, BeyondTheNearEdgeTheBackgroundShows) {
    BuildTerrain(true);
    StartCamera();
    PositionCurrentCamera(50, 100, -560);
    const std::array<int, 2> compared = ExpectGround(Shown(), 0);
    EXPECT_GT(compared[0], 400);
    EXPECT_GT(compared[1], 200);
}

// Before its texture a grid is a wireframe: the tile edges and diagonals as lines where they
// project, and the background inside the tiles.
TEST_F(MatrixStartViewTest, UntexturedTheGridIsDrawnAsLines) {
    BuildTerrain(false);
    StartCamera();
    EXPECT_EQ(MatrixIsWireframe(1), 1);
    const FramePixels frame = Shown();
    auto lit = [&](int x, int y) { return (frame.At(x, y) & 0xFFFFFF) != 0; };
    int litPixels = 0;
    for (uint32_t p : frame.pixels) litPixels += (p & 0xFFFFFF) != 0;
    EXPECT_GT(litPixels, 500);
    EXPECT_LT(litPixels, kScreenWidth * kScreenHeight / 40);

    // Points along the edges between grid points, at the heights of their ends, projected.
    D3DXMATRIX view(CopyCameraViewMatrix(0)), projection(CopyCameraProjectionMatrix(0)), world;
    D3DXMatrixIdentity(&world);
    const D3DVIEWPORT9 viewport{0, 0, kScreenWidth, kScreenHeight, 0, 1};
    auto pointHeight = [](int column, int row) { return kBase + GetMatrixHeight(1, column, row); };
    int onLines = 0, missed = 0;
    for (int row = 0; row < 10; ++row)
        for (int column = 0; column < 10; ++column) {
            const float x0 = kLeft + kTile * float(column), z0 = kNear + kTile * float(row);
            const struct {
                float dx, dz;
                int toColumn, toRow;
            } edges[] = {{1, 0, 1, 0}, {0, 1, 0, 1}, {1, 1, 1, 1}};  // along x, along z, the diagonal
            for (const auto& e : edges)
                for (int step = 1; step < 300; ++step) {
                    const float t = float(step) / 300;
                    const float h = pointHeight(column, row) * (1 - t) +
                                    pointHeight(column + e.toColumn, row + e.toRow) * t;
                    const D3DXVECTOR3 point(x0 + e.dx * kTile * t, h, z0 + e.dz * kTile * t);
                    D3DXVECTOR3 screen;
                    D3DXVec3Project(&screen, &point, &viewport, &projection, &view, &world);
                    const int sx = int(std::lround(screen.x)), sy = int(std::lround(screen.y));
                    if (screen.z <= 0 || screen.z >= 1 || sx < 2 || sy < 2 || sx >= kScreenWidth - 2 ||
                        sy >= kScreenHeight - 2)
                        continue;
                    bool found = false;
                    for (int ny = -1; ny <= 1 && !found; ++ny)
                        for (int nx = -1; nx <= 1 && !found; ++nx) found = lit(sx + nx, sy + ny);
                    ++onLines;
                    missed += !found;
                }
        }
    EXPECT_GT(onLines, 100);
    EXPECT_EQ(missed, 0);

    // Inside the tiles, away from every line, the background.
    int inside = 0, filled = 0;
    for (int y = 5; y < kScreenHeight; y += 15)
        for (int x = 5; x < kScreenWidth; x += 15) {
            const GroundHit hit = Ground(x, y);
            if (!hit.onGrid) continue;
            const float across = std::fmod(hit.at.x - kLeft, kTile), down = std::fmod(hit.at.z - kNear, kTile);
            const float toDiagonal = std::fabs(across - down) / std::sqrt(2.0f);
            if (std::min({across, kTile - across, down, kTile - down, toDiagonal}) < 4) continue;
            ++inside;
            filled += lit(x, y);
        }
    EXPECT_GT(inside, 1000);
    EXPECT_EQ(filled, 0);
}

}  // namespace
