// Seeds for the HLSL compiler: programs of every construct it compiles, each after the byte
// that picks its target.
#include <string>

#include "fuzz/fuzz_support.h"

namespace {

// Turns a table of HLSL programs into one fuzz input file per program. main walks the table in
// order, puts the target byte in front of the text and writes the result to the folder named on
// the command line. A file's number is its place in the table, so an entry added in the middle
// renames those after it, while one added at the end leaves the old names alone.
struct Seed {
    // A raw number, not a digit character: an entry that starts with 2 gives the byte 0x02, not
    // '2' (0x32).
    char target;  // 0 vs_1_1, 1 vs_2_0, 2 vs_3_0, 3 ps_2_0, 4 ps_3_0
    // Read up to its terminating zero, which is not written, so a program can't hold a zero byte.
    const char* text;
};

// Some programs turn on their numbers. In the second, c.x grows by 0.125 a pass and exceeds 0.3 on
// the third (0.375), so the return inside the loop is reached only if Count lets three passes run.
// In the switch, kMask & 3 is 6 & 3 = 2, and that case falls through to default, so r ends at 1.5.
// In the last, 600 passes over w[i % 8] add 1/512 to each of the eight elements 75 times.
const Seed kSeeds[] = {
    {2,
     "int NumLights;\nfloat4 Lights[4];\n"
     "float4 main(float4 p : POSITION, out float4 c : COLOR0) : POSITION {\n"
     "c = 0; for (int i = 0; i < NumLights; i++) { if (c.x > 0.5) break; c += Lights[i]; }\nreturn p; }\n"},
    {4,
     "float Count;\nfloat4 main() : COLOR { float4 c = 0; int k = 0;\n"
     "for (int i = 0; i < Count; ++i) { c.x += 0.125; if (c.x > 0.3) return c; }\nreturn c; }\n"},
    {0,
     "float4x4 WorldViewProj : WorldViewProjection;\nfloat4x4 World : World;\nfloat4 Light : UIDirectional;\n"
     "struct In { float4 p : POSITION; float3 n : NORMAL; float4 c : COLOR0; };\n"
     "struct Out { float4 p : POSITION; float4 c : COLOR0; float2 t : TEXCOORD0; };\n"
     "Out main(In i) { Out o; o.p = mul(i.p, WorldViewProj);\n"
     "float3 n = normalize(mul(i.n, (float3x3)World)); o.t = float2(max(dot(n, -Light.xyz), 0), 0.5);\n"
     "o.c = i.c; return o; }\n"},
    {1,
     "float4x3 Bones[20];\nfloat4x4 ViewProj;\n"
     "float4 main(float4 p : POSITION, float4 w : BLENDWEIGHT, float4 b : BLENDINDICES) : POSITION {\n"
     "int4 k = D3DCOLORtoUBYTE4(b); float3 q = 0;\n"
     "for (int i = 0; i < 4; i++) q += mul(p, Bones[k[i]]) * w[i];\n"
     "return mul(float4(q, 1), ViewProj); }\n"},
    {3,
     "sampler S;\nsamplerCUBE E;\nfloat4 Tint = {1, 0.5, 0.25, 1};\nstatic const float kHalf = 0.5;\n"
     "float Twice(float x) { return x * 2; }\n"
     "void Split(float4 v, out float3 a, out float b) { a = v.xyz; b = v.w; }\n"
     "float4 main(float2 uv : TEXCOORD0, float3 r : TEXCOORD1, float4 c : COLOR0) : COLOR {\n"
     "float4 t = tex2D(S, uv) * Tint; float3 a; float b; Split(t, a, b);\n"
     "if (c.x > kHalf) a.zx = r.xy; else a = lerp(a, texCUBE(E, r).rgb, 0.5);\n"
     "a += pow(saturate(a), 2) + frac(a) * step(0.3, a) + smoothstep(0, 1, a) + sin(a) + cos(a);\n"
     "return float4(a.x < 0.5 ? a : reflect(a, normalize(r)), Twice(b)); }\n"},
    {4,
     "struct Light { float3 dir; float4 colour; };\nLight L[2];\nstatic const int kMask = 6;\n"
     "float4 main(float2 p : VPOS, float f : VFACE, float4 uv : TEXCOORD3) : COLOR { float4 r = 0, q;\n"
     "switch (floor(uv.x * 4)) { case 1: r = L[0].colour; break; case (kMask & 3): r = 1; default: r += 0.5; }\n"
     "r = q = r * dot(L[1].dir, uv.xyz); return f > 0 ? r + p.xyxy / 64 : q; }\n"},
    {2,
     "struct Out { float4 p : POSITION; float4 t : TEXCOORD7; float fog : FOG; };\n"
     "Out main(float4 p : POSITION) { Out o; o.p = p; o.t = sin(p); o.fog = p.z; return o; }\n"},
    {2,
     "typedef float4 colour4;\nstruct Tap { colour4 c : COLOR0; float4 e : TEXCOORD9; };\n"
     "struct Out { float4 p : POSITION; float2 uv[4] : TEXCOORD0; Tap tap; float3 n : NORMAL; };\n"
     "sampler2D H;\nfloat Count;\n"
     "Out main(float4 p : POSITION) { Out o = (Out)0; o.p = p + tex2Dlod(H, float4(p.xy, 0, 0));\n"
     "for (int k = 0; k < 4; k++) o.uv[k] = p.xy * k; float j = 1;\n"
     "while (j <= Count - 1) { o.tap.c += dst(p, p); j += 2; } o.n = p.xyz; return o; }\n"},
    {4,
     "struct Lamp { float4 colour; float4 scale; };\nLamp Lamps[3];\nfloat4 W[8];\nint N;\n"
     "struct M { sampler2D s; float4 t; };\nsampler2D S;\n"
     "float Sum(float w[4]) { return w[0] + w[1] + w[2] + w[3]; }\n"
     "float4 main(float3 n : NORMAL, float2 uv[2] : TEXCOORD8) : COLOR { float4 c = 0; M m; m.s = S; m.t = 1;\n"
     "for (int i = 1; i <= N + 1; i = i + 1) c += W[2] + Lamps[i].colour * Lamps[i].scale.x;\n"
     "return c + tex2D(m.s, uv[1]) * m.t + n.xyzz; }\n"},
    {3,
     "float4 C;\nfloat4 main() : COLOR { float4 r = C; r.xy *= 2; r.z -= abs(r.w) / 3;\n"
     "return (r == 0.5 || r != C) ? exp(r) + log(r) : rsqrt(r) + length(r.xyz) + cross(r.xyz, C.xyz).xxyy; }\n"},
    {4,
     "typedef float2 Taps[3];\nstatic const Taps kTaps = {0.5, 0.25, 0.25, 0.5, 0.125, 0.125};\n"
     "static float4 sAcc;\nstatic float sW[3] = {1, 2, 1};\nfloat3x3 A;\nfloat4x4 B;\n"
     "void Add(float k) { sAcc.x += k; sW[1] = k; }\n"
     "float4 main(float2 uv : TEXCOORD0) : COLOR { float w[8] = {0, 0, 0, 0, 0, 0, 0, 0}; Taps t = kTaps;\n"
     "for (int i = 0; i < 600; i++) w[i % 8] += 1.0 / 512; float3x3 m = A + B; m[uv.x * 3] = t[uv.y * 3].xyx;\n"
     "float4 v = 0; v[uv.x * 4] = w[uv.y * 8]; Add(v.x); return float4(m[1] + sW[1], sAcc.x); }\n"},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string out = argv[1];
    int n = 0;
    for (const Seed& s : kSeeds) {
        // The count-and-character constructor keeps a target of 0 as a real byte. It also makes
        // the left side a std::string; s.target + s.text would only move the pointer.
        std::string bytes = std::string(1, s.target) + s.text;
        // The length is passed along because the first byte may be 0. n++ hands out the old value,
        // so the eleven entries become hlsl0.bin to hlsl10.bin.
        vantor::fuzz::WriteFile(out + "/hlsl" + std::to_string(n++) + ".bin", bytes.data(), bytes.size());
    }
    return 0;
}
