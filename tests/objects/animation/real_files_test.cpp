// Animated, skinned X files from the assimp test models, when installed: their bones, tracks
// and keys against what `assimp info` and the files themselves give, the pose of a skinned
// vertex against its bones blended by hand, and frames drawn at two times.
#include <sys/stat.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "objects/animation/vertex_animation.h"
#include "objects/model/frames.h"
#include "objects/model/mesh_data.h"
#include "objects/object/object_commands.h"
#include "tests/objects/render/render_test_support.h"

namespace {

using render_test::RenderTest;
namespace model = vantor::objects::model;

const std::string kModels = "/usr/share/assimp/models/X/";

bool Installed(const std::string& file) {
    struct stat s {};
    return stat((kModels + file).c_str(), &s) == 0;
}

struct Counts {
    int tracks = 0;
    std::size_t rotations = 0, scales = 0, positions = 0;
};

Counts CountTracks(const model::AnimationSet* set) {
    Counts c;
    for (const model::AnimationRecord* t = set->firstTrack; t; t = t->next) {
        ++c.tracks;
        c.rotations += t->rotationKeys.size();
        c.scales += t->scaleKeys.size();
        c.positions += t->positionKeys.size();
    }
    return c;
}

std::vector<int> BoneCounts(const model::ObjectRecord* r) {
    std::vector<int> bones;
    for (const model::MeshRecord* m : r->meshList) bones.push_back(m->boneCount);
    return bones;
}

// Meshes, bones per mesh and animation channels as `assimp info` reports them; the keys of the
// surviving set (the last in the file) as the file's AnimationKey counts add up.
TEST_F(RenderTest, TheEpilepticDancerHasItsBonesTracksAndKeys) {
    if (!Installed("BCN_Epileptic.X")) GTEST_SKIP() << "assimp-testmodels not installed";
    LoadObject((kModels + "BCN_Epileptic.X").c_str(), 1);
    ASSERT_EQ(Error(), 0);
    const model::ObjectRecord* r = model::FindObjectRecord(1);
    std::vector<int> bones = BoneCounts(r);
    std::sort(bones.begin(), bones.end());  // the meshes come in limb order here
    EXPECT_EQ(bones, (std::vector<int>{10, 20, 24}));
    ASSERT_NE(r->animation, nullptr);
    EXPECT_EQ(r->animation->name, "Epileptisch");
    const Counts c = CountTracks(r->animation);
    EXPECT_EQ(c.tracks, 57);
    EXPECT_EQ(c.rotations, 1621u);
    EXPECT_EQ(c.scales, 57u);
    EXPECT_EQ(c.positions, 156u);
    EXPECT_EQ(r->animation->next, nullptr);
}

// Its three sets (Run to 4640, Walk to 17280, a Bind pose at 0) one after another, each one
// frame after the end of the one before; the keys as counted in the file's text.
TEST_F(RenderTest, TheWusonKeepsItsThreeSetsOneAfterAnother) {
    if (!Installed("Testwuson.X")) GTEST_SKIP() << "assimp-testmodels not installed";
    LoadObject((kModels + "Testwuson.X").c_str(), 1);
    ASSERT_EQ(Error(), 0);
    const model::ObjectRecord* r = model::FindObjectRecord(1);
    EXPECT_EQ(BoneCounts(r), (std::vector<int>{37}));
    ASSERT_NE(r->animation, nullptr);
    EXPECT_EQ(r->animation->name, "Wuson_Run");
    EXPECT_EQ(r->animation->next, nullptr);
    EXPECT_EQ(r->animation->length, 4640 + 1 + 17280 + 1);
    const Counts c = CountTracks(r->animation);
    EXPECT_EQ(c.tracks, 39);
    EXPECT_EQ(c.rotations, 906u + 3357u + 39u);
    EXPECT_EQ(c.scales, 3u * 39u);
    EXPECT_EQ(c.positions, 68u + 39u + 39u);
}

// The keys of a track at time t, evaluated here without the library's key code.
D3DXMATRIX HandLocal(const model::FrameRecord* f, const model::AnimationRecord* track, float t) {
    if (!track) return f->user * f->base;
    auto around = [t](const auto& keys, std::size_t& i) {
        i = 0;
        while (i + 1 < keys.size() && float(keys[i + 1].time) <= t) ++i;
        if (i + 1 >= keys.size()) return -1.0f;
        return (t - float(keys[i].time)) / float(keys[i + 1].time - keys[i].time);
    };
    D3DXMATRIX m = f->user, step;
    std::size_t i;
    if (!track->scaleKeys.empty()) {
        const float s = around(track->scaleKeys, i);
        D3DXVECTOR3 v = track->scaleKeys[i].value;
        if (s >= 0) v += (track->scaleKeys[i + 1].value - v) * s;
        m *= *D3DXMatrixScaling(&step, v.x, v.y, v.z);
    }
    if (!track->rotationKeys.empty()) {
        const float s = around(track->rotationKeys, i);
        D3DXQUATERNION q = track->rotationKeys[i].value;
        if (s >= 0) D3DXQuaternionSlerp(&q, &track->rotationKeys[i].value, &track->rotationKeys[i + 1].value, s);
        m *= *D3DXMatrixRotationQuaternion(&step, &q);
    }
    if (!track->positionKeys.empty()) {
        const auto& k = track->positionKeys;
        const float s = around(k, i);
        D3DXVECTOR3 v = k[i].value;
        if (s >= 0 && track->interpolation == 1) {
            v += (k[i + 1].value - v) * s;
        } else if (s >= 0) {
            const std::size_t last = k.size() - 1;
            D3DXVec3CatmullRom(&v, &k[i ? i - 1 : 0].value, &k[i].value, &k[i + 1].value,
                               &k[std::min(i + 2, last)].value, s);
        }
        m *= *D3DXMatrixTranslation(&step, v.x, v.y, v.z);
    }
    return m;
}

const model::AnimationRecord* TrackOf(const model::ObjectRecord* r, const model::FrameRecord* f) {
    for (const model::AnimationRecord* t = r->animation->firstTrack; t; t = t->next)
        if (t->target == f) return t;
    return nullptr;
}

D3DXMATRIX HandCombined(const model::ObjectRecord* r, const model::FrameRecord* f, float t) {
    D3DXMATRIX m = HandLocal(f, TrackOf(r, f), t);
    for (const model::FrameRecord* p = f->parent; p; p = p->parent) m = m * HandLocal(p, TrackOf(r, p), t);
    return m;
}

TEST_F(RenderTest, ASkinnedVertexAtAKeyTimeIsItsBonesBlend) {
    if (!Installed("BCN_Epileptic.X")) GTEST_SKIP() << "assimp-testmodels not installed";
    LoadObject((kModels + "BCN_Epileptic.X").c_str(), 1);
    ASSERT_EQ(Error(), 0);
    model::ObjectRecord* r = model::FindObjectRecord(1);
    // A rotation key time, well inside the set, of the busiest bone of the first mesh.
    model::MeshRecord* mesh = r->meshList[0];
    ASSERT_GT(mesh->boneCount, 1);
    const model::AnimationRecord* track = nullptr;
    for (model::FrameRecord* f : mesh->boneFrames) {
        const model::AnimationRecord* t = TrackOf(r, f);
        if (t && (!track || t->rotationKeys.size() > track->rotationKeys.size())) track = t;
    }
    ASSERT_NE(track, nullptr);
    ASSERT_GT(track->rotationKeys.size(), 4u);
    const float t = float(track->rotationKeys[track->rotationKeys.size() / 2].time);
    SetObjectFrame(1, t);
    Frame();  // posed by the frame's update
    // Every vertex two or more bones reach, blended by hand from the bind pose.
    const std::size_t stride = std::size_t(mesh->stride);
    std::vector<D3DXVECTOR3> want(std::size_t(mesh->vertexCount), D3DXVECTOR3(0, 0, 0));
    std::vector<int> reached(std::size_t(mesh->vertexCount), 0);
    for (int b = 0; b < mesh->boneCount; ++b) {
        const model::BoneRecord& bone = mesh->bones[std::size_t(b)];
        const D3DXMATRIX m = bone.offset * HandCombined(r, mesh->boneFrames[std::size_t(b)], t);
        for (std::size_t k = 0; k < bone.vertices.size(); ++k) {
            const std::size_t v = std::size_t(bone.vertices[k]);
            float p[3];
            std::memcpy(p, mesh->vertexBackup.data() + v * stride, 12);
            D3DXVECTOR3 q;
            const D3DXVECTOR3 in(p[0], p[1], p[2]);
            D3DXVec3TransformCoord(&q, &in, &m);
            want[v] += q * bone.weights[k];
            ++reached[v];
        }
    }
    int checked = 0;
    for (std::size_t v = 0; v < want.size(); ++v) {
        if (reached[v] < 2) continue;
        const D3DXVECTOR3 got = model::VertexPosition(*mesh, int(v));
        ASSERT_NEAR(got.x, want[v].x, 1e-4f) << v;
        ASSERT_NEAR(got.y, want[v].y, 1e-4f) << v;
        ASSERT_NEAR(got.z, want[v].z, 1e-4f) << v;
        ++checked;
    }
    EXPECT_GT(checked, 100);
    // And the pose moved it from the bind pose.
    EXPECT_NE(std::memcmp(mesh->vertexData.data(), mesh->vertexBackup.data(), mesh->vertexData.size()), 0);
}

int DifferentPixels(const vantor::testing::FramePixels& a, const vantor::testing::FramePixels& b) {
    int n = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) n += a.At(x, y) != b.At(x, y);
    return n;
}

// White and unlit, three times its size, in front of the camera.
void Show(int object) {
    ColorObject(object, 0xFFFFFFFFu);
    SetObjectLight(object, 0);
    ScaleObject(object, 300, 300, 300);
    PositionObject(object, 0, 0, 0);
}

TEST_F(RenderTest, FramesAtTwoTimesDifferAsTheKeysSay) {
    if (!Installed("BCN_Epileptic.X") || !Installed("Testwuson.X")) GTEST_SKIP() << "assimp-testmodels not installed";
    LoadObject((kModels + "BCN_Epileptic.X").c_str(), 1);
    ASSERT_EQ(Error(), 0);
    Show(1);
    const float length = float(model::FindObjectRecord(1)->animation->length);
    SetObjectFrame(1, 0.0f);
    const auto first = Frame();
    const auto again = Frame();
    SetObjectFrame(1, length / 2);
    const auto middle = Frame();
    int lit = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) lit += first.At(x, y) == 0xFFFFFFFFu;
    EXPECT_GT(lit, 500);  // the dancer is in view
    EXPECT_EQ(DifferentPixels(first, again), 0);
    EXPECT_GT(DifferentPixels(first, middle), 200);  // its keys move it
    DeleteObject(1);
    // The wuson's run (its first set, frames 0 to 4640) moves it.
    LoadObject((kModels + "Testwuson.X").c_str(), 2);
    ASSERT_EQ(Error(), 0);
    Show(2);
    SetObjectFrame(2, 0.0f);
    const auto start = Frame();
    SetObjectFrame(2, 2320.0f);
    const auto running = Frame();
    int shown = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) shown += start.At(x, y) == 0xFFFFFFFFu;
    EXPECT_GT(shown, 500);
    EXPECT_GT(DifferentPixels(start, running), 200);
}

}  // namespace
