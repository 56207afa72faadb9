// Vertex and pixel shaders by pixels: one small shader per instruction family, whose colour is
// worked out by hand, drawn over the whole back buffer and read back.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/d3d9/shader_tokens.h"
#include "platform/d3dx/d3dx_shader.h"
#include "tests/platform/d3d9_support.h"

namespace {

using d3d9test::D3d9DeviceTest;
using d3d9test::kColorFvf;

// Matches the D3DFVF_XYZ layout: three packed floats, 12 bytes. Draw passes sizeof(Position) as
// the stride, so a field added here would also need a different FVF in Draw.
struct Position {
    float x, y, z;
};
// The corners are already in clip space, since the shaders copy v0 straight to oPos and the w of a
// three-float position is filled in as 1. The order is that of a triangle strip: bottom left, top
// left, bottom right, top right. The two triangles then cover the target, and z 0.5 lies inside
// the 0..1 depth range.
constexpr Position kQuad[4] = {{-1, -1, 0.5f}, {-1, 1, 0.5f}, {1, -1, 0.5f}, {1, 1, 0.5f}};

// Turns shader text into its token stream. A refusal is recorded as a non-fatal test failure
// carrying the assembler's messages and the source, and the caller then gets an empty vector.
// Tests that expect a refusal use assembling lambdas of their own instead.
std::vector<DWORD> Assemble(const std::string& text) {
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    HRESULT result = D3DXAssembleShader(text.c_str(), UINT(text.size()), nullptr, nullptr, 0, &code, &errors);
    // The messages are copied into a string because the buffer that holds them is released on the
    // next line, before they are printed.
    std::string messages = errors ? static_cast<const char*>(errors->GetBufferPointer()) : "";
    if (errors) errors->Release();
    EXPECT_EQ(result, D3D_OK) << messages << "\n" << text;
    std::vector<DWORD> words;
    if (code) {
        const auto* begin = static_cast<const DWORD*>(code->GetBufferPointer());
        // GetBufferSize counts bytes while a token is a 4-byte word, hence the division. The words
        // are copied out so that the buffer can be released here.
        words.assign(begin, begin + code->GetBufferSize() / 4);
        code->Release();
    }
    return words;
}

// The back buffer is X8R8G8B8: alpha reads back opaque, so a case's alpha is shown by the
// families that move it into a colour channel.
uint32_t Color(float r, float g, float b, float) {
    // Clamps before scaling, as writing to an 8-bit target does, so the tables may be checked
    // against results outside 0..1. For example 0.09375 gives 23.9 and rounds to 24. A half step
    // such as 0.5 gives 127.5 and rounds to 128, where a device may store 127; the tolerance of 1
    // passed to Near covers that.
    auto byte = [](float v) { return uint32_t(std::lround(std::clamp(v, 0.f, 1.f) * 255.f)); };
    return 0xFF000000u | byte(r) << 16 | byte(g) << 8 | byte(b);
}

// Holds a 16 by 16 device, a fixed set of vertex constants, and at most one vertex and one pixel
// shader. Draw replaces those shaders and TearDown releases them. Some tests create straight into
// the same two members, which hands the release to TearDown as well.
class ShaderTest : public D3d9DeviceTest {
protected:
    void SetUp() override {
        D3d9DeviceTest::SetUp();
        // The size matters to the tests: they read the centre at (8, 8), compare whole images with
        // loops to 16, and probe corners at 1 and 14.
        MakeDevice(16, 16);
        // Loaded into c0 to c8, in this order. Most values are small binary fractions or whole
        // numbers, so expected colours can be worked out without rounding. The instruction table,
        // the clip plane test (c4 as green) and the state block test (c8.x as 3) depend on them,
        // so a change here changes expected results elsewhere.
        const float constants[][4] = {{0.25f, 0.5f, 0.75f, 1.f},
                                      {0.5f, 0.25f, 0.125f, 0.5f},
                                      {4, 2, 8, 0.5f},
                                      {-1, -2, 0.5f, 3},
                                      {0, 1, 0, 0},
                                      {0, 0, 1, 0},
                                      {1, 0, 0, 0},
                                      {0.5f, 0.5f, 0, 2},
                                      {3, 0, 4, 0}};
        ASSERT_EQ(device->SetVertexShaderConstantF(0, &constants[0][0], 9), D3D_OK);
        // With culling off the winding of the strip does not matter, and with depth testing off
        // the z of the quad cannot hide it.
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetRenderState(D3DRS_ZENABLE, FALSE);
    }

    // A side x side texture of one colour, or null (with a failure) where it cannot be made.
    IDirect3DTexture9* SolidTexture(UINT side, D3DCOLOR texel) {
        IDirect3DTexture9* texture = nullptr;
        D3DLOCKED_RECT locked;
        // The order of the two conditions matters: LockRect is reached only when the creation
        // succeeded, so it is not called through a null pointer.
        if (device->CreateTexture(side, side, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr) != D3D_OK ||
            texture->LockRect(0, &locked, nullptr, 0) != D3D_OK) {
            ADD_FAILURE() << "no texture";
            // Reached with a non-null texture when creation worked but the lock did not; the
            // reference would otherwise leak.
            if (texture) texture->Release();
            return nullptr;
        }
        // Pitch is in bytes and may be wider than a row of texels, so rows are stepped by Pitch /
        // 4 words and not by side.
        for (UINT y = 0; y < side; ++y)
            for (UINT x = 0; x < side; ++x) static_cast<uint32_t*>(locked.pBits)[y * locked.Pitch / 4 + x] = texel;
        texture->UnlockRect(0);
        // The caller owns the one reference returned and has to release it.
        return texture;
    }

    // The fixture's own references go first, before the base class tears down what it set up.
    void TearDown() override {
        if (vertexShader) vertexShader->Release();
        if (pixelShader) pixelShader->Release();
        D3d9DeviceTest::TearDown();
    }

    // Draws the quad through the shaders (either may be empty: that side is generated) and
    // answers the colour at the centre. A new shader replaces the one held.
    uint32_t Draw(const std::string& vs, const std::string& ps = "") {
        // An empty string leaves the current binding untouched. Draw("") therefore draws again
        // with whatever shaders are set, which is how tests check a changed constant, a state
        // block or a shader bound by hand.
        if (!vs.empty()) {
            std::vector<DWORD> code = Assemble(vs);
            // Creation overwrites the pointer, so the old reference has to go first or it would
            // leak. The pointer is nulled at once so that TearDown cannot release the same object
            // twice if the creation fails. The old shader may still be bound at this point; the
            // device holds a reference of its own to what is set.
            if (vertexShader) vertexShader->Release(), vertexShader = nullptr;
            EXPECT_EQ(device->CreateVertexShader(code.data(), &vertexShader), D3D_OK) << vs;
            EXPECT_EQ(device->SetVertexShader(vertexShader), D3D_OK);
        }
        if (!ps.empty()) {
            std::vector<DWORD> code = Assemble(ps);
            if (pixelShader) pixelShader->Release(), pixelShader = nullptr;
            EXPECT_EQ(device->CreatePixelShader(code.data(), &pixelShader), D3D_OK) << ps;
            EXPECT_EQ(device->SetPixelShader(pixelShader), D3D_OK);
        }
        // Opaque black is the background, so a pixel that nothing was drawn on reads back as
        // 0xFF000000. The texkill test relies on that value.
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
        device->BeginScene();
        // Set on each draw, because kQuad carries positions and nothing else. It also replaces a
        // vertex declaration or FVF that a test has set, so tests with other vertex layouts issue
        // their own draw calls.
        device->SetFVF(D3DFVF_XYZ);
        EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, kQuad, sizeof(Position)), D3D_OK);
        device->EndScene();
        // The shaders give the quad one flat colour in most tests, so one pixel in the middle
        // stands for the whole. Tests that need other pixels call BackBufferAt themselves after
        // Draw.
        return BackBufferAt(8, 8);
    }

    // An owned reference, or null. Code that releases it before TearDown also nulls it, since
    // TearDown releases whatever is left here.
    IDirect3DVertexShader9* vertexShader = nullptr;
    IDirect3DPixelShader9* pixelShader = nullptr;
};

// One vertex instruction case. The expected values are written before clamping to 8 bits; Color
// does the clamping and drops a, so a documents the result without being compared.
struct FamilyCase {
    const char* name;
    // The test puts the version and the position declaration before this text and the moves to
    // oPos and oD0 after it, so a body has to leave its result in r0 and may use v0.
    const char* body;  // computes r0 from c0..c8
    float r, g, b, a;
};

// c0 (0.25, 0.5, 0.75, 1), c1 (0.5, 0.25, 0.125, 0.5), c2 (4, 2, 8, 0.5), c3 (-1, -2, 0.5, 3),
// c4 (0, 1, 0, 0), c5 (0, 0, 1, 0), c6 (1, 0, 0, 0), c7 (0.5, 0.5, 0, 2), c8 (3, 0, 4, 0).
const FamilyCase kVertexFamilies[] = {
    {"mad", "mad r0, c0, c1, c1", 0.625f, 0.375f, 0.21875f, 1.f},
    {"add", "add r0, c0, c1", 0.75f, 0.75f, 0.875f, 1.f},
    {"sub", "sub r0, c0, c1", 0.f, 0.25f, 0.625f, 0.5f},
    {"mul", "mul r0, c0, c1", 0.125f, 0.125f, 0.09375f, 0.5f},
    {"dp3", "dp3 r0, c0, c1", 0.34375f, 0.34375f, 0.34375f, 0.34375f},
    {"dp4", "dp4 r0, c0, c1", 0.84375f, 0.84375f, 0.84375f, 0.84375f},
    {"rcp", "rcp r0, c2.x", 0.25f, 0.25f, 0.25f, 0.25f},
    {"rsq", "rsq r0, c2.x", 0.5f, 0.5f, 0.5f, 0.5f},
    {"exp", "exp r0, c3.x", 0.5f, 0.5f, 0.5f, 0.5f},
    {"log", "log r1, c2.z\nmul r0, r1, c1.z", 0.375f, 0.375f, 0.375f, 0.375f},
    {"pow", "pow r0, c0.y, c2.y", 0.25f, 0.25f, 0.25f, 0.25f},
    {"slt", "slt r0, c0, c1", 1.f, 0.f, 0.f, 0.f},
    {"sge", "sge r0, c0, c1", 0.f, 1.f, 1.f, 1.f},
    {"min max", "min r1, c0, c1\nmax r0, r1, c1.z", 0.25f, 0.25f, 0.125f, 0.5f},
    {"lit", "lit r0, c7", 1.f, 0.5f, 0.25f, 1.f},
    // No specular term unless both the diffuse and the specular dot products are above 0, even
    // with power 0.
    {"lit below the horizon", "def c9, 0.5, -0.5, 0, 0\nlit r0, c9", 1.f, 0.5f, 0.f, 1.f},
    {"dst", "dst r0, c0, c1", 1.f, 0.125f, 0.75f, 0.5f},
    {"lrp", "lrp r0, c1.x, c0, c1", 0.375f, 0.375f, 0.4375f, 0.75f},
    {"frc", "frc r0, c3", 0.f, 0.f, 0.5f, 0.f},
    {"m3x3", "m3x3 r0.xyz, c1, c4\nmov r0.w, c0.w", 0.25f, 0.125f, 0.5f, 1.f},
    {"m4x4", "m4x4 r0, c0, c4", 0.5f, 0.75f, 0.25f, 1.f},
    {"swizzle", "mov r0, c0.wzyx", 1.f, 0.75f, 0.5f, 0.25f},
    {"negate and mask", "mov r0, c0\nmov r0.yw, -c3.xxzz", 0.25f, 1.f, 0.75f, 0.f},
    {"saturate and abs", "abs r1, c3\nmul_sat r0, r1, c1", 0.5f, 0.5f, 0.0625f, 1.f},
    {"relative", "mova a0.x, c2.y\nmov r0, c[a0.x + 2]", 0.f, 1.f, 0.f, 0.f},
    {"rep", "defi i0, 3, 0, 1, 0\nmov r0, c4.x\nrep i0\nadd r0, r0, c1.z\nendrep", 0.375f, 0.375f, 0.375f, 0.375f},
    {"loop", "defi i1, 2, 4, 1, 0\nmov r0, c4.x\nloop aL, i1\nadd r0, r0, c[aL]\nendloop", 0.f, 1.f, 1.f, 0.f},
    {"if else", "defb b0, false\nif b0\nmov r0, c0\nelse\nmov r0, c1\nendif", 0.5f, 0.25f, 0.125f, 0.5f},
    {"sincos", "mov r0, c4.x\nsincos r0.xy, c2.w, c5, c6", 0.8776f, 0.4794f, 0.f, 0.f},
    {"nrm", "nrm r0, c8", 0.6f, 0.f, 0.8f, 0.f},
    {"crs", "crs r0.xyz, c4, c5\nmov r0.w, c0.w", 1.f, 0.f, 0.f, 1.f},
    {"sgn", "sgn r0, c3, r1, r2", 0.f, 0.f, 1.f, 1.f},
    {"call", "call l0\nmul r0, r0, c0.y\nmov oPos, v0\nmov oD0, r0\nret\nlabel l0\nmov r0, c0\nret", 0.125f, 0.25f,
     0.375f, 0.5f},
};

// Some of the sums: mad gives 0.25 * 0.5 + 0.5 = 0.625 in red. lrp takes c1.x = 0.5 and so the
// midpoint of c0 and c1, 0.375 in red. log of 8 is 3, times 0.125 is 0.375. nrm divides (3, 0, 4)
// by its length 5. lit of c7 gives diffuse 0.5 and specular 0.5 squared, 0.25. m3x3 by c4 to c6
// only reorders c1, since those rows are unit axes.
TEST_F(ShaderTest, VertexInstructionFamiliesGiveTheirColours) {
    // The flow and addressing cases: rep adds c1.z three times, 3 * 0.125 = 0.375. loop runs twice
    // with aL starting at 4 and stepping by 1, so it sums c4 and c5 into (0, 1, 1, 0). relative
    // loads a0.x with c2.y = 2 and reads c[2 + 2], which is c4. if else takes the else branch
    // because b0 is defined false, giving c1.
    for (const FamilyCase& c : kVertexFamilies) {
        // Cases with results outside 0..1 show the clamp: sub gives 0.25 - 0.5 = -0.25 in red and
        // reads as 0, and sgn gives -1 in red and green, which also read as 0.
        SCOPED_TRACE(c.name);
        // The call case writes oPos and oD0 itself before its first ret, because the tail added
        // here lands after the ret that ends its subroutine. In the other cases this tail is what
        // carries r0 to the colour output.
        std::string vs = std::string("vs_2_0\ndcl_position v0\n") + c.body + "\nmov oPos, v0\nmov oD0, r0\n";
        if (vertexShader) vertexShader->Release(), vertexShader = nullptr;
        // The vertex shader is the only one set, so its oD0 reaches the target through the default
        // pixel stages. The last argument lets a channel differ by one step out of 255.
        EXPECT_PRED3(d3d9test::Near, Draw(vs), Color(c.r, c.g, c.b, c.a), 1);
    }
}

// A declaration's element reaches the input the shader declares with the same usage and usage
// index; tangents and binormals of index 0 are carried, the rest read as zero.
TEST_F(ShaderTest, DeclaredTangentsAndBinormalsReachTheShaderByUsageAndIndex) {
    // Position first, then three floats at byte 12, which is the offset used for the second
    // element below. The same bytes are offered under a different usage in each case.
    struct Vertex {
        float x, y, z, a, b, c;
    };
    Vertex quad[4];
    // The extra floats are the same at the four corners, so interpolation leaves them unchanged
    // and the centre pixel shows the vertex data itself.
    for (int i = 0; i < 4; ++i) quad[i] = {kQuad[i].x, kQuad[i].y, kQuad[i].z, 0.25f, 0.5f, 0.75f};
    struct Case {
        const char* name;
        // The declaration's usage and index describe what the vertex offers, while input is what
        // the shader asks for. The cases vary the two separately so that a match by position in
        // the vertex, and not by usage and index, would show as a wrong colour.
        BYTE usage, index;  // of the declaration's element
        const char* input;  // the shader's declaration of v1
        uint32_t colour;
    };
    // An input that no element feeds reads as zero, which is black once the target's alpha reads
    // back opaque.
    const uint32_t given = Color(0.25f, 0.5f, 0.75f, 1), none = 0xFF000000;
    const Case cases[] = {
        {"a tangent", D3DDECLUSAGE_TANGENT, 0, "dcl_tangent v1", given},
        {"a binormal", D3DDECLUSAGE_BINORMAL, 0, "dcl_binormal v1", given},
        {"a normal beside them", D3DDECLUSAGE_NORMAL, 0, "dcl_normal v1", given},
        {"a tangent of index 1 is not tangent 0", D3DDECLUSAGE_TANGENT, 1, "dcl_tangent v1", none},
        {"a binormal is not a tangent", D3DDECLUSAGE_BINORMAL, 0, "dcl_tangent v1", none},
        {"a tangent is not a binormal", D3DDECLUSAGE_TANGENT, 0, "dcl_binormal v1", none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const D3DVERTEXELEMENT9 elements[] = {
            {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
            {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, c.usage, c.index},
            D3DDECL_END()};
        IDirect3DVertexDeclaration9* declaration = nullptr;
        ASSERT_EQ(device->CreateVertexDeclaration(elements, &declaration), D3D_OK);
        // v1 goes to the colour output unchanged, so the pixel read back is what arrived in that
        // register.
        std::vector<DWORD> code = Assemble(std::string("vs_1_1\ndcl_position v0\n") + c.input +
                                           "\nmov oPos, v0\nmov oD0, v1\n");
        // Released by hand since this test creates its shaders without Draw. Draw is not usable
        // here: it calls SetFVF, which would replace the declaration under test, and it draws
        // kQuad, which has no second element.
        if (vertexShader) vertexShader->Release(), vertexShader = nullptr;
        ASSERT_EQ(device->CreateVertexShader(code.data(), &vertexShader), D3D_OK);
        device->SetVertexShader(vertexShader);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
        device->BeginScene();
        device->SetVertexDeclaration(declaration);
        EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
        device->EndScene();
        EXPECT_PRED3(d3d9test::Near, BackBufferAt(8, 8), c.colour, 1);
        // Unbound before the local reference is released, so the next case starts with no
        // declaration set.
        device->SetVertexDeclaration(nullptr);
        declaration->Release();
    }
}

// In the first draw c1.x is 0.5, which rounds down to 0, so c[a0.x + 4] is c4, green. Rounding up
// to 1 would read c5 and show blue, so the colour tells the two roundings apart.
TEST_F(ShaderTest, ModelOneVertexShadersRunTheirOwnForms) {
    // vs_1_1: the address register by mov (rounding down), expp and logp in their partial forms.
    EXPECT_PRED3(d3d9test::Near,
                 Draw("vs_1_1\ndcl_position v0\nmov a0.x, c1.x\nmov r0, c[a0.x + 4]\nmov oPos, v0\nmov oD0, r0\n"),
                 Color(0, 1, 0, 0), 1);
    // In the second draw each output channel carries a different partial result: red is the power
    // of two from expp, green its fraction, blue the mantissa from logp, and w the exponent 2
    // times c1.z, 2 * 0.125 = 0.25. r0.z and r0.w are written after expp because expp fills the
    // whole register.
    vertexShader->Release(), vertexShader = nullptr;
    // expp of 0.5: 2^0 = 1, fraction 0.5; logp of 4: exponent 2 clamps, mantissa 1.
    EXPECT_PRED3(d3d9test::Near,
                 Draw("vs_1_1\ndcl_position v0\nexpp r0, c2.w\nlogp r1, c2.x\nmov r0.z, r1.y\nmul r0.w, r1.x, c1.z\n"
                      "mov oPos, v0\nmov oD0, r0\n"),
                 Color(1, 0.5f, 1, 0.25f), 1);
}

// Unlike a vertex case, a pixel case holds the complete shader, since the version is part of what
// is tested and the output differs with it: r0 for the 1.x versions, oC0 for ps_2_0. Constants
// come from def lines, so no case depends on constants set on the device.
struct PixelCase {
    const char* name;
    const char* shader;
    float r, g, b, a;
};

const PixelCase kPixelFamilies[] = {
    {"ps_2_0 arithmetic", "ps_2_0\ndef c0, 0.25, 0.5, 0.75, 1\ndef c1, 0.5, 0.5, 0.5, 0.5\nmad oC0, c0, c1, c1", 0.625f,
     0.75f, 0.875f, 1.f},
    {"cmp", "ps_2_0\ndef c0, -1, 1, 0, -0.5\ndef c1, 1, 1, 1, 1\ndef c2, 0, 0, 0, 0\ncmp r0, c0, c1, c2\nmov oC0, r0",
     0.f, 1.f, 1.f, 0.f},
    {"dp2add",
     "ps_2_0\ndef c0, 0.25, 0.5, 0, 0\ndef c1, 1, 0.5, 0, 0\ndef c2, 0.125, 0, 0, 0\n"
     "dp2add r0, c0, c1, c2.x\nmov oC0, r0",
     0.625f, 0.625f, 0.625f, 0.625f},
    {"ps_1_1 modifiers", "ps_1_1\ndef c0, 0.75, 0.25, 0.5, 1\nmov_x2 r0, c0_bias", 0.5f, 0.f, 0.f, 1.f},
    {"cnd",
     "ps_1_1\ndef c0, 0.25, 0.5, 0.75, 0.75\ndef c1, 1, 0, 1, 1\ndef c2, 0, 1, 0, 0\nmov r0, c0\n"
     "cnd r0, r0.a, c1, c2",
     1.f, 0.f, 1.f, 1.f},
    {"lrp and complement",
     "ps_1_4\ndef c0, 0.25, 0.25, 0.25, 0.25\ndef c1, 1, 0, 0, 1\ndef c2, 0, 0, 1, 1\n"
     "lrp r0, 1-c0, c1, c2",
     0.75f, 0.f, 0.25f, 1.f},
    // Shader model 1: constants read within -1..1, results held within -8..8.
    {"ps_1_1 constants clamped", "ps_1_1\ndef c0, 2, -4, 0.5, 1\ndef c1, 0.25, -0.25, 1, 1\nmul r0, c0, c1", 0.25f,
     0.25f, 0.5f, 1.f},
    {"ps_1_1 results clamped",
     "ps_1_1\ndef c0, 1, 1, 1, 1\ndef c1, 0.0625, 0.125, 0.0625, 1\nmul_x4 r0, c0, c0\nadd_x4 r0, r0, r0\n"
     "mul r0, r0, c1",
     0.5f, 1.f, 0.5f, 1.f},
    {"ps_2_0 not clamped", "ps_2_0\ndef c0, 2, 4, 1, 1\ndef c1, 0.25, 0.125, 0.5, 1\nmul r0, c0, c1\nmov oC0, r0", 0.5f,
     0.5f, 0.5f, 1.f},
    // A coissued pair reads its sources before either writes.
    {"coissue", "ps_1_1\ndef c0, 0, 0, 0, 1\ndef c1, 0, 0, 0, 0\nmov r0, c0\nmov r0.a, c1\n+mov r0.rgb, r0.a", 1.f, 1.f,
     1.f, 0.f},
    {"coissue colour first",
     "ps_1_4\ndef c0, 0.5, 0.5, 0.5, 1\ndef c1, 0, 0, 0, 0.25\nmov r0, c0\nmov r0.rgb, c1.a\n+mov r0.a, r0.r\n"
     "mov r0.rgb, r0.a",
     0.5f, 0.5f, 0.5f, 0.5f},
};

// The vertex shader writes a position and no colour, so what reaches the target comes from the
// pixel shader alone. One vertex shader text serves shader models 1.1 to 2.0 on the pixel side.
TEST_F(ShaderTest, PixelInstructionFamiliesGiveTheirColours) {
    for (const PixelCase& c : kPixelFamilies) {
        SCOPED_TRACE(c.name);
        if (pixelShader) pixelShader->Release(), pixelShader = nullptr;
        // Color clamps the expected values here too: in the modifiers case 0.25 with bias and
        // doubling is -0.5, which is shown as 0.
        EXPECT_PRED3(d3d9test::Near, Draw("vs_2_0\ndcl_position v0\nmov oPos, v0\n", c.shader),
                     Color(c.r, c.g, c.b, c.a), 1);
    }
}

// Vertex and pixel constants are separate register files: c3 set here is the pixel shader's, while
// the vertex shader sends its own c0 from the fixture as the colour. The product is 0.25 * 0.5 =
// 0.125, 0.5 * 1 = 0.5 and 0.75 * 0.25 = 0.1875.
TEST_F(ShaderTest, PixelShaderConstantsAndVertexColoursReachTheShader) {
    const float tint[4] = {0.5f, 1.f, 0.25f, 1.f};
    ASSERT_EQ(device->SetPixelShaderConstantF(3, tint, 1), D3D_OK);
    EXPECT_PRED3(d3d9test::Near,
                 Draw("vs_2_0\ndcl_position v0\nmov oPos, v0\nmov oD0, c0\n", "ps_2_0\ndcl v0\nmul oC0, v0, c3"),
                 Color(0.125f, 0.5f, 0.1875f, 1.f), 1);
}

TEST_F(ShaderTest, TextureInstructionsSampleTheStageTexture) {
    // The texel 0x336699 is (51, 102, 153) out of 255, that is (0.2, 0.4, 0.6), the factors used
    // in the expected colour below.
    IDirect3DTexture9* texture = SolidTexture(2, 0xFF336699);
    ASSERT_TRUE(texture);
    device->SetTexture(0, texture);
    // c1 serves as an arbitrary coordinate: the texture is one colour, so neither the place
    // sampled nor the filter changes the result. The diffuse colour is c0, which makes each
    // shader's product differ per channel.
    const char* vs = "vs_2_0\ndcl_position v0\nmov oPos, v0\nmov oT0, c1\nmov oD0, c0\n";
    const std::pair<const char*, const char*> shaders[] = {
        {"ps_1_1", "ps_1_1\ntex t0\nmul r0, t0, v0"},
        {"ps_1_4", "ps_1_4\ntexld r0, t0\nmul r0, r0, v0"},
        {"ps_2_0", "ps_2_0\ndcl t0\ndcl v0\ndcl_2d s0\ntexld r0, t0, s0\nmul r0, r0, v0\nmov oC0, r0"},
    };
    // The three shaders do the same product in the syntax of their versions: tex samples into the
    // coordinate register itself, texld of 1.4 names a separate destination, and 2.0 also names
    // the sampler and declares its inputs. One expected colour therefore fits them.
    for (const auto& [name, ps] : shaders) {
        SCOPED_TRACE(name);
        if (vertexShader) vertexShader->Release(), vertexShader = nullptr;
        if (pixelShader) pixelShader->Release(), pixelShader = nullptr;
        EXPECT_PRED3(d3d9test::Near, Draw(vs, ps), Color(0.2f * 0.25f, 0.4f * 0.5f, 0.6f * 0.75f, 1.f), 1);
    }
    texture->Release();
}

// Pixel shaders sample every one of their 16 samplers, s8-s15 too, and vs_3_0 samples through
// D3DVERTEXTEXTURESAMPLER0-3 (texldl) at the same time, each slot its own texture.
TEST_F(ShaderTest, EverySamplerSlotReachesItsShader) {
    // One texel is enough, since the slots are told apart by colour and not by place.
    auto make = [&](D3DCOLOR texel) { return SolidTexture(1, texel); };
    IDirect3DTexture9* pixel = make(0xFF336699);   // (0.2, 0.4, 0.6)
    IDirect3DTexture9* vertex = make(0xFF996633);  // (0.6, 0.4, 0.2)
    // White sits in slot 0 as a decoy. A shader whose sampler number was mapped to slot 0 would
    // read 1 in each channel and come out brighter than the expected 0.4.
    IDirect3DTexture9* other = make(0xFFFFFFFF);
    ASSERT_EQ(device->SetTexture(9, pixel), D3D_OK);
    ASSERT_EQ(device->SetTexture(0, other), D3D_OK);
    ASSERT_EQ(device->SetTexture(D3DVERTEXTEXTURESAMPLER2, vertex), D3D_OK);
    // Sampler states use the same slot numbering as SetTexture, so the vertex samplers are
    // addressed by their own constants here as well.
    ASSERT_EQ(device->SetSamplerState(D3DVERTEXTEXTURESAMPLER2, D3DSAMP_MINFILTER, D3DTEXF_POINT), D3D_OK);
    // GetTexture hands out a reference of its own, which is why held is released separately after
    // the comparison.
    IDirect3DBaseTexture9* held = nullptr;
    ASSERT_EQ(device->GetTexture(D3DVERTEXTEXTURESAMPLER2, &held), D3D_OK);
    EXPECT_EQ(held, static_cast<IDirect3DBaseTexture9*>(vertex));
    if (held) held->Release();
    // Neither the displacement map slot nor 16, the number just past the pixel samplers s0 to s15,
    // is accepted.
    EXPECT_EQ(device->SetTexture(D3DDMAPSAMPLER, vertex), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetTexture(16, vertex), D3DERR_INVALIDCALL);
    // The vertex shader's texel halved plus the pixel shader's s9 texel halved.
    const char* vs =
        "vs_3_0\ndcl_position v0\ndcl_position o0\ndcl_color0 o1\ndcl_2d s2\n"
        "def c20, 0.5, 0.5, 0, 0\nmov o0, v0\ntexldl r0, c20, s2\nmul o1, r0, c20.x\n";
    const char* ps =
        "ps_3_0\ndcl_color0 v0\ndcl_2d s9\ndef c0, 0.5, 0.5, 0.5, 0.5\ntexld r0, c0, s9\n"
        "mad oC0, r0, c0, v0\n";
    // Red is 0.6 * 0.5 + 0.2 * 0.5 = 0.4, green 0.4 * 0.5 + 0.4 * 0.5 = 0.4 and blue 0.2 * 0.5 +
    // 0.6 * 0.5 = 0.4. The vertex half arrives through o1 and v0, and mad adds it to the halved
    // pixel texel. If either texture were missing, a channel would fall short.
    EXPECT_PRED3(d3d9test::Near, Draw(vs, ps), Color(0.4f, 0.4f, 0.4f, 1.f), 1);
    // The slots are emptied before the test gives up its own references to the textures.
    device->SetTexture(9, nullptr);
    device->SetTexture(0, nullptr);
    device->SetTexture(D3DVERTEXTEXTURESAMPLER2, nullptr);
    pixel->Release();
    vertex->Release();
    other->Release();
}

// 3.0 stages may pack two semantics into one register by write mask (dcl_texcoord0 o1.xy and
// dcl_texcoord1 o1.zw); the other stage finds each by usage and index, packed or not, in
// whatever components it declares.
TEST_F(ShaderTest, ThreeZeroStagesPackTwoSemanticsIntoOneRegister) {
    // The common start of the vertex shaders: the position output, which 3.0 declares like the
    // others, and two constants with eight different values, so that a component arriving in the
    // wrong place shows as a wrong colour. The case texts continue from here, declarations first.
    const std::string vs =
        "vs_3_0\ndcl_position v0\ndcl_position o0\n"
        "def c0, 0.1, 0.2, 0.3, 0.4\ndef c1, 0.5, 0.6, 0.7, 0.8\nmov o0, v0\n";
    // The two texts are tails: vertex follows the common start above, pixel follows a bare ps_3_0
    // line. A swizzle is read by destination position, so with the mask .zw the source .xxxy puts
    // x into z and y into w.
    const struct {
        const char* vertex;
        const char* pixel;
        float r, g, b, a;
    } cases[] = {
        // TEXCOORD0 = (0.5, 0.6), TEXCOORD1 = (0.7, 0.8), read back where they were packed.
        {"dcl_texcoord0 o1.xy\ndcl_texcoord1 o1.zw\nmov o1, c1\n",
         "dcl_texcoord0 v0.xy\ndcl_texcoord1 v0.zw\nmov oC0, v0\n", 0.5f, 0.6f, 0.7f, 0.8f},
        // Read from registers of their own: TEXCOORD1 first.
        {"dcl_texcoord0 o1.xy\ndcl_texcoord1 o1.zw\nmov o1, c1\n",
         "dcl_texcoord0 v0\ndcl_texcoord1 v1\nmov oC0.xy, v1\nmov oC0.zw, v0.xxxy\n", 0.7f, 0.8f, 0.5f, 0.6f},
        // Written a part at a time, read packed the other way round: TEXCOORD0 = (0.3, 0.4),
        // TEXCOORD1 = (0.5, 0.6).
        {"dcl_texcoord1 o3.zw\ndcl_texcoord0 o3.xy\nmov o3.xy, c0.zw\nmov o3.zw, c1.xxxy\n",
         "dcl_texcoord1 v2.xy\ndcl_texcoord0 v2.zw\nmov oC0, v2\n", 0.5f, 0.6f, 0.3f, 0.4f},
        // Unpacked on the vertex side, packed on the pixel side: COLOR0 = c0, TEXCOORD2 = c1, so
        // v0 = (COLOR0.x, TEXCOORD2.xyz).
        {"dcl_color0 o1\ndcl_texcoord2 o2\nmov o1, c0\nmov o2, c1\n",
         "dcl_color0 v0.x\ndcl_texcoord2 v0.yzw\nmov oC0, v0\n", 0.1f, 0.5f, 0.6f, 0.7f},
    };
    for (const auto& c : cases) {
        // The cases have no names, so the shader texts themselves identify a failing one.
        SCOPED_TRACE(std::string(c.vertex) + c.pixel);
        // In the second case v0 holds TEXCOORD0 = (0.5, 0.6) and v1 holds TEXCOORD1 = (0.7, 0.8),
        // both in xy. oC0.xy takes v1 and oC0.zw takes v0, giving (0.7, 0.8, 0.5, 0.6). Linking by
        // register number and component would give another order.
        EXPECT_PRED3(d3d9test::Near, Draw(vs + c.vertex, std::string("ps_3_0\n") + c.pixel), Color(c.r, c.g, c.b, c.a),
                     1);
    }
}

// texkill of model 1.1 to 1.3 tests the texture coordinates of its register, even after tex
// has sampled into it; ps_1_4 and later test the register named.
TEST_F(ShaderTest, TexkillOfModelOneTestsTheCoordinates) {
    IDirect3DTexture9* texture = SolidTexture(2, 0xFF336699);
    ASSERT_TRUE(texture);
    device->SetTexture(0, texture);
    // Wrapping brings the negative u back into the texture, so the sample itself is an ordinary
    // texel with no channel below zero.
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    // Coordinates below zero, a texture colour above: the pixel is killed.
    const char* vs = "vs_2_0\ndef c9, -0.5, 0.5, 0.5, 1\ndcl_position v0\nmov oPos, v0\nmov oT0, c9\n";
    // The x coordinate is -0.5, and texkill drops a pixel when a tested component is below zero.
    // The target must keep the clear colour exactly; had the sampled colour been tested, the pixel
    // would show 0x336699.
    EXPECT_EQ(Draw(vs, "ps_1_1\ntex t0\ntexkill t0\nmov r0, t0"), 0xFF000000u);
    texture->Release();
}

// A lit, transformed square drawn twice: by the fixed function and by a vertex shader doing
// the same transform and lighting (one directional light, material diffuse and ambient).
TEST_F(ShaderTest, AVertexShaderMatchesTheFixedFunctionTransformAndLighting) {
    // Position and normal, 24 bytes, in the order D3DFVF_XYZ | D3DFVF_NORMAL prescribes. The
    // shader's dcl_position and dcl_normal find the same fields, so both draws read identical
    // vertices.
    struct LitVertex {
        float x, y, z, nx, ny, nz;
    };
    // The normals have length 1 and differ between corners, for example (-0.6, 0, -0.8), so the
    // lighting varies over the square and an error in one term shows up at some pixels.
    const LitVertex square[4] = {{-0.6f, -0.6f, 0, 0, 0, -1},
                                 {-0.6f, 0.6f, 0, -0.6f, 0, -0.8f},
                                 {0.6f, -0.6f, 0, 0.6f, 0, -0.8f},
                                 {0.6f, 0.6f, 0, 0, 0.6f, -0.8f}};
    D3DMATRIX world{}, projection{};
    world._11 = world._22 = world._33 = world._44 = 1;
    // Moves the square by 0.1 in x and puts it at depth 2 in front of the viewer. No view matrix
    // is set, so the default identity applies and the shader's matrix below can leave the view
    // out.
    world._41 = 0.1f, world._43 = 2.f;
    // _34 = 1 makes w the depth, a perspective divide. At depth 2 z is 1.01 * 2 - 0.101 = 1.919,
    // and divided by w = 2 that is about 0.96, inside 0..1. The corner x of -0.6 lands at (-0.6 +
    // 0.1) * 1.5 / 2 = -0.375.
    projection._11 = projection._22 = 1.5f, projection._33 = 1.01f, projection._34 = 1, projection._43 = -0.101f;
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {0.9f, 0.7f, 0.5f, 1};
    // Deliberately not of length 1. The fixed function normalises it, so the shader's constant has
    // to be divided by the length to agree.
    light.Direction = {0.3f, -0.2f, 0.9f};
    D3DMATERIAL9 material{};
    material.Diffuse = {0.8f, 0.6f, 1.f, 1};
    material.Ambient = {0.5f, 0.5f, 0.5f, 1};
    device->SetTransform(D3DTS_WORLD, &world);
    device->SetTransform(D3DTS_PROJECTION, &projection);
    device->SetLight(0, &light);
    device->LightEnable(0, TRUE);
    device->SetMaterial(&material);
    // 0x40 is 64 / 255 = 0.25098, the factor that multiplies the material's ambient in the
    // shader's constants below.
    device->SetRenderState(D3DRS_AMBIENT, 0xFF404040);
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
    // Used for both images, so the vertices, the clear and the states are identical and the bound
    // vertex shader is the one difference. It returns the whole back buffer, as the comparison
    // covers every pixel.
    auto draw = [&] {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
        device->BeginScene();
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, square, sizeof(LitVertex));
        device->EndScene();
        return vantor::testing::ReadBackBuffer();
    };
    // Has to run before a vertex shader is set, since setting one takes the place of the fixed
    // transform and lighting.
    const auto fixed = draw();
    // c0..c3: the transposed world x projection; c4..c6 the transposed world; c8 the light
    // direction; c9 zero; c10 diffuse x light; c11 ambient x global ambient.
    float rows[28] = {};
    // Direct3D multiplies row vectors from the left, while m4x4 takes the dot product of the
    // vertex with one register per output component. Register j therefore has to hold column j of
    // world x projection, which is why the index is j * 4 + i and not i * 4 + j.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) rows[j * 4 + i] += world.m[i][k] * projection.m[k][j];
    // Starts at float 16, that is c4, and again stores columns. The translation row is left out,
    // because a normal is a direction and must not move with the object.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) rows[16 + j * 4 + i] = world.m[i][j];
    const float length = std::sqrt(0.3f * 0.3f + 0.2f * 0.2f + 0.9f * 0.9f);  // the device normalises it
    // Loaded as c8 to c11. The w of 1 in the diffuse row and 0 in the ambient row add up to a
    // colour alpha of 1 only at full light; the target does not show alpha.
    const float lighting[4][4] = {{0.3f / length, -0.2f / length, 0.9f / length, 0},
                                  {0, 0, 0, 0},
                                  {0.8f * 0.9f, 0.6f * 0.7f, 1.f * 0.5f, 1},
                                  {0.5f * 0.25098f, 0.5f * 0.25098f, 0.5f * 0.25098f, 0}};
    device->SetVertexShaderConstantF(0, rows, 7);
    // Starts at c8, so c7 keeps the fixture's value, which this shader does not read. c8 itself is
    // overwritten.
    device->SetVertexShaderConstantF(8, &lighting[0][0], 4);
    // The light direction points away from the light, so it is negated before the dot product, and
    // max with c9.x = 0 keeps surfaces turned away from going below the ambient term. For the
    // first corner, normal (0, 0, -1), the dot is 0.9 / 0.9695 = 0.928, and red is 0.72 * 0.928 +
    // 0.1255, about 0.79.
    std::vector<DWORD> code = Assemble(
        "vs_1_1\ndcl_position v0\ndcl_normal v1\nm4x4 oPos, v0, c0\nm3x3 r0.xyz, v1, c4\n"
        "dp3 r1.x, r0, -c8\nmax r1.x, r1.x, c9.x\nmad oD0, c10, r1.x, c11\n");
    ASSERT_FALSE(code.empty());
    ASSERT_EQ(device->CreateVertexShader(code.data(), &vertexShader), D3D_OK);
    device->SetVertexShader(vertexShader);
    const auto shaded = draw();
    // lit guards against two equal but empty images. The square spans 0.9 of clip space each way,
    // 0.9 * 8 = 7.2 pixels, so roughly 52 pixels should be covered and more than 40 is a cautious
    // bound.
    int lit = 0, different = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // The alpha byte is masked off because it reads back as 0xFF even where nothing was
            // drawn.
            if ((fixed.At(x, y) & 0xFFFFFF) != 0) ++lit;
            if (!d3d9test::Near(fixed.At(x, y), shaded.At(x, y), 1)) ++different;
        }
    EXPECT_GT(lit, 40);
    EXPECT_EQ(different, 0);
}

// A ps_1_1 shader modulating the texture by the diffuse colour against the same stage setup.
TEST_F(ShaderTest, APixelShaderTextureCombineMatchesTheStageSetup) {
    // The field order is the one fixed by D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1. Positions
    // are already in pixels, so no vertex transform takes part and the two images can differ in
    // the pixel stages alone.
    struct TexturedVertex {
        float x, y, z, rhw;
        D3DCOLOR color;
        float u, v;
    };
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // Red grows by 60 per column and green by 70 per row, up to 180 and 210, so the sixteen texels
    // differ from one another and a shifted or flipped lookup changes the image.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            static_cast<uint32_t*>(locked.pBits)[y * locked.Pitch / 4 + x] = 0xFF000000u | uint32_t(x * 60) << 16 |
                                                                             uint32_t(y * 70) << 8 | 0x80;
    texture->UnlockRect(0);
    device->SetTexture(0, texture);
    // Point sampling gives each pixel a single texel, which leaves no filter weights in which the
    // two paths could differ.
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    // Direct3D 9 places pixel centres at whole coordinates, so the half pixel offset lines the
    // quad up with the 16 by 16 target. Each of the 4 by 4 texels then covers a block of 4 by 4
    // pixels.
    const TexturedVertex quad[4] = {{-0.5f, -0.5f, 0.5f, 1, 0xFFFF8040, 0, 0},
                                    {15.5f, -0.5f, 0.5f, 1, 0xFF80FF40, 1, 0},
                                    {-0.5f, 15.5f, 0.5f, 1, 0xFF4080FF, 0, 1},
                                    {15.5f, 15.5f, 0.5f, 1, 0xFFFFFFFF, 1, 1}};
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    // Texture times diffuse for the colour, the same product as mul r0, t0, v0 in the shader. The
    // alpha operation is left alone, since the target does not show alpha.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    auto draw = [&] {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
        device->BeginScene();
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TexturedVertex));
        device->EndScene();
        return vantor::testing::ReadBackBuffer();
    };
    // Taken before a pixel shader is bound, as a bound one replaces the stage setup just made.
    const auto stages = draw();
    std::vector<DWORD> code = Assemble("ps_1_1\ntex t0\nmul r0, t0, v0\n");
    ASSERT_EQ(device->CreatePixelShader(code.data(), &pixelShader), D3D_OK);
    device->SetPixelShader(pixelShader);
    const auto shaded = draw();
    int different = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) different += !d3d9test::Near(stages.At(x, y), shaded.At(x, y), 1);
    EXPECT_EQ(different, 0);
    // Shows that the images have content: the two pixels fall on different texels and different
    // diffuse colours, so equal blank images would fail here.
    EXPECT_NE(stages.At(12, 12), stages.At(2, 2));
    device->SetTexture(0, nullptr);
    texture->Release();
}

// Each version's limits: instruction slots and loop nesting past them are refused.
TEST_F(ShaderTest, ShadersPastTheirVersionsLimitsAreRefused) {
    // The words, or none when the assembler refuses the text.
    auto assemble = [](const std::string& text) {
        ID3DXBuffer* code = nullptr;
        std::vector<DWORD> words;
        if (SUCCEEDED(D3DXAssembleShader(text.c_str(), UINT(text.size()), nullptr, nullptr, 0, &code, nullptr))) {
            const auto* begin = static_cast<const DWORD*>(code->GetBufferPointer());
            words.assign(begin, begin + code->GetBufferSize() / 4);
            code->Release();
        }
        return words;
    };
    // Repeats one instruction line count times between a fixed head and tail, so the slot count is
    // count plus the instructions in the tail.
    auto stream = [&](const std::string& head, const std::string& line, int count, const std::string& tail) {
        std::string text = head;
        for (int i = 0; i < count; ++i) text += line;
        return assemble(text + tail);
    };
    // vs_2_0 has 256 slots, vs_1_1 128; ps_2_0 64 arithmetic.
    const std::string vsHead = "vs_2_0\ndcl_position v0\n", vsTail = "mov oPos, v0\n";
    // 250 adds and the final mov make 251 slots, just under the 256 of vs_2_0.
    std::vector<DWORD> fits = stream(vsHead, "add r0, r0, c0\n", 250, vsTail);
    std::vector<DWORD> over = stream(vsHead, "add r0, r0, c0\n", 16300, vsTail);
    IDirect3DVertexShader9* made = nullptr;
    EXPECT_EQ(device->CreateVertexShader(fits.data(), &made), D3D_OK);
    // Nulled after the release, because made is passed to CreateVertexShader again at the end of
    // the test.
    if (made) made->Release(), made = nullptr;
    EXPECT_TRUE(over.empty());  // the assembler refuses it too
    // 130 adds and a mov are 131 slots against 128; the next line has 65 adds against the 64
    // arithmetic slots of ps_2_0.
    EXPECT_TRUE(stream("vs_1_1\ndcl_position v0\n", "add r0, r0, c0\n", 130, vsTail).empty());
    EXPECT_TRUE(stream("ps_2_0\n", "add r0, r0, c0\n", 65, "mov oC0, r0\n").empty());
    // Nested rep past vs_2_0's depth of one.
    EXPECT_TRUE(assemble("vs_2_0\ndcl_position v0\ndefi i0, 2, 0, 0, 0\nrep i0\nrep i0\nadd r0, r0, c0\nendrep\n"
                         "endrep\nmov oPos, v0\n")
                    .empty());
    // A stream of words made by hand is refused by the device as well.
    std::vector<DWORD> words = fits;
    // The last word is the end token. It comes off so that more words can follow the existing
    // instructions, and 0x0000FFFF closes the stream again.
    words.pop_back();
    for (int i = 0; i < 10; ++i) words.insert(words.end(), {0x02000002u, 0x800F0000u, 0x80E40000u, 0xA0E40000u});
    words.push_back(0x0000FFFFu);
    EXPECT_EQ(device->CreateVertexShader(words.data(), &made), D3DERR_INVALIDCALL);
}

// The caps report shader model 3.0 and its limits, and they are the limits the device holds
// shaders to: a shader at each limit is made, one past it refused.
TEST_F(ShaderTest, TheCapsGiveShaderModelThreeAndTheLimitsTheDeviceKeeps) {
    D3DCAPS9 caps{};
    ASSERT_EQ(device->GetDeviceCaps(&caps), D3D_OK);
    EXPECT_EQ(caps.VertexShaderVersion, DWORD(D3DVS_VERSION(3, 0)));
    EXPECT_EQ(caps.PixelShaderVersion, DWORD(D3DPS_VERSION(3, 0)));
    EXPECT_EQ(caps.MaxVertexShaderConst, 256u);
    EXPECT_EQ(caps.MaxVertexShader30InstructionSlots, 512u);
    EXPECT_EQ(caps.MaxPixelShader30InstructionSlots, 512u);
    EXPECT_GE(caps.MaxVShaderInstructionsExecuted, 65535u);
    EXPECT_GE(caps.MaxPShaderInstructionsExecuted, 65535u);
    EXPECT_EQ(caps.VS20Caps.NumTemps, 32);
    EXPECT_EQ(caps.PS20Caps.NumTemps, 32);
    EXPECT_EQ(caps.PS20Caps.NumInstructionSlots, 512);
    EXPECT_EQ(caps.VS20Caps.StaticFlowControlDepth, 4);
    EXPECT_EQ(caps.VS20Caps.DynamicFlowControlDepth, 24);
    EXPECT_EQ(caps.PS20Caps.DynamicFlowControlDepth, 24);
    EXPECT_EQ(caps.VS20Caps.Caps & D3DVS20CAPS_PREDICATION, 0u) << "predication is not run";
    EXPECT_EQ(caps.PS20Caps.Caps & D3DPS20CAPS_PREDICATION, 0u);
    EXPECT_NE(caps.PS20Caps.Caps & D3DPS20CAPS_GRADIENTINSTRUCTIONS, 0u);
    EXPECT_NE(caps.VertexTextureFilterCaps & D3DPTFILTERCAPS_MAGFLINEAR, 0u);

    // Whether the device makes the text's shader (false when the assembler or the device refuses).
    auto made = [&](const std::string& text, bool vertex) {
        ID3DXBuffer* code = nullptr;
        if (FAILED(D3DXAssembleShader(text.c_str(), UINT(text.size()), nullptr, nullptr, 0, &code, nullptr)))
            return false;
        const auto* words = static_cast<const DWORD*>(code->GetBufferPointer());
        HRESULT result;
        if (vertex) {
            IDirect3DVertexShader9* shader = nullptr;
            result = device->CreateVertexShader(words, &shader);
            if (shader) shader->Release();
        } else {
            IDirect3DPixelShader9* shader = nullptr;
            result = device->CreatePixelShader(words, &shader);
            if (shader) shader->Release();
        }
        code->Release();
        return result == D3D_OK;
    };
    auto repeat = [](const std::string& line, int count) {
        std::string text;
        for (int i = 0; i < count; ++i) text += line;
        return text;
    };
    const std::string vs = "vs_3_0\ndcl_position v0\ndcl_position o0\n", ps = "ps_3_0\ndef c0, 1, 1, 1, 1\n";
    // The same shaders are built twice from the reported caps, with past added to one count in
    // each. Every check then expects fits, so a limit that is either too tight or too loose fails
    // in one of the two rounds.
    for (int past : {0, 1}) {
        SCOPED_TRACE(past ? "one past each limit" : "at each limit");
        const bool fits = !past;
        // Slots: the adds and the last mov.
        EXPECT_EQ(made(vs + repeat("add r0, r0, c0\n", int(caps.MaxVertexShader30InstructionSlots) - 1 + past) +
                           "mov o0, v0\n",
                       true),
                  fits);
        // Two instructions surround the adds here, hence the subtraction of 2: mov, 510 adds and
        // mov are 512 slots.
        EXPECT_EQ(made(ps + "mov r0, c0\n" +
                           repeat("add r0, r0, c0\n", int(caps.MaxPixelShader30InstructionSlots) - 2 + past) +
                           "mov oC0, r0\n",
                       false),
                  fits);
        // Temporaries are numbered from 0, so with 32 of them r31 is the last and r32 is the first
        // one refused.
        EXPECT_EQ(made(vs + "mov r" + std::to_string(caps.VS20Caps.NumTemps - 1 + past) + ", v0\nmov o0, v0\n", true),
                  fits);
        EXPECT_EQ(made(ps + "mov r" + std::to_string(caps.PS20Caps.NumTemps - 1 + past) + ", c0\nmov oC0, c0\n", false),
                  fits);
        // Nested loops and nested dynamic branches.
        const int loops = caps.VS20Caps.StaticFlowControlDepth + past;
        // Nests rep 4 deep at the limit and 5 deep past it. The repeat count in i0 plays no part,
        // as the limit is on depth and not on iterations.
        EXPECT_EQ(made(vs + "defi i0, 2, 0, 1, 0\n" + repeat("rep i0\n", loops) + "add r0, r0, v0\n" +
                           repeat("endrep\n", loops) + "mov o0, v0\n",
                       true),
                  fits);
        // Opens 24 nested branches, or 25 past the limit. The condition compares registers, so
        // these count as dynamic and not static flow control.
        const int branches = caps.PS20Caps.DynamicFlowControlDepth + past;
        EXPECT_EQ(made(ps + "mov r0, c0\n" + repeat("if_gt r0.x, c0.y\n", branches) + "add r0, r0, c0\n" +
                           repeat("endif\n", branches) + "mov oC0, r0\n",
                       false),
                  fits);
        // The vertex texture samplers.
        EXPECT_EQ(made(vs + "dcl_2d s" + std::to_string(3 + past) + "\nmov o0, v0\n", true), fits);
    }
}

// A shader GL cannot link (a call into itself) is refused when it is made, not left to draw
// nothing with success reported.
TEST_F(ShaderTest, AShaderGlCannotLinkIsRefusedWhenMade) {
    // Assemble expects success, so the text is valid to the assembler and the refusal checked
    // below has to come from the device.
    std::vector<DWORD> code = Assemble("vs_2_0\ndcl_position v0\ncall l0\nmov oPos, v0\nret\nlabel l0\ncall l0\nret\n");
    IDirect3DVertexShader9* made = nullptr;
    EXPECT_EQ(device->CreateVertexShader(code.data(), &made), D3DERR_INVALIDCALL);
    EXPECT_EQ(made, nullptr);
    if (made) made->Release();
}

// A vertex shader made and then its pixel shader: the pair drawn is linked while they are made,
// and the draw links nothing more.
TEST_F(ShaderTest, AShaderPairMadeInTurnLinksOnlyWhatIsDrawnAndOneWarmUp) {
    // Read before either shader exists, so the difference taken at the end covers both creations
    // and the draw.
    const int before = vantor::testing::ProgramCompileCount();
    std::vector<DWORD> vs = Assemble("vs_2_0\ndcl_position v0\nmov oPos, v0\nmov oD0, c0\n");
    std::vector<DWORD> ps = Assemble("ps_2_0\ndcl v0\nmov oC0, v0\n");
    ASSERT_EQ(device->CreateVertexShader(vs.data(), &vertexShader), D3D_OK);
    ASSERT_EQ(device->CreatePixelShader(ps.data(), &pixelShader), D3D_OK);
    device->SetVertexShader(vertexShader);
    device->SetPixelShader(pixelShader);
    // The vertex shader passes c0 on as the colour, so this replaces the fixture's c0 with a
    // colour that can be compared exactly.
    const float red[4] = {1, 0, 0, 1};
    device->SetVertexShaderConstantF(0, red, 1);
    // The empty string keeps the pair bound above, so Draw creates no shader of its own that would
    // add to the count.
    EXPECT_EQ(Draw(""), 0xFFFF0000u);
    EXPECT_LE(vantor::testing::ProgramCompileCount() - before, 2);
}

TEST_F(ShaderTest, ConstantRangesPastTheLastRegisterAreRefusedWhole) {
    float values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    float back[4] = {};
    EXPECT_EQ(device->SetVertexShaderConstantF(255, values, 1), D3D_OK);
    // Register 255 is the last of the 256, so a range of two starting there reaches one too far
    // and is refused as a whole.
    EXPECT_EQ(device->SetVertexShaderConstantF(255, values, 2), D3DERR_INVALIDCALL);
    // The start plus the count wraps round to 1 in 32 bits, so a range check that merely added the
    // two would let this through.
    EXPECT_EQ(device->SetVertexShaderConstantF(0xFFFFFFFFu, values, 2), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->GetVertexShaderConstantF(255, back, 1), D3D_OK);
    EXPECT_EQ(back[0], 1.f);
    // Pixel constants run to ps_3_0's 224.
    EXPECT_EQ(device->SetPixelShaderConstantF(223, values, 1), D3D_OK);
    EXPECT_EQ(device->SetPixelShaderConstantF(223, values, 2), D3DERR_INVALIDCALL);
    // The arrays are as long as the counts asked for, two int registers of four and 17 bools, so
    // the refused calls still describe memory that exists.
    int ints[8] = {};
    BOOL bools[17] = {};
    // Int and bool registers number 16. 15 plus 2 passes the end, and so do 17 from 0, while
    // exactly 16 from 0 is accepted.
    EXPECT_EQ(device->SetVertexShaderConstantI(15, ints, 2), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetPixelShaderConstantB(0, bools, 17), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetPixelShaderConstantB(0, bools, 16), D3D_OK);
}

TEST_F(ShaderTest, StateBlocksHoldShadersAndTheirConstants) {
    const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1};
    device->SetPixelShaderConstantF(0, red, 1);
    ASSERT_EQ(Draw("vs_2_0\ndcl_position v0\nmov oPos, v0\n", "ps_2_0\nmov oC0, c0\n"), 0xFFFF0000u);
    // Both blocks are taken at this moment, while the first pixel shader is bound, pixel c0 is red
    // and vertex c8 is still (3, 0, 4, 0). The rest of the test changes these and checks which
    // block brings back which.
    IDirect3DStateBlock9* all = nullptr;
    IDirect3DStateBlock9* vertexState = nullptr;
    ASSERT_EQ(device->CreateStateBlock(D3DSBT_ALL, &all), D3D_OK);
    ASSERT_EQ(device->CreateStateBlock(D3DSBT_VERTEXSTATE, &vertexState), D3D_OK);

    // Another pixel shader (the block keeps the first alive) and another constant.
    device->SetPixelShaderConstantF(0, green, 1);
    const float moved[4] = {9, 9, 9, 9};
    device->SetVertexShaderConstantF(8, moved, 1);
    // Draw releases the fixture's reference to the first pixel shader here and binds the new one.
    // The new shader shows its own c1, blue, so the colour tells which of the two is bound
    // regardless of c0.
    EXPECT_EQ(Draw("", "ps_2_0\ndef c1, 0, 0, 1, 1\nmov oC0, c1\n"), 0xFF0000FFu);
    // A vertex-state block holds the vertex constants, not the pixel shader.
    vertexState->Apply();
    float back[4] = {};
    device->GetVertexShaderConstantF(8, back, 1);
    EXPECT_EQ(back[0], 3.f) << "c8 as the fixture set it";
    // Still blue: applying the vertex block restored c8 but left the second pixel shader in place.
    EXPECT_EQ(Draw(""), 0xFF0000FFu);
    all->Apply();
    EXPECT_EQ(Draw(""), 0xFFFF0000u) << "the first shader and its constant";

    // A recorded block holds only what was set while recording, and setting changes nothing then.
    IDirect3DStateBlock9* recorded = nullptr;
    // Between BeginStateBlock and EndStateBlock a set call goes into the block and not to the
    // device. The next draw is therefore still red, and green appears only after Apply.
    device->BeginStateBlock();
    device->SetPixelShaderConstantF(0, green, 1);
    ASSERT_EQ(device->EndStateBlock(&recorded), D3D_OK);
    EXPECT_EQ(Draw(""), 0xFFFF0000u);
    recorded->Apply();
    EXPECT_EQ(Draw(""), 0xFF00FF00u);
    IDirect3DPixelShader9* held = nullptr;
    device->GetPixelShader(&held);
    device->BeginStateBlock();
    // Setting null is a state like any other: the block records that no pixel shader is bound, and
    // applying it unbinds the current one.
    device->SetPixelShader(nullptr);
    IDirect3DStateBlock9* noShader = nullptr;
    ASSERT_EQ(device->EndStateBlock(&noShader), D3D_OK);
    IDirect3DPixelShader9* during = nullptr;
    device->GetPixelShader(&during);
    EXPECT_EQ(during, held);
    // Released before the variable is used again, because the next GetPixelShader overwrites the
    // pointer without giving up the reference.
    if (during) during->Release();
    noShader->Apply();
    device->GetPixelShader(&during);
    EXPECT_EQ(during, nullptr);
    if (held) held->Release();
    for (IDirect3DStateBlock9* block : {all, vertexState, recorded, noShader}) block->Release();
}

// One state of each kind a block can hold, set to a value numbered 0..3 and read back as that
// number (modulo the values it can take). A recorded block holds exactly the one state it
// recorded; a block of a type holds the kinds its type names.
TEST_F(ShaderTest, BlocksCaptureAndApplyExactlyTheStatesTheyHold) {
    // Bits of a mask. A kind with neither bit is held only by a block of the whole state; the
    // value 4 in the table of types further down marks that block.
    enum : int { kPixel = 1, kVertex = 2 };  // the types besides the whole state that hold a kind
    std::vector<DWORD> vsCode = Assemble("vs_1_1\ndcl_position v0\nmov oPos, v0\n");
    std::vector<DWORD> psCode = Assemble("ps_1_1\nmov r0, v0\n");
    ASSERT_EQ(device->CreateVertexShader(vsCode.data(), &vertexShader), D3D_OK);
    ASSERT_EQ(device->CreatePixelShader(psCode.data(), &pixelShader), D3D_OK);
    IDirect3DTexture9* texture = nullptr;
    IDirect3DVertexBuffer9* buffer = nullptr;
    IDirect3DIndexBuffer9* indices = nullptr;
    IDirect3DVertexDeclaration9* declarations[2] = {};
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    ASSERT_EQ(device->CreateVertexBuffer(256, 0, 0, D3DPOOL_MANAGED, &buffer, nullptr), D3D_OK);
    ASSERT_EQ(device->CreateIndexBuffer(64, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices, nullptr), D3D_OK);
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                          {0, 12, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
                                          D3DDECL_END()};
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &declarations[0]), D3D_OK);
    // The second declaration is the first one cut down to its position, so the two are different
    // objects that the vertex format kind can tell apart.
    const D3DVERTEXELEMENT9 position[] = {elements[0], D3DDECL_END()};
    ASSERT_EQ(device->CreateVertexDeclaration(position, &declarations[1]), D3D_OK);
    // The getters add a reference that the test does not need. The pointer returned is compared
    // and not used further, which works because the test and the device still hold the objects.
    auto held = [](auto* object) {  // the reference a getter hands out, given back
        if (object) object->Release();
        return object;
    };
    IDirect3DDevice9* d = device;

    // Wraps one device state so that the loops below can treat them alike: set maps a small number
    // to a value of that state, and get maps the state back to the number.
    struct Kind {
        const char* name;
        // The number of values the state can be told apart by: 4, or 2 for on and off states,
        // whose set looks at the lowest bit alone. Expected numbers are reduced modulo this.
        int values;
        int types;
        std::function<void(int)> set;
        std::function<int()> get;
    };
    const Kind kinds[] = {
        {"render state", 4, kVertex, [&](int v) { d->SetRenderState(D3DRS_AMBIENT, v); },
         [&] {
             // Starts at 0 so that a getter that writes nothing gives a fixed answer. In the
             // return below the comma operator runs the getter before v is read; the other getters
             // use the same form.
             DWORD v = 0;
             return d->GetRenderState(D3DRS_AMBIENT, &v), int(v);
         }},
        {"stage state", 4, kVertex, [&](int v) { d->SetTextureStageState(3, D3DTSS_TEXCOORDINDEX, v); },
         [&] {
             DWORD v = 0;
             return d->GetTextureStageState(3, D3DTSS_TEXCOORDINDEX, &v), int(v);
         }},
        {"sampler state", 4, kPixel, [&](int v) { d->SetSamplerState(5, D3DSAMP_MAXMIPLEVEL, v); },
         [&] {
             DWORD v = 0;
             return d->GetSamplerState(5, D3DSAMP_MAXMIPLEVEL, &v), int(v);
         }},
        {"texture", 2, 0, [&](int v) { d->SetTexture(3, v & 1 ? texture : nullptr); },
         [&] {
             IDirect3DBaseTexture9* t = nullptr;
             return d->GetTexture(3, &t), int(held(t) != nullptr);
         }},
        {"transform", 4, 0,
         [&](int v) {
             D3DMATRIX m{};
             m._11 = m._22 = m._33 = m._44 = 1;
             m._41 = float(v);
             d->SetTransform(D3DTS_WORLD, &m);
         },
         [&] {
             D3DMATRIX m{};
             return d->GetTransform(D3DTS_WORLD, &m), int(m._41);
         }},
        {"light", 4, kVertex,
         [&](int v) {
             D3DLIGHT9 l{};
             l.Type = D3DLIGHT_POINT;
             l.Attenuation0 = 1;
             // The range is stored one higher than the number, and get takes the one off again, so
             // number 0 still gives a light with a range above zero.
             l.Range = float(v + 1);
             d->SetLight(1, &l);
         },
         [&] {
             D3DLIGHT9 l{};
             return d->GetLight(1, &l), int(l.Range) - 1;
         }},
        {"light enable", 2, kVertex, [&](int v) { d->LightEnable(2, v & 1); },
         [&] {
             BOOL on = FALSE;
             return d->GetLightEnable(2, &on), int(on != FALSE);
         }},
        {"vertex float constant", 4, kVertex,
         [&](int v) {
             float c[4] = {float(v)};
             d->SetVertexShaderConstantF(7, c, 1);
         },
         [&] {
             float c[4] = {};
             return d->GetVertexShaderConstantF(7, c, 1), int(c[0]);
         }},
        {"pixel float constant", 4, kPixel,
         [&](int v) {
             float c[4] = {float(v)};
             d->SetPixelShaderConstantF(3, c, 1);
         },
         [&] {
             float c[4] = {};
             return d->GetPixelShaderConstantF(3, c, 1), int(c[0]);
         }},
        {"vertex int constant", 4, kVertex,
         [&](int v) {
             int c[4] = {v};
             d->SetVertexShaderConstantI(2, c, 1);
         },
         [&] {
             int c[4] = {};
             return d->GetVertexShaderConstantI(2, c, 1), c[0];
         }},
        {"pixel int constant", 4, kPixel,
         [&](int v) {
             int c[4] = {v};
             d->SetPixelShaderConstantI(5, c, 1);
         },
         [&] {
             int c[4] = {};
             return d->GetPixelShaderConstantI(5, c, 1), c[0];
         }},
        {"vertex bool constant", 2, kVertex,
         [&](int v) {
             BOOL b = v & 1;
             d->SetVertexShaderConstantB(3, &b, 1);
         },
         [&] {
             BOOL b = FALSE;
             return d->GetVertexShaderConstantB(3, &b, 1), int(b);
         }},
        {"pixel bool constant", 2, kPixel,
         [&](int v) {
             BOOL b = v & 1;
             d->SetPixelShaderConstantB(4, &b, 1);
         },
         [&] {
             BOOL b = FALSE;
             return d->GetPixelShaderConstantB(4, &b, 1), int(b);
         }},
        {"vertex shader", 2, kVertex, [&](int v) { d->SetVertexShader(v & 1 ? vertexShader : nullptr); },
         [&] {
             IDirect3DVertexShader9* s = nullptr;
             return d->GetVertexShader(&s), int(held(s) != nullptr);
         }},
        {"pixel shader", 2, kPixel, [&](int v) { d->SetPixelShader(v & 1 ? pixelShader : nullptr); },
         [&] {
             IDirect3DPixelShader9* s = nullptr;
             return d->GetPixelShader(&s), int(held(s) != nullptr);
         }},
        // Even values are FVFs, odd ones declarations.
        {"vertex format", 4, kVertex,
         [&](int v) {
             // 1 / 2 is 0 and 3 / 2 is 1, so the odd numbers choose the two declarations; 0 gives
             // kColorFvf and 2 gives D3DFVF_XYZ.
             if (v & 1) d->SetVertexDeclaration(declarations[v / 2]);
             else d->SetFVF(v ? D3DFVF_XYZ : kColorFvf);
         },
         [&] {
             IDirect3DVertexDeclaration9* current = nullptr;
             d->GetVertexDeclaration(&current);
             DWORD fvf = 0;
             d->GetFVF(&fvf);
             // The declaration is looked at first and the FVF only when there is none. This relies
             // on the device answering a null declaration after SetFVF.
             if (held(current)) return current == declarations[0] ? 1 : 3;
             return fvf == kColorFvf ? 0 : 2;
         }},
        {"stream", 4, 0, [&](int v) { d->SetStreamSource(2, buffer, 16 * v, 16); },
         [&] {
             IDirect3DVertexBuffer9* b = nullptr;
             UINT offset = 0, stride = 0;
             // The offset is 16 bytes per number, so 48 reads back as 3. A missing buffer gives
             // -1, which matches no expected number and so cannot pass by chance.
             return d->GetStreamSource(2, &b, &offset, &stride), held(b) ? int(offset / 16) : -1;
         }},
        {"indices", 2, 0, [&](int v) { d->SetIndices(v & 1 ? indices : nullptr); },
         [&] {
             IDirect3DIndexBuffer9* i = nullptr;
             return d->GetIndices(&i), int(held(i) != nullptr);
         }},
        {"viewport", 4, 0,
         [&](int v) {
             D3DVIEWPORT9 p{DWORD(v), 0, 8, 8, 0, 1};
             d->SetViewport(&p);
         },
         [&] {
             D3DVIEWPORT9 p{};
             return d->GetViewport(&p), int(p.X);
         }},
        {"material", 4, 0,
         [&](int v) {
             D3DMATERIAL9 m{};
             m.Power = float(v);
             d->SetMaterial(&m);
         },
         [&] {
             D3DMATERIAL9 m{};
             return d->GetMaterial(&m), int(m.Power);
         }},
        {"clip plane", 4, 0,
         [&](int v) {
             float p[4] = {float(v), 0, 0, 1};
             d->SetClipPlane(2, p);
         },
         [&] {
             float p[4] = {};
             return d->GetClipPlane(2, p), int(p[0]);
         }},
        {"scissor", 4, 0,
         [&](int v) {
             RECT r{v, 0, 10, 10};
             d->SetScissorRect(&r);
         },
         [&] {
             RECT r{};
             return d->GetScissorRect(&r), int(r.left);
         }},
    };
    // Puts the whole device into one numbered condition, so that after a block is applied the
    // states it touched stand out from the rest.
    auto setAll = [&](int v) {
        for (const Kind& k : kinds) k.set(v);
    };
    // Every kind reads back `heldValue` where `holds` says so, and `otherValue` elsewhere.
    auto expect = [&](const std::string& block, auto holds, int heldValue, int otherValue) {
        // The numbers are used in pairs of neighbours, 0 and 1 or 2 and 3. These stay different
        // after the reduction: for a two-valued kind 2 becomes 0 and 3 becomes 1, so held and
        // untouched states can still be told apart.
        for (const Kind& k : kinds)
            EXPECT_EQ(k.get(), (holds(k) ? heldValue : otherValue) % k.values) << block << ", " << k.name;
    };

    const std::pair<D3DSTATEBLOCKTYPE, int> types[] = {
        {D3DSBT_ALL, kPixel | kVertex | 4}, {D3DSBT_PIXELSTATE, kPixel}, {D3DSBT_VERTEXSTATE, kVertex}};
    for (auto [type, mark] : types) {
        // The whole-state block holds everything through bit 4; the others hold a kind when the
        // masks overlap. mark is captured by an initialiser because a structured binding cannot be
        // captured by name in C++17.
        auto holds = [mark = mark](const Kind& k) { return (mark & 4) || (k.types & mark); };
        // First round: the block is created while the states are at 0, the device goes to 1, and
        // Apply must bring back 0 for the kinds held and leave 1 elsewhere.
        setAll(0);
        IDirect3DStateBlock9* block = nullptr;
        ASSERT_EQ(device->CreateStateBlock(type, &block), D3D_OK);
        setAll(1);
        ASSERT_EQ(block->Apply(), D3D_OK);
        expect("type " + std::to_string(type) + " made", holds, 0, 1);
        // Second round: Capture refreshes the block's values from the device, now 2, without
        // changing which states it holds. After the move to 3, Apply must give 2 for those and
        // leave 3 elsewhere.
        setAll(2);
        ASSERT_EQ(block->Capture(), D3D_OK);
        setAll(3);
        ASSERT_EQ(block->Apply(), D3D_OK);
        expect("type " + std::to_string(type) + " captured", holds, 2, 3);
        block->Release();
    }
    for (const Kind& recorded : kinds) {
        // Compared by address: recorded is a reference into kinds, so exactly one element matches.
        auto holds = [&](const Kind& k) { return &k == &recorded; };
        const std::string name = std::string("recorded ") + recorded.name;
        setAll(0);
        IDirect3DStateBlock9* block = nullptr;
        ASSERT_EQ(device->BeginStateBlock(), D3D_OK);
        // Recorded while the device is at 0. The check after EndStateBlock expects 0 throughout,
        // since recording must not have changed the device; the 1 appears after Apply, and in this
        // kind alone.
        recorded.set(1);
        ASSERT_EQ(device->EndStateBlock(&block), D3D_OK);
        expect(name + " while recording", holds, 0, 0);
        ASSERT_EQ(block->Apply(), D3D_OK);
        expect(name + " applied", holds, 1, 0);
        setAll(2);
        ASSERT_EQ(block->Capture(), D3D_OK);
        setAll(3);
        ASSERT_EQ(block->Apply(), D3D_OK);
        expect(name + " captured", holds, 2, 3);
        block->Release();
    }
    // The objects made by this test are unbound before it releases them. The final SetFVF replaces
    // a declaration that the last round may have left set.
    device->SetTexture(3, nullptr);
    device->SetStreamSource(2, nullptr, 0, 0);
    device->SetIndices(nullptr);
    device->SetFVF(kColorFvf);
    for (IUnknown* object :
         std::initializer_list<IUnknown*>{texture, buffer, indices, declarations[0], declarations[1]})
        object->Release();
}

// With a vertex shader bound, the planes are tested against its oPos and not against world
// positions. As the shader passes the corners through with w = 1, a plane (a, b, c, d) keeps the
// points where ax + by + cz + d is at least 0, in coordinates from -1 to 1.
TEST_F(ShaderTest, UserClipPlanesClipAVertexShaderInItsClipSpace) {
    const std::string vs = "vs_2_0\ndcl_position v0\nmov oPos, v0\nmov oD0, c4\n";  // green
    struct Case {
        const char* name;
        float plane[4];
        bool topLeft, topRight, bottomLeft, bottomRight;
    };
    const Case cases[] = {
        {"x at least 0", {1, 0, 0, 0}, false, true, false, true},
        {"y at least 0: the upper half", {0, 1, 0, 0}, true, true, false, false},
        {"x at most -0.5", {-1, 0, 0, -0.5f}, true, false, true, false},
    };
    // The bit and the index used in SetClipPlane have to name the same plane, here number 2.
    device->SetRenderState(D3DRS_CLIPPLANEENABLE, D3DCLIPPLANE2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device->SetClipPlane(2, c.plane);
        // The shader is created in the first case and reused afterwards, so the later cases also
        // show that a new plane takes effect without a new shader.
        Draw(vertexShader ? "" : vs);
        // Probes near the corners: pixel 1 is at about -0.8 and pixel 14 at about 0.8. For the
        // plane (-1, 0, 0, -0.5), -x - 0.5 is about 0.3 on the left, which stays, and about -1.3
        // on the right, which is clipped. Row 1 is at the top, where y is positive.
        auto shown = [&](int x, int y) { return BackBufferAt(x, y) == 0xFF00FF00u; };
        EXPECT_EQ(shown(1, 1), c.topLeft);
        EXPECT_EQ(shown(14, 1), c.topRight);
        EXPECT_EQ(shown(1, 14), c.bottomLeft);
        EXPECT_EQ(shown(14, 14), c.bottomRight);
    }
    device->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
    Draw("");
    EXPECT_EQ(BackBufferAt(1, 14), 0xFF00FF00u) << "nothing clipped with the planes off";
}

TEST_F(ShaderTest, ShadersHandBackTheirTokensAndEqualStreamsLinkOnce) {
    std::vector<DWORD> code = Assemble("vs_2_0\ndcl_position v0\nmov oPos, v0\nmov oD0, c0\n");
    IDirect3DVertexShader9* first = nullptr;
    IDirect3DVertexShader9* second = nullptr;
    ASSERT_EQ(device->CreateVertexShader(code.data(), &first), D3D_OK);
    ASSERT_EQ(device->CreateVertexShader(code.data(), &second), D3D_OK);
    UINT size = 0;
    // A null buffer asks for the size, which is in bytes, hence the factor of 4 against the word
    // count. The second call then fills a vector of exactly that size.
    ASSERT_EQ(first->GetFunction(nullptr, &size), D3D_OK);
    EXPECT_EQ(size, code.size() * 4);
    std::vector<DWORD> back(size / 4);
    ASSERT_EQ(first->GetFunction(back.data(), &size), D3D_OK);
    EXPECT_EQ(back, code);
    // Hands the reference to the fixture, so TearDown releases first; second is released by the
    // test itself.
    vertexShader = first;
    device->SetVertexShader(first);
    // Made and linked when created: the first draw links nothing.
    int compiles = vantor::testing::ProgramCompileCount();
    uint32_t one = Draw("");
    EXPECT_EQ(vantor::testing::ProgramCompileCount(), compiles);
    // A different object with the same tokens. The unchanged count shows that it draws with the
    // program already linked for the first one.
    device->SetVertexShader(second);
    EXPECT_EQ(Draw(""), one);
    EXPECT_EQ(vantor::testing::ProgramCompileCount(), compiles);
    IDirect3DVertexShader9* current = nullptr;
    ASSERT_EQ(device->GetVertexShader(&current), D3D_OK);
    // Sharing a program must not merge the objects: the device answers the very shader that was
    // set.
    EXPECT_EQ(current, second);
    current->Release();
    // Unbound before the reference to second is released below.
    device->SetVertexShader(nullptr);
    second->Release();
}

TEST_F(ShaderTest, MalformedStreamsAreRefused) {
    std::vector<DWORD> good = Assemble("vs_2_0\ndcl_position v0\nmov oPos, v0\n");
    IDirect3DVertexShader9* shader = nullptr;
    struct Case {
        const char* name;
        std::vector<DWORD> words;
    };
    // The altered streams are copies of a valid one with a single part changed, so a refusal can
    // be put down to that part.
    std::vector<DWORD> badVersion = good;
    badVersion[0] = 0xFFFE0300;
    // A valid stream in itself, but for a pixel shader; handing it to CreateVertexShader is the
    // error.
    std::vector<DWORD> pixelAsVertex = Assemble("ps_2_0\ndef c0, 1, 1, 1, 1\nmov oC0, c0\n");
    std::vector<DWORD> badLength = good;
    // Word 4 is the mov: the version takes word 0 and the dcl words 1 to 3. Bits 24 to 27 hold the
    // number of operand words, and 5 in place of 2 would run past the end of the eight-word
    // stream.
    badLength[4] = (badLength[4] & 0xF0FFFFFF) | (5u << 24);
    std::vector<DWORD> badRegister = good;
    // Word 6 is the source operand of the mov, whose low 11 bits are the register number. 300 is
    // far beyond the inputs a vertex shader has.
    badRegister[6] = (badRegister[6] & ~0x7FFu) | 300;  // v300
    std::vector<DWORD> noEnd(good.begin(), good.end() - 1);
    // CreateVertexShader is given no length, so the end token or a bound has to stop the reading.
    // The vector is one word longer than kMaxShaderTokens, which keeps a reader that gives up at
    // that bound inside the memory.
    noEnd.resize(vantor::d3d9::kMaxShaderTokens + 1, 0);  // zero words: nops with no end
    const Case cases[] = {{"version", badVersion},
                          {"kind", pixelAsVertex},
                          {"length", badLength},
                          {"register", badRegister},
                          {"no end", noEnd}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(device->CreateVertexShader(c.words.data(), &shader), D3DERR_INVALIDCALL);
        // A refused creation has to leave the pointer null, so there is nothing to release between
        // the cases.
        EXPECT_EQ(shader, nullptr);
    }
}

}  // namespace
