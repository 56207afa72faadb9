// The native format's save plus load of a real X model (assimp-testmodels) in MB/s; the
// model loads against libassimp are in model_load_benchmark.cpp. The engine runs headless;
// skipped where the models are not installed.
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

BENCHMARK(BM_NativeSaveAndLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
