// Blocks of record places, taken lowest first.
#include "objects/model/record_pool.h"

#include <algorithm>
#include <new>

namespace vantor::objects::model {

namespace {
// Hands out fixed-size, line-aligned places from blocks of kSlots and takes them back, under one
// mutex. Each block has a bitmap of used places, and the blocks stay sorted by address so that a
// returned pointer can be traced to its block by binary search. Take starts at lowestWithRoom_,
// which Give lowers again when a place comes free further down.
constexpr std::size_t kLine = 64;
}

// Rounds up to whole lines: a record of 100 bytes takes 128.
RecordPool::RecordPool(std::size_t recordBytes) : slotBytes_((recordBytes + kLine - 1) / kLine * kLine) {}

RecordPool::~RecordPool() {
    for (Block& b : blocks_) ::operator delete(b.base, std::align_val_t(kLine));
}

void* RecordPool::Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (; lowestWithRoom_ < blocks_.size(); ++lowestWithRoom_) {
        Block& b = blocks_[lowestWithRoom_];
        if (b.count == kSlots) continue;
        for (std::size_t word = 0; word < kSlots / 64; ++word) {
            if (b.used[word] == ~std::uint64_t(0)) continue;
            // The lowest zero bit is the lowest free place: with the low bits 0111 in use, the
            // inverted word has three trailing zeros and place 3 is taken. The full-word test
            // above matters because the count is undefined for zero.
            const int bit = __builtin_ctzll(~b.used[word]);
            b.used[word] |= std::uint64_t(1) << bit;
            ++b.count;
            ++count_;
            return b.base + (word * 64 + std::size_t(bit)) * slotBytes_;
        }
    }
    Block fresh;
    fresh.base = static_cast<char*>(::operator new(slotBytes_* kSlots, std::align_val_t(kLine), std::nothrow));
    if (!fresh.base) return nullptr;
    fresh.used[0] = 1;
    fresh.count = 1;
    ++count_;
    auto at = std::lower_bound(blocks_.begin(), blocks_.end(), fresh.base,
                               [](const Block& b, const char* base) { return b.base < base; });
    try {
        // Every other block is full: the new one is the lowest with room.
        lowestWithRoom_ = std::size_t(at - blocks_.begin());
        // Inserting at the sorted position keeps the address order Give searches by.
        return blocks_.insert(at, fresh)->base;
    } catch (const std::bad_alloc&) {
        ::operator delete(fresh.base, std::align_val_t(kLine));
        --count_;
        return nullptr;
    }
}

void RecordPool::Give(void* record) {
    if (!record) return;
    std::lock_guard<std::mutex> lock(mutex_);
    char* p = static_cast<char*>(record);
    // Finds the first block starting above the pointer; the one before it is the only block that
    // can contain it.
    auto at = std::upper_bound(blocks_.begin(), blocks_.end(), p,
                               [](const char* q, const Block& b) { return q < b.base; });
    if (at == blocks_.begin()) return;
    Block& b = *--at;
    const std::size_t slot = std::size_t(p - b.base) / slotBytes_;
    const std::uint64_t bit = std::uint64_t(1) << (slot % 64);
    if (slot >= kSlots || !(b.used[slot / 64] & bit)) return;  // not one of ours, or given back already
    b.used[slot / 64] &= ~bit;
    --b.count;
    --count_;
    const std::size_t index = std::size_t(at - blocks_.begin());
    lowestWithRoom_ = std::min(lowestWithRoom_, index);
    // An empty block goes back to the heap unless it is the last one left.
    if (b.count == 0 && blocks_.size() > 1) {
        ::operator delete(b.base, std::align_val_t(kLine));
        // The erase shifts later blocks down by one, and lowestWithRoom_ stays valid because it is
        // already at or below this index.
        blocks_.erase(at);
    }
}

std::size_t RecordPool::Count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
}

}  // namespace vantor::objects::model
