// A mode change and a lost device with objects alive: the release round deletes every object
// and lets go of every buffer, and objects made afterwards are drawn on the new device.
#include "runtime/display/display_commands.h"
#include "tests/objects/render/render_test_support.h"

namespace render_test {
namespace {

void MakeScene() {
    model::Tables().creationMode = 0;
    ASSERT_TRUE(RenderTest::Cube(1, 1, -2, 0, 0));
    ASSERT_TRUE(RenderTest::Cube(2, 1, 2, 0, 0));
    model::Tables().creationMode = 1;
    ASSERT_TRUE(RenderTest::Cube(3, 1, 0, 2, 0));
    ASSERT_TRUE(model::NewInstance(4, model::FindObjectRecord(3)));
}

TEST_F(RenderTest, AModeChangeReleasesEveryBufferAndDrawsWhatIsMadeAfter) {
    MakeScene();
    Frame();
    ASSERT_GT(vantor::objects::render::VertexNodeCount(), 1);
    SetDisplayMode(800, 600, 32);
    ASSERT_EQ(Error(), 0);
    EXPECT_FALSE(model::IsObjectPresent(1)) << "objects do not survive a refresh";
    EXPECT_EQ(vantor::objects::render::VertexNodeCount(), 0);
    EXPECT_EQ(vantor::objects::render::Manager().device, GetD3DDevice());
    ASSERT_TRUE(Cube(5, 2));
    PlaceCameraAndLight();  // the refresh reset them
    const FramePixels f = Frame();
    ASSERT_EQ(f.width, 800);
    EXPECT_TRUE(Near(f.At(400, 300), kWhite)) << std::hex << f.At(400, 300);
    EXPECT_EQ(Error(), 0);
}

TEST_F(RenderTest, ALostDeviceIsRebuiltAndObjectsMadeAfterAreDrawn) {
    MakeScene();
    Frame();
    vantor::testing::ForceDeviceLoss();
    for (int i = 0; i < 3; ++i) StepFrame();
    vantor::testing::AllowDeviceReset();
    for (int i = 0; i < 3; ++i) StepFrame();
    ASSERT_FALSE(vantor::testing::DeviceLossActive());
    EXPECT_FALSE(model::IsObjectPresent(3));
    ASSERT_TRUE(Cube(5, 2));
    PlaceCameraAndLight();
    EXPECT_TRUE(Near(Frame().At(320, 240), kWhite)) << std::hex << Frame().At(320, 240);
    EXPECT_EQ(Error(), 0);
}

}  // namespace
}  // namespace render_test
