// Faces run counter-clockwise seen from outside, the 3DS convention; each face has vertices
// of its own so its mapping covers the whole texture.
#include "tools/game_media/src/buildings.h"

#include <array>

#include "tools/game_media/src/files.h"

namespace vantor::tools::game_media {
namespace {

using model_writers::ThreeDsColour;
using model_writers::ThreeDsMaterial;
using model_writers::ThreeDsMesh;
using model_writers::ThreeDsScene;
using Vec = std::array<float, 3>;

Vec Add(Vec a, Vec b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec Scale(Vec a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }

// A quad from centre c and half edges u, v with u x v pointing out, in group g.
void AddQuad(ThreeDsMesh& mesh, Vec c, Vec u, Vec v, size_t group) {
    const uint16_t first = static_cast<uint16_t>(mesh.vertices.size());
    mesh.vertices.push_back(Add(c, Scale(Add(u, v), -1)));
    mesh.vertices.push_back(Add(c, Add(u, Scale(v, -1))));
    mesh.vertices.push_back(Add(c, Add(u, v)));
    mesh.vertices.push_back(Add(c, Add(Scale(u, -1), v)));
    mesh.mapping.insert(mesh.mapping.end(), {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    for (const std::array<uint16_t, 3> face : {std::array<uint16_t, 3>{0, 1, 2}, std::array<uint16_t, 3>{0, 2, 3}}) {
        mesh.groups[group].faces.push_back(static_cast<uint16_t>(mesh.faces.size()));
        mesh.faces.push_back({uint16_t(first + face[0]), uint16_t(first + face[1]), uint16_t(first + face[2])});
    }
}

// A triangle a, b, c counter-clockwise from outside, mapped across the texture's lower half.
void AddTriangle(ThreeDsMesh& mesh, Vec a, Vec b, Vec c, size_t group) {
    const uint16_t first = static_cast<uint16_t>(mesh.vertices.size());
    mesh.vertices.insert(mesh.vertices.end(), {a, b, c});
    mesh.mapping.insert(mesh.mapping.end(), {{0, 0}, {1, 0}, {0.5f, 1}});
    mesh.groups[group].faces.push_back(static_cast<uint16_t>(mesh.faces.size()));
    mesh.faces.push_back({first, uint16_t(first + 1), uint16_t(first + 2)});
}

// A box standing on z = bottom; the floor is left out (it stands on the ground).
void AddBox(ThreeDsMesh& mesh, Vec min, Vec max, size_t walls, size_t roof) {
    const Vec c = Scale(Add(min, max), 0.5f);
    const float hx = (max[0] - min[0]) / 2, hy = (max[1] - min[1]) / 2, hz = (max[2] - min[2]) / 2;
    AddQuad(mesh, {c[0] + hx, c[1], c[2]}, {0, hy, 0}, {0, 0, hz}, walls);
    AddQuad(mesh, {c[0] - hx, c[1], c[2]}, {0, -hy, 0}, {0, 0, hz}, walls);
    AddQuad(mesh, {c[0], c[1] + hy, c[2]}, {-hx, 0, 0}, {0, 0, hz}, walls);
    AddQuad(mesh, {c[0], c[1] - hy, c[2]}, {hx, 0, 0}, {0, 0, hz}, walls);
    AddQuad(mesh, {c[0], c[1], c[2] + hz}, {hx, 0, 0}, {0, hy, 0}, roof);
}

ThreeDsMaterial Material(const char* name, ThreeDsColour colour, const char* texture) {
    ThreeDsMaterial m;
    m.name = name;
    m.ambient = {colour.r * 0.3f, colour.g * 0.3f, colour.b * 0.3f};
    m.diffuse = colour;
    m.textureName = texture;
    return m;
}

ThreeDsScene Scene(const char* object, std::vector<ThreeDsMaterial> materials) {
    ThreeDsScene scene;
    scene.materials = std::move(materials);
    ThreeDsMesh mesh;
    mesh.name = object;
    for (const ThreeDsMaterial& m : scene.materials) mesh.groups.push_back({m.name, {}});
    scene.meshes.push_back(std::move(mesh));
    return scene;
}

}  // namespace

ThreeDsScene MilitaryBaseScene() {
    // The game's own name for this texture holds spaces, which the converter would turn into "_".
    const char* texture = "MilitaryBaseTextureVersion21.jpg";
    ThreeDsScene scene = Scene("Base", {Material("BaseWalls", {0.36f, 0.42f, 0.75f}, texture),
                                        Material("BaseRoof", {0.24f, 0.28f, 0.5f}, texture)});
    ThreeDsMesh& mesh = scene.meshes[0];
    AddBox(mesh, {-2, -2, 0}, {2, 2, 1.5f}, 0, 1);      // the hall
    AddBox(mesh, {1, 1, 0}, {1.8f, 1.8f, 3.0f}, 0, 1);  // a watch tower rising from one corner
    return scene;
}

ThreeDsScene TownCentreScene() {
    const char* texture = "TownCenterTextureVersion21.jpg";
    ThreeDsScene scene = Scene("Town", {Material("TownWalls", {0.84f, 0.66f, 0.43f}, texture),
                                        Material("TownRoof", {0.6f, 0.3f, 0.2f}, texture)});
    ThreeDsMesh& mesh = scene.meshes[0];
    const float h = 2.5f, wall = 2.0f, top = 3.5f;
    // The walls, without the box's flat top: a pyramid roof stands on them.
    AddQuad(mesh, {h, 0, wall / 2}, {0, h, 0}, {0, 0, wall / 2}, 0);
    AddQuad(mesh, {-h, 0, wall / 2}, {0, -h, 0}, {0, 0, wall / 2}, 0);
    AddQuad(mesh, {0, h, wall / 2}, {-h, 0, 0}, {0, 0, wall / 2}, 0);
    AddQuad(mesh, {0, -h, wall / 2}, {h, 0, 0}, {0, 0, wall / 2}, 0);
    const Vec apex = {0, 0, top};
    AddTriangle(mesh, {h, -h, wall}, {h, h, wall}, apex, 1);
    AddTriangle(mesh, {h, h, wall}, {-h, h, wall}, apex, 1);
    AddTriangle(mesh, {-h, h, wall}, {-h, -h, wall}, apex, 1);
    AddTriangle(mesh, {-h, -h, wall}, {h, -h, wall}, apex, 1);
    return scene;
}

bool WriteBuildings(const std::string& folder, std::string& error) {
    const struct {
        const char* file;
        ThreeDsScene scene;
    } buildings[] = {
        {"MilitaryBase3DS.3DS", MilitaryBaseScene()},
        {"Reduced Town Center 3DS.3DS", TownCentreScene()},
    };
    for (const auto& b : buildings) {
        const std::string path = MediaPath(folder, b.file);
        if (!MakeFoldersFor(path, error)) return false;
        if (!model_writers::WriteThreeDsFile(path, b.scene)) {
            error = "cannot write " + path;
            return false;
        }
    }
    return true;
}

}  // namespace vantor::tools::game_media
