// The light and maths libraries set up on a real device, as the start-up chain does.
#pragma once

#include <cstring>

#include "runtime/display/display_library.h"
#include "scene/light/light_commands.h"
#include "scene/light/light_library.h"
#include "scene/maths/maths_commands.h"
#include "scene/maths/maths_library.h"
#include "tests/runtime/display/display_fixture.h"

namespace scene_test {

// Gives light tests a device with the maths and light libraries connected to the display fixture's
// core data and error word. A test issues light commands and then reads back, through the static
// helpers, what reached the device. The libraries are built on top of a display mode, so set-up
// runs display, maths, light, and teardown goes the other way.
class LightTest : public display_test::DisplayTest {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        ASSERT_TRUE(FirstMode());
        vantor::display::RegisterRefreshEntry(vantor::display::kRefreshLight, vantor::light::RefreshD3D);
        vantor::display::RegisterRefreshEntry(vantor::display::kRefreshMaths, vantor::maths::RefreshD3D);
        vantor::maths::ClearStore();
        vantor::maths::Constructor(nullptr);
        vantor::maths::SetErrorHandler(&errorWord);
        vantor::maths::PassCoreData(core);
        vantor::light::Constructor(nullptr);
        vantor::light::SetErrorHandler(&errorWord);
        vantor::light::PassCoreData(core);
    }
    void TearDown() override {
        vantor::light::Destructor();
        // Numbers left in the store would otherwise be visible to the next test in the process.
        vantor::maths::ClearStore();
        DisplayTest::TearDown();
    }

    static IDirect3DDevice9* Device() { return GetD3DDevice(); }
    static D3DLIGHT9 DeviceLight(DWORD index) {
        // Zeroed first, so a failed read gives an empty light instead of stack contents.
        D3DLIGHT9 light{};
        Device()->GetLight(index, &light);
        return light;
    }
    static bool DeviceLightEnabled(DWORD index) {
        BOOL on = FALSE;
        return SUCCEEDED(Device()->GetLightEnable(index, &on)) && on;
    }
    static DWORD RenderState(D3DRENDERSTATETYPE state) {
        DWORD value = 0;
        Device()->GetRenderState(state, &value);
        return value;
    }
    static float RenderStateFloat(D3DRENDERSTATETYPE state) {
        DWORD bits = RenderState(state);
        float value;
        // Direct3D keeps float states as raw bits in a DWORD: 1.0f reads as 0x3F800000, which a
        // cast would turn into a huge number.
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
};

}  // namespace scene_test
