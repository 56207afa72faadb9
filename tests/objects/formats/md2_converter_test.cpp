// The MD2 converter on models the test writes and on the real files of assimp-testmodels.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "objects/formats/md2_converter.h"
#include "objects/formats/model_files.h"
#include "objects/formats/refusals.h"
#include "objects/formats/vxo_format.h"
#include "objects/model/frames.h"
#include "objects/model/mesh_data.h"
#include "platform/base/regular_file.h"
#include "tests/objects/formats/converted_objects.h"

namespace {

namespace model = vantor::objects::model;
namespace formats = vantor::objects::formats;

// A small MD2 model: sections in the order skins, texture coordinates, triangles, frames.
struct Md2 {
    // The defaults describe a file the converter accepts, so a test changes just the field it is
    // about.
    int version = 8;
    int skinWidth = 4, skinHeight = 2;
    std::vector<std::string> skins;
    // Given in pixels of the skin, not as fractions: on the 4 x 2 skin, {4, 0} becomes (1, 0) and
    // {0, 2} becomes (0, 1).
    std::vector<std::array<int16_t, 2>> texCoords{{0, 0}, {4, 0}, {0, 2}};
    // Three indices into the vertices come first, then three into the texture coordinates, so a
    // corner's place and its skin point are chosen apart.
    std::vector<std::array<uint16_t, 6>> triangles{{0, 1, 2, 0, 1, 2}};
    int vertices = 3;
    int frames = 2;

    // Leaves room for the 68 header bytes, then appends the sections in turn. Each section's
    // offset is the size of the output just before it is appended, so the put32 must stay ahead of
    // its loop. With no skins the skin and texture coordinate offsets are both 68.
    std::vector<uint8_t> Write() const {
        std::vector<uint8_t> out(68);
        auto put32 = [&](std::size_t at, int32_t v) { std::memcpy(out.data() + at, &v, 4); };
        auto append = [&](const void* p, std::size_t n) {
            const auto* b = static_cast<const uint8_t*>(p);
            out.insert(out.end(), b, b + n);
        };
        std::memcpy(out.data(), "IDP2", 4);
        // A frame is six floats (24 bytes), a 16-byte name and four bytes for each vertex: 52
        // bytes for three vertices.
        const int frameSize = 40 + 4 * vertices;
        const int32_t header[] = {version,
                                  skinWidth,
                                  skinHeight,
                                  frameSize,
                                  int32_t(skins.size()),
                                  vertices,
                                  int32_t(texCoords.size()),
                                  int32_t(triangles.size()),
                                  0,
                                  frames};
        // The ten values fill bytes 4 to 43, straight after the ident; the offsets follow from
        // byte 44. The tests patch these positions by number, so the order of the array matters.
        for (int i = 0; i < 10; ++i) put32(4 + 4 * std::size_t(i), header[i]);
        put32(44, int32_t(out.size()));
        for (const std::string& s : skins) {
            char name[64] = {};
            // At most 63 characters are copied into a zeroed array, so even a name that is too
            // long stays terminated.
            std::strncpy(name, s.c_str(), 63);
            append(name, 64);
        }
        put32(48, int32_t(out.size()));
        for (const auto& st : texCoords) append(st.data(), 4);
        put32(52, int32_t(out.size()));
        for (const auto& t : triangles) append(t.data(), 12);
        put32(56, int32_t(out.size()));
        for (int f = 0; f < frames; ++f) {
            // Scale 1, translate (f, 0, 0); vertex v at (4 (v is 1), 4 (v is 2), v) in the file's axes.
            const float head[6] = {1, 1, 1, float(f), 0, 0};
            append(head, sizeof head);
            char name[16] = "frame";
            append(name, 16);
            for (int v = 0; v < vertices; ++v) {
                // Three packed coordinates, which the reader scales and translates, then the index
                // of a normal. Vertex 2 of frame 150 is stored as (0, 4, 2) and stands at (150, 4,
                // 2) in the file's axes.
                const uint8_t vertex[4] = {uint8_t(v == 1 ? 4 : 0), uint8_t(v == 2 ? 4 : 0), uint8_t(v), 0};
                append(vertex, 4);
            }
        }
        // No GL commands are written, so their offset and the end of the file are the same place.
        put32(60, int32_t(out.size()));
        put32(64, int32_t(out.size()));
        return out;
    }
};

// Null when the converter refuses the bytes or its block does not parse. The block goes by
// reference to both calls, and ObjectOfBlock reads it only once the conversion, being its
// argument, has finished.
std::unique_ptr<model::ObjectRecord> Convert(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> block;
    return converted_objects::ObjectOfBlock(formats::ConvertMD2Bytes(bytes.data(), bytes.size(), block), block);
}

using converted_objects::Vertex;

TEST(Md2Converter, EveryFrameBecomesAPoseOfTheFirstFramesMesh) {
    Md2 m;
    m.frames = 198;
    auto o = Convert(m.Write());
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(o->meshList.size(), 1u);
    const model::MeshRecord& mesh = *o->meshList[0];
    // Position, normal and one pair of texture coordinates: 12 + 12 + 8 = 32 bytes. Hence floats 0
    // to 2 are the place, 3 to 5 the normal, and 6 and 7 the texture coordinates.
    EXPECT_EQ(mesh.fvf, 0x112u);
    EXPECT_EQ(mesh.stride, 32);
    EXPECT_EQ(mesh.vertexCount, 3);
    // The mesh is not indexed: each triangle has three vertices of its own, so one triangle gives
    // three vertices.
    EXPECT_EQ(mesh.indexCount, 0);
    EXPECT_EQ(mesh.drawPrimitiveCount, 1);
    EXPECT_EQ(mesh.drawVertexCount, 1);  // the triangle count, as the format's meshes had
    // The motion is held as poses of the mesh, not as an animation of frames.
    EXPECT_EQ(o->animation, nullptr);
    ASSERT_EQ(mesh.poseFrames.size(), 198u);
    EXPECT_EQ(mesh.poseCount, 198);
    // Pose j shows frame j: translated by j along x; the file's y and z exchanged.
    const float* corner = Vertex(*mesh.poseFrames[150]->mesh, 2);
    // The translation of frame 150 gives x; the stored 4 and 2 of y and z change places.
    EXPECT_FLOAT_EQ(corner[0], 150);
    EXPECT_FLOAT_EQ(corner[1], 2);
    EXPECT_FLOAT_EQ(corner[2], 4);
    // Texture coordinates divided by the skin size; a face normal.
    const float* first = Vertex(mesh, 1);
    // Vertex 1 uses the texture coordinate (4, 0): 4 / 4 = 1 and 0 / 2 = 0.
    EXPECT_FLOAT_EQ(first[6], 1);
    EXPECT_FLOAT_EQ(first[7], 0);
    const float length = std::sqrt(first[3] * first[3] + first[4] * first[4] + first[5] * first[5]);
    EXPECT_NEAR(length, 1, 1e-5);
}

// The folder and the ending are dropped and .bmp is put on; skins after the first are ignored. A
// name too short to hold an ending, or with nothing after its folder, gives no texture name, yet
// the mesh keeps its one texture slot.
TEST(Md2Converter, TheFirstSkinNamesTheTexture) {
    const struct {
        std::vector<std::string> skins;
        const char* texture;
    } cases[] = {
        {{}, ""},       {{"models/hero/skin.pcx", "other.pcx"}, "skin.bmp"}, {{"skin.pcx"}, "skin.bmp"}, {{"ab"}, ""},
        {{"dir/"}, ""},
    };
    for (const auto& c : cases) {
        Md2 m;
        m.skins = c.skins;
        auto o = Convert(m.Write());
        ASSERT_NE(o, nullptr);
        const model::MeshRecord& mesh = *o->meshList[0];
        ASSERT_EQ(mesh.textures.size(), 1u);
        EXPECT_EQ(mesh.textures[0].name, c.texture);
        EXPECT_EQ(mesh.textureCount, 1);
    }
}

// Offset field positions in the header.
constexpr std::size_t kSkinOffset = 44, kTexOffset = 48, kTriangleOffset = 52, kFrameOffset = 56;

TEST(Md2Converter, BadHeadersOffsetsCountsAndIndicesAreRefused) {
    const std::vector<uint8_t> good = Md2{}.Write();
    ASSERT_NE(Convert(good), nullptr);
    // Works on a fresh copy each time, so a case has one wrong field and the others stay valid.
    auto with32 = [&](std::size_t at, int32_t v) {
        std::vector<uint8_t> b = good;
        std::memcpy(b.data() + at, &v, 4);
        return b;
    };
    // The good file has 196 bytes: header 68, texture coordinates 12, one triangle 12, two frames
    // of 52. A third frame would end at 248, and five skin names would need 320 bytes, so both
    // counts run past the end.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"version 7", with32(4, 7)},
        {"ident",
         [&] {
             auto b = good;
             b[3] = '3';
             return b;
         }()},
        {"skin width 0", with32(8, 0)},
        {"skin height below 0", with32(12, -2)},
        {"skin count below 0", with32(20, -1)},
        {"vertex count past the frames", with32(24, 1000)},
        {"no vertices", with32(24, 0)},
        {"texture coordinates past the file", with32(28, 100000)},
        {"no triangles", with32(32, 0)},
        {"triangles past their limit", with32(32, 1 << 20)},
        {"no frames", with32(40, 0)},
        {"frames past the file", with32(40, 3)},
        {"pose corners past their limit", with32(40, 4000)},
        {"skins past the file", with32(20, 5)},
        {"skin offset below 0", with32(kSkinOffset, -4)},
        {"texture offset past the end", with32(kTexOffset, int32_t(good.size()))},
        {"triangle offset huge", with32(kTriangleOffset, 0x7FFFFFFF)},
        {"frame offset below 0", with32(kFrameOffset, -100)},
        {"a corner past the vertices",
         [] {
             Md2 m;
             // The model has vertices 0 to 2, so index 3 is the first one out of range.
             m.triangles = {{0, 1, 3, 0, 1, 2}};
             return m.Write();
         }()},
        {"a corner past the texture coordinates",
         [] {
             Md2 m;
             m.triangles = {{0, 1, 2, 0, 1, 3}};
             return m.Write();
         }()},
        {"short header", std::vector<uint8_t>(good.begin(), good.begin() + 60)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Convert(c.bytes), nullptr) << c.what;
        EXPECT_FALSE(formats::LastRefusal().empty()) << c.what;
    }
    // Each refusal says what was wrong.
    const struct {
        // A position in cases, counted from 0. A case added or moved before it shifts these
        // numbers, so they must be changed along with that table.
        std::size_t which;
        const char* reason;
    } reasons[] = {{0, "header"},     {5, "frames"},         {15, "texture coordinates"},       {13, "skin names"},
                   {16, "triangles"}, {18, "past its list"}, {20, "shorter than an MD2 header"}};
    for (const auto& r : reasons) {
        // Converted again only to set the refusal text; that the result is null was checked in the
        // loop above.
        Convert(cases[r.which].bytes);
        EXPECT_NE(formats::LastRefusal().find(r.reason), std::string::npos)
            << cases[r.which].what << ": " << formats::LastRefusal();
    }
    // Every cut of the file is refused.
    for (std::size_t n = 0; n < good.size(); ++n)
        EXPECT_EQ(Convert(std::vector<uint8_t>(good.begin(), good.begin() + long(n))), nullptr) << n;
}

TEST(Md2Converter, TheModelPathTakesTheEndingWithoutCase) {
    ASSERT_NE(formats::FindConverter("MD2"), nullptr);
    EXPECT_STREQ(formats::FindConverter("md2")->name, "MD2");
    const std::vector<uint8_t> bytes = Md2{}.Write();
    std::vector<uint8_t> block;
    // Without the display's device no converter runs.
    EXPECT_FALSE(formats::ConvertModelFile("md2", bytes.data(), bytes.size(), block));
}

TEST(Md2Converter, RealModelsConvertWithEveryFrame) {
    const std::string folder = "/usr/share/assimp/models/MD2/";
    // The skip leaves the whole test, so the check of empty input at its end also runs only where
    // the models are installed.
    if (!std::filesystem::exists(folder)) GTEST_SKIP() << "assimp-testmodels is not installed";
    const struct {
        const char* name;
        // The counts expected of each file; the vertex count follows from the triangles, as 3 x
        // 654 = 1962 for the first.
        int triangles, frames;
    } models[] = {{"faerie.md2", 654, 198}, {"sydney.md2", 679, 198}};
    for (const auto& m : models) {
        std::vector<uint8_t> bytes;
        // Reading is limited to 16 MiB.
        ASSERT_TRUE(vantor::platform::ReadWholeFile(folder + m.name, 1 << 24, bytes));
        auto o = Convert(bytes);
        ASSERT_NE(o, nullptr) << m.name;
        const model::MeshRecord& mesh = *o->meshList[0];
        EXPECT_EQ(mesh.vertexCount, 3 * m.triangles) << m.name;
        EXPECT_EQ(mesh.drawPrimitiveCount, m.triangles) << m.name;
        EXPECT_EQ(int(mesh.poseFrames.size()), m.frames) << m.name;
        // No skins in the files: one slot, no name.
        EXPECT_EQ(mesh.textures[0].name, "") << m.name;
        // Every texture coordinate inside the skin.
        for (int v = 0; v < mesh.vertexCount; ++v) {
            const float* p = Vertex(mesh, v);
            EXPECT_TRUE(p[6] >= 0 && p[6] <= 1 && p[7] >= 0 && p[7] <= 1) << m.name << " " << v;
        }
    }
    // A vector without elements may give a null data pointer; with size 0 the converter must
    // refuse it, not read a header.
    std::vector<uint8_t> empty;
    EXPECT_EQ(Convert(empty), nullptr);
}

}  // namespace
