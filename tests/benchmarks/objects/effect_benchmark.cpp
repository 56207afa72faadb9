// The time to make an effect from its text: the cartoon effect through the front end, its two
// assembly blocks assembled and its shaders made on the device (whose programs, once linked,
// are kept by token stream), beside the simplest code doing the assembly and shader work
// alone, so that the front end's share shows as the ratio.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/base/regular_file.h"
#include "platform/d3dxeffect/d3dx_effect.h"
#include "platform/win32/com.h"
#include "runtime/display/display_library.h"
#include "tests/support/engine_fixture.h"

namespace {

using vantor::platform::ComRef;

IDirect3DDevice9* Started() {
    if (vantor::testing::StartHeadlessEngineOnce() != 0) return nullptr;
    return GetD3DDevice();
}

std::string CartoonText() {
    std::vector<uint8_t> bytes;
    vantor::platform::ReadWholeFile(std::string(VANTOR_EFFECT_MEDIA_DIR) + "/cartoon.fx", 1u << 20, bytes);
    return std::string(bytes.begin(), bytes.end());
}

// The assembly blocks of the text, as the front end hands them to the assembler.
std::vector<std::string> AsmBlocks(const std::string& text) {
    std::vector<std::string> blocks;
    for (size_t at = text.find("asm {"); at != std::string::npos; at = text.find("asm {", at + 1)) {
        size_t start = at + 5, end = text.find('}', start);
        blocks.push_back(text.substr(start, end - start));
    }
    return blocks;
}

void BM_EffectFromText(benchmark::State& state) {
    IDirect3DDevice9* device = Started();
    const std::string text = CartoonText();
    if (!device || text.empty()) return state.SkipWithError("no device or no effect file");
    for (auto _ : state) {
        ComRef<ID3DXEffect> effect;
        if (FAILED(D3DXCreateEffect(device, text.data(), UINT(text.size()), nullptr, nullptr, 0, nullptr, effect.Put(),
                                    nullptr)))
            return state.SkipWithError("the effect does not compile");
        benchmark::DoNotOptimize(effect.Get());
    }
}
BENCHMARK(BM_EffectFromText)->Unit(benchmark::kMicrosecond);

void BM_EffectShadersAlone(benchmark::State& state) {
    IDirect3DDevice9* device = Started();
    const std::vector<std::string> blocks = AsmBlocks(CartoonText());
    if (!device || blocks.size() != 2) return state.SkipWithError("no device or no effect file");
    for (auto _ : state) {
        ComRef<ID3DXBuffer> vs, ps;
        D3DXAssembleShader(blocks[0].data(), UINT(blocks[0].size()), nullptr, nullptr, 0, vs.Put(), nullptr);
        D3DXAssembleShader(blocks[1].data(), UINT(blocks[1].size()), nullptr, nullptr, 0, ps.Put(), nullptr);
        ComRef<IDirect3DVertexShader9> vertex;
        ComRef<IDirect3DPixelShader9> pixel;
        if (!vs || !ps) return state.SkipWithError("the blocks do not assemble");
        device->CreateVertexShader(static_cast<const DWORD*>(vs->GetBufferPointer()), vertex.Put());
        device->CreatePixelShader(static_cast<const DWORD*>(ps->GetBufferPointer()), pixel.Put());
        benchmark::DoNotOptimize(pixel.Get());
    }
}
BENCHMARK(BM_EffectShadersAlone)->Unit(benchmark::kMicrosecond);

}  // namespace
