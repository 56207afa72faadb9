// Light-map builds of a 5 x 5 cell room whose floors are 5,000 faces (a 10 x 10 quad grid a
// cell), with four pillars that occlude (48 faces more), lit by four shadow-casting lights, at
// lumel size 16. BM_LightMapBuild/1 lights the faces on one core, /0 on every core the
// process may use; "seconds" is the build time, "faces" the faces lit, "pages" the pages made
// by the build, "threads" the workers. BM_LightMapSmallMeshes lights 5,000 faces in objects
// of two faces each the same way.
#include <benchmark/benchmark.h>

#include "objects/lightmap/light_mapper.h"
#include "objects/model/builders.h"
#include "objects/model/mesh_data.h"
#include "objects/model/tables.h"
#include "objects/object/object_commands.h"
#include "objects/object/object_library.h"
#include "objects/object/object_lightmap_commands.h"
#include "objects/world/static_world.h"
#include "tests/support/engine_fixture.h"

namespace {

namespace model = vantor::objects::model;
using vantor::objects::lightmap::GetLightMapper;

constexpr int kCells = 5;
constexpr int kQuads = 10;  // a side of a cell's floor grid
constexpr int kFirstObject = 60000;

// A cell's floor: kQuads x kQuads quads facing up, as one indexed mesh.
bool FillFloor(model::MeshRecord* m, float x0, float z0) {
    constexpr int side = kQuads + 1;
    if (!model::SetupMesh(m, 0x112, side * side, kQuads * kQuads * 6)) return false;
    const float step = 100.0f / kQuads;
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j)
            model::WriteMeshVertex(m, i * side + j, x0 + step * float(i), 0, z0 + step * float(j), 0, 1, 0, 0xFFFFFFFFu,
                                   float(i) / kQuads, float(j) / kQuads);
    std::size_t k = 0;
    for (int i = 0; i < kQuads; ++i)
        for (int j = 0; j < kQuads; ++j) {
            const std::uint32_t a = std::uint32_t(i * side + j), b = a + 1, c = a + side, d = c + 1;
            for (std::uint32_t v : {a, b, c, c, b, d}) m->indexData[k++] = v;
        }
    m->drawVertexCount = side * side;
    m->drawPrimitiveCount = kQuads * kQuads * 2;
    m->textures.assign(1, model::TextureSlot{});
    m->textureCount = 1;
    model::ComputeMeshBounds(m);
    return true;
}

bool MakeRoom() {
    static int made = -1;
    if (made >= 0) return made == 1;
    made = 0;
    if (vantor::testing::StartHeadlessEngineOnce() != 0) return false;
    vantor::objects::object::DestroyAllObjects();
    MakeStaticWorld(3000, 3000, 3000);
    int object = kFirstObject;
    for (int c = 0; c < kCells; ++c)
        for (int r = 0; r < kCells; ++r) {
            model::ObjectRecord* o = model::NewObject(object, "floor");
            if (!o || !FillFloor(o->root->mesh, 100.0f * float(c) - 100, 100.0f * float(r) - 100)) return false;
            vantor::objects::object::FinishNewObject(object, 1);
            AddStaticObject(object, 0, 0, 0, 2);
            DeleteObject(object++);
        }
    for (const D3DXVECTOR3 p :
         {D3DXVECTOR3(50, 30, 50), D3DXVECTOR3(250, 30, 50), D3DXVECTOR3(50, 30, 250), D3DXVECTOR3(250, 30, 250)}) {
        model::ObjectRecord* o = model::NewObject(object, "pillar");
        if (!o || !model::BuildBoxMesh(true, o->root->mesh, -10, -30, -10, 10, 30, 10, 0x112, 0xFFFFFFFFu))
            return false;
        vantor::objects::object::FinishNewObject(object, 10);
        PositionObject(object, p.x, p.y, p.z);
        AddStaticObject(object, 0, 0, 3, 0);
        DeleteObject(object++);
    }
    if (BuildStaticWorld() != 1) return false;
    ClearLightMapLights();
    AddLightMapLight(0, 80, 0, 250, 255, 230, 200, 100, 1);
    AddLightMapLight(300, 80, 0, 250, 200, 230, 255, 100, 1);
    AddLightMapLight(0, 80, 300, 250, 255, 200, 160, 100, 1);
    AddLightMapLight(300, 80, 300, 250, 180, 255, 180, 100, 1);
    made = 1;
    return true;
}

void BM_LightMapBuild(benchmark::State& state) {
    if (!MakeRoom()) {
        state.SkipWithError("no room");
        return;
    }
    GetLightMapper().SetThreadCount(int(state.range(0)));
    double faces = 0, pages = 0;
    for (auto _ : state) {
        AddLightMapStaticWorld();
        faces = 0;
        for (const auto& entry : GetLightMapper().Entries()) faces += entry.mesh->drawPrimitiveCount;
        const std::size_t before = GetLightMapper().Pages().size();
        BuildLightMaps(16, 0, nullptr);
        pages = double(GetLightMapper().Pages().size() - before);
    }
    state.counters["seconds"] = benchmark::Counter(double(state.iterations()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["faces"] = faces;
    state.counters["pages"] = pages;
    state.counters["threads"] = GetLightMapper().ThreadCount();
    GetLightMapper().SetThreadCount(0);
}
BENCHMARK(BM_LightMapBuild)->Arg(1)->Arg(0)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(2);

// The same room and lights over 2,500 small objects of two faces each (5,000 faces), a square
// of 8 units on a 10-unit grid just above the floors: /1 on one core, /0 on every core.
constexpr int kSmallObjects = 2500, kFirstSmall = 70000;

bool MakeSmallObjects() {
    static int made = -1;
    if (made >= 0) return made == 1;
    made = 0;
    if (!MakeRoom()) return false;
    for (int i = 0; i < kSmallObjects; ++i) {
        model::ObjectRecord* o = model::NewObject(kFirstSmall + i, "tile");
        if (!o || !model::SetupMesh(o->root->mesh, 0x112, 4, 6)) return false;
        model::MeshRecord* m = o->root->mesh;
        const float x = -95 + 10 * float(i % 50), z = -95 + 10 * float(i / 50);
        for (int c = 0; c < 4; ++c)
            model::WriteMeshVertex(m, c, x + 8 * float(c & 1), 1, z + 8 * float(c >> 1), 0, 1, 0, 0xFFFFFFFFu,
                                   float(c & 1), float(c >> 1));
        const std::uint32_t indices[6] = {0, 2, 1, 1, 2, 3};
        std::copy(indices, indices + 6, m->indexData.begin());
        m->drawVertexCount = 4;
        m->drawPrimitiveCount = 2;
        m->textures.assign(1, model::TextureSlot{});
        m->textureCount = 1;
        model::ComputeMeshBounds(m);
        vantor::objects::object::FinishNewObject(kFirstSmall + i, 1);
    }
    made = 1;
    return true;
}

void BM_LightMapSmallMeshes(benchmark::State& state) {
    if (!MakeSmallObjects()) {
        state.SkipWithError("no objects");
        return;
    }
    GetLightMapper().SetThreadCount(int(state.range(0)));
    double faces = 0;
    for (auto _ : state) {
        for (int i = 0; i < kSmallObjects; ++i) AddLightMapObject(kFirstSmall + i);
        faces = 0;
        for (const auto& entry : GetLightMapper().Entries()) faces += entry.mesh->drawPrimitiveCount;
        BuildLightMaps(16, 0, nullptr);
    }
    state.counters["seconds"] = benchmark::Counter(double(state.iterations()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["faces"] = faces;
    state.counters["threads"] = GetLightMapper().LastWorkerCount();
    GetLightMapper().SetThreadCount(0);
}
BENCHMARK(BM_LightMapSmallMeshes)->Arg(1)->Arg(0)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(2);

}  // namespace
