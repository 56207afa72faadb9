// A real OpenArena level drawn from a fixed camera at its first player start, through the level
// library's pass ("libraryMs": visibility walk, gathering, every shader stage), beside the
// simplest direct OpenGL program drawing the same visible faces in the same context ("directMs":
// one vertex buffer, one index buffer of the visible faces made once for the fixed camera,
// one draw per texture and light map, each face's texture times its light map; a shader face
// once, with its first stage's picture). Each frame is cleared and finished (glFinish) before the
// next. And the load of every level in the packages through LoadWorld ("perLevelMs"), against
// reading the same members into level records alone ("readMs"); "speed" is the first over the
// second.
#include <benchmark/benchmark.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "levels/bsp/bsp_level.h"
#include "levels/level/level_commands.h"
#include "levels/level/level_library.h"
#include "levels/render/level_render.h"
#include "levels/zip/pk3.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/device_hooks.h"
#include "platform/d3dx/d3dx_math.h"
#include "platform/d3dx/pictures/picture.h"
#include "platform/win32/com.h"
#include "runtime/core/core_commands.h"
#include "runtime/core/core_record.h"
#include "runtime/display/display_commands.h"
#include "runtime/display/display_library.h"
#include "scene/camera/camera_commands.h"
#include "tests/benchmarks/platform/direct_gl.h"
#include "tests/levels/bsp/bsp_fixtures.h"
#include "tests/support/engine_fixture.h"

namespace {

using namespace vantor::levels;
using Clock = std::chrono::steady_clock;

const std::string kFolder = "/usr/share/games/openarena/baseoa/";

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The processor time of the whole process (every thread: the rasterizer's too), milliseconds.
double ProcessCpuMilliseconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000 + double(t.tv_nsec) / 1e6;
}

std::vector<std::pair<std::string, std::string>> EveryLevel() {
    std::vector<std::pair<std::string, std::string>> levels;
    for (const char* package : {"pak1-maps.pk3", "pak6-patch085.pk3"}) {
        zip::MemberList list;
        zip::ListPk3Members((kFolder + package).c_str(), ".bsp", list);
        for (const auto& m : list.members)
            if (m.memberName.size() > 4 && m.memberName.compare(m.memberName.size() - 4, 4, ".bsp") == 0)
                levels.push_back({kFolder + package, m.memberName});
    }
    return levels;
}

// The size of the device's back buffer.
void BackBufferDesc(IDirect3DDevice9* d, D3DSURFACE_DESC& desc) {
    vantor::platform::ComRef<IDirect3DSurface9> back;
    if (SUCCEEDED(d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.Put())) && back) back->GetDesc(&desc);
}

IDirect3DDevice9* Started() {
    if (vantor::testing::StartHeadlessEngineOnce() != 0) return nullptr;
    SetManualFrames();
    DisableCameraAutoPlace();
    return GetD3DDevice();
}

// Loads the level and places camera 0 at eye height over its first player start, facing its way.
bool LoadAtFirstStart(const std::string& package, const std::string& member) {
    LoadWorld(package.c_str(), member.c_str());
    const level::LevelView view = level::CurrentLevelView();
    float origin[3], angle = 0;
    if (!level::LevelPresent() || !vantor::testing::bsp::FirstPlayerStart(view.level->entities, origin, &angle))
        return false;
    const bsp::Vec3 eye = bsp::LevelToEnginePoint({origin[0], origin[1], origin[2] + 40});
    PositionCamera(0, eye.x, eye.y, eye.z);
    SetCameraAngles(0, 0, 90 - angle, 0);
    StepFrame();  // sets the camera's view on the device
    return true;
}

// present: the frame shown as well (in a window, the swap a player's frame ends with).
void LibraryFrame(IDirect3DDevice9* d, bool present = false) {
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    d->BeginScene();
    level::WorldRenderPass();
    d->EndScene();
    if (present) d->Present(nullptr, nullptr, nullptr, nullptr);
    glFinish();
}

// A GL copy of a device texture's top level (32-bit formats; anything else becomes white).
GLuint CopyTexture(IDirect3DTexture9* texture) {
    std::vector<uint32_t> texels(1, 0xFFFFFFFFu);
    UINT width = 1, height = 1;
    D3DSURFACE_DESC desc{};
    D3DLOCKED_RECT locked{};
    if (texture && SUCCEEDED(texture->GetLevelDesc(0, &desc)) &&
        (desc.Format == D3DFMT_A8R8G8B8 || desc.Format == D3DFMT_X8R8G8B8) &&
        SUCCEEDED(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY))) {
        width = desc.Width;
        height = desc.Height;
        texels.resize(std::size_t(width) * height);
        for (UINT y = 0; y < height; ++y)
            for (UINT x = 0; x < width; ++x) {
                const uint32_t c = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) +
                                                                     std::size_t(y) * locked.Pitch)[x];
                texels[std::size_t(y) * width + x] = desc.Format == D3DFMT_X8R8G8B8 ? c | 0xFF000000u : c;
            }
        texture->UnlockRect(0);
    }
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(width), GLsizei(height), 0, GL_BGRA, GL_UNSIGNED_BYTE,
                 texels.data());
    glGenerateMipmap(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glBindTexture(GL_TEXTURE_2D, 0);
    return name;
}

// The visible faces of the loaded level by hand (or, everyFace, all its faces: for a moving
// camera, with the view given to each frame).
class DirectGlLevel {
public:
    explicit DirectGlLevel(IDirect3DDevice9* d, bool everyFace = false) {
        glGetIntegerv(GL_CURRENT_PROGRAM, &savedProgram_);
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &savedVao_);
        const level::LevelView view = level::CurrentLevelView();
        const bsp::LevelData& lv = *view.level;
        static const char* kVertex = R"(#version 330 core
in vec3 inPosition; in vec2 inTex; in vec2 inLight;
uniform mat4 uViewProjection;
out vec2 vTex; out vec2 vLight;
void main() {
    gl_Position = uViewProjection * vec4(inPosition, 1.0);
    gl_Position.z = gl_Position.z * 2.0 - gl_Position.w;
    vTex = inTex; vLight = inLight;
})";
        static const char* kFragment = R"(#version 330 core
in vec2 vTex; in vec2 vLight; uniform sampler2D uImage; uniform sampler2D uLight; out vec4 outColor;
void main() { outColor = texture(uImage, vTex) * texture(uLight, vLight); })";
        program_ = vantor::benchmarks::LinkProgram(kVertex, kFragment, {"inPosition", "inTex", "inLight"});
        glUseProgram(program_);
        D3DXMATRIX viewMatrix, projection;
        d->GetTransform(D3DTS_VIEW, &viewMatrix);
        d->GetTransform(D3DTS_PROJECTION, &projection);
        const D3DXMATRIX vp = viewMatrix * projection;
        glUniformMatrix4fv(glGetUniformLocation(program_, "uViewProjection"), 1, GL_FALSE, &vp._11);
        glUniform1i(glGetUniformLocation(program_, "uImage"), 0);
        glUniform1i(glGetUniformLocation(program_, "uLight"), 1);

        // One vertex buffer: the level's vertices, then each patch's.
        std::vector<bsp::LevelVertex> vertices = lv.vertices;
        std::vector<uint32_t> patchBase;
        for (const bsp::PatchMesh& p : lv.patches) {
            patchBase.push_back(uint32_t(vertices.size()));
            vertices.insert(vertices.end(), p.vertices.begin(), p.vertices.end());
        }
        // The faces the library's pass marks from this camera, by texture and light map.
        D3DMATRIX view3;
        d->GetTransform(D3DTS_VIEW, &view3);
        const bsp::Vec3 eye{CameraPositionX(0), CameraPositionY(0), CameraPositionZ(0)};
        std::vector<uint8_t> marks;
        render::MarkVisibleFaces(lv, *view.shaders, bsp::EngineToLevelPoint(eye), render::CullPlaneOfView(view3),
                                 marks);
        if (everyFace) marks.assign(marks.size(), 1);
        std::map<std::pair<IDirect3DTexture9*, IDirect3DTexture9*>, std::vector<uint32_t>> byTextures;
        for (std::size_t f = 0; f < lv.worldFaces.size(); ++f) {
            const bsp::WorldFace& face = lv.worldFaces[f];
            IDirect3DTexture9* picture = nullptr;
            if (face.textureKey >= 0) {
                picture = view.textures->Texture(face.textureKey);
            } else if (const shaders::WorldShader* shader = view.shaders->At(face.shader)) {
                for (const shaders::WorldShaderStage& stage : shader->stages)
                    if (!stage.textureNames.empty() && stage.textureRefs[0] >= 0) {
                        picture = view.textures->Texture(stage.textureRefs[0]);
                        break;
                    }
            }
            if (!marks[f] || !picture) continue;
            std::vector<uint32_t>& out = byTextures[{picture, view.textures->Lightmap(face.lightmap)}];
            const uint32_t first = uint32_t(face.firstVertex);
            if (face.type == bsp::kFacePolygon && face.indexCount < 3) {
                for (int32_t i = 1; i + 1 < face.vertexCount; ++i)
                    out.insert(out.end(), {first, first + i, first + i + 1});
            } else if (face.type == bsp::kFacePatch && face.patch >= 0) {
                for (uint16_t i : lv.patches[std::size_t(face.patch)].indices)
                    out.push_back(patchBase[std::size_t(face.patch)] + i);
            } else if (face.type == bsp::kFacePolygon || face.type == bsp::kFaceMesh) {
                for (int32_t i = 0; i < face.indexCount / 3 * 3; ++i)
                    out.push_back(first + lv.indices[std::size_t(face.firstIndex + i)]);
            }
        }
        std::vector<uint32_t> indices;
        std::map<IDirect3DTexture9*, GLuint> copies;
        auto copy = [&](IDirect3DTexture9* t) {
            auto [at, fresh] = copies.insert({t, 0});
            if (fresh) at->second = CopyTexture(t);
            return at->second;
        };
        for (const auto& [pair, list] : byTextures) {
            draws_.push_back({copy(pair.first), copy(pair.second), GLsizei(list.size()), indices.size() * 4});
            indices.insert(indices.end(), list.begin(), list.end());
            triangles_ += list.size() / 3;
        }
        for (const auto& [t, name] : copies) textures_.push_back(name);
        glGenVertexArrays(1, &vao_);
        glBindVertexArray(vao_);
        glGenBuffers(2, buffers_);
        glBindBuffer(GL_ARRAY_BUFFER, buffers_[0]);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(bsp::LevelVertex)), vertices.data(),
                     GL_STATIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers_[1]);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * 4), indices.data(), GL_STATIC_DRAW);
        const GLsizei stride = sizeof(bsp::LevelVertex);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(28));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(36));
        Restore();
    }
    ~DirectGlLevel() {
        glDeleteTextures(GLsizei(textures_.size()), textures_.data());
        glDeleteBuffers(2, buffers_);
        glDeleteVertexArrays(1, &vao_);
        glDeleteProgram(program_);
    }
    void Frame(const D3DXMATRIX* viewProjection = nullptr) const {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glUseProgram(program_);
        if (viewProjection)
            glUniformMatrix4fv(glGetUniformLocation(program_, "uViewProjection"), 1, GL_FALSE, &viewProjection->_11);
        glBindVertexArray(vao_);
        glBindSampler(0, 0);
        glBindSampler(1, 0);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDisable(GL_CULL_FACE);
        glDisable(GL_BLEND);
        for (const Draw& draw : draws_) {
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, draw.picture);
            glActiveTexture(GL_TEXTURE1);
            glBindTexture(GL_TEXTURE_2D, draw.lightmap);
            glDrawElements(GL_TRIANGLES, draw.count, GL_UNSIGNED_INT, reinterpret_cast<void*>(draw.offset));
        }
        glActiveTexture(GL_TEXTURE0);
        glFinish();
        Restore();
    }
    std::size_t triangles() const { return triangles_; }
    std::size_t draws() const { return draws_.size(); }

private:
    struct Draw {
        GLuint picture, lightmap;
        GLsizei count;
        std::size_t offset;
    };
    void Restore() const {
        glUseProgram(GLuint(savedProgram_));
        glBindVertexArray(GLuint(savedVao_));
    }
    GLint savedProgram_ = 0, savedVao_ = 0;
    GLuint program_ = 0, vao_ = 0, buffers_[2] = {};
    std::vector<GLuint> textures_;
    std::vector<Draw> draws_;
    std::size_t triangles_ = 0;
};

void BM_LevelFrameAgainstDirectGl(benchmark::State& state) {
    IDirect3DDevice9* d = Started();
    if (!d) return state.SkipWithError("no device");
    if (!LoadAtFirstStart(kFolder + "pak1-maps.pk3", "maps/oa_dm1.bsp"))
        return state.SkipWithError("openarena-data is not installed");
    for (int warm = 0; warm < 3; ++warm) LibraryFrame(d);  // the device compiles its programs
    const DirectGlLevel direct(d);
    direct.Frame();
    double library = 0, gl = 0;
    int polygons = 0;
    for (auto _ : state) {
        const auto a = Clock::now();
        LibraryFrame(d);
        const auto b = Clock::now();
        direct.Frame();
        const auto c = Clock::now();
        library += Milliseconds(b - a);
        gl += Milliseconds(c - b);
        state.SetIterationTime(std::chrono::duration<double>(b - a).count());
    }
    vantor::testing::ResetDrawCallCount();
    const int before = GetCoreRecord()->polygonCounter;
    LibraryFrame(d);
    polygons = GetCoreRecord()->polygonCounter - before;
    const double frames = double(state.iterations());
    state.counters["libraryMs"] = library / frames;
    state.counters["directMs"] = gl / frames;
    state.counters["speed"] = gl > 0 ? library / gl : 0;
    state.counters["libraryCalls"] = vantor::testing::DrawCallCount();
    state.counters["libraryTriangles"] = polygons;
    state.counters["directCalls"] = double(direct.draws());
    state.counters["directTriangles"] = double(direct.triangles());
}
BENCHMARK(BM_LevelFrameAgainstDirectGl)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_LoadEveryLevel(benchmark::State& state) {
    if (!Started()) return state.SkipWithError("no device");
    const auto levels = EveryLevel();
    if (levels.empty()) return state.SkipWithError("openarena-data is not installed");
    DeleteWorld();
    double read = 0, load = 0;
    for (auto _ : state) {
        const auto started = Clock::now();
        for (const auto& [package, member] : levels) {
            DeleteWorld();  // each load finds its textures again
            LoadWorld(package.c_str(), member.c_str());
        }
        load += Milliseconds(Clock::now() - started);
        state.PauseTiming();
        const auto a = Clock::now();
        for (const auto& [package, member] : levels) {
            std::vector<uint8_t> bytes;
            uint32_t size = 0;
            bsp::LevelData data;
            if (zip::ReadPk3Member(package.c_str(), member.c_str(), bytes, size) == 1)
                bsp::ReadBspLevel(bytes.data(), size, data);
        }
        read += Milliseconds(Clock::now() - a);
        state.ResumeTiming();
    }
    DeleteWorld();
    state.counters["levels"] = double(levels.size());
    state.counters["readMs"] = read / double(state.iterations());
    state.counters["perLevelMs"] = load / double(state.iterations()) / double(levels.size());
    state.counters["speed"] = read > 0 ? load / read : 0;
}
BENCHMARK(BM_LoadEveryLevel)->Unit(benchmark::kMillisecond)->Iterations(1);

// The eye points of a fixed flight: every deathmatch start of the level in file order, at eye
// height, flown between in kSteps frames each, looking ahead.
std::vector<bsp::Vec3> FlightPoints(const std::vector<uint8_t>& entities) {
    const std::string text(entities.begin(), entities.end());
    std::vector<bsp::Vec3> out;
    for (std::size_t at = text.find("info_player_deathmatch"); at != std::string::npos;
         at = text.find("info_player_deathmatch", at + 1)) {
        const std::size_t open = text.rfind('{', at), close = text.find('}', at);
        const std::string block = text.substr(open, close - open);
        const std::size_t key = block.find("\"origin\"");
        float o[3];
        if (key != std::string::npos &&
            std::sscanf(block.c_str() + block.find('"', key + 8) + 1, "%f %f %f", &o[0], &o[1], &o[2]) == 3)
            out.push_back(bsp::LevelToEnginePoint({o[0], o[1], o[2] + 40}));
    }
    return out;
}

// The rasteriser's own counts over frames (GL_ARB_pipeline_statistics_query): the fragments it
// shaded and the primitives it set up, which a peer drawing the same path can be counted by alike,
// and the fragments that passed the depth test (what drawing order can save: a fragment drawn
// over later passed once for nothing), counted on untimed frames. Where the driver has no such
// counts all stay zero.
class FrameStatistics {
public:
    FrameStatistics() {
        GLint extensions = 0;
        glGetIntegerv(GL_NUM_EXTENSIONS, &extensions);
        for (GLint i = 0; i < extensions && !counted_; ++i) {
            const char* name = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, GLuint(i)));
            counted_ = name && std::strcmp(name, "GL_ARB_pipeline_statistics_query") == 0;
        }
        if (counted_) glGenQueries(3, queries_);
    }
    ~FrameStatistics() {
        if (counted_) glDeleteQueries(3, queries_);
    }
    FrameStatistics(const FrameStatistics&) = delete;
    FrameStatistics& operator=(const FrameStatistics&) = delete;
    void Begin() const {
        if (!counted_) return;
        glBeginQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB, queries_[0]);
        glBeginQuery(GL_PRIMITIVES_GENERATED, queries_[1]);
    }
    void End() {
        if (!counted_) return;
        glEndQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB);
        glEndQuery(GL_PRIMITIVES_GENERATED);
        GLuint64 fragments = 0, primitives = 0;
        glGetQueryObjectui64v(queries_[0], GL_QUERY_RESULT, &fragments);
        glGetQueryObjectui64v(queries_[1], GL_QUERY_RESULT, &primitives);
        fragments_ += double(fragments);
        primitives_ += double(primitives);
    }
    // Counting the fragments that pass the depth test slows the rasteriser (it counts each
    // fragment), so it is done on frames of its own, not the timed ones.
    void BeginPassed() const {
        if (counted_) glBeginQuery(GL_SAMPLES_PASSED, queries_[2]);
    }
    void EndPassed() {
        if (!counted_) return;
        glEndQuery(GL_SAMPLES_PASSED);
        GLuint64 passed = 0;
        glGetQueryObjectui64v(queries_[2], GL_QUERY_RESULT, &passed);
        passed_ += double(passed);
    }
    double fragments() const { return fragments_; }
    double primitives() const { return primitives_; }
    double passed() const { return passed_; }

private:
    bool counted_ = false;
    GLuint queries_[3] = {};
    double fragments_ = 0, primitives_ = 0, passed_ = 0;
};

// A flight through a level at 800 x 600 (in a window when VANTOR_VIDEO=window names one): each
// frame the level library's pass and the present ("libraryMs": visibility, gathering, every
// stage) beside the simplest direct OpenGL program drawing every
// face of the level with its first picture and light map from the same camera ("directMs");
// "speed" is the first over the second, "fps" the library pass's frames a second; the
// processor time of every thread in each ("libraryCpuMs", "directCpuMs"), which a loaded machine
// disturbs less than the wall clock; the library pass's shaded fragments and set-up primitives a
// frame ("libraryFragments", "libraryPrimitives"), as the rasteriser counts them, and its
// fragments that passed the depth test ("libraryDepthPassed", from a second, untimed flight).
void BM_LevelFlight(benchmark::State& state, const char* member) {
    IDirect3DDevice9* d = Started();
    if (!d) return state.SkipWithError("no device");
    SetDisplayMode(800, 600, 32);
    d = GetD3DDevice();
    LoadWorld((kFolder + "pak1-maps.pk3").c_str(), member);
    if (!level::LevelPresent()) return state.SkipWithError("openarena-data is not installed");
    const std::vector<bsp::Vec3> points = FlightPoints(level::CurrentLevelView().level->entities);
    if (points.size() < 2) return state.SkipWithError("the level has too few starts");
    constexpr int kSteps = 40;
    // Quake 3's own view: 90 degrees across the 4:3 frame, 73.74 degrees up and down.
    SetCameraFov(0, float(2 * std::atan(std::tan(45 * D3DX_PI / 180) * 3 / 4) * 180 / D3DX_PI));
    auto place = [&](int frame) {
        const std::size_t leg = std::size_t(frame / kSteps) % points.size();
        const bsp::Vec3 &a = points[leg], &b = points[(leg + 1) % points.size()];
        const float t = float(frame % kSteps) / kSteps;
        PositionCamera(0, a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t);
        SetCameraAngles(0, 0, std::atan2(b.x - a.x, b.z - a.z) * 180 / D3DX_PI, 0);
        StepFrame();  // sets the camera's view on the device
    };
    place(0);
    for (int warm = 0; warm < 3; ++warm) LibraryFrame(d);  // the device compiles its programs
    const DirectGlLevel direct(d, true);
    double library = 0, gl = 0, calls = 0, triangles = 0, libraryCpu = 0, glCpu = 0;
    FrameStatistics statistics;
    int frame = 0;
    for (auto _ : state) {
        state.PauseTiming();
        place(frame++);
        vantor::testing::ResetDrawCallCount();
        const int polygons = GetCoreRecord()->polygonCounter;
        D3DXMATRIX view, projection;
        d->GetTransform(D3DTS_VIEW, &view);
        d->GetTransform(D3DTS_PROJECTION, &projection);
        const D3DXMATRIX vp = view * projection;
        statistics.Begin();
        state.ResumeTiming();
        const double cpuA = ProcessCpuMilliseconds();
        const auto a = Clock::now();
        LibraryFrame(d, true);
        const auto b = Clock::now();
        const double cpuB = ProcessCpuMilliseconds();
        statistics.End();
        direct.Frame(&vp);
        const auto c = Clock::now();
        libraryCpu += cpuB - cpuA;
        glCpu += ProcessCpuMilliseconds() - cpuB;
        library += Milliseconds(b - a);
        gl += Milliseconds(c - b);
        calls += vantor::testing::DrawCallCount();
        triangles += GetCoreRecord()->polygonCounter - polygons;
    }
    const double frames = double(state.iterations());
    // The same path again, untimed, for the fragments that pass the depth test.
    for (int again = 0; again < frame; ++again) {
        place(again);
        statistics.BeginPassed();
        LibraryFrame(d, true);
        statistics.EndPassed();
    }
    state.counters["libraryCalls"] = calls / frames;
    state.counters["libraryFragments"] = statistics.fragments() / frames;
    state.counters["libraryPrimitives"] = statistics.primitives() / frames;
    state.counters["libraryDepthPassed"] = statistics.passed() / frames;
    state.counters["libraryCpuMs"] = libraryCpu / frames;
    state.counters["directCpuMs"] = glCpu / frames;
    state.counters["libraryTriangles"] = triangles / frames;
    D3DSURFACE_DESC desc{};
    BackBufferDesc(d, desc);
    state.counters["width"] = desc.Width;
    state.counters["height"] = desc.Height;
    state.counters["libraryMs"] = library / frames;
    state.counters["directMs"] = gl / frames;
    state.counters["speed"] = gl > 0 ? library / gl : 0;
    state.counters["fps"] = library > 0 ? 1000 * frames / library : 0;
    SetCameraFov(0, 61.962135f);  // the camera's default again
    DeleteWorld();
}
BENCHMARK_CAPTURE(BM_LevelFlight, oa_shouse, "maps/oa_shouse.bsp")->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK_CAPTURE(BM_LevelFlight, kaos, "maps/kaos.bsp")->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

namespace {

// The five levels the texture path is measured on.
const std::pair<const char*, const char*> kFiveLevels[] = {{"pak1-maps.pk3", "maps/oa_dm1.bsp"},
                                                           {"pak1-maps.pk3", "maps/kaos.bsp"},
                                                           {"pak6-patch085.pk3", "maps/ctf_compromise.bsp"},
                                                           {"pak1-maps.pk3", "maps/oa_shouse.bsp"},
                                                           {"pak1-maps.pk3", "maps/hydronex.bsp"}};

// The simplest direct code doing a level load's reading: the member read into a level
// record, then each picture the level library loaded for it found in the packages (latest
// first, the name, then its ".tga" and ".jpg" forms) and decoded to pixels, with no resampling,
// mip levels or upload. Returns the pictures decoded.
std::size_t ReadLevelAndPictures(const std::string& package, const std::string& member,
                                 const std::vector<std::string>& pictures) {
    std::vector<uint8_t> bytes;
    uint32_t size = 0;
    bsp::LevelData data;
    if (zip::ReadPk3Member(package.c_str(), member.c_str(), bytes, size) == 1)
        bsp::ReadBspLevel(bytes.data(), size, data);
    const auto& packages = zip::RegisteredPackages().packages;
    std::size_t decoded = 0;
    for (const std::string& name : pictures) {
        const std::string lower = [&] {
            std::string s = name;
            for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
            return s;
        }();
        const bool ended = lower.size() > 4 && (lower.ends_with(".tga") || lower.ends_with(".jpg"));
        const std::string bare = ended ? name.substr(0, name.size() - 4) : name;
        std::vector<std::string> tries = ended
                                             ? std::vector<std::string>{name, bare + (lower.ends_with(".tga") ? ".jpg"
                                                                                                              : ".tga")}
                                             : std::vector<std::string>{name + ".tga", name + ".jpg"};
        bool read = false;
        for (const std::string& t : tries) {
            for (auto it = packages.rbegin(); it != packages.rend() && !read; ++it)
                read = zip::ReadPk3Member(it->path.c_str(), t.c_str(), bytes, size) == 1;
            if (read) break;
        }
        vantor::d3dx::Picture picture;
        if (read && vantor::d3dx::ReadPicture(bytes.data(), size, picture, false)) ++decoded;
    }
    return decoded;
}

// LoadWorld of five levels, each from a fresh texture table ("loadMs", per level), beside the
// direct reading of the same member and the same pictures ("readMs"), alternating level by
// level; "speed" is the first over the second.
void BM_LoadWorldTexturePath(benchmark::State& state) {
    if (!Started()) return state.SkipWithError("no device");
    std::FILE* file = std::fopen((kFolder + "pak1-maps.pk3").c_str(), "rb");
    if (!file) return state.SkipWithError("openarena-data is not installed");
    std::fclose(file);
    double load = 0, read = 0;
    std::size_t pictures = 0;
    for (auto _ : state) {
        for (const auto& [package, member] : kFiveLevels) {
            DeleteWorld();  // each load finds its textures again
            const auto a = Clock::now();
            LoadWorld((kFolder + package).c_str(), member);
            const auto b = Clock::now();
            std::vector<std::string> names;
            for (const auto& t : level::CurrentLevelView().textures->Textures()) names.push_back(t.name);
            const auto c = Clock::now();
            pictures += ReadLevelAndPictures(kFolder + package, member, names);
            const auto d = Clock::now();
            load += Milliseconds(b - a);
            read += Milliseconds(d - c);
        }
    }
    DeleteWorld();
    const double levels = double(state.iterations()) * std::size(kFiveLevels);
    state.counters["loadMs"] = load / levels;
    state.counters["readMs"] = read / levels;
    state.counters["pictures"] = double(pictures) / double(state.iterations());
    state.counters["speed"] = read > 0 ? load / read : 0;
}
BENCHMARK(BM_LoadWorldTexturePath)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
