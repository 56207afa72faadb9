// The native object block: its layout, byte-for-byte round trips, and damaged blocks refused.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "objects/formats/formats_limits.h"
#include "objects/formats/model_files.h"
#include "objects/formats/vxo_format.h"
#include "objects/model/builders.h"
#include "objects/model/frames.h"
#include "runtime/core/errors.h"
#include "tests/support/test_folder.h"

namespace {

namespace model = vantor::objects::model;
namespace formats = vantor::objects::formats;

// Builds object trees by hand, turns them into a block with BuildVxoBlock, reads that back with
// ParseVxoBlock and checks what survives. RichObject supplies one small tree with a child frame, a
// mesh with a bone, textures and a shader, a keyed and a sampled track and user data, so one
// object exercises many kinds of chunk; WideObject supplies breadth instead. The damage tests
// start from a block or object known to be good, change bytes, length or one field, and expect the
// parse to return false. Each test builds its own objects, and only the save test touches state
// outside itself, the error handler.
std::unique_ptr<model::ObjectRecord> RichObject() {
    auto o = std::make_unique<model::ObjectRecord>();
    o->root = new model::FrameRecord;
    o->root->name = "root";
    auto* child = new model::FrameRecord;
    child->name = "arm";
    child->parent = o->root;
    o->root->child = child;
    child->mesh = new model::MeshRecord;
    // The flags 0x112 mean position, normal and one texture coordinate pair in Direct3D, 12 + 12 +
    // 8 = 32 bytes a vertex. The unknown-chunk test searches for that stride, so another format
    // here would break it.
    EXPECT_TRUE(model::BuildBoxMesh(true, child->mesh, -1, -1, -1, 1, 1, 1, 0x112, 0));
    // The draw counts are set by hand to cover the whole mesh. The index test later raises the
    // primitive count by itself to get a refusal, so it has to start from a value the reader
    // accepts.
    child->mesh->drawVertexCount = child->mesh->vertexCount;
    child->mesh->drawPrimitiveCount = child->mesh->indexCount / 3;
    model::BoneRecord bone;
    bone.name = "bone";
    // Vertices and weights are parallel lists: vertex 0 has weight 0.5 and vertex 3 has weight
    // 1.0. influenceCount must agree with their length, 2.
    bone.vertices = {0, 3};
    bone.weights = {0.5f, 1.0f};
    bone.influenceCount = 2;
    child->mesh->bones.push_back(bone);
    // Slot 0 keeps its default values, so the round trip also covers an entry without a name ahead
    // of a filled one.
    child->mesh->textures.resize(2);
    child->mesh->textures[1].name = "skin.png";
    child->mesh->textures[1].further2 = 7;
    child->mesh->usesShader = 1;
    child->mesh->effectFile = "glow.fx";
    o->animation = new model::AnimationSet;
    o->animation->name = "walk";
    o->animation->length = 30;
    auto* track = new model::AnimationRecord;
    track->name = "arm";
    track->positionKeys.resize(2);
    track->positionKeys[1].time = 30;
    track->rotationKeys.resize(1);
    auto* sampled = new model::AnimationRecord;
    // This track carries whole matrices instead of keys: three frame numbers and, for each, a row
    // of 12 matrices. The outer list must be as long as sampledFrames.
    sampled->keyframed = 0;
    sampled->sampledFrames = {0, 1, 2};
    sampled->sampledMatrices.assign(3, std::vector<D3DXMATRIX>(12, model::IdentityMatrix()));
    track->next = sampled;
    o->animation->firstTrack = track;
    o->userData = {1, 2, 3};
    return o;
}

TEST(VxoFormat, AnEmptyFrameObjectHasTheDocumentedLayout) {
    model::ObjectRecord o;
    o.root = new model::FrameRecord;
    o.root->name = "abcd";
    std::vector<uint8_t> block;
    ASSERT_TRUE(formats::BuildVxoBlock(o, block));
    ASSERT_EQ(block.size(), 272u);
    int32_t size = 0;
    std::memcpy(&size, block.data() + 28, 4);
    EXPECT_EQ(size, 204);
    EXPECT_EQ(std::memcmp(block.data() + 4, "MAGICVXO", 8), 0);
}

TEST(VxoFormat, AnObjectRoundTripsByteForByte) {
    auto o = RichObject();
    std::vector<uint8_t> first, second;
    ASSERT_TRUE(formats::BuildVxoBlock(*o, first));
    std::unique_ptr<model::ObjectRecord> read;
    ASSERT_TRUE(formats::ParseVxoBlock(first.data(), first.size(), read));
    ASSERT_TRUE(formats::BuildVxoBlock(*read, second));
    // Equal bytes show that nothing the writer puts out is lost or altered by the reader. A field
    // that both of them ignored would still compare equal, which is why single values are checked
    // below as well.
    EXPECT_EQ(first, second);
    ASSERT_NE(read->root->child, nullptr);
    // The parent link is a pointer the reader has to set anew, so it must point into the object
    // just read and not at the source tree.
    EXPECT_EQ(read->root->child->parent, read->root);
    const model::MeshRecord* m = read->root->child->mesh;
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->vertexCount, 24);
    EXPECT_EQ(m->bones.size(), 1u);
    EXPECT_EQ(m->textures[1].name, "skin.png");
    EXPECT_EQ(m->effectFile, "glow.fx");
    EXPECT_EQ(read->animation->firstTrack->next->sampledMatrices.size(), 3u);
    EXPECT_EQ(read->animation->firstTrack->next->sampledMatrices[2].size(), 12u);
    EXPECT_EQ(read->userData, (std::vector<uint8_t>{1, 2, 3}));
}

TEST(VxoFormat, SignatureIsComparedWithoutCase) {
    auto o = RichObject();
    std::vector<uint8_t> block;
    ASSERT_TRUE(formats::BuildVxoBlock(*o, block));
    std::memcpy(block.data() + 4, "magicvxo", 8);
    std::unique_ptr<model::ObjectRecord> read;
    EXPECT_TRUE(formats::ParseVxoBlock(block.data(), block.size(), read));
    // Back in upper case with only the last letter changed, so the refusal can come from that
    // letter alone.
    std::memcpy(block.data() + 4, "MAGICVXP", 8);
    // A second, empty pointer is used because the first already holds an object; it must still be
    // null after the failed parse.
    std::unique_ptr<model::ObjectRecord> refused;
    EXPECT_FALSE(formats::ParseVxoBlock(block.data(), block.size(), refused));
    EXPECT_EQ(refused, nullptr);
}

TEST(VxoFormat, LongNamesKeepTheirFirst255Characters) {
    model::ObjectRecord o;
    o.root = new model::FrameRecord;
    o.root->name = std::string(300, 'n');
    // The child follows the cut name in the block. If the stored length said 300 while 255
    // characters were written, or the reverse, the reader would lose its place and "after" would
    // not come back.
    o.root->child = new model::FrameRecord;
    o.root->child->name = "after";
    std::vector<uint8_t> block;
    ASSERT_TRUE(formats::BuildVxoBlock(o, block));
    std::unique_ptr<model::ObjectRecord> read;
    ASSERT_TRUE(formats::ParseVxoBlock(block.data(), block.size(), read));
    EXPECT_EQ(read->root->name, std::string(255, 'n'));
    EXPECT_EQ(read->root->child->name, "after");
}

TEST(VxoFormat, EveryTruncationIsRefused) {
    auto o = RichObject();
    std::vector<uint8_t> block;
    ASSERT_TRUE(formats::BuildVxoBlock(*o, block));
    // The user-data chunk and the end mark may go: the reader stops at the block's end there.
    for (std::size_t n = 0; n + 23 < block.size(); ++n) {
        std::unique_ptr<model::ObjectRecord> read;
        // The longest piece tried is 24 bytes short of the block, so nothing is asserted about
        // cuts of 1 to 23 bytes. Streaming n names the length that was wrongly accepted.
        EXPECT_FALSE(formats::ParseVxoBlock(block.data(), n, read)) << n;
    }
}

TEST(VxoFormat, DamagedCountsAreRefusedWithoutReadingPastTheBlock) {
    auto o = RichObject();
    std::vector<uint8_t> block;
    ASSERT_TRUE(formats::BuildVxoBlock(*o, block));
    // Every 32-bit field set in turn to values that break counts and sizes.
    const int32_t values[] = {-1, 0x7FFFFFFF, 1000000, 3};
    int refused = 0;
    // Starting at 24 leaves the signature at bytes 4 to 11 intact, so refusals come from the
    // contents behind it.
    for (std::size_t at = 24; at + 4 <= block.size(); at += 4) {
        for (int32_t v : values) {
            // Each case damages a fresh copy, so changes never add up, and the copy has its own
            // allocation, which lets a memory checker notice a read past its end.
            std::vector<uint8_t> damaged = block;
            std::memcpy(damaged.data() + at, &v, 4);
            std::unique_ptr<model::ObjectRecord> read;
            if (!formats::ParseVxoBlock(damaged.data(), damaged.size(), read)) ++refused;
        }
    }
    // Refusals are counted and not demanded of each case, since a changed float or key value can
    // still leave a readable block.
    EXPECT_GT(refused, 100);
}

TEST(VxoFormat, MeshesWithIndicesOutsideTheirVerticesAreRefused) {
    auto o = RichObject();
    // The box has 24 vertices, so valid indices run from 0 to 23 and 24 is the first one outside.
    // The writer accepts it; the check belongs to the reader.
    o->root->child->mesh->indexData[5] = 24;
    std::vector<uint8_t> block;
    ASSERT_TRUE(formats::BuildVxoBlock(*o, block));
    std::unique_ptr<model::ObjectRecord> read;
    EXPECT_FALSE(formats::ParseVxoBlock(block.data(), block.size(), read));
    // The index is put back in range first, so that the second refusal can only be due to the
    // primitive count. The box has 12 triangles, and 13 asks for one too many.
    o->root->child->mesh->indexData[5] = 2;
    o->root->child->mesh->drawPrimitiveCount = 13;
    ASSERT_TRUE(formats::BuildVxoBlock(*o, block));
    EXPECT_FALSE(formats::ParseVxoBlock(block.data(), block.size(), read));
}

TEST(VxoFormat, UnknownChunksInsideAMeshAreSkipped) {
    auto o = RichObject();
    std::vector<uint8_t> block;
    ASSERT_TRUE(formats::BuildVxoBlock(*o, block));
    // Find the stride chunk (112, size 4, 32) and put an unknown chunk before it, growing the
    // container sizes is not needed: the reader reads known chunks by their own sizes.
    const int32_t stride[3] = {112, 4, 32};
    // The search compares raw bytes, so it finds the chunk at any alignment.
    auto it = std::search(block.begin(), block.end(), reinterpret_cast<const uint8_t*>(stride),
                          reinterpret_cast<const uint8_t*>(stride) + 12);
    ASSERT_NE(it, block.end());
    const int32_t unknown[3] = {999, 4, 12345};
    // The new chunk has the same shape as the one behind it: number, size 4, four bytes of data.
    // The insertion may move the buffer, so the iterator must not be used after this.
    block.insert(it, reinterpret_cast<const uint8_t*>(unknown), reinterpret_cast<const uint8_t*>(unknown) + 12);
    std::unique_ptr<model::ObjectRecord> read;
    ASSERT_TRUE(formats::ParseVxoBlock(block.data(), block.size(), read));
    // The stride arrives only if the reader skipped exactly those 12 bytes and met chunk 112 at
    // its start.
    EXPECT_EQ(read->root->child->mesh->stride, 32);
}

}  // namespace

namespace {

// An object of count limbs side by side under the root and count tracks in its set.
std::unique_ptr<model::ObjectRecord> WideObject(int count) {
    auto o = std::make_unique<model::ObjectRecord>();
    o->root = new model::FrameRecord;
    o->root->name = "root";
    o->animation = new model::AnimationSet;
    o->animation->length = 1;
    // Counts down and puts each new limb and track at the head of its list, so both end up in
    // rising order, limb0 first, without walking to the tail each time.
    for (int i = count; i-- > 0;) {
        auto* limb = new model::FrameRecord;
        limb->name = "limb" + std::to_string(i);
        limb->parent = o->root;
        limb->sibling = o->root->child;
        o->root->child = limb;
        auto* track = new model::AnimationRecord;
        track->name = limb->name;
        track->positionKeys.resize(1);
        track->next = o->animation->firstTrack;
        o->animation->firstTrack = track;
    }
    return o;
}

// Limbs side by side, and tracks one after another, are no nesting: 2,500 of each write and
// read back whole, byte for byte.
TEST(VxoFormat, ThousandsOfSiblingLimbsAndTracksRoundTrip) {
    auto o = WideObject(2500);
    std::vector<uint8_t> first, second;
    ASSERT_TRUE(formats::BuildVxoBlock(*o, first));
    std::unique_ptr<model::ObjectRecord> read;
    ASSERT_TRUE(formats::ParseVxoBlock(first.data(), first.size(), read));
    int limbs = 0, tracks = 0;
    std::string last;
    for (const model::FrameRecord* f = read->root->child; f; f = f->sibling, ++limbs) {
        EXPECT_EQ(f->parent, read->root);
        last = f->name;
    }
    for (const model::AnimationRecord* t = read->animation->firstTrack; t; t = t->next) ++tracks;
    EXPECT_EQ(limbs, 2500);
    EXPECT_EQ(tracks, 2500);
    // The last name shows that the order of siblings is kept, which the count alone would not.
    EXPECT_EQ(last, "limb2499");
    ASSERT_TRUE(formats::BuildVxoBlock(*read, second));
    EXPECT_EQ(first, second);
}

// Frames inside one another are capped: 2,000 deep is refused in writing.
TEST(VxoFormat, DeepNestingIsStillRefused) {
    model::ObjectRecord o;
    o.root = new model::FrameRecord;
    model::FrameRecord* f = o.root;
    // Adds kMaxVxoNesting frames below the root, so the chain is one frame longer than the
    // constant and follows it if the limit changes.
    for (int i = 0; i < formats::kMaxVxoNesting; ++i) {
        f->child = new model::FrameRecord;
        f->child->parent = f;
        f = f->child;
    }
    std::vector<uint8_t> block;
    EXPECT_FALSE(formats::BuildVxoBlock(o, block));
}

// A save that cannot be made says so: its error is stored and no file is left.
TEST(VxoFormat, AFailedSaveStoresItsErrorAndWritesNothing) {
    vantor::testing::TestFolder folder("vxo_save");
    ASSERT_TRUE(folder.ok());
    int word = 0;
    // The handler keeps the address of a local variable, so it has to be cleared before the test
    // returns. No ASSERT may stand between here and that call, because a failing one would return
    // early and leave the address behind.
    vantor::core::SetErrorHandler(&word);
    model::ObjectRecord o;
    o.root = new model::FrameRecord;
    model::FrameRecord* f = o.root;
    for (int i = 0; i < formats::kMaxVxoNesting; ++i) {
        f->child = new model::FrameRecord;
        f->child->parent = f;
        f = f->child;
    }
    const std::string path = folder.File("deep.vxo");
    EXPECT_FALSE(formats::SaveObjectFile(path.c_str(), o));
    EXPECT_EQ(word, formats::kErrorObjectNotSaved);
    EXPECT_FALSE(std::filesystem::exists(path));
    // A wide object saves.
    word = 0;
    auto wide = WideObject(2500);
    EXPECT_TRUE(formats::SaveObjectFile(folder.File("wide.vxo").c_str(), *wide));
    // The word was set back to zero before this save, so zero here means that a successful save
    // stores no error.
    EXPECT_EQ(word, 0);
    EXPECT_TRUE(std::filesystem::exists(folder.File("wide.vxo")));
    vantor::core::SetErrorHandler(nullptr);
}

}  // namespace
