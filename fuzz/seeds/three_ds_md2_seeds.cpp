// Seeds for the 3DS and MD2 converters: scenes from the 3DS writer (meshes with mapping and
// material groups, materials with textures, a node hierarchy with spline keys, a light, a
// camera and viewport layouts) and small MD2 models with skins and several frames.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tools/model_writers/three_ds_writer.h"

namespace {

namespace writers = vantor::model_writers;

// Builds small models in memory and writes them as 3DS or MD2 files, by the second argument.
// Square supplies the meshes for the two scenes of Scenes, one with many extras and one bare,
// which the 3DS writer turns into bytes. Md2 lays out its file by hand, filling in the header's
// offsets as the blocks are appended.
writers::ThreeDsMesh Square(const std::string& name, float z) {
    writers::ThreeDsMesh m;
    m.name = name;
    m.vertices = {{0, 0, z}, {1, 0, z}, {1, 1, z}, {0, 1, z}};
    m.mapping = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    m.faces = {{0, 1, 2}, {0, 2, 3}};
    m.groups = {{"red", {0}}, {"tex", {1}}};
    m.smoothing = {1, 1};
    m.hasMatrix = true;
    m.matrix = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, z};
    return m;
}

std::vector<std::vector<uint8_t>> Scenes() {
    writers::ThreeDsScene s;
    writers::ThreeDsMaterial red{"red"};
    red.diffuse = {1, 0, 0};
    writers::ThreeDsMaterial tex{"tex-2"};
    tex.textureName = "my tex.bmp";
    tex.byteColours = true;
    s.materials = {red, tex};
    s.meshes = {Square("a", 0), Square("b", 1), Square("12", 2)};
    s.lights = {{"lamp", {1, 2, 3}}};
    s.cameras = {{"eye", {0, -10, 0}, {0, 0, 0}}};
    writers::ThreeDsNode a;
    a.name = "a";
    a.nodeId = 0;
    // 0x11 has bits 0 and 4 set, the places of the two values that aren't zero; 0x1F in the
    // rotation key below sets five bits for five values.
    a.position = {{0, {0, 0, 0}, {0x11, {1, 0, 0, 0, 2}}}, {10, {5, 0, 0}, {}}};
    a.rotation = {{0, 0, {0, 0, 1}, {}}, {10, 1.5f, {0, 0, 1}, {0x1F, {1, 2, 3, 4, 5}}}};
    a.scale = {{0, {1, 1, 1}, {}}};
    // Copies a with its keys, so those have to be filled in first; b then gets its own id and
    // takes a, id 0, as its parent.
    writers::ThreeDsNode b = a;
    b.name = "b";
    b.nodeId = 1;
    b.parent = 0;
    b.hasPivot = true;
    b.pivot = {1, 2, 3};
    writers::ThreeDsNode dummy;
    dummy.name = "$$$DUMMY";
    dummy.nodeId = 2;
    dummy.instanceName = "group";
    s.nodes = {a, b, dummy};
    s.editorViews = {{1, ""}, {0xFFFF, "eye"}};
    s.keyframerViews = {{7, ""}, {0, "eye"}, {3, "", true}};
    writers::ThreeDsScene plain;
    plain.meshes = {Square("only", 0)};
    plain.writeKeyframer = false;
    return {writers::WriteThreeDs(s), writers::WriteThreeDs(plain)};
}

// The 68 header bytes start as zeros, and each offset is the size of the output just before its
// block is added. With one frame and no skin, texture coordinates start at 68, triangles at 84 and
// frames at 108, and the file ends at 164.
std::vector<uint8_t> Md2(int frames, bool skin) {
    std::vector<uint8_t> out(68, 0);
    auto put32 = [&](std::size_t at, int32_t v) { std::memcpy(out.data() + at, &v, 4); };
    auto append = [&](const void* p, std::size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        out.insert(out.end(), b, b + n);
    };
    std::memcpy(out.data(), "IDP2", 4);
    // A frame takes 40 bytes for scale, translation and name (24 + 16) plus 4 vertices of 4 bytes,
    // 56 in all. The counts here must agree with the arrays below.
    const int32_t header[] = {8, 2, 2, 40 + 16, skin ? 1 : 0, 4, 4, 2, 0, frames};
    for (int i = 0; i < 10; ++i) put32(4 + 4 * std::size_t(i), header[i]);
    put32(44, int32_t(out.size()));
    if (skin) {
        char name[64] = "models/monster/skin.pcx";
        append(name, 64);
    }
    put32(48, int32_t(out.size()));
    const int16_t st[4][2] = {{0, 2}, {2, 2}, {2, 0}, {0, 0}};
    append(st, sizeof st);
    put32(52, int32_t(out.size()));
    const uint16_t triangles[2][6] = {{0, 1, 2, 0, 1, 2}, {0, 2, 3, 0, 2, 3}};
    append(triangles, sizeof triangles);
    put32(56, int32_t(out.size()));
    for (int f = 0; f < frames; ++f) {
        // Scale 1 and a translation whose x grows with the frame: a stored x of 2 comes out as 2
        // in frame 0 and as 4 in frame 2.
        const float head[6] = {1, 1, 1, float(f), -1, -1};
        append(head, sizeof head);
        const char name[16] = "run";
        append(name, 16);
        const uint8_t vertices[4][4] = {{0, 0, 0, 0}, {2, 0, 0, 1}, {2, 0, 2, 2}, {0, 0, 2, 3}};
        append(vertices, sizeof vertices);
    }
    // The GL command count is 0, so this offset equals the end of the file.
    put32(60, int32_t(out.size()));
    put32(64, int32_t(out.size()));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const std::string out = argv[1], kind = argv[2];
    int n = 0;
    if (kind == "3ds")
        for (const auto& scene : Scenes())
            vantor::fuzz::WriteFile(out + "/scene" + std::to_string(n++) + ".3ds", scene);
    if (kind == "md2") {
        vantor::fuzz::WriteFile(out + "/one.md2", Md2(1, false));
        vantor::fuzz::WriteFile(out + "/three.md2", Md2(3, true));
    }
    return 0;
}
