// The time to make each built-in effect from its text: the front end, the HLSL compiler, the
// assembler and the device's shaders; beside the simplest code doing the assembler and shader
// work alone on the assembly the compiler wrote, so that the front end's and the compiler's
// share shows as the ratio.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/base/regular_file.h"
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

}  // namespace
