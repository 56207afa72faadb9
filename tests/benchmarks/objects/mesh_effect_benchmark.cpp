// A frame of 1,000 bump-mapped cubes drawn through an effect (an assembly bump effect of this
// file's own: the light brought into tangent space per vertex, dotted with the normal map per
// pixel, times the base image), beside the same cubes with the same two images through the
// fixed function (the normal map dotted with the vertex colour, times the base image), so the
// effect path's cost shows as the ratio of the two.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "objects/model/builders.h"
#include "objects/model/tables.h"
#include "objects/model/transform.h"
#include "objects/object/object_effect_commands.h"
#include "objects/object/object_library.h"
#include "objects/render/render_manager.h"
#include "platform/d3d9/d3d9.h"
#include "runtime/core/image_links.h"
#include "runtime/display/display_library.h"
#include "scene/camera/camera_commands.h"
#include "scene/light/light_commands.h"
#include "tests/support/engine_fixture.h"

namespace {

namespace model = vantor::objects::model;

constexpr int kCubes = 1000;
constexpr int kNormalImage = 41, kBaseImage = 42, kBumpEffect = 41;

constexpr const char* kBumpEffectText = R"(
float4x4 Wvp : WorldViewProjection;
float4 Light : UIDirectionalInv;
texture NormalMap < string ResourceName = "normal.bmp"; >;
texture Base < string ResourceName = "base.bmp"; >;
technique Bump { pass P {
    VertexShaderConstant4[0] = <Wvp>;
    VertexShaderConstant[4] = <Light>;
    VertexShaderConstant[5] = {0.5, 0.5, 0.5, 0.5};
    Texture[0] = <NormalMap>;
    Texture[1] = <Base>;
    VertexShader = asm { vs_1_1
        dcl_position v0
        dcl_normal v3
        dcl_texcoord v7
        dcl_tangent v8
        m4x4 oPos, v0, c0
        mul r0.xyz, v3.yzxw, v8.zxyw
        mad r0.xyz, v3.zxyw, v8.yzxw, -r0
        dp3 r1.x, v8, -c4
        dp3 r1.y, r0, -c4
        dp3 r1.z, v3, -c4
        mad oD0.xyz, r1, c5, c5
        mov oD0.w, c5.w
        mov oT0.xy, v7
        mov oT1.xy, v7 };
    PixelShader = asm { ps_1_1
        tex t0
        tex t1
        dp3 r0, t0_bx2, v0_bx2
        mul r0, r0, t1 };
} }
)";

void FillImage(int image, DWORD (*texel)(int x, int y)) {
    const vantor::core::ImageLinks& images = vantor::core::GetImageLinks();
    IDirect3DTexture9* t = images.getImageTexture(image) ? images.getImageTexture(image)
                                                         : images.createImage(image, 64, 64);
    D3DLOCKED_RECT locked{};
    if (!t || FAILED(t->LockRect(0, &locked, nullptr, 0))) return;
    for (int y = 0; y < 64; ++y) {
        auto* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch);
        for (int x = 0; x < 64; ++x) row[x] = texel(x, y);
    }
    t->UnlockRect(0);
}

IDirect3DDevice9* Started() {
    if (vantor::testing::StartHeadlessEngineOnce() != 0) return nullptr;
    DisableCameraAutoPlace();
    PositionCamera(0, 0, 0, -80);
    SetCameraAngles(0, 0, 0, 0);
    SetDirectionalLight(0, 0.3f, -0.5f, 1);
    // Bumps in rows: normals tilted up and down; a checked base.
    FillImage(kNormalImage, [](int, int y) -> DWORD { return (y & 8) ? 0xFF80C0E0u : 0xFF8040E0u; });
    FillImage(kBaseImage, [](int x, int y) -> DWORD { return ((x ^ y) & 8) ? 0xFFE0C080u : 0xFF406080u; });
    return GetD3DDevice();
}

void Slot(model::TextureSlot& s, int stage, int image, DWORD operation, DWORD argument2) {
    s.stage = stage;
    s.image = image;
    s.texture = vantor::core::GetImageLinks().getImageTexture(image);
    s.colourOperation = int(operation);
    s.colourArgument1 = D3DTA_TEXTURE;
    s.colourArgument2 = int(argument2);
}

// kCubes cubes in a grid facing the camera, each with the normal map on slot 0 and the base on
// slot 1; through the bump effect when one is given.
bool MakeCubes(int effect) {
    vantor::objects::object::DestroyAllObjects();
    const int side = int(std::ceil(std::sqrt(double(kCubes))));
    for (int n = 0; n < kCubes; ++n) {
        model::ObjectRecord* r = model::NewObject(n + 1, "box");
        if (!r) return false;
        model::BuildBoxMesh(true, r->root->mesh, -0.4f, -0.4f, -0.4f, 0.4f, 0.4f, 0.4f, 0x152, 0xFFFFFFFF);
        model::MeshRecord* m = r->root->mesh;
        m->textures.assign(2, model::TextureSlot{});
        m->textureCount = 2;
        Slot(m->textures[0], 0, kNormalImage, D3DTOP_DOTPRODUCT3, D3DTA_DIFFUSE);
        Slot(m->textures[1], 1, kBaseImage, D3DTOP_MODULATE, D3DTA_CURRENT);
        vantor::objects::object::FinishNewObject(n + 1, 0.4f);
        r = model::FindObjectRecord(n + 1);
        model::SetObjectPosition(r, (float(n % side) - side / 2.0f) * 2.0f, (float(n / side) - side / 2.0f) * 1.5f, 0);
        model::SetObjectAngles(r, 20, 30, 0);
        if (effect) SetObjectEffect(n + 1, effect);
    }
    vantor::objects::render::MarkOrderDirty();
    return !effect || model::FindObjectRecord(1)->root->mesh->effect;
}

void Frames(benchmark::State& state, bool throughEffect) {
    IDirect3DDevice9* d = Started();
    if (!d) return state.SkipWithError("no device");
    if (throughEffect && !EffectExist(kBumpEffect)) {
        const std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                                 "/vantor-bump-benchmark.fx";
        if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fputs(kBumpEffectText, f);
            std::fclose(f);
        }
        LoadEffect(path.c_str(), kBumpEffect, 0);
        std::remove(path.c_str());
    }
    if (!MakeCubes(throughEffect ? kBumpEffect : 0)) return state.SkipWithError("the bump effect was not attached");
    for (auto _ : state) {
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000040, 1.0f, 0);
        d->BeginScene();
        vantor::objects::render::RenderAllObjects();
        d->EndScene();
        // The frame's pixels read back, so every draw has run.
        D3DLOCKED_RECT r{};
        vantor::platform::ComRef<IDirect3DSurface9> back;
        if (SUCCEEDED(d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.Put())) &&
            SUCCEEDED(back->LockRect(&r, nullptr, D3DLOCK_READONLY)))
            back->UnlockRect();
    }
    state.counters["objects"] = kCubes;
    vantor::objects::object::DestroyAllObjects();
}

void BM_BumpMappedCubesThroughEffect(benchmark::State& state) { Frames(state, true); }
void BM_BumpMappedCubesFixedFunction(benchmark::State& state) { Frames(state, false); }
BENCHMARK(BM_BumpMappedCubesThroughEffect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BumpMappedCubesFixedFunction)->Unit(benchmark::kMillisecond);

}  // namespace
