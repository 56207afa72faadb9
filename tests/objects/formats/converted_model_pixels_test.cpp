// A textured X face, a textured 3DS face and an MD2 frame loaded by LoadObject and drawn, read
// back by pixels.
// The camera is at (0, 0, -10) looking along +z; each model is a 2 x 2 square at z = -1 facing
// it (drawn both ways round, so culling leaves one), unlit, with a skin whose top half is red
// and bottom half blue: the top of the square must show red.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "objects/model/model_limits.h"
#include "objects/object/object_commands.h"
#include "platform/base/regular_file.h"
#include "platform/testing/message_boxes.h"
#include "tests/objects/render/render_test_support.h"
#include "tests/support/kept_frames.h"
#include "tests/support/test_folder.h"
#include "tools/model_writers/three_ds_writer.h"

namespace {

using render_test::RenderTest;
namespace writers = vantor::model_writers;
namespace model = vantor::objects::model;

// Mostly red or mostly blue: the filter blends the two rows of the skin a little.
bool Reddish(uint32_t c) { return ((c >> 16) & 0xFF) > 0xC0 && (c & 0xFF) < 0x40 && ((c >> 8) & 0xFF) < 0x20; }
bool Bluish(uint32_t c) { return (c & 0xFF) > 0xC0 && ((c >> 16) & 0xFF) < 0x40 && ((c >> 8) & 0xFF) < 0x20; }

// A 2 x 2 BMP of 24 bits: the top row red, the bottom row blue (rows are stored bottom up).
std::vector<uint8_t> TwoRowBmp() {
    std::vector<uint8_t> b(54, 0);
    auto put = [&](std::size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = uint8_t(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put(10, 54);
    put(14, 40);
    put(18, 2);
    put(22, 2);
    b[26] = 1;
    b[28] = 24;
    const uint8_t blue[8] = {0xFF, 0, 0, 0xFF, 0, 0, 0, 0};
    const uint8_t red[8] = {0, 0, 0xFF, 0, 0, 0xFF, 0, 0};
    b.insert(b.end(), blue, blue + 8);
    b.insert(b.end(), red, red + 8);
    put(2, uint32_t(b.size()));
    return b;
}

class ConvertedModelPixels : public RenderTest {
protected:
    vantor::testing::TestFolder folder{"converted_model_pixels"};

    // The square drawn: red above the centre, blue below, nothing outside.
    void ExpectRedOverBlue(int object) {
        ASSERT_EQ(Error(), 0);
        ASSERT_EQ(ObjectExist(object), 1);
        SetObjectLight(object, 0);
        const uint32_t background = Frame().At(10, 10);
        const auto f = Frame();
        // The square reaches about 44 pixels from the centre at 9 units.
        EXPECT_TRUE(Reddish(f.At(320, 222))) << std::hex << f.At(320, 222);
        EXPECT_TRUE(Reddish(f.At(300, 222))) << std::hex << f.At(300, 222);
        EXPECT_TRUE(Bluish(f.At(320, 258))) << std::hex << f.At(320, 258);
        EXPECT_TRUE(Bluish(f.At(340, 258))) << std::hex << f.At(340, 258);
        EXPECT_EQ(f.At(320, 170), background);
        EXPECT_EQ(f.At(250, 240), background);
    }
};

TEST_F(ConvertedModelPixels, ATextured3dsFaceShowsItsTextureTheRightWayUp) {
    ASSERT_FALSE(folder.Write("skin.bmp", TwoRowBmp()).empty());
    writers::ThreeDsScene s;
    writers::ThreeDsMaterial m{"skin"};
    m.textureName = "skin.bmp";
    s.materials = {m};
    writers::ThreeDsMesh square;
    square.name = "square";
    // The file's z is up: its plane y = -1 faces the camera.
    square.vertices = {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}};
    square.mapping = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};  // v runs up in the file
    square.faces = {{0, 1, 2}, {0, 2, 3}, {0, 2, 1}, {0, 3, 2}};
    square.groups = {{"skin", {0, 1, 2, 3}}};
    s.meshes = {square};
    const std::string path = folder.Write("square.3ds", writers::WriteThreeDs(s));
    ASSERT_FALSE(path.empty());
    LoadObject(path.c_str(), 1);
    ExpectRedOverBlue(1);
}

TEST_F(ConvertedModelPixels, ATexturedXFaceShowsItsTextureTheRightWayUp) {
    ASSERT_FALSE(folder.Write("skin.bmp", TwoRowBmp()).empty());
    // The square at z = -1 in both windings; v runs down, as X files have it.
    const std::string text =
        "xof 0303txt 0032\n"
        "Mesh square { 4; -1;-1;-1;, 1;-1;-1;, 1;1;-1;, -1;1;-1;;\n"
        " 4; 3;0,1,2;, 3;0,2,3;, 3;0,2,1;, 3;0,3,2;;\n"
        " MeshMaterialList { 1; 4; 0,0,0,0;;\n"
        "  Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; TextureFilename { \"skin.bmp\"; } } }\n"
        " MeshTextureCoords { 4; 0;1;, 1;1;, 1;0;, 0;0;; } }\n";
    const std::string path = folder.Write("square.x", std::vector<uint8_t>(text.begin(), text.end()));
    ASSERT_FALSE(path.empty());
    LoadObject(path.c_str(), 1);
    ExpectRedOverBlue(1);
}

// A model file that is found but refused keeps the load's error number and says, through the
// runtime's warning, which file and why.
TEST_F(ConvertedModelPixels, ARefusedModelFileIsSaidWithItsNameAndReason) {
    const struct {
        const char* name;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"packed.x", "xof 0303tzip0032 and then some", "compressed"},
        {"undeclared.x", "xof 0303txt 0032\nUnknownThing { 1; }\n", "template"},
        {"empty.md2", "IDP2", "shorter than an MD2 header"},
        {"cut.3ds", std::string("MM\xff\0\0\0", 6), "a chunk runs past the one holding it"},
        {"other.3ds", std::string("\x01\x02\x06\0\0\0", 6), "does not start with the 3DS main chunk"},
        {"short.mdl", "IDST", "shorter than an MDL header"},
        {"old.mdl", std::string("IDST\x06\0\0\0", 8) + std::string(300, '\0'), "not an MDL file of version 10"},
    };
    for (const auto& c : cases) {
        const std::string path = folder.Write(c.name, std::vector<uint8_t>(c.bytes.begin(), c.bytes.end()));
        ASSERT_FALSE(path.empty());
        vantor::testing::ClearMessageBoxLog();
        Error() = 0;
        LoadObject(path.c_str(), 1);
        EXPECT_EQ(Error(), model::kErrorObjectNotMade) << c.name;
        EXPECT_EQ(ObjectExist(1), 0);
        const auto& log = vantor::testing::MessageBoxLog();
        ASSERT_EQ(log.size(), 1u) << c.name;
        EXPECT_NE(log[0].text.find(path), std::string::npos) << log[0].text;
        EXPECT_NE(log[0].text.find(c.reason), std::string::npos) << log[0].text;
    }
}

// An MD2 model of one square in one frame: scale 1 and translate -1, so the bytes 0 and 2 are
// the corners -1 and 1; the file's z is up. The skin is 2 x 2 with t = 0 at its top.
std::vector<uint8_t> SquareMd2() {
    std::vector<uint8_t> out(68, 0);
    auto put32 = [&](std::size_t at, int32_t v) { std::memcpy(out.data() + at, &v, 4); };
    auto append = [&](const void* p, std::size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        out.insert(out.end(), b, b + n);
    };
    std::memcpy(out.data(), "IDP2", 4);
    const int32_t header[] = {8, 2, 2, 40 + 16, 1, 4, 4, 4, 0, 1};
    for (int i = 0; i < 10; ++i) put32(4 + 4 * std::size_t(i), header[i]);
    put32(44, int32_t(out.size()));
    char skin[64] = "models/square/skin.pcx";
    append(skin, 64);
    put32(48, int32_t(out.size()));
    const int16_t st[4][2] = {{0, 2}, {2, 2}, {2, 0}, {0, 0}};
    append(st, sizeof st);
    put32(52, int32_t(out.size()));
    const uint16_t triangles[4][6] = {{0, 1, 2, 0, 1, 2}, {0, 2, 3, 0, 2, 3}, {0, 2, 1, 0, 2, 1}, {0, 3, 2, 0, 3, 2}};
    append(triangles, sizeof triangles);
    put32(56, int32_t(out.size()));
    const float head[6] = {1, 1, 1, -1, -1, -1};
    append(head, sizeof head);
    const char name[16] = "stand";
    append(name, 16);
    const uint8_t vertices[4][4] = {{0, 0, 0, 0}, {2, 0, 0, 0}, {2, 0, 2, 0}, {0, 0, 2, 0}};
    append(vertices, sizeof vertices);
    put32(60, int32_t(out.size()));
    put32(64, int32_t(out.size()));
    return out;
}

TEST_F(ConvertedModelPixels, AnMd2FrameShowsItsSkinTheRightWayUp) {
    ASSERT_FALSE(folder.Write("skin.bmp", TwoRowBmp()).empty());
    const std::string path = folder.Write("square.md2", SquareMd2());
    ASSERT_FALSE(path.empty());
    LoadObject(path.c_str(), 1);
    ExpectRedOverBlue(1);
}

// The real models name no skin (their skin count is 0); with the skin beside them named in a
// skin entry, each loads textured by it, and a frame of it is drawn.
TEST_F(ConvertedModelPixels, RealMd2ModelsLoadWithTheSkinsBesideThem) {
    const std::string models = "/usr/share/assimp/models/MD2/";
    if (!std::filesystem::exists(models)) GTEST_SKIP() << "assimp-testmodels is not installed";
    const struct {
        const char* model;
        const char* skin;
    } cases[] = {{"faerie.md2", "faerie2.bmp"}, {"sydney.md2", "sydney.bmp"}};
    int object = 1;
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes, skin;
        ASSERT_TRUE(vantor::platform::ReadWholeFile(models + c.model, 1 << 24, bytes));
        ASSERT_TRUE(vantor::platform::ReadWholeFile(models + c.skin, 1 << 24, skin));
        // One skin entry at the end of the file, named with folders and a .pcx ending.
        const int32_t one = 1, at = int32_t(bytes.size());
        std::memcpy(bytes.data() + 20, &one, 4);
        std::memcpy(bytes.data() + 44, &at, 4);
        char entry[64] = {};
        std::snprintf(entry, sizeof entry, "models/players/%.*s.pcx", int(std::strlen(c.skin) - 4), c.skin);
        bytes.insert(bytes.end(), entry, entry + 64);
        ASSERT_FALSE(folder.Write(c.skin, skin).empty());
        const std::string path = folder.Write(c.model, bytes);
        LoadObject(path.c_str(), object);
        ASSERT_EQ(Error(), 0) << c.model;
        ASSERT_EQ(ObjectExist(object), 1) << c.model;
        const model::MeshRecord* mesh = model::FindObjectRecord(object)->meshList[0];
        EXPECT_EQ(mesh->textures[0].name, c.skin);
        EXPECT_NE(mesh->textures[0].image, 0) << c.model;
        EXPECT_NE(mesh->textures[0].texture, nullptr) << c.model;
        EXPECT_EQ(mesh->poseFrames.size(), 198u) << c.model;
        ++object;
    }
    // Both in view, 60 units off: something of them is drawn over the background.
    PositionObject(1, -25, 0, 60);
    PositionObject(2, 25, 0, 60);
    SetObjectLight(1, 0);
    SetObjectLight(2, 0);
    const auto f = Frame();
    const uint32_t background = f.At(0, 0);
    int drawn = 0;
    for (int y = 0; y < 480; y += 4)
        for (int x = 0; x < 640; x += 4) drawn += f.At(x, y) != background;
    EXPECT_GT(drawn, 200);
}

// Box02 of the camera file hangs under the camera: at the first frame its keys, composed with
// the camera's, draw it where the editor put it, nearer than Box01 and to its left (the
// editor's matrices: Box02 at x -15, 72 nearer; Box01 at x 10), so the two overlap with
// Box02's left part alone; at frame 100 it has followed the camera's turn up and away.
TEST_F(ConvertedModelPixels, A3dsCameraChildIsDrawnWhereTheEditorPutItAtTheFirstFrame) {
    const std::string path = "/usr/share/assimp/models/3DS/CameraRollAnimWithChildObject.3ds";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "assimp-testmodels is not installed";
    LoadObject(path.c_str(), 1);
    ASSERT_EQ(Error(), 0);
    ASSERT_EQ(ObjectExist(1), 1);
    PositionObject(1, 0, -20, 260);
    SetObjectFrame(1, 0.0f);
    const auto first = Frame();
    vantor::testing::KeepFrame(first, "3ds_camera_child_frame_0");
    const uint32_t background = first.At(0, 0);
    EXPECT_NE(first.At(220, 260), background);  // Box02 alone
    EXPECT_NE(first.At(385, 215), background);  // Box01 alone
    EXPECT_NE(first.At(330, 250), background);  // both
    EXPECT_EQ(first.At(220, 215), background);
    SetObjectFrame(1, 100.0f);
    const auto later = Frame();
    vantor::testing::KeepFrame(later, "3ds_camera_child_frame_100");
    EXPECT_EQ(later.At(220, 260), background);
    EXPECT_NE(later.At(385, 215), background);
}

}  // namespace
