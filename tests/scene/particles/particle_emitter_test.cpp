// Point-sprite emitters: the simulation after given steps under a fixed seed, counts, bursts,
// batches through the vertex buffer, the setting commands and their error numbers.
#include <cmath>
#include <functional>
#include <vector>

#include "platform/testing/clock.h"
#include "runtime/core/camera_links.h"
#include "tests/scene/particle_test_support.h"

namespace scene_test {
namespace {

using namespace vantor::particles;

// These tests mostly read the records rather than pixels, so a step neither clears the frame nor
// places a camera.
class EmitterTest : public ParticleTest {
protected:
    // Frames of the particle pass alone.
    void Steps(int n) {
        for (int i = 0; i < n; ++i) {
            // The pass issues draw calls, which Direct3D 9 accepts only between BeginScene and
            // EndScene.
            Device()->BeginScene();
            UpdateParticles();
            Device()->EndScene();
        }
    }
};

// The draws a new particle takes from the generator, in order, as its start velocity.
D3DXVECTOR3 NextLaunch(float speedFactor) {
    // Each draw is its own statement because C++ leaves the order of calls within one expression
    // open, and the order decides which number becomes which angle.
    const float r = vantor::support::DrawRandom() / 32767.0f;
    const float r2 = vantor::support::DrawRandom() / 32767.0f;
    const float r3 = vantor::support::DrawRandom() / 32767.0f;
    // For r from 0 to 1, theta covers a full turn and phi leans at most 45 degrees from the
    // vertical. With r = 0.25 and r2 = 1 the sideways velocity is about 0 in x and 1.77 in z; the
    // speed factor scales only y.
    const float theta = r * 2 * 3.14159265f, phi = r2 * 3.14159265f / 4;
    return {std::cos(theta) * std::sin(phi) * 2.5f, std::cos(phi) * r3 * speedFactor,
            std::sin(theta) * std::sin(phi) * 2.5f};
}

TEST_F(EmitterTest, ParticlesFollowTheirPathsUnderAFixedSeed) {
    CreateParticles(1, 0, 100, 1.0f);
    SetParticleEmitterPosition(1, 1, 2, 3);
    SetParticleColor(1, 255, 128, 0);
    ASSERT_EQ(errorWord, 0);
    SeedRandom(11);
    Steps(3);
    // Four births per step, each at the head of the live list: the first four are now last.
    SeedRandom(11);
    std::vector<D3DXVECTOR3> launches;
    // The same seed replays the sequence the first step used, so these are the launches of its
    // four births. The 4 must match the speed factor a new system starts with.
    for (int i = 0; i < 4; ++i) launches.push_back(NextLaunch(4.0f));
    const ParticleRecord& r = Record(1);
    EXPECT_EQ(r.liveCount, 12);
    EXPECT_EQ(ListLength(r.live), 12);
    const float step = 0.00003f + 0.005f;
    // The time is added up step by step, as the simulation does it, so float rounding agrees with
    // the record.
    const float time = step + step + step;
    EXPECT_FLOAT_EQ(r.time, time);
    const PointParticle* p = r.live;
    // Skips the eight particles of the second and third steps. The loop below then counts i down,
    // because within a step the last birth also stands nearest the head.
    for (int i = 0; i < 8; ++i) p = p->next;
    for (int i = 3; i >= 0; --i, p = p->next) {
        // A particle is born at the time its step has reached, so the first four have aged two
        // steps out of three, about 0.01006.
        const float age = time - step;
        const D3DXVECTOR3& v = launches[static_cast<size_t>(i)];
        EXPECT_NEAR(p->position.x, 1 + v.x * age, 1e-5);
        EXPECT_NEAR(p->position.y, 2 + v.y * age - 10 * age * age / 2, 1e-5);
        EXPECT_NEAR(p->position.z, 3 + v.z * age, 1e-5);
        EXPECT_NEAR(p->velocity.y, v.y - 10 * age, 1e-5);
        // Two steps of fading at 0.005 x 0.25 each leave 0.9975.
        EXPECT_NEAR(p->fade, 1 - 2 * 0.005f * 0.25f, 1e-6);
        EXPECT_EQ(p->spark, 0);
    }
    // The newest particle's trail heads the last batch written, in the system colour.
    ParticleRecord& w = Record(1);
    void* bytes = nullptr;
    // batchStart counts vertices while Lock takes a byte offset, hence the multiplication. The
    // vertex is copied out before Unlock, after which the pointer is no longer valid.
    ASSERT_EQ(w.vertices->Lock(static_cast<UINT>(w.batchStart * sizeof(PointVertex)), sizeof(PointVertex), &bytes,
                               D3DLOCK_READONLY),
              D3D_OK);
    const PointVertex first = *static_cast<PointVertex*>(bytes);
    w.vertices->Unlock();
    EXPECT_FLOAT_EQ(first.x, w.live->position.x);
    EXPECT_FLOAT_EQ(first.y, w.live->position.y);
    EXPECT_EQ(first.colour, 0xFFFF8000u);
}

TEST_F(EmitterTest, CountsGrowByTheRateUpToTheMaximumAndFadeOut) {
    CreateParticles(1, 0, 100, 1.0f);
    // Without gravity no particle falls to the floor and bursts, so births and fading alone set
    // the count.
    SetParticleGravity(1, 0);
    // The steps add up over the rows: 1, 100, 512 and 600. Four births a step reach 2048 at step
    // 512, and 88 further steps add none. By step 600 the oldest particle still has a quarter of
    // its fade left.
    const struct { int steps, live; } cases[] = {{1, 4}, {99, 400}, {412, 2048}, {88, 2048}};
    for (const auto& c : cases) {
        Steps(c.steps);
        EXPECT_EQ(Record(1).liveCount, c.live) << "after " << c.steps << " more steps";
    }
    // With no new births the rest fade out within 1 / (0.005 x 0.25) = 800 steps of birth.
    SetParticleEmissionRate(1, 0);
    Steps(800);
    EXPECT_EQ(Record(1).liveCount, 0);
    EXPECT_EQ(ListLength(Record(1).live), 0);
    EXPECT_EQ(ListLength(Record(1).free), 2048);  // kept for reuse
}

TEST_F(EmitterTest, AParticleAtTheFloorBurstsIntoFourSparksThatDoNotBurst) {
    CreateParticles(1, 0, 100, 1.0f);
    SetParticleColor(1, 255, 0, 0);
    // One birth in one step, then none, leaves a single particle to follow down to the floor.
    SetParticleEmissionRate(1, 1);
    Steps(1);
    SetParticleEmissionRate(1, 0);
    SetParticleColor(1, 0, 0, 255);  // the particle keeps red; the sparks fade to blue
    // The limit ends the loop if the particle never bursts; the assertions after it then fail
    // instead of the test hanging.
    int steps = 0;
    while (Record(1).liveCount == 1 && steps < 1000) Steps(1), ++steps;
    const ParticleRecord& r = Record(1);
    // Sparks stand in the live list but are not part of liveCount, so the count is 0 while the
    // list holds four.
    ASSERT_EQ(r.liveCount, 0);
    ASSERT_EQ(ListLength(r.live), 4);
    for (const PointParticle* s = r.live; s; s = s->next) {
        EXPECT_EQ(s->spark, 1);
        EXPECT_EQ(s->startPosition.y, 0.0f);
        EXPECT_GE(s->startVelocity.y, 0.0f);
        EXPECT_FLOAT_EQ(s->colour.r, 1.0f);
        EXPECT_FLOAT_EQ(s->fadeColour.b, 1.0f);
    }
    Steps(1000);
    EXPECT_EQ(ListLength(r.live), 0);
    // The burst particle and its four sparks all come back to the free list.
    EXPECT_EQ(ListLength(r.free), 5);
}

TEST_F(EmitterTest, JitterMovesEachAxisByTheValueOverAThousand) {
    CreateParticles(1, 0, 100, 1.0f);
    SetParticleEmissionRate(1, 1);
    SetParticleGravity(1, 0);
    // A speed factor of 0 takes away the upward launch, and with gravity off as well nothing but
    // jitter moves y. The floor is switched off because jitter can push a particle down half a
    // unit, which could otherwise end in a burst.
    SetParticleSpeedFactor(1, 0);
    SetParticleJitter(1, 500);
    SetParticleFloorBounce(1, 0);
    Steps(2);
    // The head was born in the second step and has not moved yet; the one after it has moved once,
    // so it carries one jitter.
    const PointParticle& p = *Record(1).live->next;
    const D3DXVECTOR3 path = p.startPosition + p.startVelocity * (Record(1).time - p.birthTime);
    // Jitter may go either way on each axis, so only the size of the offset from the smooth path
    // is checked: 500 / 1000 = 0.5.
    for (float d : {p.position.x - path.x, p.position.y - path.y, p.position.z - path.z})
        EXPECT_NEAR(std::fabs(d), 0.5f, 1e-5);
}

TEST_F(EmitterTest, AHiddenSystemIsNeitherAdvancedNorDrawn) {
    CreateParticles(1, 0, 100, 1.0f);
    Steps(2);
    HideParticles(1);
    const float time = Record(1).time;
    vantor::testing::ResetDrawCallCount();
    Steps(5);
    EXPECT_EQ(Record(1).time, time);
    // Two steps of four births before hiding give 8. Showing the system again continues from
    // there, so the next step gives 12 and does not make up for the hidden ones.
    EXPECT_EQ(Record(1).liveCount, 8);
    EXPECT_EQ(vantor::testing::DrawCallCount(), 0);
    ShowParticles(1);
    Steps(1);
    EXPECT_EQ(Record(1).liveCount, 12);
}

TEST_F(EmitterTest, TrailsAndColourBytes) {
    // The input is the squared speed. Each whole unit of speed up to 3 adds a point, then each
    // half unit: 9 is speed 3 with 5 points, 12.25 is 3.5 with 6. The count stays within 2 to 8.
    const struct {
        float squaredSpeed;
        int points;
    } trails[] = {{0, 2}, {0.99f, 2}, {1, 3}, {3.9f, 3}, {4, 4}, {9, 5}, {12.25f, 6}, {16, 7}, {20.25f, 8}, {1e6f, 8}};
    for (const auto& t : trails) EXPECT_EQ(TrailPoints(t.squaredSpeed), t.points) << t.squaredSpeed;
    // Channels are clamped to 0 to 1 and rounded to the nearest byte: 0.5 x 255 = 127.5 becomes
    // 128, and 0.499 x 255 = 127.2 becomes 127.
    const struct {
        float channel;
        DWORD byte;
    } bytes[] = {{-0.5f, 0}, {0, 0}, {0.5f, 128}, {0.499f, 127}, {0.999f, 255}, {1, 255}, {3, 255}};
    for (const auto& b : bytes) EXPECT_EQ(ChannelByte(b.channel), b.byte) << b.channel;
}

// The batch start runs over whole batches of the buffer and never past its end.
TEST_F(EmitterTest, BatchesWrapBeforeTheyWouldPassTheBufferEnd) {
    // The first advance of a new emitter lands on 0. With batches of 3 in 10 vertices, the start
    // after 6 would be 9, whose batch would end at 12, so it goes back to 0. With 4 in 20, a batch
    // from 16 ends exactly at 20 and still fits.
    const struct {
        int batch, capacity;
        std::vector<uint64_t> starts;
    } cases[] = {{4, 20, {0, 4, 8, 12, 16, 0, 4}}, {3, 10, {0, 3, 6, 0, 3}}, {7, 7, {0, 0, 0}}};
    for (const auto& c : cases) {
        ASSERT_EQ(MakeParticleEmitter(1, c.batch, c.capacity, 1.0f, 0), 1);
        // Each case replaces emitter 1, so its record is looked up again rather than kept from the
        // case before.
        ParticleRecord& r = Record(1);
        for (uint64_t start : c.starts) {
            r.AdvanceBatch();
            EXPECT_EQ(r.batchStart, start) << c.batch << " of " << c.capacity;
        }
    }
    // Many batches a frame through a buffer that is not a whole number of them.
    ASSERT_EQ(MakeParticleEmitter(1, 3, 10, 1.0f, 0), 1);
    // Fifty births a step, each with at least two trail points, fill batches of 3 many times in
    // one frame.
    SetParticleEmissionRate(1, 50);
    vantor::testing::ResetDrawCallCount();
    Steps(3);
    EXPECT_GT(vantor::testing::DrawCallCount(), 20);
    EXPECT_LE(Record(1).batchStart + Record(1).batchSize, Record(1).capacity);
    EXPECT_EQ(errorWord, 0);
}

TEST_F(EmitterTest, SettingsKeepWhatTheCommandsSay) {
    CreateParticles(1, 0, 100, 0.5f);
    const ParticleRecord& r = Record(1);
    // The buffer holds five batches of the requested count.
    EXPECT_EQ(r.capacity, 500u);
    EXPECT_EQ(r.batchSize, 100u);
    EXPECT_FLOAT_EQ(r.transform.scale.x, 0.5f);
    SetParticleEmitterPosition(1, 1, 2, 3);
    // The emitter position is kept in the system's own unscaled space: 1, 2, 3 divided by the
    // scale 0.5 gives 2, 4, 6.
    EXPECT_EQ(r.emitterPosition, D3DXVECTOR3(2, 4, 6));
    EnableParticleBlendAlpha(1, 3, 50);
    EnableParticleBlend(1, 1);
    EXPECT_EQ(r.alpha, 50.0f);
    EXPECT_EQ(r.blendMode, 1);
    // An alpha of 150 is refused as a whole: neither the alpha nor mode 2 is taken, and no error
    // number is set, as the check of the error word further down shows.
    EnableParticleBlendAlpha(1, 2, 150);
    EXPECT_EQ(r.alpha, 50.0f);
    EXPECT_EQ(r.blendMode, 1);
    DisableParticleBlend(1);
    // -1 marks a system without an alpha of its own; 0 could not, since it is a valid percentage.
    EXPECT_EQ(r.alpha, -1.0f);
    EXPECT_EQ(r.blend, 0);
    SetParticleColorPercent(1, 50, 100, 0);
    EXPECT_EQ(r.colour, D3DXCOLOR(0.5f, 1, 0, 1));
    PositionParticles(1, 4, 5, 6);
    EXPECT_EQ(GetParticlePositionY(1), 5.0f);
    CreateVector3(3);
    CopyParticlePositionToVector(1, 3);
    RotateParticlesFromVector(1, 3);
    EXPECT_FLOAT_EQ(r.transform.angles.z, 6.0f);
    // The vector is zeroed first, so the 4 read back can only come from the angles and not from
    // the earlier position.
    SetVector3(3, 0, 0, 0);
    CopyParticleAnglesToVector(1, 3);
    EXPECT_FLOAT_EQ(GetVector3(3).x, 4.0f);
    EXPECT_EQ(errorWord, 0);
    // A replacing emitter takes the number over with its own settings.
    EXPECT_EQ(MakeParticleEmitter(1, 8, 16, 2.0f, 0), 1);
    // The record is looked up again because r refers to the emitter that was just replaced.
    EXPECT_EQ(Record(1).capacity, 16u);
    EXPECT_EQ(Record(1).alpha, -1.0f);
    EXPECT_EQ(ParticlesExist(1), 1);
}

// What the published camera links were asked to place, one row a call.
std::vector<std::vector<float>> placements;

TEST_F(EmitterTest, NewSystemsPlaceTheCameraThroughThePublishedLinks) {
    CreateParticles(1, 0, 10, 2.0f);  // nothing published: no camera to place
    vantor::core::CameraLinks links;
    links.autoPlaceCamera = [](float x, float y, float z, float size) { placements.push_back({x, y, z, size}); };
    vantor::core::PublishCameraLinks(links);
    CreateParticles(2, 0, 10, 4.0f);
    CreateSnowstormFalling(3, 0, 10, 1, 40, 6, 20, 80, 1);
    // The links are shared by the whole process, so they are emptied again, or later tests would
    // go on adding rows to placements.
    vantor::core::PublishCameraLinks({});
    EXPECT_EQ(placements, (std::vector<std::vector<float>>{{0, 0, 0, 4}, {0, 0, 0, 26}}));
    EXPECT_EQ(errorWord, 0);
}

TEST_F(EmitterTest, ErrorNumbers) {
    CreateParticles(1, 0, 10, 1.0f);
    // Vector 5 exists and vector 6 does not, which the vector rows below depend on.
    CreateVector3(5);
    // An error of 0 means the command fails silently or succeeds. The same bad number can give
    // different errors: 22000001 is 7102 for the time command and 7104 for gravity. In the last
    // row, five vertices for each of 1000000000 particles pass 4 GB even at one byte each.
    const struct {
        const char* what;
        std::function<void()> command;
        int error;
    } cases[] = {
        {"create on a number in use", [] { CreateParticles(1, 0, 10, 1.0f); }, 7101},
        {"snowstorm on a number in use", [] { CreateSnowstormFalling(1, 0, 1, 0, 0, 0, 1, 1, 1); }, 7101},
        {"create outside the range", [] { CreateParticles(0, 0, 10, 1.0f); }, 7104},
        {"delete a missing system", [] { DeleteParticles(2); }, 7102},
        {"remove a missing system", [] { RemoveParticles(2); }, 0},
        {"time of a number past the range", [] { SetParticleTime(22000001, 1); }, 7102},
        {"colour outside the range", [] { SetParticleColor(0, 1, 2, 3); }, 7104},
        {"colour of a missing system", [] { SetParticleColor(2, 1, 2, 3); }, 7102},
        {"colour percent of a missing system", [] { SetParticleColorPercent(2, 1, 2, 3); }, 0},
        {"gravity past the range", [] { SetParticleGravity(22000001, 1); }, 7104},
        {"fade of a missing system", [] { SetParticleFade(2, 50); }, 7102},
        {"jitter outside the range", [] { SetParticleJitter(-1, 5); }, 7104},
        {"rotate outside the range", [] { RotateParticles(0, 1, 2, 3); }, 7104},
        {"position a missing system", [] { PositionParticles(2, 1, 2, 3); }, 7102},
        {"position from a missing vector", [] { PositionParticlesFromVector(1, 6); }, 7801},
        {"angles to a missing vector", [] { CopyParticleAnglesToVector(1, 6); }, 7801},
        {"position to a vector", [] { CopyParticlePositionToVector(1, 5); }, 0},
        {"getter of a missing system", [] { EXPECT_EQ(GetParticlePositionX(2), 0.0f); }, 7102},
        {"hide a missing system", [] { HideParticles(2); }, 7102},
        {"batch of none", [] { EXPECT_EQ(MakeParticleEmitter(2, 0, 10, 1.0f, 0), 0); }, 7105},
        {"batch past the capacity", [] { EXPECT_EQ(MakeParticleEmitter(2, 11, 10, 1.0f, 0), 0); }, 7105},
        {"negative batch", [] { EXPECT_EQ(MakeParticleEmitter(2, -1, 10, 1.0f, 0), 0); }, 7105},
        {"count of none", [] { CreateParticles(3, 0, 0, 1.0f); }, 7105},
        {"count whose buffer passes 4 GB", [] { CreateParticles(4, 0, 1000000000, 1.0f); }, 7105},
    };
    for (const auto& c : cases) {
        // The word is cleared before each row, so an error left by the row before cannot pass for
        // this one's.
        errorWord = 0;
        c.command();
        EXPECT_EQ(errorWord, c.error) << c.what;
    }
    // The refused creations must not leave a half-made system under their numbers.
    for (int n : {2, 3, 4}) EXPECT_EQ(ParticlesExist(n), 0);
}

TEST_F(EmitterTest, TimerRunsOnThePlatformClock) {
    // The manual clock counts milliseconds and the timer answers in seconds: command 0 sets the
    // base at 10 s, command 5 gives the time since the base and command 4 the clock itself.
    vantor::testing::UseManualClock(10000);
    EXPECT_EQ(ParticleTimer(0), 0.0f);
    vantor::testing::AdvanceClock(1500);
    EXPECT_FLOAT_EQ(ParticleTimer(5), 1.5f);
    EXPECT_FLOAT_EQ(ParticleTimer(4), 11.5f);
    EXPECT_EQ(ParticleTimer(2), 0.0f);  // stop
    vantor::testing::AdvanceClock(1000);
    EXPECT_FLOAT_EQ(ParticleTimer(5), 1.5f);
    EXPECT_EQ(ParticleTimer(3), 0.0f);  // a stopped timer moves on by 0.1 s
    EXPECT_FLOAT_EQ(ParticleTimer(5), 1.6f);
    // Stopping holds back the elapsed time alone; the absolute time follows the clock to 12.5.
    EXPECT_FLOAT_EQ(ParticleTimer(4), 12.5f);
    EXPECT_EQ(ParticleTimer(1), 0.0f);  // start: the base skips the stopped time
    EXPECT_FLOAT_EQ(ParticleTimer(5), 1.6f);
    // Command 6 gives the time since its own last call, so this first call just sets the mark and
    // its result is not used.
    ParticleTimer(6);
    vantor::testing::AdvanceClock(250);
    EXPECT_FLOAT_EQ(ParticleTimer(6), 0.25f);
    EXPECT_EQ(ParticleTimer(7), -1.0f);
    EXPECT_EQ(ParticleTimer(-1), -1.0f);
    // The clock is shared beyond this test, so the real one is put back for those that follow.
    vantor::testing::UseRealClock();
}

}  // namespace
}  // namespace scene_test
