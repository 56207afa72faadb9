// Translation of parsed shaders to GLSL 330. A vertex shader's outputs and a pixel shader's
// inputs are the varyings of the generated stages (vDiffuse, vSpecular, vFog, vTexN), so a
// translated stage links with a generated one on the other side.
#pragma once

#include <string>
#include <vector>

#include "platform/d3d9/program_key.h"
#include "platform/d3d9/shader_tokens.h"

namespace vantor::d3d9 {

// How the stage meets the rest of the program: the generated key the other side is built
// from (its fog, alpha test, shading and the widths of its texture varyings), and the kinds of
// the textures bound to each sampler (shader model 1 pixel shaders declare none).
struct ShaderLinkage {
    PipelineKey key;
    int texVaryings = 0;  // vTex0 .. vTex(n-1) pass between the stages
    TextureKind samplerKinds[16] = {};
    // Between two 3.0 stages, the semantics (usage * 16 + index) beyond the two colours and
    // eight coordinate sets that the pixel shader reads and the vertex shader writes: each
    // passes as a varying of its own.
    std::vector<int> semantics;
};

std::string TranslateVertexShader(const ShaderCode& code, const ShaderLinkage& linkage);
std::string TranslatePixelShader(const ShaderCode& code, const ShaderLinkage& linkage);

// The semantics a 3.0 pixel shader reads past the colours and coordinate sets the stages
// always pass, that the 3.0 vertex shader writes (ShaderLinkage::semantics).
std::vector<int> LinkedSemantics(const ShaderCode& vertex, const ShaderCode& pixel);

// The texture coordinate sets a pixel shader reads, as a bit mask.
unsigned PixelShaderTexInputs(const ShaderCode& code);
// Whether a vertex shader writes the fog output.
bool VertexShaderWritesFog(const ShaderCode& code);
// The sampler kind a shader model 2 pixel shader declares for a sampler (None when not declared).
TextureKind DeclaredSamplerKind(const ShaderCode& code, int sampler);

}  // namespace vantor::d3d9
