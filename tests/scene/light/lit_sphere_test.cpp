// A unit sphere lit through the light commands, probed by pixels against Direct3D's lighting
// equations evaluated at the probed surface point. The sphere is seen orthographically from
// -z, 192 pixels to the unit, so a pixel maps straight to a point on the sphere; the vertex
// lighting is interpolated over a fine mesh, hence the small tolerance.
#include <cmath>
#include <functional>
#include <vector>

#include "platform/d3d9/device_hooks.h"
#include "tests/scene/light_test_support.h"

namespace scene_test {
namespace {

// Builds a triangle mesh of a sphere, draws it with fixed-function lighting and compares chosen
// pixels with intensities worked out on the CPU. Each test sets lights through the commands and
// passes an intensity function to the fixture, which draws, maps the probe pixels back to surface
// points and checks the grey level there. The fog test instead reads the centre pixel itself. The
// mesh, projection and probe mapping share one scale, so a change to the pixel scale or the 640 by
// 480 target must reach them all.
struct NormalVertex {
    float x, y, z, nx, ny, nz;
};

// Emits two separate triangles for each cell of the latitude and longitude grid, six vertices a
// cell, so 96 by 192 gives 110592 vertices. With radius 1 and centre at the origin a point is its
// own unit normal, hence the repeated x, y, z.
std::vector<NormalVertex> Sphere(int stacks, int slices) {
    std::vector<NormalVertex> out;
    auto point = [&](int i, int j) {
        float theta = D3DX_PI * i / stacks, phi = 2 * D3DX_PI * j / slices;
        float x = std::sin(theta) * std::cos(phi), y = std::cos(theta), z = std::sin(theta) * std::sin(phi);
        return NormalVertex{x, y, z, x, y, z};
    };
    for (int i = 0; i < stacks; ++i)
        for (int j = 0; j < slices; ++j) {
            NormalVertex a = point(i, j), b = point(i + 1, j), c = point(i + 1, j + 1), d = point(i, j + 1);
            out.insert(out.end(), {a, b, c, a, c, d});
        }
    return out;
}

constexpr float kPixelsPerUnit = 192;
constexpr int kCentreX = 320, kCentreY = 240;

struct Probe {
    int px, py;
};
// All of these lie inside the silhouette: the farthest, (500, 240), is at x = 180 / 192 = 0.9375.
const Probe kProbes[] = {{320, 240}, {435, 240}, {320, 125}, {200, 300}, {360, 250}, {500, 240}};

// Solves the unit sphere equation for z and takes the negative root, the side facing the viewer.
// Pixel (435, 240) gives x = 115 / 192 = 0.599 and z = -0.801. The clamp keeps the root real for a
// pixel outside the outline.
D3DXVECTOR3 SurfacePoint(const Probe& p) {
    float x = (p.px - kCentreX) / kPixelsPerUnit, y = (kCentreY - p.py) / kPixelsPerUnit;
    return {x, y, -std::sqrt(std::fmax(0.0f, 1 - x * x - y * y))};
}

class LitSphereTest : public LightTest {
protected:
    void SetUp() override {
        LightTest::SetUp();
        IDirect3DDevice9* d = Device();
        D3DXMATRIX world, view, projection;
        D3DXMatrixIdentity(&world);
        // Puts the eye at z = -5, so the sphere spans depths 4 to 6, between the clip planes at 1
        // and 10.
        D3DXMatrixTranslation(&view, 0, 0, 5);
        D3DXMatrixOrthoLH(&projection, 640 / kPixelsPerUnit, 480 / kPixelsPerUnit, 1, 10);
        d->SetTransform(D3DTS_WORLD, &world);
        d->SetTransform(D3DTS_VIEW, &view);
        d->SetTransform(D3DTS_PROJECTION, &projection);
        // Specular and emissive stay zero, so diffuse and ambient light alone decide the colour.
        D3DMATERIAL9 material{};
        material.Diffuse = {1, 1, 1, 1};
        material.Ambient = {1, 1, 1, 1};
        d->SetMaterial(&material);
        d->SetRenderState(D3DRS_LIGHTING, TRUE);
        // Without culling the winding of the mesh does not matter, but both halves are drawn and
        // the depth test has to keep the near one.
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        d->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        SetAmbientPercent(0);
        sphere = Sphere(96, 192);
    }

    vantor::testing::FramePixels Draw() {
        IDirect3DDevice9* d = Device();
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        d->BeginScene();
        // The format must match NormalVertex: position first, then normal, six floats in all.
        d->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
        d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(sphere.size() / 3), sphere.data(),
                           sizeof(NormalVertex));
        d->EndScene();
        return vantor::testing::ReadBackBuffer();
    }

    // Expected grey level from the diffuse intensity at each probe's surface point.
    void ExpectProbes(const std::function<float(const D3DXVECTOR3& point)>& intensity, int tolerance = 4) {
        auto frame = Draw();
        // The probe mapping holds only for this width.
        ASSERT_EQ(frame.width, 640);
        for (const Probe& p : kProbes) {
            D3DXVECTOR3 point = SurfacePoint(p);
            // Clamped to 0..1 as the device saturates a colour before it is written.
            float expected = std::fmin(1.0f, std::fmax(0.0f, intensity(point))) * 255;
            uint32_t pixel = frame.At(p.px, p.py);
            EXPECT_NEAR(static_cast<int>((pixel >> 8) & 0xFF), expected, tolerance) << p.px << "," << p.py;
            // Blue must equal green, since white light on a white material gives grey.
            EXPECT_EQ(pixel & 0xFF, (pixel >> 8) & 0xFF);
        }
        EXPECT_EQ(frame.At(10, 10) & 0xFFFFFF, 0u);  // off the sphere
    }

    std::vector<NormalVertex> sphere;
};

// Expects a unit normal but normalises the light vector itself. A surface turned away from the
// light gets 0, not a negative value.
float Diffuse(const D3DXVECTOR3& normal, const D3DXVECTOR3& towardLight) {
    D3DXVECTOR3 l;
    D3DXVec3Normalize(&l, &towardLight);
    return std::fmax(0.0f, D3DXVec3Dot(&normal, &l));
}

TEST_F(LitSphereTest, DirectionalLight) {
    SetDirectionalLight(0, 0, 0, 1);  // shining away from the viewer onto the near side
    ExpectProbes([](const D3DXVECTOR3& n) { return Diffuse(n, D3DXVECTOR3(0, 0, -1)); });
}

TEST_F(LitSphereTest, TiltedDirectionalLightFromAngles) {
    SetDirectionalLight(0, 0, 0, 1);
    SetLightAngles(0, 0, 30, 0);  // +z turned 30 degrees toward +x
    // The vector to the light is the reverse of its direction: (-0.5, 0, -0.866). The centre probe
    // expects 0.866 * 255, about 221, while the probe at x = 0.9375 lies in the dark.
    D3DXVECTOR3 toward(-std::sin(30 * 0.017453292f), 0, -std::cos(30 * 0.017453292f));
    ExpectProbes([&](const D3DXVECTOR3& n) { return Diffuse(n, toward); });
}

TEST_F(LitSphereTest, PointLight) {
    CreateLight(3);  // a new light is a point light at the origin
    HideLight(0);
    SetLightPosition(3, 0, 0, -3);
    ExpectProbes([](const D3DXVECTOR3& p) {
        D3DXVECTOR3 toward = D3DXVECTOR3(0, 0, -3) - p;
        float d = D3DXVec3Length(&toward);
        // Same form as a range of 1000 with a third of it squared. At the nearest point d = 2, so
        // the factor is practically 1.
        float attenuation = 1.0f / (1 + d * d / ((1000.0f / 3) * (1000.0f / 3)));
        return Diffuse(p, toward) * attenuation;
    });
}

TEST_F(LitSphereTest, PointLightFadesWithRange) {
    SetPointLight(0, 0, 0, -3);
    SetLightRange(0, 12);  // attenuation 2 = 1 / 16
    ExpectProbes([](const D3DXVECTOR3& p) {
        D3DXVECTOR3 toward = D3DXVECTOR3(0, 0, -3) - p;
        float d = D3DXVec3Length(&toward);
        // At the nearest point d = 2, giving 1 / (1 + 4 / 16) = 0.8, a grey level of 204.
        return Diffuse(p, toward) / (1 + d * d / 16);
    });
}

TEST_F(LitSphereTest, SpotLight) {
    SetSpotLight(0, 20, 40);
    SetLightPosition(0, 0, 0, -3);
    SetLightAngles(0, 0, 0, 0);  // along +z
    // The command takes full cone angles, while the equation compares cosines of the half angles,
    // 10 and 20 degrees.
    const float cosHalfTheta = std::cos(10 * 0.017453292f), cosHalfPhi = std::cos(20 * 0.017453292f);
    ExpectProbes(
        [&](const D3DXVECTOR3& p) {
            D3DXVECTOR3 toward = D3DXVECTOR3(0, 0, -3) - p, axis(0, 0, 1), out;
            D3DXVec3Normalize(&out, &toward);
            // Negated because one vector points to the light and the other away from it. Probe
            // (435, 240) has rho of about 0.965, between 0.940 and 0.985, so it gets about 0.56 of
            // the spot.
            float rho = -D3DXVec3Dot(&out, &axis);
            float spot = rho > cosHalfTheta  ? 1.0f
                         : rho <= cosHalfPhi ? 0.0f
                                             : (rho - cosHalfPhi) / (cosHalfTheta - cosHalfPhi);
            return Diffuse(p, toward) * spot;
        },
        6);
}

TEST_F(LitSphereTest, AmbientLightAlone) {
    HideLight(0);
    SetAmbientPercent(50);  // 0xFF7F7F7F
    ExpectProbes([](const D3DXVECTOR3&) { return 127 / 255.0f; }, 1);
}

TEST_F(LitSphereTest, LinearFogBlendsTowardTheFogColour) {
    SetDirectionalLight(0, 0, 0, 1);
    SetFogColorRGB(255, 0, 0);
    SetFogRange(0, 10);
    FogOn();
    // The nearest point is 4 units from the eye: fog factor (10 - 4) / 10 = 0.6.
    auto frame = Draw();
    // Lit white and fog red both have full red, so only green and blue show the blend: green falls
    // to 0.6 * 255 = 153.
    uint32_t centre = frame.At(kCentreX, kCentreY);
    EXPECT_NEAR(static_cast<int>((centre >> 16) & 0xFF), 255, 2);
    EXPECT_NEAR(static_cast<int>((centre >> 8) & 0xFF), 153, 3);
    FogOff();
    frame = Draw();
    EXPECT_NEAR(static_cast<int>((frame.At(kCentreX, kCentreY) >> 8) & 0xFF), 255, 2);
}

}  // namespace
}  // namespace scene_test
