// Small packages for the level library's tests: flat and drawn TGA pictures and a light-mapped
// floor, written by the tests themselves.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "tests/levels/bsp/bsp_fixtures.h"

namespace vantor::testing::levelfix {

// An uncompressed 32-bit TGA of width x height, top row first, texel (x, y) = texel(x, y) as
// A8R8G8B8.
inline std::vector<uint8_t> DrawnTga(int width, int height, const std::function<uint32_t(int, int)>& texel) {
    std::vector<uint8_t> t = {0,
                              0,
                              2,
                              0,
                              0,
                              0,
                              0,
                              0,
                              0,
                              0,
                              0,
                              0,
                              uint8_t(width),
                              uint8_t(width >> 8),
                              uint8_t(height),
                              uint8_t(height >> 8),
                              32,
                              8 | 0x20};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t c = texel(x, y);
            t.insert(t.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)});
        }
    return t;
}

// A 2 x 2 uncompressed 24-bit TGA of one colour.
inline std::vector<uint8_t> FlatTga(uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> t = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 24, 0};
    for (int i = 0; i < 4; ++i) t.insert(t.end(), {b, g, r});
    return t;
}

// A 2 x 2 uncompressed 32-bit TGA of one colour and alpha.
inline std::vector<uint8_t> FlatTga32(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    std::vector<uint8_t> t = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 32, 8};
    for (int i = 0; i < 4; ++i) t.insert(t.end(), {b, g, r, a});
    return t;
}

// A light map of one colour.
inline std::vector<uint8_t> FlatLightmap(uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> map(128 * 128 * 3);
    for (std::size_t i = 0; i < map.size(); i += 3) {
        map[i] = r;
        map[i + 1] = g;
        map[i + 2] = b;
    }
    return map;
}

// A floor of side 2000 level units at level z = 0 (engine y = 0), textured and light-mapped
// (40, 80, 20), texture coordinates 0..1 across it.
inline bsp::LevelWriter Room(const char* texture) {
    bsp::LevelWriter w;
    w.textures = {texture};
    bsp::AddSquare(w, 1000, 0, 0, 0);
    w.lightmaps.assign(1, FlatLightmap(40, 80, 20));
    w.OneLeafHoldingAllFaces();
    return w;
}

}  // namespace vantor::testing::levelfix
