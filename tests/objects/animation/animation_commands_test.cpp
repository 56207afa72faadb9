// The animation commands in the started engine: play, loop and stop ranges advanced by the
// render update, speed, blends to a frame, appended animation, and detail meshes from another
// object.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "levels/zip/pk3.h"
#include "objects/animation/animation_limits.h"
#include "objects/animation/vertex_animation.h"
#include "objects/model/frames.h"
#include "objects/object/object_commands.h"
#include "objects/render/render_manager.h"
#include "tests/objects/object/object_test_support.h"
#include "tests/support/test_folder.h"

namespace object_test {
namespace {

namespace animation = vantor::objects::animation;
namespace render = vantor::objects::render;

// A cube with a set of the given length whose one track moves the root along x, one unit a
// frame.
model::ObjectRecord* AnimatedCube(int object, int length) {
    if (!MakeCube(object, 2)) return nullptr;
    model::ObjectRecord* r = Record(object);
    r->animation = new model::AnimationSet;
    r->animation->length = length;
    auto* track = new model::AnimationRecord;
    track->name = r->root->name;
    track->target = r->root;
    track->positionKeys.resize(2);
    track->positionKeys[1].time = DWORD(length);
    track->positionKeys[1].value = {float(length), 0, 0};
    r->animation->firstTrack = track;
    model::PrepareObjectAnimation(r);
    return r;
}

void Advance(int frames) {
    for (int i = 0; i < frames; ++i) render::AdvanceObjectAnimations();
}

TEST_F(ObjectTest, PlayingRunsToTheEndAndStopsOrLoops) {
    const struct {
        bool loop;
        int speed, frames;
        float frame;
        int playing;
    } cases[] = {
        {false, 100, 9, 9, 1}, {false, 100, 10, 10, 0}, {false, 100, 14, 10, 0}, {true, 100, 10, 0, 1},
        {true, 100, 13, 3, 1}, {false, 50, 4, 2, 1},    {true, 250, 4, 0, 1},  // 2.5, 5, 7.5, then 10: back to the
                                                                               // start
    };
    for (const auto& c : cases) {
        ASSERT_NE(AnimatedCube(1, 10), nullptr);
        if (c.loop) LoopObject(1);
        else PlayObject(1);
        SetObjectSpeed(1, c.speed);
        Advance(c.frames);
        EXPECT_FLOAT_EQ(ObjectFrame(1), c.frame) << c.loop << " " << c.speed << " " << c.frames;
        EXPECT_EQ(ObjectPlaying(1), c.playing);
        EXPECT_EQ(ObjectLooping(1), c.loop ? 1 : 0);
        DeleteObject(1);
    }
    EXPECT_EQ(Error(), 0);
}

TEST_F(ObjectTest, RangesAndStopFollowTheirRules) {
    model::ObjectRecord* r = AnimatedCube(1, 24);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(TotalObjectFrames(1), 24);
    r->endFrame = 5;
    PlayObject(1, 10);  // past the end: the end becomes the total
    EXPECT_FLOAT_EQ(r->endFrame, 24);
    EXPECT_FLOAT_EQ(ObjectFrame(1), 10);
    PlayObject(1, 2, 6);
    Advance(4);
    EXPECT_EQ(ObjectPlaying(1), 0);
    EXPECT_FLOAT_EQ(ObjectFrame(1), 6);
    r->currentFrame = 0;
    LoopObject(1, 20, 10);
    EXPECT_FLOAT_EQ(ObjectFrame(1), 20);
    EXPECT_FLOAT_EQ(r->startFrame, 20);
    LoopObject(1, 3);
    StopObject(1);
    Advance(3);
    EXPECT_FLOAT_EQ(ObjectFrame(1), 20);  // stopping leaves the frame where it is
    EXPECT_EQ(ObjectLooping(1), 0);
    r->totalFrames = 24.9f;
    EXPECT_EQ(TotalObjectFrames(1), 24);
    SetObjectSpeed(1, 50);
    EXPECT_GE(ObjectSpeed(1), 50.0f);
    EXPECT_NEAR(ObjectSpeed(1), 50.0f, 1e-4f);
    SetObjectInterpolation(1, 25);
    EXPECT_GE(ObjectInterpolation(1), 25.0f);
    // Checks: a missing object stores 7008 and the queries answer 0.
    PlayObject(9);
    EXPECT_EQ(Error(), model::kErrorObjectMissing);
    EXPECT_EQ(ObjectPlaying(9), 0);
    EXPECT_FLOAT_EQ(ObjectSpeed(9), 0);
}

TEST_F(ObjectTest, AnyInterpolationStepReachesTheFrame) {
    // A step of 0 or below would never move; one past 100 % would overshoot: (0, 1] it is.
    for (int percent : {0, -50, 250}) {
        SCOPED_TRACE(percent);
        model::ObjectRecord* r = AnimatedCube(1, 40);
        ASSERT_NE(r, nullptr);
        SetObjectInterpolation(1, percent);
        EXPECT_GT(r->interpolationStep, 0.0f);
        EXPECT_LE(r->interpolationStep, 1.0f);
        SetObjectFrame(1, 10.0f);
        Advance(200);
        EXPECT_EQ(r->interpolating, 0);
        EXPECT_FLOAT_EQ(ObjectFrame(1), 10);
        DeleteObject(1);
    }
}

// sydney.md2 (assimp-testmodels) has 198 poses. The last frame shows the last pose, and a play
// that stops shows the frame it stopped on: the vertices are those of that pose.
TEST_F(ObjectTest, AMorphShowsItsLastPoseAndThePoseAPlayStopsOn) {
    const std::string file = "/usr/share/assimp/models/MD2/sydney.md2";
    if (!std::filesystem::exists(file)) GTEST_SKIP() << "assimp-testmodels not installed";
    LoadObject(file.c_str(), 1);
    ASSERT_EQ(Error(), 0);
    model::ObjectRecord* r = Record(1);
    ASSERT_NE(r, nullptr);
    model::FrameRecord* f = nullptr;
    for (model::FrameRecord* each : r->frameList) {
        if (each && each->mesh && each->mesh->poseFrames.size() >= 2) f = each;
    }
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->mesh->poseFrames.size(), 198u);
    auto showsPose = [&](std::size_t pose) {
        const model::MeshRecord& shown = *f->mesh;
        const model::MeshRecord& wanted = *f->mesh->poseFrames[pose]->mesh;
        const std::size_t stride = std::size_t(shown.stride);
        for (int v = 0; v < shown.vertexCount; ++v) {
            float a[3], b[3];
            std::memcpy(a, shown.vertexData.data() + std::size_t(v) * stride, 12);
            std::memcpy(b, wanted.vertexData.data() + std::size_t(v) * stride, 12);
            for (int k = 0; k < 3; ++k) {
                if (std::fabs(a[k] - b[k]) > 1e-4f) return false;
            }
        }
        return true;
    };
    SetObjectFrame(1, 197);
    animation::PoseObject(r);
    EXPECT_TRUE(showsPose(197));
    EXPECT_FALSE(showsPose(0));
    SetObjectFrame(1, 0);
    animation::PoseObject(r);
    PlayObject(1, 0, 39);
    for (int frame = 0; frame < 45; ++frame) {
        render::AdvanceObjectAnimations();
        animation::PoseObject(r);
    }
    EXPECT_EQ(ObjectPlaying(1), 0);
    EXPECT_TRUE(showsPose(39));
    EXPECT_EQ(Error(), 0);
}

// An MD3 lower body of OpenArena's players (its own file alone in the model folder): its
// last frame shows its last pose, and a play stops showing the pose of its end frame. The
// poses wanted are decoded here from the file's own bytes: each surface's vertex v of frame
// f is three 16-bit numbers at its vertex table + (f x vertices + v) x 8, in 64ths, shown
// in the model's axes (x, z, y).
TEST_F(ObjectTest, AnMd3ShowsItsLastPoseAndThePoseAPlayStopsOn) {
    constexpr const char* kPlayers = "/usr/share/games/openarena/baseoa/pak2-players.pk3";
    if (!std::filesystem::exists(kPlayers)) GTEST_SKIP() << "openarena-data is not installed";
    vantor::testing::TestFolder folder{"md3_poses"};
    ASSERT_TRUE(folder.ok());
    std::vector<uint8_t> bytes;
    uint32_t size = 0;
    ASSERT_EQ(vantor::levels::zip::ReadPk3Member(kPlayers, "models/players/major/lower.md3", bytes, size), 1);
    bytes.resize(size);
    std::filesystem::create_directories(folder.File("major"));
    ASSERT_FALSE(folder.Write("major/lower.md3", bytes).empty());
    auto i32 = [&](std::size_t at) {
        int32_t v = 0;
        if (at + 4 <= bytes.size()) std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    auto i16 = [&](std::size_t at) {
        int16_t v = 0;
        if (at + 2 <= bytes.size()) std::memcpy(&v, bytes.data() + at, 2);
        return v;
    };
    ASSERT_EQ(std::memcmp(bytes.data(), "IDP3", 4), 0);
    const int frames = i32(76), surfaces = i32(84);
    ASSERT_GT(frames, 40);
    struct Surface {
        std::size_t table;
        int vertices;
    };
    std::vector<Surface> file;
    for (std::size_t at = std::size_t(i32(100)); int(file.size()) < surfaces; at += std::size_t(i32(at + 104))) {
        ASSERT_EQ(std::memcmp(bytes.data() + at, "IDP3", 4), 0);
        ASSERT_EQ(i32(at + 72), frames);
        file.push_back({at + std::size_t(i32(at + 100)), i32(at + 80)});
    }
    if (ObjectExist(1)) DeleteObject(1);
    LoadObject(folder.File("major.md3").c_str(), 1);
    ASSERT_EQ(Error(), 0);
    model::ObjectRecord* r = Record(1);
    ASSERT_NE(r, nullptr);
    std::vector<model::MeshRecord*> shown;
    for (model::FrameRecord* each : r->frameList)
        if (each && each->mesh && !each->mesh->poseFrames.empty()) shown.push_back(each->mesh);
    ASSERT_EQ(shown.size(), file.size());
    // The largest distance of a shown vertex from the file's frame.
    auto offBy = [&](int frame) {
        float worst = 0;
        for (std::size_t s = 0; s < file.size(); ++s) {
            const model::MeshRecord& m = *shown[s];
            EXPECT_EQ(m.vertexCount, file[s].vertices);
            for (int v = 0; v < std::min(m.vertexCount, file[s].vertices); ++v) {
                const std::size_t at = file[s].table +
                                       (std::size_t(frame) * std::size_t(file[s].vertices) + std::size_t(v)) * 8;
                const float x = i16(at) / 64.0f, y = i16(at + 2) / 64.0f, z = i16(at + 4) / 64.0f;
                float p[3];
                std::memcpy(p, m.vertexData.data() + std::size_t(v) * std::size_t(m.stride), 12);
                worst = std::max({worst, std::fabs(p[0] - x), std::fabs(p[1] - z), std::fabs(p[2] - y)});
            }
        }
        return worst;
    };
    SetObjectFrame(1, float(frames - 1));
    animation::PoseObject(r);
    EXPECT_LT(offBy(frames - 1), 1e-4f);
    EXPECT_GT(offBy(0), 1e-2f);  // the poses differ, so the comparison tells them apart
    SetObjectFrame(1, 0);
    animation::PoseObject(r);
    EXPECT_LT(offBy(0), 1e-4f);
    PlayObject(1, 0, 39);
    for (int frame = 0; frame < 45; ++frame) {
        render::AdvanceObjectAnimations();
        animation::PoseObject(r);
    }
    EXPECT_EQ(ObjectPlaying(1), 0);
    EXPECT_FLOAT_EQ(ObjectFrame(1), 39);
    EXPECT_LT(offBy(39), 1e-4f);
    EXPECT_EQ(Error(), 0);
    DeleteObject(1);
}

TEST_F(ObjectTest, SettingAFrameJumpsOrBlendsAtTheInterpolationStep) {
    model::ObjectRecord* r = AnimatedCube(1, 40);
    ASSERT_NE(r, nullptr);
    SetObjectFrame(1, 30.0f);
    EXPECT_FLOAT_EQ(ObjectFrame(1), 30);
    EXPECT_EQ(r->interpolating, 0);
    EXPECT_EQ(r->frameChanged, 1);
    SetObjectInterpolation(1, 50);
    SetObjectFrame(1, 10.0f);
    EXPECT_EQ(r->interpolating, 1);
    EXPECT_FLOAT_EQ(r->interpolationFrom, 30);
    EXPECT_FLOAT_EQ(r->interpolationTo, 10);
    EXPECT_FLOAT_EQ(ObjectFrame(1), 30);
    Advance(1);
    EXPECT_FLOAT_EQ(r->interpolationPosition, 0.5f);
    Advance(1);
    EXPECT_EQ(r->interpolating, 0);
    EXPECT_FLOAT_EQ(ObjectFrame(1), 10);
    // Step 100 ends a blend at once.
    SetObjectFrame(1, 20.0f);
    SetObjectInterpolation(1, 100);
    EXPECT_EQ(r->interpolating, 0);
    // Bounds modes.
    SetObjectFrame(1, 5.0f, 2);
    EXPECT_EQ(r->fixedBounds, 0);
    EXPECT_EQ(r->boundsDirty, 1);
    SetObjectFrame(1, 5.0f, 1);
    EXPECT_EQ(r->fixedBounds, 1);
}

// Two frames, "body" and its child "arm"; the set moves both over the given length.
std::string TwoFrameX(int length, bool armFirst) {
    const std::string mesh = " Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; }\n";
    const std::string body = "Animation { {body} AnimationKey { 2; 2; 0;3;0,0,0;;, " + std::to_string(length) + ";3;" +
                             std::to_string(length) + ",0,0;;; } }\n";
    const std::string arm = "Animation { {arm} AnimationKey { 2; 2; 0;3;0,1,0;;, " + std::to_string(length) +
                            ";3;0,5,0;;; } }\n";
    return "xof 0303txt 0032\n"
           "Frame body { FrameTransformMatrix { 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;; }\n" +
           mesh + " Frame arm { FrameTransformMatrix { 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;; }\n" + mesh +
           " } }\nAnimationSet walk {\n" + (armFirst ? arm + body : body + arm) + "}\n";
}

class AnimationFileTest : public ObjectTest {
protected:
    std::string Write(const char* name, const std::string& text) {
        return folder.Write(name, std::vector<uint8_t>(text.begin(), text.end()));
    }
    vantor::testing::TestFolder folder{"animation_files"};
};

TEST_F(AnimationFileTest, AppendedAnimationPairsTracksByNameWhereverTheyStand) {
    const std::string first = Write("walk.x", TwoFrameX(10, false));
    const std::string second = Write("run.x", TwoFrameX(4, true));  // its tracks in the other order
    LoadObject(first.c_str(), 1);
    ASSERT_EQ(Error(), 0);
    model::ObjectRecord* r = Record(1);
    ASSERT_NE(r->animation, nullptr);
    ASSERT_EQ(r->animation->length, 10);
    AppendObjectAnimation(second.c_str(), 1, 10);
    ASSERT_EQ(Error(), 0);
    EXPECT_EQ(r->animation->length, 14);
    EXPECT_FLOAT_EQ(r->endFrame, 14);
    for (model::AnimationRecord* t = r->animation->firstTrack; t; t = t->next) {
        ASSERT_EQ(t->positionKeys.size(), 4u) << t->name;
        EXPECT_EQ(t->positionKeys[2].time, 10u);
        EXPECT_EQ(t->positionKeys[3].time, 14u);
        EXPECT_NE(t->target, nullptr);
    }
    // The join moves from the first set's last key to the second's first key.
    const model::AnimationRecord* body = model::FindAnimationByName(r, "body");
    ASSERT_NE(body, nullptr);
    EXPECT_FLOAT_EQ(body->positionKeys[1].change.x, -10.0f);  // (0 - 10) over frames 10 to 10: one frame
}

TEST_F(AnimationFileTest, AppendingChecksTheFirstFrameAndTheSet) {
    const std::string walk = Write("walk.x", TwoFrameX(10, false));
    LoadObject(walk.c_str(), 1);
    ASSERT_EQ(Error(), 0);
    const struct {
        int frame, error;
    } cases[] = {{9, animation::kErrorAppendInsideSet}, {12, animation::kErrorAnimationMissing}};
    for (const auto& c : cases) {
        Error() = 0;
        AppendObjectAnimation(walk.c_str(), 1, c.frame);
        EXPECT_EQ(Error(), c.error) << c.frame;
        EXPECT_EQ(Record(1)->animation->length, 10);
    }
    Error() = 0;
    AppendObjectAnimation(walk.c_str(), 1, 11);
    EXPECT_EQ(Error(), 0);
    EXPECT_EQ(Record(1)->animation->length, 20);
    ASSERT_TRUE(MakeCube(2, 1));
    AppendObjectAnimation(walk.c_str(), 2, 0);
    EXPECT_EQ(Error(), animation::kErrorAnimationMissing);
    Error() = 0;
    AppendObjectAnimation("missing.x", 1, 20);
    EXPECT_EQ(Error(), animation::kErrorAppendFailed);
}

TEST_F(ObjectTest, DetailMeshesComeFromFramesOfTheSameName) {
    ASSERT_TRUE(MakeCube(1, 4));
    ASSERT_TRUE(MakeCube(2, 2));
    ASSERT_TRUE(MakeCube(3, 1));
    Record(3)->root->name = "other";
    AddLodToObject(1, 2, 0, 100.0f);
    AddLodToObject(1, 3, 1, 200.0f);  // no frame of that name: nothing added
    model::ObjectRecord* r = Record(1);
    EXPECT_EQ(r->detailOn, 1);
    EXPECT_FLOAT_EQ(r->nearDetail, 100);
    EXPECT_FLOAT_EQ(r->farDetail, 200);
    ASSERT_NE(r->root->detailMesh1, nullptr);
    EXPECT_EQ(r->root->detailMesh2, nullptr);
    EXPECT_EQ(r->root->detailMesh1->vertexCount, Record(2)->root->mesh->vertexCount);
    EXPECT_FLOAT_EQ(r->root->detailMesh1->bounds.maximum.x, Record(2)->root->mesh->bounds.maximum.x);
    EXPECT_EQ(Error(), 0);
}

}  // namespace
}  // namespace object_test
