// HLSL source through the compiler: the first byte picks the target, the rest is the source,
// whose function "main" is compiled to a stream the device parser accepts (told at most
// warnings), or refused with messages of the compiler's form.
#include <cstdint>
#include <string>

#include "platform/d3d9/shader_tokens.h"
#include "platform/d3dxeffect/hlsl_compiler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const char* kTargets[] = {"vs_1_1", "vs_2_0", "vs_3_0", "ps_2_0", "ps_3_0", "ps_1_1"};
    const char* target = kTargets[data[0] % 6];
    const std::string source(reinterpret_cast<const char*>(data + 1), size - 1);
    vantor::d3dxeffect::HlslShader shader;
    std::string errors;
    bool compiled = vantor::d3dxeffect::CompileHlsl("fuzz.fx", source, "main", target, {}, 1, shader, errors);
    if (!compiled && errors.find("fuzz.fx(") != 0) __builtin_trap();
    if (compiled) {
        // What a compiled shader may be told: warning lines only.
        for (size_t at = 0; at < errors.size(); at = errors.find('\n', at) + 1) {
            const size_t end = errors.find('\n', at);
            if (end == std::string::npos || errors.compare(at, 8, "fuzz.fx(") != 0 ||
                errors.substr(at, end - at).find("): warning X") == std::string::npos)
                __builtin_trap();
        }
        vantor::d3d9::ShaderCode code;
        if (!vantor::d3d9::ParseShaderTokens(shader.code.data(), shader.code.size() * 4, code)) __builtin_trap();
    }
    return 0;
}
