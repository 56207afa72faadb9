// Snowstorms: flakes born at the top (or bottom) of their box within its width and depth,
// moving by their velocity, replaced when they leave, and the emission accumulator.
#include <cmath>

#include "tests/scene/particle_test_support.h"

namespace scene_test {
namespace {

using namespace vantor::particles;

using SnowstormTest = ParticleTest;

// Every flake in use lies within the box it was born in, grown by its drift so far.
void ExpectInBox(const CSnowstorm& s, float seconds) {
    for (int i = 0; i < s.Count(); ++i) {
        const SnowParticle& p = s.Particles()[i];
        if (s.Rising()) {
            EXPECT_GE(p.position.y, -s.HalfHeight() - 1e-4f);
            EXPECT_LT(p.position.y, s.HalfHeight());
        } else {
            // A falling flake leaves at a fixed -5, not at -HalfHeight(), so with a half height of
            // 4 it crosses 9 units. A rising one crosses 8, from -4 to 4.
            EXPECT_GT(p.position.y, -5.0f);
            EXPECT_LE(p.position.y, s.HalfHeight() + 1e-4f);
        }
        // Flakes drift sideways at up to 1.2 units a second, so a half width of 10 allows 10 + 1.2
        // * 6 = 17.2 after 6 s, plus rounding.
        EXPECT_LE(std::fabs(p.position.x), s.HalfWidth() + 1.2f * seconds + 1e-3f) << i;
        EXPECT_LE(std::fabs(p.position.z), s.HalfDepth() + 1.2f * seconds + 1e-3f) << i;
        EXPECT_FLOAT_EQ(p.size, 0.08f);
    }
}

TEST_F(SnowstormTest, FlakesStayInTheirBoxAndAreReplacedWhenTheyLeave) {
    for (bool rising : {false, true}) {
        // Seeding inside the loop gives both directions the same repeatable run of random numbers.
        SeedRandom(3);
        if (rising) CreateSnowstormRising(1, 0, 300, 5, 10, 20, 20, 8, 30);
        else CreateSnowstormFalling(1, 0, 300, 5, 10, 20, 20, 8, 30);
        ASSERT_EQ(errorWord, 0);
        ParticleRecord& r = Record(1);
        ASSERT_TRUE(r.snowstorm);
        CSnowstorm& s = *r.snowstorm;
        EXPECT_EQ(r.snowstormFlag, 1);
        EXPECT_EQ(r.emissionRate, 4000);
        EXPECT_EQ(r.alpha, 0.0f);
        EXPECT_EQ(s.Maximum(), 300);
        EXPECT_FLOAT_EQ(s.HalfHeight(), 4);
        EXPECT_FLOAT_EQ(r.transform.position.y, 8);  // y - height / 4
        EXPECT_FLOAT_EQ(r.transform.scale.x, 1);
        // After the pre-run (300 updates of 0.1 s) every slot holds a flake.
        EXPECT_EQ(s.Count(), 300);
        // A flake lives at most 9 units / 1.5 per second = 6 s.
        ExpectInBox(s, 6);
        // 20 s of updates is more than three of the longest lifetimes, so each flake of the
        // pre-run has been replaced. A step of 0.1 s at 4000 a second asks for 400 flakes, more
        // than the 300 slots, so the count stays full only if freed slots are refilled within the
        // same update.
        for (int i = 0; i < 200; ++i) s.Update(0.1f, 4000);
        EXPECT_EQ(s.Count(), 300);
        ExpectInBox(s, 6);
        DeleteParticles(1);
        EXPECT_EQ(errorWord, 0);
    }
}

TEST_F(SnowstormTest, ALeavingFlakeTakesTheLastSlotWhichMovesInTheSameUpdate) {
    CSnowstorm s(3, 0, 0, 0, 4, 10, 15, false);
    ASSERT_TRUE(s.Allocate());
    // Emit returns the number it had no room for: 5 asked, 3 slots, 2 left over.
    EXPECT_EQ(s.Emit(5), 2);
    ASSERT_EQ(s.Count(), 3);
    for (int i = 0; i < 3; ++i) {
        const SnowParticle& p = s.Particles()[i];
        EXPECT_EQ(p.position.y, 4.0f);
        EXPECT_LE(std::fabs(p.position.x), 10.0f);
        EXPECT_LE(std::fabs(p.position.z), 15.0f);
        EXPECT_LE(std::fabs(p.velocity.x), 1.2f);
        EXPECT_LE(p.velocity.y, -1.5f);
        EXPECT_GE(p.velocity.y, -4.5f);
    }
    // One step takes this flake to -4.9 - 3 * 0.1 = -5.2, past the floor at -5. The other two
    // start at 4 and stay inside.
    s.Particles()[0].position.y = -4.9f;
    s.Particles()[0].velocity.y = -3;
    // Copied by value, because the update reuses the slots.
    const SnowParticle last = s.Particles()[2];
    s.Update(0.1f, 0);
    ASSERT_EQ(s.Count(), 2);
    // The flake moved into slot 0 must still take its own step. A loop that went on to slot 1
    // after the swap would leave it at 4.
    EXPECT_FLOAT_EQ(s.Particles()[0].position.y, last.position.y + last.velocity.y * 0.1f);
    EXPECT_EQ(s.Accumulator(), 0.0f);  // rate 0 emits nothing and resets it
    s.Update(0.1f, 10);                // 0.1 s at 10 a second: one flake
    EXPECT_EQ(s.Count(), 3);
    EXPECT_NEAR(s.Accumulator(), 0.0f, 1e-6);
    // Half of the 0.1 s a flake takes at this rate, so nothing is born and the 0.05 s is carried
    // over.
    s.Update(0.05f, 10);
    EXPECT_EQ(s.Count(), 3);
    EXPECT_NEAR(s.Accumulator(), 0.05f, 1e-6);
}

TEST_F(SnowstormTest, ARisingFlakeLeavesAtTheTopOfTheBox) {
    CSnowstorm s(1, 0, 0, 0, 4, 10, 15, true);
    ASSERT_TRUE(s.Allocate());
    s.Emit(1);
    EXPECT_EQ(s.Particles()[0].position.y, -4.0f);
    EXPECT_GE(s.Particles()[0].velocity.y, 1.5f);
    // 3.95 + 1 * 0.1 = 4.05, just over the top at 4.
    s.Particles()[0].position.y = 3.95f;
    s.Particles()[0].velocity.y = 1;
    s.Update(0.1f, 0);
    EXPECT_EQ(s.Count(), 0);
}

TEST_F(SnowstormTest, WithNoSlotsNoFlakeIsEverMade) {
    CreateSnowstormFalling(1, 0, 0, 0, 0, 0, 10, 10, 10);
    CSnowstorm& s = *Record(1).snowstorm;
    EXPECT_EQ(s.Maximum(), 0);
    // With no slots the whole request comes back.
    EXPECT_EQ(s.Emit(7), 7);
    for (int i = 0; i < 10; ++i) {
        Device()->BeginScene();
        UpdateParticles();
        Device()->EndScene();
    }
    EXPECT_EQ(s.Count(), 0);
}

TEST_F(SnowstormTest, ThePassMovesFlakesByItsFrameStepAndCountsTheirPolygons) {
    CreateSnowstormFalling(1, 0, 50, 0, 0, 0, 10, 10, 10);
    CSnowstorm& s = *Record(1).snowstorm;
    ASSERT_EQ(s.Count(), 50);
    const SnowParticle before = s.Particles()[0];
    // Cleared so that only this pass is counted: two polygons for each of the 50 flakes.
    core->polygonCounter = 0;
    Device()->BeginScene();
    UpdateParticles();
    Device()->EndScene();
    EXPECT_EQ(core->polygonCounter, 100);
    if (s.Particles()[0].position.y > -5) {
        EXPECT_FLOAT_EQ(s.Particles()[0].position.y, before.position.y + before.velocity.y * 0.005f);
    }
}

}  // namespace
}  // namespace scene_test
