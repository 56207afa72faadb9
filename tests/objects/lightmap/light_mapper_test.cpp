// The light mapper through its commands: lumels against values worked out from the lights,
// the listing rules, progress codes, shadows, the slots of a lit mesh, and equal results on
// one core and on many.
#include <cstring>

#include "scene/camera/camera_library.h"

#include "tests/objects/lightmap/lightmap_test_support.h"

namespace lightmap_test {
namespace {

using model::MeshRecord;

// The observer set in SetUp keeps each lit mesh's lumels under its mesh pointer. A mesh that was
// not lit would come back from Caught with size 0 and no blocks, so the size is asserted before At
// indexes into them.
TEST_F(LightMapTest, ALitRoomsLumelsAreTheLightsAttenuatedAndFacingTerms) {
    BuildRoom();
    model::ObjectRecord* floor = MakeTriangles(1, FloorTriangle(10));
    ASSERT_NE(floor, nullptr);
    AddLightMapObject(1);
    AddLightMapLight(50, 60, 50, 100, 201, 101, 51, 100, 0);
    BuildLightMaps(4, 0, "");
    const Lumels& l = Caught(floor->root->mesh);
    ASSERT_EQ(l.size, 4);
    ASSERT_EQ(l.flags.size(), 1u);
    // Light 50 above lumel (2, 2): attenuation 0.5, facing 1 + 1. At (2, 1) the light is 45
    // degrees off, 70.71 away: (1 - 0.7071) x (1 + 0.7071) = 0.5. At (1, 1) it is 86.60 away
    // at cosine 0.5774: 0.1340 x 1.5774 = 0.2113. Column and row 0 lie beyond the radius.
    struct Case {
        int a, b;
        std::uint32_t colour;
    };
    // Lumel (a, b) samples x = -50 + 50a and z = -50 + 50b. Channels are cut down, not rounded: at
    // (1, 1) blue is 51 x 0.2113 = 10.78, stored as 10. (3, 3) lies past the triangle's long edge
    // and is lit all the same.
    for (const Case& c : {Case{2, 2, Argb(201, 101, 51)}, Case{2, 1, Argb(100, 50, 25)}, Case{1, 2, Argb(100, 50, 25)},
                          Case{1, 1, Argb(42, 21, 10)}, Case{3, 3, Argb(42, 21, 10)}, Case{0, 0, Argb(0, 0, 0)},
                          Case{0, 2, Argb(0, 0, 0)}, Case{2, 0, Argb(0, 0, 0)}})
        EXPECT_EQ(l.At(0, c.a, c.b), c.colour) << "lumel " << c.a << ", " << c.b;
    // One flag per face. The light casts no shadows, so it stays 0; the pillar test expects 1 for
    // a light that does.
    EXPECT_EQ(l.flags[0], 0);
}

// Each case lights the same triangle at y 0 and reads the one lumel at (50, 0, 50), so a light at
// height h above it is exactly h away and head-on.
TEST_F(LightMapTest, OneLightsEdgeCases) {
    BuildRoom();
    struct Case {
        const char* what;
        D3DXVECTOR3 light;
        float radius, colour, brightness;
        int step, lights;
        std::uint32_t centre;  // lumel (2, 2), at (50, 0, 50)
    };
    // With the light 50 above and radius 100, attenuation is 0.5 and facing 2, so the lumel takes
    // the light's colour unchanged: 200 at brightness 50 gives 100. At radius 50 the attenuation
    // is 1 - 50 / 50 = 0. Two lights of 200 add up to 400, held at 255.
    const Case cases[] = {
        {"0.01 in front does not light", {50, 0.01f, 50}, 100, 200, 100, 0, 1, Argb(0, 0, 0)},
        {"behind never lights", {50, -10, 50}, 100, 200, 100, 0, 1, Argb(0, 0, 0)},
        {"at exactly the radius gives nothing", {50, 50, 50}, 50, 200, 100, 0, 1, Argb(0, 0, 0)},
        {"head-on doubles the attenuated colour", {50, 50, 50}, 100, 100, 100, 0, 1, Argb(100, 100, 100)},
        {"brightness scales the colour", {50, 50, 50}, 100, 200, 50, 0, 1, Argb(100, 100, 100)},
        {"colour step 10 turns 127.9 into 120", {50, 50, 50}, 100, 127.9f, 100, 10, 1, Argb(120, 120, 120)},
        {"without a step 127.9 is 127", {50, 50, 50}, 100, 127.9f, 100, 0, 1, Argb(127, 127, 127)},
        {"two lights of 200 saturate", {50, 50, 50}, 100, 200, 100, 0, 2, Argb(255, 255, 255)},
    };
    int object = 1;
    for (const Case& c : cases) {
        // A build changes the mesh it lights (new texture slot, wider vertices), so each case gets
        // a new object number and a fresh mesh.
        model::ObjectRecord* r = MakeTriangles(object, FloorTriangle(0));
        ASSERT_NE(r, nullptr);
        // Lights outlive a build; without this the cases would add up their lights.
        ClearLightMapLights();
        for (int i = 0; i < c.lights; ++i)
            AddLightMapLight(c.light.x, c.light.y, c.light.z, c.radius, c.colour, c.colour, c.colour, c.brightness, 0);
        AddLightMapObject(object);
        BuildLightMaps(4, c.step, nullptr);
        EXPECT_EQ(Caught(r->root->mesh).At(0, 2, 2), c.centre) << c.what;
        ++object;
    }
}

// The light stands where it would light the floor, yet with no world all 8 x 8 = 64 lumels come
// out opaque black. The mesh still goes through the build and a page is still made for it.
TEST_F(LightMapTest, WithoutAStaticWorldEveryLumelIsBlack) {
    DeleteStaticWorld();
    model::ObjectRecord* r = MakeTriangles(1, FloorTriangle(10));
    ASSERT_NE(r, nullptr);
    AddLightMapLight(50, 60, 50, 100, 255, 255, 255, 100, 0);
    AddLightMapObject(1);
    BuildLightMaps(8, 0, "");
    const Lumels& l = Caught(r->root->mesh);
    ASSERT_EQ(l.blocks.size(), 64u);
    for (std::uint32_t c : l.blocks) EXPECT_EQ(c, 0xFF000000u);
    EXPECT_EQ(GetLightMapper().Pages().size(), 1u);
}

// Nothing is listed, so these builds only take in their settings. Sizes are held to 4 to 128 and
// steps to 0 to 255: (2, -5) becomes (4, 0), and (300, 400) becomes (128, 255).
TEST_F(LightMapTest, LumelSizeAndColourStepAreKeptInRange) {
    struct Case {
        int size, step, keptSize, keptStep;
    };
    for (const Case& c : {Case{2, -5, 4, 0}, Case{300, 400, 128, 255}, Case{16, 10, 16, 10}}) {
        BuildLightMaps(c.size, c.step, nullptr);
        EXPECT_EQ(GetLightMapper().LumelSize(), c.keptSize);
        EXPECT_EQ(GetLightMapper().ColourStep(), c.keptStep);
    }
}

// Object 2 has two frames with a mesh each, so the three entries are the cube's mesh, object 2's
// root and its limb 1. The repeats, limb 5, and the object numbers 3, 99 and -4 add nothing and
// raise no error.
TEST_F(LightMapTest, EachMeshIsListedOnceAndNumbersWithoutObjectsAddNothing) {
    ASSERT_NE(Cube(1, 10), nullptr);
    model::ObjectRecord* two = model::NewObjectWithFrames(2, "two", 2);
    ASSERT_NE(two, nullptr);
    ASSERT_TRUE(model::BuildBoxMesh(true, two->root->mesh, -1, -1, -1, 1, 1, 1, kPositionNormalUv, 0xFFFFFFFFu));
    ASSERT_TRUE(model::BuildBoxMesh(true, two->root->child->mesh, -1, -1, -1, 1, 1, 1, kPositionNormalUv, 0xFFFFFFFFu));
    ASSERT_TRUE(vantor::objects::object::FinishNewObject(2, 1));
    AddLightMapObject(1);
    AddLightMapObject(1);
    AddLightMapObject(2);
    AddLightMapLimb(2, 1);
    AddLightMapLimb(2, 5);
    AddLightMapLimb(3, 0);
    AddLightMapObject(99);
    AddLightMapObject(-4);
    EXPECT_EQ(GetLightMapper().Entries().size(), 3u);
    EXPECT_EQ(Error(), 0);
    // The build uses up the list, so a mesh must be added again before another build will light
    // it.
    BuildLightMaps(4, 0, nullptr);
    EXPECT_TRUE(GetLightMapper().Entries().empty());
}

// Brightness is applied when a light is stored: 50 gives factor 0.5, and the colours 100, 50, 20
// are kept as 50, 25, 10.
TEST_F(LightMapTest, LightsAreKeptAcrossBuildsUntilCleared) {
    AddLightMapLight(1, 2, 3, 40, 100, 50, 20, 50, 1);
    AddLightMapLight(0, 0, 0, 10, 1, 1, 1, 100, 257);  // the flag's low byte is 1
    // A flag of 2 does not count as set: shadows are on only when the low byte is exactly 1.
    AddLightMapLight(0, 0, 0, 10, 1, 1, 1, 100, 2);
    BuildLightMaps(4, 0, nullptr);
    const auto& lights = GetLightMapper().Lights();
    ASSERT_EQ(lights.size(), 3u);
    EXPECT_FLOAT_EQ(lights[0].factor, 0.5f);
    EXPECT_FLOAT_EQ(lights[0].red, 50);
    EXPECT_FLOAT_EQ(lights[0].green, 25);
    EXPECT_FLOAT_EQ(lights[0].blue, 10);
    EXPECT_EQ(lights[0].castShadows, 1);
    EXPECT_EQ(lights[1].castShadows, 1);
    EXPECT_EQ(lights[2].castShadows, 0);
    ClearLightMapLights();
    EXPECT_TRUE(GetLightMapper().Lights().empty());
}

// Every step writes the same lastLoadingStep field, so each expectation has to come before the
// next command overwrites it. Adding the static world ends at 10001 when there is none and at
// 10009 once it has been built.
TEST_F(LightMapTest, ProgressCodesMarkTheBuildsSteps) {
    DeleteStaticWorld();
    AddLightMapStaticWorld();
    EXPECT_EQ(GetCoreRecord()->lastLoadingStep, 10001);
    MakeStaticWorld(3000, 3000, 3000);
    BuildRoom();
    AddLightMapStaticWorld();
    EXPECT_EQ(GetCoreRecord()->lastLoadingStep, 10009);
    EXPECT_GT(GetLightMapper().Entries().size(), 0u);
    BuildLightMaps(4, 0, nullptr);
    EXPECT_EQ(GetCoreRecord()->lastLoadingStep, 19002);
}

// The pillar stands straight between the light at (50, 90, 50) and lumel (2, 2) at (50, 10, 50).
// The line from the light to lumel (1, 1) at (0, 10, 0) passes beside it.
TEST_F(LightMapTest, AnOccluderShadowsTheLumelsBehindIt) {
    model::ObjectRecord* pillar = Cube(2000, 20, 50, 30, 50);
    ASSERT_NE(pillar, nullptr);
    // The pillar has to exist before this call, which adds it to the world with shadow mode 3 and
    // then builds the world.
    BuildRoom({{2000, 3}});
    model::ObjectRecord* floor = MakeTriangles(1, FloorTriangle(10));
    ASSERT_NE(floor, nullptr);
    AddLightMapObject(1);
    AddLightMapLight(50, 90, 50, 200, 255, 255, 255, 100, 1);
    BuildLightMaps(4, 0, nullptr);
    const Lumels& shadowed = Caught(floor->root->mesh);
    EXPECT_EQ(shadowed.At(0, 2, 2), Argb(0, 0, 0));
    EXPECT_NE(shadowed.At(0, 1, 1), Argb(0, 0, 0));
    EXPECT_EQ(shadowed.flags[0], 1);
    // The same light not casting shadows lights the lumel under the pillar.
    ClearLightMapLights();
    AddLightMapLight(50, 90, 50, 200, 255, 255, 255, 100, 0);
    // A second floor at the same place gives this build a mesh of its own, so its lumels are
    // caught under another key and the floor lit before plays no part.
    ASSERT_NE(MakeTriangles(2, FloorTriangle(10)), nullptr);
    AddLightMapObject(2);
    BuildLightMaps(4, 0, nullptr);
    const Lumels& lit = Caught(model::FindObjectRecord(2)->root->mesh);
    EXPECT_NE(lit.At(0, 2, 2), Argb(0, 0, 0));
    EXPECT_EQ(lit.flags[0], 0);
}

TEST_F(LightMapTest, ALitMeshDrawsThePageAddedAndItsOwnTextureMultiplied) {
    BuildRoom();
    model::ObjectRecord* r = MakeTriangles(1, FloorTriangle(10));
    ASSERT_NE(r, nullptr);
    MeshRecord* m = r->root->mesh;
    m->textures[0].name = "own.png";
    m->textures[0].image = 7;
    // A marker: slot 0 still holds this 3 after the page has taken it over, while its name is
    // emptied and its image set to -1. The mesh's own name and image move to slot 1.
    m->textures[0].further1 = 3;
    AddLightMapObject(1);
    AddLightMapLight(50, 60, 50, 100, 201, 101, 51, 100, 0);
    BuildLightMaps(8, 0, nullptr);
    // The format gains a second texture coordinate set, so a vertex grows from 32 to 40 bytes.
    EXPECT_EQ(m->fvf, 0x212u);
    EXPECT_EQ(m->stride, 40);
    ASSERT_EQ(m->textures.size(), 2u);
    const model::TextureSlot& page = m->textures[0];
    EXPECT_EQ(page.stage, 0);
    EXPECT_EQ(page.image, -1);
    ASSERT_EQ(GetLightMapper().Pages().size(), 1u);
    EXPECT_EQ(page.texture, GetLightMapper().Pages()[0].Get());
    // Operation 7 on the page's slot is the add of the test's name, and 4 on the mesh's own slot
    // is the multiply.
    EXPECT_EQ(page.colourOperation, 7);
    EXPECT_EQ(page.colourArgument1, 2);
    EXPECT_EQ(page.colourArgument2, 0);
    EXPECT_EQ(page.addressU, 3);
    EXPECT_EQ(page.addressV, 3);
    EXPECT_EQ(page.magnification, 2);
    EXPECT_EQ(page.minification, 2);
    EXPECT_EQ(page.mipFilter, 0);
    EXPECT_EQ(page.coordinateMode, 11);
    EXPECT_EQ(page.further1, 3);
    EXPECT_TRUE(page.name.empty());
    const model::TextureSlot& own = m->textures[1];
    EXPECT_EQ(own.name, "own.png");
    EXPECT_EQ(own.image, 7);
    EXPECT_EQ(own.stage, 1);
    EXPECT_EQ(own.colourOperation, 4);
    EXPECT_EQ(own.colourArgument1, 2);
    EXPECT_EQ(own.colourArgument2, 1);
    EXPECT_EQ(own.coordinateMode, 10);
    // The first cell: its face coordinates one lumel in from each edge of the 8 x 8 cell.
    auto setOne = [&](int v) {
        // The second coordinate set starts at byte 32, after position (12), normal (12) and the
        // first set (8).
        float uv[2];
        std::memcpy(uv, m->vertexData.data() + std::size_t(v) * 40 + 32, sizeof uv);
        return std::pair<float, float>(uv[0], uv[1]);
    };
    // Vertices 0, 1 and 2 are the corners (0, 0), (0, 100) and (100, 0) in x and z. On a page 512
    // wide they map to lumels 1 and 7 of the cell, which leaves a border lumel around the face.
    EXPECT_FLOAT_EQ(setOne(0).first, 1.0f / 512);
    EXPECT_FLOAT_EQ(setOne(0).second, 1.0f / 512);
    EXPECT_FLOAT_EQ(setOne(2).first, 7.0f / 512);
    EXPECT_FLOAT_EQ(setOne(1).second, 7.0f / 512);
    EXPECT_EQ(m->verticesChanged, 1);
    StepFrame();
    EXPECT_EQ(Error(), 0);
}

TEST_F(LightMapTest, ALitFloorIsDrawnFromItsPage) {
    BuildRoom();
    // A floor over the whole room, facing up, in white: lit (with no light reaching it) its
    // vertex colour is black, so what shows is the page.
    model::ObjectRecord* floor = MakeTriangles(
        1, {{-100, 1, -100}, {-100, 1, 100}, {100, 1, -100}, {100, 1, -100}, {-100, 1, 100}, {100, 1, 100}});
    ASSERT_NE(floor, nullptr);
    MakeImage(1, 0xFFFFFFFFu, 0xFFFFFFFFu, 8);
    Textured(floor, 1);
    floor->root->mesh->lighting = 1;
    // The radius reaches the nearest corner (115 away): a face is lit only by lights in reach
    // of one of its corners.
    AddLightMapLight(-30, 60, -30, 120, 255, 255, 255, 100, 0);
    AddLightMapObject(1);
    BuildLightMaps(16, 0, nullptr);
    ASSERT_EQ(floor->root->mesh->textures[0].coordinateMode, 11);
    PositionCamera(0, 0, 95, 0);
    SetCameraAngles(0, 90, 0, 0);
    SetCameraRange(0, 1, 1000);
    const auto f = Frame();
    // Projects a point on the floor to its pixel, with y flipped because rows count downwards. A
    // point outside the frame returns 0, which would pass for black, so the check inside must fail
    // the test itself.
    const auto at = [&](float worldX, float worldZ) {
        const vantor::camera::CameraRecord* c = vantor::camera::GetCameraPointer(0);
        const D3DXMATRIX vp = c->view * c->projection;
        D3DXVECTOR3 ndc, p(worldX, 1, worldZ);
        D3DXVec3TransformCoord(&ndc, &p, &vp);
        const int x = int((ndc.x + 1) * 0.5f * float(f.width)), y = int((1 - ndc.y) * 0.5f * float(f.height));
        EXPECT_TRUE(x >= 0 && y >= 0 && x < f.width && y < f.height) << x << ", " << y << " outside the frame";
        return x >= 0 && y >= 0 && x < f.width && y < f.height ? f.At(x, y) : 0u;
    };
    // Under the light the lumels saturate (59 away: 0.51 x 2). (35, 30) lies on the other
    // triangle, none of whose corners the light reaches (159 away): it stays black.
    const std::uint32_t under = at(-30, -30), corner = at(35, 30);
    EXPECT_GT(under & 0xFF, 230u) << std::hex << under;
    EXPECT_LT(corner & 0xFF, 8u) << std::hex << corner;
    EXPECT_EQ(Error(), 0);
}

// Two equal spheres, numbered 1 and 6 after their thread counts, are lit by the same two
// shadow-casting lights. Vertex bytes, lumels and flags must match exactly.
TEST_F(LightMapTest, ManyCoresGiveTheResultsOfOne) {
    model::ObjectRecord* pillar = Cube(2000, 20, -20, 75, -14);
    ASSERT_NE(pillar, nullptr);
    BuildRoom({{2000, 3}});
    std::vector<std::vector<std::uint8_t>> vertices;
    std::vector<Lumels> lumels;
    for (int threads : {1, 6}) {
        const int object = threads;
        model::ObjectRecord* r = Sphere(object, 50, 30, 50, 30);
        ASSERT_NE(r, nullptr);
        // Enough faces that the work can be split; a mesh of two would keep to one thread.
        ASSERT_GE(r->root->mesh->indexCount / 3, 400);
        ClearLightMapLights();
        AddLightMapLight(-50, 90, -40, 300, 255, 200, 150, 100, 1);
        AddLightMapLight(40, 70, -40, 200, 100, 150, 255, 100, 1);
        GetLightMapper().SetThreadCount(threads);
        AddLightMapObject(object);
        BuildLightMaps(8, 0, nullptr);
        vertices.push_back(r->root->mesh->vertexData);
        lumels.push_back(Caught(r->root->mesh));
    }
    EXPECT_EQ(vertices[0], vertices[1]);
    EXPECT_EQ(lumels[0].blocks, lumels[1].blocks);
    EXPECT_EQ(lumels[0].flags, lumels[1].flags);
    // At least one face must carry the flag, or the comparison would never have covered shadowed
    // faces.
    EXPECT_NE(std::count(lumels[0].flags.begin(), lumels[0].flags.end(), 1), 0);
}

}  // namespace
}  // namespace lightmap_test
