// Making and deleting 100,000 cubes the way the make-object commands do (record, box mesh,
// finishing: lists, backup, bounds, transform), at numbers spread evenly up to 22,000,000 and,
// for comparison, at the numbers 1..100,000. Reported: microseconds per object for making and
// for deleting, the heap the cubes hold and the resident memory at the fullest: both follow
// the number of objects, not the highest number.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "objects/model/builders.h"
#include "objects/model/tables.h"
#include "objects/object/object_library.h"
#include "runtime/core/errors.h"

namespace {

namespace model = vantor::objects::model;

constexpr int kCubes = 100000;

double ResidentMegabytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

bool MakeCube(int object) {
    model::ObjectRecord* r = model::NewObject(object, "box");
    if (!r) return false;
    if (!model::BuildBoxMesh(true, r->root->mesh, -0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f, 0x112, model::kWhite))
        return false;
    return vantor::objects::object::FinishNewObject(object, 0.5f);
}

void MakeAndDelete(benchmark::State& state, long long highest) {
    vantor::core::SetErrorHandler(vantor::core::RuntimeErrorWordAddress());
    std::vector<int> numbers(kCubes);
    for (int i = 0; i < kCubes; ++i) numbers[std::size_t(i)] = int(1 + (long long)i * (highest - 1) / (kCubes - 1));
    double makeSeconds = 0, deleteSeconds = 0, grownMegabytes = 0;
    static const double startMegabytes = ResidentMegabytes();
    double heapBytes = 0, peakMegabytes = 0, firstMakeSeconds = -1;
    for (auto _ : state) {
        const std::size_t heapBefore = mallinfo2().uordblks;
        const double before = ResidentMegabytes();
        auto start = std::chrono::steady_clock::now();
        for (int n : numbers) {
            if (!MakeCube(n)) state.SkipWithError("a cube was not made");
        }
        auto made = std::chrono::steady_clock::now();
        grownMegabytes += ResidentMegabytes() - before;
        heapBytes += double(mallinfo2().uordblks - heapBefore);
        peakMegabytes = std::max(peakMegabytes, ResidentMegabytes() - startMegabytes);
        for (int n : numbers) vantor::objects::object::DeleteObjectRecord(n);
        auto deleted = std::chrono::steady_clock::now();
        const double makeRun = std::chrono::duration<double>(made - start).count();
        if (firstMakeSeconds < 0) firstMakeSeconds = makeRun;
        makeSeconds += makeRun;
        deleteSeconds += std::chrono::duration<double>(deleted - made).count();
        benchmark::DoNotOptimize(model::Tables().objects.Count());
        model::ResetTables();
    }
    const double runs = double(state.iterations());
    state.counters["make_us_per_object"] = makeSeconds / runs / kCubes * 1e6;
    // The first run of the process also takes its pages from the system.
    state.counters["first_make_us_per_object"] = firstMakeSeconds / kCubes * 1e6;
    state.counters["delete_us_per_object"] = deleteSeconds / runs / kCubes * 1e6;
    // Heap in use while the cubes exist, per cube; resident memory above the program's start
    // at the fullest (the allocator keeps freed pages for the next run, so only the first run
    // of the process grows it).
    state.counters["heap_bytes_per_object"] = heapBytes / runs / kCubes;
    state.counters["resident_MB_peak"] = peakMegabytes;
    state.counters["resident_MB_grown_per_run"] = grownMegabytes / runs;
    state.counters["highest_number"] = double(numbers.back());
}

void BM_CubesSpreadTo22Million(benchmark::State& state) { MakeAndDelete(state, 22000000); }
void BM_CubesAtTheFirstNumbers(benchmark::State& state) { MakeAndDelete(state, kCubes); }

BENCHMARK(BM_CubesSpreadTo22Million)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CubesAtTheFirstNumbers)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
