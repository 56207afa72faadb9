// Effects: the front end by tables of good and bad texts, parameters and their annotations
// read back, and passes drawn by pixels (their states, shaders and the constants they take
// from parameters).
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3dxeffect/d3dx_effect.h"
#include "platform/d3dxeffect/fx_parser.h"
#include "tests/platform/d3d9_support.h"

namespace {

using d3d9test::D3d9DeviceTest;
using vantor::platform::ComRef;
namespace fx = vantor::d3dxeffect;

// A flat quad over the screen whose colour is a pixel-shader constant from a parameter, and a
// second pass that adds a constant colour by blending.
constexpr const char* kColourEffect = R"(// colour effect
float4x4 WorldViewProj : WorldViewProjection;
float4 Colour < string UIName = "colour"; float UIMin = 0; > = {1, 0, 0, 1};
float Strength : TIME = 0.5;
int Count = 3;
bool Flag = true;
string XFile = "mesh.x";
float4x4 Bones[3];
texture Picture < string ResourceName = "picture.png"; string ResourceType = "2D"; int width = 64; >;
sampler PictureSampler = sampler_state { Texture = <Picture>; MinFilter = Point; MagFilter = Point; };

technique Flat < string Purpose = "flat"; > {
    pass Fill {
        CullMode = None;
        ZEnable = false;
        PixelShaderConstant[0] = <Colour>;
        VertexShader = asm {
            vs_1_1
            dcl_position v0
            mov oPos, v0
        };
        PixelShader = asm {
            ps_1_1
            mov r0, c0
        };
    }
    pass Add {
        AlphaBlendEnable = true;
        SrcBlend = One;
        DestBlend = One;
        PixelShaderConstant[0] = {0, 0, 0.5, 0};
    }
}
technique Second { pass P { FillMode = Wireframe; } }
)";

// One vertex as D3DFVF_XYZ lays it out: three floats and nothing else. Its size is passed as the
// stride, so a field added here needs a matching FVF.
struct Position {
    float x, y, z;
};
// Bottom left, top left, bottom right, top right: the order in which a strip of two triangles
// fills the rectangle. The corners are already in clip space, so a vertex shader can pass them on
// without a matrix.
constexpr Position kQuad[4] = {{-1, -1, 0.5f}, {-1, 1, 0.5f}, {1, -1, 0.5f}, {1, 1, 0.5f}};

// Gives each test a device with a back buffer of 16 by 16 pixels, a way to build an effect from
// text and a way to draw it. The coordinates that tests pass to BackBufferAt assume this size.
class EffectTest : public D3d9DeviceTest {
protected:
    void SetUp() override {
        D3d9DeviceTest::SetUp();
        MakeDevice(16, 16);
    }

    // Builds an effect from text in memory. On failure the returned reference is empty, so callers
    // test it before use. The messages and the result are filled in only when asked for.
    ComRef<ID3DXEffect> Make(const std::string& text, std::string* messages = nullptr, HRESULT* result = nullptr) {
        ComRef<ID3DXEffect> effect;
        ComRef<ID3DXBuffer> errors;
        HRESULT r = D3DXCreateEffect(device, text.data(), UINT(text.size()), nullptr, nullptr, 0, nullptr, effect.Put(),
                                     errors.Put());
        if (result) *result = r;
        // No error buffer means nothing was reported, which callers see as an empty string. A
        // buffer can also come with a successful build, since warnings arrive the same way.
        if (messages) *messages = errors ? static_cast<const char*>(errors->GetBufferPointer()) : "";
        return effect;
    }

    // Every pass of the current technique over the quad; the colour at the centre.
    uint32_t DrawPasses(ID3DXEffect* effect) {
        // Opaque black is the ground the expected colours are reckoned from, and it wipes what an
        // earlier call drew.
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
        device->BeginScene();
        device->SetFVF(D3DFVF_XYZ);
        UINT passes = 0;
        // The flags are 0, so Begin saves the device state that End puts back. It also reports how
        // many passes the loop has to run.
        EXPECT_EQ(effect->Begin(&passes, 0), D3D_OK);
        for (UINT p = 0; p < passes; ++p) {
            EXPECT_EQ(effect->BeginPass(p), D3D_OK);
            // The draw has to lie between BeginPass and EndPass, where the states and shaders of
            // the pass are on the device.
            device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, kQuad, sizeof(Position));
            EXPECT_EQ(effect->EndPass(), D3D_OK);
        }
        EXPECT_EQ(effect->End(), D3D_OK);
        device->EndScene();
        return BackBufferAt(8, 8);
    }
};

// Needs no device: the parser alone turns the text into parameters, techniques and passes, so a
// failure here lies in the front end and not in the making of shaders.
TEST(EffectFrontEnd, ReadsParametersTechniquesAndPasses) {
    fx::FxEffect effect;
    std::string errors;
    ASSERT_TRUE(fx::ParseEffect("colour.fx", kColourEffect, std::string(kColourEffect).size(), effect, errors))
        << errors;
    // The indices below follow the order of declaration: WorldViewProj is 0, Colour 1, Bones 6 and
    // PictureSampler 8.
    ASSERT_EQ(effect.parameters.size(), 9u);
    const fx::FxParameter& wvp = effect.parameters[0];
    EXPECT_EQ(wvp.semantic, "WorldViewProjection");
    // The text gives no packing for the matrix, so it must come out as column-major.
    EXPECT_EQ(wvp.parameterClass, D3DXPC_MATRIX_COLUMNS);
    EXPECT_EQ(wvp.rows, 4u);
    const fx::FxParameter& colour = effect.parameters[1];
    EXPECT_EQ(colour.parameterClass, D3DXPC_VECTOR);
    EXPECT_EQ(colour.columns, 4u);
    ASSERT_EQ(colour.annotations.size(), 2u);
    EXPECT_EQ(colour.annotations[0].value.text, "colour");
    EXPECT_EQ(colour.initial.numbers, (std::vector<float>{1, 0, 0, 1}));
    EXPECT_EQ(effect.parameters[6].elements, 3u);
    EXPECT_EQ(effect.parameters[8].type, D3DXPT_SAMPLER);
    // The entries of the sampler_state block are kept as states of the initial value: Texture,
    // MinFilter and MagFilter.
    EXPECT_EQ(effect.parameters[8].initial.states.size(), 3u);
    ASSERT_EQ(effect.techniques.size(), 2u);
    ASSERT_EQ(effect.techniques[0].passes.size(), 2u);
    // Fill holds CullMode, ZEnable, one constant and two shaders. Index 4 is thus the pixel
    // shader, whose asm block is kept as a value of its own kind.
    EXPECT_EQ(effect.techniques[0].passes[0].states.size(), 5u);
    EXPECT_EQ(effect.techniques[0].passes[0].states[4].value.kind, fx::FxValue::Kind::kAsm);
}

TEST(EffectFrontEnd, KeepsFunctionsAndStructsAndReadsCompileStatements) {
    const std::string text =
        "struct In { float4 p : POSITION; };\n"
        "float4 Main(In i) : POSITION { if (i.p.x > 0) { return i.p; } return float4(0, 0, 0, 1); }\n"
        "technique T { pass P { VertexShader = compile vs_2_0 Main(); ColorWriteEnable = Red | Blue; } }\n";
    fx::FxEffect effect;
    std::string errors;
    ASSERT_TRUE(fx::ParseEffect("f.fx", text.data(), text.size(), effect, errors)) << errors;
    // The struct must not count as a function. The body of Main has braces within braces, and the
    // technique after it can be read only if the parser finds the brace that really closes the
    // function.
    ASSERT_EQ(effect.functions.size(), 1u);
    EXPECT_EQ(effect.functions[0].name, "Main");
    EXPECT_NE(effect.functions[0].text.find("return i.p;"), std::string::npos);
    // For a compile statement the profile goes into `target` and the entry name, without its
    // parentheses, into `text`.
    const fx::FxState& shader = effect.techniques[0].passes[0].states[0];
    EXPECT_EQ(shader.value.kind, fx::FxValue::Kind::kCompile);
    EXPECT_EQ(shader.value.target, "vs_2_0");
    EXPECT_EQ(shader.value.text, "Main");
}

TEST(EffectFrontEnd, RefusesBadTextWithTheLineAndNumber) {
    struct Case {
        const char* name;
        const char* text;
        const char* message;  // the start of the messages
    };
    const Case cases[] = {
        {"missing semicolon", "float a = 1\nfloat b;",
         "bad.fx(2): error X3000: syntax error: unexpected token 'float'"},
        {"unknown type", "\n\nfloat5 a;", "bad.fx(3): error X3004: unrecognized type 'float5'"},
        {"redefinition", "float a;\nfloat a;", "bad.fx(2): error X3003: 'a': redefinition"},
        {"open comment", "float a; /* never closed", "bad.fx(1): error X3000: a comment is not closed"},
        {"open string", "string s = \"abc\n;", "bad.fx(1): error X3000: a string is not closed"},
        {"end inside a technique", "technique T { pass P { ZEnable = true;",
         "bad.fx(1): error X3000: syntax error: unexpected end of file"},
        {"preprocessor", "#include \"x.fx\"\n", "bad.fx(1): error X3000: preprocessor directives are not supported"},
        {"huge array", "float a[100000];", "bad.fx(1): error X3078: a number is too large"},
        {"open asm", "technique T { pass P { VertexShader = asm { vs_1_1 ", "bad.fx(1): error X3000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fx::FxEffect effect;
        // A marker placed before parsing. It must still be the only function afterwards, which
        // shows that a failed parse leaves the caller's effect as it was.
        effect.functions.push_back({"kept", "", 0});
        std::string errors;
        EXPECT_FALSE(fx::ParseEffect("bad.fx", c.text, std::string(c.text).size(), effect, errors));
        // rfind with position 0 can match only at the start, so this tests a prefix and leaves the
        // rest of the message free.
        EXPECT_EQ(errors.rfind(c.message, 0), 0u) << errors;
        EXPECT_EQ(errors.back(), '\n');
        EXPECT_EQ(effect.functions.size(), 1u) << "a refused text changes nothing";
    }
}

TEST_F(EffectTest, DescriptionsParametersAndAnnotationsReadBack) {
    std::string messages;
    ComRef<ID3DXEffect> effect = Make(kColourEffect, &messages);
    ASSERT_TRUE(effect) << messages;
    D3DXEFFECT_DESC desc{};
    ASSERT_EQ(effect->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Parameters, 9u);
    EXPECT_EQ(desc.Techniques, 2u);

    D3DXHANDLE wvp = effect->GetParameterBySemantic(nullptr, "worldviewprojection");
    ASSERT_TRUE(wvp) << "semantics compare without case";
    // Both ways of looking a parameter up must give the same handle, not just handles to equal
    // parameters.
    EXPECT_EQ(wvp, effect->GetParameter(nullptr, 0));
    D3DXPARAMETER_DESC p{};
    ASSERT_EQ(effect->GetParameterDesc(wvp, &p), D3D_OK);
    EXPECT_STREQ(p.Name, "WorldViewProj");
    EXPECT_EQ(p.Class, D3DXPC_MATRIX_COLUMNS);
    EXPECT_EQ(p.Type, D3DXPT_FLOAT);
    // Sixteen floats of 4 bytes each.
    EXPECT_EQ(p.Bytes, 64u);

    D3DXHANDLE colour = effect->GetParameterByName(nullptr, "Colour");
    // Declared as UIName, so annotation names are also found without regard to case.
    D3DXHANDLE name = effect->GetAnnotationByName(colour, "uiname");
    LPCSTR text = nullptr;
    ASSERT_EQ(effect->GetString(name, &text), D3D_OK);
    EXPECT_STREQ(text, "colour");
    // Annotations are numbered in the order written, so index 1 is UIMin.
    EXPECT_EQ(effect->GetAnnotation(colour, 1), effect->GetAnnotationByName(colour, "UIMin"));
    ASSERT_EQ(effect->GetString("XFile", &text), D3D_OK) << "a name serves as a handle";
    EXPECT_STREQ(text, "mesh.x");

    INT count = 0;
    BOOL flag = FALSE;
    FLOAT strength = 0;
    EXPECT_EQ(effect->GetInt("Count", &count), D3D_OK);
    EXPECT_EQ(effect->GetBool("Flag", &flag), D3D_OK);
    EXPECT_EQ(effect->GetFloat("Strength", &strength), D3D_OK);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(flag, TRUE);
    EXPECT_EQ(strength, 0.5f);
    EXPECT_EQ(effect->SetMatrix("XFile", nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(effect->SetString("Count", "x"), D3DERR_INVALIDCALL) << "a value of the wrong kind";

    // The bone array takes matrices up to its room.
    D3DXMATRIX bones[5];
    // Each matrix carries its own index as the x translation, which lies in _41. That shows later
    // which of them landed in which element.
    for (int i = 0; i < 5; ++i) D3DXMatrixTranslation(&bones[i], float(i), 0, 0);
    // Bones has room for three. Giving five succeeds and the last two are left out, as the handles
    // below show: element 2 exists and holds matrix 2, while element 3 is null.
    ASSERT_EQ(effect->SetMatrixArray("Bones", bones, 5), D3D_OK);
    D3DXMATRIX back;
    ASSERT_EQ(effect->GetMatrix(effect->GetParameterElement("Bones", 2), &back), D3D_OK);
    EXPECT_EQ(back._41, 2.f);
    EXPECT_EQ(effect->GetParameterElement("Bones", 3), nullptr);

    D3DXHANDLE technique = effect->GetTechniqueByName("Flat");
    D3DXTECHNIQUE_DESC t{};
    ASSERT_EQ(effect->GetTechniqueDesc(technique, &t), D3D_OK);
    EXPECT_EQ(t.Passes, 2u);
    EXPECT_EQ(t.Annotations, 1u);
    D3DXPASS_DESC pass{};
    ASSERT_EQ(effect->GetPassDesc(effect->GetPass(technique, 0), &pass), D3D_OK);
    EXPECT_STREQ(pass.Name, "Fill");
    ASSERT_TRUE(pass.pVertexShaderFunction);
    UINT semantics = 0;
    // The pass description hands out the assembled shader code. The shader declares only
    // dcl_position, hence one input semantic.
    EXPECT_EQ(D3DXGetShaderInputSemantics(pass.pVertexShaderFunction, nullptr, &semantics), D3D_OK);
    EXPECT_EQ(semantics, 1u);
    ASSERT_EQ(effect->GetPassDesc(effect->GetPass(technique, 1), &pass), D3D_OK);
    // Add names no vertex shader, so the pointer must be null and must not keep the one from Fill,
    // which was read into the same structure.
    EXPECT_EQ(pass.pVertexShaderFunction, nullptr);

    D3DXHANDLE first = nullptr, next = nullptr;
    // A null handle starts the walk at the first technique. Past the last one the call returns
    // S_FALSE, which is not a failure code, and sets the output to null; a loop has to test the
    // handle, not FAILED.
    EXPECT_EQ(effect->FindNextValidTechnique(nullptr, &first), D3D_OK);
    EXPECT_EQ(first, technique);
    EXPECT_EQ(effect->FindNextValidTechnique(first, &next), D3D_OK);
    EXPECT_EQ(next, effect->GetTechnique(1));
    EXPECT_EQ(effect->FindNextValidTechnique(next, &next), S_FALSE);
    EXPECT_EQ(next, nullptr);
}

TEST_F(EffectTest, PassesSetTheirStatesShadersAndConstants) {
    ComRef<ID3DXEffect> effect = Make(kColourEffect);
    ASSERT_TRUE(effect);
    // Pass one fills red from the parameter; pass two adds blue by blending.
    EXPECT_PRED3(d3d9test::Near, DrawPasses(effect.Get()), 0xFFFF0080u, 1);
    // The second draw uses the same effect object, so a changed parameter must reach the pixel
    // shader constant when the pass begins again. Add sets no shader of its own and draws with
    // those of Fill. Its blue of 0.5 is 127.5 of 255, so the stored byte may be 0x7F or 0x80.
    const D3DXVECTOR4 green(0, 1, 0, 1);
    ASSERT_EQ(effect->SetVector("Colour", &green), D3D_OK);
    EXPECT_PRED3(d3d9test::Near, DrawPasses(effect.Get()), 0xFF00FF80u, 1);
    // End put every state back: no shader and no blending are left on the device.
    ComRef<IDirect3DPixelShader9> shader;
    device->GetPixelShader(shader.Put());
    EXPECT_FALSE(shader);
    // Starts at 1 so that a read which writes nothing cannot pass for the expected 0.
    DWORD blend = 1;
    device->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend);
    EXPECT_EQ(blend, 0u);
    // The second technique fills nothing but wireframe.
    ASSERT_EQ(effect->SetTechnique("Second"), D3D_OK);
    DWORD fill = 0;
    UINT passes = 0;
    // With this flag Begin saves nothing, so what the pass sets stays on the device after End. The
    // second read of the fill mode checks just that.
    effect->Begin(&passes, D3DXFX_DONOTSAVESTATE);
    effect->BeginPass(0);
    device->GetRenderState(D3DRS_FILLMODE, &fill);
    EXPECT_EQ(fill, DWORD(D3DFILL_WIREFRAME));
    effect->EndPass();
    effect->End();
    device->GetRenderState(D3DRS_FILLMODE, &fill);
    EXPECT_EQ(fill, DWORD(D3DFILL_WIREFRAME)) << "nothing saved, nothing put back";
    // Put back by hand, since End did not do it.
    device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
}

// End puts back, as they were at Begin, the states the technique's passes set; a state only the
// caller changed meanwhile stays as the caller left it.
TEST_F(EffectTest, EndPutsBackWhatThePassesSetAndNothingElse) {
    ComRef<ID3DXEffect> effect = Make(kColourEffect);
    ASSERT_TRUE(effect);
    const float before[4] = {0.25f, 0.5f, 0.75f, 1};
    // Two rounds with different values, neither of them the None that Fill sets. The second also
    // shows that the state is saved at each Begin; a copy kept from the first round would bring
    // back CW.
    for (DWORD cull : {DWORD(D3DCULL_CW), DWORD(D3DCULL_CCW)}) {
        SCOPED_TRACE(cull);
        device->SetRenderState(D3DRS_CULLMODE, cull);
        // Differs from the One that Add sets, so the check after End can tell a restored value
        // from a leftover one.
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF102030);
        // Register 0 is the one both passes write. Its third number is 0 after Fill and 0.5 after
        // Add, so finding 0.75 after End proves that the old constant came back.
        device->SetPixelShaderConstantF(0, before, 1);
        UINT passes = 0;
        ASSERT_EQ(effect->Begin(&passes, 0), D3D_OK);
        for (UINT p = 0; p < passes; ++p) {
            effect->BeginPass(p);
            device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF405060);  // the caller's, inside the pass
            effect->EndPass();
        }
        effect->End();
        DWORD value = 0;
        device->GetRenderState(D3DRS_CULLMODE, &value);
        EXPECT_EQ(value, cull);
        device->GetRenderState(D3DRS_ZENABLE, &value);
        // This test never sets ZEnable itself. The expected value is the one the device started
        // with, and Fill has turned it off in between.
        EXPECT_EQ(value, DWORD(D3DZB_TRUE));
        device->GetRenderState(D3DRS_ALPHABLENDENABLE, &value);
        EXPECT_EQ(value, 0u);
        device->GetRenderState(D3DRS_SRCBLEND, &value);
        EXPECT_EQ(value, DWORD(D3DBLEND_SRCALPHA));
        float constant[4] = {};
        device->GetPixelShaderConstantF(0, constant, 1);
        EXPECT_EQ(constant[2], 0.75f);
        ComRef<IDirect3DVertexShader9> shader;
        device->GetVertexShader(shader.Put());
        // No vertex shader was bound before Begin, so putting things back means leaving none
        // bound.
        EXPECT_FALSE(shader);
        device->GetRenderState(D3DRS_TEXTUREFACTOR, &value);
        EXPECT_EQ(value, 0xFF405060u) << "the effect never sets it, so End leaves it";
    }
}

// Each setter's value reads back through its getter.
TEST_F(EffectTest, EverySetterKeepsItsValue) {
    ComRef<ID3DXEffect> effect = Make(kColourEffect);
    ASSERT_TRUE(effect);
    // The values differ from the ones in the effect text (3, true and 0.5), so a setter that does
    // nothing is noticed. The floats are exact in binary, which allows comparison with plain
    // equality.
    ASSERT_EQ(effect->SetInt("Count", -7), D3D_OK);
    ASSERT_EQ(effect->SetBool("Flag", FALSE), D3D_OK);
    ASSERT_EQ(effect->SetFloat("Strength", 0.125f), D3D_OK);
    const D3DXVECTOR4 colour(0.5f, 0.25f, 1, 0);
    ASSERT_EQ(effect->SetVector("Colour", &colour), D3D_OK);
    D3DXMATRIX moved;
    D3DXMatrixTranslation(&moved, 1, 2, 3);
    ASSERT_EQ(effect->SetMatrix("WorldViewProj", &moved), D3D_OK);
    ComRef<IDirect3DTexture9> texture;
    ASSERT_EQ(device->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture.Put(), nullptr), D3D_OK);
    ASSERT_EQ(effect->SetTexture("Picture", texture.Get()), D3D_OK);
    // The outputs start at values other than the expected ones, so a getter that returns D3D_OK
    // without writing fails too.
    INT count = 0;
    BOOL flag = TRUE;
    FLOAT strength = 0;
    D3DXVECTOR4 v;
    D3DXMATRIX m;
    ComRef<IDirect3DBaseTexture9> held;
    EXPECT_EQ(effect->GetInt("Count", &count), D3D_OK);
    EXPECT_EQ(effect->GetBool("Flag", &flag), D3D_OK);
    EXPECT_EQ(effect->GetFloat("Strength", &strength), D3D_OK);
    EXPECT_EQ(effect->GetVector("Colour", &v), D3D_OK);
    EXPECT_EQ(effect->GetMatrix("WorldViewProj", &m), D3D_OK);
    EXPECT_EQ(effect->GetTexture("Picture", held.Put()), D3D_OK);
    EXPECT_EQ(count, -7);
    EXPECT_EQ(flag, FALSE);
    EXPECT_EQ(strength, 0.125f);
    EXPECT_EQ(v, colour);
    EXPECT_EQ(m, moved);
    // GetTexture returns the base interface, so the texture is cast to the same type before the
    // pointers are compared.
    EXPECT_EQ(held.Get(), static_cast<IDirect3DBaseTexture9*>(texture.Get()));
}

// Floats taken as integers (NaN, or past the int range) saturate instead of converting out of range.
TEST_F(EffectTest, FloatsPastAnIntSaturateWhereTheyBecomeIntegers) {
    ComRef<ID3DXEffect> effect = Make(kColourEffect);
    ASSERT_TRUE(effect);
    // An int ends at 2147483647, so 3e9 lies past it on either side of zero. NaN becomes 0. The
    // last row shows that values in range are cut toward zero: -2.75 gives -2, not -3.
    const struct {
        float value;
        INT want;
    } cases[] = {{NAN, 0}, {3e9f, INT_MAX}, {-3e9f, INT_MIN}, {-2.75f, -2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // Count is declared int and Strength float. Whichever type the parameter has, SetFloat
        // followed by GetInt must give the same integer.
        for (const char* name : {"Count", "Strength"}) {
            // No row expects 1, so an untouched output cannot pass.
            INT got = 1;
            ASSERT_EQ(effect->SetFloat(name, c.value), D3D_OK);
            EXPECT_EQ(effect->GetInt(name, &got), D3D_OK);
            EXPECT_EQ(got, c.want) << name;
        }
    }
    // The same rule for numbers written in a pass. They go to an integer register without passing
    // through a parameter, and the remainder by zero must arrive as 0.
    ComRef<ID3DXEffect> states = Make(
        "technique T { pass P { VertexShaderConstantI[0] = {2 % 0, 3e9, -3e9, -2.75}; } }");
    ASSERT_TRUE(states);
    UINT passes = 0;
    ASSERT_EQ(states->Begin(&passes, D3DXFX_DONOTSAVESTATE), D3D_OK);
    ASSERT_EQ(states->BeginPass(0), D3D_OK);
    // Filled with ones so that the expected 0 has to come from the device.
    int counts[4] = {1, 1, 1, 1};
    device->GetVertexShaderConstantI(0, counts, 1);
    EXPECT_EQ(counts[0], 0);
    EXPECT_EQ(counts[1], INT_MAX);
    EXPECT_EQ(counts[2], INT_MIN);
    EXPECT_EQ(counts[3], -2);
    states->EndPass();
    states->End();
}

// m4x4 takes the dot product of the position with each of four registers, so each register must
// hold one column of the matrix. The test draws with such a shader and looks at where the quad
// lands.
TEST_F(EffectTest, AMatrixParameterReachesAVertexShaderAsColumns) {
    // m4x4 with the matrix's registers transforms the position as the fixed function would.
    const std::string text = R"(
float4x4 Move;
technique T { pass P {
    CullMode = None;
    ZEnable = false;
    VertexShaderConstant4[0] = <Move>;
    VertexShader = asm { vs_1_1
        dcl_position v0
        m4x4 oPos, v0, c0
        mov oD0, c4.x
    };
    VertexShaderConstant[4] = {1, 1, 1, 1};
} })";
    ComRef<ID3DXEffect> effect = Make(text);
    ASSERT_TRUE(effect);
    // A half-size quad moved right by 0.5: the left edge of the screen stays black.
    D3DXMATRIX scale, move, both;
    // Scaling first and then moving turns x from -1..1 into 0..1 and y into -0.5..0.5. On 16
    // pixels that is columns 8 to 15 and rows 4 to 11.
    D3DXMatrixScaling(&scale, 0.5f, 0.5f, 1);
    D3DXMatrixTranslation(&move, 0.5f, 0, 0);
    D3DXMatrixMultiply(&both, &scale, &move);
    ASSERT_EQ(effect->SetMatrix("Move", &both), D3D_OK);
    DrawPasses(effect.Get());
    // Left of the quad. If the registers held rows, the translation would end up in w: the corner
    // at x = -1 would get x = -0.5 and w = 0.5, which is -1 again, and the quad would cover this
    // pixel.
    EXPECT_EQ(BackBufferAt(2, 8), 0xFF000000u);
    // Inside the quad. The white comes from register 4, which the pass sets after the VertexShader
    // statement, so the order of these statements in the pass must not matter.
    EXPECT_EQ(BackBufferAt(11, 8), 0xFFFFFFFFu);
    // Same column but above the quad, which shows that y was scaled as well.
    EXPECT_EQ(BackBufferAt(11, 1), 0xFF000000u);
}

// 3.0 asm blocks may pack two semantics into one register by mask; each stage finds them by
// usage and index. TEXCOORD0 = (0.25, 0.5) and TEXCOORD1 = (0.75, 1) in o1, read swapped in v0:
// v0 = (0.75, 1, 0.25, 0.5), drawn as (v0.x, v0.w, v0.z).
TEST_F(EffectTest, AsmBlocksOfThreeZeroPackSemanticsIntoOneRegister) {
    const std::string text = R"(
technique T { pass P {
    CullMode = None;
    ZEnable = false;
    VertexShader = asm { vs_3_0
        dcl_position v0
        dcl_position o0
        dcl_texcoord0 o1.xy
        dcl_texcoord1 o1.zw
        def c0, 0.25, 0.5, 0.75, 1
        mov o0, v0
        mov o1, c0
    };
    PixelShader = asm { ps_3_0
        dcl_texcoord1 v0.xy
        dcl_texcoord0 v0.zw
        def c1, 1, 1, 1, 1
        mov oC0.xy, v0.xw
        mov oC0.z, v0.z
        mov oC0.w, c1.x
    };
} })";
    std::string messages;
    ComRef<ID3DXEffect> effect = Make(text, &messages);
    ASSERT_TRUE(effect) << messages;
    // 0.75, 0.5 and 0.25 of 255 are 191.25, 127.5 and 63.75, or BF, 80 and 40. If the registers
    // were matched by number alone, v0 would be (0.25, 0.5, 0.75, 1) and the colour would come out
    // as 40, FF, BF.
    EXPECT_PRED3(d3d9test::Near, DrawPasses(effect.Get()), 0xFFBF8040u, 1);
}

TEST_F(EffectTest, BadEffectsAreRefusedWithMessages) {
    struct Case {
        const char* name;
        const char* text;
        const char* message;
    };
    // Only the syntax row fails while the text is being parsed as such; the others are well formed
    // and fail on a value, a name or a shader. For the shader that does not assemble, the line is
    // that of the PixelShader statement, 2, and not that of the bad instruction, 3.
    const Case cases[] = {
        {"bad value", "technique T { pass P { CullMode = Sideways; } }", "memory(1): error X3024: 'CullMode'"},
        {"undeclared", "technique T { pass P {\n\n Texture[0] = <Nothing>; } }",
         "memory(3): error X3004: 'Nothing': undeclared identifier"},
        {"shader that does not assemble", "technique T { pass P {\nPixelShader = asm { ps_1_1\n frob r0 }; } }",
         "memory(2): error X3530: the shader does not assemble"},
        {"HLSL entry missing",
         "float4 F() : COLOR { return 1; }\ntechnique T { pass P { PixelShader = compile ps_2_0 G(); } }",
         "memory(2): error X3501: 'G': entry point not found"},
        {"syntax", "technique T { pass P { ZEnable = ; } }", "memory(1): error X3000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string messages;
        HRESULT result = D3D_OK;
        ComRef<ID3DXEffect> effect = Make(c.text, &messages, &result);
        EXPECT_FALSE(effect);
        // An empty effect is not enough: the result must be a failure code too, since callers may
        // test only that.
        EXPECT_TRUE(FAILED(result));
        EXPECT_EQ(messages.rfind(c.message, 0), 0u) << messages;
    }
    ComRef<ID3DXEffect> effect;
    ComRef<ID3DXBuffer> errors;
    EXPECT_EQ(D3DXCreateEffectFromFileA(device, "/no/such/effect.fx", nullptr, nullptr, 0, nullptr, effect.Put(),
                                        errors.Put()),
              D3DXERR_INVALIDDATA);
    ASSERT_TRUE(errors);
    EXPECT_STREQ(static_cast<const char*>(errors->GetBufferPointer()),
                 "/no/such/effect.fx(0): error X1507: cannot open the file\n");
}

// A file of 2 MiB (an effect with a long comment, as generated effects have) builds; one past
// 4 MiB is refused as too large, not as a file that cannot be opened.
TEST_F(EffectTest, LargeEffectFilesBuildAndTooLargeOnesSaySo) {
    const std::string effectText = "float4 Tint = {1, 0, 0, 1};\ntechnique T { pass P { TextureFactor = 0; } }\n";
    // The second size is 4,194,305 bytes, a single byte past the limit.
    for (const size_t size : {size_t(2) << 20, (size_t(4) << 20) + 1}) {
        SCOPED_TRACE(size);
        // Size and process id together keep the two rounds, and test runs going on at the same
        // time, from sharing a file.
        const std::string path = ::testing::TempDir() + "large-" + std::to_string(size) + "-" +
                                 std::to_string(::getpid()) + ".fx";
        {
            // The 4 stands for the three characters of "// " and the newline after the padding, so
            // the file comes out at exactly `size` bytes. The real effect follows the comment, so
            // the build succeeds only if the file is read to its end.
            std::string text = "// " + std::string(size - effectText.size() - 4, 'x') + "\n" + effectText;
            FILE* f = std::fopen(path.c_str(), "wb");
            ASSERT_TRUE(f);
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
        ComRef<ID3DXEffect> effect;
        ComRef<ID3DXBuffer> errors;
        const HRESULT result = D3DXCreateEffectFromFileA(device, path.c_str(), nullptr, nullptr, 0, nullptr,
                                                         effect.Put(), errors.Put());
        // Removed before the checks, so that a failed one does not leave a file of several MiB
        // behind.
        std::remove(path.c_str());
        if (size <= (size_t(4) << 20)) {
            EXPECT_EQ(result, D3D_OK);
            EXPECT_TRUE(effect);
        } else {
            EXPECT_EQ(result, D3DXERR_INVALIDDATA);
            ASSERT_TRUE(errors);
            // The error number is the same as for a missing file, X1507; only the wording tells
            // the two cases apart.
            EXPECT_EQ(std::string(static_cast<const char*>(errors->GetBufferPointer())),
                      path + "(0): error X1507: the file cannot be read or is larger than 4 MiB\n");
        }
    }
}

// Every kind of state of the effect-state table set in one pass, and what each did to the
// device read back from it.
TEST_F(EffectTest, EveryKindOfStateReachesTheDevice) {
    // One row is one statement of the pass, without its semicolon, together with the render state
    // it must set and the raw DWORD the device must then report.
    struct RenderCase {
        const char* text;
        D3DRENDERSTATETYPE state;
        DWORD value;
    };
    // Direct3D 9 passes float render states as the bit pattern of the float in a DWORD, so
    // expected values are built the same way: 2.5f reads back as 0x40200000, not as 2.
    auto bits = [](float f) {
        DWORD d;
        std::memcpy(&d, &f, 4);
        return d;
    };
    // Besides the states themselves, the rows cover the ways of writing a value: names with and
    // without their D3D prefix, hexadecimal, an expression (1.0 / 4), a parameter (<Density>) and
    // flags joined by |. Red, Green and Alpha are 1, 2 and 8, which makes 0xB; U and V are 1 and
    // 2, which makes 3.
    const RenderCase renders[] = {
        {"ZEnable = USEW", D3DRS_ZENABLE, 2},
        {"FillMode = Wireframe", D3DRS_FILLMODE, D3DFILL_WIREFRAME},
        {"ShadeMode = Flat", D3DRS_SHADEMODE, D3DSHADE_FLAT},
        {"ZWriteEnable = false", D3DRS_ZWRITEENABLE, 0},
        {"AlphaTestEnable = true", D3DRS_ALPHATESTENABLE, 1},
        {"LastPixel = false", D3DRS_LASTPIXEL, 0},
        {"SrcBlend = InvBlendFactor", D3DRS_SRCBLEND, D3DBLEND_INVBLENDFACTOR},
        {"DestBlend = D3DBLEND_DESTCOLOR", D3DRS_DESTBLEND, D3DBLEND_DESTCOLOR},
        {"CullMode = CW", D3DRS_CULLMODE, D3DCULL_CW},
        {"ZFunc = Greater", D3DRS_ZFUNC, D3DCMP_GREATER},
        {"AlphaRef = 0x80", D3DRS_ALPHAREF, 0x80},
        {"AlphaFunc = GreaterEqual", D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL},
        {"DitherEnable = true", D3DRS_DITHERENABLE, 1},
        {"AlphaBlendEnable = true", D3DRS_ALPHABLENDENABLE, 1},
        {"FogEnable = true", D3DRS_FOGENABLE, 1},
        {"SpecularEnable = true", D3DRS_SPECULARENABLE, 1},
        {"FogColor = 0x00FF8040", D3DRS_FOGCOLOR, 0x00FF8040},
        {"FogTableMode = Exp2", D3DRS_FOGTABLEMODE, D3DFOG_EXP2},
        {"FogStart = 2.5", D3DRS_FOGSTART, bits(2.5f)},
        {"FogEnd = 1.0 / 4", D3DRS_FOGEND, bits(0.25f)},
        {"FogDensity = <Density>", D3DRS_FOGDENSITY, bits(0.75f)},
        {"RangeFogEnable = true", D3DRS_RANGEFOGENABLE, 1},
        {"StencilEnable = true", D3DRS_STENCILENABLE, 1},
        {"StencilFail = Replace", D3DRS_STENCILFAIL, D3DSTENCILOP_REPLACE},
        {"StencilZFail = IncrSat", D3DRS_STENCILZFAIL, D3DSTENCILOP_INCRSAT},
        {"StencilPass = Invert", D3DRS_STENCILPASS, D3DSTENCILOP_INVERT},
        {"StencilFunc = Equal", D3DRS_STENCILFUNC, D3DCMP_EQUAL},
        {"StencilRef = 3", D3DRS_STENCILREF, 3},
        {"StencilMask = 0x0F", D3DRS_STENCILMASK, 0x0F},
        {"StencilWriteMask = 0xF0", D3DRS_STENCILWRITEMASK, 0xF0},
        {"TextureFactor = 0x11223344", D3DRS_TEXTUREFACTOR, 0x11223344},
        {"Wrap0 = U | V", D3DRS_WRAP0, 3},
        {"Wrap7 = Coord2", D3DRS_WRAP7, 4},
        {"Clipping = false", D3DRS_CLIPPING, 0},
        {"Lighting = false", D3DRS_LIGHTING, 0},
        {"Ambient = 0x00202020", D3DRS_AMBIENT, 0x00202020},
        {"FogVertexMode = Linear", D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR},
        {"ColorVertex = false", D3DRS_COLORVERTEX, 0},
        {"LocalViewer = false", D3DRS_LOCALVIEWER, 0},
        {"NormalizeNormals = true", D3DRS_NORMALIZENORMALS, 1},
        {"DiffuseMaterialSource = Color2", D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR2},
        {"SpecularMaterialSource = Material", D3DRS_SPECULARMATERIALSOURCE, D3DMCS_MATERIAL},
        {"AmbientMaterialSource = Color1", D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_COLOR1},
        {"EmissiveMaterialSource = Color1", D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_COLOR1},
        {"VertexBlend = D3DVBF_2WEIGHTS", D3DRS_VERTEXBLEND, D3DVBF_2WEIGHTS},
        {"ClipPlaneEnable = 3", D3DRS_CLIPPLANEENABLE, 3},
        {"PointSize = 4", D3DRS_POINTSIZE, bits(4.f)},
        {"PointSize_Min = 0.5", D3DRS_POINTSIZE_MIN, bits(0.5f)},
        {"PointSpriteEnable = true", D3DRS_POINTSPRITEENABLE, 1},
        {"PointScaleEnable = true", D3DRS_POINTSCALEENABLE, 1},
        {"PointScale_A = 0.25", D3DRS_POINTSCALE_A, bits(0.25f)},
        {"PointScale_B = 0.5", D3DRS_POINTSCALE_B, bits(0.5f)},
        {"PointScale_C = 2", D3DRS_POINTSCALE_C, bits(2.f)},
        {"MultiSampleAntialias = false", D3DRS_MULTISAMPLEANTIALIAS, 0},
        {"MultiSampleMask = 0xFFFF", D3DRS_MULTISAMPLEMASK, 0xFFFF},
        {"PointSize_Max = 32", D3DRS_POINTSIZE_MAX, bits(32.f)},
        {"IndexedVertexBlendEnable = true", D3DRS_INDEXEDVERTEXBLENDENABLE, 1},
        {"ColorWriteEnable = Red | Green | Alpha", D3DRS_COLORWRITEENABLE, 0xB},
        {"TweenFactor = 0.5", D3DRS_TWEENFACTOR, bits(0.5f)},
        {"BlendOp = RevSubtract", D3DRS_BLENDOP, D3DBLENDOP_REVSUBTRACT},
        {"ScissorTestEnable = true", D3DRS_SCISSORTESTENABLE, 1},
        {"SlopeScaleDepthBias = 1.5", D3DRS_SLOPESCALEDEPTHBIAS, bits(1.5f)},
        {"AntialiasedLineEnable = true", D3DRS_ANTIALIASEDLINEENABLE, 1},
        {"TwoSidedStencilMode = true", D3DRS_TWOSIDEDSTENCILMODE, 1},
        {"CCW_StencilFail = Zero", D3DRS_CCW_STENCILFAIL, D3DSTENCILOP_ZERO},
        {"CCW_StencilZFail = Decr", D3DRS_CCW_STENCILZFAIL, D3DSTENCILOP_DECR},
        {"CCW_StencilPass = Incr", D3DRS_CCW_STENCILPASS, D3DSTENCILOP_INCR},
        {"CCW_StencilFunc = Never", D3DRS_CCW_STENCILFUNC, D3DCMP_NEVER},
        {"ColorWriteEnable1 = Blue", D3DRS_COLORWRITEENABLE1, D3DCOLORWRITEENABLE_BLUE},
        {"BlendFactor = 0x80808080", D3DRS_BLENDFACTOR, 0x80808080},
        {"SRGBWriteEnable = true", D3DRS_SRGBWRITEENABLE, 1},
        {"DepthBias = -0.001", D3DRS_DEPTHBIAS, bits(-0.001f)},
        {"SeparateAlphaBlendEnable = true", D3DRS_SEPARATEALPHABLENDENABLE, 1},
        {"SrcBlendAlpha = SrcAlphaSat", D3DRS_SRCBLENDALPHA, D3DBLEND_SRCALPHASAT},
        {"DestBlendAlpha = Zero", D3DRS_DESTBLENDALPHA, D3DBLEND_ZERO},
        {"BlendOpAlpha = Max", D3DRS_BLENDOPALPHA, D3DBLENDOP_MAX},
    };
    // The parameters that the pass refers to. They must be declared here by the names used further
    // down, or the effect is refused for an undeclared identifier.
    std::string text =
        "float Density = 0.75;\nfloat4 LightColour = {0.5, 0.25, 1, 1};\nfloat4 Plane = {0, 1, 0, -2};\n"
        "float4x4 Tex1 = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};\nint4 Counts = {4, 0, 1, 0};\n"
        "technique T { pass P {\n";
    // Each row becomes a statement of the same single pass, so a state listed twice would keep
    // only one of its values.
    for (const RenderCase& c : renders) text += std::string(c.text) + ";\n";
    // States outside the render state table. The number in brackets picks the light, clip plane,
    // texture stage, sampler or first register, and the reads below must use the same one.
    // MaterialAmbient takes its parameter in round brackets where the others use angle brackets;
    // both forms must work.
    text += R"(
        LightEnable[2] = true; LightType[2] = Spot; LightDiffuse[2] = <LightColour>;
        LightSpecular[2] = {0.1, 0.2, 0.3, 0.4}; LightAmbient[2] = {0.5, 0.5, 0.5, 1};
        LightPosition[2] = {1, 2, 3}; LightDirection[2] = {0, -1, 0}; LightRange[2] = 50;
        LightFalloff[2] = 1; LightAttenuation0[2] = 0.5; LightAttenuation1[2] = 0.25; LightAttenuation2[2] = 0.125;
        LightTheta[2] = 0.3; LightPhi[2] = 0.6;
        MaterialDiffuse = {1, 0.5, 0.25, 1}; MaterialAmbient = (LightColour); MaterialSpecular = {1, 1, 1, 1};
        MaterialEmissive = {0, 0.1, 0, 0}; MaterialPower = 12;
        ClipPlane[1] = <Plane>;
        TextureTransform[1] = <Tex1>; TextureTransformFlags[1] = Count2;
        ColorOp[1] = BumpEnvMap; ColorArg1[1] = Texture | Complement; AlphaOp[1] = SelectArg2; ResultArg[1] = Temp;
        TexCoordIndex[1] = CameraSpaceNormal | 1; BumpEnvMat00[1] = 0.5; BumpEnvMat11[1] = -0.5;
        BumpEnvLScale[1] = 2; BumpEnvLOffset[1] = 0.25; Constant[1] = 0xFF00FF00;
        AddressU[3] = Mirror; AddressV[3] = Border; BorderColor[3] = 0xFF0000FF; MagFilter[3] = Linear;
        MinFilter[3] = Anisotropic; MipFilter[3] = Point; MipMapLodBias[3] = -1; MaxMipLevel[3] = 2;
        MaxAnisotropy[3] = 8; SRGBTexture[3] = true;
        VertexShaderConstant1[10] = {1, 2, 3, 4, 5, 6, 7, 8}; VertexShaderConstantI[1] = <Counts>;
        VertexShaderConstantB[2] = {1, 0, 1}; PixelShaderConstantF[5] = <LightColour>;
        Frobnicate = 3;
    } }
)";
    std::string messages;
    ComRef<ID3DXEffect> effect = Make(text, &messages);
    ASSERT_TRUE(effect) << messages;
    // The unknown state is one warning line; everything else was taken.
    EXPECT_NE(messages.find("warning X3024: 'Frobnicate' is not a state"), std::string::npos) << messages;
    // Each message ends in a newline, so a count of one means that no statement other than
    // Frobnicate drew a warning.
    EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 1) << messages;
    UINT passes = 0;
    // Nothing is saved, and the reads below take place before EndPass, while the states of the
    // pass are on the device.
    ASSERT_EQ(effect->Begin(&passes, D3DXFX_DONOTSAVESTATE), D3D_OK);
    ASSERT_EQ(effect->BeginPass(0), D3D_OK);
    for (const RenderCase& c : renders) {
        SCOPED_TRACE(c.text);
        // A value no row expects, so a read that writes nothing shows up as a mismatch.
        DWORD value = 0xDEADBEEF;
        device->GetRenderState(c.state, &value);
        EXPECT_EQ(value, c.value);
    }
    D3DLIGHT9 light{};
    ASSERT_EQ(device->GetLight(2, &light), D3D_OK);
    EXPECT_EQ(light.Type, D3DLIGHT_SPOT);
    EXPECT_FLOAT_EQ(light.Diffuse.g, 0.25f);
    EXPECT_FLOAT_EQ(light.Specular.a, 0.4f);
    EXPECT_FLOAT_EQ(light.Ambient.r, 0.5f);
    EXPECT_FLOAT_EQ(light.Position.z, 3.f);
    EXPECT_FLOAT_EQ(light.Direction.y, -1.f);
    EXPECT_FLOAT_EQ(light.Range, 50.f);
    EXPECT_FLOAT_EQ(light.Falloff, 1.f);
    // 0.5 + 0.25 + 0.125; the three are different powers of two, so the sum is exact and falls
    // short if one of them is not set.
    EXPECT_FLOAT_EQ(light.Attenuation0 + light.Attenuation1 + light.Attenuation2, 0.875f);
    EXPECT_FLOAT_EQ(light.Theta, 0.3f);
    EXPECT_FLOAT_EQ(light.Phi, 0.6f);
    BOOL enabled = FALSE;
    // Enabling is kept apart from the light's description in Direct3D 9, so it needs a read of its
    // own.
    device->GetLightEnable(2, &enabled);
    EXPECT_TRUE(enabled);
    D3DMATERIAL9 material{};
    device->GetMaterial(&material);
    EXPECT_FLOAT_EQ(material.Diffuse.g, 0.5f);
    // The third number of LightColour, reached through the round brackets.
    EXPECT_FLOAT_EQ(material.Ambient.b, 1.f);
    EXPECT_FLOAT_EQ(material.Emissive.g, 0.1f);
    EXPECT_FLOAT_EQ(material.Power, 12.f);
    float plane[4] = {};
    device->GetClipPlane(1, plane);
    EXPECT_FLOAT_EQ(plane[1], 1.f);
    EXPECT_FLOAT_EQ(plane[3], -2.f);
    D3DMATRIX m{};
    // Texture transforms are numbered from D3DTS_TEXTURE0, so adding 1 gives stage 1. The two
    // numbers checked are the ones in which Tex1 differs from the identity.
    device->GetTransform(D3DTRANSFORMSTATETYPE(D3DTS_TEXTURE0 + 1), &m);
    EXPECT_FLOAT_EQ(m._11, 2.f);
    EXPECT_FLOAT_EQ(m._22, 3.f);
    struct StageCase {
        D3DTEXTURESTAGESTATETYPE state;
        DWORD value;
    };
    // These are read from stage 1. Values joined by | in the effect, such as Texture | Complement,
    // must arrive as one combined DWORD, and the bump map numbers as float bits.
    const StageCase stages[] = {
        {D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2},
        {D3DTSS_COLOROP, D3DTOP_BUMPENVMAP},
        {D3DTSS_COLORARG1, D3DTA_TEXTURE | D3DTA_COMPLEMENT},
        {D3DTSS_ALPHAOP, D3DTOP_SELECTARG2},
        {D3DTSS_RESULTARG, D3DTA_TEMP},
        {D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL | 1},
        {D3DTSS_BUMPENVMAT00, bits(0.5f)},
        {D3DTSS_BUMPENVMAT11, bits(-0.5f)},
        {D3DTSS_BUMPENVLSCALE, bits(2.f)},
        {D3DTSS_BUMPENVLOFFSET, bits(0.25f)},
        {D3DTSS_CONSTANT, 0xFF00FF00},
    };
    for (const StageCase& c : stages) {
        DWORD value = 0;
        device->GetTextureStageState(1, c.state, &value);
        EXPECT_EQ(value, c.value) << c.state;
    }
    // These belong to sampler 3, not to a texture stage. The mip bias is a float and so is
    // compared by its bits, while the other values are plain integers.
    const std::pair<D3DSAMPLERSTATETYPE, DWORD> samplers[] = {
        {D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR},
        {D3DSAMP_ADDRESSV, D3DTADDRESS_BORDER},
        {D3DSAMP_BORDERCOLOR, 0xFF0000FF},
        {D3DSAMP_MAGFILTER, D3DTEXF_LINEAR},
        {D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC},
        {D3DSAMP_MIPFILTER, D3DTEXF_POINT},
        {D3DSAMP_MIPMAPLODBIAS, bits(-1.f)},
        {D3DSAMP_MAXMIPLEVEL, 2},
        {D3DSAMP_MAXANISOTROPY, 8},
        {D3DSAMP_SRGBTEXTURE, 1},
    };
    for (const auto& [state, want] : samplers) {
        DWORD value = 0;
        device->GetSamplerState(3, state, &value);
        EXPECT_EQ(value, want) << state;
    }
    float constants[8] = {};
    // Reads registers 10 and 11. The pass gives eight numbers for register 10, but only the first
    // four may be used: constants[3] is 4, and constants[4], the start of register 11, is still 0.
    device->GetVertexShaderConstantF(10, constants, 2);
    EXPECT_FLOAT_EQ(constants[3], 4.f);
    EXPECT_FLOAT_EQ(constants[4], 0.f);  // VertexShaderConstant1 sets one register
    int counts[4] = {};
    device->GetVertexShaderConstantI(1, counts, 1);
    // Taken from the int4 parameter Counts, {4, 0, 1, 0}, so integers must come through a
    // parameter unchanged.
    EXPECT_EQ(counts[0], 4);
    EXPECT_EQ(counts[2], 1);
    BOOL flags[3] = {};
    // A boolean register holds one value, so the three numbers fill registers 2, 3 and 4.
    device->GetVertexShaderConstantB(2, flags, 3);
    EXPECT_TRUE(flags[0] && !flags[1] && flags[2]);
    // Reuses the first four floats of the array. Its second entry was 2 from the vertex shader
    // read, so 0.25, the green of LightColour, has to come from this call.
    device->GetPixelShaderConstantF(5, constants, 1);
    EXPECT_FLOAT_EQ(constants[1], 0.25f);
    effect->EndPass();
    effect->End();
}

}  // namespace
