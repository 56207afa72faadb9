// The level library in a headless engine: the load sequence and its results, the slot
// commands' numbers, and a written room drawn with its texture and light map, read back.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "levels/level/level_commands.h"
#include "levels/level/level_library.h"
#include "levels/zip/pk3.h"
#include "platform/d3d9/device_hooks.h"
#include "runtime/core/core_commands.h"
#include "runtime/core/core_record.h"
#include "runtime/core/errors.h"
#include "runtime/display/display_library.h"
#include "scene/camera/camera_commands.h"
#include "tests/levels/bsp/bsp_fixtures.h"
#include "tests/levels/level/level_fixtures.h"
#include "tests/levels/zip/zip_fixtures.h"
#include "tests/support/device_states.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_folder.h"

namespace {

using vantor::testing::bsp::AddSquare;
using vantor::testing::bsp::LevelWriter;
using vantor::testing::levelfix::FlatTga;
using vantor::testing::levelfix::FlatTga32;
using vantor::testing::levelfix::Room;

int ErrorWord() { return *vantor::core::RuntimeErrorWordAddress(); }
void ClearErrorWord() { *vantor::core::RuntimeErrorWordAddress() = 0; }

class LevelLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(vantor::testing::StartHeadlessEngine(), 0);
        SetManualFrames();
        ASSERT_TRUE(folder.ok());
    }
    std::string WritePackage(const std::string& name, const std::vector<zipfix::Entry>& entries) {
        return folder.Write(name, zipfix::BuildZip(entries));
    }
    vantor::testing::TestFolder folder{"level_library"};
};

// The centre pixel of a frame looking down at the floor, over a blue background.
uint32_t CentreSeenFromAbove() {
    PositionCamera(0, 0, 3, 0);
    SetCameraAngles(0, 90, 0, 0);
    SetBackgroundColor(0xFF0000FF);
    SetCameraBackgroundOn(0);  // each frame starts from the blue background
    StepFrame();
    StepFrame();
    const vantor::testing::FramePixels frame = vantor::testing::LastPresentedFrame();
    return frame.width > 0 ? frame.At(frame.width / 2, frame.height / 2) | 0xFF000000u : 0;
}

bool Near(uint32_t actual, uint32_t expected, int tolerance) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int((actual >> shift) & 255) - int((expected >> shift) & 255)) > tolerance) return false;
    return true;
}

TEST_F(LevelLibrary, LoadsAWrittenLevelWithItsShadersAndTextures) {
    const std::string script =
        "textures/test/glass\n{\n surfaceparm nonsolid\n {\n  map textures/test/floor.tga\n }\n}\n";
    const std::string package = WritePackage("room.pk3",
                                             {zipfix::Stored("maps/room.bsp", Room("textures/test/floor").Write()),
                                              zipfix::Stored("textures/test/floor.tga", FlatTga(200, 100, 50)),
                                              zipfix::Stored("scripts/test.shader", zipfix::ToBytes(script))});
    LoadWorld(package.c_str(), "maps/room.bsp");
    EXPECT_EQ(ErrorWord(), 0);
    EXPECT_EQ(vantor::levels::level::WorldType(), 3);
    EXPECT_TRUE(vantor::levels::level::LevelPresent());
    const auto counts = vantor::levels::level::CurrentLevelCounts();
    EXPECT_EQ(counts.faces, 1u);
    EXPECT_EQ(counts.vertices, 4u);
    EXPECT_EQ(counts.lightmaps, 1u);
    EXPECT_EQ(counts.shaders, 1u);
    EXPECT_EQ(counts.textures, 1u);
    EXPECT_EQ(counts.groups, 1u);

    // The floor seen from above: texture times the brightened light map (100, 200, 50).
    PositionCamera(0, 0, 3, 0);
    SetCameraAngles(0, 90, 0, 0);
    SetBackgroundColor(0xFF0000FF);
    StepFrame();
    StepFrame();
    const vantor::testing::FramePixels frame = vantor::testing::LastPresentedFrame();
    ASSERT_GT(frame.width, 0);
    const uint32_t centre = frame.At(frame.width / 2, frame.height / 2);
    const int r = (centre >> 16) & 255, g = (centre >> 8) & 255, b = centre & 255;
    EXPECT_NEAR(r, 200 * 100 / 255, 2);
    EXPECT_NEAR(g, 100 * 200 / 255, 2);
    EXPECT_NEAR(b, 50 * 50 / 255, 2);

    // A member that is not a level is a failed load (7151, the reader's reason kept); the
    // level before stays whole: drawn, colliding, its slot commands answering.
    vantor::testing::TestFolder elsewhere{"level_library_bad"};
    ASSERT_TRUE(elsewhere.ok());
    const std::string other = elsewhere.Write(
        "other.pk3", zipfix::BuildZip({zipfix::Stored("maps/bad.bsp", zipfix::ToBytes("IBSP junk"))}));
    for (const std::string& path : {other, std::string("/nonexistent/level.pk3")}) {
        ClearErrorWord();
        LoadWorld(path.c_str(), "maps/bad.bsp");
        EXPECT_EQ(ErrorWord(), 7151) << path;
        EXPECT_EQ(vantor::levels::level::WorldType(), 3) << path;
        EXPECT_TRUE(vantor::levels::level::LevelPresent()) << path;
        EXPECT_EQ(vantor::levels::level::CurrentLevelCounts().faces, 1u) << path;
        EXPECT_EQ(vantor::levels::level::CurrentLevelCounts().shaders, 1u) << path;
        EXPECT_TRUE(Near(CentreSeenFromAbove(),
                         0xFF000000u | (200 * 100 / 255) << 16 | (100 * 200 / 255) << 8 | (50 * 50 / 255), 2))
            << path;
        ClearErrorWord();
        SetCollisionCameraEllipsoid(1, 0, 0.5f, 0.5f, 0.5f);
        PositionCamera(0, 0, 0.2f, 0);  // into the floor's radius
        RunCollisionSlotNow(1);
        EXPECT_EQ(ErrorWord(), 0);
        EXPECT_EQ(CollisionSlotHit(1), 1) << path;
        EXPECT_GE(CameraPositionY(0), 0.5f) << path;
        DisableCollisionSlot(1);
    }
    EXPECT_NE(vantor::levels::level::LastLevelReadError(), vantor::levels::bsp::BspError::kNone);
    // A good level after it loads again.
    LoadWorld(package.c_str(), "room.bsp");
    EXPECT_EQ(vantor::levels::level::LastLevelReadError(), vantor::levels::bsp::BspError::kNone);
    EXPECT_TRUE(vantor::levels::level::LevelPresent());
    DeleteWorld();
    EXPECT_EQ(vantor::levels::level::CurrentLevelCounts().faces, 0u);
}

TEST_F(LevelLibrary, ShaderStagesBlendAndAlphaTestByTheirEquations) {
    struct Case {
        const char* stage;
        uint32_t expected;
    } cases[] = {
        // Opaque: the texture alone.
        {"map textures/test/solid.tga", 0xFFC86432},
        // Added to the blue background: (200, 100, 50 + 255).
        {"map textures/test/solid.tga\n blendfunc add", 0xFFC864FF},
        // Filter: the background times the texture: (0, 0, 255 * 50 / 255).
        {"map textures/test/solid.tga\n blendfunc filter", 0xFF000032},
        // Alpha 64 blended over blue: c * 64/255 + blue * 191/255.
        {"map textures/test/glass.tga\n blendfunc blend", 0xFF3219BF + 0x0000000D},
        // An alpha-tested grate: alpha 64 fails GE128, so the background shows.
        {"map textures/test/glass.tga\n alphafunc GE128", 0xFF0000FF},
        {"map textures/test/glass.tga\n alphafunc GT0", 0xFFC86432},
        // The light map as a stage: the brightened texel.
        {"map $lightmap", 0xFF64C832},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "textures/test/s" + std::to_string(n++);
        const std::string script = name + "\n{\n cull none\n {\n " + c.stage + "\n }\n}\n";
        const std::string package = WritePackage(
            "stage" + std::to_string(n) + ".pk3",
            {zipfix::Stored("maps/room.bsp", Room(name.c_str()).Write()),
             zipfix::Stored("textures/test/solid.tga", FlatTga(200, 100, 50)),
             zipfix::Stored("textures/test/glass.tga", FlatTga32(200, 100, 50, 64)),
             zipfix::Stored("scripts/s.shader", zipfix::ToBytes(script))});
        LoadWorld(package.c_str(), "maps/room.bsp");
        ASSERT_TRUE(vantor::levels::level::LevelPresent()) << c.stage;
        const uint32_t seen = CentreSeenFromAbove();
        EXPECT_TRUE(Near(seen, c.expected, 3)) << c.stage << std::hex << " seen " << seen << " expected " << c.expected;
    }
}

// Compiled levels keep a polygon's vertices in strip order and triangulate it in the mesh
// vertices: a fan over (-1,-1) (1,-1) (-1,1) (1,1) would leave the side x > |y| open.
TEST_F(LevelLibrary, PolygonsAreDrawnFromTheirMeshVertices) {
    struct Case {
        const char* name;
        const char* script;
    } cases[] = {
        {"plain texture", ""},
        {"shader culling back faces", "textures/test/strip\n{\n {\n  map textures/test/solid.tga\n }\n}\n"},
    };
    int n = 0;
    for (const Case& c : cases) {
        LevelWriter w = Room(*c.script ? "textures/test/strip" : "textures/test/solid");
        std::swap(w.vertices[2], w.vertices[3]);
        w.faces[0].meshVertexCount = 6;
        w.meshVertices = {0, 2, 1, 1, 2, 3};  // clockwise about the normal, as compiled levels wind
        const std::string package = WritePackage("strip" + std::to_string(n++) + ".pk3",
                                                 {zipfix::Stored("maps/room.bsp", w.Write()),
                                                  zipfix::Stored("textures/test/solid.tga", FlatTga(200, 100, 50)),
                                                  zipfix::Stored("scripts/s.shader", zipfix::ToBytes(c.script))});
        LoadWorld(package.c_str(), "maps/room.bsp");
        ASSERT_TRUE(vantor::levels::level::LevelPresent()) << c.name;
        CentreSeenFromAbove();
        const vantor::testing::FramePixels frame = vantor::testing::LastPresentedFrame();
        for (int x : {frame.width / 8, frame.width * 7 / 8})
            EXPECT_NE(frame.At(x, frame.height / 2) | 0xFF000000u, 0xFF0000FFu) << c.name << " at x " << x;
    }
}

// The level's pass, plain groups and shader stages alike, leaves the device as it found it.
TEST_F(LevelLibrary, TheLevelPassPutsBackEveryStateItSets) {
    const std::string script = "textures/test/s\n{\n cull none\n {\n map $lightmap\n blendfunc add\n }\n}\n";
    LevelWriter w = Room("textures/test/s");
    w.textures.push_back("textures/test/floor");
    AddSquare(w, 500, 10, 1, 0);
    w.OneLeafHoldingAllFaces();
    const std::string package = WritePackage(
        "states.pk3",
        {zipfix::Stored("maps/room.bsp", w.Write()), zipfix::Stored("textures/test/floor.tga", FlatTga(200, 100, 50)),
         zipfix::Stored("scripts/s.shader", zipfix::ToBytes(script))});
    LoadWorld(package.c_str(), "maps/room.bsp");
    ASSERT_TRUE(vantor::levels::level::LevelPresent());
    ASSERT_EQ(vantor::levels::level::CurrentLevelCounts().groups, 2u);
    PositionCamera(0, 0, 3, 0);
    SetCameraAngles(0, 90, 0, 0);
    StepFrame();
    IDirect3DDevice9* d = GetD3DDevice();
    ASSERT_NE(d, nullptr);
    d->SetRenderState(D3DRS_FOGENABLE, FALSE);
    d->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
    const vantor::testing::DeviceStates found = vantor::testing::ReadDeviceStates(d);
    const int polygons = GetCoreRecord()->polygonCounter;
    vantor::levels::level::WorldRenderPass();
    const vantor::testing::DeviceStates left = vantor::testing::ReadDeviceStates(d);
    EXPECT_GT(GetCoreRecord()->polygonCounter, polygons) << "the level was drawn";
    EXPECT_TRUE(left == found) << found.Difference(left);
}

TEST_F(LevelLibrary, LoadFailuresReport7151) {
    for (const char* path : {"level.zip", "/nonexistent/level.pk3", ""}) {
        ClearErrorWord();
        LoadWorld(path, "maps/room.bsp");
        EXPECT_EQ(ErrorWord(), 7151) << path;
        EXPECT_EQ(vantor::levels::level::WorldType(), 0) << path;
    }
    const std::string package = WritePackage("empty.pk3", {zipfix::Stored("readme.txt", zipfix::ToBytes("x"))});
    ClearErrorWord();
    LoadWorld(package.c_str(), "maps/room.bsp");
    EXPECT_EQ(ErrorWord(), 7151);
}

// The package's first member is the level; the world type and the shader list stay as they
// are (the package's scripts are added to it), and no load reports an error.
TEST_F(LevelLibrary, LoadWorldPackageReadsThePackagesFirstMember) {
    const std::string first = WritePackage(
        "first.pk3", {zipfix::Stored("maps/room.bsp", Room("textures/test/floor").Write()),
                      zipfix::Stored("textures/test/floor.tga", FlatTga(200, 100, 50)),
                      zipfix::Stored("scripts/a.shader", zipfix::ToBytes("textures/test/a\n{\n}\n"))});
    // A level loaded from another folder first: world type 3, shader b in the list.
    vantor::testing::TestFolder elsewhere{"level_library_elsewhere"};
    ASSERT_TRUE(elsewhere.ok());
    const std::string other = elsewhere.Write(
        "other.pk3",
        zipfix::BuildZip({zipfix::Stored("maps/room.bsp", Room("textures/test/b").Write()),
                          zipfix::Stored("scripts/b.shader", zipfix::ToBytes("textures/test/b\n{\n}\n"))}));
    LoadWorld(other.c_str(), "maps/room.bsp");
    ASSERT_EQ(vantor::levels::level::CurrentLevelCounts().shaders, 1u);
    ClearErrorWord();
    LoadWorldPackage(first.c_str());
    EXPECT_EQ(ErrorWord(), 0);
    EXPECT_EQ(vantor::levels::level::WorldType(), 3);
    EXPECT_TRUE(vantor::levels::level::LevelPresent());
    auto counts = vantor::levels::level::CurrentLevelCounts();
    EXPECT_EQ(counts.faces, 1u);
    EXPECT_EQ(counts.shaders, 2u);

    // A path that is no package, or is missing, changes nothing.
    for (const std::string& path :
         {folder.Write("level.zip", zipfix::BuildZip({})), std::string("/nonexistent/a.pk3"), std::string()}) {
        LoadWorldPackage(path.c_str());
        EXPECT_EQ(ErrorWord(), 0) << path;
        EXPECT_TRUE(vantor::levels::level::LevelPresent()) << path;
        EXPECT_EQ(vantor::levels::level::CurrentLevelCounts().faces, 1u) << path;
    }
    LoadWorldPackage(nullptr);
    EXPECT_TRUE(vantor::levels::level::LevelPresent());
    // A first member that is no level: the level before kept whole, still drawn.
    const std::string notLevel = WritePackage("readme.pk3",
                                              {zipfix::Stored("readme.txt", zipfix::ToBytes("x")),
                                               zipfix::Stored("maps/room.bsp", Room("textures/test/floor").Write())});
    LoadWorldPackage(notLevel.c_str());
    EXPECT_EQ(ErrorWord(), 0);
    EXPECT_TRUE(vantor::levels::level::LevelPresent());
    EXPECT_EQ(vantor::levels::level::CurrentLevelCounts().faces, 1u);
    EXPECT_EQ(vantor::levels::level::CurrentLevelCounts().shaders, 2u);
    DeleteWorld();
}

// The packages beside a level are searched below its folder: a link back up (a loop) is not
// followed again, so each package is registered once and the search ends.
TEST_F(LevelLibrary, ThePackageSearchFollowsNoLinkLoop) {
    const std::string package = WritePackage(
        "looped.pk3", {zipfix::Stored("maps/room.bsp", Room("textures/test/floor").Write()),
                       zipfix::Stored("scripts/a.shader", zipfix::ToBytes("textures/test/a\n{\n}\n"))});
    ASSERT_EQ(::mkdir(folder.File("sub").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("..", folder.File("sub/up").c_str()), 0);
    ASSERT_EQ(::symlink(".", folder.File("here").c_str()), 0);
    LoadWorld(package.c_str(), "maps/room.bsp");
    EXPECT_EQ(ErrorWord(), 0);
    ASSERT_TRUE(vantor::levels::level::LevelPresent());
    int registered = 0;
    for (const auto& entry : vantor::levels::zip::RegisteredPackages().packages)
        registered += entry.fileName == "looped.pk3";
    EXPECT_EQ(registered, 1);
    EXPECT_EQ(vantor::levels::level::CurrentLevelCounts().shaders, 1u);
    DeleteWorld();
}

// The search goes down from the level's folder only: its "." and ".." entries, wherever the
// listing puts them, are not folders to enter, so a package beside that folder stays unread.
TEST_F(LevelLibrary, ThePackageSearchNeverClimbsAboveTheLevelsFolder) {
    WritePackage("outside.pk3", {zipfix::Stored("scripts/o.shader", zipfix::ToBytes("textures/test/o\n{\n}\n"))});
    ASSERT_EQ(::mkdir(folder.File("level").c_str(), 0755), 0);
    const std::string package = WritePackage("level/inside.pk3",
                                             {zipfix::Stored("maps/room.bsp", Room("textures/test/floor").Write())});
    LoadWorld(package.c_str(), "maps/room.bsp");
    EXPECT_EQ(ErrorWord(), 0);
    ASSERT_TRUE(vantor::levels::level::LevelPresent());
    for (const auto& entry : vantor::levels::zip::RegisteredPackages().packages)
        EXPECT_NE(entry.fileName, "outside.pk3");
    EXPECT_EQ(vantor::levels::level::CurrentLevelView().shaders->Find("textures/test/o"), -1);
    DeleteWorld();
}

// Packages override those before them in name order: a patch package's picture and shader
// replace the base package's.
TEST_F(LevelLibrary, LaterPackagesOverrideEarlierOnes) {
    const std::string script = "textures/test/glass\n{\n cull none\n {\n  map textures/test/%s.tga\n }\n}\n";
    auto shader = [&](const char* texture) {
        char text[256];
        std::snprintf(text, sizeof text, script.c_str(), texture);
        return zipfix::ToBytes(text);
    };
    WritePackage("pak9-patch.pk3", {zipfix::Stored("textures/test/floor.tga", FlatTga(0, 200, 0)),
                                    zipfix::Stored("textures/test/green.tga", FlatTga(0, 200, 0)),
                                    zipfix::Stored("scripts/glass.shader", shader("green"))});
    const std::string base = WritePackage("pak0.pk3",
                                          {zipfix::Stored("maps/room.bsp", Room("textures/test/floor").Write()),
                                           zipfix::Stored("maps/glass.bsp", Room("textures/test/glass").Write()),
                                           zipfix::Stored("textures/test/floor.tga", FlatTga(200, 0, 0)),
                                           zipfix::Stored("textures/test/red.tga", FlatTga(200, 0, 0)),
                                           zipfix::Stored("scripts/glass.shader", shader("red"))});
    for (const char* member : {"maps/room.bsp", "maps/glass.bsp"}) {
        LoadWorld(base.c_str(), member);
        ASSERT_EQ(ErrorWord(), 0) << member;
        const uint32_t centre = CentreSeenFromAbove();
        EXPECT_EQ((centre >> 16) & 255, 0u) << member << ": no red of the base package";
        EXPECT_GT((centre >> 8) & 255, 20u) << member << ": the patch's green";
        DeleteWorld();
    }
}

// A link out of the level's folder (to a folder or a package elsewhere) is not followed.
TEST_F(LevelLibrary, ThePackageSearchFollowsNoLinkOutOfTheFolder) {
    vantor::testing::TestFolder elsewhere{"level_library_outside"};
    ASSERT_TRUE(elsewhere.ok());
    const std::string outside = elsewhere.Write(
        "outside.pk3",
        zipfix::BuildZip({zipfix::Stored("scripts/o.shader", zipfix::ToBytes("textures/test/o\n{\n}\n"))}));
    const std::string package = WritePackage("level.pk3",
                                             {zipfix::Stored("maps/room.bsp", Room("textures/test/floor").Write())});
    ASSERT_EQ(::symlink(elsewhere.File("").c_str(), folder.File("away").c_str()), 0);
    ASSERT_EQ(::symlink(outside.c_str(), folder.File("linked.pk3").c_str()), 0);
    ASSERT_EQ(::symlink("/", folder.File("root").c_str()), 0);
    LoadWorld(package.c_str(), "maps/room.bsp");
    EXPECT_EQ(ErrorWord(), 0);
    ASSERT_TRUE(vantor::levels::level::LevelPresent());
    for (const auto& entry : vantor::levels::zip::RegisteredPackages().packages) {
        EXPECT_NE(entry.fileName, "outside.pk3");
        EXPECT_NE(entry.fileName, "linked.pk3");
        EXPECT_EQ(entry.folder.rfind(folder.File(""), 0), 0u) << entry.path;
    }
    EXPECT_EQ(vantor::levels::level::CurrentLevelView().shaders->Find("textures/test/o"), -1);
    DeleteWorld();
}

TEST_F(LevelLibrary, SlotCommandsCheckTheirNumbers) {
    struct Case {
        void (*command)();
        int error;
    } cases[] = {
        {[] { DisableCollisionSlot(0); }, 7154},
        {[] { DisableCollisionSlot(25); }, 7154},
        {[] { DisableCollisionSlot(24); }, 0},
        {[] { SetCollisionCameraSphere(0, 0, 1, 0); }, 0},
        {[] { SetCollisionCameraSphere(25, 0, 1, 0); }, 7154},
        {[] { SetCollisionCameraSphere(-1, 0, 1, 0); }, 7154},
        {[] { SetCollisionHeight(0, 1); }, 7154},
        {[] { CollisionSlotHit(25); }, 7154},
        {[] { CollisionResponseX(0); }, 7154},
        {[] { SetCollisionCameraEllipsoid(24, 0, 1, 1, 1); }, 0},
    };
    for (const Case& c : cases) {
        ClearErrorWord();
        c.command();
        EXPECT_EQ(ErrorWord(), c.error);
    }
    // Before a level: the ellipsoid does nothing, the answers are 0.
    EXPECT_EQ(CollisionSlotHit(1), 0);
    EXPECT_EQ(CollisionResponseY(1), 0.0f);
}

}  // namespace
