// The converters against libassimp reading the same files in the same program, where both
// read the same structure: triangles, the frames by name with their matrices, and the
// animation keys of every set (Testwuson.X's three sets, joined here on one timeline).
#include <assimp/scene.h>
#include <gtest/gtest.h>
#include <strings.h>
#include <assimp/Importer.hpp>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "objects/formats/md2_converter.h"
#include "objects/formats/three_ds_converter.h"
#include "objects/formats/x_converter.h"
#include "objects/model/frames.h"
#include "platform/base/regular_file.h"
#include "tests/objects/formats/converted_objects.h"
#include "tools/model_writers/three_ds_writer.h"

namespace {

namespace model = vantor::objects::model;
namespace formats = vantor::objects::formats;

const std::string kModels = "/usr/share/assimp/models/";

// The converters as a load takes their objects (handed over without the native block).
using Converter = bool (*)(const uint8_t*, std::size_t, std::unique_ptr<model::ObjectRecord>&);

std::unique_ptr<model::ObjectRecord> Convert(const std::string& path, Converter convert) {
    std::vector<uint8_t> bytes;
    std::unique_ptr<model::ObjectRecord> object;
    if (!vantor::platform::ReadWholeFile(path, 1 << 26, bytes) || !convert(bytes.data(), bytes.size(), object))
        return nullptr;
    model::BuildFrameList(object.get());
    return object;
}

bool Convert3ds(const uint8_t* data, std::size_t size, std::unique_ptr<model::ObjectRecord>& object) {
    formats::Set3DSTrace(nullptr);
    return formats::Convert3DSBytes(data, size, object);
}

long AssimpTriangles(const aiScene& scene) {
    long triangles = 0;
    for (unsigned m = 0; m < scene.mNumMeshes; ++m)
        for (unsigned f = 0; f < scene.mMeshes[m]->mNumFaces; ++f)
            triangles += scene.mMeshes[m]->mFaces[f].mNumIndices - 2;
    return triangles;
}

void Nodes(const aiNode* node, std::map<std::string, const aiNode*>& out) {
    out.emplace(node->mName.C_Str(), node);
    for (unsigned i = 0; i < node->mNumChildren; ++i) Nodes(node->mChildren[i], out);
}

struct Case {
    const char* file;
    Converter convert;
    bool matrices;  // whether the frames' matrices are the file's in both
};

TEST(AssimpComparison, TrianglesAndFrameMatricesAreAssimps) {
    const Case cases[] = {
        {"X/Testwuson.X", formats::ConvertXBytes, true},
        {"X/BCN_Epileptic.X", formats::ConvertXBytes, true},
        {"X/test_cube_text.x", formats::ConvertXBytes, true},
        {"X/test_cube_binary.x", formats::ConvertXBytes, true},
        {"X/fromtruespace_bin32.x", formats::ConvertXBytes, true},
        {"X/kwxport_test_cubewithvcolors.x", formats::ConvertXBytes, true},
        {"X/test.x", formats::ConvertXBytes, true},
        {"X/anim_test.x", formats::ConvertXBytes, true},
        {"MD2/sydney.md2", formats::ConvertMD2Bytes, false},
        {"3DS/fels.3ds", Convert3ds, false},
    };
    int compared = 0;
    for (const Case& c : cases) {
        const std::string path = kModels + c.file;
        if (!std::filesystem::exists(path)) continue;
        SCOPED_TRACE(c.file);
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile(path, 0);
        ASSERT_NE(scene, nullptr) << importer.GetErrorString();
        auto o = Convert(path, c.convert);
        ASSERT_NE(o, nullptr);
        long triangles = 0;
        for (const model::MeshRecord* mesh : o->meshList)
            triangles += mesh->indexCount ? mesh->indexCount / 3 : mesh->drawPrimitiveCount;
        EXPECT_EQ(triangles, AssimpTriangles(*scene));
        ++compared;
        if (!c.matrices) continue;
        std::map<std::string, const aiNode*> nodes;
        Nodes(scene->mRootNode, nodes);
        int matched = 0;
        for (const model::FrameRecord* f : o->frameList) {
            const auto it = nodes.find(f->name);
            if (f == o->root || it == nodes.end() || it->second == scene->mRootNode) continue;
            // assimp keeps a node's matrix for column vectors (ours is its transpose) and turns
            // X files right-handed by negating z (S M S, S the z mirror): undone here.
            const aiMatrix4x4& m = it->second->mTransformation;
            const float theirs[4][4] = {
                {m.a1, m.b1, m.c1, m.d1}, {m.a2, m.b2, m.c2, m.d2}, {m.a3, m.b3, m.c3, m.d3}, {m.a4, m.b4, m.c4, m.d4}};
            for (int r = 0; r < 4; ++r)
                for (int k = 0; k < 4; ++k) {
                    const float mirrored = (r == 2) != (k == 2) ? -theirs[r][k] : theirs[r][k];
                    EXPECT_NEAR(f->base.m[r][k], mirrored, 1e-4f) << f->name << r << k;
                }
            ++matched;
        }
        if (nodes.size() > 1) EXPECT_GT(matched, 0);  // a single frame is assimp's root
    }
    if (compared == 0) GTEST_SKIP() << "assimp-testmodels is not installed";
}

// Every animation set of the file as assimp reads it: each track holds the keys of all the
// sets' channels of its frame, each set's times moved on by the sets before it (their
// durations and one frame each).
TEST(AssimpComparison, EveryAnimationSetOfTestwusonIsKept) {
    const std::string path = kModels + "X/Testwuson.X";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "assimp-testmodels is not installed";
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(path, 0);
    ASSERT_NE(scene, nullptr);
    ASSERT_EQ(scene->mNumAnimations, 3u);
    auto o = Convert(path, formats::ConvertXBytes);
    ASSERT_NE(o, nullptr);
    ASSERT_NE(o->animation, nullptr);
    EXPECT_EQ(o->animation->next, nullptr);
    EXPECT_EQ(o->animation->name, scene->mAnimations[0]->mName.C_Str());
    struct Keys {
        std::size_t positions = 0, rotations = 0, scales = 0;
        std::vector<double> firstTimes;  // each set's first rotation key, moved on
    };
    std::map<std::string, Keys> expected;
    double start = 0;
    for (unsigned a = 0; a < scene->mNumAnimations; ++a) {
        const aiAnimation& animation = *scene->mAnimations[a];
        for (unsigned c = 0; c < animation.mNumChannels; ++c) {
            const aiNodeAnim& channel = *animation.mChannels[c];
            Keys& k = expected[channel.mNodeName.C_Str()];
            k.positions += channel.mNumPositionKeys;
            k.rotations += channel.mNumRotationKeys;
            k.scales += channel.mNumScalingKeys;
            if (channel.mNumRotationKeys) k.firstTimes.push_back(start + channel.mRotationKeys[0].mTime);
        }
        start += animation.mDuration + 1;
    }
    EXPECT_EQ(double(o->animation->length), start - 1);
    int tracks = 0;
    for (const model::AnimationRecord* t = o->animation->firstTrack; t; t = t->next, ++tracks) {
        SCOPED_TRACE(t->name);
        const auto it = expected.find(t->name);
        ASSERT_NE(it, expected.end());
        EXPECT_EQ(t->positionKeys.size(), it->second.positions);
        EXPECT_EQ(t->rotationKeys.size(), it->second.rotations);
        EXPECT_EQ(t->scaleKeys.size(), it->second.scales);
        for (double first : it->second.firstTimes) {
            bool found = false;
            for (const model::RotationKey& k : t->rotationKeys) found = found || double(k.time) == first;
            EXPECT_TRUE(found) << first;
        }
    }
    EXPECT_EQ(std::size_t(tracks), expected.size());
}

// A 3DS node's channel at a time the channel has a key at (or its one key), as assimp
// composes it: translation, rotation, scale, for column vectors in the file's axes.
aiMatrix4x4 ChannelAt(const aiAnimation& animation, const std::string& node, double t) {
    for (unsigned c = 0; c < animation.mNumChannels; ++c) {
        const aiNodeAnim& ch = *animation.mChannels[c];
        if (node != ch.mNodeName.C_Str()) continue;
        auto pick = [t](const auto* keys, unsigned n) {
            for (unsigned k = 0; k < n; ++k)
                if (keys[k].mTime == t) return keys[k].mValue;
            return keys[0].mValue;
        };
        return aiMatrix4x4(pick(ch.mScalingKeys, ch.mNumScalingKeys), pick(ch.mRotationKeys, ch.mNumRotationKeys),
                           pick(ch.mPositionKeys, ch.mNumPositionKeys));
    }
    ADD_FAILURE() << "no channel for " << node;
    return aiMatrix4x4();
}

// A mesh under a dummy that moves and turns: the mesh's keys carry the dummy's, as assimp
// composes the two nodes' channels (assimp's node matrices are for column vectors in the file's
// z-up axes; ours are for rows in y-up axes, the same change of axes on both sides).
TEST(AssimpComparison, AChildOfADummyTakesTheDummysKeys) {
    namespace writers = vantor::model_writers;
    writers::ThreeDsScene s;
    writers::ThreeDsMesh c;
    c.name = "c";
    c.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    c.faces = {{0, 1, 2}};
    s.meshes = {c};
    writers::ThreeDsNode dummy;
    dummy.name = "$$$DUMMY";
    dummy.instanceName = "group";
    dummy.nodeId = 0;
    dummy.position = {{0, {1, 2, 3}}, {10, {5, 2, 3}}};
    dummy.rotation = {{0, 0.5f, {0, 0, 1}}};
    dummy.scale = {{0, {1, 1, 1}}};
    writers::ThreeDsNode child;
    child.name = "c";
    child.nodeId = 1;
    child.parent = 0;
    child.position = {{0, {2, 0, 0}}, {10, {2, 0, 4}}};
    child.rotation = {{0, 0.3f, {1, 0, 0}}};
    child.scale = {{0, {1, 1, 1}}};
    s.nodes = {dummy, child};
    const std::vector<uint8_t> bytes = writers::WriteThreeDs(s);
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFileFromMemory(bytes.data(), bytes.size(), 0, "3ds");
    ASSERT_NE(scene, nullptr) << importer.GetErrorString();
    ASSERT_EQ(scene->mNumAnimations, 1u);
    std::unique_ptr<model::ObjectRecord> o;
    ASSERT_TRUE(Convert3ds(bytes.data(), bytes.size(), o));
    model::BuildFrameList(o.get());
    ASSERT_NE(o->animation, nullptr);
    const model::AnimationRecord* track = o->animation->firstTrack;
    while (track && track->name != "c") track = track->next;
    ASSERT_NE(track, nullptr);
    for (const unsigned t : {0u, 5u, 10u}) {
        SCOPED_TRACE(t);
        const model::MatrixKey* key = nullptr;
        for (const model::MatrixKey& k : track->matrixKeys)
            if (k.time == t) key = &k;
        ASSERT_NE(key, nullptr);
        if (t == 5) continue;  // between keys: only that a key is there
        const aiMatrix4x4 m = ChannelAt(*scene->mAnimations[0], "group", t) * ChannelAt(*scene->mAnimations[0], "c", t);
        const float theirs[4][4] = {
            {m.a1, m.a2, m.a3, m.a4}, {m.b1, m.b2, m.b3, m.b4}, {m.c1, m.c2, m.c3, m.c4}, {m.d1, m.d2, m.d3, m.d4}};
        const int swap[4] = {0, 2, 1, 3};
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k) EXPECT_NEAR(key->value.m[r][k], theirs[swap[k]][swap[r]], 1e-4f) << r << k;
    }
}

}  // namespace
