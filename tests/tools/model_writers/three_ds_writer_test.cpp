// The 3DS writer: the chunk tree it writes, walked back with the bounded reader, and the same
// file read by assimp where it is installed.
#include "tools/model_writers/three_ds_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/base/byte_reader.h"
#include "tests/support/assimp_info.h"
#include "tests/support/test_folder.h"

namespace {

using namespace vantor::model_writers;
using vantor::platform::ByteReader;

// A textured cube: eight corners, twelve faces in two material groups, mapping per corner.
ThreeDsScene TexturedCube() {
    ThreeDsScene scene;
    ThreeDsMaterial wood;
    wood.name = "wood";
    wood.diffuse = {0.5f, 0.25f, 0.125f};
    wood.textureName = "wood.bmp";
    ThreeDsMaterial stone;
    stone.name = "stone";
    // Makes stone write its colours as kColourBytes while wood keeps kColourFloat, so one scene
    // covers both forms: three chunks of each in the expected counts.
    stone.byteColours = true;
    scene.materials = {wood, stone};
    ThreeDsMesh cube;
    cube.name = "Box01";
    // The low three bits of i are the corner's x, y and z: i = 5 (binary 101) gives (1, 0, 1) with
    // mapping (1, 0), and i = 7 gives (1, 1, 1), the corner the payload test reads back.
    for (int i = 0; i < 8; ++i) {
        cube.vertices.push_back({float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)});
        cube.mapping.push_back({float(i & 1), float((i >> 1) & 1)});
    }
    cube.faces = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
                  {2, 6, 7}, {2, 7, 3}, {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};
    // The groups hold indices into faces, and each of the twelve faces belongs to exactly one
    // group.
    cube.groups = {{"wood", {0, 1, 2, 3, 4, 5}}, {"stone", {6, 7, 8, 9, 10, 11}}};
    cube.smoothing.assign(12, 1);
    cube.hasMatrix = true;
    scene.meshes = {cube};
    ThreeDsNode node;
    node.name = "Box01";
    node.nodeId = 0;
    node.hasPivot = true;
    node.position = {{0, {0, 0, 0}, {}}, {10, {5, 0, 0}, {}}};
    // The first key has no flags and so no terms; the second sets five flag bits and gives five
    // terms, so the two keys differ in size within one track.
    node.rotation = {{0, 0, {0, 0, 1}, {}}, {10, 1.5f, {0, 0, 1}, {0x1F, {1, 2, 3, 4, 5}}}};
    node.scale = {{0, {1, 1, 1}, {}}};
    scene.nodes = {node};
    scene.frameEnd = 10;
    return scene;
}

// Every chunk id with its nesting depth, in file order; fails the test when a length leaves
// its parent.
struct Walked {
    std::vector<std::pair<int, uint16_t>> chunks;
    bool ok = true;
};

// The ids whose payload is only children, and the fixed payload before the children of others.
std::size_t PayloadBeforeChildren(uint16_t id, ByteReader& r) {
    switch (id) {
        case three_ds::kMain:
        case three_ds::kEditor:
        case three_ds::kTriangleMesh:
        case three_ds::kMaterial:
        case three_ds::kKeyframer:
        case three_ds::kObjectNode:
        case three_ds::kAmbient:
        case three_ds::kDiffuse:
        case three_ds::kSpecular:
        case three_ds::kShininess: return 0;
        case three_ds::kTextureMap: return 0;
        case three_ds::kNamedObject: {
            // The name has no fixed length: "Box01" takes 6 bytes with its terminating zero.
            const std::size_t start = r.Offset();
            r.CString(64);
            return r.Offset() - start;
        }
        case three_ds::kFaceList: {
            // A count and then 8 bytes per face, three indices and the edge flags: 2 + 12 * 8 = 98
            // bytes for the cube, after which its group and smoothing chunks follow.
            const std::size_t start = r.Offset();
            const uint16_t faces = r.U16();
            r.Skip(std::size_t{faces} * 8);
            return r.Offset() - start;
        }
        case three_ds::kLight: return 12;
        default: return SIZE_MAX;  // a leaf
    }
}

// Depth first, a parent recorded before its children. A failure inside a child does not stop the
// loops above it, but ok is never set back to true, so one bad chunk fails the whole walk.
void Walk(ByteReader r, int depth, Walked& out) {
    while (r.Ok() && !r.AtEnd()) {
        const uint16_t id = r.U16();
        const uint32_t length = r.U32();
        // The length counts the 6 bytes of id and length too. Testing for less than 6 first keeps
        // length - 6 from wrapping round to a huge unsigned value.
        if (!r.Ok() || length < 6 || length - 6 > r.Remaining()) {
            out.ok = false;
            return;
        }
        out.chunks.push_back({depth, id});
        ByteReader body = r.Slice(length - 6);
        // Measuring on a copy leaves body at the start of the payload, so the Skip below passes
        // the head once and not twice.
        ByteReader probe = body;
        const std::size_t head = PayloadBeforeChildren(id, probe);
        if (head == SIZE_MAX) continue;
        if (!body.Skip(head)) {
            out.ok = false;
            return;
        }
        Walk(body.Slice(body.Remaining()), depth + 1, out);
    }
}

TEST(ThreeDsWriter, ChunksNestWithinTheirParents) {
    const std::vector<uint8_t> bytes = WriteThreeDs(TexturedCube());
    ByteReader r(bytes.data(), bytes.size());
    EXPECT_EQ(r.U16(), three_ds::kMain);
    // The main chunk has to span the whole file, header included.
    EXPECT_EQ(r.U32(), bytes.size());
    Walked walked;
    Walk(ByteReader(bytes.data(), bytes.size()), 0, walked);
    ASSERT_TRUE(walked.ok);
    std::map<uint16_t, int> count;
    for (const auto& [depth, id] : walked.chunks) ++count[id];
    const std::map<uint16_t, int> expected = {
        {three_ds::kMain, 1},         {three_ds::kEditor, 1},        {three_ds::kMaterial, 2},
        {three_ds::kMaterialName, 2}, {three_ds::kColourFloat, 3},   {three_ds::kColourBytes, 3},
        {three_ds::kPercentInt, 3},   {three_ds::kTextureMap, 1},    {three_ds::kMapName, 1},
        {three_ds::kNamedObject, 1},  {three_ds::kTriangleMesh, 1},  {three_ds::kVertexList, 1},
        {three_ds::kMappingList, 1},  {three_ds::kLocalMatrix, 1},   {three_ds::kFaceList, 1},
        {three_ds::kFaceMaterial, 2}, {three_ds::kSmoothing, 1},     {three_ds::kKeyframer, 1},
        {three_ds::kObjectNode, 1},   {three_ds::kNodeHeader, 1},    {three_ds::kNodeId, 1},
        {three_ds::kPivot, 1},        {three_ds::kPositionTrack, 1}, {three_ds::kRotationTrack, 1},
        {three_ds::kScaleTrack, 1}};
    for (const auto& [id, n] : expected) EXPECT_EQ(count[id], n) << std::hex << id;
}

// Offset of the first chunk of this id after a start offset.
std::size_t Find(const std::vector<uint8_t>& bytes, uint16_t id, std::size_t from = 0) {
    for (std::size_t i = from; i + 6 <= bytes.size(); ++i)
        if (bytes[i] == (id & 0xFF) && bytes[i + 1] == (id >> 8)) return i;
    return SIZE_MAX;
}

TEST(ThreeDsWriter, PayloadsHoldTheSceneValues) {
    const std::vector<uint8_t> bytes = WriteThreeDs(TexturedCube());
    ByteReader all(bytes.data(), bytes.size());

    // The + 6 steps over the chunk header; the window is the 2-byte count and eight vertices of
    // three 4-byte floats, 98 bytes.
    ByteReader vertices = all.At(Find(bytes, three_ds::kVertexList) + 6, 2 + 8 * 12);
    EXPECT_EQ(vertices.U16(), 8);
    vertices.Skip(7 * 12);
    EXPECT_EQ(vertices.F32(), 1.0f);
    EXPECT_EQ(vertices.F32(), 1.0f);
    EXPECT_EQ(vertices.F32(), 1.0f);

    ByteReader faces = all.At(Find(bytes, three_ds::kFaceList) + 6, 2 + 8);
    EXPECT_EQ(faces.U16(), 12);
    EXPECT_EQ(faces.U16(), 0);
    EXPECT_EQ(faces.U16(), 2);
    EXPECT_EQ(faces.U16(), 3);
    EXPECT_EQ(faces.U16(), 7);  // edge flags

    // The first group written is wood: 5 bytes of name with its zero, a 2-byte count and six
    // 2-byte face indices.
    ByteReader group = all.At(Find(bytes, three_ds::kFaceMaterial) + 6, 5 + 2 + 12);
    EXPECT_EQ(group.CString(16), "wood");
    EXPECT_EQ(group.U16(), 6);

    // This window starts at the header itself, hence the Skip(6); the other 9 bytes are "wood.bmp"
    // and its zero.
    ByteReader map = all.At(Find(bytes, three_ds::kMapName), 6 + 9);
    map.Skip(6);
    EXPECT_EQ(map.CString(16), "wood.bmp");

    // Rotation track: head, then per key the frame, the flags word and one float per set bit.
    const std::size_t track = Find(bytes, three_ds::kRotationTrack);
    // Starts 2 bytes in, past the id, so that the length is the first value read.
    ByteReader rotation = all.At(track + 2, bytes.size() - track - 2);
    const uint32_t length = rotation.U32();
    // Header 6, track head 14, a first key of 22 bytes and a second of 42 with its five terms: 84
    // in all.
    EXPECT_EQ(length, 6u + 14 + (4 + 2 + 16) + (4 + 2 + 20 + 16));
    // The key count is the last 4 of the head's 14 bytes.
    rotation.Skip(10);
    EXPECT_EQ(rotation.U32(), 2u);
    rotation.Skip(4 + 2 + 16);
    EXPECT_EQ(rotation.U32(), 10u);
    EXPECT_EQ(rotation.U16(), 0x1F);
    // The terms stand between the flags word and the key's angle, so the angle is read only after
    // all five.
    for (float term : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f}) EXPECT_EQ(rotation.F32(), term);
    EXPECT_EQ(rotation.F32(), 1.5f);
    EXPECT_TRUE(rotation.Ok());
}

TEST(ThreeDsWriter, WritesTheFileAndRefusesAMissingFolder) {
    vantor::testing::TestFolder folder("three_ds_writer");
    ASSERT_TRUE(folder.ok());
    const std::string path = folder.File("cube.3ds");
    ASSERT_TRUE(WriteThreeDsFile(path, TexturedCube()));
    EXPECT_EQ(std::filesystem::file_size(path), WriteThreeDs(TexturedCube()).size());
    // The writer does not create the parent folder; it reports failure instead.
    EXPECT_FALSE(WriteThreeDsFile(folder.File("missing/cube.3ds"), TexturedCube()));
}

TEST(ThreeDsWriter, AssimpReadsTheScene) {
    if (!vantor::testing::AssimpInstalled()) GTEST_SKIP() << "assimp is not installed";
    vantor::testing::TestFolder folder("three_ds_writer_assimp");
    ASSERT_TRUE(folder.ok());
    const std::string path = folder.File("cube.3ds");
    ASSERT_TRUE(WriteThreeDsFile(path, TexturedCube()));
    const std::string info = vantor::testing::AssimpInfo(path, false);
    // One mesh per material group; both named materials.
    EXPECT_NE(info.find("Meshes:             2"), std::string::npos) << info;
    EXPECT_NE(info.find("Materials:          2"), std::string::npos) << info;
    EXPECT_NE(info.find("Faces:              12"), std::string::npos) << info;
    EXPECT_NE(info.find("Animation Channels: 1"), std::string::npos) << info;
    EXPECT_NE(info.find("'wood.bmp'"), std::string::npos) << info;
    EXPECT_NE(info.find("Box01"), std::string::npos) << info;
}

}  // namespace
