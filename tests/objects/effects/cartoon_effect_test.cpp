// The cartoon effect by pixels: a square facing the camera under a directional light takes
// the band of the shading image its light picks, tinted by its colour.
#include <cmath>
#include <string>

#include "objects/effects/special_effect.h"
#include "tests/platform/d3d9_support.h"

namespace {

using d3d9test::D3d9DeviceTest;
using vantor::platform::ComRef;
namespace effects = vantor::objects::effects;

struct Vertex {
    float x, y, z, nx, ny, nz;
    DWORD colour;
};

class CartoonTest : public D3d9DeviceTest {
protected:
    void SetUp() override {
        D3d9DeviceTest::SetUp();
        MakeDevice(16, 16);
        effects::SetEffectDevice(device);
    }
    void TearDown() override {
        effects::SetEffectDevice(nullptr);
        D3d9DeviceTest::TearDown();
    }

    // A texture of one row of texels.
    ComRef<IDirect3DTexture9> Row(std::initializer_list<DWORD> texels) {
        ComRef<IDirect3DTexture9> t;
        EXPECT_EQ(
            device->CreateTexture(UINT(texels.size()), 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, t.Put(), nullptr),
            D3D_OK);
        D3DLOCKED_RECT r{};
        t->LockRect(0, &r, nullptr, 0);
        auto* p = static_cast<DWORD*>(r.pBits);
        for (DWORD texel : texels) *p++ = texel;
        t->UnlockRect(0);
        return t;
    }

    // The square at z = 0 seen from (0, 0, -10), lit along the direction; the centre colour.
    uint32_t Draw(effects::SpecialEffect& effect, const vantor::objects::model::MeshRecord& mesh, D3DVECTOR light,
                  DWORD colour) {
        D3DXMATRIX world, view, projection;
        D3DXMatrixIdentity(&world);
        D3DXMatrixTranslation(&view, 0, 0, 10);
        D3DXMatrixPerspectiveFovLH(&projection, 1.2f, 1.f, 1.f, 100.f);
        device->SetTransform(D3DTS_WORLD, &world);
        device->SetTransform(D3DTS_VIEW, &view);
        device->SetTransform(D3DTS_PROJECTION, &projection);
        D3DLIGHT9 l{};
        l.Type = D3DLIGHT_DIRECTIONAL;
        l.Direction = light;
        device->SetLight(0, &l);
        const Vertex quad[4] = {{-4, -4, 0, 0, 0, -1, colour},
                                {-4, 4, 0, 0, 0, -1, colour},
                                {4, -4, 0, 0, 0, -1, colour},
                                {4, 4, 0, 0, 0, -1, colour}};
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.f, 0);
        device->BeginScene();
        device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE);
        UINT passes = effect.BeginEffect(&mesh);
        for (UINT p = 0; p < passes; ++p) {
            effect.Effect()->BeginPass(p);
            device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
            effect.Effect()->EndPass();
        }
        effect.EndEffect();
        device->EndScene();
        return BackBufferAt(8, 8);
    }
};

TEST_F(CartoonTest, TheLightPicksABandOfTheShadingImage) {
    effects::SpecialEffect effect;
    ASSERT_TRUE(effect.Load(std::string(VANTOR_EFFECT_MEDIA_DIR) + "/cartoon.fx", false, false))
        << effects::LastEffectErrors();
    EXPECT_TRUE(effect.usesNormals);
    EXPECT_TRUE(effect.usesColour);
    ASSERT_EQ(effect.textureParameterCount, 2);
    // Four bands; the edge image is dark for faces seen edge on, white for faces seen whole.
    ComRef<IDirect3DTexture9> shade = Row({0xFF1A1A1A, 0xFF666666, 0xFFB3B3B3, 0xFFFFFFFF});
    ComRef<IDirect3DTexture9> edge = Row({0xFF000000, 0xFFFFFFFF});
    vantor::objects::model::MeshRecord mesh;
    mesh.textures.resize(2);
    mesh.textures[0].texture = shade.Get();
    mesh.textures[1].texture = edge.Get();
    struct Case {
        const char* name;
        float angle;  // of the light from the square's normal, in degrees
        uint32_t colour;
    };
    const Case cases[] = {
        {"straight on: N.L = 1, the last band", 0, 0xFFFFFFFF},
        {"55 degrees: N.L = 0.57, the third band", 55, 0xFFB3B3B3},
        {"70 degrees: N.L = 0.34, the second band", 70, 0xFF666666},
        {"80 degrees: N.L = 0.17, the first band", 80, 0xFF1A1A1A},
        {"from behind: no light, the first band", 180, 0xFF1A1A1A},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const float a = c.angle * 3.14159265f / 180.f;
        EXPECT_EQ(Draw(effect, mesh, {0, -std::sin(a), std::cos(a)}, 0xFFFFFFFF), c.colour);
    }
    // The mesh colour tints the band.
    EXPECT_PRED3(d3d9test::Near, Draw(effect, mesh, {0, 0, 1}, 0xFFFF8000), 0xFFFF8000u, 1);
}

}  // namespace
