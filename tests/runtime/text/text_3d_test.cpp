// 3D text is placed by the library's transform block: a neutral block puts the string at
// the origin of the scene, where a camera looking at it sees it drawn.
#include <gtest/gtest.h>

#include "platform/d3d9/device_hooks.h"
#include "platform/d3dx/d3dx_math.h"
#include "runtime/text/text_commands.h"
#include "runtime/text/text_state.h"
#include "tests/runtime/display/display_fixture.h"

namespace {

constexpr uint32_t kClear = 0xFF204060;

class Text3DTest : public display_test::DisplayTest {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        ASSERT_TRUE(FirstMode());
        vantor::text::SetDeviceGetter(nullptr);
        vantor::text::Constructor(nullptr);
        vantor::text::SetErrorHandler(&errorWord);
        vantor::text::PassCoreData(core);
    }
    void TearDown() override {
        vantor::text::Destructor();
        DisplayTest::TearDown();
    }
};

TEST_F(Text3DTest, NeutralPlacementDrawsTheStringAtTheOrigin) {
    const vantor::core::EntityTransform* placement = vantor::text::State().positional;
    ASSERT_NE(placement, nullptr);
    D3DXMATRIX world(placement->world), identity;
    EXPECT_EQ(world, *D3DXMatrixIdentity(&identity));

    IDirect3DDevice9* device = GetD3DDevice();
    D3DXMATRIX view, projection;
    D3DXMatrixTranslation(&view, -2, 0, 6);  // the string runs along +x from the origin
    D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 3, 640.0f / 480, 0.5f, 50);
    device->SetTransform(D3DTS_VIEW, &view);
    device->SetTransform(D3DTS_PROJECTION, &projection);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0);
    device->BeginScene();
    char text[] = "WWWW";
    DrawText3D(text);
    device->EndScene();
    auto frame = vantor::testing::ReadBackBuffer();
    int drawn = 0;
    for (uint32_t pixel : frame.pixels) drawn += (pixel & 0xFFFFFF) != (kClear & 0xFFFFFF);
    EXPECT_GT(drawn, 200);
    EXPECT_EQ(errorWord, 0);
}

}  // namespace
