// Particles updated and drawn per frame (clear, scene, present at 640 x 480): emitters
// holding about 10,000 and 100,000 point particles in all (2,048 each, the most one emitter
// keeps), through the library's pass and through the plainest direct code doing the same
// work (one loop over a flat array with the same paths and trails, written into one dynamic
// buffer and drawn with one call); and a snowstorm of 10,000 flakes both ways (one quad a
// draw call through the library, one triangle list directly), and the making of snowstorms.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/startup.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3dx/d3dx_math.h"
#include "runtime/display/display_library.h"
#include "runtime/support/maths_commands.h"
#include "scene/particles/particle_commands.h"
#include "scene/particles/particle_library.h"
#include "tests/benchmarks/scene/scene_frames.h"
#include "tests/support/engine_fixture.h"

namespace {

using vantor::particles::ChannelByte;
using vantor::particles::PointVertex;
using vantor::particles::TrailPoints;

constexpr int kPerEmitter = 2048;

IDirect3DDevice9* Started() {
    static bool started = false;
    if (!started) {
        started = true;
        vantor::testing::StartHeadlessEngine();
    }
    return GetD3DDevice();
}

void LookAtFountains(IDirect3DDevice9* d) {
    D3DXMATRIX view, projection;
    D3DXVECTOR3 eye(0, 20, -60), at(0, 5, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 4, 640.0f / 480.0f, 1, 1000);
    d->SetTransform(D3DTS_VIEW, &view);
    d->SetTransform(D3DTS_PROJECTION, &projection);
}

using vantor::benchmarks::SceneFrames;

void ClearSystems() {
    for (int n = 1; n <= 100; ++n) RemoveParticles(n);
}

// Emitters in a row, each filled to its maximum in the first step and refilled as they fade
// (no gravity, no floor, so the count stays put).
bool MakeFountains(int emitters) {
    IDirect3DDevice9* d = Started();
    if (!d) return false;
    ClearSystems();
    SeedRandom(1);
    for (int n = 1; n <= emitters; ++n) {
        CreateParticles(n, 0, 1024, 0.5f);
        PositionParticles(n, static_cast<float>(n % 10) * 4 - 20, 0, static_cast<float>(n / 10) * 4);
        SetParticleGravity(n, 0);
        SetParticleFloorBounce(n, 0);
        SetParticleEmissionRate(n, kPerEmitter);
        SetParticleColor(n, 255, 160, 40);
    }
    LookAtFountains(d);
    return ParticlesExist(emitters) == 1;
}

void Emitters(benchmark::State& state) {
    const int emitters = static_cast<int>(state.range(0));
    if (!MakeFountains(emitters)) return state.SkipWithError("no device");
    SceneFrames(state, [](IDirect3DDevice9*) { vantor::particles::UpdateParticles(); });
    state.counters["particles"] = static_cast<double>(emitters) * kPerEmitter;
}

// The same particles as one flat array: the same paths, fades, rebirths and trails.
struct FlatParticle {
    D3DXVECTOR3 start, velocity, position, startVelocity;
    float birth, fade;
};

void EmittersDirect(benchmark::State& state) {
    const int emitters = static_cast<int>(state.range(0));
    if (!MakeFountains(emitters)) return state.SkipWithError("no device");
    const size_t count = static_cast<size_t>(emitters) * kPerEmitter;
    std::vector<FlatParticle> particles(count);
    std::vector<D3DXMATRIX> worlds;
    for (int n = 1; n <= emitters; ++n) worlds.push_back(vantor::particles::FindParticleRecord(n)->transform.world);
    auto launch = [](FlatParticle& p, float time) {
        const float theta = vantor::support::DrawRandom() / 32767.0f * 2 * 3.14159265f;
        const float phi = vantor::support::DrawRandom() / 32767.0f * 3.14159265f / 4;
        const float lift = vantor::support::DrawRandom() / 32767.0f;
        p.startVelocity = {std::cos(theta) * std::sin(phi) * 2.5f, std::cos(phi) * lift * 4,
                           std::sin(theta) * std::sin(phi) * 2.5f};
        p.start = {0, 0, 0};
        p.position = p.start;
        p.velocity = p.startVelocity;
        p.birth = time;
        p.fade = 1;
    };
    float time = 0.00503f;
    for (FlatParticle& p : particles) launch(p, time);
    // Trails are written to memory first, then copied into a buffer locked for just them.
    std::vector<PointVertex> staged(count * 8);
    IDirect3DDevice9* device = GetD3DDevice();
    IDirect3DVertexBuffer9* buffer = nullptr;
    device->CreateVertexBuffer(static_cast<UINT>(staged.size() * sizeof(PointVertex)),
                               D3DUSAGE_DYNAMIC | D3DUSAGE_POINTS | D3DUSAGE_WRITEONLY,
                               vantor::particles::kPointVertexFormat, D3DPOOL_DEFAULT, &buffer, nullptr);
    if (!buffer) return state.SkipWithError("no buffer");
    const DWORD colour = 0xFF000000u | ChannelByte(1) << 16 | ChannelByte(160 / 255.0f) << 8 | ChannelByte(40 / 255.0f);
    auto bits = [](float f) {
        DWORD b;
        std::memcpy(&b, &f, sizeof b);
        return b;
    };
    std::vector<UINT> firsts(static_cast<size_t>(emitters) + 1, 0);
    SceneFrames(state, [&](IDirect3DDevice9* d) {
        time += 0.00503f;
        UINT written = 0;
        for (size_t i = 0; i < count; ++i) {
            if (i % kPerEmitter == 0) firsts[i / kPerEmitter] = written;
            FlatParticle& p = particles[i];
            p.fade -= 0.005f * 0.25f;
            if (p.fade <= 0) launch(p, time);
            const float age = time - p.birth;
            p.position = p.start + p.startVelocity * age;
            const int n = TrailPoints(D3DXVec3LengthSq(&p.velocity));
            const D3DXVECTOR3 step = p.velocity * (-0.04f / static_cast<float>(n));
            D3DXVECTOR3 at = p.position;
            for (int k = 0; k < n; ++k, at += step) staged[written++] = {at.x, at.y, at.z, colour};
        }
        firsts[static_cast<size_t>(emitters)] = written;
        void* locked = nullptr;
        if (FAILED(buffer->Lock(0, written * sizeof(PointVertex), &locked, D3DLOCK_DISCARD))) return;
        std::memcpy(locked, staged.data(), written * sizeof(PointVertex));
        buffer->Unlock();
        d->SetRenderState(D3DRS_LIGHTING, FALSE);
        d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
        d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCCOLOR);
        d->SetRenderState(D3DRS_POINTSPRITEENABLE, TRUE);
        d->SetRenderState(D3DRS_POINTSCALEENABLE, TRUE);
        d->SetRenderState(D3DRS_POINTSIZE, bits(0.05f));
        d->SetRenderState(D3DRS_POINTSIZE_MIN, bits(0));
        d->SetRenderState(D3DRS_POINTSIZE_MAX, bits(0.5f));
        d->SetRenderState(D3DRS_POINTSCALE_A, bits(0));
        d->SetRenderState(D3DRS_POINTSCALE_B, bits(0));
        d->SetRenderState(D3DRS_POINTSCALE_C, bits(1));
        d->SetTexture(0, nullptr);
        d->SetFVF(vantor::particles::kPointVertexFormat);
        d->SetStreamSource(0, buffer, 0, sizeof(PointVertex));
        for (int e = 0; e < emitters; ++e) {
            d->SetTransform(D3DTS_WORLD, &worlds[static_cast<size_t>(e)]);
            d->DrawPrimitive(D3DPT_POINTLIST, firsts[static_cast<size_t>(e)],
                             firsts[static_cast<size_t>(e) + 1] - firsts[static_cast<size_t>(e)]);
        }
        d->SetRenderState(D3DRS_POINTSPRITEENABLE, FALSE);
        d->SetRenderState(D3DRS_POINTSCALEENABLE, FALSE);
    });
    buffer->Release();
    state.counters["particles"] = static_cast<double>(count);
}

constexpr int kFlakes = 10000;

bool MakeSnowstorm() {
    IDirect3DDevice9* d = Started();
    if (!d) return false;
    ClearSystems();
    SeedRandom(1);
    CreateSnowstormFalling(1, 0, kFlakes, 0, 5, 10, 40, 20, 40);
    D3DXMATRIX view, projection;
    D3DXVECTOR3 eye(0, 5, -20), at(0, 5, 10), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 4, 640.0f / 480.0f, 1, 1000);
    d->SetTransform(D3DTS_VIEW, &view);
    d->SetTransform(D3DTS_PROJECTION, &projection);
    return ParticlesExist(1) == 1;
}

void Snowstorm(benchmark::State& state) {
    if (!MakeSnowstorm()) return state.SkipWithError("no device");
    SceneFrames(state, [](IDirect3DDevice9*) { vantor::particles::UpdateParticles(); });
}

// The same flakes moved in one loop and drawn as one triangle list.
void SnowstormDirect(benchmark::State& state) {
    if (!MakeSnowstorm()) return state.SkipWithError("no device");
    vantor::particles::ParticleRecord* r = vantor::particles::FindParticleRecord(1);
    vantor::particles::CSnowstorm& storm = *r->snowstorm;
    struct Vertex {
        float x, y, z, u, v;
    };
    std::vector<Vertex> vertices(static_cast<size_t>(kFlakes) * 6);
    SceneFrames(state, [&](IDirect3DDevice9* d) {
        vantor::particles::SnowParticle* flakes = storm.Particles();
        size_t n = 0;
        for (int i = 0; i < storm.Count(); ++i) {
            vantor::particles::SnowParticle& p = flakes[i];
            p.position.x += p.velocity.x * 0.005f;
            p.position.y += p.velocity.y * 0.005f;
            p.position.z += p.velocity.z * 0.005f;
            if (p.position.y <= -5) p.position.y = storm.HalfHeight();
            const float x = p.position.x, y = p.position.y, z = p.position.z, s = p.size;
            const Vertex quad[6] = {{x, y, z, 0, 1},     {x + s, y, z, 0, 0},     {x, y - s, z, 1, 1},
                                    {x + s, y, z, 0, 0}, {x + s, y - s, z, 1, 0}, {x, y - s, z, 1, 1}};
            for (const Vertex& v : quad) vertices[n++] = v;
        }
        d->SetTransform(D3DTS_WORLD, &r->transform.world);
        d->SetRenderState(D3DRS_LIGHTING, FALSE);
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        d->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        d->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
        d->SetTexture(0, nullptr);
        if (n) d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(n / 3), vertices.data(), sizeof(Vertex));
        d->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    });
}

// Making a snowstorm: its pre-run updates it once per flake, so the cost grows with the square
// of the count.
void SnowstormCreation(benchmark::State& state) {
    if (!Started()) return state.SkipWithError("no device");
    ClearSystems();
    const int flakes = static_cast<int>(state.range(0));
    for (auto _ : state) {
        CreateSnowstormFalling(1, 0, flakes, 0, 5, 10, 40, 20, 40);
        RemoveParticles(1);
    }
}

BENCHMARK(Emitters)->Arg(5)->Arg(49)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(EmittersDirect)->Arg(5)->Arg(49)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(Snowstorm)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(SnowstormDirect)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(SnowstormCreation)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
