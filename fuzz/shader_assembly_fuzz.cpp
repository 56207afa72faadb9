// Shader assembly text: assembled, and what assembles read back as the device reads it.
#include <cstdint>

#include "platform/d3d9/shader_tokens.h"
#include "platform/d3dx/d3dx_shader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    HRESULT result = D3DXAssembleShader(reinterpret_cast<const char*>(data), UINT(size), nullptr, nullptr, 0, &code,
                                        &errors);
    if (errors) errors->Release();  // by hand: the fuzz target holds no ComRef
    if (SUCCEEDED(result) && code) {
        vantor::d3d9::ShaderCode parsed;
        if (!vantor::d3d9::ParseShaderTokens(code->GetBufferPointer(), code->GetBufferSize(), parsed)) __builtin_trap();
        UINT count = 0;
        D3DXGetShaderInputSemantics(static_cast<const DWORD*>(code->GetBufferPointer()), nullptr, &count);
        code->Release();  // by hand: the fuzz target holds no ComRef
    }
    return 0;
}
