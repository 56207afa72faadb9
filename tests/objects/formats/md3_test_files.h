// Small MD3 part files written by the tests: frames, tags (origin (f + 1, 2, 3 + t) for
// frame f and tag t, no turn) and surfaces of one triangle over three vertices, vertex v of
// frame f at (v, 0.5 f, -1).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace md3_test {

struct Surface {
    std::string name;
    std::vector<std::string> shaders;
};

struct Part {
    int frames = 1;
    std::vector<std::string> tags;
    std::vector<Surface> surfaces;
};

inline std::vector<uint8_t> Write(const Part& p) {
    std::vector<uint8_t> b;
    auto i32 = [&](int32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    };
    auto i16 = [&](int16_t v) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(uint16_t(v) >> 8));
    };
    auto f32 = [&](float f) {
        int32_t bits;
        std::memcpy(&bits, &f, 4);
        i32(bits);
    };
    auto text = [&](const std::string& s, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) b.push_back(i < s.size() ? uint8_t(s[i]) : 0);
    };
    text("IDP3", 4);
    i32(15);
    text("part", 64);
    i32(0);
    i32(p.frames);
    i32(int32_t(p.tags.size()));
    i32(int32_t(p.surfaces.size()));
    for (int i = 0; i < 5; ++i) i32(0);
    text("", 56 * std::size_t(p.frames));
    for (int f = 0; f < p.frames; ++f) {
        for (std::size_t t = 0; t < p.tags.size(); ++t) {
            text(p.tags[t], 64);
            for (float v : {float(f + 1), 2.0f, 3.0f + float(t)}) f32(v);
            for (float v : {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f}) f32(v);
        }
    }
    for (const Surface& s : p.surfaces) {
        const int32_t shaders = int32_t(s.shaders.size());
        const int32_t triangles = 108, shaderAt = triangles + 12, coordinates = shaderAt + 68 * shaders;
        const int32_t vertices = coordinates + 24, end = vertices + p.frames * 3 * 8;
        text("IDP3", 4);
        text(s.name, 64);
        i32(0);
        for (int32_t v : {p.frames, shaders, 3, 1, triangles, shaderAt, coordinates, vertices, end}) i32(v);
        for (int32_t v : {0, 1, 2}) i32(v);
        for (const std::string& shader : s.shaders) {
            text(shader, 64);
            i32(0);
        }
        for (float v : {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f}) f32(v);
        for (int f = 0; f < p.frames; ++f) {
            for (int v = 0; v < 3; ++v) {
                i16(int16_t(64 * v));
                i16(int16_t(32 * f));
                i16(int16_t(-64));
                i16(0);
            }
        }
    }
    return b;
}

}  // namespace md3_test
