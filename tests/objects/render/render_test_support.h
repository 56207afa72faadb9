// The engine started headless with objects drawn by the frame loop: camera 0 at (0, 0, -10)
// looking along +z, one white directional light along +z and no ambient light, objects made
// with the model library's builders and finished as the make commands finish them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "objects/model/builders.h"
#include "objects/model/tables.h"
#include "objects/model/transform.h"
#include "objects/object/object_library.h"
#include "objects/render/render_manager.h"
#include "platform/d3d9/device_hooks.h"
#include "runtime/core/core_commands.h"
#include "runtime/core/errors.h"
#include "runtime/core/image_links.h"
#include "runtime/display/display_library.h"
#include "scene/camera/camera_commands.h"
#include "scene/light/light_commands.h"
#include "tests/support/engine_fixture.h"

namespace render_test {

namespace model = vantor::objects::model;
using vantor::testing::FramePixels;

// The calls the render manager makes on its device while `run` runs, through a recording device.
template <typename Run>
std::vector<vantor::testing::DeviceCall> DeviceCallsDuring(Run run) {
    std::vector<vantor::testing::DeviceCall> log;
    vantor::objects::render::RenderManager& m = vantor::objects::render::Manager();
    IDirect3DDevice9* real = m.device;
    IDirect3DDevice9* recorder = vantor::testing::CreateRecordingDevice(real, &log);
    m.device = recorder;
    run();
    m.device = real;
    recorder->Release();
    return log;
}

constexpr DWORD kPositionNormalUv = 0x112;
constexpr DWORD kPositionNormalDiffuseUv = 0x152;
constexpr uint32_t kWhite = 0xFFFFFFFF;

inline bool Near(uint32_t a, uint32_t b, int tolerance = 3) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
        if (d > tolerance || d < -tolerance) return false;
    }
    return true;
}

inline model::MeshRecord* MeshOf(model::ObjectRecord* r) { return r->root->mesh; }

class RenderTest : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_EQ(vantor::testing::StartHeadlessEngine(), 0);
        Error() = 0;
        PlaceCameraAndLight();
    }
    static void PlaceCameraAndLight() {
        DisableCameraAutoPlace();
        PositionCamera(0, 0, 0, -10);
        SetCameraAngles(0, 0, 0, 0);
        SetDirectionalLight(0, 0, 0, 1);
        SetLightColor(0, 0xFFFFFFFF);
        SetAmbientPercent(0);
    }
    static int& Error() { return *vantor::core::RuntimeErrorWordAddress(); }
    static IDirect3DDevice9* Device() { return GetD3DDevice(); }

    // One frame through the frame loop, read back before it is presented.
    static FramePixels Frame() {
        StepFrame();
        return vantor::testing::ReadBackBuffer();
    }

    // A box of edge size at (x, y, z), finished; null when a step fails.
    static model::ObjectRecord* Cube(int object, float size, float x = 0, float y = 0, float z = 0,
                                     DWORD fvf = kPositionNormalUv, DWORD colour = kWhite) {
        model::ObjectRecord* r = model::NewObject(object, "box");
        if (!r) return nullptr;
        const float h = size / 2;
        if (!model::BuildBoxMesh(true, r->root->mesh, -h, -h, -h, h, h, h, fvf, colour)) return nullptr;
        if (!vantor::objects::object::FinishNewObject(object, h)) return nullptr;
        r = model::FindObjectRecord(object);
        model::SetObjectPosition(r, x, y, z);
        return r;
    }
    static model::ObjectRecord* Sphere(int object, float diameter, float x = 0, float y = 0, float z = 0) {
        model::ObjectRecord* r = model::NewObject(object, "sphere");
        if (!r) return nullptr;
        if (!model::BuildSphereMesh(true, r->root->mesh, 0, 0, 0, diameter / 2, 24, 24, kPositionNormalUv, kWhite))
            return nullptr;
        if (!vantor::objects::object::FinishNewObject(object, diameter / 2)) return nullptr;
        r = model::FindObjectRecord(object);
        model::SetObjectPosition(r, x, y, z);
        return r;
    }
    // An unlit box of one colour (its vertices carry the colour).
    static model::ObjectRecord* ColourCube(int object, float size, float x, float y, float z, uint32_t colour) {
        model::ObjectRecord* r = Cube(object, size, x, y, z, kPositionNormalDiffuseUv, colour);
        if (!r) return nullptr;
        Untextured(r);
        r->root->mesh->lighting = 0;
        return r;
    }

    // Slot 0 of every mesh: select the diffuse colour, no texture.
    static void Untextured(model::ObjectRecord* r) {
        for (model::MeshRecord* m : r->meshList) {
            m->textures.assign(1, model::TextureSlot{});
            m->textureCount = 1;
        }
    }
    // Slot 0 of every mesh: the image modulated with the diffuse colour.
    static void Textured(model::ObjectRecord* r, int image) {
        for (model::MeshRecord* m : r->meshList) {
            m->textures.assign(1, model::TextureSlot{});
            m->textureCount = 1;
            model::TextureSlot& t = m->textures[0];
            t.image = image;
            t.texture = vantor::core::GetImageLinks().getImageTexture(image);
            t.colourOperation = D3DTOP_MODULATE;
            t.colourArgument1 = D3DTA_TEXTURE;
            t.colourArgument2 = D3DTA_DIFFUSE;
        }
        vantor::objects::render::MarkOrderDirty();
    }
    // An image of one colour, or a 2 x 2 checker of colour and other.
    static void MakeImage(int image, D3DCOLOR colour, D3DCOLOR other, int size = 64) {
        IDirect3DTexture9* texture = vantor::core::GetImageLinks().createImage(image, size, size);
        ASSERT_NE(texture, nullptr);
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        for (int y = 0; y < size; ++y) {
            auto* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch);
            for (int x = 0; x < size; ++x) row[x] = ((x < size / 2) == (y < size / 2)) ? colour : other;
        }
        texture->UnlockRect(0);
    }
};

}  // namespace render_test
