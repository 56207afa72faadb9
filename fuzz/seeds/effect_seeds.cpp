// Seeds for the effect front end: effects of every construct it reads.
#include <string>

#include "fuzz/fuzz_support.h"

namespace {

const char* kEffects[] = {
    "float4x4 WorldViewProj : WORLDVIEWPROJECTION;\nfloat4 Colour < string UIName = \"colour\"; > = {1, 0.5, 0, 1};\n"
    "technique T0 { pass P0 { VertexShaderConstant4[0] = <WorldViewProj>; PixelShaderConstant[0] = <Colour>;\n"
    "VertexShader = asm { vs_1_1\ndcl_position v0\nm4x4 oPos, v0, c0\n};\n"
    "PixelShader = asm { ps_1_1\nmov r0, c0\n}; ZEnable = true; CullMode = CCW; } }\n",
    "texture Tex < string ResourceName = \"a.png\"; string ResourceType = \"2D\"; int width = 64; >;\n"
    "sampler S = sampler_state { Texture = <Tex>; MinFilter = Linear; MagFilter = Point; AddressU = Wrap; };\n"
    "string XFile = \"mesh.x\";\nfloat Time : TIME;\nbool On = true;\nint Count = 3;\nfloat4x4 Bones[4];\n"
    "struct VS_IN { float4 p : POSITION; };\nfloat4 Main(VS_IN i) : POSITION { return mul(i.p, Bones[0]); }\n"
    "technique Hlsl < string Script = \"Pass=p0;\"; > { pass p0 { VertexShader = compile vs_2_0 Main(); "
    "Sampler[0] = (S); ColorOp[0] = Modulate; ColorArg1[0] = Texture; ColorArg2[0] = Diffuse; "
    "ColorWriteEnable = RED | GREEN; } }\n",
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string out = argv[1];
    int n = 0;
    for (const char* text : kEffects)
        vantor::fuzz::WriteFile(out + "/effect" + std::to_string(n++) + ".fx", text, std::string(text).size());
    return 0;
}
