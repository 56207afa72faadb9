// Small MD3 part files written by the tests: frames, tags (origin (f + 1, 2, 3 + t) for
// frame f and tag t, the axes given for the tag or none) and surfaces of one triangle over three vertices, vertex v of
// frame f at (v, 0.5 f, -1).
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <sstream>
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
    std::vector<std::array<float, 9>> axes;  // per tag, rows; the identity for tags past the end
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
            const std::array<float, 9> identity{1, 0, 0, 0, 1, 0, 0, 0, 1};
            for (float v : t < p.axes.size() ? p.axes[t] : identity) f32(v);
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

// The first frame and frame count of a named animation in a player's animation.cfg ("first
// count looping fps // NAME" lines), legs frames less the file's skip (LEGS_WALKCR's first
// less TORSO_GESTURE's); count 0 when it is not there.
struct Animation {
    int first = -1, count = 0;
};

inline Animation AnimationRange(const std::string& config, const std::string& animation) {
    std::istringstream lines(config);
    std::string line;
    int walkCrouch = -1, gesture = -1;
    Animation wanted;
    while (std::getline(lines, line)) {
        const std::size_t comment = line.find("//");
        if (comment == std::string::npos) continue;
        std::istringstream numbers(line.substr(0, comment));
        int first = 0, count = 0;
        if (!(numbers >> first >> count)) continue;
        std::istringstream names(line.substr(comment + 2));
        std::string name;
        names >> name;
        if (name == "LEGS_WALKCR") walkCrouch = first;
        if (name == "TORSO_GESTURE") gesture = first;
        if (name == animation) wanted = {first, count};
    }
    if (wanted.count > 0 && animation.rfind("LEGS_", 0) == 0 && walkCrouch >= 0 && gesture >= 0)
        wanted.first -= walkCrouch - gesture;
    return wanted;
}

inline int AnimationFrame(const std::string& config, const std::string& animation) {
    return AnimationRange(config, animation).first;
}

// The first frame of the one timeline at which the legs stand or walk and the torso stands,
// gestures or attacks, or -1.
inline int StandingFrame(const std::string& config) {
    auto within = [&](int frame, std::initializer_list<const char*> names) {
        for (const char* name : names) {
            const Animation a = AnimationRange(config, name);
            if (frame >= a.first && frame < a.first + a.count) return true;
        }
        return false;
    };
    for (int frame = 0; frame < 1024; ++frame)
        if (within(frame, {"LEGS_IDLE", "LEGS_WALK", "LEGS_RUN", "LEGS_BACK", "LEGS_TURN"}) &&
            within(frame, {"TORSO_STAND", "TORSO_STAND2", "TORSO_GESTURE", "TORSO_ATTACK", "TORSO_ATTACK2"}))
            return frame;
    return -1;
}

}  // namespace md3_test
