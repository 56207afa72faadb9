// MD3 characters and MDL studio models through LoadObject: the errors of a missing or empty
// model folder, an OpenArena player drawn at two animation frames, and a studio model whose
// skin the converter wrote is found again as its texture.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "levels/zip/pk3.h"
#include "objects/formats/formats_limits.h"
#include "objects/formats/mdl_converter.h"
#include "objects/model/model_limits.h"
#include "objects/object/object_commands.h"
#include "platform/base/regular_file.h"
#include "platform/d3d9/device_hooks.h"
#include "platform/testing/message_boxes.h"
#include "tests/objects/formats/md3_test_files.h"
#include "tests/objects/render/render_test_support.h"
#include "tests/support/kept_frames.h"
#include "tests/support/test_folder.h"

namespace {

using render_test::RenderTest;
using vantor::testing::FramePixels;
namespace model = vantor::objects::model;
namespace formats = vantor::objects::formats;

constexpr const char* kPlayers = "/usr/share/games/openarena/baseoa/pak2-players.pk3";

class Md3MdlLoad : public RenderTest {
protected:
    vantor::testing::TestFolder folder{"md3_mdl_load"};

    int DrawnPixels(const FramePixels& f) {
        const uint32_t background = f.At(0, 0);
        int drawn = 0;
        for (int y = 0; y < 480; y += 2)
            for (int x = 0; x < 640; x += 2) drawn += f.At(x, y) != background;
        return drawn;
    }
};

// A model folder that is not there is a missing file; one without a part that reads makes no
// object.
TEST_F(Md3MdlLoad, MissingOrEmptyModelFoldersMakeNoObject) {
    ASSERT_TRUE(folder.ok());
    LoadObject(folder.File("hero.md3").c_str(), 1);
    EXPECT_EQ(Error(), formats::kErrorFileNotFound);
    EXPECT_EQ(ObjectExist(1), 0);
    Error() = 0;
    std::filesystem::create_directories(folder.File("hero"));
    folder.Write("hero/lower.md3", {'I', 'D', 'P', '3'});
    vantor::testing::ClearMessageBoxLog();
    LoadObject(folder.File("hero.md3").c_str(), 1);
    EXPECT_EQ(Error(), model::kErrorObjectNotMade);
    EXPECT_EQ(ObjectExist(1), 0);
    // The warning says which part was damaged and how.
    const auto& log = vantor::testing::MessageBoxLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].text.find("lower.md3 is damaged (read past the end)"), std::string::npos) << log[0].text;
    Error() = 0;
    folder.Write("hero/head.md3", md3_test::Write(md3_test::Part{2, {}, {md3_test::Surface{"h_head", {}}}, {}}));
    LoadObject(folder.File("hero.md3").c_str(), 1);
    EXPECT_EQ(Error(), 0);
    EXPECT_EQ(ObjectExist(1), 1);
}

// A player of the package, its three parts beside each other, drawn unlit at its first frame
// and at a frame of another animation: both show the figure, in different pixels.
TEST_F(Md3MdlLoad, AnOpenArenaPlayerIsDrawnAtTwoFrames) {
    if (!std::filesystem::exists(kPlayers)) GTEST_SKIP() << "openarena-data is not installed";
    ASSERT_TRUE(folder.ok());
    std::filesystem::create_directories(folder.File("major"));
    for (const char* part : {"lower.md3", "upper.md3", "head.md3"}) {
        std::vector<uint8_t> bytes;
        uint32_t size = 0;
        const std::string member = std::string("models/players/major/") + part;
        ASSERT_EQ(vantor::levels::zip::ReadPk3Member(kPlayers, member.c_str(), bytes, size), 1);
        bytes.resize(size);
        ASSERT_FALSE(folder.Write(std::string("major/") + part, bytes).empty());
    }
    LoadObject(folder.File("major.md3").c_str(), 1);
    ASSERT_EQ(Error(), 0);
    ASSERT_EQ(ObjectExist(1), 1);
    EXPECT_EQ(model::FindObjectRecord(1)->meshList.size(), 3u);
    SetObjectLight(1, 0);
    PositionObject(1, 0, 0, 90);
    SetObjectFrame(1, 0);
    const FramePixels first = Frame();
    SetObjectFrame(1, 150);
    const FramePixels later = Frame();
    const int shown = DrawnPixels(first);
    EXPECT_GT(shown, 500);
    EXPECT_GT(DrawnPixels(later), 500);
    int changed = 0;
    for (int y = 0; y < 480; y += 2)
        for (int x = 0; x < 640; x += 2) changed += first.At(x, y) != later.At(x, y);
    EXPECT_GT(changed, shown / 20);
}

// Every player of the package with its pictures beside it, drawn lit and facing the camera at
// a frame where legs and torso stand: shaded (not the flat white of a mesh lit by its own light), coloured
// where a picture its shaders name is there (the others name theirs in .skin files only), upright (its head, the
// narrowest part, at the top). With VANTOR_TEST_FRAMES naming a folder the frames are kept there.
TEST_F(Md3MdlLoad, EveryOpenArenaPlayerDrawsLitTexturedAndUpright) {
    vantor::levels::zip::MemberList list;
    vantor::levels::zip::ListPk3Members(kPlayers, "lower.md3", list);
    if (list.members.empty()) GTEST_SKIP() << "openarena-data is not installed";
    ASSERT_TRUE(folder.ok());
    SetAmbientPercent(25);
    int object = 1;
    for (const auto& entry : list.members) {
        const std::string& lower = entry.memberName;
        if (lower.rfind("models/players/", 0) != 0 || lower.find("/lower.md3") == std::string::npos) continue;
        const std::string player = lower.substr(0, lower.size() - std::strlen("/lower.md3"));
        const std::string name = player.substr(player.rfind('/') + 1);
        SCOPED_TRACE(name);
        vantor::levels::zip::MemberList files;
        vantor::levels::zip::ListPk3Members(kPlayers, (player + "/").c_str(), files);
        std::filesystem::create_directories(folder.File(name));
        std::string config;
        for (const auto& file : files.members) {
            const std::string& member = file.memberName;
            if (member.rfind(player + "/", 0) != 0 || member.find('/', player.size() + 1) != std::string::npos)
                continue;
            std::vector<uint8_t> bytes;
            uint32_t size = 0;
            if (vantor::levels::zip::ReadPk3Member(kPlayers, member.c_str(), bytes, size) != 1) continue;
            bytes.resize(size);
            folder.Write(name + "/" + member.substr(player.size() + 1), bytes);
            if (member == player + "/animation.cfg") config.assign(bytes.begin(), bytes.end());
        }
        LoadObject(folder.File(name + ".md3").c_str(), object);
        ASSERT_EQ(Error(), 0);
        ASSERT_EQ(ObjectExist(object), 1);
        PositionObject(object, 0, 0, 70);
        YRotateObject(object, 90);  // the file's forward is x: turned to face the camera
        const int standing = md3_test::StandingFrame(config);
        ASSERT_GE(standing, 0);
        SetObjectFrame(object, float(standing));
        const FramePixels f = Frame();
        vantor::testing::KeepFrame(f, "md3_" + name);
        const uint32_t background = f.At(0, 0);
        int top = 480, bottom = -1, drawn = 0, coloured = 0;
        std::set<uint32_t> shades;
        std::vector<int> widths(480, 0);
        for (int y = 0; y < 480; ++y) {
            for (int x = 0; x < 640; ++x) {
                const uint32_t c = f.At(x, y);
                if (c == background) continue;
                ++drawn;
                ++widths[std::size_t(y)];
                top = std::min(top, y), bottom = std::max(bottom, y);
                const int r = int((c >> 16) & 0xFF), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
                shades.insert(c & 0xFFFFFF);
                coloured += std::max({r, g, b}) - std::min({r, g, b}) > 24;
            }
        }
        ASSERT_GT(drawn, 2000);
        // Lit: many shades (a mesh lit by its own white light shows one).
        EXPECT_GT(shades.size(), 50u);
        bool textured = false;
        for (const model::MeshRecord* mesh : model::FindObjectRecord(object)->meshList)
            textured = textured || mesh->textures[0].texture != nullptr;
        if (textured) {
            EXPECT_GT(coloured, drawn / 10);
        }
        const int height = bottom - top + 1;
        // The head (the top tenth) is narrower than the body below it (the next three tenths).
        int head = 0, body = 0;
        for (int y = top; y < top + height / 10; ++y) head = std::max(head, widths[std::size_t(y)]);
        for (int y = top + height / 10; y < top + 4 * height / 10; ++y) body = std::max(body, widths[std::size_t(y)]);
        EXPECT_LT(head, body);
        DeleteObject(object);
        ++object;
    }
    EXPECT_GE(object, 13);
}

// A studio model's skins are written into the skin folder and loaded from there.
TEST_F(Md3MdlLoad, StudioModelSkinsAreWrittenAndFoundAgain) {
    const std::string path = "/usr/share/assimp/models/MDL/MDL (HL1)/chrome_sphere.mdl";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "assimp-testmodels is not installed";
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(vantor::platform::ReadWholeFile(path, 1 << 24, bytes));
    std::vector<formats::MDLSkinPicture> skins;
    ASSERT_TRUE(formats::ReadMDLSkins(bytes.data(), bytes.size(), skins));
    ASSERT_EQ(skins.size(), 1u);
    const std::string skin = formats::MDLSkinFolder() + skins[0].name;
    std::remove(skin.c_str());
    LoadObject(path.c_str(), 1);
    ASSERT_EQ(Error(), 0);
    ASSERT_EQ(ObjectExist(1), 1);
    EXPECT_TRUE(std::filesystem::exists(skin));
    const model::MeshRecord* mesh = model::FindObjectRecord(1)->meshList[0];
    EXPECT_EQ(mesh->textures[0].name, skins[0].name);
    EXPECT_NE(mesh->textures[0].image, 0);
    EXPECT_NE(mesh->textures[0].texture, nullptr);
}

// A studio model stands as its file has it, z up in the file being up on the screen, and is
// lit: seen from the front, man.mdl is taller than wide, and its faces are not black.
TEST_F(Md3MdlLoad, AStudioModelStandsUprightAndLit) {
    const std::string path = "/usr/share/assimp/models/MDL/MDL (HL1)/man.mdl";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "assimp-testmodels is not installed";
    SetAmbientPercent(25);
    LoadObject(path.c_str(), 1);
    ASSERT_EQ(Error(), 0);
    ASSERT_EQ(ObjectExist(1), 1);
    const float radius = model::FindObjectRecord(1)->bounds.radius;
    ASSERT_GT(radius, 0);
    PositionObject(1, 0, 0, radius * 3);
    SetObjectFrame(1, 0);
    const FramePixels f = Frame();
    vantor::testing::KeepFrame(f, "mdl_man");
    const uint32_t background = f.At(0, 0);
    int top = 480, bottom = -1, left = 640, right = -1, drawn = 0;
    int bright = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const uint32_t c = f.At(x, y);
            if (c == background) continue;
            ++drawn;
            bright += std::max({(c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF}) > 64;
            top = std::min(top, y), bottom = std::max(bottom, y);
            left = std::min(left, x), right = std::max(right, x);
        }
    ASSERT_GT(drawn, 1000);
    EXPECT_GT(bottom - top, 2 * (right - left))
        << "lying down: " << right - left << " wide, " << bottom - top << " high";
    EXPECT_GT(bright, drawn * 9 / 10) << "drawn black";
}

}  // namespace
