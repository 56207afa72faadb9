// Converting models: LoadObject of a generated 3DS file of 100,000 faces (two meshes with
// mapping coordinates, a material and a node each) and of sydney.md2 (assimp-testmodels),
// each against `assimp info` on the same file in the same run. The engine runs headless;
// the MD2 and assimp runs are skipped where the models or assimp are not installed.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "objects/formats/three_ds_converter.h"
#include "objects/object/object_commands.h"
#include "platform/base/regular_file.h"
#include "tests/support/engine_fixture.h"
#include "tools/model_writers/three_ds_writer.h"

namespace {

namespace writers = vantor::model_writers;

const std::string kSydney = "/usr/share/assimp/models/MD2/sydney.md2";

// The engine starts on the first call alone: the static local keeps that result, so later calls
// return the same answer, success or failure, without starting it again. The converter's trace is
// set to null before the start.
bool Engine() {
    static const bool started = [] {
        vantor::objects::formats::Set3DSTrace(nullptr);
        return vantor::testing::StartHeadlessEngineOnce() == 0;
    }();
    return started;
}

// A grid of 125 x 200 quads (50,000 faces) at height z.
writers::ThreeDsMesh Grid(const std::string& name, float z) {
    // Each grid has 126 x 201 = 25,326 vertices, which fits the 16-bit indices the faces use. A
    // larger grid must keep that product at or below 65,536.
    constexpr int kColumns = 125, kRows = 200;
    writers::ThreeDsMesh m;
    m.name = name;
    for (int r = 0; r <= kRows; ++r)
        for (int c = 0; c <= kColumns; ++c) {
            // The small term makes the surface uneven, from z to z + 0.4: column 1 of row 0 gives
            // 7 % 5 = 2 and so z + 0.2.
            m.vertices.push_back({float(c), float(r), z + float((c * 7 + r * 3) % 5) * 0.1f});
            m.mapping.push_back({float(c) / kColumns, float(r) / kRows});
        }
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c) {
            // Vertices lie row by row, so the one above is 126 further on: row 1, column 0 has v =
            // 126 and up = 252. The quad's two triangles share the diagonal from v to up + 1.
            const auto v = uint16_t(r * (kColumns + 1) + c);
            const auto up = uint16_t(v + kColumns + 1);
            m.faces.push_back({v, uint16_t(v + 1), uint16_t(up + 1)});
            m.faces.push_back({v, uint16_t(up + 1), up});
        }
    // The one group lists every face by number; 50,000 faces still fit 16 bits.
    std::vector<uint16_t> all(m.faces.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = uint16_t(i);
    m.groups = {{"ground", all}};
    return m;
}

// The process id keeps two runs at the same time from writing or removing each other's file. An
// unset or empty TMPDIR falls back to /tmp.
const std::string kLargePath = [] {
    const char* root = std::getenv("TMPDIR");
    return std::string(root && *root ? root : "/tmp") + "/vantor-bench-" + std::to_string(getpid()) + ".3ds";
}();

// The generated file goes with the program.
struct RemoveAtExit {
    // This object is defined after kLargePath in the same file, so it is destroyed before it and
    // the path is still valid here.
    ~RemoveAtExit() { std::remove(kLargePath.c_str()); }
} removeAtExit;

// The generated file, written once into the temporary folder.
const std::string& LargeThreeDs() {
    // The first caller pays for generating and writing the scene, before its timing loop begins;
    // the rest get the stored path. A failed write is kept as an empty string, which callers test
    // before they use the path.
    static const std::string path = [] {
        writers::ThreeDsScene s;
        writers::ThreeDsMaterial ground{"ground"};
        ground.textureName = "ground.bmp";
        s.materials = {ground};
        s.meshes = {Grid("north", 0), Grid("south", 10)};
        writers::ThreeDsNode a;
        a.name = "north";
        a.nodeId = 0;
        a.position = {{0, {0, 0, 0}, {}}, {50, {10, 0, 0}, {}}};
        writers::ThreeDsNode b = a;
        b.name = "south";
        b.nodeId = 1;
        s.nodes = {a, b};
        return writers::WriteThreeDsFile(kLargePath, s) ? kLargePath : std::string();
    }();
    return path;
}

void BM_LoadObject(benchmark::State& state, bool large) {
    const std::string path = large ? LargeThreeDs() : kSydney;
    // The engine is tried last, so a missing model skips the benchmark without starting it.
    if (path.empty() || !std::filesystem::exists(path) || !Engine())
        return state.SkipWithError("no model or no engine");
    for (auto _ : state) {
        LoadObject(path.c_str(), 1);
        if (!ObjectExist(1)) return state.SkipWithError("the model did not load");
        // Deleting inside the loop frees id 1 for the next load, so the reported time covers a
        // load and a delete together.
        DeleteObject(1);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(path)));
}

// The first half of the conversion alone: the chunk tree to X text.
void BM_ThreeDsToXText(benchmark::State& state) {
    const std::string path = LargeThreeDs();
    std::vector<uint8_t> bytes;
    if (path.empty() || !vantor::platform::ReadWholeFile(path, 1 << 26, bytes)) return state.SkipWithError("no model");
    // This benchmark never calls Engine(), so it has to turn the trace off itself.
    vantor::objects::formats::Set3DSTrace(nullptr);
    std::size_t characters = 0;
    for (auto _ : state) {
        // A new string each time makes the growth of the text part of the measured cost.
        std::string text;
        if (!vantor::objects::formats::Convert3DSToXText(bytes.data(), bytes.size(), text))
            return state.SkipWithError("the model was refused");
        characters = text.size();
    }
    state.counters["text_characters"] = double(characters);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void BM_AssimpInfo(benchmark::State& state, bool large) {
    const std::string path = large ? LargeThreeDs() : kSydney;
    if (path.empty() || !std::filesystem::exists(path) || !std::filesystem::exists("/usr/bin/assimp"))
        return state.SkipWithError("no model or no assimp");
    // The time of this command includes starting a shell and the assimp process, not just reading
    // the model. Its output is discarded.
    const std::string command = "assimp info '" + path + "' > /dev/null 2>&1";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) return state.SkipWithError("assimp failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(path)));
}

// Real time is needed for a fair pairing: assimp works in a child process, whose processor time
// would not be counted in this one's.
BENCHMARK_CAPTURE(BM_LoadObject, ThreeDs100000Faces, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ThreeDsToXText)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_AssimpInfo, ThreeDs100000Faces, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_LoadObject, SydneyMd2, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_AssimpInfo, SydneyMd2, false)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
