// The 3DS converter on files the 3DS writer makes and on the real files of assimp-testmodels
// (counts checked against `assimp info` on the same files, and on the converter's X text).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>

#include "objects/formats/model_files.h"
#include "objects/formats/three_ds_converter.h"
#include "objects/formats/vxo_format.h"
#include "objects/model/frames.h"
#include "objects/model/mesh_data.h"
#include "platform/base/regular_file.h"
#include "tests/support/assimp_info.h"
#include "tests/support/test_folder.h"
#include "tools/model_writers/three_ds_writer.h"

namespace {

namespace model = vantor::objects::model;
namespace formats = vantor::objects::formats;
namespace writers = vantor::model_writers;
using vantor::testing::AssimpCount;
using vantor::testing::AssimpInfo;

// Ends in a slash because file names are appended to it directly.
const char kModels[] = "/usr/share/assimp/models/3DS/";

// Switches the converter's trace off before each test. The trace is a setting that outlives a
// call, so a test that wants it must turn it on for itself, as TraceOf does.
class ThreeDs : public ::testing::Test {
protected:
    void SetUp() override { formats::Set3DSTrace(nullptr); }
};

// Drops the converter's return value: a refused file shows as an empty text, which is what the
// tests look for.
std::string Text(const std::vector<uint8_t>& bytes) {
    std::string text;
    formats::Convert3DSToXText(bytes.data(), bytes.size(), text);
    return text;
}

// Goes the whole way: file to block, block to object, then the frame list. Null means that either
// the conversion or the reading of the block refused. The tests that count frames and meshes need
// BuildFrameList to have run.
std::unique_ptr<model::ObjectRecord> Convert(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> block;
    if (!formats::Convert3DSBytes(bytes.data(), bytes.size(), block)) return nullptr;
    std::unique_ptr<model::ObjectRecord> object;
    if (!formats::ParseVxoBlock(block.data(), block.size(), object)) return nullptr;
    model::BuildFrameList(object.get());
    return object;
}

// The corners are given in the file's space, already shifted along x. A mesh that also gets a
// matrix through Translate must therefore carry the offset twice, in its corners and in its
// matrix.
writers::ThreeDsMesh Triangle(const std::string& name, float offset = 0) {
    writers::ThreeDsMesh m;
    m.name = name;
    m.vertices = {{offset, 0, 0}, {offset + 1, 0, 0}, {offset, 1, 0}};
    m.faces = {{0, 1, 2}};
    return m;
}

// A parent of -1 puts the node at the root. Otherwise parent is the nodeId of another node, not
// its position in the list.
writers::ThreeDsNode Node(const std::string& name, int16_t id, int16_t parent) {
    writers::ThreeDsNode n;
    n.name = name;
    n.nodeId = id;
    n.parent = parent;
    return n;
}

// A translation as the 3DS matrix chunk holds it (z up).
void Translate(writers::ThreeDsMesh& m, float x, float y, float z) {
    // Twelve numbers: three rows for the axes, here unturned, and a last row for the place. The
    // mesh's corners are not moved with it.
    m.hasMatrix = true;
    m.matrix = {1, 0, 0, 0, 1, 0, 0, 0, 1, x, y, z};
}

bool Has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// The scene is a function, so each is built when its case runs. Each piece in present must occur
// in the text and no piece in absent may.
struct TextCase {
    const char* what;
    std::function<writers::ThreeDsScene()> scene;
    std::vector<std::string> present;
    std::vector<std::string> absent;
};

TEST_F(ThreeDs, TheTextFollowsTheFile) {
    // Many pieces count closing braces, because nesting shows there. After the face line
    // "3;0,1,2;;" two braces come before a child's frame, and a third one closes the parent, so
    // three before "Frame b" mean that b is a sibling. In the animation pieces, key type 2 holds
    // positions and type 1 scales, and the file's (1, 2, 3) is written 1, 3, 2 by the axis
    // exchange.
    const TextCase cases[] = {
        {"a child node's frame is written inside its parent's",
         [] {
             writers::ThreeDsScene s;
             s.meshes = {Triangle("a"), Triangle("b")};
             s.nodes = {Node("a", 0, -1), Node("b", 1, 0)};
             return s;
         },
         {"Frame a {\n", "3;0,1,2;;\n}\n}\nFrame b {\n", "}\n}\n}\n}\nAnimationSet"},
         {"3;0,1,2;;\n}\n}\n}\nFrame b"}},
        {"two root objects: the first frame closes before the second opens",
         [] {
             writers::ThreeDsScene s;
             s.meshes = {Triangle("a"), Triangle("b")};
             return s;
         },
         {"3;0,1,2;;\n}\n}\n}\nFrame b {\n"},
         {}},
        {"two material groups: a list of two with per-face numbers and two references",
         [] {
             writers::ThreeDsScene s;
             s.materials = {{"red"}, {"blue"}};
             writers::ThreeDsMesh m = Triangle("a");
             m.vertices.push_back({1, 1, 0});
             m.faces.push_back({1, 3, 2});
             m.groups = {{"red", {0}}, {"blue", {1}}};
             s.meshes = {m};
             return s;
         },
         {"MeshMaterialList {\n2;\n2;\n0,\n1;;\n{red}\n{blue}\n}\n"},
         {}},
        {"a material named wood-2 is written and referenced as wood_c",
         [] {
             writers::ThreeDsScene s;
             s.materials = {{"wood-2"}};
             writers::ThreeDsMesh m = Triangle("a");
             m.groups = {{"wood-2", {0}}};
             s.meshes = {m};
             return s;
         },
         {"Material wood_c {\n", "{wood_c}\n"},
         {"wood-2"}},
        {"an object named 12: its mesh is x12, its frame 12",
         [] {
             writers::ThreeDsScene s;
             s.meshes = {Triangle("12")};
             return s;
         },
         {"Frame 12 {\n", "Mesh x12 {\n"},
         {}},
        {"a scale track holding only (1, 1, 1) writes no scale keys",
         [] {
             writers::ThreeDsScene s;
             s.meshes = {Triangle("a")};
             writers::ThreeDsNode n = Node("a", 0, -1);
             n.scale = {{0, {1, 1, 1}, {}}};
             n.position = {{0, {1, 2, 3}, {}}};
             s.nodes = {n};
             return s;
         },
         {"AnimationKey {\n2;\n1;\n0; 3; 1.000000, 3.000000, 2.000000;;;\n}\n"},
         {"AnimationKey {\n1;"}},
        {"a dummy node has no animation",
         [] {
             writers::ThreeDsScene s;
             s.meshes = {Triangle("a")};
             writers::ThreeDsNode dummy = Node("$$$DUMMY", 0, -1);
             dummy.position = {{0, {1, 2, 3}, {}}};
             s.nodes = {dummy};
             return s;
         },
         {"AnimationSet x3ds_animset_0 {\n}\n"},
         {"Animation x3ds_anim"}},
        {"a texture map named my tex.bmp is written as my_tex.bmp",
         [] {
             writers::ThreeDsScene s;
             writers::ThreeDsMaterial m{"m"};
             m.textureName = "my tex.bmp";
             s.materials = {m};
             s.meshes = {Triangle("a")};
             return s;
         },
         {"TextureFilename {\n\"my_tex.bmp\";\n}\n"},
         {}},
        {"lights and cameras leave no trace",
         [] {
             writers::ThreeDsScene s;
             s.meshes = {Triangle("a")};
             s.lights = {{"lamp"}};
             s.cameras = {{"eye"}};
             return s;
         },
         {"Frame a {\n"},
         {"lamp", "eye"}},
        {"a group naming a material the file lacks gets a plain one in its place",
         [] {
             writers::ThreeDsScene s;
             writers::ThreeDsMesh m = Triangle("a");
             m.groups = {{"nowhere", {0}}};
             s.meshes = {m};
             return s;
         },
         {"1;\n1;\n0;;\nMaterial nowhere {\n"},
         {"{nowhere}"}},
        {"names with spaces and X punctuation stay one name",
         [] {
             writers::ThreeDsScene s;
             s.meshes = {Triangle("a b;c")};
             writers::ThreeDsNode n = Node("a b;c", 0, -1);
             n.position = {{0, {1, 2, 3}, {}}};
             s.nodes = {n};
             return s;
         },
         {"Frame a_b_c {\n", "{a_b_c}\n"},
         {}},
    };
    for (const TextCase& c : cases) {
        const std::vector<uint8_t> bytes = writers::WriteThreeDs(c.scene());
        const std::string text = Text(bytes);
        // Without this an empty text would pass the checks for absent pieces.
        ASSERT_FALSE(text.empty()) << c.what;
        for (const std::string& piece : c.present) EXPECT_TRUE(Has(text, piece)) << c.what << "\n" << text;
        for (const std::string& piece : c.absent) EXPECT_FALSE(Has(text, piece)) << c.what << "\n" << text;
        // The pieces show only parts of the text; this shows that the whole of it can also be read
        // back into an object.
        EXPECT_NE(Convert(bytes), nullptr) << c.what << "\n" << text;
    }
}

// Parents are named by node id; a camera, light or dummy parent holds no mesh, so its child
// goes under the nearest ancestor that does (here none: the root), placed by its own matrix.
TEST_F(ThreeDs, ParentsAreFoundByNodeIdPastNodesWithoutMeshes) {
    writers::ThreeDsScene s;
    // The offset and the matrix agree, so in its own space the mesh starts at its origin.
    writers::ThreeDsMesh a = Triangle("a", 10);
    Translate(a, 10, 0, 0);
    writers::ThreeDsMesh b = Triangle("b", 15);
    Translate(b, 15, 0, 5);
    writers::ThreeDsMesh c = Triangle("c", 20);
    Translate(c, 20, 0, 0);
    // The meshes are listed a, c, b while the nodes run a, c, b with a dummy and a camera between
    // them, so a node's id differs from its mesh's position and one can't pass for the other.
    s.meshes = {a, c, b};
    writers::ThreeDsNode dummy = Node("$$$DUMMY", 1, 0);
    dummy.instanceName = "group";
    writers::ThreeDsNode camera = Node("Camera01", 3, -1);
    // Makes this node a camera's instead of the kind that Node leaves.
    camera.kind = 0xB003;
    // a (id 0) at the root, c (id 2) under a dummy (id 1) under a, b (id 4) under the camera
    // (id 3).
    s.nodes = {Node("a", 0, -1), dummy, Node("c", 2, 1), camera, Node("b", 4, 3)};
    auto o = Convert(writers::WriteThreeDs(s));
    ASSERT_NE(o, nullptr);
    model::FrameRecord* fa = model::FindFrameByName("a", o->root);
    model::FrameRecord* fb = model::FindFrameByName("b", o->root);
    model::FrameRecord* fc = model::FindFrameByName("c", o->root);
    ASSERT_TRUE(fa && fb && fc);
    EXPECT_NE(fb->parent, fa);
    // The camera's child may have no parent at all or a frame without a mesh; either way it hangs
    // under no object.
    EXPECT_EQ(fb->parent ? fb->parent->mesh : nullptr, nullptr);
    // Nothing above b has a place of its own, so its matrix is the file's (15, 0, 5) with y and z
    // exchanged: 15 across and 5 up.
    EXPECT_FLOAT_EQ(fb->base._41, 15);
    EXPECT_FLOAT_EQ(fb->base._42, 5);
    EXPECT_EQ(fc->parent, fa);
    // The dummy is passed over and c is placed relative to a: 20 - 10 = 10.
    EXPECT_FLOAT_EQ(fc->base._41, 10);
}

// The real file: Box02 is the camera's child, not Box01's.
TEST_F(ThreeDs, ACameraChildIsNotTheObjectBeforeIt) {
    const std::string path = "/usr/share/assimp/models/3DS/CameraRollAnimWithChildObject.3ds";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "assimp-testmodels is not installed";
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(vantor::platform::ReadWholeFile(path, 1 << 24, bytes));
    auto o = Convert(bytes);
    ASSERT_NE(o, nullptr);
    model::FrameRecord* box1 = model::FindFrameByName("Box01", o->root);
    model::FrameRecord* box2 = model::FindFrameByName("Box02", o->root);
    ASSERT_TRUE(box1 && box2);
    EXPECT_NE(box2->parent, box1);
    // The first box must have no child either, so the second can't have been hung below it.
    EXPECT_EQ(box1->child ? box1->child->name : std::string(), std::string());
}

// The matrix chunk of the named object, read from the bytes: the file's rows with its z up
// turned to y up (rows and columns 1 and 2 exchanged).
D3DXMATRIX EditorMatrixOf(const std::vector<uint8_t>& bytes, const std::string& name) {
    // Identity is what the caller gets when the name or its matrix chunk is not in the bytes.
    D3DXMATRIX m = model::IdentityMatrix();
    // The closing zero is part of the key, so "Box02" does not match the start of a longer name
    // such as "Box021".
    const std::string key = name + std::string(1, '\0');
    const auto at = std::search(bytes.begin(), bytes.end(), key.begin(), key.end());
    // The head of a matrix chunk, low byte first: the id 0x4160, then the length 54, which is 6
    // bytes of head and 48 of data (twelve floats).
    const uint8_t head[] = {0x60, 0x41, 6 + 48, 0, 0, 0};
    // Starts at the name, so matrices of objects earlier in the file are passed over.
    const auto chunk = std::search(at, bytes.end(), std::begin(head), std::end(head));
    if (chunk == bytes.end()) return m;
    float rows[4][3];
    // Copied instead of cast, since the data may lie at an address not aligned for floats.
    std::memcpy(rows, &*chunk + 6, sizeof rows);
    // Says which row of the file fills each row here; the columns are exchanged in the loop. The
    // place (15, 0, 5) in row 3 becomes (15, 5, 0). The fourth column keeps the identity's values,
    // as the file stores none.
    const int swap[4] = {0, 2, 1, 3};
    for (int r = 0; r < 4; ++r) {
        m.m[r][0] = rows[swap[r]][0];
        m.m[r][1] = rows[swap[r]][2];
        m.m[r][2] = rows[swap[r]][1];
    }
    return m;
}

// Box02 hangs under the camera, whose place and view (towards its target) its keys are
// relative to: at frame 0 the keys put it where the editor's matrix has it, and at every frame
// it stays rigid.
TEST_F(ThreeDs, AChildOfACameraMovesWithTheCamerasPlaceAndView) {
    const std::string path = std::string(kModels) + "CameraRollAnimWithChildObject.3ds";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "assimp-testmodels is not installed";
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(vantor::platform::ReadWholeFile(path, 1 << 24, bytes));
    auto o = Convert(bytes);
    ASSERT_NE(o, nullptr);
    ASSERT_NE(o->animation, nullptr);
    // The tracks form a linked list, searched by frame name.
    const model::AnimationRecord* track = o->animation->firstTrack;
    while (track && track->name != "Box02") track = track->next;
    ASSERT_NE(track, nullptr);
    ASSERT_FALSE(track->matrixKeys.empty());
    // The keys cover the animation from its first frame to 120, so the camera's movement is
    // followed to its end.
    EXPECT_EQ(track->matrixKeys.front().time, 0u);
    EXPECT_EQ(track->matrixKeys.back().time, 120u);
    const model::FrameRecord* box2 = model::FindFrameByName("Box02", o->root);
    ASSERT_NE(box2, nullptr);
    // Directly under the root, so the keys hold the box's full place and can be compared with the
    // editor's matrix as they are.
    EXPECT_EQ(box2->parent, o->root);
    const D3DXMATRIX expected = EditorMatrixOf(bytes, "Box02");
    const D3DXMATRIX& first = track->matrixKeys.front().value;
    // Three columns only, since the file stores no fourth. The tolerance leaves room for rounding
    // on the way through the text's six decimals.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(first.m[r][c], expected.m[r][c], 0.0005f) << r << c;
    // Each of the three axis rows must have length 1, so combining the camera's view with the
    // box's own keys has added no scale. The place in the fourth row is free to change.
    for (const model::MatrixKey& k : track->matrixKeys)
        for (int r = 0; r < 3; ++r) {
            const D3DXVECTOR3 row(k.value.m[r][0], k.value.m[r][1], k.value.m[r][2]);
            EXPECT_NEAR(D3DXVec3Length(&row), 1.0f, 1e-3f) << k.time << r;
        }
}

// Checks the two halves of placing a mesh: its frame's matrix is taken relative to the parent's,
// and its corners are taken back out of its own matrix.
TEST_F(ThreeDs, AChildFramesMatrixIsRelativeToItsParentAndVerticesAreInObjectSpace) {
    writers::ThreeDsScene s;
    writers::ThreeDsMesh a = Triangle("a", 10);
    Translate(a, 10, 0, 0);
    writers::ThreeDsMesh b = Triangle("b", 15);
    Translate(b, 15, 0, 5);  // z up in the file: y in the object, so the corners sit 5 below
    s.meshes = {a, b};
    s.nodes = {Node("a", 0, -1), Node("b", 1, 0)};
    auto o = Convert(writers::WriteThreeDs(s));
    ASSERT_NE(o, nullptr);
    model::FrameRecord* fa = model::FindFrameByName("a", o->root);
    model::FrameRecord* fb = model::FindFrameByName("b", o->root);
    ASSERT_TRUE(fa && fb);
    EXPECT_EQ(fb->parent, fa);
    EXPECT_FLOAT_EQ(fa->base._41, 10);
    // Relative to a: 15 - 10 = 5 across. The file's z of 5 becomes y, and z gets the file's y,
    // which is 0.
    EXPECT_FLOAT_EQ(fb->base._41, 5);
    EXPECT_FLOAT_EQ(fb->base._42, 5);
    EXPECT_FLOAT_EQ(fb->base._43, 0);
    ASSERT_NE(fb->mesh, nullptr);
    // A vertex begins with its position. The first corner is (15, 0, 0) in the file; less the
    // place (15, 0, 5) that is (0, 0, -5), and with y and z exchanged (0, -5, 0).
    float first[3];
    std::memcpy(first, fb->mesh->vertexData.data(), sizeof first);
    EXPECT_NEAR(first[0], 0, 1e-5);
    EXPECT_NEAR(first[1], -5, 1e-5);
    EXPECT_NEAR(first[2], 0, 1e-5);
}

TEST_F(ThreeDs, MappingMaterialsAndTexturesReachTheMesh) {
    writers::ThreeDsScene s;
    writers::ThreeDsMaterial wood{"wood"};
    // Three different values, so a mix-up of the colour channels would show in the check of green.
    wood.diffuse = {1, 0.5f, 0.25f};
    wood.textureName = "wood.bmp";
    s.materials = {wood};
    writers::ThreeDsMesh m = Triangle("a");
    // One pair for each vertex; the converter refuses a list that is too short.
    m.mapping = {{0, 0}, {1, 0}, {0, 1}};
    m.groups = {{"wood", {0}}};
    s.meshes = {m};
    auto o = Convert(writers::WriteThreeDs(s));
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(o->meshList.size(), 1u);
    const model::MeshRecord* mesh = o->meshList[0];
    ASSERT_EQ(mesh->textures.size(), 1u);
    EXPECT_EQ(mesh->textures[0].name, "wood.bmp");
    EXPECT_FLOAT_EQ(mesh->material.Diffuse.g, 0.5f);
    // The third corner's v is the file's 1, negated: the X text's v runs down.
    float corner[8];
    // Skips two whole vertices to reach the third. The texture coordinates are its floats 6 and 7.
    std::memcpy(corner, mesh->vertexData.data() + 2 * mesh->stride, sizeof corner);
    EXPECT_FLOAT_EQ(corner[6], 0);
    EXPECT_FLOAT_EQ(corner[7], -1);
}

// Every number of the text is as the C library's "%f" prints it: random floats of every size,
// halves of the sixth decimal (k / 128) and tiny negatives.
TEST_F(ThreeDs, NumbersAreWrittenAsTheCLibraryPrintsThem) {
    // The fixed seed gives the same values on each run, so a failure can be repeated.
    std::mt19937 random(65);
    // k / 128 is exact in binary and ends in a 5 at the seventh decimal, a true tie: 1/128 =
    // 0.0078125 prints as 0.007812, and 3/128 = 0.0234375 as 0.023438, both to the even digit.
    // -1e-9 prints as -0.000000, so the sign must survive the rounding to zero.
    std::vector<float> values = {0.0f, -1e-9f, 1.0f / 128, 3.0f / 128, -5.0f / 128, 0.5f, 1e11f, -3e12f, 9e11f};
    for (int i = 0; i < 3000; ++i) {
        // A fraction times a power of two from -30 to 40 spreads the values over many sizes, where
        // a plain range would give mostly large ones.
        const float mantissa = std::uniform_real_distribution<float>(-1, 1)(random);
        values.push_back(std::ldexp(mantissa, std::uniform_int_distribution<int>(-30, 40)(random)));
    }
    writers::ThreeDsScene s;
    writers::ThreeDsMesh m;
    m.name = "a";
    // The second and third values are exchanged here and the converter exchanges them again, so
    // the text holds the values in their listed order. The 3009 values make 1003 vertices with
    // none left over.
    for (std::size_t i = 0; i + 2 < values.size(); i += 3)
        m.vertices.push_back({values[i], values[i + 2], values[i + 1]});
    // One face is enough: the vertices that no face uses are expected in the text as well.
    m.faces = {{0, 1, 2}};
    s.meshes = {m};
    const std::string text = Text(writers::WriteThreeDs(s));
    // The vertex list as the text should hold it: the count, then one line for each vertex, with a
    // comma after each but the last, which gets a semicolon.
    std::string expected = std::to_string(m.vertices.size()) + ";\n";
    for (std::size_t i = 0; i < m.vertices.size(); ++i) {
        char line[256];
        // The file's (x, y, z) is written (x, z, y).
        std::snprintf(line, sizeof line, "%f;%f;%f;%s\n", double(m.vertices[i][0]), double(m.vertices[i][2]),
                      double(m.vertices[i][1]), i + 1 < m.vertices.size() ? "," : ";");
        expected += line;
    }
    // The count with its semicolon and line end marks the start of the vertex list.
    const std::size_t at = text.find(std::to_string(m.vertices.size()) + ";\n");
    ASSERT_NE(at, std::string::npos);
    // Counts the matching characters, so a failure prints 80 characters around the first
    // difference instead of two long texts.
    std::size_t same = 0;
    while (same < expected.size() && at + same < text.size() && text[at + same] == expected[same]) ++same;
    EXPECT_EQ(same, expected.size()) << expected.substr(same > 40 ? same - 40 : 0, 80) << "\n--\n"
                                     << text.substr(at + (same > 40 ? same - 40 : 0), 80);
}

TEST_F(ThreeDs, SplineKeysAreReadByTheirFlags) {
    writers::ThreeDsScene s;
    s.meshes = {Triangle("a")};
    writers::ThreeDsNode n = Node("a", 0, -1);
    // Tension and ease from on the first key, every term on the second.
    n.position = {{0, {1, 2, 3}, {0x11, {9, 0, 0, 0, 9}}}, {20, {4, 5, 6}, {0x1F, {9, 9, 9, 9, 9}}}};
    // The 9s fill the optional terms. The low five bits of the flags say which terms follow: 0x01
    // is the first alone, 0x06 the second and third. A term missed or read too many would shift
    // the numbers after it.
    n.rotation = {{0, 0, {0, 0, 1}, {0x01, {9}}}, {20, 1.0f, {0, 0, 1}, {0x06, {0, 9, 9}}}};
    s.nodes = {n};
    const std::string text = Text(writers::WriteThreeDs(s));
    // Both keys must come out with their own times and places, (1, 2, 3) written as 1, 3, 2, and
    // with none of the 9s among them.
    EXPECT_TRUE(Has(text, "0; 3; 1.000000, 3.000000, 2.000000;;,\n20; 3; 4.000000, 6.000000, 5.000000;;;\n")) << text;
    // About the file's z, which is the object's -y after the axis exchange.
    EXPECT_TRUE(Has(text, "20; 4; 0.877583, 0.000000, -0.479426, 0.000000;;;\n")) << text;
    auto o = Convert(writers::WriteThreeDs(s));
    ASSERT_NE(o, nullptr);
    ASSERT_NE(o->animation, nullptr);
    // The length is the time of the last key.
    EXPECT_EQ(o->animation->length, 20);
}

// What the converter traces while making a file's text.
std::string TraceOf(const std::vector<uint8_t>& bytes, std::string& text) {
    // Returns the trace and gives the text through the parameter. If no temporary file can be
    // opened, the text is still made and the trace is empty.
    FILE* stream = std::tmpfile();
    formats::Set3DSTrace(stream);
    text = Text(bytes);
    // Switched off before the stream is closed, so the converter is not left holding a closed
    // stream.
    formats::Set3DSTrace(nullptr);
    std::string trace;
    if (!stream) return trace;
    // Going back to the start is needed both to read what was written and to change from writing
    // to reading on one stream.
    std::rewind(stream);
    char line[256];
    while (std::fgets(line, sizeof line, stream)) trace += line;
    std::fclose(stream);
    return trace;
}

TEST_F(ThreeDs, ViewportRecordsAreTracedByTheirViewNamesAndChangeNothing) {
    writers::ThreeDsScene s;
    s.meshes = {Triangle("a")};
    s.nodes = {Node("a", 0, -1)};
    // Written before the views are added to the same scene, so the two files differ in their views
    // alone.
    const std::vector<uint8_t> plain = writers::WriteThreeDs(s);
    // Each view is a number and a camera name. A view with a name is traced with that name and as
    // Camera with id 8, whatever its own number: 0 here and 0xFFFF below.
    s.editorViews = {{1, ""}, {6, ""}, {9, ""}, {0, "cam"}};
    // The last record is marked as cut short and must leave no line of its own.
    s.keyframerViews = {{7, ""}, {0xFFFF, "Camera01"}, {40, ""}, {5, "", true}};
    const std::vector<uint8_t> viewed = writers::WriteThreeDs(s);

    std::string plainText, viewedText;
    TraceOf(plain, plainText);
    const std::string trace = TraceOf(viewed, viewedText);
    ASSERT_FALSE(plainText.empty());
    EXPECT_EQ(viewedText, plainText) << "viewports are read for the trace only";
    // The lines must follow each other exactly, since the whole block is searched for as one
    // piece.
    const std::string editor =
        ">>> Found Viewport chunk id of 7001\n"
        "Reading [Top] information with id:1\n"
        "Reading [Back] information with id:6\n"
        "Reading [Light] information with id:9\n"
        "     Found camera name : cam\n"
        "Reading [Camera] information with id:8\n";
    // A number past the names keeps its number; the cut record is not traced.
    const std::string keyframes =
        ">>> Found Viewport chunk id of 7001\n"
        "Reading [User] information with id:7\n"
        "     Found camera name : Camera01\n"
        "Reading [Camera] information with id:8\n"
        "Reading [Bogus] information with id:40\n"
        "Reading [a] information";
    // In the keyframer's block the node's own line comes straight after the view numbered 40,
    // which proves that the cut record between them was skipped.
    EXPECT_TRUE(Has(trace, editor)) << trace;
    EXPECT_TRUE(Has(trace, keyframes)) << trace;
    EXPECT_NE(Convert(viewed), nullptr);
}

// Each object gets its own name and, where wanted, a root node with its own id. The ids are 16
// bits wide, so count must stay below 32,768.
std::vector<uint8_t> ManyObjects(int count, bool withNodes) {
    writers::ThreeDsScene s;
    for (int i = 0; i < count; ++i) {
        s.meshes.push_back(Triangle("o" + std::to_string(i)));
        if (withNodes) s.nodes.push_back(Node("o" + std::to_string(i), int16_t(i), -1));
    }
    return writers::WriteThreeDs(s);
}

TEST_F(ThreeDs, CapacitiesAreCheckedAndFailTheConversion) {
    // Tested on both sides of the limit: 5000 objects convert and one more fails the whole
    // conversion, instead of leaving out the rest.
    EXPECT_FALSE(Text(ManyObjects(5000, false)).empty());
    EXPECT_TRUE(Text(ManyObjects(5001, false)).empty());  // frames
    EXPECT_TRUE(Text(ManyObjects(5001, true)).empty());   // nodes

    writers::ThreeDsScene longName;
    // 255 characters is the longest name taken; with 256 the file is refused, and the name is not
    // cut.
    longName.meshes = {Triangle(std::string(255, 'n'))};
    EXPECT_FALSE(Text(writers::WriteThreeDs(longName)).empty());
    longName.meshes = {Triangle(std::string(256, 'n'))};
    EXPECT_TRUE(Text(writers::WriteThreeDs(longName)).empty());

    writers::ThreeDsScene shortMapping;
    shortMapping.meshes = {Triangle("a")};
    // Two pairs for three vertices are refused. Adding the third to the same mesh makes it
    // convert, so the short list was the reason.
    shortMapping.meshes[0].mapping = {{0, 0}, {1, 0}};
    EXPECT_TRUE(Text(writers::WriteThreeDs(shortMapping)).empty());
    shortMapping.meshes[0].mapping.push_back({0, 1});
    EXPECT_FALSE(Text(writers::WriteThreeDs(shortMapping)).empty());

    // Vertices far out print long: seven meshes of 65,535 pass the text's limit.
    writers::ThreeDsScene huge;
    writers::ThreeDsMesh far;
    far.name = "far";
    // -1e30 prints with 39 characters, so a vertex line takes 3 * 39 + 5 = 122 bytes and a mesh
    // about 8 million. Six meshes make some 48 million bytes and convert; the seventh brings it to
    // 56 million, past the limit.
    far.vertices.assign(65535, {-1e30f, -1e30f, -1e30f});
    for (int i = 0; i < 6; ++i) huge.meshes.push_back(far);
    EXPECT_FALSE(Text(writers::WriteThreeDs(huge)).empty());
    huge.meshes.push_back(far);
    EXPECT_TRUE(Text(writers::WriteThreeDs(huge)).empty());
}

TEST_F(ThreeDs, DamagedFilesAreRefused) {
    writers::ThreeDsScene s;
    s.meshes = {Triangle("a")};
    const std::vector<uint8_t> good = writers::WriteThreeDs(s);
    // The undamaged file must convert first, or the refusals below would prove nothing.
    ASSERT_NE(Convert(good), nullptr);

    std::vector<uint8_t> corner = good;
    // The face list's first corner: past the three vertices.
    writers::ThreeDsScene bad = s;
    bad.meshes[0].faces[0][1] = 3;
    EXPECT_EQ(Convert(writers::WriteThreeDs(bad)), nullptr);

    std::vector<uint8_t> notMain = good;
    // Changes the low byte of the first chunk's id, so the file no longer opens with the main
    // chunk.
    notMain[0] = 0x4E;
    EXPECT_TRUE(Text(notMain).empty());

    // A child chunk longer than its parent.
    writers::ChunkWriter w;
    w.Begin(writers::three_ds::kMain);
    w.Begin(writers::three_ds::kEditor);
    // Id and length are written by hand because Begin would not let the chunk claim a false
    // length: it says 1000 bytes, but only the name follows.
    w.U16(writers::three_ds::kNamedObject);
    w.U32(1000);
    w.CString("a");
    std::vector<uint8_t> overlong = w.Take();
    EXPECT_TRUE(Text(overlong).empty());

    // Every cut of the file: refused, nothing read past the cut.
    for (std::size_t n = 0; n < good.size(); ++n) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + long(n));
        EXPECT_TRUE(Text(cut).empty()) << n;
    }
    // An empty vector may give a null pointer with size 0, which must be refused as well.
    EXPECT_TRUE(Text({}).empty());
}

TEST_F(ThreeDs, TheTextGoesThroughAPrivateFileThatIsGoneAfterwards) {
    vantor::testing::TestFolder folder("three_ds_temp");
    ASSERT_TRUE(folder.ok());
    // The name is copied because setenv may make the pointer from getenv invalid. Afterwards old
    // serves only to tell whether the variable was set.
    const char* old = std::getenv("TMPDIR");
    const std::string saved = old ? old : "";
    // Sends the converter's temporary files to a folder that holds nothing else, so anything left
    // behind can be counted.
    setenv("TMPDIR", folder.path().c_str(), 1);
    // A stale text where the shared temporary path once was is never loaded.
    writers::ThreeDsScene s;
    s.meshes = {Triangle("a")};
    // A text that would load without trouble: if the converter picked it up, the refused file
    // below would appear to convert.
    const std::string stale = Text(writers::WriteThreeDs(s));
    ASSERT_FALSE(folder.Write("vxotemp.x", std::vector<uint8_t>(stale.begin(), stale.end())).empty());
    std::vector<uint8_t> refused = writers::WriteThreeDs(s);
    // Spoils the first chunk's id, so no new text can be made from this file.
    refused[0] = 0;
    std::vector<uint8_t> block;
    EXPECT_FALSE(formats::Convert3DSBytes(refused.data(), refused.size(), block));
    // A refusal leaves the block empty, so nothing of the planted text got in.
    EXPECT_TRUE(block.empty());
    // The successful case matters for the count below, because it is the one that goes through the
    // temporary file to its end.
    EXPECT_TRUE(formats::Convert3DSBytes(writers::WriteThreeDs(s).data(), writers::WriteThreeDs(s).size(), block));
    // Only the planted file is left: the conversion's own folder went with it.
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder.path())) {
        ++entries;
        EXPECT_EQ(e.path().filename(), "vxotemp.x");
    }
    EXPECT_EQ(entries, 1);
    // Later tests in the same process read this variable too, so it gets its old value back, or is
    // removed if it was not set before.
    if (old) setenv("TMPDIR", saved.c_str(), 1);
    else unsetenv("TMPDIR");
}

TEST_F(ThreeDs, TheModelPathTakesTheEndingWithoutCase) {
    writers::ThreeDsScene s;
    s.meshes = {Triangle("a")};
    const std::vector<uint8_t> bytes = writers::WriteThreeDs(s);
    // Both spellings must find a converter, and the name it carries is in capitals whichever way
    // it was asked for.
    ASSERT_NE(formats::FindConverter("3DS"), nullptr);
    EXPECT_STREQ(formats::FindConverter("3ds")->name, "3DS");
    // The converter needs the display's device, as every converter does.
    std::vector<uint8_t> block;
    EXPECT_FALSE(formats::ConvertModelFile("3ds", bytes.data(), bytes.size(), block));
    // The ending must match in full; the start of one is not enough.
    EXPECT_EQ(formats::FindConverter("3d"), nullptr);
}

// What a real file should give. frames leaves out the object's root frame, and triangles is the
// sum over all its meshes.
struct RealModel {
    const char* name;
    int frames, meshes;
    long triangles;
    int tracks;
    const char* texture;  // the first mesh's first slot
};

TEST_F(ThreeDs, RealFilesConvertWithTheCountsAssimpReads) {
    if (!std::filesystem::exists(kModels)) GTEST_SKIP() << "assimp-testmodels is not installed";
    // Without the assimp tool the table's counts are still checked; only the comparison with its
    // output is left out.
    const bool assimp = vantor::testing::AssimpInstalled();
    vantor::testing::TestFolder folder("three_ds_real");
    ASSERT_TRUE(folder.ok());
    // A cube has 12 triangles, which explains most rows: five cubes make 60, nine make 108.
    // Cameras add no frame or mesh, so the camera files count their boxes alone.
    const RealModel models[] = {
        {"CameraRollAnim.3ds", 1, 1, 12, 1, ""},
        {"CameraRollAnimWithChildObject.3ds", 2, 2, 24, 2, ""},
        {"TargetCameraAnim.3ds", 1, 1, 12, 1, ""},
        {"RotatingCube.3DS", 1, 1, 12, 1, ""},
        {"cube_with_diffuse_texture.3DS", 1, 1, 12, 1, "TEST.PNG"},
        {"cube_with_specular_texture.3DS", 1, 1, 12, 1, ""},
        {"cubes_with_alpha.3DS", 5, 5, 60, 5, ""},
        {"fels.3ds", 1, 1, 768, 0, ""},
        {"test1.3ds", 9, 9, 108, 9, "IMAGE1.JPG"},
        {"testFormatDetection", 1, 1, 1368, 1, ""},
    };
    for (const RealModel& m : models) {
        const std::string path = std::string(kModels) + m.name;
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(vantor::platform::ReadWholeFile(path, 1 << 24, bytes)) << m.name;
        auto o = Convert(bytes);
        ASSERT_NE(o, nullptr) << m.name;
        long triangles = 0;
        // Three indices make a triangle, so this counts what the object draws and not what the
        // file declares.
        for (const model::MeshRecord* mesh : o->meshList) triangles += mesh->indexCount / 3;
        // One is taken off for the root frame, which is in the list but does not come from the
        // file.
        EXPECT_EQ(int(o->frameList.size()) - 1, m.frames) << m.name;
        EXPECT_EQ(int(o->meshList.size()), m.meshes) << m.name;
        EXPECT_EQ(triangles, m.triangles) << m.name;
        int tracks = 0;
        // An object may come without an animation, as fels.3ds does with its 0 tracks.
        if (o->animation)
            for (model::AnimationRecord* t = o->animation->firstTrack; t; t = t->next) ++tracks;
        EXPECT_EQ(tracks, m.tracks) << m.name;
        // Slot 0 is read next, so the first mesh must have at least one slot.
        ASSERT_FALSE(o->meshList[0]->textures.empty()) << m.name;
        EXPECT_EQ(o->meshList[0]->textures[0].name, m.texture) << m.name;
        if (!assimp) continue;
        // assimp reads the same number of faces from the file and from the converter's text
        // (raw: without joining the instances of one mesh).
        EXPECT_EQ(AssimpCount(AssimpInfo(path), "Faces:"), triangles) << m.name;
        const std::string text = Text(bytes);
        // The text is saved with .x added to the full name, as in "fels.3ds.x", so that assimp
        // reads it as an X file.
        const std::string x = folder.Write(std::string(m.name) + ".x", std::vector<uint8_t>(text.begin(), text.end()));
        const std::string info = AssimpInfo(x);
        // Compares the text itself with an independent reader, so a mistake shared by the
        // converter and the project's own X reader would still show.
        EXPECT_EQ(AssimpCount(info, "Faces:"), triangles) << m.name << info;
        // Each track of the object should be one animation channel in the text.
        EXPECT_EQ(AssimpCount(info, "Animation Channels:"), m.tracks) << m.name << info;
    }
    std::vector<uint8_t> empty;
    // Reading the file must succeed, so that the null below comes from the conversion and not from
    // a missing file.
    ASSERT_TRUE(vantor::platform::ReadWholeFile("/usr/share/assimp/models/invalid/empty.3ds", 1 << 20, empty));
    EXPECT_EQ(Convert(empty), nullptr);
}

}  // namespace
