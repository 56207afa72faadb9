// The maths and camera libraries set up on a real device, as the start-up chain does.
#pragma once

#include <cmath>
#include <functional>

#include "runtime/core/image_links.h"
#include "runtime/core/library_slots.h"
#include "runtime/display/display_library.h"
#include "scene/camera/camera_commands.h"
#include "scene/camera/camera_hooks.h"
#include "scene/camera/camera_library.h"
#include "scene/maths/maths_commands.h"
#include "scene/maths/maths_library.h"
#include "tests/runtime/display/display_fixture.h"

namespace scene_test {

class CameraTest : public display_test::DisplayTest {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        ASSERT_TRUE(FirstMode());
        vantor::maths::ClearStore();
        vantor::maths::Constructor(nullptr);
        vantor::maths::SetErrorHandler(&errorWord);
        vantor::maths::PassCoreData(core);
        vantor::core::LibrarySlotTable table;
        vantor::camera::Wire(table);  // refresh entry and the maths library's camera service
        vantor::display::RegisterRefreshEntry(vantor::display::kRefreshMaths, vantor::maths::RefreshD3D);
        vantor::camera::Constructor(nullptr, nullptr);
        vantor::camera::SetErrorHandler(&errorWord);
        vantor::camera::PassCoreData(core);
        errorWord = 0;
    }
    void TearDown() override {
        vantor::camera::hooks::ResetLibrary();
        vantor::core::PublishImageLinks({});
        vantor::maths::ClearStore();
        DisplayTest::TearDown();
    }

    static IDirect3DDevice9* Device() { return GetD3DDevice(); }
    static vantor::camera::CameraRecord& Camera(int camera) { return *vantor::camera::GetCameraPointer(camera); }
};

// Every enabled camera prepared in turn, as the frame loop does with the whole mask set.
inline void RunCameraLoop(const std::function<void(int camera)>& pass = nullptr) {
    vantor::camera::StartCameraLoop(false);
    do {
        if (pass) pass(vantor::camera::GetRenderCamera());
    } while (vantor::camera::AdvanceCameraLoop(true) == 0);
}

inline bool NearVector(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float tolerance = 1e-4f) {
    return std::fabs(a.x - b.x) < tolerance && std::fabs(a.y - b.y) < tolerance && std::fabs(a.z - b.z) < tolerance;
}

}  // namespace scene_test
