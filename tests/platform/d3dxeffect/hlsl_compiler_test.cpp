// The HLSL compiler by pixels: a table of shading functions, each compiled into the pixel
// shader and into the vertex shader of each vertex target, drawn over a quad and read back
// against values worked out by hand; and a table of texts it refuses, with their messages.
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "platform/d3dxeffect/d3dx_effect.h"
#include "platform/d3dxeffect/hlsl_compiler.h"
#include "tests/platform/d3d9_support.h"

namespace {

using d3d9test::D3d9DeviceTest;
using vantor::platform::ComRef;
namespace fx = vantor::d3dxeffect;

// Shade(a, b, t) gives the colour: a and b are uniforms, t comes from the texture coordinate
// in the pixel shader and from a uniform in the vertex shader.
constexpr const char* kFrame = R"(
float4 A = {0.25, 0.5, 0.75, 1};
float4 B = {0.5, 0.25, 0.125, 0.5};
float4 T = {0.2, 0.4, 0.6, 0.8};
float4x4 M = {0.5, 0, 0, 0,  0, 0.25, 0, 0,  0, 0, 1, 0,  0.1, 0.2, 0, 1};
row_major float4x4 R = {0.5, 0, 0, 0,  0, 0.25, 0, 0,  0, 0, 1, 0,  0.1, 0.2, 0, 1};
float4x3 M43 = {0.5, 0, 0,  0, 0.25, 0,  0, 0, 1,  0.1, 0.2, 0};
float4 Palette[3] = {0, 0, 0, 0,  0.2, 0.4, 0.6, 0,  1, 1, 1, 1};
float4 Colours[4] = {0.1, 0, 0, 0,  0, 0.2, 0, 0,  0, 0, 0.3, 0,  0.4, 0.4, 0.4, 0};
struct Lamp { float3 colour; float scale; };
Lamp Lamps[2] = { 0.2, 0.4, 0.8, 1,  0.5, 0.25, 1, 0.5 };
float2x2 Turns[2] = { 1, 0, 0, 1,  0, 1, 1, 0 };
static const float kHalf = 0.5;
static const int kCount = 3;
static const float kWeights[kCount] = { 0.25, 0.5, 0.25 };
static const float3 kGrey = float3(0.5, 0.5, 0.5) * 0.5;
float Scale = 1.0 / 4.0;
static float4 sTint = {0.1, 0.2, 0.3, 0.4};
static float sCalls;
static float sWeights[3] = {0.25, 0.5, 0.25};
static const float kFixed = 0.5;
void Tally(float k) { sCalls += k; sTint.x = sCalls; }
typedef float2 Taps[3];
static const Taps kTaps = {0.5, 0.25, 0.25, 0.5, 0.125, 0.125};
Taps Spread = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6};
struct Blurred { Taps taps; float w; };
float SumTaps(Taps k) { return k[0].x + k[1].x + k[2].x; }
struct Pair { float3 first; float second; };
float Pick(float x) { return x; }
float Pick(float2 x) { return x.y; }
float Half(float x);
struct VIn { float3 pos : POSITION; };
struct VOut { float4 pos : POSITION; float4 colour : COLOR0; float4 uv : TEXCOORD0; };
void Split(float4 v, out float3 first, out float w) { first = v.xyz; w = v.w; }
float Twice(float x) { return x * 2; }
float3 Shade(float4 a, float4 b, float4 t) { BODY }
float Half(float x) { return x * 0.5; }
VOut VertexShade(VIn i) {
    VOut o;
    o.pos = float4(i.pos, 1);
    o.colour = float4(Shade(A, B, T), 1);
    o.uv = T;
    return o;
}
VOut VertexPass(VIn i) {
    VOut o = (VOut)0;
    o.pos = float4(i.pos, 1);
    o.uv = T;
    return o;
}
float4 PixelShade(float4 uv : TEXCOORD0) : COLOR { return float4(Shade(A, B, uv), 1); }
float4 PixelPass(float4 colour : COLOR0) : COLOR { return colour; }
technique Pixel { pass P { VertexShader = compile vs_2_0 VertexPass(); PixelShader = compile ps_2_0 PixelShade(); } }
technique Vertex11 { pass P { VertexShader = compile vs_1_1 VertexShade(); PixelShader = compile ps_2_0 PixelPass(); } }
technique Vertex20 { pass P { VertexShader = compile vs_2_0 VertexShade(); PixelShader = compile ps_2_0 PixelPass(); } }
technique Three { pass P { VertexShader = compile vs_3_0 VertexShade(); PixelShader = compile ps_3_0 PixelPass(); } }
)";

struct Position {
    float x, y, z;
};
constexpr Position kQuad[4] = {{-1, -1, 0.5f}, {-1, 1, 0.5f}, {1, -1, 0.5f}, {1, 1, 0.5f}};

std::string WithBody(const std::string& body) {
    std::string text = kFrame;
    text.replace(text.find("BODY"), 4, body);
    return text;
}

// A shading function's body and the colour it gives.
struct Case {
    const char* body;
    float r, g, b;
    bool vs11 = true;  // vs_1_1 has an instruction for it
};

class HlslTest : public D3d9DeviceTest {
protected:
    // Each case drawn by the pixel shader and by the vertex shader of each target.
    void DrawCases(const Case* cases, size_t count);

    void SetUp() override {
        D3d9DeviceTest::SetUp();
        MakeDevice(16, 16);
    }

    ComRef<ID3DXEffect> Make(const std::string& text, std::string& messages) {
        ComRef<ID3DXEffect> effect;
        ComRef<ID3DXBuffer> errors;
        D3DXCreateEffect(device, text.data(), UINT(text.size()), nullptr, nullptr, 0, nullptr, effect.Put(),
                         errors.Put());
        messages = errors ? static_cast<const char*>(errors->GetBufferPointer()) : "";
        return effect;
    }

    uint32_t Draw(ID3DXEffect* effect, const char* technique) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
        device->BeginScene();
        device->SetFVF(D3DFVF_XYZ);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_ZENABLE, FALSE);
        effect->SetTechnique(technique);
        UINT passes = 0;
        effect->Begin(&passes, 0);
        for (UINT p = 0; p < passes; ++p) {
            effect->BeginPass(p);
            device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, kQuad, sizeof(Position));
            effect->EndPass();
        }
        effect->End();
        device->EndScene();
        return BackBufferAt(8, 8);
    }
};

uint32_t Colour(float r, float g, float b) {
    auto byte = [](float f) { return uint32_t(std::lround(std::fmin(std::fmax(f, 0.f), 1.f) * 255.f)); };
    return 0xFF000000u | byte(r) << 16 | byte(g) << 8 | byte(b);
}

TEST_F(HlslTest, ShadingFunctionsGiveTheirValuesInEveryStage) {
    // a = (0.25, 0.5, 0.75, 1), b = (0.5, 0.25, 0.125, 0.5), t = (0.2, 0.4, 0.6, 0.8).
    const Case cases[] = {
        {"return a.xyz + b.xyz * 0.5;", 0.5f, 0.625f, 0.8125f},
        {"return a.zyx;", 0.75f, 0.5f, 0.25f},
        {"return a.wwx - b.rgb;", 0.5f, 0.75f, 0.125f},
        {"return b.xyz / a.xyz;", 1.f, 0.5f, 0.16667f},
        {"return a.xyz / 2;", 0.125f, 0.25f, 0.375f},
        {"return dot(a.xyz, b.xyz);", 0.34375f, 0.34375f, 0.34375f},
        {"return dot(a, b).xxx - 0.5;", 0.34375f, 0.34375f, 0.34375f},
        {"return cross(a.xyz, b.xyz) * float3(-1, 1, -1);", 0.125f, 0.34375f, 0.1875f},
        {"return normalize(float3(t.x, t.y, 0));", 0.44721f, 0.89443f, 0.f},
        {"return length(t.xy);", 0.44721f, 0.44721f, 0.44721f},
        {"return saturate(b.xyz * 4 - 1);", 1.f, 0.f, 0.f},
        {"return clamp(t.xyz, 0.3, 0.5);", 0.3f, 0.4f, 0.5f},
        {"return min(a.xyz, b.xyz);", 0.25f, 0.25f, 0.125f},
        {"return max(a.xyz, b.xyz);", 0.5f, 0.5f, 0.75f},
        {"return abs(b.xyz - a.xyz);", 0.25f, 0.25f, 0.625f},
        {"return pow(a.xyz, 2);", 0.0625f, 0.25f, 0.5625f},
        {"return exp(-t.xyz);", 0.81873f, 0.67032f, 0.54881f},
        {"return log(a.xyz + 1);", 0.22314f, 0.40547f, 0.55962f},
        {"return lerp(a.xyz, b.xyz, 0.25);", 0.3125f, 0.4375f, 0.59375f},
        {"return reflect(float3(b.x, -b.y, b.z), float3(0, 1, 0));", 0.5f, 0.25f, 0.125f},
        {"return frac(a.xyz * 3);", 0.75f, 0.5f, 0.25f},
        {"return floor(a.xyz * 3) / 4;", 0.f, 0.25f, 0.5f},
        {"return step(0.3, t.xyz);", 0.f, 1.f, 1.f},
        {"return smoothstep(0.2, 0.6, t.xyz);", 0.f, 0.5f, 1.f},
        {"return sin(t.xyz);", 0.19867f, 0.38942f, 0.56464f, false},
        {"return cos(t.xyz);", 0.98007f, 0.92106f, 0.82534f, false},
        {"return rsqrt(a.yzw) * 0.5;", 0.70711f, 0.57735f, 0.5f},
        {"return t.xyz > 0.3 ? a.xyz : b.xyz;", 0.5f, 0.5f, 0.75f},
        {"return a.xyz == 0.5 ? 1 : 0;", 0.f, 1.f, 0.f},
        {"return (t.x < 0.3 && t.y >= 0.4) || t.z != 0.6 ? a.xyz : b.xyz;", 0.25f, 0.5f, 0.75f},
        {"return !(t.x <= 0.1) ? a.xyz : b.xyz;", 0.25f, 0.5f, 0.75f},
        {"float3 r = 0; r.zx = a.xy; r.y = b.x; return r;", 0.5f, 0.5f, 0.25f},
        {"float4 r = a; r.xy *= 2; r.z -= 0.5; return r.xyz;", 0.5f, 1.f, 0.25f},
        {"float3 r = 0; for (int i = 0; i < 4; i++) r += a.xyz * 0.25; return r;", 0.25f, 0.5f, 0.75f},
        {"float3 r = b.xyz; if (t.x > 0.1) r = a.xyz; else r.x = 0; return r;", 0.25f, 0.5f, 0.75f},
        {"float3 r = b.xyz; if (t.x > 0.3) { r.x = 1; } else { r.yz = a.yz; } return r;", 0.5f, 0.5f, 0.75f},
        {"float3 r = b.xyz; if (kHalf > 1) r = 0; return r;", 0.5f, 0.25f, 0.125f},
        {"float3 f; float w; Split(b, f, w); return f * w * 2;", 0.5f, 0.25f, 0.125f},
        {"return float3(Twice(b.z), Twice(kHalf) * 0.5, Twice(Twice(b.z)));", 0.25f, 0.5f, 0.5f},
        {"return mul(float4(a.xyz, 1), M).xyz;", 0.225f, 0.325f, 0.75f},
        {"return mul(M, float4(a.xyz, 1)).xyz;", 0.125f, 0.125f, 0.75f},
        {"return mul(float4(a.xyz, 1), R).xyz;", 0.225f, 0.325f, 0.75f},
        {"return mul(float4(a.xyz, 1), M43);", 0.225f, 0.325f, 0.75f},
        {"return mul(a.xyz, (float3x3)M);", 0.125f, 0.125f, 0.75f},
        {"return Palette[1].xyz + Palette[0].xyz;", 0.2f, 0.4f, 0.6f},
    };
    DrawCases(cases, std::size(cases));
}

// The language of effect files beyond the basics: declarations, initialisers, constructors,
// matrices, statements and the intrinsics, each against values worked out by hand.
TEST_F(HlslTest, EffectFileLanguageGivesItsValuesInEveryStage) {
    // a = (0.25, 0.5, 0.75, 1), b = (0.5, 0.25, 0.125, 0.5), t = (0.2, 0.4, 0.6, 0.8).
    const Case cases[] = {
        // Declarations and initialisers.
        {"float w[3] = {0.25, 0.5, 0.25}; float3 r = 0; for (int i = 0; i < 3; i++) r += a.xyz * w[i]; return r;",
         0.25f, 0.5f, 0.75f},
        {"float3 r = 0; for (int i = 0; i < kCount; i++) r += b.xyz * kWeights[i]; return r;", 0.5f, 0.25f, 0.125f},
        {"return kGrey;", 0.25f, 0.25f, 0.25f},
        {"return Scale;", 0.25f, 0.25f, 0.25f},
        {"float v[4] = (float[4])a; return float3(v[3], v[0], v[1]);", 1.f, 0.25f, 0.5f},
        {"Pair p; p.first = a.xyz; p.second = b.w; return p.first * p.second;", 0.125f, 0.25f, 0.375f},
        {"Pair p = { b.xyz, 2 }; return p.first * p.second;", 1.f, 0.5f, 0.25f},
        {"return float3(Pick(a.x), Pick(a.xy), Pick(b.z));", 0.25f, 0.5f, 0.125f},
        {"return float3(Half(a.x), Half(a.y), Half(a.z));", 0.125f, 0.25f, 0.375f},
        // Matrices.
        {"float3x3 m = float3x3(a.xyz, b.xyz, float3(0, 0, 1)); return mul(float3(1, 0, 0), m);", 0.25f, 0.5f, 0.75f},
        {"float3x3 m = float3x3(a.xyz, b.xyz, t.xyz); return mul(m, float3(0, 1, 0));", 0.5f, 0.25f, 0.4f},
        {"float2x2 p = float2x2(1, 2, 3, 4); float2x2 q = float2x2(a.x, a.y, b.x, b.y); float2x2 r = mul(p, q);"
         " return float3(r[0], r[1].x) * 0.25;",
         0.3125f, 0.25f, 0.6875f},
        {"return mul(a.xyz, M).xyz;", 0.125f, 0.125f, 0.75f},
        {"return mul(transpose(M), float4(a.xyz, 1)).xyz;", 0.225f, 0.325f, 0.75f},
        {"float2x2 m = float2x2(a.x, a.y, b.x, b.y); return determinant(m) * -4;", 0.75f, 0.75f, 0.75f},
        {"return determinant((float3x3)M) * 2;", 0.25f, 0.25f, 0.25f},
        {"float3x3 m = (float3x3)M * 2; return mul(float3(1, 1, 1), m);", 1.f, 0.5f, 1.f},
        {"float2x2 m = float2x2(1, 2, 3, 4); float2x2 n = transpose(m); return float3(n[0], n[1].x) * 0.2;", 0.2f, 0.6f,
         0.4f},
        {"float4x4 m = float4x4(M[0], M[1], M[2], float4(0, 0, 0, 1)); return mul(float4(a.xyz, 1), m).xyz;", 0.125f,
         0.125f, 0.75f},
        {"return float3(M._11, M._m11, M._41);", 0.5f, 0.25f, 0.1f},
        {"return M._41_42_33;", 0.1f, 0.2f, 1.f},
        {"float2x2 m = float2x2(a.x, a.y, b.x, b.y); return float3(m._12, m._m10, m._22);", 0.5f, 0.5f, 0.25f},
        // Statements.
        {"float3 r = 0; int i = 0; while (i < 4) { r += a.xyz * 0.25; i++; } return r;", 0.25f, 0.5f, 0.75f},
        {"float3 r = b.xyz; int i = 0; do { r *= 2; i++; } while (i < 2); return r;", 1.f, 1.f, 0.5f},
        {"float3 r = 0; for (int i = 0; i < 10; i++) { if (i == 2) break; r += a.xyz * 0.5; } return r;", 0.25f, 0.5f,
         0.75f},
        {"float3 r = 0; for (int i = 0; i < 4; i++) { if (r.x >= 0.5) break; r += a.xyz; } return r * 0.5;", 0.25f,
         0.5f, 0.75f},
        {"float3 r = 0; for (int i = 0; i < 4; i++) { if (i == 1 || t.x > 0.5) continue; r += b.xyz * 0.5; }"
         " return r;",
         0.75f, 0.375f, 0.1875f},
        {"if (t.x > 0.1) return a.xyz; return b.xyz;", 0.25f, 0.5f, 0.75f},
        {"if (t.x > 0.5) return a.xyz; else { return b.xyz; }", 0.5f, 0.25f, 0.125f},
        {"for (int i = 0; i < 4; i++) { if (t[i] > 0.5) return a.xyz * i * 0.25; } return b.xyz;", 0.125f, 0.25f,
         0.375f},
        {"return (a.xyz * 5) % 1;", 0.25f, 0.5f, 0.75f},
        {"return -((-a.xyz * 5) % 1);", 0.25f, 0.5f, 0.75f},
        // Intrinsics.
        {"return float3(abs(-a.x), ceil(t.x), floor(-t.x) + 2);", 0.25f, 1.f, 1.f},
        {"return float3(acos(t.x), asin(t.x), atan(t.x)) * 0.5;", 0.68471f, 0.10068f, 0.09870f},
        {"return float3(atan2(t.y, t.x) * 0.5, -atan2(-t.x, t.y), 0);", 0.55357f, 0.46365f, 0.f},
        {"return float3(cosh(t.x) - 1, sinh(t.x), tanh(t.y));", 0.02007f, 0.20134f, 0.37995f},
        {"return tan(t.xyz);", 0.20271f, 0.42279f, 0.68414f, false},
        {"return float3(degrees(t.x) / 100, radians(45), 0);", 0.11459f, 0.78540f, 0.f},
        {"return float3(exp2(-t.w), log10(10 * t.z), log2(a.w + 1) * 0.5);", 0.57435f, 0.77815f, 0.5f},
        {"return faceforward(a.xyz, float3(0, 0, 1), float3(0, 0, -1));", 0.25f, 0.5f, 0.75f},
        {"float3 e; float3 m = frexp(a.xyz * 4, e); return float3(m.x, e.y * 0.25, m.z);", 0.5f, 0.5f, 0.75f},
        {"return ldexp(a.xyz, -1);", 0.125f, 0.25f, 0.375f},
        {"return float3(isfinite(a.x), isinf(a.y), isnan(a.z));", 1.f, 0.f, 0.f},
        {"return lit(t.y + 0.1, 0.5, 2).yzw;", 0.5f, 0.25f, 1.f},
        {"return float3(lit(-t.y, 0.5, 0).z, lit(0.5, -t.y, 0).z, lit(0.5, 0.5, 0).z);", 0.f, 0.f, 1.f},
        {"float3 i; float3 f = modf(a.xyz * 3, i); return float3(f.x, i.y * 0.5, f.z);", 0.75f, 0.5f, 0.25f},
        {"return refract(float3(0, 0, 1), float3(0, 0, -1), t.x + 0.3);", 0.f, 0.f, 1.f},
        {"return float3(round(t.z), trunc(-t.w) + 0.5, sign(-t.x) + 1);", 1.f, 0.5f, 0.f},
        {"float3 s, c; sincos(t.xyz, s, c); return s * s + c * c - 0.5;", 0.5f, 0.5f, 0.5f, false},
        {"return float3(all(a.xyz), any(b.xyz - 0.5), all(float3(1, t.x - 0.2, 1)));", 1.f, 1.f, 0.f},
        {"return float3(distance(a.xy, b.xy), fmod(t.w, 0.3), smoothstep(0, 1, 0.5));", 0.35355f, 0.2f, 0.5f},
    };
    DrawCases(cases, std::size(cases));
}

void HlslTest::DrawCases(const Case* cases, size_t count) {
    for (size_t k = 0; k < count; ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.body);
        std::string messages, text = WithBody(c.body);
        if (!c.vs11) {
            // Refused for vs_1_1, drawn by the other targets.
            EXPECT_FALSE(Make(text, messages));
            EXPECT_NE(messages.find("error X4532"), std::string::npos) << messages;
            const size_t line = text.find("technique Vertex11");
            text.erase(line, text.find('\n', line) - line);
        }
        ComRef<ID3DXEffect> effect = Make(text, messages);
        ASSERT_TRUE(effect) << messages;
        const uint32_t want = Colour(c.r, c.g, c.b);
        // The 3.0 targets share the 2.0 code; one case in five draws through them too.
        const bool three = k % 5 == 0;
        for (const char* technique : {"Pixel", "Vertex11", "Vertex20", "Three"}) {
            if (!three && std::string(technique) == "Three") continue;
            if (!c.vs11 && std::string(technique) == "Vertex11") continue;
            SCOPED_TRACE(technique);
            EXPECT_PRED3(d3d9test::Near, Draw(effect.Get(), technique), want, 2);
        }
    }
}

// switch as a chain of ifs (fall-through, default anywhere, break and continue inside), bitwise
// operators on integers known when compiling, and chained assignment.
TEST_F(HlslTest, SwitchBitwiseOperatorsAndChainedAssignmentGiveTheirValues) {
    // a = (0.25, 0.5, 0.75, 1), b = (0.5, 0.25, 0.125, 0.5), t = (0.2, 0.4, 0.6, 0.8).
    const Case cases[] = {
        {"float3 r = 0; switch (floor(t.y * 10 + 0.5)) { case 3: r = a.xyz; break; case 4: r = b.xyz; break;"
         " default: r = 1; } return r;",
         0.5f, 0.25f, 0.125f},
        // 6 matches no case: default, then falls into case 5 up to its break.
        {"float3 r = 0; switch (floor(t.z * 10 + 0.5)) { case 1: r += 0.5; default: r += a.xyz * 0.5;"
         " case 5: r += 0.25; break; case 2: r = 1; } return r;",
         0.375f, 0.5f, 0.625f},
        {"switch (kCount) { case 3: return a.zyx; default: return 0; }", 0.75f, 0.5f, 0.25f},
        {"float3 r = 0; switch (floor(t.y * 10 + 0.5)) { case 4: r = a.xyz; if (t.x > 0.1) break; r = 0;"
         " default: r = 1; } return r;",
         0.25f, 0.5f, 0.75f},
        {"float3 r = 0; for (int i = 0; i < 3; i++) { switch (i) { case 1: continue; default: break; }"
         " r += a.xyz * 0.25; } return r;",
         0.125f, 0.25f, 0.375f},
        // (12 & 5) + (8 >> 3) = 5, (3 | 4) ^ 1 = 6, ~3 + 4 = 0, in eighths.
        {"return float3(((kCount << 2) & 5) + (8 >> 3), (kCount | 4) ^ 1, ~kCount + 4) * 0.125;", 0.625f, 0.75f, 0.f},
        {"float3 p, q; p = q = a.xyz * 0.5; q += 0.25; return p + q * 0.5;", 0.3125f, 0.5f, 0.6875f},
    };
    DrawCases(cases, std::size(cases));
}

// int variables, casts and constructors truncate towards zero, as the reference compiler's
// conversions do, on values known only when drawing; whole values (counters) stay as they are.
TEST_F(HlslTest, IntConversionsTruncateTowardsZero) {
    // t = (0.2, 0.4, 0.6, 0.8): t.y * 7 = 2.8, t.w * 3 = 2.4, -t.x * 7 = -1.4 (to -1, not -2).
    const Case cases[] = {
        {"int i = t.y * 7; return float3(i * 0.25, (int)(t.w * 3) * 0.25, ((int)(-t.x * 7) + 2) * 0.25);", 0.5f, 0.5f,
         0.25f},
        {"int3 k = int3(t.xyz * 9); return k / 8.0;", 0.125f, 0.375f, 0.625f},
        {"int k = 0; k = t.w * 5; k += 0.5; return float3(k, k, k) * 0.125;", 0.5f, 0.5f, 0.5f},
        {"int k = 1; if (t.x > 0.1) k = t.y * 6; k = k + 0.75; return float3(k * 0.25, 0, 0);", 0.5f, 0.f, 0.f},
        {"float f = 0; int n = 3; for (int i = 0; i < n; i++) f += i * 0.125; uint u = f * 2; return float3(f, u * "
         "0.5, 0);",
         0.375f, 0.f, 0.f},
    };
    DrawCases(cases, std::size(cases));
}

// Static globals are variables of the shader: each starts from its initializer (zero without
// one), and functions, branches, loops and out arguments write it.
TEST_F(HlslTest, StaticGlobalsAreWrittenAndKeepTheirValues) {
    // a = (0.25, 0.5, 0.75, 1), b = (0.5, 0.25, 0.125, 0.5), t = (0.2, 0.4, 0.6, 0.8).
    const Case cases[] = {
        {"sTint.x += t.x; return sTint.xyz;", 0.3f, 0.2f, 0.3f},
        {"Tally(a.x); Tally(t.y); return float3(sCalls, sTint.x, kFixed);", 0.65f, 0.65f, 0.5f},
        {"if (t.x > 0.1) sTint = a; else sTint = b; return sTint.xyz;", 0.25f, 0.5f, 0.75f},
        {"if (t.x > 0.5) sTint.y = 1; return sTint.xyz;", 0.1f, 0.2f, 0.3f},
        {"for (int i = 0; i < 3; i++) sCalls += t.x; return sCalls;", 0.6f, 0.6f, 0.6f},
        {"sWeights[1] = t.w; return float3(sWeights[0], sWeights[1], sWeights[2]);", 0.25f, 0.8f, 0.25f},
        {"Split(a, sTint.xyz, sCalls); return float3(sTint.x, sCalls, sTint.w);", 0.25f, 1.f, 0.4f},
        {"++sCalls; sCalls++; return sCalls * 0.25;", 0.5f, 0.5f, 0.5f},
        // A const local is read as any other; a local of the name after it may be written.
        {"const float3 k = a.xyz * 0.5; float3 r = k; { float3 k = 0; k.x = 1; r += k; } return r;", 1.f, 0.25f,
         0.375f},
    };
    DrawCases(cases, std::size(cases));
}

// `[i]` writes a vector's component, a matrix's row or a local array's element, and an index
// known only when drawing (from t here) reads and writes them by compares: an array's index
// rounds to the nearest, a row's or component's is truncated.
TEST_F(HlslTest, ElementsAreWrittenByIndexAndPickedWhenDrawing) {
    // a = (0.25, 0.5, 0.75, 1), b = (0.5, 0.25, 0.125, 0.5), t = (0.2, 0.4, 0.6, 0.8).
    const Case cases[] = {
        // Read when drawing.
        {"float w[4] = {0.1, 0.2, 0.3, 0.4}; return float3(w[t.y * 5], w[t.x * 5], w[t.w * 5 - 1]);", 0.3f, 0.2f, 0.4f},
        {"return float3(a[t.y * 5 + 0.5], b[t.x * 5 + 0.5], a[t.x * 10 - 1.5]);", 0.75f, 0.25f, 0.25f},
        {"float3x3 m = float3x3(a.xyz, b.xyz, t.xyz); return m[t.x * 10 + 0.5];", 0.2f, 0.4f, 0.6f},
        {"return M[t.y * 10 - 0.5].xyz;", 0.1f, 0.2f, 0.f},
        {"Pair p[2] = { a.xyz, 1, b.xyz, 2 }; return p[t.x * 5].first * p[t.x * 5].second;", 1.f, 0.5f, 0.25f},
        {"float w[20]; for (int i = 0; i < 20; i++) w[i] = i / 32.0; return w[t.x * 50];", 0.3125f, 0.3125f, 0.3125f},
        // Written by a constant index.
        {"float3 v = a.xyz; v[1] = 0; float3x3 m = 0; m[2] = b.xyz; return v + m[2];", 0.75f, 0.25f, 0.875f},
        {"float4x4 m = M; m[0][1] = 0.5; return m[0].xyz + m[1].xyz;", 0.5f, 0.75f, 0.f},
        // Written when drawing.
        {"float3 v = a.xyz; v[t.y * 5 + 0.5] = 0.1; return v;", 0.25f, 0.5f, 0.1f},
        {"float w[3] = {0, 0, 0}; w[t.x * 5] += 0.5; w[t.y * 5] = t.z; return float3(w[0], w[1], w[2]);", 0.f, 0.5f,
         0.6f},
        {"float3x3 m = 0; m[t.x * 5 + 0.5] = a.xyz; m[t.y * 5 + 0.5][t.x * 5 + 0.5] = 1;"
         " return m[1] * 0.5 + m[2] * 0.25;",
         0.125f, 0.5f, 0.375f},
        {"float3 v = 0; if (t.x > 0.1) v[t.y * 5 + 0.5] = 0.5; return v;", 0.f, 0.f, 0.5f},
        {"float4x4 m = M; m[t.x * 5 + 0.5] = a; return m[1].xyz + m[3].xyz;", 0.35f, 0.7f, 0.75f},
        {"Pair p[2] = { a.xyz, 1, b.xyz, 2 }; p[t.x * 5].first.y = 0; return p[1].first + p[0].first * 0.5;", 0.625f,
         0.25f, 0.5f},
        {"float3 v = 0; Split(a, v, v[t.y * 5 + 0.5]); return v;", 0.25f, 0.5f, 1.f},
    };
    DrawCases(cases, std::size(cases));
}

// A typedef may name an array type, of locals, statics, uniforms, members and parameters.
TEST_F(HlslTest, TypedefsOfArraysDeclareArrays) {
    // a = (0.25, 0.5, 0.75, 1), b = (0.5, 0.25, 0.125, 0.5), t = (0.2, 0.4, 0.6, 0.8).
    const Case cases[] = {
        {"Taps k = {a.xy, b.xy, t.xy}; return float3(k[1], k[2].y);", 0.5f, 0.25f, 0.4f},
        {"return float3(kTaps[2], SumTaps(kTaps));", 0.125f, 0.125f, 0.875f},
        {"return float3(Spread[1], SumTaps(Spread));", 0.3f, 0.4f, 0.9f},
        {"Taps k; k = Spread; return float3(k[2], 0);", 0.5f, 0.6f, 0.f},
        {"Blurred s; s.taps = kTaps; s.w = 2; return float3(s.taps[1] * s.w, 0);", 0.5f, 1.f, 0.f},
    };
    DrawCases(cases, std::size(cases));
}

// An operator between matrices of two sizes works on the rows and columns they share, and a
// larger matrix assigned is cut to the variable's size, each with a warning, as the reference
// compiler does.
TEST_F(HlslTest, MatricesOfTwoSizesAreCutToTheSizeTheyShare) {
    // a = (0.25, 0.5, 0.75, 1), b = (0.5, 0.25, 0.125, 0.5), t = (0.2, 0.4, 0.6, 0.8).
    const Case cases[] = {
        {"float3x3 r = M + float3x3(a.xyz, b.xyz, t.xyz); return r[1];", 0.5f, 0.5f, 0.125f},
        {"float2x2 r = 0; r = M * 2; return float3(r[0], r[1].y);", 1.f, 0.f, 0.5f},
        {"float4x3 p = M43; float3x4 q = transpose(M43); float3x3 r = p * q; return r[0] + r[1];", 0.25f, 0.0625f, 0.f},
    };
    DrawCases(cases, std::size(cases));
    fx::HlslShader shader;
    std::string messages;
    ASSERT_TRUE(fx::CompileHlsl("memory", WithBody(cases[0].body), "PixelShade", "ps_2_0", {}, 1, shader, messages));
    EXPECT_NE(messages.find("): warning X3206: implicit truncation of a matrix type\n"), std::string::npos) << messages;
}

// Uniform arrays indexed by a value known only when drawing: a0 in vertex shaders, picked by
// compares in pixel shaders.
TEST_F(HlslTest, UniformArraysAreIndexedByValuesKnownOnlyWhenDrawing) {
    // t = (0.2, 0.4, 0.6, 0.8).
    const Case cases[] = {
        // (int)(0.2 * 4) = 0, (int)(0.6 * 4) = 2, (int)(0.8 * 4) = 3.
        {"return Colours[(int)(t.x * 4)].rgb + Colours[(int)(t.z * 4)].rgb + Colours[(int)(t.w * 4)].rgb;", 0.5f, 0.4f,
         0.7f},
        // An array index rounds to the nearest: 0.2 * 5 = 1, 0.4 * 5 = 2.
        {"return Palette[t.x * 5].rgb * 0.5 + Palette[t.y * 5].rgb * 0.25;", 0.35f, 0.45f, 0.55f},
        // 0.8 * 5 - 3 = 1: the second lamp, (0.5, 0.25, 1) * 0.5.
        {"Lamp l = Lamps[t.w * 5 - 3]; return l.colour * l.scale;", 0.25f, 0.125f, 0.5f},
        {"return Lamps[t.x * 5 - 1].colour * Lamps[t.y * 5 - 1].scale;", 0.1f, 0.2f, 0.4f},
        // mul((0.25, 0.5), the swap) = (0.5, 0.25).
        {"return float3(mul(a.xy, Turns[t.x * 5]), 0);", 0.5f, 0.25f, 0.f},
    };
    DrawCases(cases, std::size(cases));
}

// `float4(a, b) = value;`, as the SDK's parallax occlusion sample writes for ddx and ddy:
// the value's components go to the variables in turn. t = (0.2, 0.4, 0.6, 0.8).
TEST_F(HlslTest, AVectorConstructorAssignedToSharesTheValueOut) {
    const Case cases[] = {
        {"float2 a, b; float4(a, b) = t; return float3(a.y, b.x, b.y);", 0.4f, 0.6f, 0.8f},
        {"float a; float3 b = 1; float4(a, b) = t.wzyx; return float3(a, b.y, b.z);", 0.8f, 0.4f, 0.2f},
    };
    DrawCases(cases, std::size(cases));
}

// A product added to is one mad and a sum started at zero makes no add, as the reference
// compiler gives, so what fits its slot counts fits here: 24 taps of (t.x + i / 100) / 24 take
// 48 arithmetic slots of ps_2_0's 64 (72 as add, mul and add). The sum is t.x + 0.115.
TEST_F(HlslTest, ProductsAddedToAreOneMad) {
    const Case cases[] = {
        {"float s = 0; for (int i = 0; i < 24; i++) s += (t.x + i * 0.01) * (1.0 / 24); return float3(s, 0, 0);",
         0.315f, 0.f, 0.f},
    };
    DrawCases(cases, std::size(cases));
    auto count = [](const std::string& text, const std::string& op) {
        size_t n = 0;
        for (size_t at = text.find("\n" + op + " "); at != std::string::npos; at = text.find("\n" + op + " ", at + 1))
            ++n;
        return n;
    };
    const struct {
        const char* body;
        size_t mad, mul, add;
    } shaders[] = {
        {"return t * t.y + t.x;", 1, 0, 0},
        {"float s = 0; s += t.x; s += t.y; return s;", 0, 0, 1},
        // A product a variable holds is kept for its other reads.
        {"float4 p = t * t.y; return p + t.x + p;", 0, 1, 2},
    };
    for (const auto& c : shaders) {
        SCOPED_TRACE(c.body);
        fx::HlslShader shader;
        std::string errors;
        const std::string text = std::string("float4 P(float4 t : TEXCOORD0) : COLOR { ") + c.body + " }";
        ASSERT_TRUE(fx::CompileHlsl("memory", text, "P", "ps_2_0", {}, 1, shader, errors)) << errors;
        EXPECT_EQ(count(shader.assembly, "mad"), c.mad) << shader.assembly;
        EXPECT_EQ(count(shader.assembly, "mul"), c.mul) << shader.assembly;
        EXPECT_EQ(count(shader.assembly, "add"), c.add) << shader.assembly;
    }
}

// Temps share registers by their lives and by components: sixteen scalars live at once
// (sixteen registers, were each to take one, past the twelve of the 2.0 targets) fit in four,
// and vectors of two and three components share registers through swizzles and write masks.
TEST_F(HlslTest, TempsShareRegistersByLifeAndComponent) {
    const char* sixteen =
        "float p0 = a.x * t.x; float p1 = a.x * t.y; float p2 = a.x * t.z; float p3 = a.x * t.w;"
        " float p4 = a.y * t.x; float p5 = a.y * t.y; float p6 = a.y * t.z; float p7 = a.y * t.w;"
        " float p8 = a.z * t.x; float p9 = a.z * t.y; float p10 = a.z * t.z; float p11 = a.z * t.w;"
        " float p12 = a.w * t.x; float p13 = a.w * t.y; float p14 = a.w * t.z; float p15 = a.w * t.w;"
        " return float3(p0 + p1 + p2 + p3 + p4 + p5 + p6 + p7, p8 + p9 + p10 + p11, p12 + p13 + p14 + p15) * 0.25;";
    // The sum of t is 2: (0.25 + 0.5) * 2, 0.75 * 2 and 1 * 2, quartered. Then u = (0.15, 0.4),
    // v = (0.7, 0.65, 0.725), w = 0.10875, q = (1.05, 0.875); the sum halved.
    const Case cases[] = {
        {sixteen, 0.375f, 0.375f, 0.5f},
        {"float2 u = a.xy * t.zw; float3 v = b.xyz + t.xyz; float w = u.x * v.z; float2 q = u.yx + v.yz;"
         " return (float3(q, w) + v.zyx * u.y) * 0.5;",
         0.67f, 0.5675f, 0.194375f},
    };
    DrawCases(cases, std::size(cases));
    for (const char* target : {"ps_2_0", "vs_1_1"}) {
        SCOPED_TRACE(target);
        fx::HlslShader shader;
        std::string errors;
        const std::string entry = target[0] == 'p' ? "PixelShade" : "VertexShade";
        ASSERT_TRUE(fx::CompileHlsl("memory", WithBody(sixteen), entry, target, {}, 1, shader, errors)) << errors;
        // Sixteen scalars take four registers at the least; the 2.0 and 1.1 targets have twelve.
        EXPECT_GE(shader.temps, 4);
        EXPECT_LE(shader.temps, 12);
    }
}

// What the code makes again from the same operands is made once: a product-sum written twice,
// a divide by the same value (a reciprocal each) twice.
TEST_F(HlslTest, RepeatedExpressionsAreMadeOnce) {
    const char* body =
        "float3 p = a.xyz * t.xyz + b.xyz; float3 q = a.xyz * t.xyz + b.xyz;"
        " return (p + q) * 0.5 + a.xyz / t.w - b.xyz / t.w;";
    // a * t + b = (0.55, 0.45, 0.575); (a - b) / t.w = (-0.3125, 0.3125, 0.78125).
    const Case cases[] = {{body, 0.2375f, 0.7625f, 1.f}};
    DrawCases(cases, std::size(cases));
    fx::HlslShader shader;
    std::string errors;
    ASSERT_TRUE(fx::CompileHlsl("memory", WithBody(body), "PixelShade", "ps_2_0", {}, 1, shader, errors)) << errors;
    auto count = [&](const std::string& op) {
        size_t n = 0;
        const std::string& text = shader.assembly;
        for (size_t at = text.find("\n" + op + " "); at != std::string::npos; at = text.find("\n" + op + " ", at + 1))
            ++n;
        return n;
    };
    // One mad for p and q, one adding the product by the reciprocal.
    EXPECT_EQ(count("mad"), 2u) << shader.assembly;
    EXPECT_EQ(count("rcp"), 1u) << shader.assembly;
}

// A value made only to be moved is made where it goes: the parts of a constructor in its
// components, the value clip tests in the register it tests (a scalar in all four).
TEST_F(HlslTest, ValuesMadeOnlyToBeMovedAreMadeWhereTheyGo) {
    const char* body = "return float3(t.x * 2, t.y + 0.25, rsqrt(t.w * 4));";
    const Case cases[] = {{body, 0.4f, 0.65f, 0.559017f}};
    DrawCases(cases, std::size(cases));
    const struct {
        std::string text;
        size_t moves;
    } shaders[] = {
        // The 1 of w and the colour's move out.
        {WithBody(body), 2},
        {"float4 P(float4 t : TEXCOORD0) : COLOR { clip(t.x - 0.5); return t; }", 1},
    };
    for (const auto& c : shaders) {
        fx::HlslShader shader;
        std::string errors;
        const std::string entry = c.moves == 2 ? "PixelShade" : "P";
        ASSERT_TRUE(fx::CompileHlsl("memory", c.text, entry, "ps_2_0", {}, 1, shader, errors)) << errors;
        size_t moves = 0;
        for (size_t at = shader.assembly.find("\nmov "); at != std::string::npos;
             at = shader.assembly.find("\nmov ", at + 1))
            ++moves;
        EXPECT_EQ(moves, c.moves) << shader.assembly;
    }
}

// Parameters declared together (`float4 a, b : S < ... > = {...};`) are parameters each, and
// VPOS may be read as a float4.
TEST_F(HlslTest, ParametersDeclaredTogetherAreEachAParameter) {
    const char* text = R"(
float4 First = {0.25, 0, 0, 1}, Second : SECOND < string UIName = "second"; > = {0, 0.5, 0, 1};
struct Plain { float4 pos : POSITION; };
Plain V(float3 p : POSITION) { Plain o; o.pos = float4(p, 1); return o; }
float4 Sum() : COLOR { return float4((First + Second).rgb, 1); }
float4 Place(float4 p : VPOS) : COLOR { return float4(p.x / 16, p.w + 0.25, p.z, 1); }
technique Both { pass P { VertexShader = compile vs_2_0 V(); PixelShader = compile ps_2_0 Sum(); } }
technique Position { pass P { VertexShader = compile vs_3_0 V(); PixelShader = compile ps_3_0 Place(); } }
)";
    std::string messages;
    ComRef<ID3DXEffect> effect = Make(text, messages);
    ASSERT_TRUE(effect) << messages;
    EXPECT_PRED3(d3d9test::Near, Draw(effect.Get(), "Both"), Colour(0.25f, 0.5f, 0), 2);
    const D3DXVECTOR4 blue(0, 0, 0.75f, 1);
    ASSERT_EQ(effect->SetVector("Second", &blue), D3D_OK);
    EXPECT_PRED3(d3d9test::Near, Draw(effect.Get(), "Both"), Colour(0.25f, 0, 0.75f), 2);
    EXPECT_EQ(effect->GetParameterBySemantic(nullptr, "SECOND"), effect->GetParameterByName(nullptr, "Second"));
    D3DXPARAMETER_DESC desc{};
    ASSERT_EQ(effect->GetParameterDesc("Second", &desc), D3D_OK);
    EXPECT_EQ(desc.Annotations, 1u);
    // The pixel at (8, 8): x / 16 = 0.5, z and w read as 0.
    EXPECT_PRED3(d3d9test::Near, Draw(effect.Get(), "Position"), Colour(0.5f, 0.25f, 0), 2);
}

// A uniform takes the registers up to the last one the shader reads, as the reference
// compiler's constant table gives: two arrays of 16 read up to element 14 in ps_2_0 (HDR
// samples' bloom) take 15 + 15 registers, so with the literals they fit in its 32. The gather
// is sum over i of Weights[i] * Offsets[i].x = (0.25, 0.5, 0.75) * (1 + ... + 15) / 120.
TEST_F(HlslTest, UniformsTakeTheRegistersUpToTheLastOneRead) {
    const char* text = R"(
float2 Offsets[16];
float4 Weights[16];
struct Plain { float4 pos : POSITION; };
Plain V(float3 p : POSITION) { Plain o; o.pos = float4(p, 1); return o; }
float4 Gather() : COLOR {
    float4 s = 0;
    for (int i = 0; i < 15; i++) s += Weights[i] * (Offsets[i].x + Offsets[i].y);
    return float4(s.rgb, 1);
}
technique T { pass P { VertexShader = compile vs_2_0 V(); PixelShader = compile ps_2_0 Gather(); } }
)";
    std::string messages;
    ComRef<ID3DXEffect> effect = Make(text, messages);
    ASSERT_TRUE(effect) << messages;
    D3DXVECTOR4 offsets[16], weights[16];
    for (int i = 0; i < 16; ++i) {
        offsets[i] = D3DXVECTOR4(float(i + 1) / 120.f, 0, 0, 0);
        weights[i] = i < 15 ? D3DXVECTOR4(0.25f, 0.5f, 0.75f, 0) : D3DXVECTOR4(1, 1, 1, 1);
    }
    float packed[32];
    for (int i = 0; i < 16; ++i) packed[2 * i] = offsets[i].x, packed[2 * i + 1] = offsets[i].y;
    ASSERT_EQ(effect->SetValue("Offsets", packed, sizeof packed), D3D_OK);
    ASSERT_EQ(effect->SetValue("Weights", weights, sizeof weights), D3D_OK);
    EXPECT_PRED3(d3d9test::Near, Draw(effect.Get(), "T"), Colour(0.25f, 0.5f, 0.75f), 2);
}

// A struct uniform and an array of them, read in the pixel shader and set whole, by member
// name and by member handle; the colour is colour * dot(dir, (0, 0, 1)) summed over the lights.
TEST_F(HlslTest, StructUniformsAreReadAndSetWholeOrByMember) {
    const std::string text = R"(
struct Light { float3 dir; float4 colour; };
Light g_light < string UIName = "Key"; > = { 0, 0, 1,  0.5, 0.25, 1, 1 };
Light g_lights[2];
struct VOut { float4 pos : POSITION; };
VOut V(float3 p : POSITION) { VOut o; o.pos = float4(p, 1); return o; }
float4 Lit(Light l) { return l.colour * saturate(dot(l.dir, float3(0, 0, 1))); }
float4 P() : COLOR {
    float4 c = Lit(g_light);
    for (int i = 0; i < 2; ++i) c += Lit(g_lights[i]);
    return float4(c.rgb, 1);
}
technique Two { pass P { VertexShader = compile vs_2_0 V(); PixelShader = compile ps_2_0 P(); } }
technique Three { pass P { VertexShader = compile vs_3_0 V(); PixelShader = compile ps_3_0 P(); } }
float Pick = 0;
struct Coloured { float4 pos : POSITION; float4 colour : COLOR0; };
Coloured Picked(float3 p : POSITION) { Coloured o; o.pos = float4(p, 1); o.colour = g_lights[Pick].colour; return o; }
float4 Through(float4 c : COLOR0) : COLOR { return c; }
technique ByIndex { pass P { VertexShader = compile vs_2_0 Picked(); PixelShader = compile ps_2_0 Through(); } }
struct Xform { float4x4 m; float4 tint; };
Xform g_x;
float4 Row() : COLOR { return float4(mul(float4(1, 0, 0, 0), g_x.m).xyz * g_x.tint.x, 1); }
technique Matrix { pass P { VertexShader = compile vs_2_0 V(); PixelShader = compile ps_2_0 Row(); } }
struct Ramp { float4 steps[3]; float scale; };
Ramp g_ramp;
float4 Stepped() : COLOR {
    float4 c = 0;
    for (int i = 0; i < 3; ++i) c += g_ramp.steps[i];
    return float4(c.rgb * g_ramp.scale, 1);
}
Coloured Step(float3 p : POSITION) { Coloured o; o.pos = float4(p, 1); o.colour = g_ramp.steps[Pick]; return o; }
technique RampSum { pass P { VertexShader = compile vs_2_0 V(); PixelShader = compile ps_2_0 Stepped(); } }
technique RampPick { pass P { VertexShader = compile vs_2_0 Step(); PixelShader = compile ps_2_0 Through(); } }
Coloured Copied(float3 p : POSITION) {
    Coloured o; o.pos = float4(p, 1);
    Light l[2] = g_lights; l[0].colour = float4(0.5, 0, 0, 1); o.colour = l[Pick].colour;
    return o;
}
technique Copied { pass P { VertexShader = compile vs_2_0 Copied(); PixelShader = compile ps_2_0 Through(); } }
)";
    std::string messages;
    ComRef<ID3DXEffect> effect = Make(text, messages);
    ASSERT_TRUE(effect) << messages;

    D3DXHANDLE light = effect->GetParameterByName(nullptr, "g_light");
    D3DXPARAMETER_DESC desc{};
    ASSERT_EQ(effect->GetParameterDesc(light, &desc), D3D_OK);
    EXPECT_EQ(desc.Class, D3DXPC_STRUCT);
    EXPECT_EQ(desc.StructMembers, 2u);
    EXPECT_EQ(desc.Annotations, 1u);
    EXPECT_EQ(desc.Bytes, 28u);  // float3 and float4, packed
    LPCSTR ui = nullptr;
    EXPECT_EQ(effect->GetString(effect->GetAnnotationByName(light, "UIName"), &ui), D3D_OK);
    EXPECT_STREQ(ui, "Key");
    ASSERT_EQ(effect->GetParameterDesc(effect->GetParameter(light, 1), &desc), D3D_OK);
    EXPECT_STREQ(desc.Name, "colour");
    EXPECT_EQ(desc.Class, D3DXPC_VECTOR);
    float initial[7] = {};
    ASSERT_EQ(effect->GetValue(light, initial, sizeof initial), D3D_OK);
    EXPECT_EQ(initial[2], 1.f);
    EXPECT_EQ(initial[4], 0.25f);

    for (const char* technique : {"Two", "Three"}) {
        SCOPED_TRACE(technique);
        ASSERT_EQ(effect->SetValue("g_light", initial, sizeof initial), D3D_OK);
        const float none[14] = {};
        ASSERT_EQ(effect->SetValue("g_lights", none, sizeof none), D3D_OK);
        // The initialiser: (0.5, 0.25, 1) * 1.
        EXPECT_PRED3(d3d9test::Near, Draw(effect.Get(), technique), Colour(0.5f, 0.25f, 1.f), 2);
        // The array set whole: 0.2 * 0.5 from the first light; the second faces away.
        const float lights[14] = {0, 0, 0.5f, 0.2f, 0.2f, 0.2f, 1, 0, 0, -1, 1, 1, 1, 1};
        ASSERT_EQ(effect->SetValue("g_lights", lights, sizeof lights), D3D_OK);
        EXPECT_PRED3(d3d9test::Near, Draw(effect.Get(), technique), Colour(0.6f, 0.35f, 1.f), 2);
        // A member by its full name.
        const D3DXVECTOR4 red(0.25f, 0, 0, 1);
        ASSERT_EQ(effect->SetVector("g_light.colour", &red), D3D_OK);
        EXPECT_PRED3(d3d9test::Near, Draw(effect.Get(), technique), Colour(0.35f, 0.1f, 0.1f), 2);
        // Members of an element by handle: the second light turned to face the surface.
        D3DXHANDLE second = effect->GetParameterElement("g_lights", 1);
        const D3DXVECTOR4 up(0, 0, 1, 0), grey(0.4f, 0.4f, 0.4f, 1);
        ASSERT_EQ(effect->SetVector(effect->GetParameterByName(second, "dir"), &up), D3D_OK);
        ASSERT_EQ(effect->SetVector(effect->GetParameterByName(nullptr, "g_lights[1].colour"), &grey), D3D_OK);
        EXPECT_PRED3(d3d9test::Near, Draw(effect.Get(), technique), Colour(0.75f, 0.5f, 0.5f), 2);
    }
    float back[14] = {};
    ASSERT_EQ(effect->GetValue("g_lights", back, sizeof back), D3D_OK);
    EXPECT_EQ(back[9], 1.f);  // the second light's dir.z
    EXPECT_EQ(back[10], 0.4f);
    // A matrix member takes its registers as a matrix parameter does: mul(row vector, m) reads
    // the first row, (0.1, 0.2, 0.3) scaled by the tint's 2.
    float x[20] = {0.1f, 0.2f, 0.3f, 0, 0.4f, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0, 0, 1, 2, 0, 0, 0};
    ASSERT_EQ(effect->SetValue("g_x", x, sizeof x), D3D_OK);
    EXPECT_PRED3(d3d9test::Near, Draw(effect.Get(), "Matrix"), Colour(0.2f, 0.4f, 0.6f), 2);
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    m._12 = 0.25f;  // row 0 = (1, 0.25, 0) times 2
    ASSERT_EQ(effect->SetMatrix("g_x.m", &m), D3D_OK);
    EXPECT_PRED3(d3d9test::Near, Draw(effect.Get(), "Matrix"), Colour(1.f, 0.5f, 0.f), 2);
    // A member array: summed (0.1 + 0.2 + 0.3 in turn, times 2), one element by its path, and
    // one picked when drawing.
    const float ramp[13] = {0.1f, 0, 0, 0, 0, 0.2f, 0, 0, 0, 0, 0.3f, 0, 2};
    ASSERT_EQ(effect->SetValue("g_ramp", ramp, sizeof ramp), D3D_OK);
    EXPECT_PRED3(d3d9test::Near, Draw(effect.Get(), "RampSum"), Colour(0.2f, 0.4f, 0.6f), 2);
    const D3DXVECTOR4 green(0, 0.25f, 0, 0);
    ASSERT_EQ(effect->SetVector("g_ramp.steps[1]", &green), D3D_OK);
    EXPECT_PRED3(d3d9test::Near, Draw(effect.Get(), "RampSum"), Colour(0.2f, 0.5f, 0.6f), 2);
    ASSERT_EQ(effect->SetFloat("Pick", 2), D3D_OK);
    EXPECT_PRED3(d3d9test::Near, Draw(effect.Get(), "RampPick"), Colour(0, 0, 0.3f), 2);
    // A copy of the array, one element written, picked when drawing: the written element, or
    // the uniform's second (grey since the lights were set).
    for (float pick : {0.f, 1.f}) {
        ASSERT_EQ(effect->SetFloat("Pick", pick), D3D_OK);
        const float r = pick ? 0.4f : 0.5f, gb = pick ? 0.4f : 0;
        EXPECT_PRED3(d3d9test::Near, Draw(effect.Get(), "Copied"), Colour(r, gb, gb), 2);
    }
    // An element picked when drawing (a0 in the vertex shader).
    for (float pick : {0.f, 1.f}) {
        ASSERT_EQ(effect->SetFloat("Pick", pick), D3D_OK);
        const float grey = pick ? 0.4f : 0.2f;
        EXPECT_PRED3(d3d9test::Near, Draw(effect.Get(), "ByIndex"), Colour(grey, grey, grey), 2) << pick;
    }
}

// `for (i = 0; i < uniform; i++)` as a loop run when drawing (rep with an i register the effect
// fills from the uniform): a sum over an array of lights in the vertex shader, a sum in the pixel
// shader, a break, and the count kept to 255 turns; set through SetInt and SetFloat.
TEST_F(HlslTest, LoopsBoundByUniformsRunTheirCountWhenDrawing) {
    const std::string text = R"(
int NumLights = 0;
float Count = 0;
float4 Lights[4] = {0.1, 0, 0, 0,  0, 0.1, 0, 0,  0, 0, 0.1, 0,  0.1, 0.1, 0.1, 0};
struct Coloured { float4 pos : POSITION; float4 colour : COLOR0; };
Coloured V(float3 p : POSITION) {
    Coloured o;
    o.pos = float4(p, 1);
    float3 c = 0.0625;
    for (int i = 0; i < NumLights; i++) c += Lights[i].rgb * (i + 1);
    o.colour = float4(c, 1);
    return o;
}
Coloured Plain(float3 p : POSITION) { Coloured o; o.pos = float4(p, 1); o.colour = 0; return o; }
float4 Through(float4 c : COLOR0) : COLOR { return c; }
float4 Sum() : COLOR {
    float3 c = 0.0625;
    for (int i = 0; i < Count; ++i) c += float3(0.0625, 0.03125, 0.125) * (i + 1);
    return float4(c, 1);
}
float4 Broken() : COLOR {
    float3 c = 0;
    for (int i = 0; i < Count; i += 1) { if (c.x > 0.3) break; c += 0.125; }
    return float4(c, 1);
}
float4 Returned() : COLOR {
    float3 c = 0;
    for (int i = 0; i < Count; i++) { if (c.x > 0.3) return float4(c, 1); c += 0.125; }
    return float4(c, 1);
}
float4 Many() : COLOR {
    float c = 0;
    for (int i = 0; i < Count; i++) c += 1.0 / 512;
    return float4(c, 0, 0, 1);
}
technique Vertex20 { pass P { VertexShader = compile vs_2_0 V(); PixelShader = compile ps_2_0 Through(); } }
technique Vertex30 { pass P { VertexShader = compile vs_3_0 V(); PixelShader = compile ps_3_0 Through(); } }
technique Pixel30 { pass P { VertexShader = compile vs_3_0 Plain(); PixelShader = compile ps_3_0 Sum(); } }
technique Break30 { pass P { VertexShader = compile vs_3_0 Plain(); PixelShader = compile ps_3_0 Broken(); } }
technique Return30 { pass P { VertexShader = compile vs_3_0 Plain(); PixelShader = compile ps_3_0 Returned(); } }
technique Many30 { pass P { VertexShader = compile vs_3_0 Plain(); PixelShader = compile ps_3_0 Many(); } }
)";
    // One body inside rep, its count on an i register bound to the uniform, left by breakc.
    fx::HlslShader shader;
    std::string errors;
    ASSERT_TRUE(fx::CompileHlsl("loops.fx", text, "Broken", "ps_3_0", {}, 1, shader, errors)) << errors;
    EXPECT_NE(shader.assembly.find("rep i0"), std::string::npos) << shader.assembly;
    EXPECT_NE(shader.assembly.find("breakc_eq"), std::string::npos) << shader.assembly;
    EXPECT_EQ(shader.assembly.find("add", shader.assembly.find("endrep")), std::string::npos) << shader.assembly;
    ASSERT_FALSE(shader.bindings.empty());
    EXPECT_EQ(shader.bindings.back().name, "Count");
    EXPECT_TRUE(shader.bindings.back().loopCount);
    std::string messages;
    ComRef<ID3DXEffect> effect = Make(text, messages);
    ASSERT_TRUE(effect) << messages;
    // 0.0625 + the first n lights, the i-th times i + 1.
    const struct {
        int n;
        float r, g, b;
    } lights[] = {{0, 0.0625f, 0.0625f, 0.0625f}, {1, 0.1625f, 0.0625f, 0.0625f}, {3, 0.1625f, 0.2625f, 0.3625f}};
    for (const auto& l : lights)
        for (const char* technique : {"Vertex20", "Vertex30"}) {
            SCOPED_TRACE(std::string(technique) + " " + std::to_string(l.n));
            ASSERT_EQ(effect->SetInt("NumLights", l.n), D3D_OK);
            EXPECT_PRED3(d3d9test::Near, Draw(effect.Get(), technique), Colour(l.r, l.g, l.b), 2);
        }
    // 0.0625 + (1 + ... + n) * (1/16, 1/32, 1/8); 2.5 runs three turns (i = 0, 1, 2 are below it).
    const struct {
        float count, r, g, b;
    } sums[] = {{0, 0.0625f, 0.0625f, 0.0625f},
                {1, 0.125f, 0.09375f, 0.1875f},
                {3, 0.4375f, 0.25f, 0.8125f},
                {2.5f, 0.4375f, 0.25f, 0.8125f},
                {-2, 0.0625f, 0.0625f, 0.0625f}};
    for (const auto& c : sums) {
        SCOPED_TRACE(c.count);
        ASSERT_EQ(effect->SetFloat("Count", c.count), D3D_OK);
        EXPECT_PRED3(d3d9test::Near, Draw(effect.Get(), "Pixel30"), Colour(c.r, c.g, c.b), 2);
    }
    // Adding 1/8 until past 0.3: 0, 1/8, 3/8 and 3/8 again for 5 turns, as the break (or the
    // return) stops it.
    const float broken[][2] = {{0, 0}, {1, 0.125f}, {3, 0.375f}, {5, 0.375f}};
    for (const auto& b : broken)
        for (const char* technique : {"Break30", "Return30"}) {
            SCOPED_TRACE(std::string(technique) + " " + std::to_string(b[0]));
            ASSERT_EQ(effect->SetInt("Count", int(b[0])), D3D_OK);
            EXPECT_PRED3(d3d9test::Near, Draw(effect.Get(), technique), Colour(b[1], b[1], b[1]), 2);
        }
    ASSERT_EQ(effect->SetFloat("Count", 3), D3D_OK);
    EXPECT_PRED3(d3d9test::Near, Draw(effect.Get(), "Many30"), Colour(3.f / 512, 0, 0), 2);
}

// A count bound by a uniform past one rep's 255 turns, in the targets with breakc and nested
// reps: each stage counts its turns and shows the count in base 16, a digit a channel.
TEST_F(HlslTest, LoopsBoundByUniformsRunPastOneRepsTurns) {
    const std::string text = R"(
float Count = 0;
struct Coloured { float4 pos : POSITION; float4 colour : COLOR0; };
float4 Digits(float n) { return float4(fmod(n, 16), fmod(floor(n / 16), 16), floor(n / 256), 16) / 16; }
float4 Turns() { float n = 0; for (int i = 0; i < Count; i++) n += 1; return Digits(n); }
Coloured V(float3 p : POSITION) { Coloured o; o.pos = float4(p, 1); o.colour = Turns(); return o; }
Coloured Plain(float3 p : POSITION) { Coloured o; o.pos = float4(p, 1); o.colour = 0; return o; }
float4 Through(float4 c : COLOR0) : COLOR { return c; }
float4 P() : COLOR { return Turns(); }
float4 While() : COLOR { float n = 0; int j = 0; while (j < Count) { j++; n += 1; } return Digits(n); }
float4 Broken() : COLOR {
    float n = 0;
    for (int i = 0; i < Count; i++) { if (i == 600) break; n += 1; }
    return Digits(n);
}
technique Vertex2a { pass P { VertexShader = compile vs_2_a V(); PixelShader = compile ps_2_0 Through(); } }
technique Vertex30 { pass P { VertexShader = compile vs_3_0 V(); PixelShader = compile ps_3_0 Through(); } }
technique Pixel30 { pass P { VertexShader = compile vs_3_0 Plain(); PixelShader = compile ps_3_0 P(); } }
technique While30 { pass P { VertexShader = compile vs_3_0 Plain(); PixelShader = compile ps_3_0 While(); } }
float4 Inner() : COLOR {
    float n = 0;
    for (int i = 0; i < Count; i++)
        for (int k = 0; k < 2; k++) n += 0.5;
    return Digits(n);
}
technique Break30 { pass P { VertexShader = compile vs_3_0 Plain(); PixelShader = compile ps_3_0 Broken(); } }
technique Inner30 { pass P { VertexShader = compile vs_3_0 Plain(); PixelShader = compile ps_3_0 Inner(); } }
)";
    // Two count registers bound to the uniform: the outer rep's and the inner's.
    fx::HlslShader shader;
    std::string errors;
    ASSERT_TRUE(fx::CompileHlsl("loops.fx", text, "P", "ps_3_0", {}, 1, shader, errors)) << errors;
    ASSERT_EQ(shader.bindings.size(), 3u) << shader.assembly;  // Count as a number, and twice as a count
    EXPECT_TRUE(shader.bindings[1].loopCount && shader.bindings[2].loopCount);
    EXPECT_NE(shader.bindings[1].loopOuter, shader.bindings[2].loopOuter);
    std::string messages;
    ComRef<ID3DXEffect> effect = Make(text, messages);
    ASSERT_TRUE(effect) << messages;
    // The count's base-16 digits, lowest first: 1000 = 3 * 256 + 14 * 16 + 8.
    const struct {
        float count;
        int digits[3];
    } counts[] = {{0, {0, 0, 0}},     {1, {1, 0, 0}},    {255, {15, 15, 0}}, {256, {0, 0, 1}},
                  {1000, {8, 14, 3}}, {2.5f, {3, 0, 0}}, {-4, {0, 0, 0}}};
    for (const auto& c : counts)
        for (const char* technique : {"Vertex2a", "Vertex30", "Pixel30", "While30", "Break30", "Inner30"}) {
            SCOPED_TRACE(std::string(technique) + " " + std::to_string(c.count));
            ASSERT_EQ(effect->SetFloat("Count", c.count), D3D_OK);
            // The break leaves after 600 turns: 2 * 256 + 5 * 16 + 8.
            const bool broken = std::string(technique) == "Break30" && c.count > 600;
            static const int kBroken[3] = {8, 5, 2};
            const int* d = broken ? kBroken : c.digits;
            EXPECT_PRED3(d3d9test::Near, Draw(effect.Get(), technique), Colour(d[0] / 16.f, d[1] / 16.f, d[2] / 16.f),
                         2);
        }
}

// Stage structs as blur and bloom effects write them: an array member takes one semantic per
// element (uv[4] : TEXCOORD0 is TEXCOORD0-3), a member struct its members' semantics, and
// either side may spell them apart; typedef names, a sampler inside a struct passed to a
// function, nested struct uniforms and array parameters.
constexpr const char* kStages = R"(
typedef float4 colour4;
typedef float2 uv2, texcoord2;
struct Tap { float4 colour : COLOR0; float4 extra : TEXCOORD5; };
struct Blur { float4 pos : POSITION; float2 uv[4] : TEXCOORD0; Tap tap; };
typedef Blur BLUR_OUT;
struct Apart { float2 t0 : TEXCOORD0; float2 t1 : TEXCOORD1; float2 t2 : TEXCOORD2; float2 t3 : TEXCOORD3;
               float4 c : COLOR0; float4 e : TEXCOORD5; };
colour4 Tint = {0.5, 0.5, 0.5, 1};
float Weights[4] = {0.25, 0.25, 0.25, 0.25};
struct Light { float3 dir; float4 colour; };
struct Scene { Light key; Light fill[2]; float4 ambient; };
Scene g_scene = { 0, 0, 1,  0.25, 0, 0, 1,   0, 0, 1,  0, 0.125, 0, 1,   0, 0, -1,  1, 1, 1, 1,   0, 0, 0.5, 1 };
texture Picture;
sampler2D PictureSampler = sampler_state { Texture = <Picture>; MinFilter = Point; MagFilter = Point; };
struct Material { sampler2D map; float4 tint; };
BLUR_OUT Spread(float3 p : POSITION) {
    Blur o = (Blur)0;
    o.pos = float4(p, 1);
    // Element k carries (0.1 (k + 1), 0.05 (k + 1)).
    for (int k = 0; k < 4; k++) o.uv[k] = float2(0.1, 0.05) * (k + 1);
    o.tap.colour = float4(0.2, 0.4, 0.6, 1);
    o.tap.extra = float4(0.3, 0, 0, 0);
    return o;
}
Apart SpreadApart(float3 p : POSITION, out float4 pos : POSITION) {
    Apart o;
    pos = float4(p, 1);
    o.t0 = float2(0.1, 0.05); o.t1 = float2(0.2, 0.1); o.t2 = float2(0.3, 0.15); o.t3 = float2(0.4, 0.2);
    o.c = float4(0.2, 0.4, 0.6, 1);
    o.e = float4(0.3, 0, 0, 0);
    return o;
}
float Sum(float w[4], float4 x) { return (w[0] * x.x + w[1] * x.y + w[2] * x.z + w[3] * x.w) * 4; }
// r = uv[0].x + uv[2].y * 2 + extra.x, g = the weighted sum of the uv's x, b = colour.b * tint.
float4 Gather(Blur i) : COLOR {
    float r = i.uv[0].x + i.uv[2].y * 2 + i.tap.extra.x;
    float g = Sum(Weights, float4(i.uv[0].x, i.uv[1].x, i.uv[2].x, i.uv[3].x)) * 0.25;
    return float4(r, g, i.tap.colour.b * Tint.b, 1);
}
float4 GatherApart(Apart i) : COLOR {
    float r = i.t0.x + i.t2.y * 2 + i.e.x;
    float g = Sum(Weights, float4(i.t0.x, i.t1.x, i.t2.x, i.t3.x)) * 0.25;
    return float4(r, g, i.c.b * Tint.b, 1);
}
struct Plain { float4 pos : POSITION; };
Plain P(float3 p : POSITION) { Plain o; o.pos = float4(p, 1); return o; }
float4 Shine(Light l) { return l.colour * saturate(dot(l.dir, float3(0, 0, 1))); }
float4 Lit() : COLOR {
    float4 c = Shine(g_scene.key) + g_scene.ambient * 0.5;
    for (int i = 0; i < 2; i++) c += Shine(g_scene.fill[i]);
    return float4(c.rgb, 1);
}
float4 Look(Material m, float2 uv) { return tex2D(m.map, uv) * m.tint; }
float4 Textured() : COLOR {
    Material m;
    m.map = PictureSampler;
    m.tint = Tint;
    return float4(Look(m, float2(0.5, 0.5)).rgb, 1);
}
float4 Distance() : COLOR { return float4(dst(float4(0, 0.5, 0.75, 0), float4(0, 0.25, 0, 0.5)).yzw, 1); }
technique Arrays2 { pass P { VertexShader = compile vs_2_0 Spread(); PixelShader = compile ps_2_0 Gather(); } }
technique Arrays3 { pass P { VertexShader = compile vs_3_0 Spread(); PixelShader = compile ps_3_0 Gather(); } }
technique ArrayToApart2 { pass P { VertexShader = compile vs_2_0 Spread(); PixelShader = compile ps_2_0 GatherApart(); } }
technique ApartToArray3 { pass P { VertexShader = compile vs_3_0 SpreadApart(); PixelShader = compile ps_3_0 Gather(); } }
technique Nested { pass P { VertexShader = compile vs_2_0 P(); PixelShader = compile ps_2_0 Lit(); } }
technique Sampled { pass P { VertexShader = compile vs_2_0 P(); PixelShader = compile ps_2_0 Textured(); } }
technique Dst { pass P { VertexShader = compile vs_1_1 P(); PixelShader = compile ps_2_0 Distance(); } }
)";

TEST_F(HlslTest, StageStructsTakeArraysMemberStructsAndTypedefNames) {
    fx::HlslShader shader;
    std::string errors;
    ASSERT_TRUE(fx::CompileHlsl("memory", kStages, "Spread", "vs_3_0", {}, 1, shader, errors)) << errors;
    for (const char* dcl : {"dcl_texcoord0 o1", "dcl_texcoord3 o4", "dcl_color0 o5", "dcl_texcoord5 o6"})
        EXPECT_NE(shader.assembly.find(dcl), std::string::npos) << dcl << "\n" << shader.assembly;
    std::string messages;
    ComRef<ID3DXEffect> effect = Make(kStages, messages);
    ASSERT_TRUE(effect) << messages;
    // r = 0.1 + 0.15 * 2 + 0.3, g = (0.1 + 0.2 + 0.3 + 0.4) / 4, b = 0.6 * 0.5.
    for (const char* technique : {"Arrays2", "Arrays3", "ArrayToApart2", "ApartToArray3"}) {
        SCOPED_TRACE(technique);
        EXPECT_PRED3(d3d9test::Near, Draw(effect.Get(), technique), Colour(0.7f, 0.25f, 0.3f), 2);
    }
    // The typedef'd uniform is a parameter of its own: tint b 0.5 -> 1.
    const D3DXVECTOR4 white(1, 1, 1, 1);
    ASSERT_EQ(effect->SetVector("Tint", &white), D3D_OK);
    EXPECT_PRED3(d3d9test::Near, Draw(effect.Get(), "Arrays2"), Colour(0.7f, 0.25f, 0.6f), 2);
    // Key (0.25, 0, 0) and the first fill (0, 0.125, 0) face the eye, the second fill faces
    // away; ambient (0, 0, 0.5) is halved.
    EXPECT_PRED3(d3d9test::Near, Draw(effect.Get(), "Nested"), Colour(0.25f, 0.125f, 0.25f), 2);
    const D3DXVECTOR4 green(0, 0.75f, 0, 1);
    ASSERT_EQ(effect->SetVector("g_scene.fill[1].colour", &green), D3D_OK);
    const D3DXVECTOR4 towards(0, 0, 1, 0);
    ASSERT_EQ(effect->SetVector(effect->GetParameterByName(nullptr, "g_scene.fill[1].dir"), &towards), D3D_OK);
    EXPECT_PRED3(d3d9test::Near, Draw(effect.Get(), "Nested"), Colour(0.25f, 0.875f, 0.25f), 2);
    // A sampler handed to a function inside a struct: the texel (0.4, 0.8, 0.2) times the tint.
    ComRef<IDirect3DTexture9> picture;
    ASSERT_EQ(device->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, picture.Put(), nullptr), D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(picture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    *static_cast<D3DCOLOR*>(locked.pBits) = D3DCOLOR_ARGB(255, 102, 204, 51);
    picture->UnlockRect(0);
    ASSERT_EQ(effect->SetTexture("Picture", picture.Get()), D3D_OK);
    const D3DXVECTOR4 half(0.5f, 0.5f, 1, 1);
    ASSERT_EQ(effect->SetVector("Tint", &half), D3D_OK);
    EXPECT_PRED3(d3d9test::Near, Draw(effect.Get(), "Sampled"), Colour(0.2f, 0.4f, 0.2f), 2);
    // dst((., 0.5, 0.75, .), (., 0.25, ., 0.5)) = (1, 0.125, 0.75, 0.5).
    EXPECT_PRED3(d3d9test::Near, Draw(effect.Get(), "Dst"), Colour(0.125f, 0.75f, 0.5f), 2);
}

// The other shapes of loops bounded by a uniform: <=, U + c and U - c bounds, float counters
// and steps past 1, while loops stepping in their body; and ps_3_0 indexing uniform arrays by
// the counter (through aL), a float4 array and a struct array of two registers an element.
constexpr const char* kLoopShapes = R"(
int NumLights = 0;
float Count = 0;
float4 Lights[4] = {0.1, 0, 0, 0,  0, 0.1, 0, 0,  0, 0, 0.1, 0,  0.1, 0.1, 0.1, 0};
struct Lamp { float4 colour; float4 scale; };
Lamp Lamps[3] = { 0.25, 0, 0, 0,  1, 0, 0, 0,   0, 0.25, 0, 0,  0.5, 0, 0, 0,   0, 0, 0.5, 0,  0.5, 0, 0, 0 };
struct Coloured { float4 pos : POSITION; float4 colour : COLOR0; };
Coloured Plain(float3 p : POSITION) { Coloured o; o.pos = float4(p, 1); o.colour = 0; return o; }
Coloured Vertex(float3 p : POSITION) {
    Coloured o;
    o.pos = float4(p, 1);
    float c = 0;
    for (int i = 0; i <= Count - 1; i++) c += 0.0625;
    o.colour = float4(c, 0, 0, 1);
    return o;
}
float4 Through(float4 c : COLOR0) : COLOR { return c; }
float4 Inclusive() : COLOR { float c = 0; for (int i = 0; i <= Count - 1; i++) c += 0.0625; return float4(c, 0, 0, 1); }
float4 Stepped() : COLOR { float c = 0; for (float i = 1; i < Count + 2; i = i + 2) c += 0.0625; return float4(c, 0, 0, 1); }
float4 Whiled() : COLOR { float c = 0; int j = 2; while (j < (Count)) { c += 0.0625; j++; } return float4(c, 0, 0, 1); }
float4 WhiledBy() : COLOR {
    float c = 0;
    float j = 0;
    while (j <= Count) { c += 0.0625 * j; j += 1; }
    return float4(c, 0, 0, 1);
}
float4 Indexed() : COLOR {
    float3 c = 0.0625;
    for (int i = 0; i < NumLights; i++) c += Lights[i].rgb * (i + 1);
    return float4(c, 1);
}
float4 IndexedStructs() : COLOR {
    float3 c = 0;
    for (int i = 0; i < NumLights; i++) c += Lamps[i].colour.rgb * Lamps[i].scale.x;
    return float4(c, 1);
}
technique Vertex20 { pass P { VertexShader = compile vs_2_0 Vertex(); PixelShader = compile ps_2_0 Through(); } }
technique Inclusive30 { pass P { VertexShader = compile vs_3_0 Plain(); PixelShader = compile ps_3_0 Inclusive(); } }
technique Stepped30 { pass P { VertexShader = compile vs_3_0 Plain(); PixelShader = compile ps_3_0 Stepped(); } }
technique Whiled30 { pass P { VertexShader = compile vs_3_0 Plain(); PixelShader = compile ps_3_0 Whiled(); } }
technique WhiledBy30 { pass P { VertexShader = compile vs_3_0 Plain(); PixelShader = compile ps_3_0 WhiledBy(); } }
technique Indexed30 { pass P { VertexShader = compile vs_3_0 Plain(); PixelShader = compile ps_3_0 Indexed(); } }
technique Structs30 { pass P { VertexShader = compile vs_3_0 Plain(); PixelShader = compile ps_3_0 IndexedStructs(); } }
)";

TEST_F(HlslTest, LoopsOfEveryCommonShapeBoundByUniformsRunWhenDrawing) {
    // Each made once: the counting loops as rep, the indexing ones as loop aL.
    for (const char* entry : {"Inclusive", "Stepped", "Whiled", "WhiledBy"}) {
        fx::HlslShader shader;
        std::string errors;
        ASSERT_TRUE(fx::CompileHlsl("loops.fx", kLoopShapes, entry, "ps_3_0", {}, 1, shader, errors)) << errors;
        EXPECT_NE(shader.assembly.find("rep i0"), std::string::npos) << entry << "\n" << shader.assembly;
        // ps_2_0 has no rep: the loop must be unrolled, and its bound is not known.
        EXPECT_FALSE(fx::CompileHlsl("loops.fx", kLoopShapes, entry, "ps_2_0", {}, 1, shader, errors));
        EXPECT_NE(errors.find("X3523"), std::string::npos) << errors;
    }
    fx::HlslShader indexed;
    std::string errors;
    ASSERT_TRUE(fx::CompileHlsl("loops.fx", kLoopShapes, "IndexedStructs", "ps_3_0", {}, 1, indexed, errors)) << errors;
    EXPECT_NE(indexed.assembly.find("loop aL, i0"), std::string::npos) << indexed.assembly;
    EXPECT_NE(indexed.assembly.find("c[aL + "), std::string::npos) << indexed.assembly;

    std::string messages;
    ComRef<ID3DXEffect> effect = Make(kLoopShapes, messages);
    ASSERT_TRUE(effect) << messages;
    // Turns at each Count: i <= Count - 1 from 0; i = 1, 3, 5 .. below Count + 2; j = 2, 3 ..
    // below Count; and j = 0 .. Count adding j / 16.
    const struct {
        const char* technique;
        float count, red;
    } cases[] = {
        {"Vertex20", 3, 3 * 0.0625f},
        {"Vertex20", 2.5f, 2 * 0.0625f},
        {"Vertex20", 0, 0},
        {"Inclusive30", 3, 3 * 0.0625f},
        {"Inclusive30", 2.5f, 2 * 0.0625f},
        {"Inclusive30", 1.5f, 0.0625f},
        {"Inclusive30", -1, 0},
        {"Stepped30", 3, 2 * 0.0625f},
        {"Stepped30", 4, 3 * 0.0625f},
        {"Stepped30", 0, 0.0625f},
        {"Stepped30", -2, 0},
        {"Whiled30", 5, 3 * 0.0625f},
        {"Whiled30", 1, 0},
        {"Whiled30", 2.5f, 0.0625f},
        {"WhiledBy30", 3, 6 * 0.0625f},
        {"WhiledBy30", 0, 0},
        {"WhiledBy30", 2.9f, 3 * 0.0625f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.technique) + " " + std::to_string(c.count));
        ASSERT_EQ(effect->SetFloat("Count", c.count), D3D_OK);
        EXPECT_PRED3(d3d9test::Near, Draw(effect.Get(), c.technique), Colour(c.red, 0, 0), 2);
    }
    // 0.0625 + the first n lights, the i-th times i + 1; and the lamps' colour times scale.
    const struct {
        int n;
        float r, g, b;
        float lr, lg, lb;
    } lights[] = {{0, 0.0625f, 0.0625f, 0.0625f, 0, 0, 0},
                  {1, 0.1625f, 0.0625f, 0.0625f, 0.25f, 0, 0},
                  {3, 0.1625f, 0.2625f, 0.3625f, 0.25f, 0.125f, 0.25f}};
    for (const auto& l : lights) {
        SCOPED_TRACE(l.n);
        ASSERT_EQ(effect->SetInt("NumLights", l.n), D3D_OK);
        EXPECT_PRED3(d3d9test::Near, Draw(effect.Get(), "Indexed30"), Colour(l.r, l.g, l.b), 2);
        EXPECT_PRED3(d3d9test::Near, Draw(effect.Get(), "Structs30"), Colour(l.lr, l.lg, l.lb), 2);
    }
}

// Loops whose tests are known only when drawing, as steep-parallax effects write them, run in
// vs_3_0 and ps_3_0 inside rep with the test made at the top of each turn (breakc), at most
// 255 turns as D3D9 runs.
constexpr const char* kDrawnLoops = R"(
float4 T = {0.2, 0.4, 0.6, 0.8};
struct Out { float4 pos : POSITION; float4 uv : TEXCOORD0; float4 colour : COLOR0; };
Out V(float3 p : POSITION) {
    Out o;
    o.pos = float4(p, 1);
    o.uv = T;
    float f = 0, c = 0;
    while (f < T.x * 4) { c += 0.125; f += 0.25; }
    o.colour = float4(c, 0, 0, 1);
    return o;
}
float4 Through(float4 c : COLOR0) : COLOR { return c; }
float4 Steep(float4 t : TEXCOORD0) : COLOR {
    float h = 1;
    int steps = 0;
    while (h > t.x) { h -= 0.125; steps++; }
    return float4(h, steps / 16.0, 0, 1);
}
float4 Bound(float4 t : TEXCOORD0) : COLOR { float c = 0; for (int i = 0; i < t.w * 10; i++) c += 0.0625; return float4(c, 0, 0, 1); }
float4 Later(float4 t : TEXCOORD0) : COLOR { float x = 0; do { x += 0.25; } while (x < t.y); return float4(x, 0, 0, 1); }
float4 Broken(float4 t : TEXCOORD0) : COLOR {
    float c = 0;
    for (int i = 0; i < 100 * t.x; i++) { if (c >= 0.3) break; c += 0.125; }
    return float4(c, 0, 0, 1);
}
float4 Early(float4 t : TEXCOORD0) : COLOR {
    float c = 0;
    for (int i = 0; i < 100 * t.x; i++) { if (c >= 0.3) return float4(0, c, 0, 1); c += 0.125; }
    return float4(c, 0, 0, 1);
}
float4 Long(float4 t : TEXCOORD0) : COLOR { float c = 0; for (float k = 0; k < t.x * 2000; k++) c += 1.0 / 512; return float4(c, 0, 0, 1); }
technique Vertex { pass P { VertexShader = compile vs_3_0 V(); PixelShader = compile ps_3_0 Through(); } }
technique Steep { pass P { VertexShader = compile vs_3_0 V(); PixelShader = compile ps_3_0 Steep(); } }
technique Bound { pass P { VertexShader = compile vs_3_0 V(); PixelShader = compile ps_3_0 Bound(); } }
technique Later { pass P { VertexShader = compile vs_3_0 V(); PixelShader = compile ps_3_0 Later(); } }
technique Broken { pass P { VertexShader = compile vs_3_0 V(); PixelShader = compile ps_3_0 Broken(); } }
technique Early { pass P { VertexShader = compile vs_3_0 V(); PixelShader = compile ps_3_0 Early(); } }
technique Long { pass P { VertexShader = compile vs_3_0 V(); PixelShader = compile ps_3_0 Long(); } }
)";

TEST_F(HlslTest, LoopsTestedWhenDrawingRunInsideRep) {
    fx::HlslShader shader;
    std::string errors;
    ASSERT_TRUE(fx::CompileHlsl("loops.fx", kDrawnLoops, "Steep", "ps_3_0", {}, 1, shader, errors)) << errors;
    EXPECT_NE(shader.assembly.find("defi i0, 255"), std::string::npos) << shader.assembly;
    EXPECT_NE(shader.assembly.find("breakc_eq"), std::string::npos) << shader.assembly;
    // ps_2_0 and vs_2_0 have no breakc.
    EXPECT_FALSE(fx::CompileHlsl("loops.fx", kDrawnLoops, "Steep", "ps_2_0", {}, 1, shader, errors));
    EXPECT_FALSE(fx::CompileHlsl("loops.fx", kDrawnLoops, "V", "vs_2_0", {}, 1, shader, errors));
    std::string messages;
    ComRef<ID3DXEffect> effect = Make(kDrawnLoops, messages);
    ASSERT_TRUE(effect) << messages;
    // t = (0.2, 0.4, 0.6, 0.8). Vertex: f = 0, .25, .5, .75 below 0.8, four eighths. Steep: h
    // from 1 down by 1/8 while above 0.2, seven steps to 0.125. Bound: i below 8, eight
    // sixteenths. Later: 0.25 then 0.5 (0.25 < 0.4). Broken and Early: 1/8 until 0.375, where the
    // break (or the return, in green) stops a loop of 20. Long: 400 turns asked, 255 run.
    const struct {
        const char* technique;
        float r, g, b;
    } cases[] = {{"Vertex", 0.5f, 0, 0},     {"Steep", 0.125f, 7 / 16.f, 0}, {"Bound", 0.5f, 0, 0},
                 {"Later", 0.5f, 0, 0},      {"Broken", 0.375f, 0, 0},       {"Early", 0, 0.375f, 0},
                 {"Long", 255 / 512.f, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.technique);
        EXPECT_PRED3(d3d9test::Near, Draw(effect.Get(), c.technique), Colour(c.r, c.g, c.b), 2);
    }
}

// A for loop from a constant to a constant bound past what is unrolled runs inside a rep inside
// a rep (one rep runs at most 255 turns) in vs_3_0 and ps_3_0, which leave loops by breakc.
constexpr const char* kLongLoops = R"(
struct Out { float4 pos : POSITION; float4 colour : COLOR0; };
Out V(float3 p : POSITION) {
    Out o;
    o.pos = float4(p, 1);
    float c = 0;
    for (int i = 0; i < 300; i++) c += 1.0 / 512;
    o.colour = float4(c, 0, 0, 1);
    return o;
}
float4 Through(float4 c : COLOR0) : COLOR { return c; }
float4 Counted() : COLOR { float c = 0; for (int i = 0; i < 600; i++) c += 1.0 / 1024; return float4(c, 0, 0, 1); }
float4 Stepped() : COLOR { float c = 0; for (int i = 0; i <= 1000; i += 2) c += 1.0 / 1024; return float4(0, c, 0, 1); }
float4 Broken() : COLOR {
    float c = 0;
    for (int i = 0; i < 1000; i++) { if (c >= 0.6) break; c += 1.0 / 1024; }
    return float4(c, 0, 0, 1);
}
float4 Returned() : COLOR {
    float c = 0;
    for (int i = 0; i < 1000; i++) { if (c >= 0.3) return float4(0, 0, c, 1); c += 1.0 / 1024; }
    return float4(c, 0, 0, 1);
}
float4 Indexed() : COLOR {
    float w[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 300; i++) w[i % 8] += 1.0 / 512;
    return float4(w[0], w[3], w[7], 1);
}
float4 Endless() : COLOR { float c = 0; for (int i = 0; i < 70000; i++) c += 1; return c; }
technique Vertex { pass P { VertexShader = compile vs_3_0 V(); PixelShader = compile ps_3_0 Through(); } }
technique Counted { pass P { VertexShader = compile vs_3_0 V(); PixelShader = compile ps_3_0 Counted(); } }
technique Stepped { pass P { VertexShader = compile vs_3_0 V(); PixelShader = compile ps_3_0 Stepped(); } }
technique Broken { pass P { VertexShader = compile vs_3_0 V(); PixelShader = compile ps_3_0 Broken(); } }
technique Returned { pass P { VertexShader = compile vs_3_0 V(); PixelShader = compile ps_3_0 Returned(); } }
technique Indexed { pass P { VertexShader = compile vs_3_0 V(); PixelShader = compile ps_3_0 Indexed(); } }
)";

TEST_F(HlslTest, LoopsPastOneRepsTurnsRunInNestedReps) {
    fx::HlslShader shader;
    std::string errors;
    ASSERT_TRUE(fx::CompileHlsl("loops.fx", kLongLoops, "Counted", "ps_3_0", {}, 1, shader, errors)) << errors;
    EXPECT_NE(shader.assembly.find("defi i0, 255"), std::string::npos) << shader.assembly;
    EXPECT_NE(shader.assembly.find("defi i1, 3"), std::string::npos) << shader.assembly;  // 600 turns: 3 of 255
    // vs_2_0 nests no loops (and has no breakc); past 65025 turns is past two reps.
    errors.clear();
    EXPECT_FALSE(fx::CompileHlsl("loops.fx", kLongLoops, "V", "vs_2_0", {}, 1, shader, errors));
    EXPECT_NE(errors.find("error X3078: a loop runs more than 256 times"), std::string::npos) << errors;
    errors.clear();
    EXPECT_FALSE(fx::CompileHlsl("loops.fx", kLongLoops, "Endless", "ps_3_0", {}, 1, shader, errors));
    EXPECT_NE(errors.find("error X3078: a loop runs more than 65025 times"), std::string::npos) << errors;
    std::string messages;
    ComRef<ID3DXEffect> effect = Make(kLongLoops, messages);
    ASSERT_TRUE(effect) << messages;
    // Vertex: 300 / 512. Counted: 600 / 1024. Stepped: 0, 2, ... 1000 is 501 turns. Broken: by
    // 1/1024 until at least 0.6, 615 turns. Returned: 308 turns to 0.30078, in blue. Indexed:
    // the element the counter picks when drawing, 38 turns each for 0-3 and 37 for 4-7.
    const struct {
        const char* technique;
        float r, g, b;
    } cases[] = {{"Vertex", 300 / 512.f, 0, 0},    {"Counted", 600 / 1024.f, 0, 0},
                 {"Stepped", 0, 501 / 1024.f, 0},  {"Broken", 615 / 1024.f, 0, 0},
                 {"Returned", 0, 0, 308 / 1024.f}, {"Indexed", 38 / 512.f, 38 / 512.f, 37 / 512.f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.technique);
        EXPECT_PRED3(d3d9test::Near, Draw(effect.Get(), c.technique), Colour(c.r, c.g, c.b), 2);
    }
}

// ps_3_0 and vs_3_0 as 3.0 streams: ten pixel inputs from twelve vertex outputs (o registers
// declared with their semantics), 224 pixel constants, and VPOS and VFACE.
constexpr const char* kThree = R"(
float4 Many[200];
struct Ten { float4 pos : POSITION; float fog : FOG;
             float4 c0 : COLOR0; float4 c1 : COLOR1; float4 t0 : TEXCOORD0; float4 t1 : TEXCOORD1;
             float4 t2 : TEXCOORD2; float4 t3 : TEXCOORD3; float4 t4 : TEXCOORD4; float4 t5 : TEXCOORD5;
             float4 t6 : TEXCOORD6; float4 t7 : TEXCOORD7; };
Ten V(float3 p : POSITION) {
    Ten o;
    o.pos = float4(p, 1);
    o.fog = 1;
    // Input k (c0, c1, t0 .. t7 in turn) carries (0.02 k, 0.04 k).
    o.c0 = float4(0.02, 0.04, 0, 0); o.c1 = float4(0.04, 0.08, 0, 0);
    o.t0 = float4(0.06, 0.12, 0, 0); o.t1 = float4(0.08, 0.16, 0, 0); o.t2 = float4(0.10, 0.20, 0, 0);
    o.t3 = float4(0.12, 0.24, 0, 0); o.t4 = float4(0.14, 0.28, 0, 0); o.t5 = float4(0.16, 0.32, 0, 0);
    o.t6 = float4(0.18, 0.36, 0, 0); o.t7 = float4(0.20, 0.40, 0, 0);
    return o;
}
float4 Wide(Ten i) : COLOR {
    return float4(i.c0.x + i.c1.y + i.t0.x + i.t1.y, i.t2.x + i.t3.y + i.t4.x, i.t5.y + i.t6.x + i.t7.y, 1);
}
float4 Far() : COLOR { return float4(Many[199].xyz, 1); }
float4 Place(float2 p : VPOS) : COLOR { return float4(p / 16, 0, 1); }
float4 Side(float face : VFACE) : COLOR { return face > 0 ? float4(0, 1, 0, 1) : float4(1, 0, 0, 1); }
struct Plain { float4 pos : POSITION; };
Plain P(float3 p : POSITION) { Plain o; o.pos = float4(p, 1); return o; }
technique Inputs { pass P { VertexShader = compile vs_3_0 V(); PixelShader = compile ps_3_0 Wide(); } }
technique Constants { pass P { VertexShader = compile vs_3_0 P(); PixelShader = compile ps_3_0 Far(); } }
technique Position { pass P { VertexShader = compile vs_3_0 P(); PixelShader = compile ps_3_0 Place(); } }
technique Face { pass P { VertexShader = compile vs_3_0 P(); PixelShader = compile ps_3_0 Side(); } }
technique FaceByBranch { pass P { VertexShader = compile vs_3_0 P(); PixelShader = asm {
    ps_3_0
    def c0, 0, 1, 0, 1
    def c1, 1, 0, 0, 1
    dcl vFace
    mov r0, c1
    if_gt vFace.x, c0.x
        mov r0, c0
    endif
    mov oC0, r0
}; } }
)";

TEST_F(HlslTest, ThreeZeroTargetsRunAsThreeZeroStreams) {
    fx::HlslShader shader;
    std::string errors;
    ASSERT_TRUE(fx::CompileHlsl("memory", kThree, "Wide", "ps_3_0", {}, 1, shader, errors)) << errors;
    EXPECT_EQ(shader.code[0], 0xFFFF0300u);
    EXPECT_NE(shader.assembly.find("dcl_texcoord7 v"), std::string::npos) << shader.assembly;
    ASSERT_TRUE(fx::CompileHlsl("memory", kThree, "V", "vs_3_0", {}, 1, shader, errors)) << errors;
    EXPECT_EQ(shader.code[0], 0xFFFE0300u);
    EXPECT_NE(shader.assembly.find("dcl_texcoord7 o11"), std::string::npos) << shader.assembly;
    // 200 constants are past what ps_2_0 holds.
    EXPECT_FALSE(fx::CompileHlsl("memory", kThree, "Far", "ps_2_0", {}, 1, shader, errors));
    EXPECT_NE(errors.find("X4550"), std::string::npos) << errors;

    std::string messages;
    ComRef<ID3DXEffect> effect = Make(kThree, messages);
    ASSERT_TRUE(effect) << messages;
    // Every input reaches its own register: r = 0.02 + 0.08 + 0.06 + 0.16, g = 0.10 + 0.24 +
    // 0.14, b = 0.32 + 0.18 + 0.40.
    EXPECT_PRED3(d3d9test::Near, Draw(effect.Get(), "Inputs"), Colour(0.32f, 0.48f, 0.90f), 2);
    const D3DXVECTOR4 far(0.25f, 0.5f, 0.75f, 1);
    ASSERT_EQ(effect->SetVector(effect->GetParameterElement("Many", 199), &far), D3D_OK);
    EXPECT_PRED3(d3d9test::Near, Draw(effect.Get(), "Constants"), Colour(0.25f, 0.5f, 0.75f), 2);
    // VPOS: whole numbers at pixel centres, rows from the top: (3, 5) gives (3/16, 5/16).
    Draw(effect.Get(), "Position");
    for (auto [x, y] : {std::pair{3, 5}, std::pair{12, 1}, std::pair{0, 15}})
        EXPECT_PRED3(d3d9test::Near, BackBufferAt(x, y), Colour(x / 16.f, y / 16.f, 0), 1) << x << "," << y;
    // The same on a render target image.
    IDirect3DSurface9* target = nullptr;
    IDirect3DSurface9* back = nullptr;
    IDirect3DSurface9* copy = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(16, 16, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr),
              D3D_OK);
    ASSERT_EQ(device->CreateOffscreenPlainSurface(16, 16, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr), D3D_OK);
    device->GetRenderTarget(0, &back);
    device->SetRenderTarget(0, target);
    Draw(effect.Get(), "Position");
    device->SetRenderTarget(0, back);
    ASSERT_EQ(device->GetRenderTargetData(target, copy), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    auto at = [&](int x, int y) {
        return reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch)[x];
    };
    for (auto [x, y] : {std::pair{3, 5}, std::pair{12, 1}, std::pair{0, 15}})
        EXPECT_PRED3(d3d9test::Near, at(x, y) | 0xFF000000u, Colour(x / 16.f, y / 16.f, 0), 1) << x << "," << y;
    copy->UnlockRect();
    copy->Release();
    back->Release();
    target->Release();

    // VFACE: the left triangle is clockwise on the screen (a front face), the right one
    // counter-clockwise; with D3D9's default culling of counter-clockwise faces only the
    // left one is drawn, still green.
    const Position triangles[6] = {{-1, -1, 0.5f}, {-1, 1, 0.5f}, {-0.1f, -1, 0.5f},
                                   {1, -1, 0.5f},  {1, 1, 0.5f},  {0.1f, -1, 0.5f}};
    for (auto [technique, cull] : {std::pair{"Face", DWORD(D3DCULL_NONE)}, std::pair{"Face", DWORD(D3DCULL_CCW)},
                                   std::pair{"FaceByBranch", DWORD(D3DCULL_NONE)}}) {
        SCOPED_TRACE(technique);
        SCOPED_TRACE(cull);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
        device->BeginScene();
        device->SetFVF(D3DFVF_XYZ);
        device->SetRenderState(D3DRS_ZENABLE, FALSE);
        effect->SetTechnique(technique);
        UINT passes = 0;
        effect->Begin(&passes, 0);
        effect->BeginPass(0);
        device->SetRenderState(D3DRS_CULLMODE, cull);
        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, triangles, sizeof(Position));
        effect->EndPass();
        effect->End();
        device->EndScene();
        EXPECT_PRED3(d3d9test::Near, BackBufferAt(1, 14), Colour(0, 1, 0), 1);
        EXPECT_PRED3(d3d9test::Near, BackBufferAt(14, 14), cull == D3DCULL_NONE ? Colour(1, 0, 0) : Colour(0, 0, 0), 1);
    }
}

// Between 3.0 stages any semantic passes, matched by usage and index whatever registers each
// side gives it: normals, tangents, binormals, a third colour and coordinate sets past 7. One the
// vertex shader does not write reads as zero; one the pixel shader does not read is dropped.
constexpr const char* kSemantics = R"(
struct Out {
    float4 pos : POSITION;
    float3 normal : NORMAL;  float3 tangent : TANGENT;  float3 binormal : BINORMAL1;
    float4 third : COLOR2;   float2 far : TEXCOORD8;    float4 weight : BLENDWEIGHT;
    float4 t0 : TEXCOORD0;
};
Out V(float3 p : POSITION) {
    Out o;
    o.pos = float4(p, 1);
    o.normal = float3(0.1, 0.2, 0.3); o.tangent = float3(0.05, 0.1, 0.15); o.binormal = float3(0.2, 0, 0);
    o.third = float4(0, 0.25, 0, 0);  o.far = float2(0.5, 0.125);         o.weight = 1;
    o.t0 = float4(0, 0, 0.0625, 0);
    return o;
}
// Read in another order, so each takes another register than on the vertex side.
struct In {
    float2 far : TEXCOORD8;  float4 none : TEXCOORD9;  float4 t0 : TEXCOORD0;  float3 binormal : BINORMAL1;
    float4 third : COLOR2;   float3 tangent : TANGENT;  float3 normal : NORMAL;
};
// r = normal.x + tangent.y + binormal.x + far.y = 0.525, g = normal.y + third.y + none = 0.45,
// b = normal.z + tangent.z + far.x * 0.5 + t0.z = 0.7625.
float4 P(In i) : COLOR {
    return float4(i.normal.x + i.tangent.y + i.binormal.x + i.far.y, i.normal.y + i.third.y + i.none.x,
                  i.normal.z + i.tangent.z + i.far.x * 0.5 + i.t0.z, 1);
}
technique Link { pass P { VertexShader = compile vs_3_0 V(); PixelShader = compile ps_3_0 P(); } }
)";

TEST_F(HlslTest, ThreeZeroStagesPassAnySemanticByUsageAndIndex) {
    fx::HlslShader shader;
    std::string errors;
    ASSERT_TRUE(fx::CompileHlsl("memory", kSemantics, "V", "vs_3_0", {}, 1, shader, errors)) << errors;
    for (const char* dcl : {"dcl_normal0 o1", "dcl_binormal1 o3", "dcl_color2 o4", "dcl_texcoord8 o5"})
        EXPECT_NE(shader.assembly.find(dcl), std::string::npos) << dcl << "\n" << shader.assembly;
    ASSERT_TRUE(fx::CompileHlsl("memory", kSemantics, "P", "ps_3_0", {}, 1, shader, errors)) << errors;
    EXPECT_NE(shader.assembly.find("dcl_texcoord8 v0"), std::string::npos) << shader.assembly;
    EXPECT_NE(shader.assembly.find("dcl_normal0 v6"), std::string::npos) << shader.assembly;
    std::string messages;
    ComRef<ID3DXEffect> effect = Make(kSemantics, messages);
    ASSERT_TRUE(effect) << messages;
    EXPECT_PRED3(d3d9test::Near, Draw(effect.Get(), "Link"), Colour(0.525f, 0.45f, 0.7625f), 2);
}

// vs_3_0 reads textures at a level (tex2Dlod as texldl) through the device's vertex texture
// samplers, on texture units of their own beside the pixel shader's.
constexpr const char* kVertexTextures = R"(
texture Strip;
texture Dot;
sampler2D StripSampler = sampler_state { Texture = <Strip>; MinFilter = Point; MagFilter = Point; MipFilter = None; };
sampler2D DotSampler = sampler_state { Texture = <Dot>; MinFilter = Point; MagFilter = Point; };
struct Coloured { float4 pos : POSITION; float4 colour : COLOR0; };
Coloured Two(float3 p : POSITION) {
    Coloured o;
    o.pos = float4(p, 1);
    o.colour = tex2Dlod(StripSampler, float4(0.75, 0.5, 0, 0)) * 0.5 + tex2Dlod(DotSampler, float4(0.5, 0.5, 0, 0)) * 0.25;
    return o;
}
Coloured One(float3 p : POSITION) {
    Coloured o;
    o.pos = float4(p, 1);
    o.colour = tex2Dlod(StripSampler, float4(0.75, 0.5, 0, 0)) * 0.5;
    return o;
}
float4 Through(float4 c : COLOR0) : COLOR { return float4(c.rgb, 1); }
float4 AddDot(float4 c : COLOR0) : COLOR { return float4(c.rgb + tex2D(DotSampler, float2(0.5, 0.5)).rgb * 0.25, 1); }
technique Vertex { pass P { VertexShader = compile vs_3_0 Two(); PixelShader = compile ps_3_0 Through(); } }
technique Both { pass P { VertexShader = compile vs_3_0 One(); PixelShader = compile ps_3_0 AddDot(); } }
)";

TEST_F(HlslTest, VertexShadersReadTexturesThroughTheVertexSamplers) {
    fx::HlslShader shader;
    std::string errors;
    ASSERT_TRUE(fx::CompileHlsl("memory", kVertexTextures, "Two", "vs_3_0", {}, 1, shader, errors)) << errors;
    EXPECT_NE(shader.assembly.find("dcl_2d s1"), std::string::npos) << shader.assembly;
    EXPECT_NE(shader.assembly.find("texldl"), std::string::npos) << shader.assembly;
    // Only the lod forms, and only in vs_3_0.
    EXPECT_FALSE(fx::CompileHlsl("memory", kVertexTextures, "Two", "vs_2_0", {}, 1, shader, errors));
    EXPECT_NE(errors.find("X4532"), std::string::npos) << errors;

    std::string messages;
    ComRef<ID3DXEffect> effect = Make(kVertexTextures, messages);
    ASSERT_TRUE(effect) << messages;
    auto make = [&](UINT width, std::initializer_list<D3DCOLOR> texels) {
        ComRef<IDirect3DTexture9> t;
        EXPECT_EQ(device->CreateTexture(width, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, t.Put(), nullptr), D3D_OK);
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(t->LockRect(0, &locked, nullptr, 0), D3D_OK);
        size_t i = 0;
        for (D3DCOLOR texel : texels) static_cast<D3DCOLOR*>(locked.pBits)[i++] = texel;
        t->UnlockRect(0);
        return t;
    };
    ComRef<IDirect3DTexture9> strip = make(2, {D3DCOLOR_ARGB(255, 51, 102, 153), D3DCOLOR_ARGB(255, 204, 153, 102)});
    ComRef<IDirect3DTexture9> dot = make(1, {D3DCOLOR_ARGB(255, 102, 204, 51)});
    ASSERT_EQ(effect->SetTexture("Strip", strip.Get()), D3D_OK);
    ASSERT_EQ(effect->SetTexture("Dot", dot.Get()), D3D_OK);
    // The strip's second texel halved (0.4, 0.3, 0.2) and the dot quartered (0.1, 0.2, 0.05),
    // whether the dot is read by the vertex shader's second sampler or the pixel shader's first.
    for (const char* technique : {"Vertex", "Both"}) {
        SCOPED_TRACE(technique);
        EXPECT_PRED3(d3d9test::Near, Draw(effect.Get(), technique), Colour(0.5f, 0.5f, 0.25f), 2);
    }
    // In the pass the vertex samplers read back as the effect set them.
    UINT passes = 0;
    ASSERT_EQ(effect->Begin(&passes, 0), D3D_OK);
    ASSERT_EQ(effect->BeginPass(0), D3D_OK);
    ComRef<IDirect3DBaseTexture9> held;
    ASSERT_EQ(device->GetTexture(D3DVERTEXTEXTURESAMPLER0, held.Put()), D3D_OK);
    EXPECT_EQ(held.Get(), static_cast<IDirect3DBaseTexture9*>(strip.Get()));
    DWORD filter = 0;
    ASSERT_EQ(device->GetSamplerState(D3DVERTEXTEXTURESAMPLER0, D3DSAMP_MINFILTER, &filter), D3D_OK);
    EXPECT_EQ(filter, DWORD(D3DTEXF_POINT));
    effect->EndPass();
    effect->End();
    EXPECT_EQ(device->SetTexture(D3DVERTEXTEXTURESAMPLER3 + 1, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetSamplerState(16, D3DSAMP_MINFILTER, D3DTEXF_POINT), D3DERR_INVALIDCALL);
}

TEST(HlslCompiler, RefusesWhatItCannotCompileWithTheLineAndNumber) {
    std::string manyLive = "float4 C;\nfloat4 P() : COLOR {\n float4 v0 = C * C;";
    for (int i = 1; i < 14; ++i) manyLive += " float4 v" + std::to_string(i) + " = v" + std::to_string(i - 1) + " * C;";
    manyLive += " return v0";
    for (int i = 1; i < 14; ++i) manyLive += " + v" + std::to_string(i);
    manyLive += "; }";
    struct Case {
        const char* name;
        std::string source;
        const char* target;
        const char* entry;
        const char* message;
    };
    const Case cases[] = {
        {"undeclared", "float4 P() : COLOR {\n return foo; }", "ps_2_0", "P",
         "memory(2): error X3004: 'foo': undeclared identifier"},
        {"no such pixel model", "float4 P() : COLOR { return 1; }", "ps_1_5", "P", "memory(7): error X3539"},
        {"position read by a pixel shader",
         "struct V { float4 p : POSITION; float4 c : COLOR0; };\nfloat4 P(V v) : COLOR {\n return v.c * v.p; }",
         "ps_2_0", "P", "memory(3): error X4502: 'p': the POSITION input cannot be read by ps_2_0"},
        {"break outside a loop", "float4 P() : COLOR {\n break; return 1; }", "ps_2_0", "P", "memory(2): error X3000"},
        {"a path without a return", "float4 C;\nfloat4 P() : COLOR { if (C.x > 0) return 1; }", "ps_2_0", "P",
         "memory(2): error X3000: 'P': not all paths return a value"},
        {"discard in a vertex shader", "float4 V() : POSITION {\n discard; return 1; }", "vs_2_0", "V",
         "memory(2): error X4532"},
        {"derivatives in ps_2_0", "float4 P(float2 uv : TEXCOORD0) : COLOR {\n return ddx(uv.x); }", "ps_2_0", "P",
         "memory(2): error X4532"},
        {"unknown target", "float4 P() : COLOR { return 1; }", "gs_4_0", "P", "memory(7): error X3539"},
        {"no entry", "float4 P() : COLOR { return 1; }", "ps_2_0", "Q",
         "memory(7): error X3501: 'Q': entry point not found"},
        {"loop bound from a uniform",
         "float4 C;\nfloat4 P() : COLOR { float4 r = 0;\n for (int i = 0; i < C.x; i++) r += 1; return r; }", "ps_2_0",
         "P", "memory(3): error X3523"},
        {"too many instructions",
         "float4 C;\nfloat4 P() : COLOR { float4 r = C;\n for (int i = 0; i < 200; i++) r = r * C; return r; }",
         "ps_2_0", "P", "memory(3): error X5608"},
        {"too many texture lookups",
         "sampler S;\nfloat4 P(float2 uv : TEXCOORD0) : COLOR { float4 r = 1;\n"
         " for (int i = 0; i < 33; i++) r = tex2D(S, r.xy + uv); return r; }",
         "ps_2_0", "P", "memory(3): error X5608: the shader uses more than 32 texture instruction slots"},
        {"endless loop", "float4 P() : COLOR { float k = 0;\n for (int i = 0; i < 1000; i++) k += 1; return k; }",
         "ps_2_0", "P", "memory(2): error X3078"},
        {"syntax", "float4 P() : COLOR {\n\n return 1 +; }", "ps_2_0", "P", "memory(3): error X3000"},
        {"sampling in a vertex shader", "sampler S;\nfloat4 V() : POSITION { return tex2D(S, 0); }", "vs_2_0", "V",
         "memory(2): error X4532"},
        {"a semantic the stage cannot write", "float4 P() : NORMAL { return 1; }", "ps_2_0", "P",
         "memory(1): error X4502"},
        {"recursion", "float F(float x) { return F(x); }\nfloat4 P() : COLOR { return F(1); }", "ps_2_0", "P",
         "memory(1): error X3078"},
        {"preprocessor", "\n#define X 1\nfloat4 P() : COLOR { return 1; }", "ps_2_0", "P", "memory(2): error X3000"},
        {"out of temporaries", manyLive, "ps_2_0", "P", "memory(3): error X4509"},
        {"wrong size", "float4 P() : COLOR { float2 a = 1; float3 b = a; return 1; }", "ps_2_0", "P",
         "memory(1): error X3017"},
        {"bitwise on a value known when drawing", "float4 C;\nfloat4 P() : COLOR {\n return (C.x * 2) & 1; }", "ps_2_0",
         "P", "memory(3): error X3523: '&' needs integers known when compiling"},
        {"a case label known when drawing",
         "float4 C;\nfloat4 P() : COLOR { switch (C.y) {\n case C.x: return 1; } return 0; }", "ps_2_0", "P",
         "memory(3): error X3017: a case label must be a constant"},
        {"a pixel shader picking from more than 64 uniforms",
         "float4 U[65];\nfloat4 P(float2 uv : TEXCOORD0) : COLOR {\n return U[uv.x * 4]; }", "ps_3_0", "P",
         "memory(3): error X3523: an index known only when drawing picks from at most 64 elements, not 65"},
        // vs_2_0 has rep but no breakc: only a count bounded by a uniform runs when drawing.
        {"a while whose counter a continue may skip, in vs_2_0",
         "int N;\nfloat4 V() : POSITION { float c = 0; int j = 0;\n while (j < N) { if (c > 1) continue; c += 1; j++; }"
         " return c; }",
         "vs_2_0", "V", "memory(3): error X3523: a loop must have bounds known when compiling"},
        {"a static const written", "static const float Glow = 0.5;\nfloat4 P() : COLOR {\n Glow = 1; return Glow; }",
         "ps_2_0", "P", "memory(3): error X3025: 'Glow': l-value specifies const object"},
        {"a const local written", "float4 P() : COLOR { const float k = 1;\n k = 2; return k; }", "ps_2_0", "P",
         "memory(2): error X3025: 'k': l-value specifies const object"},
        {"a const local as an out argument",
         "void F(out float x) { x = 1; }\nfloat4 P() : COLOR { const float k = 1;\n F(k); return k; }", "ps_2_0", "P",
         "memory(3): error X3025: 'k': l-value specifies const object"},
        {"a static const incremented", "static const float Glow = 0.5;\nfloat4 P() : COLOR {\n Glow++; return Glow; }",
         "ps_2_0", "P", "memory(3): error X3025: 'Glow': l-value specifies const object"},
        {"nested arrays of structs past what a variable holds",
         "struct A { float4 x[1024]; };\nstruct B { A a[1024]; };\nfloat4 P() : COLOR { return 1; }", "ps_2_0", "P",
         "memory(2): error X3078: 'B' holds too many values"},
        {"noise outside a texture shader", "float4 P(float2 uv : TEXCOORD0) : COLOR {\n return noise(uv); }", "ps_2_0",
         "P", "memory(2): error X4532: 'noise': only texture shaders"},
        {"an array of a typedef's arrays", "typedef float4 Kernel[4];\nKernel k[2];\nfloat4 P() : COLOR { return 1; }",
         "ps_2_0", "P", "memory(2): error X3523: 'k': arrays of arrays are not supported"},
        {"a struct uniform holding a sampler",
         "struct M { sampler2D s; float4 t; };\nM g;\nfloat4 P() : COLOR {\n return g.t; }", "ps_2_0", "P",
         "memory(4): error X3017: 'g': a struct uniform cannot hold a sampler"},
        {"a struct's sampler never set",
         "struct M { sampler2D s; float4 t; };\nfloat4 P() : COLOR { M m;\n return tex2D(m.s, 0); }", "ps_2_0", "P",
         "memory(3): error X3004: 'tex2D': the sampler is not set"},
        {"a smaller matrix assigned", "float3x3 A;\nfloat4 P() : COLOR { float4x4 q = 0;\n q += A; return q[0]; }",
         "ps_2_0", "P",
         "memory(3): warning X3206: implicit truncation of a matrix type\n"
         "memory(3): error X3017: 'q': cannot implicitly convert a 3x3 matrix to 4x4\n"},
        {"a vector constructor assigned more than its value holds",
         "float4 P(float2 uv : TEXCOORD0) : COLOR { float2 a, b;\n float4(a, b) = uv.xyy; return 1; }", "ps_2_0", "P",
         "memory(2): error X3017: the assigned value has fewer components than the variables"},
        {"prefix operators nested past the limit",
         "float4 P(float2 uv : TEXCOORD0) : COLOR {\n return " + std::string(5000, '!') + "uv.x; }", "ps_2_0", "P",
         "memory(2): error X3078: the expression is nested too deeply"},
        {"casts nested past the limit",
         "float4 P(float2 uv : TEXCOORD0) : COLOR {\n return " +
             [] {
                 std::string casts;
                 for (int i = 0; i < 3000; ++i) casts += "(float)";
                 return casts;
             }() +
             "uv.x; }",
         "ps_2_0", "P", "memory(2): error X3078: the expression is nested too deeply"},
        // Constant indexes far past any int are refused before they are converted.
        {"a huge index into a uniform array", "float4 U[2];\nfloat4 P() : COLOR {\n return U[1e30]; }", "ps_2_0", "P",
         "memory(3): error X3017: array index out of bounds"},
        {"a huge index into a local array", "float4 P() : COLOR { float a[2] = {1, 2};\n return a[-1e30]; }", "ps_2_0",
         "P", "memory(2): error X3017: array index out of bounds"},
        {"a huge element written", "float4 P() : COLOR { float a[2] = {1, 2};\n a[3e38] = 0; return a[0]; }", "ps_2_0",
         "P", "memory(2): error X3017: array index out of bounds"},
        {"a huge matrix row", "float4x4 M;\nfloat4 P() : COLOR {\n return M[1e30]; }", "ps_2_0", "P",
         "memory(3): error X3017: matrix row out of bounds"},
        {"an index known only when drawing into 65 elements",
         "float4 P(float2 uv : TEXCOORD0) : COLOR { float w[65];\n return w[uv.x]; }", "ps_3_0", "P",
         "memory(2): error X3523: an index known only when drawing picks from at most 64 elements, not 65"},
        {"an element written when drawing into 65 elements",
         "float4 P(float2 uv : TEXCOORD0) : COLOR { float w[65];\n w[uv.x] = 1; return w[0]; }", "ps_3_0", "P",
         "memory(2): error X3523: an index known only when drawing picks from at most 64 elements, not 65"},
        {"a huge vector component", "float4 C;\nfloat4 P() : COLOR {\n return C[-1e30]; }", "ps_2_0", "P",
         "memory(3): error X3017: index out of bounds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fx::HlslShader shader;
        std::string errors;
        EXPECT_FALSE(fx::CompileHlsl("memory", c.source, c.entry, c.target, {}, 7, shader, errors));
        EXPECT_EQ(errors.rfind(c.message, 0), 0u) << errors;
        EXPECT_TRUE(shader.code.empty());
    }
}

// A call made before the entry starts (in a uniform argument of the compile statement) runs
// with no shader variables yet.
TEST(HlslCompiler, ArgumentsOfTheEntryMayCallFunctions) {
    const char* source = "float Twice(float x) { return x * 2; }\nfloat4 P(uniform float k) : COLOR { return k; }";
    fx::HlslShader shader;
    std::string errors;
    ASSERT_TRUE(fx::CompileHlsl("memory", source, "P", "ps_2_0", {"Twice(0.25)"}, 1, shader, errors)) << errors;
    EXPECT_NE(shader.assembly.find("def c0, 0.5"), std::string::npos) << shader.assembly;
}

TEST(HlslCompiler, BindsTheUniformsItReadsInTheOrderTheyAreDeclared) {
    const char* source = R"(
float4 Unused;
float4x3 Bones[2];
float4 Tint;
sampler Picture;
float4 P(float2 uv : TEXCOORD0) : COLOR { return tex2D(Picture, uv) * Tint + mul(float4(uv, 0, 1), Bones[1]).xyzz; }
)";
    fx::HlslShader shader;
    std::string errors;
    ASSERT_TRUE(fx::CompileHlsl("memory", source, "P", "ps_2_0", {}, 1, shader, errors)) << errors;
    ASSERT_EQ(shader.bindings.size(), 3u);
    EXPECT_EQ(shader.bindings[0].name, "Bones");
    EXPECT_EQ(shader.bindings[0].reg, 0u);
    EXPECT_EQ(shader.bindings[0].count, 6u);  // three columns each
    EXPECT_EQ(shader.bindings[1].name, "Tint");
    EXPECT_EQ(shader.bindings[1].reg, 6u);
    EXPECT_TRUE(shader.bindings[2].sampler);
    EXPECT_EQ(shader.bindings[2].reg, 0u);
    EXPECT_NE(shader.assembly.find("c3"), std::string::npos) << shader.assembly;  // Bones[1]'s first column
}

}  // namespace
