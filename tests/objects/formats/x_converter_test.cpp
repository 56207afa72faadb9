// The X converter on files the tests write and on the real files of assimp-testmodels.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "objects/formats/formats_limits.h"
#include "objects/formats/refusals.h"
#include "objects/formats/vxo_format.h"
#include "objects/formats/x_converter.h"
#include "objects/model/frames.h"
#include "platform/base/regular_file.h"
#include "tests/support/assimp_info.h"

namespace {

namespace model = vantor::objects::model;
namespace formats = vantor::objects::formats;

std::unique_ptr<model::ObjectRecord> Convert(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> block;
    if (!formats::ConvertXBytes(bytes.data(), bytes.size(), block)) return nullptr;
    std::unique_ptr<model::ObjectRecord> object;
    if (!formats::ParseVxoBlock(block.data(), block.size(), object)) return nullptr;
    model::BuildFrameList(object.get());
    return object;
}

std::unique_ptr<model::ObjectRecord> Convert(const std::string& text) {
    return Convert(std::vector<uint8_t>(text.begin(), text.end()));
}

const char kQuads[] =
    "xof 0303txt 0032\n"
    "Frame f { Mesh a { 4; 0;0;0;, 1;0;0;, 1;1;0;, 0;1;0;; 2; 4;0,1,2,3;, 3;0,2,9;;\n"
    "  MeshMaterialList { 2; 2; 0,1;; Material { 1;0;0;1;; 5; 0;0;0;; 0;0;0;; TextureFilename { \"a.png\"; } }\n"
    "                                 Material { 0;1;0;1;; 5; 0;0;0;; 0;0;0;; } }\n"
    "  MeshNormals { 1; 0;0;1;; 1; 4;0,0,0,0;; } }\n"
    " Mesh b { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; } }\n";

TEST(XConverter, QuadsFanIntoTrianglesAndBadCornersAreDropped) {
    auto o = Convert(kQuads);
    ASSERT_NE(o, nullptr);
    // Root, f, and the child frame named after the second mesh.
    EXPECT_EQ(o->frameList.size(), 3u);
    ASSERT_EQ(o->meshList.size(), 2u);
    const model::MeshRecord* a = o->frameList[1]->mesh;
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->fvf, 0x112u);
    // The quad gives two triangles; the triangle with corner 9 is dropped.
    EXPECT_EQ(a->indexCount, 6);
    // Two materials of different textures: one group each.
    EXPECT_EQ(a->multiMaterial, 1);
    ASSERT_EQ(a->materialGroups.size(), 2u);
    EXPECT_EQ(a->materialGroups[0].name, "a.png");
    EXPECT_EQ(a->materialGroups[0].triangleCount, 2);
    EXPECT_EQ(o->frameList[2]->name, "b");
}

TEST(XConverter, SkinWeightsWithoutAHeaderGiveNoBonesAndInfluencesPastTheVerticesAreSkipped) {
    const std::string templates =
        "template XSkinMeshHeader { <3CF169CE-FF7C-44ab-93C0-F78F62D172E2> WORD a; WORD b; WORD nBones; }\n"
        "template SkinWeights { <6F0D123B-BAD2-4167-A0D0-80224F25FABB> STRING transformNodeName; DWORD nWeights;"
        " array DWORD vertexIndices[nWeights]; array FLOAT weights[nWeights]; Matrix4x4 matrixOffset; }\n";
    const std::string mesh = "Mesh m { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;;\n";
    const std::string skin = "SkinWeights { \"bone\"; 2; 1, 70000; 0.5, 0.5; 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;; }\n";
    auto without = Convert("xof 0303txt 0032\n" + templates + mesh + skin + "}\n");
    ASSERT_NE(without, nullptr);
    EXPECT_EQ(without->meshList[0]->bones.size(), 0u);
    auto with = Convert("xof 0303txt 0032\n" + templates + mesh + "XSkinMeshHeader { 1; 1; 1; }\n" + skin + "}\n");
    ASSERT_NE(with, nullptr);
    ASSERT_EQ(with->meshList[0]->bones.size(), 1u);
    EXPECT_EQ(with->meshList[0]->bones[0].vertices, (std::vector<int>{1}));
}

TEST(XConverter, FilesWithoutMeshesAndRefusedFilesConvertToNothing) {
    EXPECT_EQ(Convert("xof 0303txt 0032\nFrame a { Frame b { } }\n"), nullptr);
    EXPECT_EQ(Convert(std::string()), nullptr);
    EXPECT_EQ(Convert("xof 0303tzip0032 and then some"), nullptr);
}

// Every set is kept, one after another on one timeline: each starts one frame after the end of
// the one before; tracks of one frame join, the others are added.
TEST(XConverter, EveryAnimationSetIsKeptOneAfterAnother) {
    const std::string text =
        "xof 0303txt 0032\n"
        "Frame a { Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; } }\n Frame b { }\n"
        "AnimationSet first { Animation { { a } AnimationKey { 2; 1; 5; 3; 1,2,3;;; } } }\n"
        "AnimationSet second { Animation { { a } AnimationKey { 2; 1; 7; 3; 4,5,6;;; } }\n"
        "                      Animation { { b } AnimationKey { 0; 1; 9; 4; 1,0,0,0;;; } } }\n";
    auto o = Convert(text);
    ASSERT_NE(o, nullptr);
    ASSERT_NE(o->animation, nullptr);
    EXPECT_EQ(o->animation->next, nullptr);
    EXPECT_EQ(o->animation->name, "first");
    // first: 0..5; second from 6: its keys 7 and 9 at 13 and 15.
    EXPECT_EQ(o->animation->length, 15);
    const model::AnimationRecord* b = o->animation->firstTrack;
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->name, "b");
    ASSERT_EQ(b->rotationKeys.size(), 1u);
    EXPECT_EQ(b->rotationKeys[0].time, 15u);
    const model::AnimationRecord* a = b->next;
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->name, "a");
    ASSERT_EQ(a->positionKeys.size(), 2u);
    EXPECT_EQ(a->positionKeys[0].time, 5u);
    EXPECT_EQ(a->positionKeys[1].time, 13u);
    EXPECT_EQ(a->positionKeys[1].value, D3DXVECTOR3(4, 5, 6));
    EXPECT_EQ(a->next, nullptr);
}

// A mesh without materials draws white and lit, not black.
TEST(XConverter, AMeshWithoutMaterialsGetsAWhiteMaterial) {
    auto o = Convert("xof 0303txt 0032\nMesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; }\n");
    ASSERT_NE(o, nullptr);
    const D3DMATERIAL9& m = o->meshList[0]->material;
    EXPECT_EQ(m.Diffuse.r, 1.0f);
    EXPECT_EQ(m.Diffuse.b, 1.0f);
    EXPECT_EQ(m.Ambient.g, 1.0f);
    EXPECT_EQ(m.Emissive.r, 0.0f);
}

// Frames that each hold the one before twice by reference would copy the first one 2^n
// times: what a file makes is bounded by its size, and the refusal says why.
TEST(XConverter, ReferencesThatMultiplyPastTheFilesSizeAreRefused) {
    std::string text = "xof 0303txt 0032\nFrame f0 { Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; } }\n";
    for (int i = 1; i <= 16; ++i)
        text += "Frame f" + std::to_string(i) + " { {f" + std::to_string(i - 1) + "} {f" + std::to_string(i - 1) +
                "} }\n";
    EXPECT_EQ(Convert(text), nullptr);
    EXPECT_NE(formats::LastRefusal().find("references"), std::string::npos) << formats::LastRefusal();
    // Shared materials and a few frames used twice are far inside the bound.
    std::string shared =
        "xof 0303txt 0032\nMaterial red { 1;0;0;1;; 5; 0;0;0;; 0;0;0;; }\n"
        "Frame f0 { Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;;"
        " MeshMaterialList { 1; 1; 0;; {red} } } }\n";
    for (int i = 1; i <= 3; ++i)
        shared += "Frame f" + std::to_string(i) + " { {f" + std::to_string(i - 1) + "} {f" + std::to_string(i - 1) +
                  "} }\n";
    auto o = Convert(shared);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->meshList.size(), 15u);  // f0 alone, then 2, 4 and 8 copies
    EXPECT_EQ(o->meshList[0]->material.Diffuse.g, 0.0f);
}

// 2,500 frames side by side are no nesting: they convert.
TEST(XConverter, ThousandsOfSiblingFramesConvert) {
    std::string text = "xof 0303txt 0032\nFrame top {\n";
    for (int i = 0; i < 2500; ++i)
        text += " Frame f" + std::to_string(i) + " { Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; } }\n";
    text += "}\n";
    auto o = Convert(text);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->meshList.size(), 2500u);
}

// Refusals say what was refused.
TEST(XConverter, RefusalsSayWhy) {
    const struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {"xof 0303tzip0032 and then some", "compressed"},
        {"xof 0303txt 0032\nUnknownThing { 1; }\n", "template"},
        {"xof 0303txt 0032\nFrame a { Frame b { } }\n", "no mesh"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Convert(std::string(c.text)), nullptr) << c.text;
        EXPECT_NE(formats::LastRefusal().find(c.reason), std::string::npos) << formats::LastRefusal();
    }
}

// A key far on in time would make the object keep its bounds for every frame up to it: an
// animation longer than the limit is refused, saying so; one at the limit converts.
TEST(XConverter, AnAnimationLongerThanTheLimitIsRefused) {
    auto text = [](long long time) {
        return "xof 0303txt 0032\nFrame a { Mesh m { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; } }\n"
               "AnimationSet s { Animation { { a } AnimationKey { 2; 1; " +
               std::to_string(time) + "; 3; 1,2,3;;; } } }\n";
    };
    EXPECT_NE(Convert(text(formats::kMaxAnimationFrames)), nullptr);
    EXPECT_EQ(Convert(text(formats::kMaxAnimationFrames + 1)), nullptr);
    EXPECT_NE(formats::LastRefusal().find("animation"), std::string::npos) << formats::LastRefusal();
    EXPECT_EQ(Convert(text(4000000000LL)), nullptr);
}

const char kModels[] = "/usr/share/assimp/models/X/";

// Frames as the file has them (our object adds its root), meshes, vertices as the file
// declares them and triangles. `assimp info` reads the same triangles from every file, and the
// same frames, with a root of its own above a file's several top-level frames; it splits
// vertices and meshes by material, so those are not compared.
struct RealModel {
    const char* name;
    bool converts;
    int frames, meshes;
    long vertices, triangles;
};

TEST(XConverter, RealFilesConvertWithTheirCounts) {
    if (!std::filesystem::exists(kModels)) GTEST_SKIP() << "assimp-testmodels is not installed";
    const RealModel models[] = {
        {"test_cube_text.x", true, 2, 1, 24, 12},
        {"test_cube_binary.x", true, 2, 1, 24, 12},
        {"fromtruespace_bin32.x", true, 1, 1, 4132, 6656},
        {"kwxport_test_cubewithvcolors.x", true, 1, 1, 24, 12},
        {"BCN_Epileptic.X", true, 57, 3, 3014, 5126},
        {"Testwuson.X", true, 39, 1, 3205, 3732},
        // Templates of the mesh loaders used without being declared (DeclData,
        // VertexDuplicationIndices, XSkinMeshHeader, ...) and TextureFileName so spelt.
        {"test.x", true, 1, 1, 24, 12},
        {"anim_test.x", true, 4, 1, 1720, 840},
        {"test_cube_compressed.x", false, 0, 0, 0, 0},
        {"../invalid/empty.x", false, 0, 0, 0, 0},
    };
    for (const RealModel& m : models) {
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(vantor::platform::ReadWholeFile(std::string(kModels) + m.name, 1 << 24, bytes)) << m.name;
        auto o = Convert(bytes);
        ASSERT_EQ(o != nullptr, m.converts) << m.name;
        if (!o) continue;
        long vertices = 0, triangles = 0;
        for (const model::MeshRecord* mesh : o->meshList) {
            vertices += mesh->vertexCount;
            triangles += mesh->indexCount / 3;
        }
        EXPECT_EQ(int(o->frameList.size()) - 1, m.frames) << m.name;
        EXPECT_EQ(int(o->meshList.size()), m.meshes) << m.name;
        EXPECT_EQ(vertices, m.vertices) << m.name;
        EXPECT_EQ(triangles, m.triangles) << m.name;
        if (!vantor::testing::AssimpInstalled()) continue;
        const std::string info = vantor::testing::AssimpInfo(std::string(kModels) + m.name);
        int topLevel = 0;
        for (const model::FrameRecord* f = o->root->child; f; f = f->sibling) ++topLevel;
        EXPECT_EQ(vantor::testing::AssimpCount(info, "Faces:"), triangles) << m.name;
        EXPECT_EQ(vantor::testing::AssimpCount(info, "Nodes:"), m.frames + (topLevel > 1 ? 1 : 0)) << m.name;
    }
}

}  // namespace

namespace {

TEST(XConverter, UnindexedLargeMeshesKeepTheInfluencesOfEveryCopy) {
    // 70,000 vertices in a fan around vertex 0, which bone "hub" moves alone.
    const int vertices = 70000;
    std::string text =
        "xof 0303txt 0032\n"
        "template XSkinMeshHeader { <3CF169CE-FF7C-44ab-93C0-F78F62D172E2> WORD a; WORD b; WORD nBones; }\n"
        "template SkinWeights { <6F0D123B-BAD2-4167-A0D0-80224F25FABB> STRING transformNodeName; DWORD nWeights;"
        " array DWORD vertexIndices[nWeights]; array FLOAT weights[nWeights]; Matrix4x4 matrixOffset; }\n"
        "Mesh fan { " +
        std::to_string(vertices) + ";\n";
    for (int v = 0; v < vertices; ++v) text += std::to_string(v) + ";0;0;" + (v + 1 < vertices ? "," : ";");
    text += std::to_string(vertices - 2) + ";\n";
    for (int t = 1; t + 1 < vertices; ++t)
        text += "3;0," + std::to_string(t) + "," + std::to_string(t + 1) + (t + 2 < vertices ? ";," : ";;");
    text += "XSkinMeshHeader { 1; 1; 1; }\n SkinWeights { \"hub\"; 1; 0; 1.0; 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;; } }\n";
    auto o = Convert(text);
    ASSERT_NE(o, nullptr);
    const model::MeshRecord* m = o->meshList[0];
    EXPECT_EQ(m->indexCount, 0);
    EXPECT_EQ(m->vertexCount, 3 * (vertices - 2));
    ASSERT_EQ(m->bones.size(), 1u);
    // Every corner made from vertex 0 is influenced, not only the last one.
    EXPECT_EQ(m->bones[0].influenceCount, vertices - 2);
    for (int v : m->bones[0].vertices) EXPECT_EQ(v % 3, 0);
}

}  // namespace
