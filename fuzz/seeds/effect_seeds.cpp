// Seeds for the effect front end: effects of every construct it reads.
#include <string>

#include "fuzz/fuzz_support.h"

namespace {

// Adjacent literals join into one text, so only the comma after a technique's closing line ends an
// effect; losing one would merge two effects into a single seed. The newlines inside the text
// matter too: #define ends at its line's end, and the asm blocks put one instruction on each line.
// Some values depend on each other. g_light takes seven numbers, three for dir and four for
// colour. m4x4 reads c0 to c3, the four registers the matrix fills. Pick is 1, so Shaders[Pick] is
// the vs_2_0 entry. Missing is declared nowhere, which exercises a reference to an absent
// parameter.
const char* kEffects[] = {
    "typedef float4 colour4;\ntexture Height;\nsampler2D H = sampler_state { Texture = <Height>; MinFilter = Point; "
    "};\n"
    "struct Inner { colour4 c : COLOR0; float3 n : NORMAL; };\nstruct O { float4 p : POSITION; float2 uv[2] : "
    "TEXCOORD0; Inner i; };\nint N = 2;\ncolour4 W[4];\n"
    "O VS(float4 p : POSITION) { O o = (O)0; o.p = p + tex2Dlod(H, float4(p.xy, 0, 0)); o.uv[1] = p.xy;\n"
    "for (int k = 0; k <= N - 1; k++) o.i.c += W[k]; o.i.n = p.xyz; return o; }\n"
    "float4 PS(O v) : COLOR { float4 c = 0; for (int k = 0; k < N; k++) c += W[k]; return c + v.i.n.xyzz + "
    "v.uv[1].xyxy; }\n"
    "technique T { pass P { VertexShader = compile vs_3_0 VS(); PixelShader = compile ps_3_0 PS(); } }\n",
    "struct Light { float3 dir; float4 colour; };\nLight g_light < string UIName = \"key\"; > = {0, 0, 1, 1, 1, 1, "
    "1};\n"
    "Light g_lights[2];\nstruct O { float4 p : POSITION; float4 t : TEXCOORD0; };\n"
    "O VS(float4 p : POSITION) { O o; o.p = p; o.t = g_lights[1].colour; return o; }\n"
    "float4 PS(float4 t : TEXCOORD0, float2 v : VPOS, float f : VFACE) : COLOR {\n"
    "return f > 0 ? g_light.colour * dot(g_light.dir, t.xyz) : float4(v, 0, 1); }\n"
    "technique T { pass P { VertexShader = compile vs_3_0 VS(); PixelShader = compile ps_3_0 PS(); } }\n",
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
    "#define TAPS 3\nstatic const float W[TAPS] = { 0.25, 0.5, 0.25 };\ntexture T; sampler2D S = sampler_state { "
    "Texture = <T>; };\nstruct V { float4 p : POSITION; float2 uv : TEXCOORD0; float f : FOG; };\n"
    "V VS(float4 p : POSITION, float2 uv : TEXCOORD0) { V o = (V)0; o.p = p; o.uv = uv; return o; }\n"
    "float4 PS(V i, uniform float k) : COLOR { float4 s = 0; int n = 0;\n"
    "for (int j = 0; j < TAPS; j++) { if (i.uv.x > 0.9) break; s += tex2D(S, i.uv + j * 0.01) * W[j]; }\n"
    "while (n < 2) { n++; } clip(s.a - 0.1); float3x3 m = float3x3(s.xyz, s.yzx, s.zxy);\n"
    "return float4(mul(s.xyz, m) * k % 1, determinant(m)); }\n"
    "VertexShader Shaders[2] = { compile vs_1_1 VS(), compile vs_2_0 VS() }; int Pick = 1;\n"
    "technique T { pass P { VertexShader = (Shaders[Pick]); PixelShader = compile ps_2_0 PS(0.5); "
    "LightEnable[0] = true; LightType[0] = Point; LightRange[0] = 10; MaterialPower = 2; FogStart = 0.5; "
    "ClipPlane[0] = {0, 1, 0, 0}; TextureTransform[0] = <Missing>; Unknown = 1; } };\n",
    "float4x4 W : WORLD; float4x4 V : VIEW; float4x4 P : PROJECTION; float4 D = {1, 1, 1, 1};\n"
    "technique F { pass P0 { WorldTransform[0] = <W>; ViewTransform = <V>; ProjectionTransform = <P>; "
    "Lighting = true; MaterialDiffuse = <D>; LightDiffuse[1] = (D); LightDirection[1] = {0, 0, 1}; "
    "VertexShaderConstantB[0] = {1, 0}; VertexShaderConstantI[0] = {2, 0, 1, 0}; "
    "VertexShader = NULL; PixelShader = NULL; } }\n",
};

}  // namespace

// Takes exactly one argument, the folder that receives the seeds, and returns 2 for any other
// count. The effects are written as plain source, with no header bytes in front, unlike seeds
// whose target reads a type or size first.
int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string out = argv[1];
    // Numbers the files by position in the table, giving effect0.fx to effect5.fx. Inserting an
    // effect in the middle shifts the names of those after it, so a new one is best added at the
    // end.
    int n = 0;
    // The size is measured through std::string, which stops at the terminator, so the file ends
    // with the text's last newline and holds no zero byte. For the same reason an effect in the
    // table cannot contain an embedded zero: everything after it would be dropped.
    for (const char* text : kEffects)
        vantor::fuzz::WriteFile(out + "/effect" + std::to_string(n++) + ".fx", text, std::string(text).size());
    return 0;
}
