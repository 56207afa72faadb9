// The 2D drawing commands one shape at a time on an 800 x 600 x 32 back buffer, beside
// direct OpenGL drawing the same pixels into the same back buffer in the same context: a
// selection circle of radius 25 (DrawCircle, through a pixel lock), a dot (DrawDot, through a
// pixel lock), a 100-pixel line (DrawLine) and a 20 x 20 box (DrawBox, a device clear). Each
// iteration draws 20 shapes and waits for GL to finish them.
#include <benchmark/benchmark.h>

#include <set>
#include <utility>
#include <vector>

#include "media2d/basic2d/basic2d_commands.h"
#include "media2d/basic2d/basic2d_library.h"
#include "platform/d3d9/d3d9.h"
#include "tests/benchmarks/platform/direct_gl.h"
#include "tests/benchmarks/runtime/display_screen.h"

namespace {

constexpr int kWidth = 800, kHeight = 600;
constexpr int kShapes = 20, kRadius = 25, kLineLength = 100, kBoxSide = 20;

struct Screen {
    vantor::benchmarks::DisplayScreen display{"PixelShapesBenchmarkWindow", kWidth, kHeight};
    bool ready = false;

    Screen() {
        if (!display.ready) return;
        vantor::basic2d::Constructor(nullptr);
        vantor::basic2d::PassCoreData(display.core);
        ready = GetD3DDevice() != nullptr;
    }
    ~Screen() { vantor::basic2d::Destructor(); }
};

// Where the i-th shape of a frame stands: spread over the screen as units would be.
std::pair<int, int> Place(int i) { return {60 + (i * 97) % 680, 60 + (i * 61) % 480}; }

enum class Shape { Circle, Dot, Line, Box };

void ByCommand(benchmark::State& state, Shape shape) {
    Screen screen;
    if (!screen.ready) return state.SkipWithError("no device");
    IDirect3DDevice9* device = GetD3DDevice();
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
    for (auto _ : state) {
        for (int i = 0; i < kShapes; ++i) {
            const auto [x, y] = Place(i);
            switch (shape) {
                case Shape::Circle: DrawCircle(x, y, kRadius); break;
                case Shape::Dot: DrawDot(x, y); break;
                case Shape::Line: DrawLine(x, y, x + kLineLength, y); break;
                case Shape::Box: DrawBox(x, y, x + kBoxSide, y + kBoxSide); break;
            }
        }
        glFinish();
    }
    state.counters["shapes"] = kShapes;
}

// The pixels of a circle as the midpoint steps plot them (brute force over the eight
// octants), relative to its centre.
std::vector<std::pair<int, int>> CirclePixels() {
    std::set<std::pair<int, int>> points;
    int d = 1 - kRadius, i = 0, j = kRadius;
    auto eight = [&] {
        for (int sx : {-1, 1})
            for (int sy : {-1, 1}) points.insert({sx * i, sy * j}), points.insert({sx * j, sy * i});
    };
    eight();
    while (j > i) {
        if (d < 0) {
            d += 2 * i;
        } else {
            d += 2 * (i - j);
            --j;
        }
        ++i;
        eight();
    }
    return {points.begin(), points.end()};
}

void DirectGl(benchmark::State& state, Shape shape) {
    Screen screen;
    if (!screen.ready) return state.SkipWithError("no device");
    IDirect3DDevice9* device = GetD3DDevice();
    // The device's back buffer is bound for drawing after a clear.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
    GLint framebuffer = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
    static const char* kVertex = R"(#version 330 core
in vec2 inPosition; uniform vec2 uSize;
void main() { gl_Position = vec4((inPosition + vec2(0.5)) / uSize * 2.0 - vec2(1.0), 0.0, 1.0); })";
    static const char* kFragment = R"(#version 330 core
uniform vec4 uColour; out vec4 outColor; void main() { outColor = uColour; })";
    GLuint program = vantor::benchmarks::LinkProgram(kVertex, kFragment, {"inPosition"});
    glUseProgram(program);
    // Rows counted from the top, as the back buffer holds them.
    glUniform2f(glGetUniformLocation(program, "uSize"), float(kWidth), float(kHeight));
    glUniform4f(glGetUniformLocation(program, "uColour"), 1, 1, 1, 1);
    GLuint vao = 0, vbo = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glViewport(0, 0, kWidth, kHeight);
    const std::vector<std::pair<int, int>> circle = CirclePixels();
    std::vector<float> vertices;
    for (auto _ : state) {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(framebuffer));
        for (int i = 0; i < kShapes; ++i) {
            const auto [x, y] = Place(i);
            vertices.clear();
            if (shape == Shape::Box) {
                glEnable(GL_SCISSOR_TEST);
                glScissor(x, y, kBoxSide, kBoxSide);
                glClearColor(1, 1, 1, 1);
                glClear(GL_COLOR_BUFFER_BIT);
                glDisable(GL_SCISSOR_TEST);
                continue;
            }
            if (shape == Shape::Circle) {
                for (const auto& [dx, dy] : circle)
                    vertices.push_back(float(x + dx)), vertices.push_back(float(y + dy));
            } else if (shape == Shape::Dot) {
                vertices = {float(x), float(y)};
            } else {
                vertices = {float(x), float(y), float(x + kLineLength), float(y)};
            }
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(float)), vertices.data(), GL_STREAM_DRAW);
            glDrawArrays(shape == Shape::Line ? GL_LINES : GL_POINTS, 0, GLsizei(vertices.size() / 2));
        }
        glFinish();
    }
    glDeleteBuffers(1, &vbo);
    glDeleteVertexArrays(1, &vao);
    glDeleteProgram(program);
    state.counters["shapes"] = kShapes;
}

void BM_DrawCircleCommand(benchmark::State& state) { ByCommand(state, Shape::Circle); }
void BM_DrawCircleDirectGl(benchmark::State& state) { DirectGl(state, Shape::Circle); }
void BM_DrawDotCommand(benchmark::State& state) { ByCommand(state, Shape::Dot); }
void BM_DrawDotDirectGl(benchmark::State& state) { DirectGl(state, Shape::Dot); }
void BM_DrawLineCommand(benchmark::State& state) { ByCommand(state, Shape::Line); }
void BM_DrawLineDirectGl(benchmark::State& state) { DirectGl(state, Shape::Line); }
void BM_DrawBoxCommand(benchmark::State& state) { ByCommand(state, Shape::Box); }
void BM_DrawBoxDirectGl(benchmark::State& state) { DirectGl(state, Shape::Box); }
BENCHMARK(BM_DrawCircleCommand)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DrawCircleDirectGl)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DrawDotCommand)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DrawDotDirectGl)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DrawLineCommand)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DrawLineDirectGl)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DrawBoxCommand)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DrawBoxDirectGl)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
