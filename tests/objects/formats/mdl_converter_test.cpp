// The MDL converter on models the test writes (strips and fans, bones sampled every 0.1
// frame, skins resampled and written), a table of damaged files each refused, and the studio
// models of assimp-testmodels, counted against `assimp info`.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "objects/formats/formats_limits.h"
#include "objects/formats/mdl_converter.h"
#include "objects/formats/vxo_format.h"
#include "objects/model/frames.h"
#include "objects/model/mesh_data.h"
#include "platform/base/regular_file.h"
#include "tests/objects/formats/converted_objects.h"
#include "tests/objects/formats/mdl_test_files.h"
#include "tests/support/assimp_info.h"

namespace {

namespace model = vantor::objects::model;
namespace formats = vantor::objects::formats;

// RealStudioModels takes the subfolder "MDL (HL1)" under this path as the sign that the models are
// installed, then walks the whole folder, so that it meets the refused families too.
constexpr const char* kStudioModels = "/usr/share/assimp/models/MDL/";

// The tests read a null result as a refused file. The block belongs to this call, so a test sees
// just the object made from it.
std::unique_ptr<model::ObjectRecord> Convert(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> block;
    return converted_objects::ObjectOfBlock(formats::ConvertMDLBytes(bytes.data(), bytes.size(), block), block);
}

using converted_objects::Vertex;

// SquareModel's three commands become three frames, each the child of the one before. No indices
// are expected: the corners are stored in the order they are drawn, so a strip or a fan of n
// corners makes n - 2 triangles.
TEST(MdlConverter, StripsAndFansBecomeAChainOfFrames) {
    auto o = Convert(mdl_test::SquareModel().Write());
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(o->meshList.size(), 3u);
    const int types[3] = {D3DPT_TRIANGLESTRIP, D3DPT_TRIANGLESTRIP, D3DPT_TRIANGLEFAN};
    const int counts[3] = {4, 3, 4};
    // Declared outside the loop so that the check after it can see the chain end: after three
    // steps down the children, the pointer must be null.
    const model::FrameRecord* frame = o->root;
    for (int i = 0; i < 3; ++i, frame = frame->child) {
        SCOPED_TRACE(i);
        ASSERT_NE(frame, nullptr);
        const model::MeshRecord& mesh = *frame->mesh;
        EXPECT_EQ(mesh.primitiveType, types[i]);
        EXPECT_EQ(mesh.vertexCount, counts[i]);
        EXPECT_EQ(mesh.indexCount, 0);
        EXPECT_EQ(mesh.drawPrimitiveCount, counts[i] - 2);
        EXPECT_EQ(mesh.fvf, DWORD(0x112));
        EXPECT_EQ(mesh.culling, 0);
        EXPECT_EQ(mesh.boneCount, 2);
        ASSERT_EQ(mesh.textures.size(), 1u);
        EXPECT_EQ(mesh.textures[0].name, "skin.bmp");
        // The faces lie in the file's z = 0 and wind towards its +z: the normals point the other
        // way, unit long, in the model's axes (the file's z is the model's y).
        for (int v = 0; v < mesh.vertexCount; ++v) {
            // Format 0x112 is a position, a normal and one pair of texture coordinates, eight
            // floats in all: the normal starts at 3 and the texture coordinates at 6.
            const float* n = Vertex(mesh, v) + 3;
            EXPECT_FLOAT_EQ(n[0], 0.0f);
            EXPECT_FLOAT_EQ(n[1], -1.0f);
            EXPECT_FLOAT_EQ(n[2], 0.0f);
        }
    }
    EXPECT_EQ(frame, nullptr);
    // s, t over the skin's 4 x 2 pixels.
    const float* corner = Vertex(*o->meshList[0], 3);
    // Corner 3 of the first strip is file vertex 3 at (1, 1, 0) with s, t = (4, 2). The position
    // keeps the file's axes, unlike the normals, and 4 / 4 and 2 / 2 give texture coordinates of 1
    // and 1.
    EXPECT_EQ(corner[0], 1.0f);
    EXPECT_EQ(corner[1], 1.0f);
    EXPECT_EQ(corner[6], 1.0f);
    EXPECT_EQ(corner[7], 1.0f);
    // The second bone's rest transform, as rows, in the offsets.
    const D3DXMATRIX& rest = o->meshList[0]->bones[1].offset;
    // The child bone's x value of 1 lands in the last column, not in the last row where Direct3D
    // usually keeps a translation. The fourth row is left zero, so this is not a full 4 x 4
    // transform.
    EXPECT_FLOAT_EQ(rest.m[0][3], 1.0f);
    EXPECT_FLOAT_EQ(rest.m[3][3], 0.0f);
}

TEST(MdlConverter, TheFirstSequenceIsSampledEveryTenthOfAFrame) {
    auto o = Convert(mdl_test::SquareModel().Write());
    ASSERT_NE(o, nullptr);
    ASSERT_NE(o->animation, nullptr);
    const model::AnimationRecord& track = *o->animation->firstTrack;
    EXPECT_EQ(track.keyframed, 0);
    // One bone number for each corner, over the three meshes in chain order. Vertices 0 and 1 hang
    // on bone 0, 2 and 3 on bone 1: the strips 0 1 2 3 and 0 1 2 give 0 0 1 1 and 0 0 1, the fan 0
    // 1 3 2 gives 0 0 1 1.
    EXPECT_EQ(track.sampledFrames, (std::vector<int>{0, 0, 1, 1, 0, 0, 1, 0, 0, 1, 1}));
    // 12 frames: every 0.1 frame but the last frame's.
    ASSERT_EQ(track.sampledMatrices.size(), 110u);
    // Row 15 is t = 1.5 and f = 1: the root stands at x = 15 and model z = 10, turned by 0.15, and
    // the child at about (15.99, 10.15).
    for (const int row : {0, 5, 15, 109}) {
        SCOPED_TRACE(row);
        // The small addend keeps a product that rounds to just under a whole frame from being
        // floored to the frame before.
        const float t = float(row) * 0.1f, f = std::floor(t + 1e-4f);
        const float angle = 0.1f * t;
        const D3DXMATRIX& root = track.sampledMatrices[std::size_t(row)][0];
        const D3DXMATRIX& child = track.sampledMatrices[std::size_t(row)][1];
        // x blends to the next frame; the file's y holds its frame's value; the turn is
        // slerped. The file's y row is the model's z row (its z, up, is the model's y).
        EXPECT_NEAR(root.m[0][3], 10 * t, 1e-3f);
        EXPECT_NEAR(root.m[2][3], 10 * f, 1e-3f);
        EXPECT_NEAR(root.m[1][3], 0.0f, 1e-3f);
        EXPECT_NEAR(root.m[0][0], std::cos(angle), 1e-5f);
        EXPECT_NEAR(root.m[2][0], std::sin(angle), 1e-5f);
        EXPECT_EQ(root.m[3][3], 0.0f);
        // The child one unit along the root's turned x.
        EXPECT_NEAR(child.m[0][3], 10 * t + std::cos(angle), 1e-3f);
        EXPECT_NEAR(child.m[2][3], 10 * f + std::sin(angle), 1e-3f);
    }
    // A sequence of one frame gives no rows; a long one no more than the table holds.
    mdl_test::Model one = mdl_test::SquareModel();
    // The runs still cover 12 frames; just the sequence's own count changes. With one frame there
    // is no step to a next one, so the table is empty, yet the track itself must exist.
    one.frames = 1;
    auto single = Convert(one.Write());
    ASSERT_NE(single, nullptr);
    EXPECT_TRUE(single->animation->firstTrack->sampledMatrices.empty());
    mdl_test::Model longer = mdl_test::SquareModel();
    // Uncapped, 199 steps of ten samples would be 1990 rows.
    longer.frames = 200;
    auto capped = Convert(longer.Write());
    ASSERT_NE(capped, nullptr);
    EXPECT_EQ(capped->animation->firstTrack->sampledMatrices.size(), std::size_t(formats::kMaxMDLSamples));
}

// Nothing of the first conversion may show in the second: its 11 bone numbers and three meshes
// must be gone, leaving the four corners of the one strip kept.
TEST(MdlConverter, TwoConversionsKeepOnlyTheSecondModelsVertices) {
    ASSERT_NE(Convert(mdl_test::SquareModel().Write()), nullptr);
    mdl_test::Model small = mdl_test::SquareModel();
    small.meshes[0].commands.resize(1);
    auto o = Convert(small.Write());
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->meshList.size(), 1u);
    EXPECT_EQ(o->animation->firstTrack->sampledFrames, (std::vector<int>{0, 0, 1, 1}));
}

TEST(MdlConverter, SkinsBecomePowerOfTwoPicturesOfAveragedTexels) {
    std::vector<formats::MDLSkinPicture> skins;
    mdl_test::Model m = mdl_test::SquareModel();
    // Write gives the same bytes on each call, so the pointer of one temporary and the size of the
    // other agree, and both live until the call has returned.
    ASSERT_TRUE(formats::ReadMDLSkins(m.Write().data(), m.Write().size(), skins));
    ASSERT_EQ(skins.size(), 1u);
    EXPECT_EQ(skins[0].width, 4);
    EXPECT_EQ(skins[0].height, 2);
    // The pixels 0 1 2 3 of the first row through the palette: black, red, green, blue, as opaque
    // ARGB. A 4 x 2 skin already has power of two sides, so no texels are mixed here.
    const std::vector<uint32_t> row = {0xFF000000u, 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
    EXPECT_EQ(std::vector<uint32_t>(skins[0].texels.begin(), skins[0].texels.begin() + 4), row);
    struct Size {
        int width, height, pictureWidth, pictureHeight;
    };
    // Each side goes up to the next power of two but not past 256: 3 x 5 becomes 4 x 8, and 300
    // becomes 256 rather than 512.
    for (const Size& s : {Size{300, 200, 256, 256}, Size{64, 48, 64, 64}, Size{1, 1, 1, 1}, Size{3, 5, 4, 8}}) {
        SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height));
        m.textures[0].width = s.width;
        m.textures[0].height = s.height;
        // With each pixel set to entry 1, an average over any group of them is exactly red; a
        // texel taken from outside the skin or a wrong weight would show as another colour.
        m.textures[0].pixels.assign(std::size_t(s.width * s.height), 1);
        const std::vector<uint8_t> bytes = m.Write();
        ASSERT_TRUE(formats::ReadMDLSkins(bytes.data(), bytes.size(), skins));
        EXPECT_EQ(skins[0].width, s.pictureWidth);
        EXPECT_EQ(skins[0].height, s.pictureHeight);
        for (uint32_t texel : skins[0].texels) ASSERT_EQ(texel, 0xFFFF0000u);
    }
}

// Skin names are file names inside the skin folder: no folders, drives or parent steps.
TEST(MdlConverter, SkinNamesStayInsideTheSkinFolder) {
    struct Name {
        const char* given;
        const char* kept;
    };
    // The part after the last slash, backslash or colon is kept. Where that is empty or "..", the
    // name is made from the skin's number, passed as 3 below.
    for (const Name& n :
         {Name{"skin.bmp", "skin.bmp"}, Name{"../../etc/evil.bmp", "evil.bmp"}, Name{"..\\..\\evil.bmp", "evil.bmp"},
          Name{"C:evil.bmp", "evil.bmp"}, Name{"/tmp/evil.bmp", "evil.bmp"}, Name{"..", "skin3.bmp"},
          Name{"a/..", "skin3.bmp"}, Name{"a/", "skin3.bmp"}, Name{"", "skin3.bmp"}}) {
        EXPECT_EQ(formats::MDLSkinFileName(n.given, 3), n.kept) << n.given;
    }
    // The same rule seen through a whole conversion: the mesh must carry the shortened name, not
    // the one in the file.
    mdl_test::Model m = mdl_test::SquareModel();
    m.textures[0].name = "../../escaped.bmp";
    auto o = Convert(m.Write());
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->meshList[0]->textures[0].name, "escaped.bmp");
}

// Copies the bytes because an offset need not be aligned. It checks no bounds: at + 4 must not
// pass the end of b.
int32_t Get32(const std::vector<uint8_t>& b, std::size_t at) {
    int32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

TEST(MdlConverter, DamagedFilesAreRefused) {
    using Bytes = std::vector<uint8_t>;
    // Makes a damage from a locator and a value. The locator runs when the damage is applied, so
    // it can follow the offsets stored in the bytes it is given.
    auto put = [](std::function<std::size_t(const Bytes&)> at, int32_t v) {
        return [at, v](Bytes& b) {
            const std::size_t where = at(b);
            std::memcpy(b.data() + where, &v, 4);
        };
    };
    auto header = [](std::size_t at) { return [at](const Bytes&) { return at; }; };
    // Follows the file offset stored at table, then adds field. For example, inside(144, 112 + 32)
    // skips one 112-byte bone record and gives the parent field of the second bone.
    auto inside = [](std::size_t table, std::size_t field) {
        return [table, field](const Bytes& b) { return std::size_t(Get32(b, table)) + field; };
    };
    // The header's 208 leads to the body part, and the part's 72 to its model.
    auto model = [](const Bytes& b) { return std::size_t(Get32(b, std::size_t(Get32(b, 208)) + 72)); };
    struct Damage {
        const char* name;
        std::function<void(Bytes&)> apply;
    };
    // Each entry damages one thing in a file that otherwise converts, so that a refusal has one
    // cause. The model has two bones, numbered 0 and 1, and four vertices, which is why 2 as a
    // bone and 9 as a vertex are out of range.
    const Damage damages[] = {
        {"a sequence group file", [](Bytes& b) { std::memcpy(b.data(), "IDSQ", 4); }},
        {"another family", [](Bytes& b) { std::memcpy(b.data(), "MDL7", 4); }},
        {"version", put(header(4), 11)},
        {"no bones", put(header(140), 0)},
        {"too many bones", put(header(140), 129)},
        {"bones outside", put(header(144), 1 << 24)},
        {"a parent after its child", put(inside(144, 32), 1)},
        {"a parent past the bones", put(inside(144, 112 + 32), 7)},
        {"no sequence", put(header(164), 0)},
        {"sequence outside", put(header(168), -4)},
        {"group past the groups", put(inside(168, 156), 1)},
        {"animation outside", put(inside(168, 124), 1 << 28)},
        {"too many textures", put(header(180), 257)},
        {"textures outside", put(header(184), 1 << 24)},
        {"a skin of no width", put(inside(184, 68), 0)},
        {"a skin too high", put(inside(184, 72), 4097)},
        {"pixels outside", put(inside(184, 76), 1 << 24)},
        {"no body part", put(header(204), 0)},
        {"no model", put(inside(208, 64), 0)},
        {"negative meshes", [&](Bytes& b) { put([&](const Bytes& x) { return model(x) + 72; }, -1)(b); }},
        {"vertices outside", [&](Bytes& b) { put([&](const Bytes& x) { return model(x) + 88; }, 1 << 24)(b); }},
        {"a corner past the vertices",
         [&](Bytes& b) {
             const std::size_t meshes = std::size_t(Get32(b, model(b) + 76));
             const std::size_t commands = std::size_t(Get32(b, meshes + 4));
             // The first two bytes are the command's count; the next is the low byte of the first
             // corner's vertex number.
             b[commands + 2] = 9;
         }},
        {"a vertex bone past the bones", [&](Bytes& b) { b[std::size_t(Get32(b, model(b) + 84))] = 2; }},
        {"a run of no values",
         [&](Bytes& b) {
             const std::size_t animation = std::size_t(Get32(b, std::size_t(Get32(b, 168)) + 124));
             uint16_t offset;
             // The first two bytes of bone 0's record lead, counted from the record, to the runs
             // of its first channel. The byte found there is the first run's number of values, 12
             // in the good file.
             std::memcpy(&offset, b.data() + animation, 2);
             b[animation + offset] = 0;
         }},
        {"cut short", [](Bytes& b) { b.resize(b.size() - 3); }},
        {"header only", [](Bytes& b) { b.resize(200); }},
    };
    const Bytes good = mdl_test::SquareModel().Write();
    ASSERT_NE(Convert(good), nullptr);
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        // A fresh copy, so that damages do not add up.
        Bytes bytes = good;
        d.apply(bytes);
        EXPECT_EQ(Convert(bytes), nullptr);
    }
    // More strips than the converter holds.
    mdl_test::Model many = mdl_test::SquareModel();
    many.meshes[0].commands.assign(std::size_t(formats::kMaxMDLStrips) + 1, many.meshes[0].commands[1]);
    EXPECT_EQ(Convert(many.Write()), nullptr);
    // Exactly the limit must still convert: the bound is inclusive.
    many.meshes[0].commands.resize(std::size_t(formats::kMaxMDLStrips));
    EXPECT_NE(Convert(many.Write()), nullptr);
    std::vector<uint8_t> block;
    EXPECT_FALSE(formats::ConvertMDLBytes(nullptr, 0, block));
    // The device-bound entry needs the display's device.
    EXPECT_FALSE(formats::ConvertMDL(good.data(), good.size(), block));
    EXPECT_TRUE(block.empty());
}

// The studio models of assimp-testmodels: the sequence group files ("IDSQ"), the texture-only
// file and the other MDL families are refused; every other one converts, with the triangles
// `assimp info` reads from its first model where that is the whole file.
TEST(MdlConverter, RealStudioModels) {
    if (!std::filesystem::exists(std::filesystem::path(kStudioModels) / "MDL (HL1)"))
        GTEST_SKIP() << "assimp-testmodels is not installed";
    // Without the tool the files are still converted and counted; just the comparison of triangles
    // is left out.
    const bool assimp = std::filesystem::exists("/usr/bin/assimp");
    int converted = 0, refused = 0;
    std::vector<std::string> wholePaths;
    std::vector<long> wholeTriangles;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(kStudioModels)) {
        std::string extension = entry.path().extension().string();
        // tolower takes an int that must fit an unsigned char, so a negative char has to be cast
        // first.
        for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (!entry.is_regular_file() || extension != ".mdl") continue;
        const std::string path = entry.path().string();
        SCOPED_TRACE(path);
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(vantor::platform::ReadWholeFile(path, 1 << 24, bytes));
        auto o = Convert(bytes);
        // The size comes first: it keeps the reads at 140 and 204 below inside the bytes.
        const bool studio = bytes.size() >= 244 && std::memcmp(bytes.data(), "IDST", 4) == 0;
        // A texture-only file has the same "IDST" mark but fails on these counts of bones and body
        // parts, so it is expected to be refused.
        const bool model = studio && Get32(bytes, 140) > 0 && Get32(bytes, 204) > 0;
        EXPECT_EQ(o != nullptr, model);
        if (!o) {
            ++refused;
            continue;
        }
        ++converted;
        long triangles = 0;
        // The local bool of the same name does not get in the way: a name before :: is looked up
        // among namespaces and types, not variables.
        for (const model::MeshRecord* mesh : o->meshList) triangles += mesh->drawPrimitiveCount;
        EXPECT_GT(triangles, 0);
        EXPECT_EQ(o->meshList[0]->boneCount, Get32(bytes, 140));
        const std::size_t part = std::size_t(Get32(bytes, 208));
        // With one body part of one model, the first model is the whole file, and the two counts
        // can be compared.
        if (Get32(bytes, 204) == 1 && Get32(bytes, part + 64) == 1) {
            wholePaths.push_back(path);
            wholeTriangles.push_back(triangles);
        }
    }
    if (assimp) {
        // One call for all the paths; the results are matched to them by index, so the two lists
        // must be filled together.
        const std::vector<std::string> infos = vantor::testing::AssimpInfos(wholePaths);
        for (std::size_t i = 0; i < wholePaths.size(); ++i)
            EXPECT_EQ(vantor::testing::AssimpCount(infos[i], "Faces:"), wholeTriangles[i]) << wholePaths[i];
        EXPECT_GE(wholePaths.size(), 8u);
    }
    // Lower bounds, so that the test cannot pass on a folder where few files were found.
    EXPECT_GE(converted, 12);
    EXPECT_GE(refused, 20);
}

}  // namespace
