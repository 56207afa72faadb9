// The terrain-grid library set up on a real device, with stand-in images (textures made by
// the test under image numbers) and a camera the test places itself.
#pragma once

#include <map>

#include "platform/d3dx/d3dx_math.h"
#include "scene/matrix/matrix_commands.h"
#include "scene/matrix/matrix_library.h"
#include "tests/scene/light_test_support.h"

namespace scene_test {

// Images by number: each holds one reference of its texture, as the image library does.
inline std::map<int, IDirect3DTexture9*>& StandInImages() {
    static std::map<int, IDirect3DTexture9*> images;
    return images;
}

class MatrixTest : public LightTest {
protected:
    void SetUp() override {
        LightTest::SetUp();
        vantor::core::ImageLinks links;
        links.getImageTexture = StandInTexture;
        vantor::core::PublishImageLinks(links);  // the set-up takes the published links
        vantor::matrix::Constructor(nullptr, nullptr);
        vantor::matrix::SetErrorHandler(&errorWord);
        vantor::matrix::PassCoreData(core);
    }
    void TearDown() override {
        vantor::matrix::Destructor();
        for (auto& [number, texture] : StandInImages()) texture->Release();
        StandInImages().clear();
        LightTest::TearDown();
    }

    static IDirect3DTexture9* StandInTexture(int image) {
        auto it = StandInImages().find(image);
        return it == StandInImages().end() ? nullptr : it->second;
    }
    // An image of one colour (or a 2 x 2 checker of colour and other when other != colour).
    static void MakeImage(int image, D3DCOLOR colour, D3DCOLOR other, int size = 64) {
        DeleteImage(image);
        IDirect3DTexture9* texture = nullptr;
        ASSERT_EQ(Device()->CreateTexture(size, size, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
                  D3D_OK);
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        for (int y = 0; y < size; ++y) {
            auto* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch);
            for (int x = 0; x < size; ++x) row[x] = ((x < size / 2) == (y < size / 2)) ? colour : other;
        }
        texture->UnlockRect(0);
        StandInImages()[image] = texture;
    }
    static void DeleteImage(int image) {
        auto it = StandInImages().find(image);
        if (it == StandInImages().end()) return;
        it->second->Release();
        StandInImages().erase(it);
    }

    // Looks from eye at a point, 60-degree field of view over the 640 x 480 frame.
    static void LookAt(D3DXVECTOR3 eye, D3DXVECTOR3 at, float farPlane = 10000) {
        D3DXMATRIX view, projection;
        D3DXVECTOR3 up(0, 1, 0);
        if (eye.x == at.x && eye.z == at.z) up = {0, 0, 1};
        D3DXMatrixLookAtLH(&view, &eye, &at, &up);
        D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 3, 640.0f / 480.0f, 1, farPlane);
        Device()->SetTransform(D3DTS_VIEW, &view);
        Device()->SetTransform(D3DTS_PROJECTION, &projection);
    }

    // One frame: clear, the opaque pass, an optional draw between, the late pass.
    template <typename Between>
    vantor::testing::FramePixels Frame(Between between, D3DCOLOR clear = 0xFF000000) {
        IDirect3DDevice9* d = Device();
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clear, 1.0f, 0);
        d->BeginScene();
        vantor::matrix::DrawMatricesPass0();
        between();
        vantor::matrix::DrawMatricesPass1();
        d->EndScene();
        return vantor::testing::ReadBackBuffer();
    }
    vantor::testing::FramePixels Frame() {
        return Frame([] {});
    }

    static vantor::matrix::MatrixVertex Vertex(int matrix, int tx, int tz, int corner) {
        vantor::matrix::MatrixRecord* r = vantor::matrix::FindMatrixRecord(matrix);
        void* p = nullptr;
        r->vertices->Lock(0, 0, &p, D3DLOCK_READONLY);
        auto v = static_cast<vantor::matrix::MatrixVertex*>(p)[(tz * r->tilesX + tx) * 4 + corner];
        r->vertices->Unlock();
        return v;
    }
};

}  // namespace scene_test
