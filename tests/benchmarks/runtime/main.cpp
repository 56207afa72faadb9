// One main for every benchmark of the runtime area.
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
