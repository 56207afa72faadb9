// Converting characters and studio models: LoadObject of an OpenArena player (its lower,
// upper and head parts, read out of the package once into a temporary folder) and of
// man.mdl (assimp-testmodels) with its first sequence sampled, each against `assimp info` on
// the same files in the same run (given the lower part, assimp joins the three). The engine
// runs headless; a run is skipped where the data or assimp are not installed.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "levels/zip/pk3.h"
#include "objects/object/object_commands.h"
#include "tests/support/engine_fixture.h"

namespace {

const std::string kMan = "/usr/share/assimp/models/MDL/MDL (HL1)/man.mdl";
constexpr const char* kPlayers = "/usr/share/games/openarena/baseoa/pak2-players.pk3";

const std::string kFolder = [] {
    const char* root = std::getenv("TMPDIR");
    return std::string(root && *root ? root : "/tmp") + "/vantor-bench-md3-" + std::to_string(getpid());
}();

// The folder goes with the program.
struct RemoveAtExit {
    ~RemoveAtExit() {
        std::error_code ignored;
        std::filesystem::remove_all(kFolder, ignored);
    }
} removeAtExit;

// The player's model path (its folder beside it), written once; empty without the package.
const std::string& Player() {
    static const std::string path = [] {
        const std::string folder = kFolder + "/major";
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error) return std::string();
        for (const char* part : {"lower.md3", "upper.md3", "head.md3"}) {
            std::vector<uint8_t> bytes;
            uint32_t size = 0;
            const std::string member = std::string("models/players/major/") + part;
            if (vantor::levels::zip::ReadPk3Member(kPlayers, member.c_str(), bytes, size) != 1) return std::string();
            bytes.resize(size);
            std::ofstream out(folder + "/" + part, std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            if (!out) return std::string();
        }
        return folder + ".md3";
    }();
    return path;
}

bool Engine() { return vantor::testing::StartHeadlessEngineOnce() == 0; }

void BM_LoadObject(benchmark::State& state, bool player) {
    const std::string path = player ? Player() : kMan;
    if (path.empty() || (!player && !std::filesystem::exists(path)) || !Engine())
        return state.SkipWithError("no model or no engine");
    for (auto _ : state) {
        LoadObject(path.c_str(), 1);
        if (!ObjectExist(1)) return state.SkipWithError("the model did not load");
        DeleteObject(1);
    }
}

void BM_AssimpInfo(benchmark::State& state, bool player) {
    const std::string path = player ? (Player().empty() ? std::string() : kFolder + "/major/lower.md3") : kMan;
    if (path.empty() || !std::filesystem::exists(path) || !std::filesystem::exists("/usr/bin/assimp"))
        return state.SkipWithError("no model or no assimp");
    const std::string command = "assimp info '" + path + "' > /dev/null 2>&1";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) return state.SkipWithError("assimp failed");
    }
}

BENCHMARK_CAPTURE(BM_LoadObject, OpenArenaPlayer, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_AssimpInfo, OpenArenaPlayer, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_LoadObject, ManMdl, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_AssimpInfo, ManMdl, false)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
