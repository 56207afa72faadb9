// The values the effect library binds by semantic, seen by a compiled shader: a test effect
// writes each matrix's rows (picked by a probe vector), the light's direction and position,
// the camera position and the time out as colours, read back against the same values worked
// out with the maths library.
#include <cmath>
#include <cstdio>
#include <string>

#include "objects/effects/special_effect.h"
#include "tests/platform/d3d9_support.h"

namespace {

using d3d9test::D3d9DeviceTest;
namespace effects = vantor::objects::effects;

// PassVertex hands positions through untouched, so the matrices under test can't move the quad,
// only colour it. The argument of Show is uniform, fixed when each technique compiles its shader,
// so one function serves every value. Scale and Offset fit -5..5 into the 0..1 a colour can hold:
// 3 becomes 0.8, which reads back as 204.
constexpr const char* kSemanticsEffect = R"(
float4x4 World : World;
float4x4 View : View;
float4x4 Projection : Projection;
float4x4 WorldView : WorldView;
float4x4 ViewProjection : ViewProjection;
float4x4 WorldViewProjection : WorldViewProjection;
float4x4 WorldInverse : WorldInverse;
float4x4 ViewInverse : ViewInverse;
float4x4 WorldViewInverse : WorldViewInverse;
float4 LightDirection : UIDirectional;
float4 LightPosition : UIPosition;
float4 Camera : CameraPosition;
float Time : Time;
float4 Probe;
float4 Scale = {0.1, 0.1, 0.1, 0};
float4 Offset = {0.5, 0.5, 0.5, 0};

float4 PassVertex(float4 position : POSITION) : POSITION { return position; }

float4 Show(uniform int which) : COLOR {
    float4 v = 0;
    if (which == 0) v = mul(Probe, World);
    else if (which == 1) v = mul(Probe, View);
    else if (which == 2) v = mul(Probe, Projection);
    else if (which == 3) v = mul(Probe, WorldView);
    else if (which == 4) v = mul(Probe, ViewProjection);
    else if (which == 5) v = mul(Probe, WorldViewProjection);
    else if (which == 6) v = mul(Probe, WorldInverse);
    else if (which == 7) v = mul(Probe, ViewInverse);
    else if (which == 8) v = mul(Probe, WorldViewInverse);
    else if (which == 9) v = LightDirection;
    else if (which == 10) v = LightPosition;
    else if (which == 11) v = Camera;
    else v = Time;
    return float4(v.xyz * Scale.xyz + Offset.xyz, 1);
}
)";

// A fixed clock in milliseconds makes the time predictable: 500 must reach the shader as 0.5.
unsigned HalfASecond() { return 500; }

class EffectSemanticsTest : public D3d9DeviceTest {
protected:
    void SetUp() override {
        D3d9DeviceTest::SetUp();
        MakeDevice(16, 16);
        // Needs the device MakeDevice has just made, and must come before the test loads its
        // effect.
        effects::SetEffectDevice(device);
        effects::SetEffectClock(HalfASecond);
    }
    // Runs SetUp backwards, so the library lets go of the clock and the device before the base
    // class tears down.
    void TearDown() override {
        effects::SetEffectClock(nullptr);
        effects::SetEffectDevice(nullptr);
        D3d9DeviceTest::TearDown();
    }
};

// The same mapping as Show, clamped as the render target clamps and packed as opaque ARGB. A
// change to Scale or Offset in the effect has to be repeated here.
uint32_t Colour(float x, float y, float z) {
    auto byte = [](float v) { return uint32_t(std::lround(std::fmin(std::fmax(v * 0.1f + 0.5f, 0.f), 1.f) * 255.f)); };
    return 0xFF000000u | byte(x) << 16 | byte(y) << 8 | byte(z);
}

TEST_F(EffectSemanticsTest, ACompiledShaderSeesEveryBoundValue) {
    std::string text = kSemanticsEffect;
    const char* names[] = {
        "World",        "View",        "Projection",       "WorldView",      "ViewProjection", "WorldViewProjection",
        "WorldInverse", "ViewInverse", "WorldViewInverse", "LightDirection", "LightPosition",  "Camera",
        "Time"};
    // The index ties three lists together: the branch Show takes, the technique's name and, for
    // the first nine, the entry of m compared below. Index 12 reaches the final else, the time.
    for (int i = 0; i < 13; ++i)
        text += std::string("technique ") + names[i] +
                " { pass P { ZEnable = false; CullMode = None; VertexShader = compile vs_2_0 PassVertex(); "
                "PixelShader = compile ps_2_0 Show(" +
                std::to_string(i) + "); } }\n";
    const std::string path = ::testing::TempDir() + "/semantics.fx";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(file);
    std::fwrite(text.data(), 1, text.size(), file);
    // Closing flushes the text to disk before Load opens the file by its path.
    std::fclose(file);
    effects::SpecialEffect effect;
    ASSERT_TRUE(effect.Load(path, false, false)) << effects::LastEffectErrors();

    D3DXMATRIX scale, turn, move, world, view, projection;
    D3DXMatrixScaling(&scale, 0.5f, 1, 1);
    D3DXMatrixRotationZ(&turn, 0.3f);
    D3DXMatrixTranslation(&move, 0.1f, 0.2f, 0.3f);
    // Vectors are rows, so the left matrix applies first: scale, then turn, then move.
    D3DXMatrixMultiply(&world, &scale, &turn);
    D3DXMatrixMultiply(&world, &world, &move);
    D3DXMatrixRotationY(&turn, 0.2f);
    D3DXMatrixTranslation(&move, 0.1f, -0.2f, 2.f);
    D3DXMatrixMultiply(&view, &turn, &move);
    D3DXMatrixPerspectiveFovLH(&projection, 1.f, 1.f, 1.f, 10.f);
    // The matrices go to the device alone; the effect is handed nothing but Probe, so whatever it
    // shows came through its semantics.
    device->SetTransform(D3DTS_WORLD, &world);
    device->SetTransform(D3DTS_VIEW, &view);
    device->SetTransform(D3DTS_PROJECTION, &projection);
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_POINT;
    light.Position = {1, 2, 3};
    light.Range = 100;
    light.Attenuation0 = 1;
    device->SetLight(0, &light);

    // In the order of names. Entry 3 must be filled before 5 and 8, which are worked out from it.
    D3DXMATRIX m[9];
    m[0] = world, m[1] = view, m[2] = projection;
    D3DXMatrixMultiply(&m[3], &world, &view);
    D3DXMatrixMultiply(&m[4], &view, &projection);
    D3DXMatrixMultiply(&m[5], &m[3], &projection);
    D3DXMatrixInverse(&m[6], nullptr, &world);
    D3DXMatrixInverse(&m[7], nullptr, &view);
    D3DXMatrixInverse(&m[8], nullptr, &m[3]);

    struct Position {
        float x, y, z;
    };
    // Already in clip space, covering the whole target, so the pixel read at the centre is always
    // inside it.
    const Position quad[4] = {{-1, -1, 0.5f}, {-1, 1, 0.5f}, {1, -1, 0.5f}, {1, 1, 0.5f}};
    vantor::objects::model::MeshRecord mesh;
    // Draws the quad with one technique and returns the centre pixel. Probe is set before the pass
    // begins, since a change inside a pass would need CommitChanges. The clear to black, which no
    // expected colour equals, exposes a draw that did nothing.
    auto draw = [&](const char* technique, const D3DXVECTOR4& probe) {
        ID3DXEffect* e = effect.Effect();
        e->SetTechnique(technique);
        e->SetVector("Probe", &probe);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
        device->BeginScene();
        device->SetFVF(D3DFVF_XYZ);
        UINT passes = effect.BeginEffect(&mesh);
        for (UINT p = 0; p < passes; ++p) {
            e->BeginPass(p);
            device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Position));
            e->EndPass();
        }
        effect.EndEffect();
        device->EndScene();
        return BackBufferAt(8, 8);
    };
    for (int i = 0; i < 9; ++i)
        for (int row = 0; row < 4; ++row) {
            SCOPED_TRACE(std::string(names[i]) + " row " + std::to_string(row));
            // A unit vector times a matrix gives one row: (0, 1, 0, 0) picks row 1. Show outputs
            // xyz, so the fourth column isn't compared.
            D3DXVECTOR4 probe(row == 0, row == 1, row == 2, row == 3);
            EXPECT_PRED3(d3d9test::Near, draw(names[i], probe), Colour(m[i].m[row][0], m[i].m[row][1], m[i].m[row][2]),
                         2);
        }
    // A point light: the direction runs from it to the world's origin, normalised.
    D3DXVECTOR3 direction(world._41 - 1, world._42 - 2, world._43 - 3);
    // From (-0.9, -1.8, -2.7) to about (-0.27, -0.53, -0.80).
    D3DXVec3Normalize(&direction, &direction);
    const D3DXVECTOR4 none(0, 0, 0, 0);
    EXPECT_PRED3(d3d9test::Near, draw("LightDirection", none), Colour(direction.x, direction.y, direction.z), 2);
    EXPECT_PRED3(d3d9test::Near, draw("LightPosition", none), Colour(1, 2, 3), 2);
    // The last row of the inverse view is the camera's place in the world.
    EXPECT_PRED3(d3d9test::Near, draw("Camera", none), Colour(m[7]._41, m[7]._42, m[7]._43), 2);
    // The scalar fills all three channels: 0.5 becomes 0.55, or 140.
    EXPECT_PRED3(d3d9test::Near, draw("Time", none), Colour(0.5f, 0.5f, 0.5f), 2);
}

}  // namespace
