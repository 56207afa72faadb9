// The sprite scene the sprite benchmarks draw: four 32 x 32 images, count sprites scattered
// over 800 x 600 with image 1 + n % 4 and priority n % 4, the frame of the sprite pass, and
// the same quads drawn by a minimal direct OpenGL program in the device's context.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "media2d/image/image_commands.h"
#include "media2d/sprite/sprite_commands.h"
#include "media2d/sprite/sprite_library.h"
#include "platform/d3d9/d3d9.h"
#include "runtime/core/library_slots.h"
#include "runtime/display/display_library.h"
#include "tests/benchmarks/platform/direct_gl.h"

namespace vantor::benchmarks::sprites {

using vantor::benchmarks::SavedGlState;

constexpr int kWidth = 800, kHeight = 600, kSide = 32, kImages = 4;
constexpr uint32_t kBackdrop = 0xFF000080;

// Texel (x, y) of image i (0-3): a half-transparent checker in the image's own colours.
inline uint32_t Texel(int image, int x, int y) {
    static const uint32_t kOpaque[kImages] = {0xFFFF8040, 0xFF40FF80, 0xFF8040FF, 0xFFFFFF40};
    static const uint32_t kHalf[kImages] = {0x8040A0FF, 0x80FF40A0, 0x80A0FF40, 0x8040FFFF};
    return ((x ^ y) & 4) ? kOpaque[image] : kHalf[image];
}

inline std::vector<uint32_t> Texels(int image) {
    std::vector<uint32_t> t(size_t(kSide) * kSide);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) t[size_t(y) * kSide + size_t(x)] = Texel(image, x, y);
    return t;
}

struct Place {
    int x, y;
};

// The same scattered positions for both programs.
inline std::vector<Place> Places(int count) {
    std::vector<Place> places;
    uint32_t seed = 7;
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    for (int i = 0; i < count; ++i) places.push_back({int(next() % (kWidth - kSide)), int(next() % (kHeight - kSide))});
    return places;
}

inline int ImageOf(int n) { return n % kImages; }

struct Vertex {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};

// The quads as the sprite pass draws them: by image (its priority), then by number; perImage
// takes the number of quads of each image.
inline std::vector<Vertex> QuadsInDrawingOrder(int count, std::array<int, kImages>& perImage) {
    const std::vector<Place> places = Places(count);
    std::vector<Vertex> vertices;
    perImage = {};
    for (int image = 0; image < kImages; ++image)
        for (int n = 0; n < count; ++n) {
            if (ImageOf(n) != image) continue;
            const float l = float(places[size_t(n)].x) - 0.5f, t = float(places[size_t(n)].y) - 0.5f;
            const float r = l + kSide, b = t + kSide;
            for (const Vertex& v : {Vertex{l, t, 0.5f, 1, 0xFFFFFFFF, 0, 0}, Vertex{r, t, 0.5f, 1, 0xFFFFFFFF, 1, 0},
                                    Vertex{l, b, 0.5f, 1, 0xFFFFFFFF, 0, 1}, Vertex{r, b, 0.5f, 1, 0xFFFFFFFF, 1, 1}})
                vertices.push_back(v);
            ++perImage[size_t(image)];
        }
    return vertices;
}

// Images 1-4 (made once) and sprites 1..count on the started device.
inline bool MakeSprites(int count) {
    if (!GetD3DDevice()) return false;
    for (int i = 0; i < kImages; ++i) {
        std::vector<uint32_t> t = Texels(i);
        if (!ImageExists(i + 1)) SetImageData(i + 1, kSide, kSide, 32, reinterpret_cast<BYTE*>(t.data()));
    }
    const std::vector<Place> places = Places(count);
    for (int n = 0; n < count; ++n) {
        Sprite(n + 1, places[size_t(n)].x, places[size_t(n)].y, ImageOf(n) + 1);
        SetSpritePriority(n + 1, ImageOf(n));
    }
    // Deleting the last sprite of an earlier run turned the backdrop clear off.
    SetSpriteBackdrop(1, 2, 1);
    return SpriteExists(count) == 1;
}

inline void DeleteSprites(int count) {
    for (int n = 1; n <= count; ++n) DeleteSprite(n);
}

// A digest of the picture in the bound target, so the two programs can be seen to draw the
// same frame.
inline double PictureDigest() {
    GLint drawn = 0, reading = 0, rowLength = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawn);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &reading);
    glGetIntegerv(GL_PACK_ROW_LENGTH, &rowLength);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(drawn));
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
    glReadPixels(0, 0, kWidth, kHeight, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    glPixelStorei(GL_PACK_ROW_LENGTH, rowLength);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(reading));
    uint32_t hash = 2166136261u;
    for (uint32_t p : pixels) hash = (hash ^ p) * 16777619u;
    return double(hash % 1000000u);
}

// One frame of the sprite pass as the frame loop runs it: the backdrop clear, then the sprites.
inline void LibraryFrame(IDirect3DDevice9* d) {
    const auto& pass = vantor::core::Slots().sprite;
    d->BeginScene();
    pass.drawSpriteBackdrop();
    pass.drawSprites();
    d->EndScene();
    glFinish();
}

// The same quads by hand: one program, the vertices streamed into one buffer each frame, a
// fixed index buffer, one draw per image. Made and drawn between a save and a restore of the
// GL state it changes.
class DirectGlSprites {
public:
    // Drawn into the framebuffer bound now (the device's back buffer once it was cleared), or
    // into the window's own (0) when toWindow.
    explicit DirectGlSprites(int count, bool toWindow = false) {
        SavedGlState saved;
        target_ = toWindow ? 0 : GLuint(saved.framebuffer);
        vertices_ = QuadsInDrawingOrder(count, perImage_);
        std::vector<GLuint> indices;
        for (GLuint q = 0; q < GLuint(count); ++q)
            for (GLuint k : {0u, 1u, 2u, 2u, 1u, 3u}) indices.push_back(q * 4 + k);

        program_ = vantor::benchmarks::LinkSpriteProgram();
        glUseProgram(program_);
        glUniform2f(glGetUniformLocation(program_, "uSize"), float(kWidth), float(kHeight));
        glUniform1i(glGetUniformLocation(program_, "uImage"), 0);

        glGenVertexArrays(1, &vao_);
        glBindVertexArray(vao_);
        glGenBuffers(2, buffers_);
        glBindBuffer(GL_ARRAY_BUFFER, buffers_[0]);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers_[1]);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * sizeof(GLuint)), indices.data(),
                     GL_STATIC_DRAW);
        vantor::benchmarks::SpriteVertexAttributes<Vertex>();

        glActiveTexture(GL_TEXTURE0);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glGenTextures(kImages, textures_);
        for (int i = 0; i < kImages; ++i) {
            std::vector<uint32_t> t = Texels(i);
            glBindTexture(GL_TEXTURE_2D, textures_[i]);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSide, kSide, 0, GL_BGRA, GL_UNSIGNED_BYTE, t.data());
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        }
    }
    ~DirectGlSprites() {
        SavedGlState saved;
        glDeleteTextures(kImages, textures_);
        glBindVertexArray(0);
        glDeleteBuffers(2, buffers_);
        glDeleteVertexArrays(1, &vao_);
        glDeleteProgram(program_);
    }

    // Everything a frame needs bound and enabled, for frames drawn one after another.
    void Bind() const {
        glUseProgram(program_);
        glBindVertexArray(vao_);
        glBindBuffer(GL_ARRAY_BUFFER, buffers_[0]);
        glActiveTexture(GL_TEXTURE0);
        vantor::benchmarks::SpriteDrawState(kWidth, kHeight);
        glClearColor(0, 0, 128.0f / 255.0f, 1);
    }

    void Frame() const {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target_);
        glClear(GL_COLOR_BUFFER_BIT);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices_.size() * sizeof(Vertex)), vertices_.data(), GL_STREAM_DRAW);
        size_t first = 0;
        for (int i = 0; i < kImages; ++i) {
            glBindTexture(GL_TEXTURE_2D, textures_[i]);
            glDrawElements(GL_TRIANGLES, perImage_[size_t(i)] * 6, GL_UNSIGNED_INT,
                           reinterpret_cast<void*>(first * 6 * sizeof(GLuint)));
            first += size_t(perImage_[size_t(i)]);
        }
        glFinish();
    }

private:
    GLuint target_ = 0, program_ = 0, vao_ = 0, buffers_[2] = {}, textures_[kImages] = {};
    std::array<int, kImages> perImage_{};
    std::vector<Vertex> vertices_;
};

}  // namespace vantor::benchmarks::sprites
