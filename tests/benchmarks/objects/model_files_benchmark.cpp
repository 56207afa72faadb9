// Loading models: LoadObject of two real X files (assimp-testmodels) against `assimp info` on
// the same files in the same run, and the native format's save plus load in MB/s. The engine
// runs headless; skipped where the models or assimp are not installed.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "objects/object/object_commands.h"
#include "tests/support/engine_fixture.h"

namespace {

const std::string kModels = "/usr/share/assimp/models/X/";

bool Engine() {
    static const bool started = vantor::testing::StartHeadlessEngineOnce() == 0;
    return started;
}

void BM_LoadObjectX(benchmark::State& state, const char* name) {
    const std::string path = kModels + name;
    if (!std::filesystem::exists(path) || !Engine()) return state.SkipWithError("no models or no engine");
    for (auto _ : state) {
        LoadObject(path.c_str(), 1);
        if (!ObjectExist(1)) return state.SkipWithError("the model did not load");
        DeleteObject(1);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(path)));
}

void BM_AssimpInfo(benchmark::State& state, const char* name) {
    const std::string path = kModels + name;
    if (!std::filesystem::exists(path) || !std::filesystem::exists("/usr/bin/assimp"))
        return state.SkipWithError("no models or no assimp");
    const std::string command = "assimp info '" + path + "' > /dev/null 2>&1";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) return state.SkipWithError("assimp failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(path)));
}

// A loaded model saved natively and loaded back, once an iteration.
void BM_NativeSaveAndLoad(benchmark::State& state) {
    const std::string source = kModels + "Testwuson.X";
    if (!std::filesystem::exists(source) || !Engine()) return state.SkipWithError("no models or no engine");
    LoadObject(source.c_str(), 2);
    const char* root = std::getenv("TMPDIR");
    const std::string saved = std::string(root && *root ? root : "/tmp") + "/vantor-bench-" + std::to_string(getpid()) +
                              ".vxo";
    int64_t bytes = 0;
    for (auto _ : state) {
        std::remove(saved.c_str());
        SaveObject(saved.c_str(), 2);
        LoadObject(saved.c_str(), 3);
        if (!ObjectExist(3)) return state.SkipWithError("the native file did not load");
        DeleteObject(3);
        bytes += 2 * int64_t(std::filesystem::file_size(saved));
    }
    state.SetBytesProcessed(bytes);
    std::remove(saved.c_str());
    DeleteObject(2);
}

BENCHMARK_CAPTURE(BM_LoadObjectX, Testwuson, "Testwuson.X")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_AssimpInfo, Testwuson, "Testwuson.X")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_LoadObjectX, BCN_Epileptic, "BCN_Epileptic.X")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_AssimpInfo, BCN_Epileptic, "BCN_Epileptic.X")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NativeSaveAndLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
