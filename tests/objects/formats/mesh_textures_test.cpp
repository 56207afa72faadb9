// Where mesh textures are looked for, and what a found texture sets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objects/formats/mesh_textures.h"
#include "platform/testing/message_boxes.h"

namespace {

namespace model = vantor::objects::model;
namespace formats = vantor::objects::formats;

// Shared by the fake loader and the tests: attempts records each path in the order it was tried,
// and found names the one path that loads. Both outlast a test, so a test must set found itself
// and clear attempts before it compares them.
std::vector<std::string> attempts;
std::string found;
// Returns -3 for the path equal to found and 0 for others. The tests read 0 as not loaded, and a
// negative number shows that an image handle below zero still counts as found and reaches the slot
// unchanged.
int FakeLoad(const char* path) {
    attempts.push_back(path);
    return found == path ? -3 : 0;
}

// Sets the image loader and nothing else, so these tests cover searches that go through this one
// link.
vantor::core::ImageLinks Links() {
    vantor::core::ImageLinks links;
    links.loadOrFindImage = FakeLoad;
    return links;
}

// The names with each of the endings.
std::vector<std::string> WithEndings(const std::string& stem, std::vector<std::string> endings) {
    // The endings came by value, so they can be rewritten in place: stem "m/skin" and ".bmp" give
    // "m/skin.bmp".
    for (std::string& e : endings) e = stem + e;
    return endings;
}

// Keeps the order of the lists and any path that occurs twice, since the order and the repeats are
// part of what is compared.
std::vector<std::string> Joined(std::vector<std::vector<std::string>> lists) {
    std::vector<std::string> all;
    for (auto& l : lists) all.insert(all.end(), l.begin(), l.end());
    return all;
}

TEST(MeshTextures, AttemptsGoBesideTheModelThenAsNamedThenHereThenWithOtherEndings) {
    struct Case {
        const char* name;
        std::string folder;
        std::vector<std::string> expected;
    };
    // With the backslash the folder alone is 301 characters, so each path beside the model is over
    // the limit while the paths without the folder remain.
    const std::string longFolder(300, 'f');
    // For a name ending in .bmp: its own ending is left out because that path was tried already.
    // Beside the model .dds is missing as well, having been tried second.
    const std::vector<std::string> others = {".tga", ".jpg", ".png", ".dds"};
    auto others5 = [] { return std::vector<std::string>{".bmp", ".tga", ".jpg", ".png", ".dds"}; };
    // The early .dds attempt replaces the last four characters, whether or not they are an ending:
    // "skins" becomes "s.dds". "a.b" is shorter than four characters and gets a single attempt.
    const Case cases[] = {
        {"C:\\art\\Tank.bmp", "models\\",
         Joined({{"models\\Tank.bmp", "models\\Tank.dds", "C:\\art\\Tank.bmp", "Tank.bmp"},
                 WithEndings("models\\Tank", {".tga", ".jpg", ".png"}),
                 WithEndings("C:\\art\\Tank", others),
                 WithEndings("Tank", others)})},
        {"a.b", "m/", {"m/a.b"}},
        {"", "m/", {}},
        // Paths of 260 characters or more are not tried (nor cut to another name).
        {"C:\\art\\Tank.bmp", longFolder + "\\",
         Joined(
             {{"C:\\art\\Tank.bmp", "Tank.bmp"}, WithEndings("C:\\art\\Tank", others), WithEndings("Tank", others)})},
        // A name without an ending is tried with each.
        {"models/hero/skins", "m/",
         Joined({{"m/skins", "m/s.dds", "models/hero/skins", "skins"},
                 WithEndings("m/skins", others5()),
                 WithEndings("models/hero/skins", others5()),
                 WithEndings("skins", others5())})},
        // A name without folders is tried once with each ending.
        {"skin.TGA", "m/",
         Joined({{"m/skin.TGA", "m/skin.dds", "skin.TGA", "skin.TGA"},
                 WithEndings("m/skin", {".bmp", ".jpg", ".png"}),
                 WithEndings("skin", {".bmp", ".jpg", ".png", ".dds"})})},
    };
    // No attempt may succeed here, so that the whole order of the search is recorded.
    found.clear();
    for (const Case& c : cases) {
        attempts.clear();
        EXPECT_EQ(formats::FindTextureFile(Links(), c.name, c.folder, 0), 0);
        EXPECT_EQ(attempts, c.expected) << c.name;
    }
}

// A shader path naming ".tga" finds the ".jpg" beside it; a texture found under no name is
// said with the paths tried, and stores no error.
TEST(MeshTextures, OtherEndingsAreFoundAndMissingTexturesSaid) {
    // Only the .jpg loads, so slot 0, which names the .tga, must reach it through the other
    // endings.
    found = "models/major/major.jpg";
    model::MeshRecord mesh;
    mesh.textures.resize(2);
    mesh.textures[0].name = "models/major/major.tga";
    mesh.textures[1].name = "models/major/gone.tga";
    vantor::testing::ClearMessageBoxLog();
    formats::LoadMeshTextures(Links(), &mesh, "base/", 0, 0);
    EXPECT_EQ(mesh.textures[0].image, -3);
    EXPECT_EQ(mesh.textures[1].image, 0);
    const auto& log = vantor::testing::MessageBoxLog();
    // Two slots but one message: the slot that was found is not reported.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].text.find("models/major/gone.tga"), std::string::npos) << log[0].text;
    EXPECT_NE(log[0].text.find("base/gone.tga"), std::string::npos) << log[0].text;
    EXPECT_NE(log[0].text.find("models/major/gone.jpg"), std::string::npos) << log[0].text;
    EXPECT_NE(log[0].text.find("gone.png"), std::string::npos) << log[0].text;
}

TEST(MeshTextures, ModesSetStagesAndMaterialsOfFoundSlots) {
    found = "dir/t.png";
    for (int mode : {0, 2, 3, 4}) {
        model::MeshRecord mesh;
        mesh.textures.resize(2);
        mesh.textures[0].name = "t.png";
        // This slot fails in each mode, which shows that one missing texture does not undo the
        // other's settings.
        mesh.textures[1].name = "missing.png";
        // Both start below 1, so a mode that raises them to 1 can be told from one that leaves
        // them alone.
        mesh.material.Diffuse = {0.5f, 0.5f, 0.5f, 1};
        mesh.material.Ambient = {0, 0, 0, 1};
        formats::LoadMeshTextures(Links(), &mesh, "dir/", mode, 0);
        EXPECT_EQ(mesh.textures[0].image, -3) << mode;
        EXPECT_EQ(mesh.textures[1].image, 0) << mode;
        // Modes 0 and 4 give the stage operation 4, modes 2 and 3 give 2. The material follows
        // another split: mode 0 alone turns its colours to 1.
        const bool modulates = mode == 0 || mode == 4;
        EXPECT_EQ(mesh.textures[0].colourOperation, modulates ? 4 : 2) << mode;
        EXPECT_EQ(mesh.material.Diffuse.r, mode == 0 ? 1.0f : 0.5f) << mode;
        EXPECT_EQ(mesh.material.Ambient.r, mode == 0 ? 1.0f : 0.0f) << mode;
    }
}

}  // namespace
