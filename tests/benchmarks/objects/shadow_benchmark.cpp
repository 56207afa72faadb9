// Stencil shadows: a frame of 20 turning cubes over a floor at 640 x 480 through the frame
// loop, with every cube a shadow caster (volumes posed on the processor from the shadow light
// each frame, drawn through the stencil and darkened) against the same frame with no caster.
// Each frame is finished (glFinish) before the next. Argument 0: no caster, 1: 20 casters.
#include <benchmark/benchmark.h>

#include "objects/animation/vertex_animation.h"
#include "objects/geometry/shadow_volume.h"
#include "objects/model/builders.h"
#include "objects/model/tables.h"
#include "objects/model/transform.h"
#include "objects/object/object_commands.h"
#include "objects/object/object_library.h"
#include "objects/object/object_limb_commands.h"
#include "platform/d3d9/d3d9.h"
#include "runtime/core/core_commands.h"
#include "scene/camera/camera_commands.h"
#include "scene/light/light_commands.h"
#include "tests/benchmarks/platform/direct_gl.h"
#include "tests/support/engine_fixture.h"

namespace {

namespace model = vantor::objects::model;

constexpr int kCasters = 20;
constexpr int kFloor = 100;

bool Scene(bool casting) {
    if (vantor::testing::StartHeadlessEngineOnce() != 0) return false;
    vantor::objects::object::DestroyAllObjects();
    DisableCameraAutoPlace();
    PositionCamera(0, 0, 25, -25);
    SetCameraAngles(0, 45, 0, 0);
    SetDirectionalLight(0, 0.3f, -1, 0.2f);
    SetShadowPosition(-1, 30, 40, 10);
    MakeObjectCube(kFloor, 1);
    ScaleObject(kFloor, 6000, 100, 6000);
    PositionObject(kFloor, 0, -0.5f, 0);
    for (int n = 0; n < kCasters; ++n) {
        MakeObjectCube(n + 1, 2);
        PositionObject(n + 1, float(n % 5) * 5 - 10, 2, float(n / 5) * 5 - 7.5f);
        if (casting) SetShadowShadingOn(n + 1);
    }
    return true;
}

void Frame(float t) {
    for (int n = 0; n < kCasters; ++n) RotateObject(n + 1, t * 20, t * 30, 0);
    StepFrame();
    glFinish();
}

// Three frames to warm up, then the timed ones.
void RunFrames(benchmark::State& state, void (*frame)(float)) {
    float t = 0;
    for (int warm = 0; warm < 3; ++warm) frame(t += 0.01f);
    for (auto _ : state) frame(t += 0.01f);
}

void BM_ShadowFrame(benchmark::State& state) {
    const bool casting = state.range(0) != 0;
    if (!Scene(casting)) {
        state.SkipWithError("no engine");
        return;
    }
    RunFrames(state, &Frame);
    state.counters["casters"] = casting ? kCasters : 0;
}
BENCHMARK(BM_ShadowFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A skinned character (Testwuson.X: 37 bones over 3,205 vertices) turning and bent at a
// limb every frame, drawn without a shadow (argument 0) and casting a processor-made volume
// (argument 1) from a point light: the volume is skinned again and extruded every frame.
bool CharacterScene(bool casting, float range = 20) {
    constexpr const char* kWuson = "/usr/share/assimp/models/X/Testwuson.X";
    if (vantor::testing::StartHeadlessEngineOnce() != 0) return false;
    vantor::objects::object::DestroyAllObjects();
    DisableCameraAutoPlace();
    PositionCamera(0, 0, 6, -10);
    SetCameraAngles(0, 20, 0, 0);
    SetDirectionalLight(0, 0.3f, -1, 0.2f);
    SetShadowPosition(-1, 3, 8, -2);
    MakeObjectCube(kFloor, 1);
    ScaleObject(kFloor, 2000, 100, 2000);
    PositionObject(kFloor, 0, -0.5f, 0);
    LoadObject(kWuson, 1);
    const model::ObjectRecord* r = model::FindObjectRecord(1);
    if (!r || r->frameList.size() < 3) return false;
    if (casting) SetShadowShadingOn(1, 0, range, 0);
    return true;
}

void CharacterFrame(float t) {
    RotateObject(1, 0, t * 40, 0);
    RotateLimb(1, 2, t * 90, 0, 0);
    StepFrame();
    glFinish();
}

void BM_SkinnedCharacterFrame(benchmark::State& state) {
    const bool casting = state.range(0) != 0;
    if (!CharacterScene(casting)) {
        state.SkipWithError("no engine or no Testwuson.X");
        return;
    }
    RunFrames(state, &CharacterFrame);
}
BENCHMARK(BM_SkinnedCharacterFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same caster with a volume reaching 2 units instead of 20: the same vertices and
// triangles to pose, upload and draw over far fewer pixels, so the difference from the frame
// above is the rasterizer's filling of the volume.
void BM_SkinnedCharacterFrameShortVolume(benchmark::State& state) {
    if (!CharacterScene(true, 2)) {
        state.SkipWithError("no engine or no Testwuson.X");
        return;
    }
    RunFrames(state, &CharacterFrame);
}
BENCHMARK(BM_SkinnedCharacterFrameShortVolume)->Unit(benchmark::kMillisecond);

// The processor's share alone, alternating on the same character: skinning its mesh, and
// posing its shadow volume (skinned again from its own rest copy, then extruded).
model::FrameRecord* SkinnedCaster() {
    if (!CharacterScene(true)) return nullptr;
    CharacterFrame(0.5f);
    for (model::FrameRecord* f : model::FindObjectRecord(1)->frameList)
        if (f && f->mesh && f->mesh->boneCount > 0 && f->shadowMesh) return f;
    return nullptr;
}

void BM_SkinningAlone(benchmark::State& state) {
    model::FrameRecord* f = SkinnedCaster();
    if (!f) {
        state.SkipWithError("no skinned caster");
        return;
    }
    for (auto _ : state) vantor::objects::animation::SkinMesh(f->mesh);
    state.counters["vertices"] = f->mesh->vertexCount;
}
BENCHMARK(BM_SkinningAlone)->Unit(benchmark::kMicrosecond);

void BM_ShadowVolumePoseAlone(benchmark::State& state) {
    model::FrameRecord* f = SkinnedCaster();
    if (!f) {
        state.SkipWithError("no skinned caster");
        return;
    }
    const D3DXMATRIX world = model::FindObjectRecord(1)->transform.world;
    for (auto _ : state) vantor::objects::geometry::UpdateFrameShadowVolume(f, world, D3DXVECTOR3(3, 8, -2), 20.0f);
    state.counters["vertices"] = f->shadowMesh->vertexCount;
    state.counters["triangles"] = f->shadowMesh->indexCount / 3;
    state.counters["drawn"] = f->shadowMesh->drawPrimitiveCount;
}
BENCHMARK(BM_ShadowVolumePoseAlone)->Unit(benchmark::kMicrosecond);

}  // namespace
