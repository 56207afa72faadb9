// Particle systems in the started engine: drawn by the frame loop with a texture from the
// image library that outlives its image, and gone after a device refresh round.
#include <gtest/gtest.h>

#include "media2d/image/image_commands.h"
#include "platform/d3d9/device_hooks.h"
#include "runtime/core/core_commands.h"
#include "runtime/core/errors.h"
#include "runtime/core/frame.h"
#include "runtime/display/display_library.h"
#include "scene/particles/particle_commands.h"
#include "scene/particles/particle_library.h"
#include "tests/support/engine_fixture.h"

namespace scene_test {
namespace {

TEST(ParticleEngine, TheFrameDrawsASystemWhoseImageWasDeletedThenARefreshEmptiesTheStore) {
    ASSERT_EQ(vantor::testing::StartHeadlessEngine(), 0);
    SetManualFrames();
    *vantor::core::RuntimeErrorWordAddress() = 0;
    ASSERT_NE(CreateImage(3, 16, 16), nullptr);
    LockImage(3);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) WriteImagePixel(3, y, x, 255, 255, 0, 0);
    UnlockImage(3);
    // The camera places itself over the new system, looking at its origin.
    CreateParticles(1, 3, 16, 20.0f);
    SetParticleEmissionRate(1, 0);
    SetParticleGravity(1, 0);
    DisableParticleBlend(1);
    vantor::particles::ParticleRecord& r = *vantor::particles::FindParticleRecord(1);
    auto* still = new vantor::particles::PointParticle;
    still->colour = still->fadeColour = D3DXCOLOR(1, 1, 1, 1);
    still->fade = 1;
    r.live = still;
    r.liveCount = 1;
    DeleteImage(3);
    DrawFrame();
    const vantor::testing::FramePixels frame = vantor::testing::ReadBackBuffer();
    ASSERT_GT(frame.width, 0);
    const uint32_t centre = frame.At(frame.width / 2, frame.height / 2);
    EXPECT_EQ(centre & 0xFFFFFFu, 0xFF0000u) << std::hex << centre;
    EXPECT_GT(r.time, 0.0f);
    EXPECT_EQ(*vantor::core::RuntimeErrorWordAddress(), 0);
    vantor::display::ChangeDisplayMode(800, 600, 32);
    EXPECT_EQ(ParticlesExist(1), 0);
    CreateParticles(1, 0, 16, 1.0f);
    EXPECT_EQ(ParticlesExist(1), 1);
    DrawFrame();
    EXPECT_EQ(*vantor::core::RuntimeErrorWordAddress(), 0);
}

}  // namespace
}  // namespace scene_test
