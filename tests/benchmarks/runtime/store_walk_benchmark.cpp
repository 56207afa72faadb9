// The per-frame walk of a record store, 2,000 and 100,000 records of 256 bytes made in a
// scattered order with every fourth removed and made again: the store's contiguous order,
// beside the linked list of entries it replaced and the frame's own pointer batch copied
// from that list before drawing (the sprite pass's old way). Each walk sums one field.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "runtime/core/numbered_store.h"

namespace {

struct Record {
    int32_t value = 1;
    char rest[252] = {};
};

// The numbers in the order they are made: scattered, then a quarter removed and re-made.
std::vector<int> Numbers(int count) {
    std::vector<int> numbers;
    for (int i = 0; i < count; ++i) numbers.push_back(int((int64_t(i) * 7919) % 22000000) + 1);
    return numbers;
}

void Fill(vantor::core::NumberedStore<Record>& store, int count) {
    const std::vector<int> numbers = Numbers(count);
    for (int n : numbers) store.Create(n);
    for (size_t i = 0; i < numbers.size(); i += 4) store.Remove(numbers[i]);
    for (size_t i = 0; i < numbers.size(); i += 4) store.Create(numbers[i]);
}

void StoreWalk(benchmark::State& state) {
    vantor::core::NumberedStore<Record> store;
    Fill(store, int(state.range(0)));
    for (auto _ : state) {
        int64_t sum = 0;
        for (const auto& entry : store.Ordered()) sum += entry.record->value;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(StoreWalk)->Arg(2000)->Arg(100000);

struct ListEntry {
    int number;
    std::unique_ptr<Record> record;
};

std::list<ListEntry> ListOf(int count) {
    std::list<ListEntry> list;
    const std::vector<int> numbers = Numbers(count);
    for (int n : numbers) list.push_back({n, std::make_unique<Record>()});
    // Every fourth entry removed and made again at the end, as the store's test does.
    auto it = list.begin();
    std::vector<int> again;
    for (size_t i = 0; it != list.end(); ++i) {
        if (i % 4 == 0) {
            again.push_back(it->number);
            it = list.erase(it);
        } else {
            ++it;
        }
    }
    for (int n : again) list.push_back({n, std::make_unique<Record>()});
    return list;
}

void ListWalk(benchmark::State& state) {
    const std::list<ListEntry> list = ListOf(int(state.range(0)));
    for (auto _ : state) {
        int64_t sum = 0;
        for (const auto& entry : list) sum += entry.record->value;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(ListWalk)->Arg(2000)->Arg(100000);

void ListCopiedToABatchThenWalked(benchmark::State& state) {
    const std::list<ListEntry> list = ListOf(int(state.range(0)));
    std::vector<const Record*> batch(100);
    for (auto _ : state) {
        size_t count = 0;
        for (const auto& entry : list) {
            if (count == batch.size()) batch.resize(batch.size() * 2);
            batch[count++] = entry.record.get();
        }
        int64_t sum = 0;
        for (size_t i = 0; i < count; ++i) sum += batch[i]->value;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(ListCopiedToABatchThenWalked)->Arg(2000)->Arg(100000);

}  // namespace
