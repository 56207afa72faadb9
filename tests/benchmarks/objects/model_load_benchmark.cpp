// Loading models against libassimp in the same process: each iteration loads the file with
// LoadObject + DeleteObject, then imports it with Assimp::Importer with the flags a game uses
// (triangulate, join identical vertices, generate normals), then with no post-processing, each
// timed on its own, so the three alternate on the same warm caches (each side loads the file once
// untimed first). The engine's load does more
// than the import: it loads the textures the model names and builds every animation pose.
// Counters: engine_ms, assimp_game_ms, assimp_raw_ms and the ratios assimp / engine (above 1:
// the engine is faster). Files: the real X, 3DS, MD2 and MDL files of assimp-testmodels, a
// generated grid of 100,000 faces as 3DS and as X text, and an OpenArena player read out of its
// package. A file or package that is not installed skips its run. For MD2 and MD3, a second
// run has assimp import every frame, as many as the engine's load makes poses of.
#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <assimp/Importer.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "levels/zip/pk3.h"
#include "objects/formats/three_ds_converter.h"
#include "objects/object/object_commands.h"
#include "platform/base/regular_file.h"
#include "tests/support/engine_fixture.h"
#include "tools/model_writers/three_ds_writer.h"

namespace {

namespace writers = vantor::model_writers;

const std::string kModels = "/usr/share/assimp/models/";
constexpr const char* kPlayers = "/usr/share/games/openarena/baseoa/pak2-players.pk3";
constexpr unsigned kGameFlags = aiProcess_Triangulate | aiProcess_JoinIdenticalVertices | aiProcess_GenNormals;

const std::string kFolder = [] {
    const char* root = std::getenv("TMPDIR");
    return std::string(root && *root ? root : "/tmp") + "/vantor-bench-models-" + std::to_string(getpid());
}();

// The generated files go with the program.
struct RemoveAtExit {
    ~RemoveAtExit() {
        std::error_code ignored;
        std::filesystem::remove_all(kFolder, ignored);
    }
} removeAtExit;

bool Engine() {
    static const bool started = [] {
        vantor::objects::formats::Set3DSTrace(nullptr);
        return vantor::testing::StartHeadlessEngineOnce() == 0;
    }();
    return started;
}

bool WriteFile(const std::string& path, const void* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(data), std::streamsize(size));
    return bool(out);
}

// A grid of 125 x 200 quads (50,000 faces) at height z.
writers::ThreeDsMesh Grid(const std::string& name, float z) {
    constexpr int kColumns = 125, kRows = 200;
    writers::ThreeDsMesh m;
    m.name = name;
    for (int r = 0; r <= kRows; ++r)
        for (int c = 0; c <= kColumns; ++c) {
            m.vertices.push_back({float(c), float(r), z + float((c * 7 + r * 3) % 5) * 0.1f});
            m.mapping.push_back({float(c) / kColumns, float(r) / kRows});
        }
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c) {
            const auto v = uint16_t(r * (kColumns + 1) + c);
            const auto up = uint16_t(v + kColumns + 1);
            m.faces.push_back({v, uint16_t(v + 1), uint16_t(up + 1)});
            m.faces.push_back({v, uint16_t(up + 1), up});
        }
    std::vector<uint16_t> all(m.faces.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = uint16_t(i);
    m.groups = {{"ground", all}};
    return m;
}

const std::vector<writers::ThreeDsMesh>& Grids() {
    static const std::vector<writers::ThreeDsMesh> grids = {Grid("north", 0), Grid("south", 10)};
    return grids;
}

// The two grids in one 3DS file, with a material and a node each.
std::string GridThreeDs() {
    std::error_code error;
    std::filesystem::create_directories(kFolder, error);
    writers::ThreeDsScene s;
    writers::ThreeDsMaterial ground{"ground"};
    ground.textureName = "ground.bmp";
    s.materials = {ground};
    s.meshes = Grids();
    writers::ThreeDsNode a;
    a.name = "north";
    a.nodeId = 0;
    a.position = {{0, {0, 0, 0}, {}}, {50, {10, 0, 0}, {}}};
    writers::ThreeDsNode b = a;
    b.name = "south";
    b.nodeId = 1;
    s.nodes = {a, b};
    const std::string path = kFolder + "/grid.3ds";
    return writers::WriteThreeDsFile(path, s) ? path : std::string();
}

// The same two grids as an X text file: a frame and a mesh with coordinates each.
std::string GridX() {
    std::error_code error;
    std::filesystem::create_directories(kFolder, error);
    std::string text = "xof 0303txt 0032\n";
    char line[96];
    for (const writers::ThreeDsMesh& m : Grids()) {
        text += "Frame " + m.name + " {\n Mesh {\n  " + std::to_string(m.vertices.size()) + ";\n";
        for (std::size_t i = 0; i < m.vertices.size(); ++i) {
            std::snprintf(line, sizeof line, "  %g;%g;%g;%s\n", m.vertices[i][0], m.vertices[i][1], m.vertices[i][2],
                          i + 1 < m.vertices.size() ? "," : ";");
            text += line;
        }
        text += "  " + std::to_string(m.faces.size()) + ";\n";
        for (std::size_t i = 0; i < m.faces.size(); ++i) {
            std::snprintf(line, sizeof line, "  3;%u,%u,%u;%s\n", m.faces[i][0], m.faces[i][1], m.faces[i][2],
                          i + 1 < m.faces.size() ? "," : ";");
            text += line;
        }
        text += "  MeshTextureCoords {\n  " + std::to_string(m.mapping.size()) + ";\n";
        for (std::size_t i = 0; i < m.mapping.size(); ++i) {
            std::snprintf(line, sizeof line, "  %g;%g;%s\n", m.mapping[i][0], m.mapping[i][1],
                          i + 1 < m.mapping.size() ? "," : ";");
            text += line;
        }
        text += "  }\n }\n}\n";
    }
    const std::string path = kFolder + "/grid.x";
    return WriteFile(path, text.data(), text.size()) ? path : std::string();
}

// The player's three parts and pictures beside each other; the engine's path names the
// folder, assimp's the lower part (it joins the other two).
std::string PlayerFolder() {
    static const std::string folder = [] {
        const std::string player = "models/players/sergei/";
        const std::string out = kFolder + "/sergei";
        std::error_code error;
        std::filesystem::create_directories(out, error);
        if (error) return std::string();
        vantor::levels::zip::MemberList list;
        vantor::levels::zip::ListPk3Members(kPlayers, player.c_str(), list);
        int parts = 0;
        for (const auto& member : list.members) {
            const std::string& name = member.memberName;
            if (name.rfind(player, 0) != 0 || name.find('/', player.size()) != std::string::npos) continue;
            std::vector<uint8_t> bytes;
            uint32_t size = 0;
            if (vantor::levels::zip::ReadPk3Member(kPlayers, name.c_str(), bytes, size) != 1) continue;
            if (!WriteFile(out + "/" + name.substr(player.size()), bytes.data(), size)) return std::string();
            parts += name.size() > 4 && name.compare(name.size() - 4, 4, ".md3") == 0;
        }
        return parts >= 3 ? out : std::string();
    }();
    return folder;
}

struct ModelFile {
    std::string engine;  // what LoadObject is given
    std::string assimp;  // what the importer is given
};

ModelFile Resolve(const std::string& which) {
    if (which == "grid.3ds") {
        static const std::string path = GridThreeDs();
        return {path, path};
    }
    if (which == "grid.x") {
        static const std::string path = GridX();
        return {path, path};
    }
    if (which == "sergei.md3") {
        const std::string folder = PlayerFolder();
        if (folder.empty()) return {};
        return {folder + ".md3", folder + "/lower.md3"};
    }
    const std::string path = kModels + which;
    if (!std::filesystem::exists(path)) return {};
    return {path, path};
}

double Seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// One engine load of the file and its deletion, timed as the iteration's time; negative when
// it does not load.
double TimedEngineLoad(benchmark::State& state, const ModelFile& file) {
    const auto start = std::chrono::steady_clock::now();
    LoadObject(file.engine.c_str(), 1);
    if (!ObjectExist(1)) return -1;
    DeleteObject(1);
    const double ours = Seconds(start);
    state.SetIterationTime(ours);
    return ours;
}

// One load of each side before the timing: the device's first drawing work (its shaders are
// compiled on first use) and the importer's first set-up are not a model's load. The keyframe
// property, when given, is set back to the first frame.
bool WarmUp(const ModelFile& file, Assimp::Importer& importer, const char* property) {
    LoadObject(file.engine.c_str(), 1);
    if (!ObjectExist(1)) return false;
    DeleteObject(1);
    if (property) importer.SetPropertyInteger(property, 0);
    if (!importer.ReadFile(file.assimp, kGameFlags)) return false;
    importer.FreeScene();
    return true;
}

// Each side's time an iteration and assimp's time over ours.
void ReportLoads(benchmark::State& state, double engine, double game, double raw) {
    const double n = double(state.iterations());
    state.counters["engine_ms"] = 1000 * engine / n;
    state.counters["assimp_game_ms"] = 1000 * game / n;
    state.counters["assimp_raw_ms"] = 1000 * raw / n;
    state.counters["ratio_game"] = game / engine;
    state.counters["ratio_raw"] = raw / engine;
}

void BM_ModelLoad(benchmark::State& state, const char* which) {
    const ModelFile file = Resolve(which);
    if (file.engine.empty() || !Engine()) return state.SkipWithError("no model or no engine");
    Assimp::Importer importer;
    if (!WarmUp(file, importer, nullptr)) return state.SkipWithError("the model did not load");
    double engine = 0, game = 0, raw = 0;
    for (auto _ : state) {
        const double ours = TimedEngineLoad(state, file);
        if (ours < 0) return state.SkipWithError("the model did not load");
        engine += ours;
        auto start = std::chrono::steady_clock::now();
        if (!importer.ReadFile(file.assimp, kGameFlags)) return state.SkipWithError(importer.GetErrorString());
        importer.FreeScene();
        game += Seconds(start);
        start = std::chrono::steady_clock::now();
        if (!importer.ReadFile(file.assimp, 0)) return state.SkipWithError(importer.GetErrorString());
        importer.FreeScene();
        raw += Seconds(start);
    }
    ReportLoads(state, engine, game, raw);
}

// The frame count of an MD2 (int32 at byte 40) or MD3 (at byte 76) file; 0 if unread.
int FramesOf(const std::string& path, std::size_t at) {
    std::vector<uint8_t> bytes;
    if (!vantor::platform::ReadWholeFile(path, 1 << 26, bytes) || bytes.size() < at + 4) return 0;
    int32_t frames = 0;
    std::memcpy(&frames, bytes.data() + at, 4);
    return frames;
}

// The same work on both sides for the formats of keyframes: the engine's load builds every
// frame as a pose, assimp reads one frame an import, so here each iteration imports every
// frame (the keyframe property set to each in turn), with the game's flags and without. For
// the player, the frames of the lower part that the upper and the head also have.
void BM_ModelLoadEveryFrame(benchmark::State& state, const char* which) {
    const ModelFile file = Resolve(which);
    if (file.engine.empty() || !Engine()) return state.SkipWithError("no model or no engine");
    const bool md3 = file.assimp.size() > 4 && file.assimp.compare(file.assimp.size() - 4, 4, ".md3") == 0;
    int frames = FramesOf(file.assimp, md3 ? 76 : 40);
    if (md3) {
        const std::string folder = file.assimp.substr(0, file.assimp.rfind('/') + 1);
        frames = std::min({frames, FramesOf(folder + "upper.md3", 76), FramesOf(folder + "head.md3", 76)});
    }
    if (frames <= 0) return state.SkipWithError("no frame count");
    const char* property = md3 ? AI_CONFIG_IMPORT_MD3_KEYFRAME : AI_CONFIG_IMPORT_MD2_KEYFRAME;
    Assimp::Importer importer;
    if (!WarmUp(file, importer, property)) return state.SkipWithError("the model did not load");
    double engine = 0, game = 0, raw = 0;
    for (auto _ : state) {
        const double ours = TimedEngineLoad(state, file);
        if (ours < 0) return state.SkipWithError("the model did not load");
        engine += ours;
        for (const unsigned flags : {kGameFlags, 0u}) {
            const auto start = std::chrono::steady_clock::now();
            for (int f = 0; f < frames; ++f) {
                importer.SetPropertyInteger(property, f);
                if (!importer.ReadFile(file.assimp, flags)) return state.SkipWithError(importer.GetErrorString());
                importer.FreeScene();
            }
            (flags ? game : raw) += Seconds(start);
        }
    }
    state.counters["frames"] = frames;
    ReportLoads(state, engine, game, raw);
}

// The first half of the 3DS conversion alone: the chunk tree to X text.
void BM_ThreeDsToXText(benchmark::State& state) {
    const std::string path = Resolve("grid.3ds").engine;
    std::vector<uint8_t> bytes;
    if (path.empty() || !vantor::platform::ReadWholeFile(path, 1 << 26, bytes)) return state.SkipWithError("no model");
    vantor::objects::formats::Set3DSTrace(nullptr);
    std::size_t characters = 0;
    for (auto _ : state) {
        std::string text;
        if (!vantor::objects::formats::Convert3DSToXText(bytes.data(), bytes.size(), text))
            return state.SkipWithError("the model was refused");
        characters = text.size();
    }
    state.counters["text_characters"] = double(characters);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

#define VANTOR_MODEL_LOAD(label, file) \
    BENCHMARK_CAPTURE(BM_ModelLoad, label, file)->Unit(benchmark::kMillisecond)->UseManualTime()

VANTOR_MODEL_LOAD(Testwuson_X, "X/Testwuson.X");
VANTOR_MODEL_LOAD(BCN_Epileptic_X, "X/BCN_Epileptic.X");
VANTOR_MODEL_LOAD(fromtruespace_bin32_X, "X/fromtruespace_bin32.x");
VANTOR_MODEL_LOAD(grid_X, "grid.x");
VANTOR_MODEL_LOAD(fels_3DS, "3DS/fels.3ds");
VANTOR_MODEL_LOAD(grid_3DS, "grid.3ds");
VANTOR_MODEL_LOAD(sydney_MD2, "MD2/sydney.md2");
VANTOR_MODEL_LOAD(man_MDL, "MDL/MDL (HL1)/man.mdl");
VANTOR_MODEL_LOAD(sergei_MD3, "sergei.md3");
BENCHMARK_CAPTURE(BM_ModelLoadEveryFrame, sydney_MD2, "MD2/sydney.md2")->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(BM_ModelLoadEveryFrame, sergei_MD3, "sergei.md3")->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ThreeDsToXText)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
