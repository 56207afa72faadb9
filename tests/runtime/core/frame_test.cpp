#include "runtime/core/frame.h"

#include <gtest/gtest.h>

#include <climits>

#include "engine/startup.h"
#include "platform/testing/clock.h"
#include "platform/win32/window.h"
#include "runtime/core/core_record.h"
#include "runtime/core/library_slots.h"
#include "runtime/core/window.h"
#include "tests/support/engine_fixture.h"

namespace {

using vantor::testing::CallLog;
using vantor::testing::CallsStartingWith;
using Calls = std::vector<std::string>;

const Calls kUpdates = {"frame.MusicUpdate", "frame.SoundUpdate", "frame.AnimationUpdate"};
// One camera's calls for a single render pass; a higher renderPassCount repeats the whole run.
const Calls kPasses = {"frame.StencilPassStart",  "frame.WorldRenderPass", "frame.DrawCameraPass",
                       "frame.DrawMatricesPass0", "frame.DrawAllObjects",  "frame.UpdateParticles",
                       "frame.DrawObjectPass3",   "frame.StencilPassEnd",  "frame.DrawMatricesPass1",
                       "frame.DrawObjectPass4"};
// The first frame has no open scene, so its swap neither ends nor presents one; it just begins a
// scene and draws the backdrop.
const Calls kFirstSwap = {"frame.BeginDisplayScene", "frame.DrawSpriteBackdrop"};
// Later swaps end and present the scene left open by the frame before, then begin the next one.
const Calls kSwap = {"frame.EndDisplayScene", "frame.PresentDisplay", "frame.BeginDisplayScene",
                     "frame.DrawSpriteBackdrop"};

Calls Join(std::initializer_list<Calls> parts) {
    Calls all;
    for (const Calls& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

class FrameLoop : public ::testing::Test {
protected:
    void SetUp() override {
        vantor::testing::UseManualClock(1000, 1);
        WireLibraries();
        auto& slots = vantor::core::Slots();
        slots = vantor::core::LibrarySlotTable{};
        vantor::testing::WrapDisplayEntries(slots);
        vantor::testing::InstallRecordingStandIns(slots);
        // With this flag at 0 a frame stops after the input step, so the drawing tests need it
        // set.
        vantor::core::Frame().displayReady = 1;
    }

    Calls FrameCalls() { return CallsStartingWith("frame."); }
};

TEST_F(FrameLoop, DefaultOrderSwapsBeforeTheCamerasAndPresentsNextFrame) {
    DrawFrame();
    const Calls head = {"frame.InputFrame", "frame.WorldPrePass", "frame.CollisionFrameStart",
                        "frame.SaveSpriteBackdrop", "frame.DrawSprites"};
    const Calls cameras = Join({{"frame.StartCameraLoop(0)"}, kPasses, {"frame.AdvanceCameraLoop(1)"}});
    const Calls tail = {"frame.WorldPostPass", "frame.CollisionFrameEnd"};
    // The swap comes between the sprites and the cameras, so what the cameras draw in this frame
    // is presented by the swap of the next one.
    EXPECT_EQ(FrameCalls(), Join({kUpdates, head, kFirstSwap, cameras, tail}));
    CallLog().clear();
    DrawFrame();
    EXPECT_EQ(FrameCalls(), Join({kUpdates, head, kSwap, cameras, tail}));
}

TEST_F(FrameLoop, SwapAfterCamerasAndSpritesAfterBackdrop) {
    SwapSceneAfterCameras();
    // With the swap moved behind the cameras, the sprites still draw ahead of StartCameraLoop even
    // though this setting is on.
    DrawSpritesAfterBackdrop();
    DrawFrame();
    CallLog().clear();
    DrawFrame();
    const Calls expected = Join({kUpdates,
                                 {"frame.InputFrame", "frame.WorldPrePass", "frame.CollisionFrameStart",
                                  "frame.SaveSpriteBackdrop", "frame.DrawSprites", "frame.StartCameraLoop(0)"},
                                 kPasses,
                                 {"frame.AdvanceCameraLoop(1)"},
                                 kSwap,
                                 {"frame.WorldPostPass", "frame.CollisionFrameEnd"}});
    EXPECT_EQ(FrameCalls(), expected);
}

TEST_F(FrameLoop, SpritesAfterBackdropDrawAfterTheSwap) {
    DrawSpritesAfterBackdrop();
    DrawFrame();
    Calls calls = FrameCalls();
    auto sprites = std::find(calls.begin(), calls.end(), "frame.DrawSprites");
    auto backdrop = std::find(calls.begin(), calls.end(), "frame.DrawSpriteBackdrop");
    ASSERT_NE(sprites, calls.end());
    // A missing backdrop call would give end(), which is not less than the sprite position, so
    // this check also fails when the backdrop is absent.
    EXPECT_LT(backdrop, sprites);
}

TEST_F(FrameLoop, CameraMasksChooseThePassesAndThePresent) {
    // Bit n of the mask lets camera n draw. Mask 5 is binary 101, so of cameras 0, 1 and 2 the
    // first and last draw and passRuns is 2. Camera 0's bit also decides whether the frame
    // presents and runs WorldPrePass: masks 0 and 2 do neither.
    struct Case {
        unsigned mask;
        std::vector<int> cameras;
        int passRuns;
        bool presents;
        Calls cameraCalls;
    };
    // StartCameraLoop logs 1 when camera 0 is masked out. AdvanceCameraLoop logs the mask's answer
    // for the number after the camera just visited: mask 5 gives 0 for camera 1, 1 for camera 2
    // and 0 for number 3.
    const Case cases[] = {
        {0u,
         {0, 1},
         0,
         false,
         {"frame.StartCameraLoop(1)", "frame.AdvanceCameraLoop(0)", "frame.AdvanceCameraLoop(0)"}},
        {2u,
         {0, 1},
         1,
         false,
         {"frame.StartCameraLoop(1)", "frame.AdvanceCameraLoop(1)", "frame.AdvanceCameraLoop(0)"}},
        {5u,
         {0, 1, 2},
         2,
         true,
         {"frame.StartCameraLoop(0)", "frame.AdvanceCameraLoop(0)", "frame.AdvanceCameraLoop(1)",
          "frame.AdvanceCameraLoop(0)"}},
        {0xFFFFFFFFu,
         {0, 1, 2},
         3,
         true,
         {"frame.StartCameraLoop(0)", "frame.AdvanceCameraLoop(1)", "frame.AdvanceCameraLoop(1)",
          "frame.AdvanceCameraLoop(1)"}},
        // Cameras past the mask's 32 bits always draw, up to the last number there is.
        {1u,
         {0, INT_MAX},
         2,
         true,
         {"frame.StartCameraLoop(0)", "frame.AdvanceCameraLoop(0)", "frame.AdvanceCameraLoop(1)"}},
    };
    for (const Case& k : cases) {
        // The test framework runs SetUp once per test, so each case calls it again to rewire and
        // refill the slot table before choosing its cameras and mask.
        SetUp();
        vantor::testing::SetStandInCameras(k.cameras);
        SetCameraMask(k.mask);
        // The first frame can't present because no scene is open yet, so the counts are taken from
        // the second.
        DrawFrame();
        CallLog().clear();
        DrawFrame();
        Calls calls = FrameCalls();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "frame.DrawAllObjects"), k.passRuns) << k.mask;
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "frame.PresentDisplay"), k.presents ? 1 : 0) << k.mask;
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "frame.WorldPrePass"), k.presents ? 1 : 0) << k.mask;
        EXPECT_EQ(
            CallsStartingWith("frame.StartCameraLoop").size() + CallsStartingWith("frame.AdvanceCameraLoop").size(),
            k.cameraCalls.size());
        Calls cameraCalls;
        // Keeps the two kinds of loop call in the order they were made, which the separate counts
        // above can't show.
        for (const auto& c : calls) {
            if (c.find("CameraLoop") != std::string::npos) cameraCalls.push_back(c);
        }
        EXPECT_EQ(cameraCalls, k.cameraCalls) << k.mask;
    }
}

TEST_F(FrameLoop, RenderPassCountRepeatsThePassesPerCamera) {
    vantor::testing::SetStandInCameras({0, 1});
    GetCoreRecord()->renderPassCount = 2;
    DrawFrame();
    Calls calls = FrameCalls();
    // Two cameras times two passes gives four runs.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "frame.StencilPassStart"), 4);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "frame.DrawObjectPass4"), 4);
    // The index is left equal to the count when the last camera's passes end.
    EXPECT_EQ(GetCoreRecord()->renderPassIndex, 2);
}

TEST_F(FrameLoop, CountersAreZeroedBeforeTheCameras) {
    GetCoreRecord()->polygonCounter = 99;
    GetCoreRecord()->drawCounter = 7;
    DrawFrame();
    EXPECT_EQ(GetCoreRecord()->polygonCounter, 0);
    EXPECT_EQ(GetCoreRecord()->drawCounter, 0);
}

TEST_F(FrameLoop, RateSixtyWaitsFifteenMillisecondsAndUpdatesOnce) {
    SetFrameRate(60);
    EXPECT_EQ(vantor::core::Frame().interval, 15u);
    // This first frame sets the time from which the next one waits, so the second takes the full
    // 15 ms.
    DrawFrame();
    uint64_t before = vantor::platform::ClockMilliseconds();
    CallLog().clear();
    DrawFrame();
    EXPECT_EQ(vantor::platform::ClockMilliseconds() - before, 15u);
    EXPECT_TRUE(CallsStartingWith("frame.MusicUpdate").empty());  // no library update inside a limited frame
    CallLog().clear();
    // StepFrame does the library updates that a limited DrawFrame leaves out, and does them once.
    StepFrame();
    EXPECT_EQ(CallsStartingWith("frame.MusicUpdate").size(), 1u);
}

TEST_F(FrameLoop, RateExamples) {
    struct Case {
        int rate;
        uint32_t interval;
        uint32_t gap;
    };
    // The positive rates fit 900 / rate in whole numbers: 60 gives 15, 900 gives 1 and 901 gives
    // 0. A negative rate sets a minimum gap instead of a wait. The cases share state, so -20 after
    // 900 also shows the interval being cleared, and 0 after -20 shows the gap being cleared.
    const Case cases[] = {{60, 15, 0}, {901, 0, 0}, {900, 1, 0}, {-20, 0, 20}, {0, 0, 0}};
    for (const Case& k : cases) {
        SetFrameRate(k.rate);
        EXPECT_EQ(vantor::core::Frame().interval, k.interval) << k.rate;
        EXPECT_EQ(vantor::core::Frame().minimumGap, k.gap) << k.rate;
    }
}

TEST_F(FrameLoop, NegativeRateSkipsFramesWithinTheGap) {
    SetFrameRate(-20);
    DrawFrame();
    CallLog().clear();
    // Ten milliseconds is inside the gap of 20, so the call returns with nothing logged, not even
    // updates or input. Ten more bring the frame back.
    vantor::testing::AdvanceClock(10);
    DrawFrame();
    EXPECT_TRUE(CallLog().empty());
    vantor::testing::AdvanceClock(10);
    DrawFrame();
    EXPECT_FALSE(CallsStartingWith("frame.DrawAllObjects").empty());
    // Rate 0 drops the gap, so a frame straight after the last one is drawn.
    SetFrameRate(0);
    CallLog().clear();
    DrawFrame();
    EXPECT_FALSE(CallsStartingWith("frame.DrawAllObjects").empty());
}

TEST_F(FrameLoop, ManualFramesEndTheOpenSceneWithoutPresentingThenPresent) {
    DrawFrame();  // opens a scene
    SetManualFrames();
    CallLog().clear();
    StepFrame();
    // The scene left open by the automatic frame is closed but not shown; presenting starts with
    // the second manual step.
    EXPECT_TRUE(CallsStartingWith("frame.PresentDisplay").empty());
    EXPECT_EQ(CallsStartingWith("frame.EndDisplayScene").size(), 1u);
    CallLog().clear();
    StepFrame();
    EXPECT_EQ(CallsStartingWith("frame.PresentDisplay").size(), 1u);
}

TEST_F(FrameLoop, NothingIsDrawnBeforeTheDisplayIsReady) {
    vantor::core::Frame().displayReady = 0;
    DrawFrame();
    // Updates and input go on without a display; the world, sprite, camera and swap calls do not
    // run.
    EXPECT_EQ(FrameCalls(), Join({kUpdates, {"frame.InputFrame"}}));
}

TEST_F(FrameLoop, QuitDuringTheRateWaitEndsTheFrame) {
    SetFrameRate(30);
    // Gives the rate limit a last frame time to wait from, so that the next call has a wait for
    // the quit message to cut short.
    DrawFrame();
    uint32_t last = vantor::core::Frame().lastFrameTime;
    PostQuitMessage(0);
    CallLog().clear();
    DrawFrame();
    EXPECT_TRUE(FrameCalls().empty());
    // The abandoned frame logs nothing and leaves the frame time alone, and the quit is still
    // reported by the PumpMessages call below.
    EXPECT_EQ(vantor::core::Frame().lastFrameTime, last);
    EXPECT_EQ(PumpMessages(), 1);
}

TEST_F(FrameLoop, ServiceMessagesDrawsOnlyInAutomaticModeWithADisplay) {
    CallLog().clear();
    // SetUp has set displayReady, but that alone does not make ServiceMessages draw;
    // displayConstructed is needed too.
    ServiceMessages();
    EXPECT_TRUE(CallsStartingWith("frame.DrawAllObjects").empty());
    vantor::core::Frame().displayConstructed = 1;
    ServiceMessages();
    EXPECT_EQ(CallsStartingWith("frame.DrawAllObjects").size(), 1u);
    SetManualFrames();
    CallLog().clear();
    ServiceMessages();
    EXPECT_TRUE(CallsStartingWith("frame.DrawAllObjects").empty());
    // Manual mode stops the drawing but not the library updates.
    EXPECT_EQ(CallsStartingWith("frame.MusicUpdate").size(), 1u);
}

TEST_F(FrameLoop, MissingLibrariesAreSkipped) {
    // Each entry is now null, so a frame has to test a slot before calling through it. Two frames
    // are drawn to cover both the first swap and the later kind.
    vantor::core::Slots() = vantor::core::LibrarySlotTable{};
    DrawFrame();
    DrawFrame();
    EXPECT_TRUE(CallLog().empty());
}

}  // namespace
