// Stencil shadows: a frame of 20 turning cubes over a floor at 640 x 480 through the frame
// loop, with every cube a shadow caster (volumes posed on the processor from the shadow light
// each frame, drawn through the stencil and darkened) against the same frame with no caster.
// Each frame is finished (glFinish) before the next. Argument 0: no caster, 1: 20 casters.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "objects/animation/vertex_animation.h"
#include "objects/geometry/shadow_volume.h"
#include "objects/model/builders.h"
#include "objects/model/tables.h"
#include "objects/model/transform.h"
#include "objects/object/object_commands.h"
#include "objects/object/object_library.h"
#include "objects/object/object_limb_commands.h"
#include "objects/render/buffers.h"
#include "objects/render/render_hooks.h"
#include "platform/d3d9/d3d9.h"
#include "runtime/core/core_commands.h"
#include "runtime/display/display_library.h"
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
// (argument 1) from a point light: the volume takes the skinned pose and is extruded every frame.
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

// The pixel centres a triangle list covers on the screen, counted apart from the device (clipped
// to the near plane and the viewport), as the stencil passes rasterize it: every covered pixel
// of every triangle, front or back.
struct Coverage {
    double pixels = 0;
    double tiles = 0;  // 64 x 64 tiles a triangle reaches, summed: a tiled rasterizer bins each
};

Coverage CoveredPixels(const model::MeshRecord& mesh, const D3DXMATRIX& world) {
    IDirect3DDevice9* d = GetD3DDevice();
    D3DXMATRIX view, projection;
    D3DVIEWPORT9 port{};
    if (!d || FAILED(d->GetTransform(D3DTS_VIEW, &view)) || FAILED(d->GetTransform(D3DTS_PROJECTION, &projection)) ||
        FAILED(d->GetViewport(&port)))
        return {-1, -1};
    const D3DXMATRIX all = world * view * projection;
    const std::size_t stride = std::size_t(mesh.stride);
    Coverage covered;
    constexpr int kTile = 64;
    const int tileColumns = int(port.Width + kTile - 1) / kTile;
    std::vector<char> reached(std::size_t(tileColumns) * std::size_t((port.Height + kTile - 1) / kTile));
    // The triangles drawn (a skinned volume's pose uses the first of its indices).
    const std::size_t drawn = std::min(mesh.indexData.size(), std::size_t(std::max(mesh.drawPrimitiveCount, 0)) * 3);
    for (std::size_t t = 0; t + 2 < drawn; t += 3) {
        D3DXVECTOR4 clip[3];
        for (int j = 0; j < 3; ++j) {
            D3DXVECTOR3 p;
            std::memcpy(&p, mesh.vertexData.data() + mesh.indexData[t + std::size_t(j)] * stride, sizeof p);
            D3DXVec3Transform(&clip[j], &p, &all);
        }
        // Clipped to z >= 0 (in front of the near plane), then projected.
        std::vector<D3DXVECTOR2> polygon;
        for (int j = 0; j < 3; ++j) {
            const D3DXVECTOR4 &a = clip[j], &b = clip[(j + 1) % 3];
            auto put = [&](const D3DXVECTOR4& c) {
                polygon.push_back({float(port.X) + (c.x / c.w * 0.5f + 0.5f) * float(port.Width),
                                   float(port.Y) + (0.5f - c.y / c.w * 0.5f) * float(port.Height)});
            };
            if (a.z >= 0) put(a);
            if ((a.z >= 0) != (b.z >= 0)) {
                const float k = a.z / (a.z - b.z);
                put(a + (b - a) * k);
            }
        }
        if (polygon.size() < 3) continue;
        std::fill(reached.begin(), reached.end(), 0);
        float top = polygon[0].y, bottom = polygon[0].y;
        for (const D3DXVECTOR2& v : polygon) top = std::min(top, v.y), bottom = std::max(bottom, v.y);
        const int firstRow = std::max(int(std::ceil(top - 0.5f)), int(port.Y));
        const int endRow = std::min(int(std::ceil(bottom - 0.5f)), int(port.Y + port.Height));
        for (int row = firstRow; row < endRow; ++row) {
            const float y = float(row) + 0.5f;
            float left = 1e30f, right = -1e30f;
            for (std::size_t j = 0; j < polygon.size(); ++j) {
                const D3DXVECTOR2 &a = polygon[j], &b = polygon[(j + 1) % polygon.size()];
                if ((a.y <= y) == (b.y <= y)) continue;
                const float x = a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y);
                left = std::min(left, x), right = std::max(right, x);
            }
            const int from = std::max(int(std::ceil(left - 0.5f)), int(port.X));
            const int to = std::min(int(std::ceil(right - 0.5f)), int(port.X + port.Width));
            if (to <= from) continue;
            covered.pixels += to - from;
            for (int tile = (from - int(port.X)) / kTile; tile <= (to - 1 - int(port.X)) / kTile; ++tile) {
                char& r = reached[std::size_t((row - int(port.Y)) / kTile * tileColumns + tile)];
                covered.tiles += r == 0;
                r = 1;
            }
        }
    }
    return covered;
}

// The last frame's volumes: the pixels their triangles cover and the tiles they reach.
void CountVolumeCoverage(benchmark::State& state) {
    const model::ObjectRecord* r = model::FindObjectRecord(1);
    Coverage all;
    for (model::FrameRecord* f : r->frameList) {
        if (!f || !f->shadowMesh) continue;
        const Coverage c = CoveredPixels(*f->shadowMesh,
                                         vantor::objects::geometry::ShadowVolumePlacement(*f, r->transform.world));
        all.pixels += c.pixels, all.tiles += c.tiles;
    }
    state.counters["volumePixels"] = all.pixels;
    state.counters["volumeTiles"] = all.tiles;
}

void BM_SkinnedCharacterFrame(benchmark::State& state) {
    const bool casting = state.range(0) != 0;
    if (!CharacterScene(casting)) {
        state.SkipWithError("no engine or no Testwuson.X");
        return;
    }
    RunFrames(state, &CharacterFrame);
    if (casting) CountVolumeCoverage(state);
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
    CountVolumeCoverage(state);
}
BENCHMARK(BM_SkinnedCharacterFrameShortVolume)->Unit(benchmark::kMillisecond);

// The processor's share alone, alternating on the same character: skinning its mesh, and
// posing its shadow volume (from the pose the skinned mesh holds, then extruded), alone and
// with the volume's vertices sent to the device as a frame sends them.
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
    state.counters["vertices"] = f->shadowMesh->drawVertexCount;
    state.counters["triangles"] = f->shadowMesh->drawPrimitiveCount;
}
BENCHMARK(BM_ShadowVolumePoseAlone)->Unit(benchmark::kMicrosecond);

void BM_ShadowVolumePoseAndUpload(benchmark::State& state) {
    model::FrameRecord* f = SkinnedCaster();
    if (!f) {
        state.SkipWithError("no skinned caster");
        return;
    }
    const D3DXMATRIX world = model::FindObjectRecord(1)->transform.world;
    vantor::testing::ResetVertexNodeLocks();
    for (auto _ : state) {
        vantor::objects::geometry::UpdateFrameShadowVolume(f, world, D3DXVECTOR3(3, 8, -2), 20.0f);
        if (!vantor::objects::render::UploadMeshDrawnRange(f->shadowMesh)) {
            state.SkipWithError("the volume has no place in a vertex buffer");
            return;
        }
        vantor::objects::render::UnlockVertexBuffers();
    }
    state.counters["vertexBytes"] = double(f->shadowMesh->drawVertexCount) * f->shadowMesh->stride;
    state.counters["sentVertexBytes"] = double(vantor::testing::VertexNodeLockedBytes()) / double(state.iterations());
    state.counters["sentIndexBytes"] = double(f->shadowMesh->drawPrimitiveCount) * 3 * 2;  // 16-bit indices
}
BENCHMARK(BM_ShadowVolumePoseAndUpload)->Unit(benchmark::kMicrosecond);

}  // namespace
