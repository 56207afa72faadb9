// The time to make each built-in effect from its text: the front end, the HLSL compiler, the
// assembler and the device's shaders; beside the simplest code doing the assembler and shader
// work alone on the assembly the compiler wrote, so that the front end's and the compiler's
// share shows as the ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "platform/base/regular_file.h"
#include "platform/d3d9/device_hooks.h"
#include "platform/d3dxeffect/d3dx_effect.h"
#include "platform/d3dxeffect/fx_parser.h"
#include "platform/d3dxeffect/hlsl_compiler.h"
#include "platform/win32/com.h"
#include "runtime/display/display_library.h"
#include "tests/support/engine_fixture.h"
#include "tests/test_paths.h"

namespace {

using vantor::platform::ComRef;
namespace fx = vantor::d3dxeffect;

const char* const kEffects[] = {"bump.fx", "cartoon.fx", "rainbow.fx", "stencilshadow.fx", "stencilshadowbone.fx"};

IDirect3DDevice9* Started() {
    if (vantor::testing::StartHeadlessEngineOnce() != 0) return nullptr;
    return GetD3DDevice();
}

std::string EffectText(int index) {
    std::vector<uint8_t> bytes;
    vantor::platform::ReadWholeFile(std::string(vantor::testing::EffectMediaFolder()) + "/" + kEffects[index], 1u << 20,
                                    bytes);
    return std::string(bytes.begin(), bytes.end());
}

// The assembly the compiler writes for every shader of the effect's passes.
std::vector<std::pair<bool, std::string>> CompiledAssembly(const std::string& text) {
    std::vector<std::pair<bool, std::string>> shaders;
    fx::FxEffect effect;
    std::string errors;
    if (!fx::ParseEffect("bench.fx", text.data(), text.size(), effect, errors)) return shaders;
    for (const fx::FxTechnique& t : effect.techniques)
        for (const fx::FxPass& p : t.passes)
            for (const fx::FxState& s : p.states) {
                if (s.value.kind != fx::FxValue::Kind::kCompile) continue;
                fx::HlslShader shader;
                if (!fx::CompileHlsl("bench.fx", effect.source, s.value.text, s.value.target, s.value.arguments, s.line,
                                     shader, errors))
                    return {};
                shaders.push_back({s.value.target[0] == 'v', shader.assembly});
            }
    return shaders;
}

void BM_EffectFromText(benchmark::State& state) {
    IDirect3DDevice9* device = Started();
    const std::string text = EffectText(int(state.range(0)));
    state.SetLabel(kEffects[state.range(0)]);
    if (!device || text.empty()) return state.SkipWithError("no device or no effect file");
    for (auto _ : state) {
        ComRef<ID3DXEffect> effect;
        if (FAILED(D3DXCreateEffect(device, text.data(), UINT(text.size()), nullptr, nullptr, 0, nullptr, effect.Put(),
                                    nullptr)))
            return state.SkipWithError("the effect does not compile");
        benchmark::DoNotOptimize(effect.Get());
    }
}
BENCHMARK(BM_EffectFromText)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

void BM_EffectShadersAlone(benchmark::State& state) {
    IDirect3DDevice9* device = Started();
    const auto shaders = CompiledAssembly(EffectText(int(state.range(0))));
    state.SetLabel(kEffects[state.range(0)]);
    if (!device || shaders.empty()) return state.SkipWithError("no device or no effect file");
    for (auto _ : state) {
        for (const auto& [vertex, assembly] : shaders) {
            ComRef<ID3DXBuffer> code;
            D3DXAssembleShader(assembly.data(), UINT(assembly.size()), nullptr, nullptr, 0, code.Put(), nullptr);
            if (!code) return state.SkipWithError("the assembly does not assemble");
            const auto* words = static_cast<const DWORD*>(code->GetBufferPointer());
            if (vertex) {
                ComRef<IDirect3DVertexShader9> made;
                device->CreateVertexShader(words, made.Put());
                benchmark::DoNotOptimize(made.Get());
            } else {
                ComRef<IDirect3DPixelShader9> made;
                device->CreatePixelShader(words, made.Put());
                benchmark::DoNotOptimize(made.Get());
            }
        }
    }
}
BENCHMARK(BM_EffectShadersAlone)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

// The compiler alone, from source to token stream, for each effect's shaders.
void BM_HlslCompileOnly(benchmark::State& state) {
    const std::string text = EffectText(int(state.range(0)));
    state.SetLabel(kEffects[state.range(0)]);
    fx::FxEffect effect;
    std::string errors;
    if (text.empty() || !fx::ParseEffect("bench.fx", text.data(), text.size(), effect, errors))
        return state.SkipWithError("no effect file");
    for (auto _ : state)
        for (const fx::FxTechnique& t : effect.techniques)
            for (const fx::FxPass& p : t.passes)
                for (const fx::FxState& s : p.states) {
                    if (s.value.kind != fx::FxValue::Kind::kCompile) continue;
                    fx::HlslShader shader;
                    fx::CompileHlsl("bench.fx", effect.source, s.value.text, s.value.target, s.value.arguments, s.line,
                                    shader, errors);
                    benchmark::DoNotOptimize(shader.code.data());
                }
}
BENCHMARK(BM_HlslCompileOnly)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

// An effect's first use as a player's first run has it: the effect made from text its process
// and the GL driver have never seen (a number differs in both shaders, drawn from a seed of its
// own each run, so neither the device's programs nor the driver's shader cache on disk can
// hold it) and its pass drawn once, read back so the draw has finished. Run it with
// MESA_SHADER_CACHE_DISABLE=true for the figure; making_ms is the effect's making (front end,
// compiler, device shaders and their warm-up link), draw_ms the first draw, draw_links the
// programs the device linked for it (none when the warm-up made the right one: what remains is
// the driver's own code generation at first use), second_draw_ms the next.
void BM_EffectFirstUse(benchmark::State& state) {
    IDirect3DDevice9* device = Started();
    if (!device) return state.SkipWithError("no device");
    const char* body = R"(
float4x4 WorldViewProj : WorldViewProjection;
texture Diffuse;
sampler Image = sampler_state { Texture = <Diffuse>; MinFilter = Linear; MagFilter = Linear; };
struct Lit {
    float4 position : POSITION;
    float2 uv : TEXCOORD0;
    float4 shade : COLOR0;
};
Lit LitVertex(float4 position : POSITION, float3 normal : NORMAL, float2 uv : TEXCOORD0) {
    Lit o;
    o.position = mul(position, WorldViewProj);
    o.uv = uv;
    o.shade = saturate(dot(normal, normalize(float3(KEY, 1, -1)))) + 0.2;
    return o;
}
float4 LitPixel(Lit i) : COLOR { return tex2D(Image, i.uv) * i.shade + KEY * 0.001; }
technique Lighting { pass P { VertexShader = compile vs_2_0 LitVertex(); PixelShader = compile ps_2_0 LitPixel(); } }
)";
    struct Vertex {
        float x, y, z, nx, ny, nz, u, v;
    };
    const Vertex quad[4] = {{-1, -1, 0.5f, 0, 0, -1, 0, 1},
                            {-1, 1, 0.5f, 0, 0, -1, 0, 0},
                            {1, -1, 0.5f, 0, 0, -1, 1, 1},
                            {1, 1, 0.5f, 0, 0, -1, 1, 0}};
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    ComRef<IDirect3DSurface9> back;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.Put());
    std::mt19937 seed(std::random_device{}());
    unsigned key = seed() % 1000000;
    double making = 0, drawing = 0, again = 0, drawLinks = 0;
    for (auto _ : state) {
        const std::string text = "#define KEY " + std::to_string(++key) + ".5\n" + body;
        const auto start = std::chrono::steady_clock::now();
        ComRef<ID3DXEffect> effect;
        if (FAILED(D3DXCreateEffect(device, text.data(), UINT(text.size()), nullptr, nullptr, 0, nullptr, effect.Put(),
                                    nullptr)))
            return state.SkipWithError("the effect does not compile");
        const auto made = std::chrono::steady_clock::now();
        effect->SetMatrix("WorldViewProj", &identity);
        device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
        auto draw = [&] {
            device->BeginScene();
            UINT passes = 0;
            effect->Begin(&passes, 0);
            effect->BeginPass(0);
            device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]);
            effect->EndPass();
            effect->End();
            device->EndScene();
            D3DLOCKED_RECT locked{};
            if (back && SUCCEEDED(back->LockRect(&locked, nullptr, D3DLOCK_READONLY))) back->UnlockRect();
        };
        const int before = vantor::testing::ProgramCompileCount();
        draw();
        drawLinks += vantor::testing::ProgramCompileCount() - before;
        const auto drawn = std::chrono::steady_clock::now();
        draw();
        again += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - drawn).count();
        making += std::chrono::duration<double, std::milli>(made - start).count();
        drawing += std::chrono::duration<double, std::milli>(drawn - made).count();
    }
    state.counters["making_ms"] = benchmark::Counter(making, benchmark::Counter::kAvgIterations);
    state.counters["draw_ms"] = benchmark::Counter(drawing, benchmark::Counter::kAvgIterations);
    state.counters["draw_links"] = benchmark::Counter(drawLinks, benchmark::Counter::kAvgIterations);
    state.counters["second_draw_ms"] = benchmark::Counter(again, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_EffectFirstUse)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
