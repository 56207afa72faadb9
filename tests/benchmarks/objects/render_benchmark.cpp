// Moving, lit, textured cubes, 1,000 and 5,000 a frame at 640 x 480: placed by number and
// moved every frame through the transform bodies the position command runs, then drawn by the
// render manager's object pass (update, cull, sort, one draw per cube); beside two minimal direct
// OpenGL programs drawing the same cubes (one buffer, one texture, one directional light) in the
// same context: one streams the world matrices into an instance buffer and draws all cubes in
// one instanced call ("directMs"), the other draws each cube with its own matrix uniform and
// draw call, as the library does ("eachMs"). Each frame is finished (glFinish) before the next,
// frames taken in turn. "speed" is the library's frame time over the instanced one's,
// "speedEach" over the one-by-one one's. The direct programs take their light, material and
// placement from the device, so that all three draw the same picture: "mismatch" is the share
// of pixels of the first frame on which one of them differs from the library by more than
// rounding, and a benchmark whose pictures differ reports an error. BM_FirstFrame reports the
// programs the device compiled for the first frame of a new scene ("compiles") and that
// frame's time in milliseconds, wall ("firstMs") and the drawing thread's processor time
// ("firstCpuMs"); the programs are compiled when the objects are made ("makeMs" for all of
// them).
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <string>
#include <vector>

#include "engine/vantor.h"
#include "objects/model/builders.h"
#include "objects/model/tables.h"
#include "objects/model/transform.h"
#include "objects/object/object_library.h"
#include "objects/render/render_manager.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/device_hooks.h"
#include "runtime/core/image_links.h"
#include "runtime/display/display_library.h"
#include "scene/camera/camera_commands.h"
#include "scene/light/light_commands.h"
#include "tests/benchmarks/platform/direct_gl.h"
#include "tests/support/engine_fixture.h"

namespace {

namespace model = vantor::objects::model;
using Clock = std::chrono::steady_clock;

constexpr int kImage = 1;
constexpr float kSpacing = 1.5f;

IDirect3DDevice9* Started() {
    if (vantor::testing::StartHeadlessEngineOnce() != 0) return nullptr;
    // Other benchmarks of this program move the camera and the light and make images: set
    // this scene up on every call.
    DisableCameraAutoPlace();
    PositionCamera(0, 0, 0, -80);
    SetCameraAngles(0, 0, 0, 0);
    SetDirectionalLight(0, 0.3f, -0.5f, 1);
    const vantor::core::ImageLinks& images = vantor::core::GetImageLinks();
    IDirect3DTexture9* t = images.getImageTexture(kImage) ? nullptr : images.createImage(kImage, 64, 64);
    D3DLOCKED_RECT locked{};
    if (t && SUCCEEDED(t->LockRect(0, &locked, nullptr, 0))) {
        for (int y = 0; y < 64; ++y) {
            auto* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch);
            for (int x = 0; x < 64; ++x) row[x] = ((x ^ y) & 8) ? 0xFFE0C080u : 0xFF406080u;
        }
        t->UnlockRect(0);
    }
    return GetD3DDevice();
}

// Cube n's place at time t: a grid of columns facing the camera, each cube bobbing.
D3DXVECTOR3 Place(int n, int count, float t) {
    const int side = int(std::ceil(std::sqrt(double(count))));
    const float x = (float(n % side) - side / 2.0f) * kSpacing * 60.0f / side;
    const float y = (float(n / side) - side / 2.0f) * kSpacing * 45.0f / side;
    return {x, y + 0.3f * std::sin(t + float(n)), 0};
}

void MakeCubes(int count) {
    vantor::objects::object::DestroyAllObjects();
    for (int n = 0; n < count; ++n) {
        model::ObjectRecord* r = model::NewObject(n + 1, "box");
        if (!r) return;
        model::BuildBoxMesh(true, r->root->mesh, -0.4f, -0.4f, -0.4f, 0.4f, 0.4f, 0.4f, 0x112, model::kWhite);
        // Textured before it is finished, as a loader's meshes are.
        model::MeshRecord* m = r->root->mesh;
        m->textures.assign(1, model::TextureSlot{});
        m->textureCount = 1;
        m->textures[0].image = kImage;
        m->textures[0].texture = vantor::core::GetImageLinks().getImageTexture(kImage);
        m->textures[0].colourOperation = D3DTOP_MODULATE;
        m->textures[0].colourArgument1 = D3DTA_TEXTURE;
        m->textures[0].colourArgument2 = D3DTA_DIFFUSE;
        vantor::objects::object::FinishNewObject(n + 1, 0.4f);
        r = model::FindObjectRecord(n + 1);
        const D3DXVECTOR3 p = Place(n, count, 0);
        model::SetObjectPosition(r, p.x, p.y, p.z);
    }
    vantor::objects::render::MarkOrderDirty();
}

void LibraryFrame(IDirect3DDevice9* d, int count, float t) {
    for (int n = 0; n < count; ++n) {
        const D3DXVECTOR3 p = Place(n, count, t);
        model::ObjectRecord* r = model::FindObjectRecord(n + 1);
        model::SetObjectPosition(r, p.x, p.y, p.z);
        model::SetObjectAngles(r, t * 20, t * 30, 0);
    }
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000040, 1.0f, 0);
    d->BeginScene();
    vantor::objects::render::RenderAllObjects();
    d->EndScene();
    glFinish();
}

// The same cubes by hand: one vertex and index buffer of one cube, a world matrix per cube,
// the device's own view and projection, one directional light, one texture.
class DirectGlCubes {
public:
    // intoWindow: drawn straight into the window's framebuffer (bottom row first) and shown by
    // a swap, as a program of its own would present; otherwise into the device's back buffer.
    DirectGlCubes(IDirect3DDevice9* d, bool instanced, bool intoWindow = false)
        : instanced_(instanced), intoWindow_(intoWindow) {
        const vantor::benchmarks::SavedGlState saved;
        // Instanced: the world matrices come as per-instance attributes; one by one: a uniform.
        static const char* kInstancedWorld =
            "in vec4 inWorld0; in vec4 inWorld1; in vec4 inWorld2; in vec4 inWorld3;\n"
            "#define WORLD mat4(inWorld0, inWorld1, inWorld2, inWorld3)\n";
        static const char* kUniformWorld = "uniform mat4 uWorld;\n#define WORLD uWorld\n";
        static const char* kVertexBody = R"(
in vec3 inPosition; in vec3 inNormal; in vec2 inTex;
uniform mat4 uViewProjection; uniform vec3 uLight; uniform vec2 uHalfPixel;
uniform vec3 uAmbient; uniform vec3 uDiffuse;
out vec2 vTex; out vec3 vLight;
void main() {
    mat4 world = WORLD;
    // Direct3D's row-vector matrices, read by GL as the transposed column-major ones.
    vec4 clip = uViewProjection * (world * vec4(inPosition, 1.0));
    // Where the device puts Direct3D's clip space in its top-down back buffer, so that both
    // draw the same pixels (and the same faces stay front faces).
    gl_Position = vec4(clip.x + clip.w * uHalfPixel.x, ROWS * (-clip.y + clip.w * uHalfPixel.y), 2.0 * clip.z - clip.w,
                       clip.w);
    vec3 n = normalize((world * vec4(inNormal, 0.0)).xyz);
    vLight = clamp(uAmbient + uDiffuse * max(dot(n, -uLight), 0.0), 0.0, 1.0);
    vTex = inTex;
})";
        static const char* kFragment = R"(#version 330 core
in vec2 vTex; in vec3 vLight; uniform sampler2D uImage; out vec4 outColor;
void main() { outColor = texture(uImage, vTex) * vec4(vLight, 1.0); })";
        // The window counts its rows from the bottom: the picture turned over (and with it
        // the faces' winding, see Frame).
        const std::string vertex = std::string("#version 330 core\n") + (instanced_ ? kInstancedWorld : kUniformWorld) +
                                   (intoWindow_ ? "#define ROWS -1.0\n" : "#define ROWS 1.0\n") + kVertexBody;
        program_ = vantor::benchmarks::LinkProgram(
            vertex.c_str(), kFragment,
            {"inPosition", "inNormal", "inTex", "inWorld0", "inWorld1", "inWorld2", "inWorld3"});
        glUseProgram(program_);
        worldLocation_ = glGetUniformLocation(program_, "uWorld");
        D3DXMATRIX view, projection;
        d->GetTransform(D3DTS_VIEW, &view);
        d->GetTransform(D3DTS_PROJECTION, &projection);
        const D3DXMATRIX vp = view * projection;
        glUniformMatrix4fv(glGetUniformLocation(program_, "uViewProjection"), 1, GL_FALSE, &vp._11);
        // The light, the material and the ambient level the library's cubes are lit by:
        // emissive + ambient x (scene ambient + light ambient) + diffuse x light x (n . L).
        // The library's frame has put the device's material back; a mesh without its own
        // material is drawn with the render manager's default one.
        const model::MeshRecord* mesh = model::FindObjectRecord(1)->root->mesh;
        const D3DMATERIAL9 material = mesh->materialSet ? mesh->material
                                                        : vantor::objects::render::Manager().defaultMaterial;
        D3DLIGHT9 light{};
        DWORD ambient = 0;
        d->GetLight(0, &light);
        d->GetRenderState(D3DRS_AMBIENT, &ambient);
        D3DXVECTOR3 toward(light.Direction.x, light.Direction.y, light.Direction.z);
        D3DXVec3Normalize(&toward, &toward);
        glUniform3f(glGetUniformLocation(program_, "uLight"), toward.x, toward.y, toward.z);
        const float scene[3] = {float((ambient >> 16) & 255) / 255.f, float((ambient >> 8) & 255) / 255.f,
                                float(ambient & 255) / 255.f};
        glUniform3f(glGetUniformLocation(program_, "uAmbient"),
                    material.Emissive.r + material.Ambient.r * (scene[0] + light.Ambient.r),
                    material.Emissive.g + material.Ambient.g * (scene[1] + light.Ambient.g),
                    material.Emissive.b + material.Ambient.b * (scene[2] + light.Ambient.b));
        glUniform3f(glGetUniformLocation(program_, "uDiffuse"), material.Diffuse.r * light.Diffuse.r,
                    material.Diffuse.g * light.Diffuse.g, material.Diffuse.b * light.Diffuse.b);
        glUniform1i(glGetUniformLocation(program_, "uImage"), 0);
        D3DVIEWPORT9 viewport{};
        d->GetViewport(&viewport);
        width_ = GLsizei(viewport.Width), height_ = GLsizei(viewport.Height);
        if (intoWindow_) MeasureSurface();
        glUniform2f(glGetUniformLocation(program_, "uHalfPixel"), 1.f / float(viewport.Width),
                    1.f / float(viewport.Height));
        model::MeshRecord cube;
        model::BuildBoxMesh(true, &cube, -0.4f, -0.4f, -0.4f, 0.4f, 0.4f, 0.4f, 0x112, model::kWhite);
        std::vector<unsigned short> indices(cube.indexData.begin(), cube.indexData.end());
        indexCount_ = GLsizei(indices.size());
        glGenVertexArrays(1, &vao_);
        glBindVertexArray(vao_);
        glGenBuffers(3, buffers_);
        glBindBuffer(GL_ARRAY_BUFFER, buffers_[0]);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(cube.vertexData.size()), cube.vertexData.data(), GL_STATIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers_[1]);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * 2), indices.data(), GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 32, nullptr);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<void*>(12));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<void*>(24));
        // Instanced: one world matrix per cube, streamed each frame.
        glBindBuffer(GL_ARRAY_BUFFER, buffers_[2]);
        for (GLuint row = 0; row < 4 && instanced_; ++row) {
            glEnableVertexAttribArray(3 + row);
            glVertexAttribPointer(3 + row, 4, GL_FLOAT, GL_FALSE, 64, reinterpret_cast<void*>(size_t(row) * 16));
            glVertexAttribDivisor(3 + row, 1);
        }
        std::vector<uint32_t> texels(64 * 64);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) texels[size_t(y * 64 + x)] = ((x ^ y) & 8) ? 0xFFE0C080u : 0xFF406080u;
        glGenTextures(1, &texture_);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 64, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    }
    // The colour the frame is cleared to (the library's backdrop).
    void SetClearColour(D3DCOLOR c) {
        clear_[0] = float((c >> 16) & 255) / 255.f, clear_[1] = float((c >> 8) & 255) / 255.f;
        clear_[2] = float(c & 255) / 255.f;
    }
    ~DirectGlCubes() {
        glDeleteTextures(1, &texture_);
        glDeleteBuffers(3, buffers_);
        glDeleteVertexArrays(1, &vao_);
        glDeleteProgram(program_);
    }
    void Frame(int count, float t) const {
        const vantor::benchmarks::SavedGlState saved;
        GLint cullFace = GL_BACK;
        glGetIntegerv(GL_CULL_FACE_MODE, &cullFace);
        if (intoWindow_) {
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
            glViewport(0, 0, width_, height_);
            glDisable(GL_SCISSOR_TEST);
        }
        glClearColor(clear_[0], clear_[1], clear_[2], 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glUseProgram(program_);
        glBindVertexArray(vao_);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture_);
        glBindSampler(0, 0);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glFrontFace(intoWindow_ ? GL_CW : GL_CCW);
        glDisable(GL_BLEND);

        worlds_.resize(size_t(count));
        for (int n = 0; n < count; ++n) {
            const D3DXVECTOR3 p = Place(n, count, t);
            D3DXMATRIX rx, ry, tr;
            D3DXMatrixRotationX(&rx, t * 20 * 0.017453292f);
            D3DXMatrixRotationY(&ry, t * 30 * 0.017453292f);
            D3DXMatrixTranslation(&tr, p.x, p.y, p.z);
            worlds_[size_t(n)] = rx * ry * tr;
            if (!instanced_) {
                glUniformMatrix4fv(worldLocation_, 1, GL_FALSE, &worlds_[size_t(n)]._11);
                glDrawElements(GL_TRIANGLES, indexCount_, GL_UNSIGNED_SHORT, nullptr);
            }
        }
        if (instanced_) {
            glBindBuffer(GL_ARRAY_BUFFER, buffers_[2]);
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(worlds_.size() * sizeof(D3DXMATRIX)), worlds_.data(),
                         GL_STREAM_DRAW);
            glDrawElementsInstanced(GL_TRIANGLES, indexCount_, GL_UNSIGNED_SHORT, nullptr, count);
        }
        if (intoWindow_) SDL_GL_SwapWindow(SDL_GL_GetCurrentWindow());
        glFrontFace(GL_CCW);
        glCullFace(cullFace);
        glFinish();
    }
    // The part of a top-row-first picture of the back buffer's size that the window's surface
    // holds: an off-screen window's surface keeps the size it was made with, which may be
    // smaller (its lowest rows and leftmost columns, as a present turns it over into them).
    vantor::testing::FramePixels Shown(const vantor::testing::FramePixels& f) const {
        vantor::testing::FramePixels part;
        if (f.width != width_ || f.height != height_) return part;
        part.width = surfaceWidth_, part.height = surfaceHeight_;
        for (int y = height_ - surfaceHeight_; y < height_; ++y)
            for (int x = 0; x < surfaceWidth_; ++x) part.pixels.push_back(f.At(x, y));
        return part;
    }
    // The window's pixels, top row first (after Frame, before anything else draws).
    vantor::testing::FramePixels WindowPixels() const {
        vantor::testing::FramePixels f;
        f.width = width_, f.height = height_;
        std::vector<uint32_t> rows(size_t(width_) * size_t(height_));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, width_, height_, GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
        f.pixels.resize(rows.size());
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x)
                f.pixels[size_t(y) * size_t(width_) + size_t(x)] =
                    rows[size_t(height_ - 1 - y) * size_t(width_) + size_t(x)] | 0xFF000000u;
        return f;
    }

private:
    // How much of the back buffer's size the window's surface has: cleared to a mark, read.
    void MeasureSurface() {
        const vantor::benchmarks::SavedGlState saved;
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glDisable(GL_SCISSOR_TEST);
        glViewport(0, 0, width_, height_);
        glClearColor(1, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        const vantor::testing::FramePixels f = WindowPixels();
        surfaceWidth_ = surfaceHeight_ = 0;
        while (surfaceWidth_ < width_ && f.At(surfaceWidth_, height_ - 1) == 0xFFFF00FFu) ++surfaceWidth_;
        while (surfaceHeight_ < height_ && f.At(0, height_ - 1 - surfaceHeight_) == 0xFFFF00FFu) ++surfaceHeight_;
    }
    bool instanced_, intoWindow_;
    GLsizei width_ = 0, height_ = 0, surfaceWidth_ = 0, surfaceHeight_ = 0;
    float clear_[3] = {0, 0, 0.25f};
    GLint worldLocation_ = -1;
    GLuint program_ = 0, vao_ = 0, buffers_[3] = {}, texture_ = 0;
    mutable std::vector<D3DXMATRIX> worlds_;
    GLsizei indexCount_ = 0;
};

// The share of pixels on which two frames of the same scene disagree by more than rounding.
double Mismatch(const vantor::testing::FramePixels& a, const vantor::testing::FramePixels& b) {
    if (a.pixels.empty() || a.pixels.size() != b.pixels.size()) return 1;
    size_t apart = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        apart += vantor::testing::ChannelDistance(a.pixels[i], b.pixels[i]) > 2;
    return double(apart) / double(a.pixels.size());
}

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The calling thread's processor time: what a frame costs apart from waiting for the machine.
double ThreadCpuMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The first frame of a scene in states the device has not drawn before.
void BM_FirstFrame(benchmark::State& state) {
    IDirect3DDevice9* d = Started();
    if (!d) return state.SkipWithError("no device");
    double first = 0, firstCpu = 0, compiles = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto made = Clock::now();
        MakeCubes(100);
        state.counters["makeMs"] = Milliseconds(Clock::now() - made);
        state.ResumeTiming();
        const int before = vantor::testing::ProgramCompileCount();
        const auto a = Clock::now();
        const double cpu = ThreadCpuMilliseconds();
        LibraryFrame(d, 100, 0);
        first = Milliseconds(Clock::now() - a);
        firstCpu = ThreadCpuMilliseconds() - cpu;
        compiles = vantor::testing::ProgramCompileCount() - before;
    }
    state.counters["compiles"] = compiles;
    state.counters["firstMs"] = first;
    state.counters["firstCpuMs"] = firstCpu;
}
BENCHMARK(BM_FirstFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_MovingCubesAgainstDirectGl(benchmark::State& state) {
    const int count = int(state.range(0));
    IDirect3DDevice9* d = Started();
    if (!d) return state.SkipWithError("no device");
    MakeCubes(count);
    LibraryFrame(d, count, 0);
    const vantor::testing::FramePixels libraryPixels = vantor::testing::ReadBackBuffer();
    const DirectGlCubes instanced(d, true), oneByOne(d, false);
    instanced.Frame(count, 0);
    double mismatch = Mismatch(libraryPixels, vantor::testing::ReadBackBuffer());
    oneByOne.Frame(count, 0);
    mismatch = std::max(mismatch, Mismatch(libraryPixels, vantor::testing::ReadBackBuffer()));
    // Timing two programs that draw different pictures would compare different work.
    if (mismatch > 0.001) return state.SkipWithError("the direct programs drew another picture than the library");
    double library = 0, gl = 0, glEach = 0;
    float t = 0;
    for (auto _ : state) {
        t += 0.016f;
        const auto a = Clock::now();
        LibraryFrame(d, count, t);
        const auto b = Clock::now();
        instanced.Frame(count, t);
        const auto c = Clock::now();
        oneByOne.Frame(count, t);
        const auto e = Clock::now();
        library += Milliseconds(b - a);
        gl += Milliseconds(c - b);
        glEach += Milliseconds(e - c);
        state.SetIterationTime(std::chrono::duration<double>(b - a).count());
    }
    const double frames = double(state.iterations());
    state.counters["cubes"] = count;
    state.counters["libraryMs"] = library / frames;
    state.counters["directMs"] = gl / frames;
    state.counters["eachMs"] = glEach / frames;
    state.counters["speed"] = gl > 0 ? library / gl : 0;
    state.counters["speedEach"] = glEach > 0 ? library / glEach : 0;
    state.counters["mismatch"] = mismatch;
    state.counters["drawn"] = double(vantor::objects::render::Manager().visible.size());
}
BENCHMARK(BM_MovingCubesAgainstDirectGl)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->UseManualTime();

// A frame of the cubes through the commands (not inlined, so that a profile names it).
[[gnu::noinline]] void CommandFrame(int count, float t) {
    for (int n = 0; n < count; ++n) {
        const D3DXVECTOR3 p = Place(n, count, t);
        PositionObject(n + 1, p.x, p.y, p.z);
        RotateObject(n + 1, t * 20, t * 30, 0);
    }
    StepFrame();
    glFinish();
}

// The same moving cubes as a game makes and moves them: MakeObjectCube, TextureObject, then
// every frame PositionObject and RotateObject for each cube and the frame function (StepFrame:
// the render passes, the present, the libraries' update), each frame finished (glFinish);
// beside direct OpenGL drawing the same picture into the window's framebuffer, one draw per
// cube with its matrix uniform ("eachMs") or all in one instanced draw ("directMs"), and
// showing it with a swap, frames taken in turn. "speedEach" and "speed" are the library's
// frame time over theirs; "cpuMs", "eachCpuMs" and "directCpuMs" the drawing thread's
// processor time per frame, "cpuEach" the first over the second. "speedEachMedian" and
// "cpuEachMedian" are the middle values of the same ratios taken pair by pair (each library
// frame over the one-by-one frame drawn right after it), which a burst of load on a shared
// machine moves less than the ratio of the sums. "mismatch" compares the presented pictures
// of the first frame.
void BM_CubesThroughTheCommands(benchmark::State& state) {
    const int count = int(state.range(0));
    IDirect3DDevice9* d = Started();
    if (!d) return state.SkipWithError("no device");
    vantor::objects::object::DestroyAllObjects();
    for (int n = 1; n <= count; ++n) {
        MakeObjectCube(n, 0.8f);
        TextureObject(n, kImage);
    }
    auto libraryFrame = [&](float t) { CommandFrame(count, t); };
    libraryFrame(0);
    libraryFrame(0);
    const vantor::testing::FramePixels libraryPixels = vantor::testing::LastPresentedFrame();
    DirectGlCubes instanced(d, true, true), oneByOne(d, false, true);
    if (!libraryPixels.pixels.empty()) {
        instanced.SetClearColour(libraryPixels.At(0, 0));
        oneByOne.SetClearColour(libraryPixels.At(0, 0));
    }
    instanced.Frame(count, 0);
    const vantor::testing::FramePixels shown = instanced.Shown(libraryPixels);
    double mismatch = Mismatch(shown, instanced.Shown(instanced.WindowPixels()));
    oneByOne.Frame(count, 0);
    mismatch = std::max(mismatch, Mismatch(shown, oneByOne.Shown(oneByOne.WindowPixels())));
    if (mismatch > 0.001) return state.SkipWithError("the direct programs drew another picture than the library");
    double library = 0, gl = 0, glEach = 0, cpu = 0, glCpu = 0, glEachCpu = 0;
    std::vector<double> wallRatios, cpuRatios;
    float t = 0;
    for (auto _ : state) {
        t += 0.016f;
        const double c0 = ThreadCpuMilliseconds();
        const auto a = Clock::now();
        libraryFrame(t);
        const auto b = Clock::now();
        const double c1 = ThreadCpuMilliseconds();
        oneByOne.Frame(count, t);
        const auto c = Clock::now();
        const double c2 = ThreadCpuMilliseconds();
        instanced.Frame(count, t);
        const auto e = Clock::now();
        const double c3 = ThreadCpuMilliseconds();
        library += Milliseconds(b - a), glEach += Milliseconds(c - b), gl += Milliseconds(e - c);
        cpu += c1 - c0, glEachCpu += c2 - c1, glCpu += c3 - c2;
        if (c > b) wallRatios.push_back(Milliseconds(b - a) / Milliseconds(c - b));
        if (c2 > c1) cpuRatios.push_back((c1 - c0) / (c2 - c1));
        state.SetIterationTime(std::chrono::duration<double>(b - a).count());
    }
    auto median = [](std::vector<double>& v) {
        if (v.empty()) return 0.0;
        std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    const double frames = double(state.iterations());
    state.counters["cubes"] = count;
    state.counters["libraryMs"] = library / frames;
    state.counters["eachMs"] = glEach / frames;
    state.counters["directMs"] = gl / frames;
    state.counters["cpuMs"] = cpu / frames;
    state.counters["eachCpuMs"] = glEachCpu / frames;
    state.counters["directCpuMs"] = glCpu / frames;
    state.counters["speedEach"] = glEach > 0 ? library / glEach : 0;
    state.counters["speed"] = gl > 0 ? library / gl : 0;
    state.counters["cpuEach"] = glEachCpu > 0 ? cpu / glEachCpu : 0;
    state.counters["speedEachMedian"] = median(wallRatios);
    state.counters["cpuEachMedian"] = median(cpuRatios);
    state.counters["mismatch"] = mismatch;
    state.counters["shownPixels"] = double(shown.pixels.size());
    vantor::objects::object::DestroyAllObjects();
}
BENCHMARK(BM_CubesThroughTheCommands)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
