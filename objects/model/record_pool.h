// Where object, frame and mesh records live. Each frame's loops visit these records in
// creation order; from the general heap they land wherever freed memory is, so every visit
// waits for memory on its own. Here each kind is kept in blocks of whole cache lines, and a
// new record takes the lowest free place: records made one after another lie one after
// another, and the processor's prefetcher fetches ahead of a loop over them.
//
// Sanitizer builds keep the general heap, which finds uses after free in these records too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/base/sanitizer.h"

namespace vantor::objects::model {

class RecordPool {
public:
    explicit RecordPool(std::size_t recordBytes);
    RecordPool(const RecordPool&) = delete;
    RecordPool& operator=(const RecordPool&) = delete;
    ~RecordPool();  // the blocks go, with whatever is still in them

    void* Take();  // null when memory is out
    void Give(void* record);

    // The records the pool holds now, for tests.
    std::size_t Count() const;

private:
    static constexpr std::size_t kSlots = 256;  // per block
    struct Block {
        char* base = nullptr;
        std::uint64_t used[kSlots / 64] = {};
        std::size_t count = 0;
    };
    std::size_t slotBytes_;
    std::vector<Block> blocks_;       // ascending base addresses
    std::size_t lowestWithRoom_ = 0;  // no block below it has a free place
    std::size_t count_ = 0;
    mutable std::mutex mutex_;  // records may be made and freed on any thread
};

// Sanitizer builds allocate the records from the general heap instead.
#define VANTOR_RECORD_POOL_OFF VANTOR_ADDRESS_SANITIZER

}  // namespace vantor::objects::model
