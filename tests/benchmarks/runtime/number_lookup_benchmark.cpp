// A command's lookup of its record by number, made for every thing a frame moves: 5,000 and
// 100,000 records of 1 KB, looked up in number order, through the numbered store and through
// the plainest index, a std::unordered_map of the same records. Numbered from 1 up, as
// programs mostly number their things, and scattered over the int range. Each lookup reads
// one field of its record.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "runtime/core/numbered_store.h"

namespace {

struct Record {
    int32_t value = 1;
    char rest[1020] = {};
};

std::vector<int> Numbers(int count, bool scattered) {
    std::vector<int> numbers;
    for (int i = 0; i < count; ++i) numbers.push_back(scattered ? int((int64_t(i) * 7919) % 22000000) + 1 : i + 1);
    return numbers;
}

void StoreLookup(benchmark::State& state) {
    const std::vector<int> numbers = Numbers(int(state.range(0)), state.range(1) != 0);
    vantor::core::NumberedStore<Record> store;
    for (int n : numbers) store.Create(n);
    for (auto _ : state) {
        int64_t sum = 0;
        for (int n : numbers) sum += store.Find(n)->value;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(StoreLookup)->ArgsProduct({{5000, 100000}, {0, 1}})->ArgNames({"records", "scattered"});

void UnorderedMapLookup(benchmark::State& state) {
    const std::vector<int> numbers = Numbers(int(state.range(0)), state.range(1) != 0);
    std::unordered_map<int, std::unique_ptr<Record>> map;
    for (int n : numbers) map.emplace(n, std::make_unique<Record>());
    for (auto _ : state) {
        int64_t sum = 0;
        for (int n : numbers) sum += map.find(n)->second->value;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(UnorderedMapLookup)->ArgsProduct({{5000, 100000}, {0, 1}})->ArgNames({"records", "scattered"});

}  // namespace
