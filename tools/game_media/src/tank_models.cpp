// Boxes of four-sided faces with their own normals. Faces run clockwise seen from outside,
// as the left-handed X convention wants.
#include "tools/game_media/src/tank_models.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "tools/game_media/src/files.h"

namespace vantor::tools::game_media {
namespace {

struct Vec {
    float x, y, z;
};

// min must not exceed max on any axis, or the half sizes turn negative and faces land on the wrong
// side of their normals. material is an index into the list that TankXText writes.
struct Box {
    Vec min, max;
    int material;
};

// positions and normals run in parallel, four entries per face, in the order the faces were added.
struct MeshText {
    std::vector<Vec> positions;
    std::vector<Vec> normals;
    std::vector<int> materials;  // one per face
};

Vec Add(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec Scale(Vec a, float s) { return {a.x * s, a.y * s, a.z * s}; }

// Adds six faces of four corners each. Corners are not shared between faces, since each needs its
// own normal for flat shading, so a box costs 24 positions.
void AddBox(MeshText& mesh, const Box& box) {
    const Vec centre = Scale(Add(box.min, box.max), 0.5f);
    const Vec half = {(box.max.x - box.min.x) / 2, (box.max.y - box.min.y) / 2, (box.max.z - box.min.z) / 2};
    // Outward normal n and two half edges u, v with u x v along n.
    struct Face {
        Vec n, u, v;
    };
    // The order of u and v sets the winding; swapping them turns the face around, and a renderer
    // that culls back faces would hide it.
    const Face faces[] = {
        {{1, 0, 0}, {0, half.y, 0}, {0, 0, half.z}}, {{-1, 0, 0}, {0, 0, half.z}, {0, half.y, 0}},
        {{0, 1, 0}, {0, 0, half.z}, {half.x, 0, 0}}, {{0, -1, 0}, {half.x, 0, 0}, {0, 0, half.z}},
        {{0, 0, 1}, {half.x, 0, 0}, {0, half.y, 0}}, {{0, 0, -1}, {0, half.y, 0}, {half.x, 0, 0}},
    };
    for (const Face& f : faces) {
        const Vec c = Add(centre, {f.n.x * half.x, f.n.y * half.y, f.n.z * half.z});
        // Goes round the face as -u-v, +u-v, +u+v, -u+v. The turret's +x face has its centre at
        // (2, 1.5, 0.5), so its corners are (2, 0.5, -1.5), (2, 2.5, -1.5), (2, 2.5, 2.5) and (2,
        // 0.5, 2.5).
        const Vec corners[4] = {Add(c, Scale(Add(f.u, f.v), -1)), Add(c, Add(f.u, Scale(f.v, -1))),
                                Add(c, Add(f.u, f.v)), Add(c, Add(Scale(f.u, -1), f.v))};
        for (const Vec& p : corners) {
            mesh.positions.push_back(p);
            mesh.normals.push_back(f.n);
        }
        mesh.materials.push_back(box.material);
    }
}

// The attribute lets the compiler check the arguments against the format, which is parameter 2.
void Append(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Append(std::string& out, const char* format, ...) {
    // One call adds at most 255 characters and the rest is cut off, so long blocks are split over
    // several calls.
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    out += line;
}

// Writes the count, then the vectors, with a comma between entries and a semicolon after the last,
// as the X text format expects.
void AppendVectors(std::string& out, const std::vector<Vec>& list) {
    Append(out, "  %zu;\n", list.size());
    for (size_t i = 0; i < list.size(); ++i)
        Append(out, "  %.3f;%.3f;%.3f;%s\n", list[i].x, list[i].y, list[i].z, i + 1 < list.size() ? "," : ";");
}

// Face f uses entries 4f to 4f + 3, so face 1 reads 4, 5, 6, 7. This holds for positions and
// normals alike because AddBox pushes both together.
void AppendQuads(std::string& out, size_t faces) {
    Append(out, "  %zu;\n", faces);
    for (size_t f = 0; f < faces; ++f)
        Append(out, "  4;%zu,%zu,%zu,%zu;%s\n", 4 * f, 4 * f + 1, 4 * f + 2, 4 * f + 3, f + 1 < faces ? "," : ";");
}

void AppendMaterial(std::string& out, const char* name, uint32_t rgb) {
    // Channels go from 0..255 to 0..1: 0xFFD700 becomes 1.0000, 0.8431, 0.0000, and its emission
    // below 0.3000, 0.2529, 0.0000.
    const float r = ((rgb >> 16) & 0xFF) / 255.0f, g = ((rgb >> 8) & 0xFF) / 255.0f, b = (rgb & 0xFF) / 255.0f;
    // A little emission keeps the sides turned from the light readable.
    Append(out, "   Material %s {\n    %.4f;%.4f;%.4f;1.0000;;\n    0.0000;\n    0.0000;0.0000;0.0000;;\n", name, r, g,
           b);
    Append(out, "    %.4f;%.4f;%.4f;;\n   }\n", r * 0.3f, g * 0.3f, b * 0.3f);
}

}  // namespace

// Builds the whole file as text: one frame with an identity matrix, holding one mesh of 4 boxes,
// 24 faces and 96 corners. The last number in each box row is its material.
std::string TankXText(const char* name, const TankColours& colours) {
    const Box boxes[] = {
        {{-3.5f, -2.5f, -4.5f}, {3.5f, 0.5f, 6.0f}, 0},   // hull
        {{-2.0f, 0.5f, -1.5f}, {2.0f, 2.5f, 2.5f}, 1},    // turret
        {{-0.4f, 1.1f, -6.0f}, {0.4f, 1.9f, -1.5f}, 2},   // barrel, toward the front
        {{-3.0f, -2.0f, -4.7f}, {3.0f, 0.0f, -4.5f}, 3},  // front plate
    };
    MeshText mesh;
    for (const Box& b : boxes) AddBox(mesh, b);

    std::string out = "xof 0303txt 0032\n\n";
    Append(out,
           "Frame %s {\n FrameTransformMatrix {\n  1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0;;\n "
           "}\n",
           name);
    Append(out, " Mesh %sMesh {\n", name);
    AppendVectors(out, mesh.positions);
    AppendQuads(out, mesh.materials.size());
    out += "  MeshNormals {\n";
    AppendVectors(out, mesh.normals);
    AppendQuads(out, mesh.materials.size());
    // The 4 must match the number of AppendMaterial calls below, and their order must match the
    // material numbers in the box table.
    out += "  }\n  MeshMaterialList {\n   4;\n";
    Append(out, "   %zu;\n", mesh.materials.size());
    for (size_t f = 0; f < mesh.materials.size(); ++f)
        Append(out, "   %d%s\n", mesh.materials[f], f + 1 < mesh.materials.size() ? "," : ";");
    AppendMaterial(out, "Hull", colours.hull);
    AppendMaterial(out, "Turret", colours.turret);
    AppendMaterial(out, "Barrel", colours.barrel);
    AppendMaterial(out, "Front", colours.front);
    // Closes the material list, the mesh and the frame, in that order.
    out += "  }\n }\n}\n";
    return out;
}

// Both tanks share one shape and differ in name and colours. The file names must match those in
// Models().
bool WriteTanks(const std::string& folder, std::string& error) {
    struct Tank {
        const char* file;
        const char* frame;
        TankColours colours;
    };
    const Tank tanks[] = {
        {"TANK1.x", "Tank1", {0x4B6B2A, 0x7A9A3A, 0x2F2F2F, 0xFFD700}},
        {"TANK5.x", "Tank5", {0x2A4B6B, 0x3C78B4, 0x2F2F2F, 0xFF8C00}},
    };
    for (const Tank& t : tanks) {
        const std::string text = TankXText(t.frame, t.colours);
        if (!WriteMediaFile(folder, t.file, std::vector<uint8_t>(text.begin(), text.end()), error)) return false;
    }
    return true;
}

}  // namespace vantor::tools::game_media
