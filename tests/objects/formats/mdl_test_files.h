// Small MDL studio models written by the tests: bones, one sequence with animation runs,
// textures with their palettes, a skin table and one body part with one model of meshes made
// of strips and fans. Header fields stay at their format offsets, so a test can damage them.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace mdl_test {

// Both counts are written as single bytes, so neither may pass 255.
struct Run {
    std::vector<int16_t> values;  // the valid values
    uint8_t total = 0;            // frames the run covers
};

// A parent must come before its children in the list, with -1 for a root. The six channels start
// with x and y, and the last is the turn about z. Run values are multiplied by the channel's
// scale: 3 in a channel of scale 0.1 is 0.3.
struct Bone {
    int32_t parent = -1;
    float value[6] = {};
    float scale[6] = {1, 1, 1, 1, 1, 1};
    std::vector<Run> channels[6];  // none: the channel keeps its value
};

struct Texture {
    std::string name;
    int32_t width = 1, height = 1;
    // Write doesn't check the size against width and height; another size would put the palette
    // where a reader doesn't look for it.
    std::vector<uint8_t> pixels;  // width x height palette indices
    std::array<uint8_t, 768> palette{};
};

// Write stores n and the corners as they are, so their number must be n without its sign. An n of
// 0 reads as the end of the mesh's list.
struct Command {
    int16_t n = 0;                                // > 0 a strip, < 0 a fan
    std::vector<std::array<int16_t, 4>> corners;  // vertex, normal, s, t
};

struct Mesh {
    // An index into the model's skinTable, whose entry is the texture's index.
    int32_t skinReference = 0;
    std::vector<Command> commands;
};

struct Model {
    char ident[5] = "IDST";
    int32_t version = 10;
    std::vector<Bone> bones{Bone{}};
    int32_t frames = 2;
    std::vector<Texture> textures;
    std::vector<int16_t> skinTable;
    std::vector<std::array<float, 3>> vertices;
    std::vector<uint8_t> vertexBones;
    std::vector<Mesh> meshes;

    // Starts with a zeroed 244-byte header, appends each table at the end and writes its offset
    // back into the header or the record that owns it. Offsets count from the start of the file,
    // except those of animation runs. Nothing is validated, so a test can write a broken model.
    std::vector<uint8_t> Write() const {
        std::vector<uint8_t> b(244, 0);
        // These take offsets, not pointers, because growing b may move its storage.
        auto put32 = [&](std::size_t at, int32_t v) { std::memcpy(b.data() + at, &v, 4); };
        auto put16 = [&](std::size_t at, int16_t v) { std::memcpy(b.data() + at, &v, 2); };
        auto putF = [&](std::size_t at, float v) { std::memcpy(b.data() + at, &v, 4); };
        // Adds n zero bytes and returns where they start. In SquareModel the two bones take 224
        // bytes at 244, so the sequence lands at 468.
        auto grow = [&](std::size_t n) {
            const std::size_t at = b.size();
            b.resize(at + n, 0);
            return at;
        };
        std::memcpy(b.data(), ident, 4);
        put32(4, version);
        put32(140, int32_t(bones.size()));
        const std::size_t boneAt = grow(112 * bones.size());
        put32(144, int32_t(boneAt));
        for (std::size_t i = 0; i < bones.size(); ++i) {
            const std::size_t at = boneAt + 112 * i;
            put32(at + 32, bones[i].parent);
            for (int j = 0; j < 6; ++j) {
                // In the studio format -1 means that no controller drives the channel; the zero
                // left by grow would name controller 0.
                put32(at + 40 + 4 * std::size_t(j), -1);
                putF(at + 64 + 4 * std::size_t(j), bones[i].value[j]);
                putF(at + 88 + 4 * std::size_t(j), bones[i].scale[j]);
            }
        }
        put32(164, 1);
        const std::size_t sequenceAt = grow(176);
        put32(168, int32_t(sequenceAt));
        put32(sequenceAt + 56, frames);
        // One sequence group; the sequence's group field at 156 stays 0 and so names it.
        put32(172, 1);
        const std::size_t groupAt = grow(104);
        put32(176, int32_t(groupAt));
        // Animation records, then each channel's runs after them.
        const std::size_t animationAt = grow(12 * bones.size());
        put32(sequenceAt + 124, int32_t(animationAt));
        for (std::size_t i = 0; i < bones.size(); ++i) {
            const std::size_t record = animationAt + 12 * i;
            for (int j = 0; j < 6; ++j) {
                // The offset left at 0 tells the reader that the channel has no runs.
                if (bones[i].channels[j].empty()) continue;
                const std::size_t at = b.size();
                // Counted from the bone's record and held in 16 bits, so runs must start less than
                // 65536 bytes after it. Bone 0's first run in SquareModel follows two 12-byte
                // records: offset 24.
                const uint16_t offset = uint16_t(at - record);
                std::memcpy(b.data() + record + 2 * std::size_t(j), &offset, 2);
                for (const Run& r : bones[i].channels[j]) {
                    b.push_back(uint8_t(r.values.size()));
                    b.push_back(r.total);
                    for (int16_t v : r.values) {
                        const std::size_t v16 = grow(2);
                        put16(v16, v);
                    }
                }
            }
        }
        put32(180, int32_t(textures.size()));
        const std::size_t textureAt = grow(80 * textures.size());
        put32(184, int32_t(textureAt));
        for (std::size_t i = 0; i < textures.size(); ++i) {
            const Texture& t = textures[i];
            const std::size_t at = textureAt + 80 * i;
            // At most 63 characters, which leaves a zero at the end of the 64-byte name.
            std::memcpy(b.data() + at, t.name.data(), std::min<std::size_t>(t.name.size(), 63));
            put32(at + 68, t.width);
            put32(at + 72, t.height);
            const std::size_t pixels = grow(t.pixels.size() + 768);
            put32(at + 76, int32_t(pixels));
            std::memcpy(b.data() + pixels, t.pixels.data(), t.pixels.size());
            // The palette has no offset of its own: it follows the last pixel directly.
            std::memcpy(b.data() + pixels + t.pixels.size(), t.palette.data(), 768);
        }
        put32(192, int32_t(skinTable.size()));
        put32(196, 1);
        const std::size_t skinAt = grow(2 * skinTable.size());
        put32(200, int32_t(skinAt));
        for (std::size_t i = 0; i < skinTable.size(); ++i) put16(skinAt + 2 * i, skinTable[i]);
        put32(204, 1);
        const std::size_t partAt = grow(76);
        put32(208, int32_t(partAt));
        put32(partAt + 64, 1);
        const std::size_t modelAt = grow(112);
        put32(partAt + 72, int32_t(modelAt));
        put32(modelAt + 72, int32_t(meshes.size()));
        const std::size_t meshAt = grow(20 * meshes.size());
        put32(modelAt + 76, int32_t(meshAt));
        put32(modelAt + 80, int32_t(vertices.size()));
        const std::size_t vertexBoneAt = grow(vertices.size());
        put32(modelAt + 84, int32_t(vertexBoneAt));
        // Vertices past the end of vertexBones hang on bone 0.
        for (std::size_t i = 0; i < vertices.size(); ++i)
            b[vertexBoneAt + i] = i < vertexBones.size() ? vertexBones[i] : 0;
        const std::size_t vertexAt = grow(12 * vertices.size());
        put32(modelAt + 88, int32_t(vertexAt));
        for (std::size_t i = 0; i < vertices.size(); ++i)
            for (std::size_t k = 0; k < 3; ++k) putF(vertexAt + 12 * i + 4 * k, vertices[i][k]);
        for (std::size_t i = 0; i < meshes.size(); ++i) {
            const std::size_t at = meshAt + 20 * i;
            put32(at + 8, meshes[i].skinReference);
            const std::size_t commands = b.size();
            put32(at + 4, int32_t(commands));
            for (const Command& c : meshes[i].commands) {
                // grow runs before put16 asks for the data pointer, so the write goes to the grown
                // buffer.
                put16(grow(2), c.n);
                for (const auto& corner : c.corners)
                    for (int16_t v : corner) put16(grow(2), v);
            }
            // A count of 0 closes the list; without it a reader would run on into the next mesh's
            // commands.
            put16(grow(2), 0);
        }
        // The file's length, known once all the tables are in.
        put32(72, int32_t(b.size()));
        return b;
    }
};

// Two bones (the second a child one unit along x), a 12-frame sequence whose root moves along
// x by 10 a frame and turns about z by 0.1 a frame, one 4 x 2 texture, and one mesh of two
// strips and a fan over a unit square in the z = 0 plane.
inline Model SquareModel() {
    Model m;
    m.bones.resize(2);
    m.bones[1].parent = 0;
    m.bones[1].value[0] = 1;
    // As many values as frames covered, so each frame has a value of its own.
    Run x{{}, 12}, y{{}, 12}, turn{{}, 12};
    for (int16_t f = 0; f < 12; ++f) {
        x.values.push_back(int16_t(10 * f));
        y.values.push_back(int16_t(10 * f));
        turn.values.push_back(f);
    }
    m.bones[0].channels[0] = {x};
    m.bones[0].channels[1] = {y};
    m.bones[0].channels[5] = {turn};
    // Run values are whole numbers, so the scale makes the fraction: frame 11 turns by 1.1.
    m.bones[0].scale[5] = 0.1f;
    m.frames = 12;
    Texture t;
    t.name = "skin.bmp";
    t.width = 4;
    t.height = 2;
    t.pixels = {0, 1, 2, 3, 0, 1, 2, 3};
    // Entry i has its red, green and blue at 3i, 3i + 1 and 3i + 2.
    t.palette[3] = 255;   // 1: red
    t.palette[7] = 255;   // 2: green
    t.palette[11] = 255;  // 3: blue
    m.textures = {t};
    m.skinTable = {0};
    m.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    // Splitting the square between the bones lets a test tell from the bone numbers in which order
    // the corners were stored.
    m.vertexBones = {0, 0, 1, 1};
    Mesh mesh;
    // The strips zigzag over the square while the fan goes round its edge, hence 3 before 2 there.
    // Both wind the same way, and s, t count pixels of the 4 x 2 skin.
    mesh.commands = {Command{4, {{0, 0, 0, 0}, {1, 0, 4, 0}, {2, 0, 0, 2}, {3, 0, 4, 2}}},
                     Command{3, {{0, 0, 0, 0}, {1, 0, 4, 0}, {2, 0, 0, 2}}},
                     Command{-4, {{0, 0, 0, 0}, {1, 0, 4, 0}, {3, 0, 4, 2}, {2, 0, 0, 2}}}};
    m.meshes = {mesh};
    return m;
}

}  // namespace mdl_test
