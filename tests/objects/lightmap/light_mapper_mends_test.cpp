// Where the build keeps what it was given: a mesh it cannot convert, a mesh built twice, the
// retry each mesh is owed, and an instance's source.
#include <map>

#include "tests/objects/lightmap/lightmap_test_support.h"

namespace lightmap_test {
namespace {

TEST_F(LightMapTest, AMeshThatCannotBeConvertedIsLeftAsItWas) {
    // Past 65,535 vertices no D3DX mesh is made, so the mesh keeps its 32-byte vertices.
    constexpr int kFaces = 21846;
    std::vector<D3DXVECTOR3> corners;
    corners.reserve(3 * kFaces);
    for (int f = 0; f < kFaces; ++f)
        for (const D3DXVECTOR3& p : FloorTriangle(float(f % 50)))
            corners.push_back({p.x * 0.01f + float(f % 100), p.y, p.z * 0.01f});
    model::ObjectRecord* r = MakeTriangles(1, corners);
    ASSERT_NE(r, nullptr);
    model::MeshRecord* m = r->root->mesh;
    ASSERT_EQ(m->vertexCount, 3 * kFaces);
    const std::vector<std::uint8_t> before = m->vertexData;
    AddLightMapObject(1);
    BuildLightMaps(4, 0, nullptr);
    EXPECT_EQ(m->fvf, kPositionNormalUv);
    EXPECT_EQ(m->stride, 32);
    EXPECT_EQ(m->textures.size(), 1u);
    EXPECT_EQ(m->textures[0].image, 0);
    EXPECT_EQ(CaughtCount(), 0u);
    ASSERT_EQ(m->vertexData.size(), before.size());
    // Normals may be regenerated; positions and texture coordinates stay.
    int changed = 0;
    for (int v = 0; v < m->vertexCount; ++v) {
        const std::size_t at = std::size_t(v) * 32;
        if (std::memcmp(m->vertexData.data() + at, before.data() + at, 12) != 0 ||
            std::memcmp(m->vertexData.data() + at + 24, before.data() + at + 24, 8) != 0)
            ++changed;
    }
    EXPECT_EQ(changed, 0);
}

TEST_F(LightMapTest, BuildingAMeshAgainKeepsItsOwnTexture) {
    BuildRoom();
    model::ObjectRecord* r = MakeTriangles(1, FloorTriangle(10));
    ASSERT_NE(r, nullptr);
    model::MeshRecord* m = r->root->mesh;
    m->textures[0].name = "own.png";
    m->textures[0].image = 7;
    AddLightMapLight(50, 60, 50, 100, 201, 101, 51, 100, 0);
    for (int build = 0; build < 2; ++build) {
        AddLightMapObject(1);
        BuildLightMaps(8, 0, nullptr);
        ASSERT_EQ(m->textures.size(), 2u);
        EXPECT_EQ(m->textures[0].texture, GetLightMapper().Pages().back().Get()) << build;
        EXPECT_EQ(m->textures[0].coordinateMode, 11) << build;
        EXPECT_EQ(m->textures[1].name, "own.png") << build;
        EXPECT_EQ(m->textures[1].image, 7) << build;
        EXPECT_EQ(m->textures[1].stage, 1) << build;
        EXPECT_EQ(m->textures[1].coordinateMode, 10) << build;
    }
    EXPECT_EQ(GetLightMapper().Pages().size(), 2u);
}

TEST_F(LightMapTest, EveryMeshThatFillsThePageIsTriedOnceMoreOnAFreshPage) {
    BuildRoom();
    // 20 faces lit differently, at lumel size 128 (16 cells a page): too many for any page.
    std::vector<D3DXVECTOR3> corners;
    for (int i = 0; i < 20; ++i)
        for (const D3DXVECTOR3& p : FloorTriangle(float(i)))
            corners.push_back({-90 + 9 * float(i) + p.x * 0.08f, p.y, p.z * 0.5f});
    ASSERT_NE(MakeTriangles(1, corners), nullptr);
    ASSERT_NE(MakeTriangles(2, corners), nullptr);
    std::map<const model::MeshRecord*, int> lit;
    vantor::testing::SetLumelObserver([&](const model::MeshRecord* mesh, int, const std::vector<std::uint32_t>&,
                                          const std::vector<std::uint8_t>&) { ++lit[mesh]; });
    AddLightMapObject(1);
    AddLightMapObject(2);
    AddLightMapLight(0, 60, 0, 150, 250, 180, 90, 100, 0);
    BuildLightMaps(128, 0, nullptr);
    EXPECT_EQ(lit[model::FindObjectRecord(1)->root->mesh], 2);
    EXPECT_EQ(lit[model::FindObjectRecord(2)->root->mesh], 2);
    // Neither fitted: their slots are as they were.
    EXPECT_EQ(model::FindObjectRecord(2)->root->mesh->textures.size(), 1u);
}

TEST_F(LightMapTest, AnInstanceIsLitWhereItStandsAndItsSourceStaysPut) {
    BuildRoom();
    model::ObjectRecord* source = MakeTriangles(1, FloorTriangle(10));
    ASSERT_NE(source, nullptr);
    InstanceObject(2, 1);
    PositionObject(2, -100, 0, -100);
    AddLightMapObject(2);
    AddLightMapLight(-50, 60, -50, 100, 201, 101, 51, 100, 0);
    BuildLightMaps(4, 0, nullptr);
    EXPECT_EQ(source->transform.position, D3DXVECTOR3(0, 0, 0));
    const Lumels& l = Caught(source->root->mesh);
    ASSERT_EQ(l.size, 4);
    EXPECT_EQ(l.At(0, 2, 2), Argb(201, 101, 51));
    // The shared mesh keeps its vertices in the source's space.
    EXPECT_EQ(model::VertexPosition(*source->root->mesh, 0), D3DXVECTOR3(0, 10, 0));
    EXPECT_EQ(Error(), 0);
}

}  // namespace
}  // namespace lightmap_test

namespace lightmap_test {
namespace {

// A level of many two-face meshes: the faces of all of them share the threads (one mesh's two
// faces alone would keep one thread), and the lumels are those one thread gives.
TEST_F(LightMapTest, SmallMeshesShareTheThreads) {
    BuildRoom();
    constexpr int kMeshes = 120;
    std::vector<std::vector<Lumels>> results;
    for (int threads : {1, 6}) {
        for (int m = 0; m < kMeshes; ++m) {
            const float x = float(m % 12) * 8, z = float(m / 12) * 8;
            ASSERT_NE(MakeTriangles(
                          100 + m,
                          {{x, 1, z}, {x, 1, z + 7}, {x + 7, 1, z}, {x + 7, 1, z}, {x, 1, z + 7}, {x + 7, 1, z + 7}}),
                      nullptr);
        }
        ClearLightMapLights();
        AddLightMapLight(40, 60, 40, 150, 255, 200, 150, 100, 0);
        GetLightMapper().SetThreadCount(threads);
        for (int m = 0; m < kMeshes; ++m) AddLightMapObject(100 + m);
        ForgetCaught();
        BuildLightMaps(8, 0, nullptr);
        EXPECT_EQ(GetLightMapper().LastWorkerCount(), threads);
        std::vector<Lumels> lumels;
        for (int m = 0; m < kMeshes; ++m) lumels.push_back(Caught(model::FindObjectRecord(100 + m)->root->mesh));
        results.push_back(lumels);
        for (int m = 0; m < kMeshes; ++m) DeleteObject(100 + m);
    }
    GetLightMapper().SetThreadCount(0);
    for (int m = 0; m < kMeshes; ++m) {
        EXPECT_EQ(results[0][std::size_t(m)].blocks, results[1][std::size_t(m)].blocks) << m;
        EXPECT_FALSE(results[0][std::size_t(m)].blocks.empty()) << m;
    }
}

}  // namespace
}  // namespace lightmap_test
