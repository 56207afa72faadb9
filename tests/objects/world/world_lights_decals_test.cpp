// World lights' shadows and the decal ring, read back as pixels from above a 2 x 2 room.
#include "scene/camera/camera_library.h"
#include "tests/objects/world/world_test_support.h"

namespace world_test {
namespace {

// Checks the shadows that world lights cast and the ring of decal quads, partly through the
// world's records and partly through pixels of a rendered frame. Each test starts from the room
// made in SetUp, adds what it needs and calls BuildStaticWorld before setting lights, casting rays
// or placing decals. Decals take their place from the last ray hit, so a ray cast comes before
// each one that should appear. For pixels, LookDown sets the camera, Frame captures, and At
// projects a world point into that capture.
constexpr DWORD kFloor = 0xFF808080u;

int Red(uint32_t p) { return int((p >> 16) & 0xFF); }

class RoomTest : public WorldTest {
public:
    void SetUp() override {
        WorldTest::SetUp();
        ModuleLevel room{{"..", ".."}};
        room.floorColour = kFloor;
        next_ = AddModuleLevel(room);
    }
    // Camera 0 just under the ceiling, looking straight down (+x to the right, +z up).
    static void LookDown() {
        PositionCamera(0, 0, 90, 0);
        SetCameraAngles(0, 90, 0, 0);
        SetCameraRange(0, 1, 1000);
    }
    // Where a world point lands in the frame.
    static std::pair<int, int> Pixel(const D3DXVECTOR3& p, const render_test::FramePixels& f) {
        // Uses camera 0's current matrices, so the camera must not move between taking the frame
        // and looking up a point. The y term is flipped because frame rows count downward: a
        // projected (0, 0) lands in the middle, (-1, 1) at the top left.
        const vantor::camera::CameraRecord* c = vantor::camera::GetCameraPointer(0);
        const D3DXMATRIX m = c->view * c->projection;
        D3DXVECTOR3 ndc;
        D3DXVec3TransformCoord(&ndc, &p, &m);
        return {int((ndc.x + 1) * 0.5f * float(f.width)), int((1 - ndc.y) * 0.5f * float(f.height))};
    }
    static uint32_t At(const render_test::FramePixels& f, const D3DXVECTOR3& p) {
        const auto [x, y] = Pixel(p, f);
        // A point outside the frame fails the test but does not stop it, hence the second check,
        // which returns 0 rather than read beyond the pixels.
        EXPECT_TRUE(x >= 0 && y >= 0 && x < f.width && y < f.height) << p.x << " " << p.z << " outside the frame";
        return x >= 0 && y >= 0 && x < f.width && y < f.height ? f.At(x, y) : 0;
    }
    int next_ = 0;
};

TEST_F(RoomTest, ALightsShadowFallsOnTheFloorAwayFromTheLight) {
    struct Case {
        float lightX;
        float shadowX;  // where the floor is shaded; the other side is not
    };
    for (const Case& c : {Case{-80, 25}, Case{80, -25}}) {
        MakeStaticWorld(3000, 3000, 3000);
        ModuleLevel room{{"..", ".."}};
        room.floorColour = kFloor;
        // The two rounds pass 1200 and 2800 here, so their panels do not share object numbers.
        next_ = AddModuleLevel(room, 2000 + int(c.lightX) * 10);
        const int pillar = next_;
        ASSERT_NE(Cube(pillar, 20, 0, 10, 0), nullptr);
        ASSERT_EQ(AddStaticObject(pillar, 0, 0, 2, 0), 1);
        ASSERT_EQ(BuildStaticWorld(), 1);
        SetStaticWorldLight(1, c.lightX, 80, 0, 300);
        // Lights are stored by index: setting light 1 gives two entries, with entry 0 left unset.
        ASSERT_EQ(World().Lights().size(), 2u);
        ASSERT_EQ(World().Lights()[1].shadowMeshes.size(), 1u);
        LookDown();
        const auto f = Frame();
        // 128 * 191 / 255 is 95 in whole numbers, so a red of 92 to 98 passes. The lit points
        // below must match the floor colour exactly.
        EXPECT_NEAR(Red(At(f, {c.shadowX, 0, 0})), 0x80 * 191 / 255, 3) << "light at x " << c.lightX;
        EXPECT_EQ(At(f, {-c.shadowX, 0, 0}), kFloor) << "light at x " << c.lightX;
        EXPECT_EQ(At(f, {c.shadowX, 0, 30}), kFloor) << "light at x " << c.lightX;
        DeleteObject(pillar);
    }
    EXPECT_EQ(Error(), 0);
}

TEST_F(RoomTest, ShadowVolumesAreMadeOncePerLightAndOnlyForLegalLights) {
    ASSERT_NE(Cube(next_, 20, 0, 10, 0), nullptr);
    ASSERT_EQ(AddStaticObject(next_, 0, 0, 2, 0), 1);
    ASSERT_EQ(BuildStaticWorld(), 1);
    SetStaticWorldLight(3, -80, 80, 0, 300);
    const model::MeshRecord* first = World().Lights()[3].shadowMeshes[0].get();
    SetStaticWorldLight(3, 80, 80, 0, 300);
    // Moving the light to the other side must keep the same mesh object, so the address is
    // compared rather than the contents.
    EXPECT_EQ(World().Lights()[3].shadowMeshes[0].get(), first);
    EXPECT_EQ(World().Lights()[3].position, D3DXVECTOR3(80, 80, 0));
    EXPECT_TRUE(World().Lights()[1].shadowMeshes.empty());
    SetStaticWorldLight(0, 0, 0, 0, 1);
    SetStaticWorldLight(257, 0, 0, 0, 1);
    // Light 3 made four entries; indices 0 and 257 are refused and must not grow the list.
    EXPECT_EQ(World().Lights().size(), 4u);
}

TEST_F(RoomTest, ADecalStandsOnTheLastRayHitWithItsFrame) {
    MakeImage(5, 0xFFFF0000u, 0xFF0000FFu);
    ASSERT_EQ(BuildStaticWorld(), 1);
    SetupStaticDecals(5, 2, 2);
    ASSERT_NE(World().DecalMesh(), nullptr);
    EXPECT_EQ(World().DecalMesh()->drawPrimitiveCount, 0);
    ASSERT_EQ(StaticWorldRayCast(30, 50, 30, 30, -50, 30), 50);
    AddStaticDecal(20, 3);
    const model::MeshRecord& ring = *World().DecalMesh();
    EXPECT_EQ(World().DecalCursor(), 4);
    EXPECT_EQ(ring.drawPrimitiveCount, 2);
    // Frame 3 of a 2 x 2 sheet is the second column of the second row, so u and v both run from
    // 0.5 to 1.
    const float expectedUv[4][2] = {{1, 0.5f}, {1, 1}, {0.5f, 0.5f}, {0.5f, 1}};
    for (int v = 0; v < 4; ++v) {
        // A vertex is 20 bytes, five floats: position, then u and v. The quad lies 0.2 above the
        // floor, its corners half the size, 10, from the hit.
        const float* f = reinterpret_cast<const float*>(ring.vertexData.data() + std::size_t(v) * 20);
        EXPECT_NEAR(f[1], 0.2f, 1e-4) << v;
        EXPECT_NEAR(std::abs(f[0] - 30), 10, 1e-3) << v;
        EXPECT_NEAR(std::abs(f[2] - 30), 10, 1e-3) << v;
        EXPECT_FLOAT_EQ(f[3], expectedUv[v][0]) << v;
        EXPECT_FLOAT_EQ(f[4], expectedUv[v][1]) << v;
    }
    LookDown();
    const auto f = Frame();
    EXPECT_NE(At(f, {30, 0, 30}), kFloor);
    EXPECT_EQ(At(f, {30, 0, -30}), kFloor);
    EXPECT_EQ(Error(), 0);
}

TEST_F(RoomTest, DecalsOffTheHitMeshAreNotPlacedAndFramesAreClamped) {
    ASSERT_EQ(BuildStaticWorld(), 1);
    // A ring without frames across or down is not made.
    SetupStaticDecals(0, 0, 2);
    EXPECT_EQ(World().DecalMesh(), nullptr);
    SetupStaticDecals(0, 2, 2);
    AddStaticDecal(10, 0);
    EXPECT_EQ(World().DecalCursor(), 0) << "no ray hit yet";
    // The floor panel under (95, 95) ends at 100: a corner of a decal of 20 leaves it.
    ASSERT_EQ(StaticWorldRayCast(95, 50, 95, 95, -50, 95), 50);
    AddStaticDecal(20, 0);
    EXPECT_EQ(World().DecalCursor(), 0);
    AddStaticDecal(0, -5);
    // The cursor counts vertices, four to a quad, and stays put when a decal is refused. Frame -5
    // does not prevent placement.
    EXPECT_EQ(World().DecalCursor(), 4) << "a decal of size 0 is placed";
    AddStaticDecal(0, 99);
    const float* last = reinterpret_cast<const float*>(World().DecalMesh()->vertexData.data() + 4 * 20);
    EXPECT_FLOAT_EQ(last[3], 1.0f) << "frame 99 is the last frame";
    EXPECT_FLOAT_EQ(last[4], 0.5f);
    // Later calls change the image only: the frames stay as first made.
    SetupStaticDecals(0, 0, 2);
    AddStaticDecal(0, 99);
    // Three placed decals make 12; had the call with 0 frames remade the ring, the count would
    // have started over.
    EXPECT_EQ(World().DecalCursor(), 12);
}

TEST_F(RoomTest, TheRingDrawsEveryQuadAndTheNextDecalOverwritesTheFirst) {
    ASSERT_EQ(BuildStaticWorld(), 1);
    SetupStaticDecals(0, 1, 1);
    ASSERT_EQ(StaticWorldRayCast(30, 50, 30, 30, -50, 30), 50);
    // Must equal the ring's capacity: after exactly this many quads, 43688 vertices, the cursor is
    // back at 0.
    constexpr int kQuads = 10922;
    for (int i = 0; i < kQuads; ++i) AddStaticDecal(4, 0);
    EXPECT_EQ(World().DecalCursor(), 0);
    EXPECT_EQ(World().DecalMesh()->drawPrimitiveCount, 2 * kQuads) << "the last quad is drawn too";
    ASSERT_EQ(StaticWorldRayCast(-30, 50, -30, -30, -50, -30), 50);
    AddStaticDecal(4, 0);
    const float* first = reinterpret_cast<const float*>(World().DecalMesh()->vertexData.data());
    // The overwritten quad is centred on the new hit: -30 less half the size of 4 gives -32. The
    // primitive count stays at its full value, since the older quads are still drawn.
    EXPECT_NEAR(first[0], -32, 1e-3);
    EXPECT_EQ(World().DecalCursor(), 4);
    EXPECT_EQ(World().DecalMesh()->drawPrimitiveCount, 2 * kQuads);
}

}  // namespace
}  // namespace world_test
