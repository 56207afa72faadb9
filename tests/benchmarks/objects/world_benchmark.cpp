// The static world on a module level of 20 x 20 cells on two storeys (800 areas): rooms of
// 2 x 2 cells joined by doors, the storeys joined by openings in the floor between them.
// BM_WorldFrameWalkAgainstEveryArea draws frames from a camera in one room, in turn through
// the portal walk and by the simplest direct code doing the same drawing (every world mesh
// once through the render manager's mesh drawing, no walk), each frame finished (glFinish);
// "walkMs" and "everyMs" are the frame times, "ratio" walk over every, "reached" the nodes
// the walk drew. BM_WorldBuild times the build of the level's areas, nodes and portals.
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <chrono>

#include "objects/model/builders.h"
#include "objects/model/mesh_data.h"
#include "objects/model/tables.h"
#include "objects/object/object_commands.h"
#include "objects/object/object_library.h"
#include "objects/render/drawing.h"
#include "objects/render/passes.h"
#include "objects/render/render_manager.h"
#include "objects/world/static_world.h"
#include "platform/d3d9/d3d9.h"
#include "runtime/core/core_commands.h"
#include "runtime/display/display_library.h"
#include "scene/camera/camera_commands.h"
#include "tests/objects/world/world_panels.h"
#include "tests/support/engine_fixture.h"

namespace {

namespace model = vantor::objects::model;
using Clock = std::chrono::steady_clock;
using vantor::objects::world::StaticWorld;

constexpr int kCells = 20;
constexpr int kFirstObject = 50000;

StaticWorld& World() { return *vantor::objects::object::GetStaticWorld(); }

// One unlit quad over low..high (flat on the axis where they are equal), added to the world.
void AddPanel(int& object, D3DXVECTOR3 low, D3DXVECTOR3 high, DWORD colour) {
    world_panels::AddPanelToWorld(object, low, high, colour, 0, 2);
}

bool MakeLevel() {
    if (vantor::testing::StartHeadlessEngineOnce() != 0) return false;
    vantor::objects::object::DestroyAllObjects();
    MakeStaticWorld(3000, 3000, 3000);
    int object = kFirstObject;
    for (int s = 0; s < 2; ++s) {
        const float y0 = 100.0f * float(s), y1 = y0 + 100;
        for (int c = 0; c < kCells; ++c)
            for (int r = 0; r < kCells; ++r) {
                const float x0 = 100.0f * float(c) - 100, z0 = 100.0f * float(r) - 100;
                const DWORD shade = 0xFF404040u + 0x00101010u * DWORD((c + r + s) % 4);
                const bool opening = s == 1 && c % 5 == 2 && r % 5 == 2;
                if (!opening) AddPanel(object, {x0, y0, z0}, {x0 + 100, y0, z0 + 100}, shade);
                if (s == 1) AddPanel(object, {x0, y1, z0}, {x0 + 100, y1, z0 + 100}, shade);
                if (c == 0) AddPanel(object, {x0, y0, z0}, {x0, y1, z0 + 100}, 0xFF6080A0u);
                if (r == 0) AddPanel(object, {x0, y0, z0}, {x0 + 100, y1, z0}, 0xFF6080A0u);
                if (c == kCells - 1 || (c % 2 == 1 && r % 4 != 1))
                    AddPanel(object, {x0 + 100, y0, z0}, {x0 + 100, y1, z0 + 100}, 0xFFA08060u);
                if (r == kCells - 1 || (r % 2 == 1 && c % 4 != 3))
                    AddPanel(object, {x0, y0, z0 + 100}, {x0 + 100, y1, z0 + 100}, 0xFFA08060u);
            }
    }
    return BuildStaticWorld() == 1;
}

void PlaceCamera() {
    DisableCameraAutoPlace();
    PositionCamera(0, 20, 50, 20);
    SetCameraAngles(0, 0, 45, 0);
    SetCameraRange(0, 1, 3000);
}

// What the walk replaces: every world mesh drawn once, as the walk draws each mesh it reaches.
bool DrawEveryArea() {
    vantor::objects::render::SetDefaultRenderStates();
    vantor::objects::render::SetWorldCached(model::IdentityMatrix());
    for (const auto& mesh : World().WorldMeshes()) vantor::objects::render::DrawMesh(mesh.get());
    return true;
}

bool DrawWithWalk() { return World().Render(); }
void DrawShadows() { World().DrawLightShadows(); }

void Frame(IDirect3DDevice9* d) {
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000040, 1.0f, 0);
    d->BeginScene();
    vantor::objects::render::RenderAllObjects();
    d->EndScene();
    glFinish();
}

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void BM_WorldFrameWalkAgainstEveryArea(benchmark::State& state) {
    if (!MakeLevel()) {
        state.SkipWithError("no level");
        return;
    }
    PlaceCamera();
    IDirect3DDevice9* d = GetD3DDevice();
    StepFrame();
    double walk = 0, every = 0;
    int frames = 0;
    for (auto _ : state) {
        vantor::objects::render::SetStaticWorldHooks({DrawWithWalk, nullptr});
        const auto a = Clock::now();
        Frame(d);
        const auto b = Clock::now();
        vantor::objects::render::SetStaticWorldHooks({DrawEveryArea, nullptr});
        Frame(d);
        const auto c = Clock::now();
        walk += Milliseconds(b - a);
        every += Milliseconds(c - b);
        ++frames;
        state.SetIterationTime(std::chrono::duration<double>(b - a).count());
    }
    int reached = 0;
    World().Render();
    for (const auto& node : World().Nodes()) reached += node->visited;
    // The world drawn as the library draws it for whatever runs next.
    vantor::objects::render::SetStaticWorldHooks({DrawWithWalk, DrawShadows});
    state.counters["walkMs"] = walk / frames;
    state.counters["everyMs"] = every / frames;
    state.counters["ratio"] = every > 0 ? walk / every : 0;
    state.counters["reached"] = reached;
    state.counters["nodes"] = double(World().Nodes().size());
    state.counters["areas"] = World().AreaCount();
    state.counters["meshes"] = double(World().WorldMeshes().size());
}
BENCHMARK(BM_WorldFrameWalkAgainstEveryArea)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_WorldBuild(benchmark::State& state) {
    if (!MakeLevel()) {
        state.SkipWithError("no level");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(BuildStaticWorld());
    state.counters["nodes"] = double(World().Nodes().size());
    state.counters["areas"] = World().AreaCount();
}
BENCHMARK(BM_WorldBuild)->Unit(benchmark::kMillisecond);

}  // namespace
