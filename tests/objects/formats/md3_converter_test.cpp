// The MD3 converter on characters the test writes (three parts, tags, shaders, frames), on
// every OpenArena player read out of its package and the single-file models of pak0.pk3,
// counted against `assimp info`.
#include <assimp/config.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>
#include <assimp/Importer.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "levels/zip/pk3.h"
#include "objects/formats/md3_converter.h"
#include "objects/formats/md3_reader.h"
#include "objects/formats/vxo_format.h"
#include "objects/model/frames.h"
#include "tests/objects/formats/converted_objects.h"
#include "tests/objects/formats/md3_test_files.h"
#include "tests/support/assimp_info.h"
#include "tests/support/test_folder.h"

namespace {

namespace model = vantor::objects::model;
namespace formats = vantor::objects::formats;
using md3_test::Part;
using md3_test::Surface;

constexpr const char* kPlayers = "/usr/share/games/openarena/baseoa/pak2-players.pk3";
constexpr const char* kBase = "/usr/share/games/openarena/baseoa/pak0.pk3";

std::unique_ptr<model::ObjectRecord> Convert(const std::vector<uint8_t>* parts[3], const std::string& folder) {
    formats::MD3PartBytes bytes[3];
    for (int i = 0; i < 3; ++i)
        if (parts[i]) bytes[i] = {parts[i]->data(), parts[i]->size()};
    std::vector<uint8_t> block;
    return converted_objects::ObjectOfBlock(formats::ConvertMD3Parts(bytes, folder, block), block);
}

using converted_objects::Vertex;

TEST(Md3Converter, ThreePartsBecomeOneChainOfSurfaceFrames) {
    const std::vector<uint8_t> lower = md3_test::Write(
        Part{2, {"tag_torso"}, {Surface{"l_a", {"models/hero/legs.tga"}}, Surface{"l_b", {"skin.tga"}}}});
    const std::vector<uint8_t> upper = md3_test::Write(
        Part{2, {"tag_head", "tag_weapon"}, {Surface{"u_torso", {"models/hero/torso.tga"}}}});
    const std::vector<uint8_t> head = md3_test::Write(Part{1, {}, {Surface{"h_head", {"models/hero/head.tga"}}}});
    const std::vector<uint8_t>* parts[3] = {&lower, &upper, &head};
    auto o = Convert(parts, "models/hero");
    ASSERT_NE(o, nullptr);
    struct Expected {
        const char* name;
        const char* texture;
        bool tagged;  // the part's first tag, else the identity
        int poses;
    };
    const Expected expected[] = {{"l_a", "models/hero/legs.tga", false, 2},
                                 {"l_b", "models/hero/legs.tga", true, 2},
                                 {"u_torso", "models/hero/torso.tga", true, 2},
                                 {"h_head", "models/hero/head.tga", false, 1}};
    const model::FrameRecord* f = o->root;
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.name);
        ASSERT_NE(f, nullptr);
        ASSERT_NE(f->mesh, nullptr);
        EXPECT_EQ(f->name, e.name);
        const model::MeshRecord& mesh = *f->mesh;
        EXPECT_EQ(mesh.fvf, DWORD(0x152));
        EXPECT_EQ(mesh.chainedTransform, 1);
        EXPECT_EQ(mesh.materialSet, 1);
        EXPECT_EQ(mesh.textureCount, 1);
        ASSERT_EQ(mesh.textures.size(), 1u);
        EXPECT_EQ(mesh.textures[0].name, e.texture);
        ASSERT_EQ(mesh.poseCount, e.poses);
        ASSERT_EQ(mesh.poseFrames.size(), std::size_t(e.poses));
        // A tag's origin (f + 1, 2, 3) for frame f, its turn none, moved as positions are.
        const float x = e.tagged ? 1.0f : 0.0f, y = e.tagged ? 3.0f : 0.0f, z = e.tagged ? 2.0f : 0.0f;
        EXPECT_EQ(f->base._41, x);
        EXPECT_EQ(f->base._42, y);
        EXPECT_EQ(f->base._43, z);
        EXPECT_EQ(mesh.poseFrames.back()->base._41, e.tagged ? float(e.poses) : 0.0f);
        // Vertex v of frame f is (v, 0.5 f, -1) in the file, whose z is up: (v, -1, 0.5 f)
        // here, white.
        ASSERT_EQ(mesh.vertexCount, 3);
        const float* v2 = Vertex(mesh, 2);
        EXPECT_EQ(v2[0], 2.0f);
        EXPECT_EQ(v2[1], -1.0f);
        EXPECT_EQ(v2[2], 0.0f);
        uint32_t diffuse;
        std::memcpy(&diffuse, v2 + 6, 4);
        EXPECT_EQ(diffuse, 0xFFFFFFFFu);
        const float* last = Vertex(*mesh.poseFrames.back()->mesh, 2);
        EXPECT_EQ(last[2], 0.5f * float(e.poses - 1));
        // The exchange of two axes turns the file's right hand into the left: the triangles
        // keep their winding.
        EXPECT_EQ(mesh.indexData, (std::vector<uint32_t>{0, 1, 2}));
        // Lit: no light of its own.
        EXPECT_EQ(mesh.material.Emissive.r, 0.0f);
        EXPECT_EQ(mesh.material.Diffuse.r, 1.0f);
        f = f->child;
    }
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->mesh, nullptr);
    EXPECT_EQ(f->child, nullptr);
    EXPECT_EQ(o->meshList.size(), 4u);
}

// Lower carries upper on its "tag_torso" and upper the head on its "tag_head", wherever they
// stand among the part's tags; a tag's axes are made unit length and turn the part about the
// model's axes as the positions are turned (the file's z is the model's y).
TEST(Md3Converter, PartsAttachByTagNameWithUnitAxesInTheModelsAxes) {
    const float k = 4.687f;  // a scale some files give their axes
    // A quarter turn about the file's up axis: x to y, y to -x.
    const std::array<float, 9> turned{0, k, 0, -k, 0, 0, 0, 0, k};
    const std::array<float, 9> identity{1, 0, 0, 0, 1, 0, 0, 0, 1};
    const std::vector<uint8_t> lower = md3_test::Write(
        Part{1, {"tag_weapon", "tag_torso"}, {Surface{"l_a", {}}, Surface{"x_b", {}}}, {identity, turned}});
    const std::vector<uint8_t> upper = md3_test::Write(
        Part{1, {"tag_weapon", "tag_head"}, {Surface{"u_a", {}}}, {turned, identity}});
    const std::vector<uint8_t> head = md3_test::Write(Part{1, {}, {Surface{"x_c", {}}}});
    const std::vector<uint8_t>* parts[3] = {&lower, &upper, &head};
    auto o = Convert(parts, "models/hero");
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(o->meshList.size(), 4u);
    const model::FrameRecord* first = o->root;
    const model::FrameRecord* legs = first->child;
    const model::FrameRecord* torso = legs->child;
    ASSERT_EQ(legs->name, "x_b");
    ASSERT_EQ(torso->name, "u_a");
    EXPECT_EQ(first->base, model::IdentityMatrix());
    // tag_torso, the second tag: origin (1, 2, 4) in the file; its turn is about the model's
    // y: x to z, y kept, z to -x.
    const float legsExpected[4][4] = {{0, 0, 1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}, {1, 4, 2, 1}};
    // tag_head, the second tag: no turn.
    const float torsoExpected[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 4, 2, 1}};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_NEAR(legs->base.m[r][c], legsExpected[r][c], 1e-5f) << r << c;
            EXPECT_NEAR(torso->base.m[r][c], torsoExpected[r][c], 1e-5f) << r << c;
        }
    }
    // The poses carry the same tags.
    EXPECT_NEAR(legs->mesh->poseFrames[0]->base._13, 1.0f, 1e-5f);
    EXPECT_EQ(torso->mesh->poseFrames[0]->base._42, 4.0f);
}

// The last shader name fills in for a shader without a folder, within one conversion only.
TEST(Md3Converter, TheLastShaderNameLastsOneConversion) {
    const std::vector<uint8_t> first = md3_test::Write(
        Part{1, {}, {Surface{"l_a", {"models/a/skin.tga"}}, Surface{"l_b", {"plain.tga"}}}});
    const std::vector<uint8_t>* parts[3] = {&first, nullptr, nullptr};
    auto a = Convert(parts, "models/a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->meshList[1]->textures[0].name, "models/a/skin.tga");
    const std::vector<uint8_t> second = md3_test::Write(
        Part{1, {}, {Surface{"h_a", {"plain.tga"}}, Surface{"h_b", {}}}});
    parts[0] = &second;
    auto b = Convert(parts, "models/b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->meshList[0]->textures[0].name, "");
    EXPECT_EQ(b->meshList[1]->textures[0].name, "");
}

TEST(Md3Converter, MissingAndDamagedPartsAddNothing) {
    const std::vector<uint8_t> head = md3_test::Write(Part{1, {}, {Surface{"h_head", {"models/hero/head.tga"}}}});
    std::vector<uint8_t> damaged = md3_test::Write(Part{1, {}, {Surface{"l_legs", {"models/hero/legs.tga"}}}});
    damaged[4] = 16;  // version
    const std::vector<uint8_t>* parts[3] = {&damaged, nullptr, &head};
    auto o = Convert(parts, "models/hero");
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(o->meshList.size(), 1u);
    EXPECT_EQ(o->root->name, "h_head");
    // Nothing but damage: nothing to convert.
    const std::vector<uint8_t>* none[3] = {&damaged, nullptr, nullptr};
    EXPECT_EQ(Convert(none, "models/hero"), nullptr);
    const std::vector<uint8_t>* missing[3] = {nullptr, nullptr, nullptr};
    EXPECT_EQ(Convert(missing, "models/hero"), nullptr);
    // The device-bound entry needs the display's device.
    std::vector<uint8_t> block;
    EXPECT_FALSE(formats::ConvertMD3("models/hero.md3", block));
    EXPECT_EQ(formats::MD3ModelFolder("models/hero.md3"), "models/hero");
    EXPECT_EQ(formats::MD3ModelFolder("a.b/hero.md3"), "a.b/hero");
    EXPECT_EQ(formats::MD3ModelFolder("hero"), "");
    EXPECT_EQ(formats::MD3ModelFolder(".md3"), "");
}

std::vector<uint8_t> Member(const char* package, const std::string& name) {
    std::vector<uint8_t> bytes;
    uint32_t size = 0;
    if (vantor::levels::zip::ReadPk3Member(package, name.c_str(), bytes, size) != 1) return {};
    bytes.resize(size);
    return bytes;
}

long Triangles(const model::ObjectRecord& o) {
    long triangles = 0;
    for (const model::MeshRecord* mesh : o.meshList) triangles += mesh->indexCount / 3;
    return triangles;
}

// The players of the package; the list is checked against the package itself.
const char* const kPlayerNames[] = {"assassin", "beret",   "gargoyle", "kyonshi",  "liz",     "major",
                                    "merman",   "penguin", "sergei",   "skelebot", "smarine", "tony"};

TEST(Md3Converter, ThePackageHoldsTheListedPlayers) {
    vantor::levels::zip::MemberList list;
    vantor::levels::zip::ListPk3Members(kPlayers, "lower.md3", list);
    if (list.members.empty()) GTEST_SKIP() << "openarena-data is not installed";
    std::vector<std::string> found;
    for (const auto& member : list.members) {
        const std::string& name = member.memberName;
        if (name.rfind("models/players/", 0) != 0) continue;
        found.push_back(name.substr(std::strlen("models/players/"),
                                    name.size() - std::strlen("models/players/") - std::strlen("/lower.md3")));
    }
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, std::vector<std::string>(std::begin(kPlayerNames), std::end(kPlayerNames)));
}

// Each player of the package, its three parts read out with the package reader: one surface
// frame per surface of the parts, and the triangles `assimp info` reads from the same files.
class OpenArenaPlayer : public ::testing::TestWithParam<const char*> {};

TEST_P(OpenArenaPlayer, ConvertsWithTheCountsAssimpReads) {
    if (!std::filesystem::exists(kPlayers)) GTEST_SKIP() << "openarena-data is not installed";
    vantor::testing::TestFolder folder("md3_player");
    ASSERT_TRUE(folder.ok());
    const std::string name = GetParam();
    const std::string player = "models/players/" + name;
    std::filesystem::create_directories(folder.File(name));
    std::vector<uint8_t> bytes[3];
    const char* files[3] = {"lower.md3", "upper.md3", "head.md3"};
    std::size_t surfaces = 0;
    for (int i = 0; i < 3; ++i) {
        bytes[i] = Member(kPlayers, player + "/" + files[i]);
        ASSERT_FALSE(bytes[i].empty()) << files[i];
        formats::MD3Part part;
        ASSERT_TRUE(formats::ReadMD3Part(bytes[i].data(), bytes[i].size(), part));
        surfaces += part.surfaces.size();
        folder.Write(name + "/" + files[i], bytes[i]);
    }
    const std::vector<uint8_t>* parts[3] = {&bytes[0], &bytes[1], &bytes[2]};
    auto o = Convert(parts, player);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->meshList.size(), surfaces);
    EXPECT_EQ(o->frameList.size(), surfaces + 1);
    for (const model::MeshRecord* mesh : o->meshList) EXPECT_GT(mesh->poseCount, 0);
    if (!std::filesystem::exists("/usr/bin/assimp")) return;
    // assimp joins the three parts of a player when given its lower part. It cannot read
    // tony's parts (it stops without output), so his are not compared.
    if (name == "tony") return;
    const std::string info = vantor::testing::AssimpInfo(folder.File(name + "/lower.md3"), false);
    EXPECT_EQ(vantor::testing::AssimpCount(info, "Faces:"), Triangles(*o)) << info;
}

// The box of one part's meshes at the first frame, placed as the chain draws them: each mesh
// under the matrices of the frames before it.
struct Box {
    D3DXVECTOR3 low{1e30f, 1e30f, 1e30f}, high{-1e30f, -1e30f, -1e30f};
    D3DXVECTOR3 Centre() const { return (low + high) * 0.5f; }
    void Add(const D3DXVECTOR3& p) {
        low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
        high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
    }
};

// The signed volume the triangles close, outward when wound clockwise as the device's front
// faces are seen: positive for a mesh drawn from outside.
double SignedVolume(const model::MeshRecord& mesh) {
    double volume = 0;
    for (std::size_t t = 0; t + 2 < mesh.indexData.size(); t += 3) {
        const float* a = Vertex(mesh, int(mesh.indexData[t]));
        const float* b = Vertex(mesh, int(mesh.indexData[t + 1]));
        const float* c = Vertex(mesh, int(mesh.indexData[t + 2]));
        volume += a[0] * (double(b[1]) * c[2] - double(b[2]) * c[1]) -
                  a[1] * (double(b[0]) * c[2] - double(b[2]) * c[0]) +
                  a[2] * (double(b[0]) * c[1] - double(b[1]) * c[0]);
    }
    return volume / 6;
}

// Standing (legs idle, torso standing, as the player's animation.cfg names those frames): the
// head above the torso above the legs with y up, the head on the neck (its bottom above the
// torso's middle, its top near the torso's top, over the torso, not at the hand where upper's weapon tag is), of a
// man's size (tags of scaled axes blew parts up), the head's faces wound to be seen from outside.
TEST_P(OpenArenaPlayer, StandsUprightWithTheHeadOnTheNeck) {
    if (!std::filesystem::exists(kPlayers)) GTEST_SKIP() << "openarena-data is not installed";
    const std::string name = GetParam();
    const std::string player = "models/players/" + name;
    std::vector<uint8_t> bytes[3];
    std::size_t counts[3] = {};
    const char* files[3] = {"lower.md3", "upper.md3", "head.md3"};
    for (int i = 0; i < 3; ++i) {
        bytes[i] = Member(kPlayers, player + "/" + files[i]);
        formats::MD3Part part;
        ASSERT_TRUE(formats::ReadMD3Part(bytes[i].data(), bytes[i].size(), part));
        counts[i] = part.surfaces.size();
    }
    const std::vector<uint8_t> config = Member(kPlayers, player + "/animation.cfg");
    const std::string text(config.begin(), config.end());
    const int frames[3] = {md3_test::AnimationFrame(text, "LEGS_IDLE"), md3_test::AnimationFrame(text, "TORSO_STAND"),
                           0};
    ASSERT_GE(frames[0], 0);
    ASSERT_GE(frames[1], 0);
    const std::vector<uint8_t>* parts[3] = {&bytes[0], &bytes[1], &bytes[2]};
    auto o = Convert(parts, player);
    ASSERT_NE(o, nullptr);
    Box boxes[3];
    double headVolume = 0;
    D3DXMATRIX world = model::IdentityMatrix();
    std::size_t surface = 0;
    for (const model::FrameRecord* f = o->root; f && f->mesh; f = f->child, ++surface) {
        const int part = surface < counts[0] ? 0 : surface < counts[0] + counts[1] ? 1 : 2;
        ASSERT_LT(std::size_t(frames[part]), f->mesh->poseFrames.size());
        const model::FrameRecord& pose = *f->mesh->poseFrames[std::size_t(frames[part])];
        const model::MeshRecord& mesh = *pose.mesh;
        for (int v = 0; v < mesh.vertexCount; ++v) {
            const float* p = Vertex(mesh, v);
            const D3DXVECTOR3 local(p[0], p[1], p[2]);
            D3DXVECTOR3 placed;
            D3DXVec3TransformCoord(&placed, &local, &world);
            boxes[part].Add(placed);
        }
        if (part == 2) headVolume += SignedVolume(mesh);
        world = pose.base * world;
    }
    const Box& legs = boxes[0];
    const Box& torso = boxes[1];
    const Box& head = boxes[2];
    EXPECT_LT(legs.Centre().y, torso.Centre().y);
    EXPECT_LT(torso.Centre().y, head.Centre().y);
    const float height = std::max({legs.high.y, torso.high.y, head.high.y}) - legs.low.y;
    EXPECT_GT(height, 40.0f);
    EXPECT_LT(height, 90.0f);
    // Shoulders and wings may reach past the neck; the hand hangs at the torso's middle.
    EXPECT_GT(head.low.y, torso.low.y + 0.4f * (torso.high.y - torso.low.y));
    EXPECT_GT(head.high.y, torso.high.y - 0.25f * (torso.high.y - torso.low.y));
    EXPECT_GT(head.Centre().x, torso.low.x);
    EXPECT_LT(head.Centre().x, torso.high.x);
    EXPECT_GT(head.Centre().z, torso.low.z);
    EXPECT_LT(head.Centre().z, torso.high.z);
    EXPECT_GT(headVolume, 0.0);
}

// The normals are the ones the file keeps for every vertex, as libassimp reads them from the
// same part: for each vertex assimp gives (at the same place, in the file's axes), a vertex
// of the first frame with its normal.
TEST_P(OpenArenaPlayer, NormalsAreTheFilesAsAssimpReadsThem) {
    if (!std::filesystem::exists(kPlayers)) GTEST_SKIP() << "openarena-data is not installed";
    vantor::testing::TestFolder folder("md3_normals");
    ASSERT_TRUE(folder.ok());
    const std::string name = GetParam();
    if (name == "tony") return;  // assimp cannot read his parts
    const std::string player = "models/players/" + name;
    std::vector<uint8_t> bytes[3];
    const char* files[3] = {"lower.md3", "upper.md3", "head.md3"};
    for (int i = 0; i < 3; ++i) bytes[i] = Member(kPlayers, player + "/" + files[i]);
    const std::vector<uint8_t>* parts[3] = {&bytes[0], &bytes[1], &bytes[2]};
    auto o = Convert(parts, player);
    ASSERT_NE(o, nullptr);
    // Ours in the model's axes (x, z, y of the file's): the file's place -> normals there.
    std::multimap<std::array<float, 3>, std::array<float, 3>> ours;
    for (const model::MeshRecord* mesh : o->meshList)
        for (int v = 0; v < mesh->vertexCount; ++v) {
            const float* p = Vertex(*mesh, v);
            ours.insert({{p[0], p[2], p[1]}, {p[3], p[5], p[4]}});
        }
    long compared = 0, differing = 0;
    for (int part = 0; part < 3; ++part) {
        const char* file = files[part];
        folder.Write(file, bytes[part]);
        Assimp::Importer importer;
        importer.SetPropertyInteger(AI_CONFIG_IMPORT_MD3_HANDLE_MULTIPART, 0);
        const aiScene* scene = importer.ReadFile(folder.File(file), 0);
        ASSERT_NE(scene, nullptr) << file << " " << importer.GetErrorString();
        for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
            const aiMesh* mesh = scene->mMeshes[m];
            ASSERT_TRUE(mesh->HasNormals());
            for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
                const aiVector3D p = mesh->mVertices[v], n = mesh->mNormals[v];
                auto [from, to] = ours.equal_range({p.x, p.y, p.z});
                bool same = false;
                for (auto i = from; i != to && !same; ++i)
                    same = std::fabs(i->second[0] - n.x) < 2e-3f && std::fabs(i->second[1] - n.y) < 2e-3f &&
                           std::fabs(i->second[2] - n.z) < 2e-3f;
                ++compared;
                differing += !same;
            }
        }
    }
    EXPECT_GT(compared, 1000);
    EXPECT_EQ(differing, 0) << "of " << compared;
}

INSTANTIATE_TEST_SUITE_P(EveryPlayer, OpenArenaPlayer, ::testing::ValuesIn(kPlayerNames));

// Single-file models of the base package (weapons, items, gibs) read as a character of one
// part: each converts, with the triangles `assimp info` reads.
TEST(Md3Converter, SingleFileModelsOfTheBasePackage) {
    vantor::levels::zip::MemberList list;
    vantor::levels::zip::ListPk3Members(kBase, ".md3", list);
    if (list.members.empty()) GTEST_SKIP() << "openarena-data is not installed";
    vantor::testing::TestFolder folder("md3_models");
    ASSERT_TRUE(folder.ok());
    std::vector<std::string> paths;
    std::vector<long> triangles;
    int converted = 0;
    for (const auto& member : list.members) {
        const std::string& name = member.memberName;
        if (name.rfind("models/players/", 0) == 0) continue;
        SCOPED_TRACE(name);
        const std::vector<uint8_t> bytes = Member(kBase, name);
        const std::vector<uint8_t>* parts[3] = {&bytes, nullptr, nullptr};
        auto o = Convert(parts, "models");
        formats::MD3Part part;
        ASSERT_TRUE(formats::ReadMD3Part(bytes.data(), bytes.size(), part));
        // Models of tags alone (a weapon's hand) have nothing to draw.
        ASSERT_EQ(o != nullptr, !part.surfaces.empty());
        if (!o) continue;
        ++converted;
        // Every tenth file against assimp, to keep the run short.
        if (converted % 10 != 1) continue;
        std::string flat = name;
        for (char& c : flat)
            if (c == '/') c = '_';
        paths.push_back(folder.Write(flat, bytes));
        triangles.push_back(Triangles(*o));
    }
    EXPECT_GE(converted, 100);
    if (!std::filesystem::exists("/usr/bin/assimp")) return;
    const std::vector<std::string> infos = vantor::testing::AssimpInfos(paths);
    for (std::size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(vantor::testing::AssimpCount(infos[i], "Faces:"), triangles[i]) << paths[i];
}

}  // namespace
