// The first use of each scene change and appearance command through the public commands, in a
// scene of lit textured cubes drawn and presented by the frame function: the command's own time,
// the worst of the frames after it (the frame that follows the command first among them) and the
// programs compiled in each. Run with MESA_SHADER_CACHE_DISABLE=true for a player's first run:
// a program compiled while a frame runs is the stall a player sees. Each change is timed once
// (a second time would find its programs made); the table goes to the standard error, the
// worst frame of all to "worstFrameMs" and the longest command to "worstCommandMs".
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/vantor.h"
#include "platform/d3d9/device_hooks.h"
#include "runtime/core/image_links.h"
#include "tests/support/engine_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFramesAfter = 5;
constexpr int kCubes = 20;

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void MakeImage(int image, DWORD colour) {
    IDirect3DTexture9* t = vantor::core::GetImageLinks().createImage(image, 64, 64);
    D3DLOCKED_RECT locked{};
    if (!t || FAILED(t->LockRect(0, &locked, nullptr, 0))) return;
    for (int y = 0; y < 64; ++y) {
        auto* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch);
        for (int x = 0; x < 64; ++x) row[x] = ((x ^ y) & 8) ? colour : 0x80406080u;
    }
    t->UnlockRect(0);
}

struct Change {
    const char* name;
    std::function<void()> run;
};

// Cube n of the scene: a grid facing the camera.
void MakeSceneCube(int n) {
    MakeObjectCube(n, 1);
    PositionObject(n, float((n - 1) % 5) * 2 - 4, float((n - 1) / 5) * 2 - 3, 0);
    TextureObject(n, 1);
}

void BM_FirstUseOfSceneChanges(benchmark::State& state) {
    if (vantor::testing::StartHeadlessEngineOnce() != 0) return state.SkipWithError("no engine");
    for (int image = 1; image <= 8; ++image) MakeImage(image, 0xFF000000u | DWORD(image * 0x1F2F3F));
    DisableCameraAutoPlace();
    PositionCamera(0, 0, 0, -12);
    SetCameraAngles(0, 0, 0, 0);
    SetDirectionalLight(0, 0.3f, -0.5f, 1);
    for (int n = 1; n <= kCubes; ++n) MakeSceneCube(n);
    InstanceObject(kCubes + 3, 14);
    PositionObject(kCubes + 3, -2, 0, -2);
    // Each appearance command on a cube of its own, so that each meets its states first.
    const std::vector<Change> changes = {
        {"fog on", [] { FogOn(); }},
        {"fog off", [] { FogOff(); }},
        {"second light (point)",
         [] {
             CreateLight(1);
             SetPointLight(1, 0, 3, -4);
         }},
        {"third light (point)",
         [] {
             CreateLight(2);
             SetPointLight(2, 3, 0, -4);
         }},
        {"fog on with three lights", [] { FogOn(); }},
        {"fog off again", [] { FogOff(); }},
        {"hide two lights",
         [] {
             HideLight(1);
             HideLight(2);
         }},
        {"hide every light", [] { HideLight(0); }},
        {"show the lights",
         [] {
             ShowLight(0);
             ShowLight(1);
             ShowLight(2);
         }},
        {"SetObjectAlpha on an instance", [] { SetObjectAlpha(kCubes + 3, 50); }},
        {"SetObjectAlpha", [] { SetObjectAlpha(1, 50); }},
        {"SetObjectSpecular", [] { SetObjectSpecular(2, 0xFFFFFFFFu); }},
        {"SetObjectTransparency 1", [] { SetObjectTransparency(3, 1); }},
        {"SetObjectTransparency 2", [] { SetObjectTransparency(4, 2); }},
        {"SetObjectTransparency 3", [] { SetObjectTransparency(5, 3); }},
        {"SetObjectTransparency 4", [] { SetObjectTransparency(6, 4); }},
        {"SetObjectTransparency 5", [] { SetObjectTransparency(7, 5); }},
        {"SetObjectTransparency 6", [] { SetObjectTransparency(8, 6); }},
        {"SetLightMappingOn", [] { SetLightMappingOn(9, 2); }},
        {"SetDetailMappingOn", [] { SetDetailMappingOn(10, 3); }},
        {"SetCubeMappingOn", [] { SetCubeMappingOn(11, 1, 2, 3, 4, 5, 6); }},
        {"SetSphereMappingOn", [] { SetSphereMappingOn(12, 4); }},
        {"GhostObjectOn", [] { GhostObjectOn(13); }},
        {"new primitive: sphere",
         [] {
             MakeObjectSphere(kCubes + 1, 1);
             PositionObject(kCubes + 1, 0, 0, -2);
         }},
        {"new primitive: cone",
         [] {
             MakeObjectCone(kCubes + 2, 1);
             PositionObject(kCubes + 2, 2, 0, -2);
         }},
    };
    double worstFrame = 0, worstCommand = 0;
    for (auto _ : state) {
        // The first frames of the scene: its start-up.
        for (int i = 0; i < 3; ++i) StepFrame();
        std::fprintf(stderr,
                     "| change | command ms | compiles in the command | next frame ms | worst of the 4 after, ms | "
                     "compiles in the frames |\n|---|---|---|---|---|---|\n");
        for (const Change& c : changes) {
            const int before = vantor::testing::ProgramCompileCount();
            const auto a = Clock::now();
            c.run();
            const double command = Milliseconds(Clock::now() - a);
            const int inCommand = vantor::testing::ProgramCompileCount() - before;
            double worst = 0, first = 0, rest = 0;
            for (int i = 0; i < kFramesAfter; ++i) {
                const auto f = Clock::now();
                StepFrame();
                const double frame = Milliseconds(Clock::now() - f);
                (i == 0 ? first : rest) = std::max(i == 0 ? first : rest, frame);
                worst = std::max(worst, frame);
            }
            const int inFrames = vantor::testing::ProgramCompileCount() - before - inCommand;
            std::fprintf(stderr, "| %s | %.1f | %d | %.1f | %.1f | %d |\n", c.name, command, inCommand, first, rest,
                         inFrames);
            worstFrame = std::max(worstFrame, worst);
            worstCommand = std::max(worstCommand, command);
        }
    }
    state.counters["worstFrameMs"] = worstFrame;
    state.counters["worstCommandMs"] = worstCommand;
    // The benchmarks after this one in the program draw their own scenes: what this one added
    // (lights, pictures of the numbers they use, objects) would show in them.
    DestroyLight(1);
    DestroyLight(2);
    for (int n = 1; n <= kCubes + 3; ++n)
        if (ObjectExist(n)) DeleteObject(n);
    for (int image = 1; image <= 8; ++image) DeleteImage(image);
}
BENCHMARK(BM_FirstUseOfSceneChanges)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
