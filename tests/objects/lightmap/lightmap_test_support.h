// Light-map tests: a 2 x 2 room world (x and z from -100 to 100, y 0 to 100) built around
// objects of single triangles, with the lumel blocks of each build caught as they are lit.
#pragma once

#include <map>
#include <vector>

#include "objects/lightmap/light_mapper.h"
#include "objects/lightmap/lightmap_hooks.h"
#include "objects/object/object_lightmap_commands.h"
#include "tests/objects/world/world_test_support.h"

namespace lightmap_test {

namespace model = vantor::objects::model;
using vantor::objects::lightmap::GetLightMapper;
using vantor::objects::lightmap::LightMapper;

constexpr DWORD kPositionNormalUv = 0x112;

struct Lumels {
    int size = 0;
    std::vector<std::uint32_t> blocks;
    std::vector<std::uint8_t> flags;
    std::uint32_t At(int face, int a, int b) const {
        return blocks[std::size_t(face) * std::size_t(size * size) + std::size_t(b * size + a)];
    }
};

// One object of the given triangles (three corners each, unindexed, facing by winding).
inline model::ObjectRecord* MakeTriangles(int object, const std::vector<D3DXVECTOR3>& corners) {
    model::ObjectRecord* r = model::NewObject(object, "triangles");
    if (!r) return nullptr;
    model::MeshRecord* m = r->root->mesh;
    const int count = int(corners.size());
    if (!model::SetupMesh(m, kPositionNormalUv, count, 0)) return nullptr;
    for (int i = 0; i < count; ++i) {
        const D3DXVECTOR3& p = corners[std::size_t(i)];
        model::WriteMeshVertex(m, i, p.x, p.y, p.z, 0, 1, 0, 0xFFFFFFFFu, float(i % 2), float(i % 3 == 2));
    }
    m->drawVertexCount = count;
    m->drawPrimitiveCount = count / 3;
    m->textures.assign(1, model::TextureSlot{});
    m->textureCount = 1;
    model::ComputeMeshBounds(m);
    if (!vantor::objects::object::FinishNewObject(object, 1)) return nullptr;
    return model::FindObjectRecord(object);
}

// The floor triangle the lumel tables are worked out on: corners (0, y, 0), (0, y, 100) and
// (100, y, 0), facing up; its lumel grid of size 4 samples x and z at -50, 0, 50 and 100.
inline std::vector<D3DXVECTOR3> FloorTriangle(float y) { return {{0, y, 0}, {0, y, 100}, {100, y, 0}}; }

class LightMapTest : public world_test::WorldTest {
public:
    void SetUp() override {
        WorldTest::SetUp();
        GetLightMapper().ClearLights();
        GetLightMapper().SetThreadCount(0);
        vantor::testing::SetLumelObserver([this](const model::MeshRecord* mesh, int size,
                                                 const std::vector<std::uint32_t>& blocks,
                                                 const std::vector<std::uint8_t>& flags) {
            caught_[mesh] = Lumels{size, blocks, flags};
        });
    }
    void TearDown() override { vantor::testing::SetLumelObserver(nullptr); }

    // The room, with extra objects added to the world before it is built.
    static void BuildRoom(const std::vector<std::pair<int, int>>& worldObjects = {}) {
        world_test::ModuleLevel room{{"..", ".."}};
        world_test::AddModuleLevel(room);
        for (const auto& [object, shadowMode] : worldObjects)
            ASSERT_EQ(AddStaticObject(object, 0, 0, shadowMode, 0), 1);
        ASSERT_EQ(BuildStaticWorld(), 1);
    }
    const Lumels& Caught(const model::MeshRecord* mesh) { return caught_[mesh]; }
    std::size_t CaughtCount() const { return caught_.size(); }
    void ForgetCaught() { caught_.clear(); }

private:
    std::map<const model::MeshRecord*, Lumels> caught_;
};

inline std::uint32_t Argb(int r, int g, int b) {
    return 0xFF000000u | std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | std::uint32_t(b);
}

}  // namespace lightmap_test
