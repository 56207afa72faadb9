// Shader token streams as the device takes them: parsed, and what parses translated for
// both sides a program can have (a translated or a generated partner stage).
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/d3d9/shader_glsl.h"
#include "platform/d3d9/shader_tokens.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vantor::d3d9;
    ShaderCode code;
    if (!ParseShaderTokens(data, size, code)) return 0;
    for (int varyings : {0, 3, 8}) {
        ShaderLinkage linkage;
        linkage.texVaryings = varyings;
        linkage.key.stageCount = uint8_t(varyings);
        for (int i = 0; i < varyings; ++i) linkage.key.stages[i].wrap = uint8_t(i & 1);
        linkage.samplerKinds[1] = TextureKind::Cube;
        if (code.vertex) TranslateVertexShader(code, linkage);
        else TranslatePixelShader(code, linkage);
    }
    PixelShaderTexInputs(code);
    VertexShaderWritesFog(code);
    return 0;
}
