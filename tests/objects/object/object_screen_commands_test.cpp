// Objects projected to the screen through the current camera: positions inside a view
// rectangle on the right half of an 800 x 600 display, the edges of the view, and objects
// behind the camera, beyond its far distance or off to the side.
#include "objects/object/object_commands.h"
#include "runtime/display/display_library.h"
#include "scene/camera/camera_commands.h"
#include "scene/camera/camera_library.h"
#include "tests/objects/object/object_test_support.h"

namespace object_test {
namespace {

class ScreenTest : public ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        vantor::display::ChangeDisplayMode(800, 600, 32);
        ASSERT_EQ(GetCoreRecord()->displayWidth, 800);
        SetCameraView(0, 400, 0, 800, 600);
        Error() = 0;
    }
    // Making an object places the camera to see it: the camera is put back after.
    static void Aim() {
        PositionCamera(0, 0, 0, 0);
        SetCameraAngles(0, 0, 0, 0);
    }
    // The x at depth z that projects to the edge of the view (px = 1).
    static float EdgeX(float z) { return z / vantor::camera::GetCameraPointer(0)->projection._11; }
};

TEST_F(ScreenTest, ARightHalfViewGivesPositionsFrom400To800) {
    MakeObjectSphere(1, 0.01f);
    Aim();
    PositionObject(1, 0, 0, 10);
    EXPECT_EQ(ObjectScreenX(1), 600);
    EXPECT_EQ(ObjectScreenY(1), 300);
    EXPECT_EQ(ObjectInScreen(1), 1);
    int lowest = 10000, highest = -1;
    for (float t = -1.0f; t <= 1.0f; t += 0.125f) {
        PositionObject(1, EdgeX(10) * t * 0.999f, 0, 10);
        const int x = ObjectScreenX(1);
        EXPECT_EQ(ObjectInScreen(1), 1) << t;
        lowest = std::min(lowest, x);
        highest = std::max(highest, x);
    }
    EXPECT_GE(lowest, 400);
    EXPECT_LE(lowest, 401);
    EXPECT_LE(highest, 800);
    EXPECT_GE(highest, 799);
    // Up on the screen is down in pixels.
    PositionObject(1, 0, 1, 10);
    EXPECT_LT(ObjectScreenY(1), 300);
    EXPECT_EQ(Error(), 0);
}

TEST_F(ScreenTest, ObjectsOutOfView) {
    MakeObjectSphere(1, 0.01f);
    MakeObjectSphere(2, 4);
    Aim();
    // Behind the camera: out of the screen, its position still computed.
    PositionObject(1, 5, 0, -10);
    EXPECT_EQ(ObjectInScreen(1), 0);
    EXPECT_NE(ObjectScreenX(1), 0);
    EXPECT_NE(ObjectScreenX(1), 600);
    // Far off to the side, beyond the far distance.
    PositionObject(1, EdgeX(10) * 3, 0, 10);
    EXPECT_EQ(ObjectInScreen(1), 0);
    EXPECT_GT(ObjectScreenX(1), 800);
    PositionObject(1, 0, 0, vantor::camera::GetCameraPointer(0)->farClip + 50);
    EXPECT_EQ(ObjectInScreen(1), 0);
    // A large object just past the edge still reaches into the view.
    PositionObject(2, EdgeX(10) * 1.05f, 0, 10);
    EXPECT_EQ(ObjectInScreen(2), 1);
    // An instance is projected at its own position.
    ASSERT_TRUE(model::NewInstance(3, Record(2)));
    PositionObject(3, 0, 0, 20);
    EXPECT_EQ(ObjectScreenX(3), 600);
    EXPECT_EQ(ObjectInScreen(3), 1);
    EXPECT_EQ(Error(), 0);
}

}  // namespace
}  // namespace object_test
