// Where mesh textures are looked for, and what a found texture sets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objects/formats/mesh_textures.h"

namespace {

namespace model = vantor::objects::model;
namespace formats = vantor::objects::formats;

std::vector<std::string> attempts;
std::string found;
int FakeLoad(const char* path) {
    attempts.push_back(path);
    return found == path ? -3 : 0;
}

vantor::core::ImageLinks Links() {
    vantor::core::ImageLinks links;
    links.loadOrFindImage = FakeLoad;
    return links;
}

TEST(MeshTextures, AttemptsGoBesideTheModelThenAsNamedThenHere) {
    struct Case {
        const char* name;
        std::string folder;
        std::vector<std::string> expected;
    };
    const std::string longFolder(300, 'f');
    const Case cases[] = {
        {"C:\\art\\Tank.bmp", "models\\", {"models\\Tank.bmp", "models\\Tank.dds", "C:\\art\\Tank.bmp", "Tank.bmp"}},
        {"a.b", "m/", {"m/a.b"}},
        {"", "m/", {}},
        // Paths of 260 characters or more are not tried (nor cut to another name).
        {"C:\\art\\Tank.bmp", longFolder + "\\", {"C:\\art\\Tank.bmp", "Tank.bmp"}},
    };
    found.clear();
    for (const Case& c : cases) {
        attempts.clear();
        EXPECT_EQ(formats::FindTextureFile(Links(), c.name, c.folder, 0), 0);
        EXPECT_EQ(attempts, c.expected) << c.name;
    }
}

TEST(MeshTextures, ModesSetStagesAndMaterialsOfFoundSlots) {
    found = "dir/t.png";
    for (int mode : {0, 2, 3, 4}) {
        model::MeshRecord mesh;
        mesh.textures.resize(2);
        mesh.textures[0].name = "t.png";
        mesh.textures[1].name = "missing.png";
        mesh.material.Diffuse = {0.5f, 0.5f, 0.5f, 1};
        mesh.material.Ambient = {0, 0, 0, 1};
        formats::LoadMeshTextures(Links(), &mesh, "dir/", mode, 0);
        EXPECT_EQ(mesh.textures[0].image, -3) << mode;
        EXPECT_EQ(mesh.textures[1].image, 0) << mode;
        const bool modulates = mode == 0 || mode == 4;
        EXPECT_EQ(mesh.textures[0].colourOperation, modulates ? 4 : 2) << mode;
        EXPECT_EQ(mesh.material.Diffuse.r, mode == 0 ? 1.0f : 0.5f) << mode;
        EXPECT_EQ(mesh.material.Ambient.r, mode == 0 ? 1.0f : 0.0f) << mode;
    }
}

}  // namespace
